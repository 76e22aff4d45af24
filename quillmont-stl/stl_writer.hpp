/*
 * Fixes the STL form at construction through an optional name, which is_binary reports and the
 * free function write_mesh_stl, where write_mesh ends up, reads back through solid_name.
 */
#pragma once
// STL output of one triangle mesh: binary without a solid name, ASCII with one.

#include <optional>
#include <string>

#include "quillmont-stl/mesh_writer.hpp"

namespace quillmont {

class StlWriter final : public MeshWriter {
public:
    explicit StlWriter(std::optional<std::string> solid_name = std::nullopt)
        : solid_name_(std::move(solid_name)) {}

    tl::expected<void, CoreError> write_mesh(const Mesh& mesh, ByteSink& sink) const override;
    std::string_view format_name() const override { return "stl"; }
    bool is_binary() const override { return !solid_name_.has_value(); }

    const std::optional<std::string>& solid_name() const { return solid_name_; }

private:
    // Absent means binary; an empty string counts as a name and gives ASCII.
    std::optional<std::string> solid_name_;
};

tl::expected<void, CoreError> write_mesh_stl(const StlWriter& writer, const Mesh& mesh,
                                             ByteSink& sink);

}  // namespace quillmont
