/*
 * Moves an approximate crossing point onto two sides, each a surface or a curve, by projecting
 * onto them in turn and then trying one step to the line where the tangent planes meet. When that
 * fails or strays too far, the start point comes back marked as not on both. For two surfaces, the
 * subdivision refines chord midpoints recursively until the crossing stays near its chords,
 * passing the surface parameters on as starting guesses.
 */
#include "quillmont-anvilcrest/section/crossing_refinement.hpp"

#include <cmath>

#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/section/curve_closest_point.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr int kRounds = 200;
constexpr std::size_t kMaxRecords = 100000;

// x projected onto a side; a surface side's pair follows the projection.
bool project(const CrossingSide& side, std::optional<Point2>& uv, Vec3& x) {
    if (side.curve) {
        const std::optional<Vec3> p = closest_point_on_curve(*side.curve, x);
        if (!p) return false;
        x = *p;
        return true;
    }
    const std::optional<Point2> start = surface_params(*side.surface, x, uv);
    if (!start) return false;
    const SurfacePoint s = invert_point_on_surface(*side.surface, x, start->x, start->y);
    x = s.point;
    uv = Point2{s.u, s.v};
    return true;
}

RefinedPoint fall_back(const Vec3& start, const RefinedPoint& hint) {
    return {hint.uv_a, hint.uv_b, start, 0};
}

}  // namespace

PointAndNormal surface_point_and_normal(const Surface& surface, double u, double v) {
    const Vec3 p = surface_point(surface, u, v);
    if (surface_is_analytic(surface)) return {p, surface_normal(surface, u, v)};
    const SurfaceDomain d = surface_domain(surface);
    // Steps are a millionth of the domain's span, so a span of 10 gives 1e-5. The differences are
    // not divided by the step because only the direction of their cross product is used.
    const double hu = std::fmax(std::fabs(d.u1 - d.u0), 1e-9) * 1e-6;
    const double hv = std::fmax(std::fabs(d.v1 - d.v0), 1e-9) * 1e-6;
    const Vec3 du = surface_point(surface, u + hu, v) - surface_point(surface, u - hu, v);
    const Vec3 dv = surface_point(surface, u, v + hv) - surface_point(surface, u, v - hv);
    const std::optional<Vec3> n = try_normalize(cross(du, dv));
    return {p, n ? *n : surface_normal(surface, u, v)};
}

RefinedPoint refine_crossing_point(const CrossingSide& a, const CrossingSide& b, const Vec3& start,
                                   const RefinedPoint& hint, double tolerance, double reach) {
    std::optional<Point2> uv_a = hint.uv_a;
    std::optional<Point2> uv_b = hint.uv_b;
    Vec3 x = start;
    for (int i = 0; i < kRounds; ++i) {
        Vec3 y = x;
        if (!project(a, uv_a, y)) return fall_back(start, hint);
        if (!project(b, uv_b, y)) return fall_back(start, hint);
        const double step = distance(y, x);
        x = y;
        if (step <= 0.001 * tolerance) break;
    }
    // The last round ended on b, so the distance back to a measures how far the point is from
    // lying on both.
    Vec3 on_a = x;
    if (!project(a, uv_a, on_a)) return fall_back(start, hint);
    double gap = distance(x, on_a);

    double sine = 1.0;
    if (a.surface && b.surface && uv_a && uv_b) {
        const PointAndNormal pa = surface_point_and_normal(*a.surface, uv_a->x, uv_a->y);
        const PointAndNormal pb = surface_point_and_normal(*b.surface, uv_b->x, uv_b->y);
        const double c = dot(pa.normal, pb.normal);
        const double w = 1.0 - c * c;
        sine = std::sqrt(std::fmax(w, 0.0));
        if (w > 1e-4) {
            const double da = dot(pa.normal, pa.point - x);
            const double db = dot(pb.normal, pb.point - x);
            // Solves alpha + c * beta = da and c * alpha + beta = db, which puts the point on both
            // tangent planes. With c 0.5, da 1 and db 0.5, w is 0.75, alpha 1 and beta 0.
            const double alpha = (da - c * db) / w;
            const double beta = (db - c * da) / w;
            const Vec3 xn = x + pa.normal * alpha + pb.normal * beta;
            const auto la = invert_closure(*a.surface, xn, uv_a);
            const auto lb = invert_closure(*b.surface, xn, uv_b);
            if (la && lb) {
                const double worst = std::fmax(distance(xn, la->point), distance(xn, lb->point));
                if (worst < gap) {
                    x = xn;
                    gap = worst;
                    uv_a = Point2{la->u, la->v};
                    uv_b = Point2{lb->u, lb->v};
                }
            }
        }
    }
    if (!(distance(x, start) <= 20.0 * std::fmax(reach, tolerance))) return fall_back(start, hint);
    // At a shallow angle a small gap can still mean a large offset from the true crossing, so the
    // second bound shrinks with the sine. With tolerance 0.01 and sine 0.001 it is 1e-6 instead of
    // 1e-5.
    const bool on_both = gap <= 0.001 * tolerance && gap <= 0.1 * tolerance * sine;
    return {uv_a, uv_b, x, static_cast<std::uint8_t>(on_both ? 1 : 0)};
}

void subdivide_crossing(const Surface& a, const Surface& b, const RefinedPoint& first,
                        const RefinedPoint& last, double tolerance, double reach,
                        std::int32_t depth, std::vector<RefinedPoint>& out) {
    if (depth <= 0 || out.size() >= kMaxRecords || (!first.on_both && !last.on_both)) return;
    const double sag = std::fmax(reach, tolerance);
    const Vec3 chord = last.point - first.point;
    const double len2 = length_squared(chord);
    if (!(std::sqrt(len2) > sag)) return;
    const RefinedPoint r = refine_crossing_point(
        {&a, nullptr}, {&b, nullptr}, midpoint(first.point, last.point), first, tolerance, reach);
    const double t = dot(r.point - first.point, chord) / len2;
    if (!(t > 0.0 && t < 1.0)) return;
    if (distance(r.point, first.point + chord * t) <= sag) return;
    // Recursing left, storing r, then recursing right keeps out ordered from first to last. The
    // two end points are not stored, and a depth of 3 adds at most 7 points.
    subdivide_crossing(a, b, first, r, tolerance, reach, depth - 1, out);
    out.push_back(r);
    subdivide_crossing(a, b, r, last, tolerance, reach, depth - 1, out);
}

}  // namespace quillmont::anvilcrest
