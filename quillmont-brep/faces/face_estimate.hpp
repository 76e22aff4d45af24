#pragma once
// How many triangles a mesh of trimmed faces will have, without meshing: flat faces by the
// corners of their boundary, curved faces by the cells of the grid that the grid mesher would
// lay (break values refined against the surface), without laying it.

#include <cstdint>
#include <span>

#include "quillmont-brep/faces/loop_reading.hpp"

namespace quillmont {

// Saturates at the largest u64. max_edge ≤ 0 or NaN means no limit.
std::uint64_t face_grid_triangle_estimate(std::span<const MeshFace> faces, double tolerance,
                                          double max_edge);

// The triangles of the station grid a curved face lays over the parameter box of its outer
// ring (over its domain where the surface wants its whole grid); 0 for a flat face.
std::uint64_t ring_grid_triangle_estimate(const FaceSurface& surface, std::span<const Point2> uv,
                                          double tolerance, double max_edge);

}  // namespace quillmont
