#pragma once
// How far a mesh edge strays from its face: the flips and splits of the filler weigh edges by it.

#include <cstdint>
#include <span>

#include "quillmont/face_surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// The sag of the mesh edge between vertices a and b: the distance from the midpoint of their
// points to the surface point at the midpoint of their parameters. Indices outside either list
// are an internal fault.
double edge_midpoint_deviation(std::span<const Point2> uvs, std::span<const Vec3> points,
                               const FaceSurface& surface, std::uint64_t a, std::uint64_t b);

}  // namespace quillmont
