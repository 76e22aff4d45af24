#pragma once
// The IFC reader: an IFC file's bytes into a scene of its spatial structure, products,
// property sets and quantities, colours and visibility, with every element's representation
// items converted on worker threads and meshed on first request.

#include <cstdint>
#include <span>
#include <string>

#include "quillmont-step/registry.hpp"
#include "quillmont/scene/reader.hpp"
#include "quillmont/scene/realize.hpp"

namespace quillmont::ifc {

class IfcReader final : public FormatReader {
public:
    explicit IfcReader(step::SchemaRegistry registry) : registry_(std::move(registry)) {}

    // The read context of the interface carries no progress counters, so none is passed on;
    // the options' colours flag is.
    ReadResult read_with_options_and_context(std::span<const std::uint8_t> bytes,
                                             const ReadOptions& options, const ReadContext* context,
                                             const FileLoader& loader) const override;
    std::string name() const override { return "IFC"; }

    const step::SchemaRegistry& registry() const { return registry_; }

private:
    step::SchemaRegistry registry_;
};

// Option bit 0 asks for per-item colours. Only a syntax error or a file no schema fits fails;
// a cancelled read returns the scene with the elements converted so far.
ReadResult read_ifc(std::span<const std::uint8_t> bytes, const step::SchemaRegistry& registry,
                    std::uint8_t options, const RealizeProgress& progress);

}  // namespace quillmont::ifc
