#pragma once
// The point of an edge curve nearest to a given point, on the curve's parameter range: lines,
// arcs, ellipses and NURBS curves, through trimmed wrappers.

#include <optional>

#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

// None for parabolas, hyperbolas, sampled and unsupported curves, and an ellipse without a
// NURBS form.
std::optional<Vec3> closest_point_on_curve(const Curve& curve, const Vec3& point);

}  // namespace quillmont::anvilcrest
