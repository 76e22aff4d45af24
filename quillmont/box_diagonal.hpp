#pragma once
// The size of a set of points: the diagonal of their axis-aligned box. The sampler, the closure
// probe of surfaces and the NURBS code scale their tolerances by it.

#include <limits>
#include <span>

#include "quillmont/numeric.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::detail {

// NaN coordinates are left out, and an axis without any number has no extent.
inline double box_diagonal(std::span<const Vec3> points) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf};
    Vec3 hi{-inf, -inf, -inf};
    for (const Vec3& p : points) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    const auto extent = [](double a, double b) { return b >= a ? b - a : 0.0; };
    return length(Vec3{extent(lo.x, hi.x), extent(lo.y, hi.y), extent(lo.z, hi.z)});
}

}  // namespace quillmont::detail
