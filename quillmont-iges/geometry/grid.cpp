/*
 * Chooses the u and v values at which a B-spline surface is cut into a mesh. A seven by seven
 * sample of the domain gives the surface's extent, from which the length and flatness limits
 * follow. Each direction is then refined on its own between its distinct interior knots, tested
 * against the seven sample values of the other direction.
 */
#include "quillmont-iges/geometry/grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "quillmont-brep/characteristic_size.hpp"

namespace quillmont::iges {

namespace {

struct Bisection {
    const NurbsSurface& surface;
    std::array<double, 7> across;  // the other direction's sample values
    bool in_u;                     // whether the values vary u
    double max_length;
    double tolerance;

    Vec3 at(double x, double s) const {
        return in_u ? nurbs_surface_point(surface, x, s) : nurbs_surface_point(surface, s, x);
    }

    // Appends only the midpoints strictly inside (a, b); the caller appends the ends. Left half,
    // midpoint, right half is the order that keeps `out` ascending without a sort.
    void refine(double a, double b, int depth, std::vector<double>& out) const {
        if (depth > kMaxGridDepth || out.size() >= kMaxGridValues) return;
        const double mid = (a + b) * 0.5;
        bool split = false;
        for (const double s : across) {
            const Vec3 pa = at(a, s), pb = at(b, s), pm = at(mid, s);
            // The second test compares the point at the middle parameter with the middle of the
            // chord, so uneven speed also splits a straight piece: on a chord from 0 to 10 with
            // its middle parameter at 4, the deviation is 1.
            if (length(pb - pa) > max_length || length(pm - (pa + pb) * 0.5) > tolerance) {
                split = true;
                break;
            }
        }
        if (!split) return;
        refine(a, mid, depth + 1, out);
        out.push_back(mid);
        refine(mid, b, depth + 1, out);
    }
};

std::vector<double> direction_values(const Bisection& bisection, double t0, double t1,
                                     const std::vector<double>& interior) {
    const double lo = std::min(t0, t1), hi = std::max(t0, t1);
    std::vector<double> breaks;
    for (const double k : interior)
        if (k > lo && k < hi) breaks.push_back(k);
    breaks.push_back(lo);
    breaks.push_back(hi);
    std::sort(breaks.begin(), breaks.end(),
              [](double a, double b) { return std::strong_order(a, b) < 0; });
    // Knots of higher multiplicity collapse to one line here, and a domain of zero width to a
    // single value.
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    std::vector<double> out{breaks.front()};
    for (std::size_t i = 1; i < breaks.size(); ++i) {
        bisection.refine(breaks[i - 1], breaks[i], 0, out);
        // Break values are appended even when refine has stopped at kMaxGridValues, so the last
        // value is the domain's end.
        out.push_back(breaks[i]);
    }
    return out;
}

}  // namespace

std::pair<std::vector<double>, std::vector<double>> iges_nurbs_surface_grid(
    const NurbsSurface& surface, float detail) {
    const double u0 = surface.knots_u[surface.degree_u], u1 = surface.knots_u[surface.count_u];
    const double v0 = surface.knots_v[surface.degree_v], v1 = surface.knots_v[surface.count_v];
    // Evaluation clamps into an ordered domain only; a reversed or NaN one is not meshed.
    if (!(u0 <= u1) || !(v0 <= v1) || !std::isfinite(u1 - u0) || !std::isfinite(v1 - v0)) return {};
    std::array<double, 7> us{}, vs{};
    for (int k = 0; k <= 6; ++k) {
        us[k] = u0 + (u1 - u0) * k / 6.0;
        vs[k] = v0 + (v1 - v0) * k / 6.0;
    }
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi = -lo;
    for (const double u : us) {
        for (const double v : vs) {
            const Vec3 p = nurbs_surface_point(surface, u, v);
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
        }
    }
    // fmin and fmax pass over NaN coordinates, and the 1e-9 floor keeps the size positive for a
    // surface shrunk to a point.
    const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-9});
    const double tolerance = std::max(tolerance_for_detail(detail, size), 1e-9);
    double max_length = max_size_for_detail(0.3f, size);
    // An infinite limit switches the length test off and leaves flatness alone to decide.
    if (!(max_length > 0)) max_length = std::numeric_limits<double>::infinity();
    const auto [interior_u, interior_v] = nurbs_surface_interior_knots(surface);
    const Bisection along_u{surface, vs, true, max_length, tolerance};
    const Bisection along_v{surface, us, false, max_length, tolerance};
    return {direction_values(along_u, u0, u1, interior_u),
            direction_values(along_v, v0, v1, interior_v)};
}

}  // namespace quillmont::iges
