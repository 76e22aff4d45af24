#pragma once
// The axis-aligned box the boolean's stages take of points, NaN coordinates ignored; an empty
// box runs from +inf to -inf.

#include <cmath>
#include <limits>

#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest::boolean {

inline constexpr double kBoxInf = std::numeric_limits<double>::infinity();

struct Box3 {
    Vec3 lo{kBoxInf, kBoxInf, kBoxInf};
    Vec3 hi{-kBoxInf, -kBoxInf, -kBoxInf};

    void add(const Vec3& p) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
};

}  // namespace quillmont::anvilcrest::boolean
