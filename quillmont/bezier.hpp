#pragma once
// Rational cubic Bezier segments: the form in which curves, edges and isocurves are handed out,
// their point, sub-ranges and flattening into polylines.

#include <array>
#include <cstdint>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// The rational cubic on u in [0, 1] with homogeneous control points (w_i·P_i, w_i).
struct BezierSegment {
    std::array<Vec3, 4> poles{};
    std::array<double, 4> weights{};

    friend constexpr bool operator==(const BezierSegment&, const BezierSegment&) = default;
};

// The point at u by de Casteljau's scheme on the homogeneous points. u = 0 and u = 1 give P0 and
// P3 exactly; a vanishing weight sum (|w| ≤ 2^-52) gives (0, 0, 0).
Vec3 eval_rational_cubic_bezier(const BezierSegment& segment, double u);

// The straight piece from a to b: poles a, a + (b − a)/3, a + 2(b − a)/3, b, unit weights.
BezierSegment straight_cubic(const Vec3& a, const Vec3& b);

// The segment over the parameter range [t0, t1] of the given one.
BezierSegment bezier_segment_between(const BezierSegment& segment, double t0, double t1);

// The polyline from the point at u = 0 to the point at u = 1, at least two points, within
// max(tolerance, 1e-12) of the curve at the tested midpoints (at most 20 halvings deep). A
// segment with a pole, weight or weighted pole that is not finite, or whose poles lie too far
// apart for their distances to be finite, gives just its two end points.
std::vector<Vec3> bezier_flatten(const BezierSegment& segment, double tolerance);

// Appends the points of (u_a, u_b] to output, halving while the midpoint misses the chord by
// more than tolerance and depth ≤ 19; only the point at u_b for a segment that is not finite
// (as for bezier_flatten).
void bezier_flatten_step(const BezierSegment& segment, double u_a, double u_b, double tolerance,
                         std::uint32_t depth, std::vector<Vec3>& output);

}  // namespace quillmont
