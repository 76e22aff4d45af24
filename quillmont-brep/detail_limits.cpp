/*
 * For a positive size, both lengths shrink as the detail rises, since each divides the size by a
 * quadratic in the clamped detail.
 */
#include "quillmont-brep/detail_limits.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont {

namespace detail_limits_detail {

// NaN passes through: std::clamp on NaN returns it unchanged.
double clamped_detail(float detail) { return std::clamp(static_cast<double>(detail), 0.0, 1.0); }

}  // namespace detail_limits_detail

double tolerance_for_detail(float detail, double size) {
    const double d = detail_limits_detail::clamped_detail(detail);
    return size / (600.0 * d * d + 67.0);
}

double max_size_for_detail(float detail, double size) {
    const double d = detail_limits_detail::clamped_detail(detail);
    if (std::isnan(d)) return d;
    if (d <= 0.0) return 0.0;
    // Detail 1 gives size / 70, and a detail just above 0 nearly size / 4.
    return size / (66.0 * d * d + 4.0);
}

}  // namespace quillmont
