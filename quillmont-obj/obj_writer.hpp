#pragma once
// Wavefront OBJ text and its MTL material library. A builder collects placed meshes in world
// coordinates, one material per distinct colour; the scene save walks the scene's placements
// through it, and the mesh writer writes one mesh, unplaced and without material.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "quillmont-stl/mesh_writer.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

struct ObjMaterial {
    std::optional<std::string> name;
    Rgba color;
};

namespace obj_detail {
struct MaterialKey {
    std::array<std::uint32_t, 4> color_bits{};  // compared by bit pattern: -0 is not 0
    std::optional<std::string> name;
    friend bool operator==(const MaterialKey&, const MaterialKey&) = default;
};
struct MaterialKeyHash {
    std::size_t operator()(const MaterialKey& key) const;
};
}  // namespace obj_detail

struct ObjBuilder {
    std::string obj_text;
    std::string mtl_text;
    std::unordered_map<obj_detail::MaterialKey, std::string, obj_detail::MaterialKeyHash> materials;
    std::uint64_t vertex_base = 0;
    std::uint64_t normal_base = 0;
    std::uint64_t texcoord_base = 0;
    std::uint64_t faces_written = 0;
    bool uses_materials = false;
    bool reverse_winding = false;
};

ObjBuilder new_obj_builder(bool reverse_winding);

// Appends one mesh under the name, its positions and normals mapped by the transform. A mesh
// without a valid triangle changes nothing.
void write_obj_text(ObjBuilder& builder, std::string_view name, const Mesh& mesh,
                    const Transform& transform, const std::optional<ObjMaterial>& material);

struct ObjTexts {
    std::string obj;
    std::string mtl;
};

// The OBJ text, with an "mtllib" line naming `<sanitized stem>.mtl` when a material was used,
// and the MTL text.
ObjTexts finish_obj(ObjBuilder builder, std::string_view material_library_stem);

// Every placement of the scene that has a mesh, coloured by its select node or else its
// geometry node.
ObjTexts save_scene_obj(const Scene& scene, std::string_view material_library_stem,
                        bool reverse_winding);

// Writes the scene as OBJ to `path` and, when a material is used, its MTL file beside it, named
// after the path's stem with the extension "mtl"; the "mtllib" line names exactly that file.
// Both files go through write_bytes_replacing; errors carry `path`.
tl::expected<void, CoreError> save_scene_obj_files(const Scene& scene, const std::string& path,
                                                   bool reverse_winding);

// Whitespace and control characters are separators: dropped at both ends, a run inside becomes
// one "_"; an empty result is "_".
std::string sanitize_obj_name(std::string_view text);

class ObjWriter final : public MeshWriter {
public:
    tl::expected<void, CoreError> write_mesh(const Mesh& mesh, ByteSink& sink) const override;
    std::string_view format_name() const override { return "obj"; }
    bool is_binary() const override { return false; }
};

tl::expected<void, CoreError> write_mesh_obj(const ObjWriter& writer, const Mesh& mesh, ByteSink& sink);

}  // namespace quillmont
