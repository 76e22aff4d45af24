/*
 * Tests the regions in the order A, B, AB, C, AC, BC, interior and returns at the first that
 * matches. The order matters, since later tests lean on earlier ones having failed and reuse their
 * dot products.
 */
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"

#include <cmath>
#include <limits>

namespace quillmont::anvilcrest {

namespace {

constexpr double kNotNear = std::numeric_limits<double>::infinity();

// The distance to a nearest point built with a division: a zero or non-finite denominator
// gives +inf.
double divided_distance(const Vec3& p, const Vec3& base, const Vec3& dir, double num, double den) {
    if (!(den != 0.0) || !std::isfinite(num / den)) return kNotNear;
    return distance(p, base + dir * (num / den));
}

}  // namespace

ClosestFeature point_triangle_distance(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 ab = b - a;
    const Vec3 ac = c - a;
    const Vec3 ap = p - a;
    const double d1 = dot(ab, ap);
    const double d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return {distance(p, a), 0, 0};
    const Vec3 bp = p - b;
    const double d3 = dot(ab, bp);
    const double d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return {distance(p, b), 0, 1};
    // Unnormalised barycentric weight of C: not above zero means p projects onto AB or beyond it.
    // With A (0, 0), B (4, 0), C (0, 4) and p (1, -2), d1 = 4 and d3 = -12, so the fraction along
    // AB is 4 / 16 and the distance 2.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        return {divided_distance(p, a, ab, d1, d1 - d3), 1, 0};
    }
    const Vec3 cp = p - c;
    const double d5 = dot(ab, cp);
    const double d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return {distance(p, c), 0, 2};
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        return {divided_distance(p, a, ac, d2, d2 - d6), 1, 2};
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
        return {divided_distance(p, b, c - b, d4 - d3, (d4 - d3) + (d5 - d6)), 1, 1};
    }
    const double sum = va + vb + vc;
    if (!(sum != 0.0)) return {kNotNear, 2, 0};
    // Dividing by the sum makes the three weights add up to one, so q is the projection of p onto
    // the triangle's plane.
    const Vec3 q = a + ab * (vb / sum) + ac * (vc / sum);
    return {is_finite(q) ? distance(p, q) : kNotNear, 2, 0};
}

}  // namespace quillmont::anvilcrest
