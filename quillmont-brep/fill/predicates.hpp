#pragma once
// Exact orientation and in-circle tests on f64 points.
//
// Each test first evaluates its determinant in plain floating point and returns that value when
// a forward error bound proves its sign; otherwise it falls back on expansion arithmetic (sums of
// non-overlapping doubles that represent a value exactly), stage by stage, until the sign is
// certain. Only the sign of the result is meaningful, and that sign is exact.
//
// Exactness holds while no intermediate product overflows or underflows: every coordinate either
// 0 or of a magnitude in [2^-142, 2^201] (the triangulation refuses other points). The
// expansion arithmetic needs round-to-nearest doubles without fused multiply-add contraction;
// the build uses -ffp-contract=off and no fast-math.

#include <cmath>

#include "quillmont/vec.hpp"

namespace quillmont {

namespace predicates_detail {

inline constexpr double kEpsilon = 0x1p-53;
inline constexpr double kOrientBoundA = (3.0 + 16.0 * kEpsilon) * kEpsilon;
inline constexpr double kInCircleBoundA = (10.0 + 96.0 * kEpsilon) * kEpsilon;

double orient2d_adaptive(const Point2& a, const Point2& b, const Point2& c, double detsum);
double incircle_adaptive(const Point2& a, const Point2& b, const Point2& c, const Point2& d,
                         double permanent);

}  // namespace predicates_detail

// Twice the signed area of (a, b, c): positive when c lies to the left of the line from a to b
// (a, b, c counter-clockwise), negative to the right, zero when the three are collinear.
inline double orient2d(const Point2& a, const Point2& b, const Point2& c) {
    const double detleft = (a.x - c.x) * (b.y - c.y);
    const double detright = (a.y - c.y) * (b.x - c.x);
    const double det = detleft - detright;
    double detsum;
    if (detleft > 0.0) {
        if (detright <= 0.0) return det;
        detsum = detleft + detright;
    } else if (detleft < 0.0) {
        if (detright >= 0.0) return det;
        detsum = -detleft - detright;
    } else {
        return det;
    }
    const double bound = predicates_detail::kOrientBoundA * detsum;
    if (det >= bound || -det >= bound) return det;
    return predicates_detail::orient2d_adaptive(a, b, c, detsum);
}

// Positive when d lies inside the circle through a, b, c (given counter-clockwise), negative
// outside, zero on it. For a clockwise a, b, c the sign is reversed.
inline double incircle(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
    const double adx = a.x - d.x, ady = a.y - d.y;
    const double bdx = b.x - d.x, bdy = b.y - d.y;
    const double cdx = c.x - d.x, cdy = c.y - d.y;
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) +
                       clift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
    const double bound = predicates_detail::kInCircleBoundA * permanent;
    if (det > bound || -det > bound) return det;
    return predicates_detail::incircle_adaptive(a, b, c, d, permanent);
}

}  // namespace quillmont
