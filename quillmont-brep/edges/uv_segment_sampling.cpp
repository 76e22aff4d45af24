/*
 * Turns straight segments of a face's parameter plane into stations by recursive halving. The
 * public samplers share one recursion, subdivide, and hand it a way to evaluate a midpoint; the
 * wrapped sampler also hands it a way to shift the split point onto the edge's exact curve through
 * curve_on_face_midpoint. sample_uv_segment is the self-contained entry: it evaluates both ends,
 * runs the recursion and appends the last station, which the other samplers leave to their caller.
 */
#include "quillmont-brep/edges/uv_segment_sampling.hpp"

#include <cmath>

#include "quillmont-brep/curve_on_face.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {

namespace {

// The shared recursion. eval gives the surface point at a midpoint; split may move the split
// point (the exact-curve sampler). The sag is compared strictly, so a NaN sag never splits.
template <class Eval, class Split>
void subdivide(const Eval& eval, const Split& split, Point2 a, const Vec3& pa, Point2 b,
               const Vec3& pb, double tol, std::uint32_t depth, std::vector<EdgeStation>& out) {
    // The depth limit ends a piece even when its sag is still above tol; a start depth of 8
    // therefore gives at most 256 pieces.
    if (depth == 0) {
        out.push_back({a.x, a.y, pa});
        return;
    }
    const Point2 m{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
    const Vec3 pm = eval(m);
    // The sag is measured between midpoints. On a unit cylinder, a quarter turn around the axis
    // sags 1 - cos 45° ≈ 0.293 and each half 1 - cos 22.5° ≈ 0.076, so tol = 0.1 gives two pieces.
    const double sag = length(pm - (pa + pb) * 0.5);
    if (!(sag > tol)) {
        out.push_back({a.x, a.y, pa});
        return;
    }
    // split may replace the parameters and the point of c together; both halves take the pair as a
    // shared end, so the two must describe the same place.
    EdgeStation c{m.x, m.y, pm};
    split(a, pa, b, pb, c);
    const Point2 cm{c.u, c.v};
    // The first half must run before the second to keep the stations in order. The split station
    // is written once, as the start of the second half.
    subdivide(eval, split, a, pa, cm, c.point, tol, depth - 1, out);
    subdivide(eval, split, cm, c.point, b, pb, tol, depth - 1, out);
}

// Leaves the split at the parameter midpoint, for samplers that have no exact curve to follow.
struct NoSplit {
    void operator()(Point2, const Vec3&, Point2, const Vec3&, EdgeStation&) const {}
};

// Moves a by whole periods next to reference, halves rounded away from zero.
double unwrap_near(double a, double reference, double period) {
    // With period 6.283, a = 0.1 and reference = 6.2 give k = 1 and the result 6.383. The period
    // must not be zero; curve_on_face_midpoint calls this only for periods above 0.
    const double k = std::round((reference - a) / period);
    return a + k * period;
}

}  // namespace

double wrap_into_bounds(double t, const WrapBounds& bounds) {
    const double lo = bounds.a <= bounds.b ? bounds.a : (bounds.b < bounds.a ? bounds.b : bounds.a);
    const double hi = bounds.a <= bounds.b ? bounds.b : (bounds.b < bounds.a ? bounds.a : bounds.b);
    if (!bounds.wrap || !(hi > lo)) return t;
    // Over [1, 3], t = 3.5 gives r = 0.5 and 1.5, t = 0.5 gives r = -0.5, then 1.5, and 2.5; t = 3
    // itself maps to 1.
    double r = std::fmod(t - lo, hi - lo);
    if (r < 0.0) r += std::fabs(hi - lo);
    return lo + r;
}

void subdivide_uv_segment(const Surface& surface, Point2 a, const Vec3& pa, Point2 b,
                          const Vec3& pb, double tol, std::uint32_t depth,
                          std::vector<EdgeStation>& out) {
    const auto eval = [&](Point2 m) { return surface_point(surface, m.x, m.y); };
    subdivide(eval, NoSplit{}, a, pa, b, pb, tol, depth, out);
}

void subdivide_uv_segment_with(const FaceSurface& surface, Point2 a, const Vec3& pa, Point2 b,
                               const Vec3& pb, double tol, std::uint32_t depth,
                               std::vector<EdgeStation>& out) {
    const auto eval = [&](Point2 m) { return surface.point(m.x, m.y); };
    subdivide(eval, NoSplit{}, a, pa, b, pb, tol, depth, out);
}

void subdivide_uv_segment_in_domain(const FaceSurface& surface, const WrapBounds& u_bounds,
                                    const WrapBounds& v_bounds, Point2 a, const Vec3& pa, Point2 b,
                                    const Vec3& pb, double tol, std::uint32_t depth,
                                    std::vector<EdgeStation>& out) {
    const auto eval = [&](Point2 m) {
        return surface.point(wrap_into_bounds(m.x, u_bounds), wrap_into_bounds(m.y, v_bounds));
    };
    subdivide(eval, NoSplit{}, a, pa, b, pb, tol, depth, out);
}

void subdivide_uv_segment_periodic(const PeriodicSegmentSurface& context, Point2 a, const Vec3& pa,
                                   Point2 b, const Vec3& pb, double tol, std::uint32_t depth,
                                   std::vector<EdgeStation>& out) {
    const double lo = context.swapped ? min_num(context.v_bound_a, context.v_bound_b)
                                      : min_num(context.u_bound_a, context.u_bound_b);
    // m.x is the periodic coordinate in both layouts and only the evaluation swaps the order. The
    // stations keep the segment's order, so with swapped set their u holds the surface's v.
    const auto eval = [&](Point2 m) {
        double w = m.x;
        if (context.period > 0.0) {
            double r = std::fmod(m.x - lo, context.period);
            if (r < 0.0) r += context.period;
            w = lo + r;
        }
        return context.swapped ? context.surface->point(m.y, w) : context.surface->point(w, m.y);
    };
    subdivide(eval, NoSplit{}, a, pa, b, pb, tol, depth, out);
}

void subdivide_uv_segment_wrapped(SurfacePoints& points, const UvWrapper& wrap,
                                  const ExactEdgeContext& context, Point2 a, const Vec3& pa,
                                  Point2 b, const Vec3& pb, double tol, std::uint32_t depth,
                                  std::vector<EdgeStation>& out) {
    const auto eval = [&](Point2 m) {
        const Point2 w = wrap(m.x, m.y);
        return points(w.x, w.y);
    };
    // This runs only after the surface midpoint has failed the sag test; when no exact point is
    // accepted, c stays at that surface midpoint.
    const auto split = [&](Point2 sa, const Vec3& spa, Point2 sb, const Vec3& spb, EdgeStation& c) {
        if (auto exact = curve_on_face_midpoint(context, sa, spa, sb, spb)) c = *exact;
    };
    subdivide(eval, split, a, pa, b, pb, tol, depth, out);
}

std::optional<EdgeStation> curve_on_face_midpoint(const ExactEdgeContext& context, Point2 a,
                                                  const Vec3& pa, Point2 b, const Vec3& pb) {
    const Vec3 c = (pa + pb) * 0.5;
    const double h = length(pb - pa) * 0.5;
    std::optional<Vec3> target;
    if (context.curve) {
        if (auto x = curve_piece_midpoint(*context.curve, pa, pb, context.tolerance)) {
            // The curve point must lie inside the ball that has the chord as its diameter: for a
            // chord of length 2, a point 1.5 from its middle is dropped. This rejects a point
            // taken from a distant stretch of the curve.
            if (length(*x - c) < h) target = *x;
        }
    }
    if (!target && context.fallback) target = c;
    if (!target || !context.inversion_surface || !context.evaluation_surface) return std::nullopt;

    const Surface& eval_surface = *context.evaluation_surface;
    const Point2 m{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
    const auto evaluate = [&](Point2 uv) {
        const Point2 w =
            wrap_uv_into_domain(eval_surface, context.wrap_u, context.wrap_v, uv.x, uv.y);
        return surface_point(eval_surface, w.x, w.y);
    };
    const bool unwrap_u = context.unwrap_u && context.period_u > 0.0;
    const bool unwrap_v = context.unwrap_v && context.period_v > 0.0;

    std::optional<EdgeStation> kept;
    double kept_distance = 0.0;
    // Inversion depends on its starting guess, so the midpoint and then both ends are tried. The
    // first result within tolerance ends the search; otherwise the nearest one goes on to the
    // checks below.
    for (const Point2 hint : {m, a, b}) {
        Point2 uv = surface_uv_of_point(*context.inversion_surface, *target, hint);
        if (unwrap_u) uv.x = unwrap_near(uv.x, m.x, context.period_u);
        if (unwrap_v) uv.y = unwrap_near(uv.y, m.y, context.period_v);
        const Vec3 s = evaluate(uv);
        const double d = length(s - *target);
        if (!kept || d < kept_distance) {
            // The station holds the surface point at the inverted parameters, not the target
            // itself, so its point and parameters agree.
            kept = EdgeStation{uv.x, uv.y, s};
            kept_distance = d;
        }
        if (kept_distance <= context.tolerance) break;
    }
    if (!kept) return std::nullopt;

    const Vec3 q = evaluate(m);
    // With the fallback set, the found point may miss its target by as much as the plain surface
    // midpoint misses the chord midpoint; otherwise only the tolerance is allowed.
    const double limit = context.fallback ? length(q - c) : context.tolerance;
    const double param_step = length(b - a);
    const double param_off = length(Point2{kept->u, kept->v} - m);
    // The last two conditions keep the split near the segment, in space and in parameters, so that
    // a jump to another part of the surface is refused.
    if (kept_distance <= limit && length(kept->point - q) < h && param_off < param_step) {
        return kept;
    }
    return std::nullopt;
}

std::vector<EdgeStation> sample_uv_segment(const UvSegmentContext& context, Point2 a, Point2 b) {
    // The comparison also turns a NaN tolerance into 1e-9.
    const double tol = context.tolerance > 1e-9 ? context.tolerance : 1e-9;
    const FaceSurface& surface = *context.surface;
    const auto eval = [&](Point2 p) {
        return surface.point(wrap_into_bounds(p.x, context.u_bounds),
                             wrap_into_bounds(p.y, context.v_bounds));
    };
    std::vector<EdgeStation> out;
    subdivide_uv_segment_in_domain(surface, context.u_bounds, context.v_bounds, a, eval(a), b,
                                   eval(b), tol, 8, out);
    // The recursion writes only the starts of pieces, so b is added here. Even a segment with a
    // equal to b yields two stations.
    out.push_back({b.x, b.y, eval(b)});
    return out;
}

}  // namespace quillmont
