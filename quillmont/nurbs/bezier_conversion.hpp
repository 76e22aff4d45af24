#pragma once
// A NURBS curve as rational cubic Bezier spans, and a chain of spans as one cubic NURBS curve.

#include <optional>
#include <span>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont {

// A segment with the source curve's parameter interval it covers: the segment's u in [0, 1]
// stands for t0 + u·(t1 − t0).
struct BezierSpan {
    BezierSegment segment;
    double t0 = 0.0;
    double t1 = 0.0;

    friend constexpr bool operator==(const BezierSpan&, const BezierSpan&) = default;
};

// The curve's domain as spans in curve order, exact where the degree (≤ 3) allows and within
// 0.001 of the pole box's diagonal, else eight straight pieces per span. An invalid curve
// gives an empty list.
std::vector<BezierSpan> nurbs_curve_to_beziers(const NurbsCurve& curve);

// One cubic curve through all spans (C0 joins of full multiplicity); none for an empty list, a
// span with t1 ≤ t0 or a weight ≤ 0, or consecutive spans that do not meet.
std::optional<NurbsCurve> beziers_to_nurbs_curve(std::span<const BezierSpan> spans);

}  // namespace quillmont
