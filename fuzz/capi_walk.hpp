#pragma once
// What the C-interface fuzz targets ask of a document once it opens: everything a host would
// (the tree walk, every mesh in both precisions with its levels of detail, the realisation,
// the bodies and their census, the geometry diagnostics, edges and bounds), with the index
// checks a host relies on turned into traps.

#include <cstdint>

#include "quillmont.h"

inline std::uint64_t walk_document(QuillmontDocument* document) {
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
        for (std::uint32_t level = 1; level <= static_cast<std::uint32_t>(quillmont_lod_levels());
             ++level) {
            const MeshView lod = quillmont_node_mesh_lod(document, i, level);
            for (std::uint32_t k = 0; k < lod.index_count; ++k) {
                if (lod.indices[k] >= m.vertex_count) __builtin_trap();
            }
        }
        checksum += quillmont_node_edges(document, i).point_count;
        if (const QuillmontBrep* body = quillmont_node_brep(document, i)) {
            QuillmontBrepManifold census;
            if (quillmont_brep_manifold(body, &census)) checksum += census.faces;
            quillmont_brep_release(body);
        }
    }
    for (std::uint32_t g = 0; g < quillmont_geometry_diagnostic_count(document); ++g) {
        (void)quillmont_geometry_diagnostic(document, g);
    }
    const Bounds box = quillmont_bounds(document);
    checksum += box.min[0] < box.max[0] ? 1 : 0;
    return checksum;
}
