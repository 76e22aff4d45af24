// Meshlets of a host's own triangle mesh: the build from the caller's f32 arrays, flat or as a
// hierarchy, and the accessors of the list the caller owns until it frees it.

#include <cstring>
#include <vector>

#include "quillmont-capi/frame.hpp"
#include "quillmont-meshlet/dag.hpp"
#include "quillmont-meshlet/meshlet.hpp"
#include "quillmont.h"

// The handle: the builder's list, in the order it made it.
struct QuillmontMeshlets {
    // The i of the accessors is a position in this list. The exports read it through const handles
    // and do not change it after the build, so positions stay stable until the handle is freed.
    std::vector<quillmont::meshlet::Meshlet> list;
};

namespace quillmont::capi {

namespace meshlet_export_detail {

// The shared range check of the accessors. A null handle has been reported by enter before this
// point, while an index past the end gives null without a message, so the accessor's neutral
// result is the only sign of it.
const meshlet::Meshlet* meshlet_at(const QuillmontMeshlets* meshlets, std::uint32_t i) {
    if (meshlets == nullptr || i >= meshlets->list.size()) return nullptr;
    return &meshlets->list[i];
}

std::uint32_t count32(std::size_t n) {
    return static_cast<std::uint32_t>(n);
}

// Writes three floats for each value and cannot see the size of out; the caller must have made
// room for 3 * values.size() floats.
void write_f32(const std::vector<Vec3>& values, float* out) {
    for (const Vec3& v : values) {
        *out++ = static_cast<float>(v.x);
        *out++ = static_cast<float>(v.y);
        *out++ = static_cast<float>(v.z);
    }
}

// The count is in vertices, not floats: for 2 vertices it reads values[0] to values[5]. Widening
// to double is exact, so no precision is lost on the way in.
std::vector<Vec3> widen(const float* values, std::uint64_t count) {
    std::vector<Vec3> out(count);
    for (std::uint64_t i = 0; i < count; ++i)
        out[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    return out;
}

}  // namespace meshlet_export_detail

}  // namespace quillmont::capi

extern "C" {

namespace qml = quillmont::capi::meshlet_export_detail;

// Checks the arguments, copies the caller's arrays into a mesh and hands that to the flat or the
// hierarchical builder. The caller's arrays are not needed after the return. A null result comes
// with a message in the last error.
QUILLMONT_API QuillmontMeshlets* quillmont_meshlets_build(
    const float* positions, const float* normals, uint64_t vertex_count, const uint32_t* indices,
    uint64_t index_count, uint32_t max_triangles, uint32_t max_vertices, uint32_t hierarchy) {
    qc::enter();
    // The final argument turns reporting on, so an exception from the builders or from an
    // allocation also leaves its text in the last error.
    return qc::guarded<QuillmontMeshlets*>(
        nullptr,
        [&]() -> QuillmontMeshlets* {
            if (positions == nullptr || indices == nullptr) {
                qc::set_last_error_str("meshlets need positions and indices");
                return nullptr;
            }
            // Below these limits not even a single triangle would fit in a meshlet, so the
            // builders are not called with them.
            if (max_triangles == 0 || max_vertices < 3) {
                qc::set_last_error_str("a meshlet holds at least one triangle and three vertices");
                return nullptr;
            }
            quillmont::Mesh mesh;
            mesh.positions = qml::widen(positions, vertex_count);
            // Normals are optional, but when given they must number one for each vertex, since the
            // same count is read from both arrays.
            if (normals != nullptr) mesh.normals = qml::widen(normals, vertex_count);
            // index_count counts single indices, so two triangles are passed as 6.
            mesh.indices.assign(indices, indices + index_count);
            auto list =
                hierarchy != 0
                    ? quillmont::meshlet::build_meshlet_dag(mesh, max_triangles, max_vertices)
                    : quillmont::meshlet::build_meshlets(mesh, max_triangles, max_vertices);
            // Turned into a failure, so a non-null handle holds at least one meshlet.
            if (list.empty()) {
                qc::set_last_error_str("that mesh has no triangles to split");
                return nullptr;
            }
            // Ownership passes to the caller, who gives the handle back through
            // quillmont_meshlets_free.
            return new QuillmontMeshlets{std::move(list)};
        },
        true);
}

QUILLMONT_API uint32_t quillmont_meshlets_count(const QuillmontMeshlets* meshlets) {
    qc::enter("meshlets_count", meshlets);
    return meshlets == nullptr ? 0 : qml::count32(meshlets->list.size());
}

// Call this before fetching positions or normals: each needs three floats per vertex, so a count
// of 64 calls for a buffer of 192 floats.
QUILLMONT_API uint32_t quillmont_meshlet_vertex_count(const QuillmontMeshlets* meshlets,
                                                      uint32_t i) {
    qc::enter("meshlet_vertex_count", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    return m ? qml::count32(m->mesh.positions.size()) : 0;
}

// Sizes the buffer for quillmont_meshlet_indices, three entries to a triangle. The division drops
// a remainder, and the copy does the same: 7 stored indices would count as 2 triangles and 6 would
// be written.
QUILLMONT_API uint32_t quillmont_meshlet_triangle_count(const QuillmontMeshlets* meshlets,
                                                        uint32_t i) {
    qc::enter("meshlet_triangle_count", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    return m ? qml::count32(m->mesh.indices.size() / 3) : 0;
}

QUILLMONT_API void quillmont_meshlet_positions(const QuillmontMeshlets* meshlets, uint32_t i,
                                               float* out) {
    qc::enter("meshlet_positions", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    if (m != nullptr && out != nullptr) qml::write_f32(m->mesh.positions, out);
}

// When the meshlet has no full set of normals, out is left untouched and no error is set, so the
// caller cannot rely on the buffer having been filled.
QUILLMONT_API void quillmont_meshlet_normals(const QuillmontMeshlets* meshlets, uint32_t i,
                                             float* out) {
    qc::enter("meshlet_normals", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    if (m == nullptr || out == nullptr) return;
    // The caller sized out from the vertex count, so only a full set of normals fits it.
    if (m->mesh.normals.empty() || m->mesh.normals.size() != m->mesh.positions.size()) return;
    qml::write_f32(m->mesh.normals, out);
}

QUILLMONT_API void quillmont_meshlet_indices(const QuillmontMeshlets* meshlets, uint32_t i,
                                             uint32_t* out) {
    qc::enter("meshlet_indices", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    // The empty test also keeps memcpy from being handed the possibly null data() of an empty
    // vector.
    if (m == nullptr || out == nullptr || m->mesh.indices.empty()) return;
    // Whole triangles only, as the triangle count promises.
    std::memcpy(out, m->mesh.indices.data(), (m->mesh.indices.size() / 3) * 3 * sizeof(uint32_t));
}

// Gives the number of entries quillmont_meshlet_children writes. Zero means that nothing will be
// written, and is also the answer for an index past the end.
QUILLMONT_API uint32_t quillmont_meshlet_child_count(const QuillmontMeshlets* meshlets,
                                                     uint32_t i) {
    qc::enter("meshlet_child_count", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    return m ? qml::count32(m->children.size()) : 0;
}

QUILLMONT_API void quillmont_meshlet_children(const QuillmontMeshlets* meshlets, uint32_t i,
                                              uint32_t* out) {
    qc::enter("meshlet_children", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    if (m == nullptr || out == nullptr || m->children.empty()) return;
    // Copies raw 32-bit values, so out needs room for as many entries as the child count says.
    std::memcpy(out, m->children.data(), m->children.size() * sizeof(uint32_t));
}

// Narrowed from the stored value to float. A zero may be the real error or the neutral result for
// a bad handle or index; the group and level accessors below share that ambiguity.
QUILLMONT_API float quillmont_meshlet_error(const QuillmontMeshlets* meshlets, uint32_t i) {
    qc::enter("meshlet_error", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    return m ? static_cast<float>(m->error) : 0.0f;
}

QUILLMONT_API uint32_t quillmont_meshlet_group(const QuillmontMeshlets* meshlets, uint32_t i) {
    qc::enter("meshlet_group", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    return m ? m->group : 0;
}

QUILLMONT_API uint32_t quillmont_meshlet_level(const QuillmontMeshlets* meshlets, uint32_t i) {
    qc::enter("meshlet_level", meshlets);
    const auto* m = qml::meshlet_at(meshlets, i);
    return m ? m->level : 0;
}

// Null is accepted and, unlike in the accessors, leaves no error, because the plain enter is used
// and deleting null does nothing. The handle must not be used or freed again afterwards; arrays
// filled earlier are the caller's own copies and stay valid.
QUILLMONT_API void quillmont_meshlets_free(QuillmontMeshlets* meshlets) {
    qc::enter();
    delete meshlets;
}

}  // extern "C"
