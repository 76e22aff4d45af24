#pragma once
// The trims of a planar face's loop as profile segments in the plane's frame: parameter-space
// lines, circles and NURBS keep their exact form over the trimmed range, as do 3D edge lines,
// circles and NURBS lying in the plane; points are joined by lines only where no exact curve
// fits. Curve kinds with no profile form are refused by name.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

struct SegmentRun {
    Point2 start;
    std::vector<Segment> segments;
};

// From t0 to t1, or from t1 to t0 when reversed.
KernelResult<SegmentRun> curve_span_segments(const Curve& curve, double t0, double t1,
                                             bool reversed);
std::optional<double> curve_param_of_point(const Curve& curve, const Point2& p);

using Homogeneous = std::array<double, 4>;
std::pair<std::vector<Homogeneous>, std::vector<Homogeneous>> split_homogeneous_bezier(
    const std::vector<Homogeneous>& points, double t);

// Points of one run of trims (in the plane's (u, v)), on the 3D edge curve when it has one.
KernelResult<SegmentRun> point_piece_segments(const std::vector<Point2>& points,
                                              std::optional<std::uint64_t> edge_curve,
                                              const std::vector<Curve>& curves, const Frame& plane);

}  // namespace quillmont::anvilcrest
