/*
 * Serialises a finished GltfDocument without changing it. write_gltf_json joins the stored
 * fragments into one text, and its caller supplies the buffer entry, since that is where the two
 * formats differ: GLB keeps the bytes in a chunk of its own, text glTF embeds them as base64.
 * write_mesh_gltf and save_scene_gltf build the document, produce all the bytes in memory and only
 * then hand them to a sink or a file, so a container that is too large fails before any output.
 */
#include "quillmont-gltf/gltf_writer.hpp"

#include <limits>

namespace quillmont {

namespace gltf_writer_detail {

// Shifts out the low byte first, as GLB requires, whatever the byte order of the host.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void append_list(std::string& json, std::string_view key, const std::vector<std::string>& items) {
    // glTF does not allow empty top-level arrays, so the key is left out altogether. The leading
    // comma is valid because "asset" always comes before.
    if (items.empty()) return;
    json += ",\"";
    json += key;
    json += "\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) json += ',';
        json += items[i];
    }
    json += ']';
}

}  // namespace gltf_writer_detail

// `buffer_entry` must be a complete JSON object; it is inserted as it stands, and ignored when the
// buffer is empty.
std::string write_gltf_json(const GltfDocument& document, std::string_view buffer_entry) {
    std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"quillmont-gltf\"}";
    if (!document.buffer.empty()) {
        json += ",\"buffers\":[";
        json += buffer_entry;
        json += ']';
    }
    gltf_writer_detail::append_list(json, "bufferViews", document.buffer_views);
    gltf_writer_detail::append_list(json, "accessors", document.accessors);
    gltf_writer_detail::append_list(json, "materials", document.materials);
    gltf_writer_detail::append_list(json, "meshes", document.meshes);
    if (!document.nodes.empty()) {
        json += ",\"nodes\":[";
        for (std::size_t i = 0; i < document.nodes.size(); ++i) {
            const GltfNode& node = document.nodes[i];
            if (i > 0) json += ',';
            json += "{\"name\":" + json_string(node.name);
            if (node.matrix) json += ",\"matrix\":" + json_float_list(*node.matrix);
            if (node.mesh) json += ",\"mesh\":" + std::to_string(*node.mesh);
            if (!node.children.empty()) json += ",\"children\":" + json_index_list(node.children);
            json += '}';
        }
        json += ']';
    }
    if (!document.scene_nodes.empty()) {
        json += ",\"scene\":0,\"scenes\":[{\"nodes\":" + json_index_list(document.scene_nodes) + "}]";
    }
    json += '}';
    return json;
}

namespace detail {

tl::expected<std::vector<std::uint8_t>, CoreError> write_glb_within(const GltfDocument& document,
                                                                    std::uint64_t max_length) {
    std::string json =
        write_gltf_json(document, "{\"byteLength\":" + std::to_string(document.buffer.size()) + "}");
    while (json.size() % 4 != 0) json += ' ';
    // The 20 bytes are a 12-byte file header and an 8-byte chunk header. JSON of 64 bytes and a
    // buffer of 44 give 20 + 64 + 8 + 44 = 136. The sum is 64 bits wide so that it cannot wrap
    // before the comparison.
    const std::uint64_t total =
        20 + static_cast<std::uint64_t>(json.size()) +
        (document.buffer.empty() ? 0 : 8 + static_cast<std::uint64_t>(document.buffer.size()));
    // Checked before anything is cast to 32 bits. Both chunk lengths are smaller than the total,
    // so this one test covers them too, provided max_length itself fits in 32 bits.
    if (total > max_length) {
        return tl::unexpected(write_error(std::make_error_code(std::errc::file_too_large)));
    }
    std::vector<std::uint8_t> out;
    out.reserve(total);
    gltf_writer_detail::put_u32(out, 0x46546C67);
    gltf_writer_detail::put_u32(out, 2);
    gltf_writer_detail::put_u32(out, static_cast<std::uint32_t>(total));
    // A chunk's length counts its data with the padding but not its own 8-byte header, unlike the
    // total above, which counts everything.
    gltf_writer_detail::put_u32(out, static_cast<std::uint32_t>(json.size()));
    gltf_writer_detail::put_u32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    // The chunk is left out under the same condition as "buffers" in the JSON, so the two always
    // agree.
    if (!document.buffer.empty()) {
        gltf_writer_detail::put_u32(out, static_cast<std::uint32_t>(document.buffer.size()));
        gltf_writer_detail::put_u32(out, 0x004E4942);
        out.insert(out.end(), document.buffer.begin(), document.buffer.end());
    }
    return out;
}

}  // namespace detail

tl::expected<std::vector<std::uint8_t>, CoreError> write_glb(const GltfDocument& document) {
    return detail::write_glb_within(document, std::numeric_limits<std::uint32_t>::max());
}

// byteLength is the size after decoding, not that of the base64 text: 36 bytes are embedded as 48
// characters.
std::vector<std::uint8_t> write_gltf_text(const GltfDocument& document) {
    const std::string json = write_gltf_json(
        document, "{\"byteLength\":" + std::to_string(document.buffer.size()) +
                      ",\"uri\":\"data:application/octet-stream;base64," + base64_encode(document.buffer) + "\"}");
    return {json.begin(), json.end()};
}

tl::expected<void, CoreError> GltfWriter::write_mesh(const Mesh& mesh, ByteSink& sink) const {
    return write_mesh_gltf(*this, mesh, sink);
}

// A mesh without a valid triangle is no error: the output then holds just the "asset" entry.
tl::expected<void, CoreError> write_mesh_gltf(const GltfWriter& writer, const Mesh& mesh, ByteSink& sink) {
    const GltfDocument document = build_gltf_mesh(mesh);
    std::vector<std::uint8_t> bytes;
    if (writer.text()) {
        bytes = write_gltf_text(document);
    } else {
        auto glb = write_glb(document);
        if (!glb) return tl::unexpected(std::move(glb.error()));
        bytes = std::move(*glb);
    }
    // A result that tests true is a failure, so success falls through to the empty return.
    if (const auto error = sink.write_all(bytes)) {
        return tl::unexpected(write_error(error));
    }
    return {};
}

tl::expected<void, CoreError> save_scene_gltf(const Scene& scene, const std::string& path, bool binary,
                                              bool reverse_winding) {
    const GltfDocument document = build_gltf_scene(scene, reverse_winding);
    std::vector<std::uint8_t> bytes;
    if (binary) {
        auto glb = write_glb(document);
        if (!glb) {
            // Rebuilds the error so that it names the file, which write_glb does not know.
            // std::get throws if the error holds another kind, so a new kind of failure in
            // write_glb needs handling here.
            return tl::unexpected(write_error(std::get<CoreError::WriteError>(glb.error().kind).error, path));
        }
        bytes = std::move(*glb);
    } else {
        bytes = write_gltf_text(document);
    }
    return write_bytes_replacing(path, bytes);
}

}  // namespace quillmont
