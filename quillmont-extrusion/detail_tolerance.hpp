#pragma once
// The chord tolerance that a detail setting asks for on a piece of the given size. It belongs
// with the tessellation driver's detail rules; it lives here until that module has them.

#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {

// size / (600 d² + 67) with d the detail clamped to [0, 1] (a NaN detail counts as 0); detail
// 0.5 gives size / 217. No lower bound.
inline double tolerance_for_detail(float detail, double size) {
    const double d = clamp_num(static_cast<double>(detail), 0.0, 1.0);
    return size / (600.0 * d * d + 67.0);
}

}  // namespace quillmont::extrusion
