#pragma once
// The parameter lines on which B-spline surfaces are meshed: the distinct interior knots,
// each knot interval bisected until the surface between neighbouring lines is short and
// straight enough along seven sample lines across it.

#include <utility>
#include <vector>

#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::iges {

// Bisection stops below this depth and once a direction lists this many values.
inline constexpr int kMaxGridDepth = 15;
inline constexpr std::size_t kMaxGridValues = 2000;

// (u values, v values), each ascending from one end of the domain to the other. The surface
// must be valid; a domain that is reversed or not a number gives no values.
std::pair<std::vector<double>, std::vector<double>> iges_nurbs_surface_grid(
    const NurbsSurface& surface, float detail);

}  // namespace quillmont::iges
