// Saving one node's mesh in a mesh format and the whole scene as glTF, GLB or OBJ: the mesh
// format table, the writers behind its keys, and which writer runs with which winding.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/frame.hpp"
#include "quillmont-gltf/gltf_writer.hpp"
#include "quillmont-msh/msh_writer.hpp"
#include "quillmont-obj/obj_writer.hpp"
#include "quillmont-brep-file/write.hpp"
#include "quillmont-stl/mesh_formats.hpp"
#include "quillmont-stl/mesh_writer.hpp"
#include "quillmont-stl/stl_writer.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::capi {

namespace save_detail {

// A C text the host passed, when it is there and UTF-8.
std::optional<std::string> utf8_argument(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    if (!is_valid_utf8(value)) return std::nullopt;
    return value;
}

// The six writers of the mesh format table, each under its row's key.
MeshWriterRegistry mesh_writer_table() {
    MeshWriterRegistry table;
    mesh_writer_register(table, {kMeshFormats[0].key}, std::make_unique<StlWriter>());
    mesh_writer_register(table, {kMeshFormats[1].key}, std::make_unique<StlWriter>("quillmont"));
    mesh_writer_register(table, {kMeshFormats[2].key}, std::make_unique<MshWriter>());
    mesh_writer_register(table, {kMeshFormats[3].key}, std::make_unique<GltfWriter>(false));
    mesh_writer_register(table, {kMeshFormats[4].key}, std::make_unique<GltfWriter>(true));
    mesh_writer_register(table, {kMeshFormats[5].key}, std::make_unique<ObjWriter>());
    return table;
}

// Every whole triangle turned round, (a, b, c) to (a, c, b); everything else as it was.
Mesh mesh_reversed_winding(const Mesh& mesh) {
    Mesh out = mesh;
    for (std::size_t t = 0; t + 3 <= out.indices.size(); t += 3)
        std::swap(out.indices[t + 1], out.indices[t + 2]);
    return out;
}

// The failure text of a save, or nothing when it was written.
std::optional<std::string> save_node_mesh(Document& doc, std::uint32_t node,
                                          const std::string& path, const std::string& format) {
    const std::string no_mesh = fmt::format("node {} has no mesh to write", node);
    const auto resolved = resolve_geometry_node(doc, node);
    if (!resolved) return no_mesh;
    const Mesh* mesh = doc_source_mesh(doc.scene, *resolved);
    // A mesh without a whole triangle has nothing a reader could show.
    if (mesh == nullptr || mesh->indices.size() < 3) return no_mesh;
    std::optional<Mesh> reversed;
    if (doc.convention.invert_winding != 0) reversed = mesh_reversed_winding(*mesh);
    const auto saved =
        save_mesh_with_writer(mesh_writer_table(), reversed ? *reversed : *mesh, path, format);
    if (!saved) return core_error_display(saved.error());
    if (*saved == SaveMeshOutcome::no_such_writer) {
        return fmt::format("no mesh writer is registered as \"{}\"", format);
    }
    return std::nullopt;
}

std::optional<std::string> save_scene(Document& doc, const std::string& path,
                                      const std::string& format) {
    const bool reverse = doc.convention.invert_winding != 0;
    tl::expected<void, CoreError> saved;
    if (format == "glb" || format == "gltf") {
        saved = save_scene_gltf(doc.scene, path, format == "glb", reverse);
    } else if (format == "obj") {
        saved = save_scene_obj_files(doc.scene, path, reverse);
    } else if (format == "brep") {
        // BRep text keeps the bodies' own orientation: the winding convention is a mesh matter.
        // It reports its faces through the counters and cancel flag that realisation uses.
        const brep_file::WriteProgress progress{&doc.realized, &doc.cancel};
        if (auto written =
                brep_file::save_brep_scene(doc.scene, path, progress, &doc.realize_total);
            !written)
            return std::move(written.error());
        return std::nullopt;
    } else {
        return fmt::format("no scene writer is registered as \"{}\" (glb, gltf, obj, brep)",
                           format);
    }
    if (!saved) return core_error_display(saved.error());
    return std::nullopt;
}

// The checks both saves make first, in this order; the message of the first that fails.
std::optional<std::string> check_save_arguments(const std::optional<std::string>& path,
                                                const std::optional<std::string>& format,
                                                const QuillmontDocument* document) {
    if (!path) return "no path given";
    if (!format) return "no format given";
    if (document == nullptr) return "no scene given";
    return std::nullopt;
}

}  // namespace save_detail

}  // namespace quillmont::capi

extern "C" {

namespace qsd = quillmont::capi::save_detail;

QUILLMONT_API uint32_t quillmont_mesh_format_count(void) {
    qc::enter();
    return static_cast<uint32_t>(quillmont::kMeshFormats.size());
}

QUILLMONT_API const char* quillmont_mesh_format(uint32_t index) {
    qc::enter();
    const quillmont::MeshFormatRow* row = quillmont::mesh_format_row(index);
    return row ? row->key : nullptr;
}

QUILLMONT_API const char* quillmont_mesh_format_extension(uint32_t index) {
    qc::enter();
    const quillmont::MeshFormatRow* row = quillmont::mesh_format_row(index);
    return row ? row->extension : nullptr;
}

QUILLMONT_API const char* quillmont_mesh_format_label(uint32_t index) {
    qc::enter();
    const quillmont::MeshFormatRow* row = quillmont::mesh_format_row(index);
    return row ? row->label : nullptr;
}

QUILLMONT_API int32_t quillmont_node_save_mesh(QuillmontDocument* document, uint32_t node,
                                               const char* path, const char* format) {
    qc::enter("node_save_mesh", document);
    return qc::guarded<int32_t>(
        0,
        [&]() -> int32_t {
            const auto target = qsd::utf8_argument(path);
            const auto key = qsd::utf8_argument(format);
            auto failure = qsd::check_save_arguments(target, key, document);
            if (!failure) {
                const qc::SourceUse use(*qc::doc_of(document));
                failure = qsd::save_node_mesh(*qc::doc_of(document), node, *target, *key);
            }
            if (failure) {
                qc::set_last_error(std::move(*failure));
                return 0;
            }
            return 1;
        },
        true);
}

QUILLMONT_API int32_t quillmont_scene_save(QuillmontDocument* document, const char* path,
                                           const char* format) {
    qc::enter("scene_save", document);
    return qc::guarded<int32_t>(
        0,
        [&]() -> int32_t {
            const auto target = qsd::utf8_argument(path);
            const auto key = qsd::utf8_argument(format);
            auto failure = qsd::check_save_arguments(target, key, document);
            if (!failure) {
                const qc::SourceUse use(*qc::doc_of(document));
                failure = qsd::save_scene(*qc::doc_of(document), *target, *key);
            }
            if (failure) {
                qc::set_last_error(std::move(*failure));
                return 0;
            }
            return 1;
        },
        true);
}

}  // extern "C"
