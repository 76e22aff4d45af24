#pragma once
// The detail rules of the tessellation driver: the chord tolerance and the longest triangle edge
// that a detail setting in [0, 1] asks for on a body of a given characteristic size.

#include <cmath>

#include "quillmont/numeric.hpp"

namespace quillmont {

// size / (600 d² + 67) with d the detail clamped to [0, 1] (a NaN detail counts as 0); detail
// 0.5 gives size / 217. No lower bound.
inline double tolerance_for_detail(float detail, double size) {
    const double d = clamp_num(static_cast<double>(detail), 0.0, 1.0);
    return size / (600.0 * d * d + 67.0);
}

// size / (66 d² + 4) with d clamped to [0, 1]; 0 (no limit) for a detail of 0 or less or NaN,
// and for a size that gives no finite positive length: an infinite or NaN limit means none.
inline double max_size_for_detail(float detail, double size) {
    if (!(detail > 0.0f)) return 0.0;
    const double d = clamp_num(static_cast<double>(detail), 0.0, 1.0);
    const double m = size / (66.0 * d * d + 4.0);
    return std::isfinite(m) && m > 0.0 ? m : 0.0;
}

}  // namespace quillmont
