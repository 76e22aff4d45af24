#pragma once
// The STEP reader: an exchange file's bytes into a scene of assemblies, bodies and curves with
// their colours, visibility, units, metadata, warnings, links and joints. No body is converted
// while reading; the scene's source converts and meshes each body item on first request.

#include <cstdint>
#include <span>
#include <string>

#include "quillmont-step/registry.hpp"
#include "quillmont/scene/reader.hpp"

namespace quillmont::step {

// Two counters of the caller: done is set to 0 and total to the number of distinct body items.
struct ReadProgress {
    std::uint64_t* done = nullptr;
    std::uint64_t* total = nullptr;
};

class StepReader final : public FormatReader {
public:
    StepReader(SchemaRegistry registry, float detail) : registry_(std::move(registry)), detail_(detail) {}

    // The read context of the interface carries no progress counters, so none is passed on.
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "STEP"; }

    const SchemaRegistry& registry() const { return registry_; }
    float detail() const { return detail_; }

private:
    SchemaRegistry registry_;
    float detail_ = 0.5f;
};

ReadResult read_step(const StepReader& reader, std::span<const std::uint8_t> bytes,
                     std::uint8_t uvs, std::uint8_t colors, const ReadProgress* progress);

}  // namespace quillmont::step
