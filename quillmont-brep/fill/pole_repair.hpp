#pragma once
// Repairs of face meshes around poles, where many mesh vertices meet at one spot and the weld
// merges them: vertices whose corners need different normals, triangles that collapse, and
// pairs of triangles that lie back to back. They look only at the triangles, positions and
// normals, never at the surface.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont/mesh.hpp"

namespace quillmont {

// A welded vertex whose corners had normals more than 20 degrees apart in `reference` (the
// same face mesh before the weld, same triangles in the same order) gets one vertex per normal
// group. Returns the number of vertices split; 0, changing nothing, when the lists do not
// match (a weld that dropped a triangle, normals missing).
std::uint64_t split_pole_normals(Mesh& mesh, const Mesh& reference);

// Drops triangles with a repeated index, and those where a vertex at or after `first_copy`
// (an attribute copy) sits exactly on another corner.
void drop_degenerate_pole_triangles(Mesh& mesh, std::uint64_t first_copy);

// A vertex of at least three triangles whose neighbours' normals include a pair at 90 degrees
// or more is a pole: each of its triangles gets its own copy of it, with the normal of the
// triangle's other corners. Returns the number of poles treated.
std::uint64_t pole_vertex_adjacency_pass(Mesh& mesh);

// Removes back-to-back pairs of identical triangles (same positions bit for bit, opposite
// winding, every edge used an even number of times, both of one face) from a body mesh; the
// per-face triangle counts follow. Two faces that lie on each other keep their triangles.
void pole_mesh_pass(Mesh& mesh, std::vector<std::uint32_t>& face_triangles);

}  // namespace quillmont
