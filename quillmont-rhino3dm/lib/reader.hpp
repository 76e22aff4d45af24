#pragma once
// The 3dm reader as the reader registry holds it.

#include "quillmont/scene/reader.hpp"

namespace quillmont::rhino3dm {

class Reader3dm final : public FormatReader {
public:
    explicit Reader3dm(float detail = 0.5f) : detail_(detail) {}
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "Rhino 3DM"; }

private:
    float detail_;
};

// The archive's scene, or why it could not be read.
ReadResult read_3dm(std::span<const std::uint8_t> bytes, float detail);

}  // namespace quillmont::rhino3dm
