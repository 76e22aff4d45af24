#pragma once
// Locating points on one face's mesh triangles (or on a shared surface's merged faces): near
// the mesh, put onto the exact surface, and inside the mesh outline or beyond one of its
// boundary edges as seen in the tangent plane. Queries visit the 27 cells around a point's home
// cell, x slowest and z fastest, and allocate nothing.

#include <optional>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"

namespace quillmont::anvilcrest::boolean {

// a: the near distance's base (the boolean's tolerance), b: the surface deviation the grid
// must absorb, c: the cell size. The grid's near distance is 2a + b.
FaceGrid build_face_grid(std::vector<FaceRef> ids, Surface surface, std::vector<Triangle> triangles,
                         double a, double b, double c);

bool point_near_face_mesh(const FaceGrid& grid, const Vec3& p);

// The surface point of p when p is near the mesh and the surface passes within the grid's near
// distance of it.
std::optional<SurfacePoint> locate_on_face(const FaceGrid& grid, const Vec3& p);

// n: the surface normal at p as the caller found it (zero when unknown).
bool point_inside_face_outline(const FaceGrid& grid, const Vec3& p, const Vec3& n);

}  // namespace quillmont::anvilcrest::boolean
