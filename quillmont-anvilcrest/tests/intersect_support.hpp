#pragma once
// Helpers of the intersection tests: surfaces in general position, curve lengths by dense
// sampling, and the distance of a point from a surface.

#include <cmath>
#include <numbers>
#include <vector>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest::test_isect {

inline constexpr double kExtent = 10.0;  // half-length of unbounded results
inline constexpr double kTol = 1e-6;

// A right-handed orthonormal frame with the given origin and z axis.
inline Frame frame_along(const Vec3& origin, const Vec3& z) {
    const Vec3 n = normalize_or(z);
    const Vec3 ref = std::fabs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 x = normalize_or(ref - n * dot(ref, n));
    return {origin, x, cross(n, x), n};
}

inline Surface make_plane(const Vec3& o, const Vec3& n) {
    return {Surface::Plane{frame_along(o, n)}};
}
inline Surface make_cylinder(const Vec3& o, const Vec3& axis, double r) {
    return {Surface::Cylinder{frame_along(o, axis), r}};
}
inline Surface make_cone(const Vec3& o, const Vec3& axis, double r, double half_angle) {
    return {Surface::Cone{frame_along(o, axis), r, half_angle}};
}
inline Surface make_sphere(const Vec3& o, double r) {
    return {Surface::Sphere{frame_along(o, {0, 0, 1}), r}};
}
inline Surface make_torus(const Vec3& o, const Vec3& axis, double major, double minor) {
    return {Surface::Torus{frame_along(o, axis), major, minor}};
}

inline std::vector<Vec3> sample_curve(const Curve& c, int n = 4000) {
    const auto [t0, t1] = curve_domain(c);
    std::vector<Vec3> pts;
    for (int i = 0; i <= n; ++i) pts.push_back(curve_point(c, t0 + (t1 - t0) * i / n));
    return pts;
}

inline double curve_length(const Curve& c, int n = 4000) {
    const std::vector<Vec3> p = sample_curve(c, n);
    double len = 0.0;
    for (std::size_t i = 1; i < p.size(); ++i) len += distance(p[i - 1], p[i]);
    return len;
}

// Exact for planes and the round kinds' surface points, by projection otherwise.
inline double surface_distance(const Surface& s, const Vec3& p) {
    if (const auto* pl = std::get_if<Surface::Plane>(&s.kind)) {
        return std::fabs(dot(p - pl->frame.origin, pl->frame.z_axis));
    }
    const auto foot = project_to_surface(s, p);
    return foot ? distance(*foot, p) : INFINITY;
}

// The largest distance of the curve's samples from either surface.
inline double worst_gap(const Curve& c, const Surface& a, const Surface& b, int n = 400) {
    double worst = 0.0;
    for (const Vec3& p : sample_curve(c, n)) {
        worst = std::fmax(worst, std::fmax(surface_distance(a, p), surface_distance(b, p)));
    }
    return worst;
}

}  // namespace quillmont::anvilcrest::test_isect
