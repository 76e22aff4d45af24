/*
 * Looks for the surface point closest to a given point by refining a parameter guess with Newton
 * steps. surface_params filters non-finite values and supplies the guess, invert_point_on_surface
 * iterates from it, and the last two functions chain them. The search is local, so the guess
 * decides which solution is found.
 */
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"

#include <cmath>

#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr int kIterations = 12;

// A difference step of 1e-6 of the span, never below 1e-15 (a NaN span gives the floor).
double difference_step(double span) {
    return std::fmax(std::fabs(span), 1e-9) * 1e-6;
}

// A step longer than a whole period of a closed direction is cut to one period; a NaN or
// infinite period cannot bound anything and leaves the step alone.
double clamp_to_period(double step, double span, bool closed) {
    const double p = std::fabs(span);
    if (!closed || !std::isfinite(p)) return step;
    return clamp_num(step, -p, p);
}

}  // namespace

std::optional<Point2> surface_params(const Surface& surface, const Vec3& p,
                                     std::optional<Point2> hint) {
    if (!is_finite(p)) return std::nullopt;
    const Point2 uv = surface_uv_of_point(surface, p, hint);
    if (!is_finite(uv)) return std::nullopt;
    return uv;
}

SurfacePoint invert_point_on_surface(const Surface& surface, const Vec3& target, double us,
                                     double vs) {
    const SurfaceDomain d = surface_domain(surface);
    const double su = d.u1 - d.u0;
    const double sv = d.v1 - d.v0;
    const double hu = difference_step(su);
    const double hv = difference_step(sv);
    double u = us;
    double v = vs;
    // p is kept as the surface point at (u, v): the three change together.
    Vec3 p = surface_point(surface, u, v);
    ClosedCell closed;
    for (int it = 0; it < kIterations; ++it) {
        const Vec3 du =
            (surface_point(surface, u + hu, v) - surface_point(surface, u - hu, v)) / (2.0 * hu);
        const Vec3 dv =
            (surface_point(surface, u, v + hv) - surface_point(surface, u, v - hv)) / (2.0 * hv);
        const double fuu = dot(du, du);
        const double fvv = dot(dv, dv);
        const double fuv = dot(du, dv);
        const double det = fuu * fvv - fuv * fuv;
        // Parallel or vanishing derivatives, as at a sphere's pole, leave the system without a
        // unique solution. The negated test also stops on NaN.
        if (!(std::fabs(det) > 1e-30)) break;
        const Vec3 r = target - p;
        const double bu = dot(du, r);
        const double bv = dot(dv, r);
        // Solves the 2 by 2 normal equations by Cramer's rule. With unit, perpendicular du and dv
        // and a residual of (3, 4, 5) in their frame, the step is (3, 4) and the 5 along the
        // normal remains.
        double step_u = (fvv * bu - fuv * bv) / det;
        double step_v = (fuu * bv - fuv * bu) / det;
        if (!std::isfinite(step_u) || !std::isfinite(step_v)) break;
        // Closedness matters only for an overlong step. A step of 8 over a closed span of 2 pi is
        // cut to about 6.28; over an open one it stays 8.
        if (std::fabs(step_u) > std::fabs(su) || std::fabs(step_v) > std::fabs(sv)) {
            const ClosedDirections c = closed.get(surface);
            step_u = clamp_to_period(step_u, su, c.u);
            step_v = clamp_to_period(step_v, sv, c.v);
        }
        const Vec3 next = surface_point(surface, u + step_u, v + step_v);
        // A worse step is dropped whole, not shortened, and the previous point is returned.
        if (distance(target, next) > distance(target, p)) break;
        u += step_u;
        v += step_v;
        p = next;
        // The limit is a billionth of the span, 2e-9 for a span of 2.
        if (std::fabs(step_u) <= 0.001 * hu && std::fabs(step_v) <= 0.001 * hv) break;
    }
    // u and v are not wrapped back, so they may lie outside the domain.
    return {p, u, v};
}

std::optional<SurfacePoint> invert_closure(const Surface& surface, const Vec3& p,
                                           std::optional<Point2> hint) {
    const std::optional<Point2> uv = surface_params(surface, p, hint);
    if (!uv) return std::nullopt;
    return invert_point_on_surface(surface, p, uv->x, uv->y);
}

std::optional<Vec3> project_to_surface(const Surface& surface, const Vec3& p) {
    const std::optional<SurfacePoint> s = invert_closure(surface, p, std::nullopt);
    if (!s) return std::nullopt;
    return s->point;
}

}  // namespace quillmont::anvilcrest
