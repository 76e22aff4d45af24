#pragma once
// Welding: merges the vertices of a mesh that lie within a tolerance of each other, in one pass
// in vertex order over a grid of cells as large as the tolerance, rewrites the triangles onto
// the surviving vertices and drops the triangles that collapse.
//
// A survivor carries the position and attributes of the first vertex merged into it (nothing
// is averaged); vertices and triangles keep their relative order; attribute lists that are not
// one per position come back empty.

#include "quillmont/mesh.hpp"

namespace quillmont {

// By position only.
void mesh_weld(Mesh& mesh, double tolerance);

// Only vertices whose normals, uvs and colours also agree after rounding to thousandths merge,
// so creases, texture seams and colour boundaries keep their own vertices.
void mesh_weld_attributes(Mesh& mesh, double tolerance);

// A tolerance that is not above 1e-12 (zero, negative, NaN) works at 1e-12. A triangle whose
// corners weld into one grid cell is dropped. An index not below the positions count is an
// internal fault.
void mesh_weld_with(Mesh& mesh, double tolerance, bool compare_attributes);

// mesh_weld's result as a new mesh, for callers that keep the mesh as it was beside it.
Mesh mesh_welded(const Mesh& mesh, double tolerance);

}  // namespace quillmont
