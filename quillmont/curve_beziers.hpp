#pragma once
// Curves as lists of rational cubic Bezier segments, the form in which curves, edges and
// isocurves are handed out. Lists run in curve order and consecutive segments share their ends
// (up to rounding); an empty list means the curve has no Bezier form here.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"

namespace quillmont {

// A whole curve. Sampled curves are bisected (curve_adaptive_polyline at the tolerance, at least
// 1e-12) into straight pieces; a trimmed wrapper against its basis reverses the list and every
// segment; unsupported curves give nothing.
std::vector<BezierSegment> curve_to_beziers_tol(const Curve& curve, double tolerance);

// A whole curve, exact kinds only: lines, conics and valid NURBS curves; trimmed wrappers give
// their basis in the basis's own direction; sampled and unsupported curves give nothing.
std::vector<BezierSegment> curve_to_beziers(const Curve& curve);

// The piece between two points, forward meaning towards increasing parameter (increasing angle
// on circles and ellipses). Lines, sampled and unsupported curves and invalid NURBS curves give
// straight pieces of flatten_curve. On a closed NURBS curve a backward piece across the seam
// comes as the pieces of two parameter ranges.
std::vector<BezierSegment> oriented_curve_beziers(const Curve& curve, const Vec3& start,
                                                  const Vec3& end, bool forward);

// The curve's Bezier spans clipped to each interval (either direction) in turn, in increasing
// parameter order within an interval.
std::vector<BezierSegment> nurbs_beziers_in_interval(
    const NurbsCurve& curve, std::span<const std::pair<double, double>> intervals);

// Appends to output the points of a bisection of [t0, t1] that ends at P(t1), halving where the
// midpoint strays from the chord by more than tolerance, at most 12 levels deep (depth counts
// the levels above).
void curve_adaptive_polyline(const Curve& curve, double t0, double t1, double tolerance,
                             std::uint32_t depth, std::vector<Vec3>& output);

// The segment run backwards: poles and weights in reverse order.
BezierSegment reversed_segment(const BezierSegment& segment);

}  // namespace quillmont
