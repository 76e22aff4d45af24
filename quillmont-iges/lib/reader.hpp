#pragma once
// The reader entry of IGES files: the bytes parsed into an IgesFile, and one scene node per
// entity that is independent geometry, in directory order.

#include <cstdint>
#include <span>
#include <string>

#include "quillmont/scene/reader.hpp"

namespace quillmont::iges {

class IgesReader final : public FormatReader {
public:
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "IGES"; }
};

// Every failure is a parsing error with the parser's message.
ReadResult import_iges(std::span<const std::uint8_t> bytes);

}  // namespace quillmont::iges
