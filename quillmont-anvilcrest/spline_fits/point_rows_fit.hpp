#pragma once
// Interpolation of rows of points by B-splines of one degree on one clamped knot vector with
// averaged knots, at parameters the caller gives (ascending in [0, 1], first 0, last 1).

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct PointRowFit {
    std::vector<std::vector<Vec3>> rows;  // control points, one row per input row
    std::vector<double> knots;
};

// None for degree 0, fewer than degree + 1 parameters, no rows, a row of another length, or a
// singular system (a pivot below 1e-14).
std::optional<PointRowFit> fit_point_rows(const std::vector<std::vector<Vec3>>& rows,
                                          const std::vector<double>& params, std::uint64_t degree);
std::optional<NurbsCurve> fit_cubic_through_points(const std::vector<Vec3>& points,
                                                   const std::vector<double>& params);

}  // namespace quillmont::anvilcrest
