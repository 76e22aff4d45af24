#pragma once
// The two NURBS forms of a Curve: the exact shape (for readers), and the polynomial form that
// keeps the curve's own parameter (for adding curves pole by pole in sum surfaces).

#include <optional>

#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont {

// Exact NURBS shape of lines, conics (arcs over 0 … n, parabolas and hyperbolas over 0 … 1)
// and NURBS curves, through Trimmed wrappers; none for Sampled and Unsupported.
std::optional<NurbsCurve> curve_to_nurbs(const Curve& curve);

// A non-rational NURBS curve with the curve's own parameter: lines, parabolas, and NURBS
// curves whose weights are all equal. None for every other kind, Trimmed included.
std::optional<NurbsCurve> curve_to_polynomial_nurbs(const Curve& curve);

}  // namespace quillmont
