#pragma once
// The chord tolerance that a detail setting asks for on a piece of the given size: the
// tessellation driver's rule, with a NaN detail taken as 0 (detail 0.5 gives size / 217; no
// lower bound).

#include <cmath>

#include "quillmont-brep/characteristic_size.hpp"

namespace quillmont::extrusion {

inline double tolerance_for_detail(float detail, double size) {
    return quillmont::tolerance_for_detail(std::isnan(detail) ? 0.0f : detail, size);
}

}  // namespace quillmont::extrusion
