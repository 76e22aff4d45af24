#pragma once
// The glTF document under construction: one binary buffer and the finished JSON text of every
// buffer view, accessor, material and mesh, plus the node table and the scene roots. Builders
// only append; the serialisers only read.
//
// What is written always passes a glTF validator: non-finite numbers become 0, normals are
// unit length (a mesh with a zero or non-finite normal gets none), colours lie in 0..1, u16
// indices stay below the primitive-restart value 65535, and a placement whose matrix is not a
// translation, rotation and scale has its transform baked into the positions instead.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont {

struct GltfNode {
    std::string name;
    std::optional<std::uint64_t> mesh;
    std::vector<std::uint64_t> children;
    std::optional<std::array<float, 16>> matrix;  // column-major
};

struct GltfPrimitive {
    std::uint64_t position = 0;
    std::optional<std::uint64_t> normal;
    std::optional<std::uint64_t> texcoord;
    std::optional<std::uint64_t> color;
    std::uint64_t indices = 0;
};

// Equal when all six values have the same bit patterns (0 and -0 are different materials).
struct GltfMaterialKey {
    Rgba base_color;
    float metallic = 0.0f;
    float roughness = 0.8f;
};

namespace gltf_detail {
struct MaterialKeyBits {
    std::array<std::uint32_t, 6> bits{};
    friend bool operator==(const MaterialKeyBits&, const MaterialKeyBits&) = default;
};
struct MaterialKeyHash {
    std::size_t operator()(const MaterialKeyBits& key) const;
};
}  // namespace gltf_detail

inline constexpr Rgba kGltfDefaultColor{0.62f, 0.64f, 0.67f, 1.0f};

struct GltfDocument {
    std::vector<std::uint8_t> buffer;  // length always a multiple of 4
    std::vector<std::string> buffer_views;
    std::vector<std::string> accessors;
    std::vector<std::string> materials;
    std::vector<std::string> meshes;
    std::vector<GltfNode> nodes;
    std::vector<std::uint64_t> scene_nodes;
    std::unordered_map<gltf_detail::MaterialKeyBits, std::uint64_t, gltf_detail::MaterialKeyHash> material_index;
    bool reverse_winding = false;
};

// One mesh as a document with the default material and one node named "mesh"; an empty
// document when the mesh has no valid triangle.
GltfDocument build_gltf_mesh(const Mesh& mesh);

// The scene's node tree, placements as mesh nodes under the nodes that select them, repeated
// geometry sharing its accessors. Reads meshes through the scene's source.
GltfDocument build_gltf_scene(const Scene& scene, bool reverse_winding);

std::optional<GltfPrimitive> build_gltf_primitive(GltfDocument& document, const Mesh& mesh);
std::uint64_t add_buffer_view(GltfDocument& document, std::span<const std::uint8_t> bytes,
                              std::uint32_t target);
std::uint64_t add_float_accessor(GltfDocument& document, std::span<const float> values,
                                 std::size_t components, bool with_bounds);
std::uint64_t add_gltf_material(GltfDocument& document, const GltfMaterialKey& key);
std::uint64_t add_gltf_mesh(GltfDocument& document, const GltfPrimitive& primitive,
                            std::uint64_t material);

// JSON values as the documents write them: no whitespace, f32 in shortest positional form.
std::string json_string(std::string_view text);
std::string json_index_list(std::span<const std::uint64_t> indices);
std::string json_float_list(std::span<const float> values);

// True when the column-major 3x3 part of the transform splits into a rotation and a scale
// (the columns are non-zero, finite and pairwise orthogonal within single precision).
bool gltf_matrix_is_trs(const Transform& transform);

}  // namespace quillmont
