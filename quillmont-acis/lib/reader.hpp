#pragma once
// The reader entry of SAT files: bytes into a scene of one root per body with its wire and
// lump nodes; lump bodies are converted during the read, their meshes made on request.

#include "quillmont/scene/reader.hpp"

namespace quillmont::acis {

class SatReader final : public FormatReader {
public:
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "ACIS SAT"; }
};

ReadResult import_sat(std::span<const std::uint8_t> bytes, bool colours);

}  // namespace quillmont::acis
