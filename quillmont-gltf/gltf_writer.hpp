#pragma once
// A finished glTF document as bytes: the JSON text, the GLB container, or a text file with the
// buffer embedded as a base64 data URI; and the glTF rows of the mesh-writer table.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-gltf/gltf_document.hpp"
#include "quillmont-platform/base64.hpp"
#include "quillmont-stl/mesh_writer.hpp"

namespace quillmont {

std::string write_gltf_json(const GltfDocument& document, std::string_view buffer_entry);

// GLB lengths are 32 bits wide: a container past 2^32 - 1 bytes is refused (WriteError
// "file too large") instead of being written with wrapped lengths.
tl::expected<std::vector<std::uint8_t>, CoreError> write_glb(const GltfDocument& document);
std::vector<std::uint8_t> write_gltf_text(const GltfDocument& document);

namespace detail {
// The limit write_glb applies (tests lower it).
tl::expected<std::vector<std::uint8_t>, CoreError> write_glb_within(const GltfDocument& document,
                                                                    std::uint64_t max_length);
}  // namespace detail

using platform::base64_encode;

class GltfWriter final : public MeshWriter {
public:
    explicit GltfWriter(bool text) : text_(text) {}
    tl::expected<void, CoreError> write_mesh(const Mesh& mesh, ByteSink& sink) const override;
    std::string_view format_name() const override { return text_ ? "gltf" : "glb"; }
    bool is_binary() const override { return !text_; }
    bool text() const { return text_; }

private:
    bool text_;
};

tl::expected<void, CoreError> write_mesh_gltf(const GltfWriter& writer, const Mesh& mesh, ByteSink& sink);

// The whole scene as GLB (binary) or text glTF, into the file at `path` (replaced only once
// complete); errors carry the path.
tl::expected<void, CoreError> save_scene_gltf(const Scene& scene, const std::string& path, bool binary,
                                              bool reverse_winding);

}  // namespace quillmont
