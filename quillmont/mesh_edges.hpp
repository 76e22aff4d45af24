#pragma once
// Lines to draw for a mesh that has no edge curves of its own: borders, non-manifold edges and
// sharp creases, and on the curved parts sections by three axis-parallel planes through the
// centre of the bounding box. Both operations first weld the vertices on a fine grid of their
// own (1e-6 of the largest box extent, at least 1e-9) so that copies of one vertex count once,
// and return their edges in an order that does not depend on hash tables.

#include <utility>
#include <vector>

#include "quillmont/mesh.hpp"

namespace quillmont {

// Two-point polylines: the section segments of the x, y and z planes, then the feature edges
// sorted by their welded vertex numbers. Facets meeting at a dot product in [0.766, 0.999999)
// count as curved; an edge is a feature when it borders a number of triangles other than two
// or a crease sharper than 0.766, and at least one of its triangles is not curved.
std::vector<std::vector<Vec3>> mesh_edges(const Mesh& mesh);

// Border edges, edges used three or more times and edges whose two facets' normals have a dot
// product below threshold (a cosine; 0.766 everywhere it is called), sorted by welded vertex
// numbers. Degenerate triangles are left out, so their good neighbours' edges become borders.
std::vector<std::pair<Vec3, Vec3>> mesh_crease_edges(const Mesh& mesh, double threshold);

}  // namespace quillmont
