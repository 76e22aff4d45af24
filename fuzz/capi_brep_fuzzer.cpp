// libFuzzer target: arbitrary bytes opened through the exchange library's C interface as a
// .brep file, then everything a host would ask of the document: the tree walk, every mesh in
// both precisions with its levels of detail, the realisation, the bodies and their census.

#include <cstddef>
#include <cstdint>

#include "quillmont.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuillmontDocument* document = quillmont_open_memory(data, size, "brep", nullptr);
    if (document == nullptr) return 0;
    const std::uint32_t n = quillmont_node_count(document);
    (void)quillmont_realize_all(document);
    std::uint64_t checksum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        checksum += quillmont_node_depth(document, i) + quillmont_node_child_count(document, i);
        (void)quillmont_node_name(document, i);
        for (std::uint32_t a = 0; a < quillmont_node_attribute_count(document, i); ++a) {
            (void)quillmont_node_attribute(document, i, a);
        }
        const MeshView m = quillmont_node_mesh(document, i);
        for (std::uint32_t k = 0; k < m.index_count; ++k) {
            if (m.indices[k] >= m.vertex_count) __builtin_trap();
        }
        const MeshView64 m64 = quillmont_node_mesh64(document, i);
        if (m64.index_count != m.index_count) __builtin_trap();
        for (std::uint32_t level = 1; level <= static_cast<std::uint32_t>(quillmont_lod_levels()); ++level) {
            const MeshView lod = quillmont_node_mesh_lod(document, i, level);
            for (std::uint32_t k = 0; k < lod.index_count; ++k) {
                if (lod.indices[k] >= m.vertex_count) __builtin_trap();
            }
        }
        if (const QuillmontBrep* body = quillmont_node_brep(document, i)) {
            QuillmontBrepManifold census;
            if (quillmont_brep_manifold(body, &census)) checksum += census.faces;
            quillmont_brep_release(body);
        }
    }
    for (std::uint32_t g = 0; g < quillmont_geometry_diagnostic_count(document); ++g) {
        (void)quillmont_geometry_diagnostic(document, g);
    }
    quillmont_close(document);
    return checksum == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
}
