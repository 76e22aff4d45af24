/*
 * Evaluates edges and surface points where a parameter, a midpoint or a normal is ambiguous. The
 * curve functions invert points to parameters, settle which end of a closed curve is meant by
 * looking at a neighbouring point, and then test or trim the result. The surface functions refine
 * a parameter pair from a hint and report a missing normal instead of an arbitrary one. The
 * remaining planar helpers work on rings of parameter points whose last point joins the first.
 * Nothing here changes its arguments, and the tolerances are mostly scaled by the size of the
 * curve, the domain or the point's distance.
 */
#include "quillmont-brep/curve_on_face.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "quillmont/point_inversion.hpp"

namespace quillmont {

namespace {

struct OrderedRange {
    double lo;
    double hi;
};

// A domain may be stored with its ends reversed, while clamping needs the smaller one first.
OrderedRange ordered(double a, double b) { return {min_num(a, b), max_num(a, b)}; }

// Whether the curve's ends meet, against the size of nine samples over its domain.
bool nurbs_curve_is_closed(const NurbsCurve& curve, double s, double e) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf};
    Vec3 hi{-inf, -inf, -inf};
    const double span = e - s;
    for (int i = 0; i <= 8; ++i) {
        const Vec3 p = nurbs_curve_point(curve, s + i * span * 0.125);
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    const double d = distance(lo, hi);
    return max_num(d, 1e-9) * 1e-9 >= distance(nurbs_curve_point(curve, e),
                                               nurbs_curve_point(curve, s));
}

}  // namespace

double vector_angle(const Vec3& a, const Vec3& b, const Vec3& u, const Vec3& v, double tol) {
    const Vec3 d = b - a;
    const double l = length(d);
    // With a tolerance of at least 0, this also keeps the division below from meeting a zero
    // length.
    if (tol >= l) return 0.0;
    const Vec3 dh = d / l;
    const Vec3 up = u - dh * dot(u, dh);
    const Vec3 vp = v - dh * dot(v, dh);
    const double lu = length(up);
    const double lv = length(vp);
    // For unit vectors the projected length is the sine of the angle to the chord, so 0.5 drops
    // directions within 30 degrees of it, whose turn about the chord is poorly defined.
    if (lu < 0.5 || lv < 0.5) return 0.0;
    // Rounding can push the cosine slightly past 1, where acos would give NaN, hence the clamp.
    return std::acos(clamp_num(dot(up, vp) / (lu * lv), -1.0, 1.0));
}

// Accepts the intervals that nurbs_polyline_param_range returns past the domain's end: on [0, 1],
// t = 1.3 is evaluated at 0.3. A t before the start is passed on unchanged.
Vec3 nurbs_curve_point_periodic(const NurbsCurve& curve, double t) {
    const auto [s, e] = nurbs_curve_domain(curve);
    const double span = e - s;
    if (e + 1e-9 * std::fabs(span) < t) t -= span;
    return nurbs_curve_point(curve, t);
}

std::optional<std::pair<double, double>> nurbs_polyline_param_range(
    const NurbsCurve& curve, std::span<const Vec3> polyline) {
    const std::size_t m = polyline.size();
    if (m < 2) return std::nullopt;
    const auto domain = nurbs_curve_domain(curve);
    const double s = domain.first;
    const double e = domain.second;
    const double span = e - s;
    const NurbsClosestSearch search(curve);
    double g = search.closest_param(polyline.front());
    double o = search.closest_param(polyline.back());

    if (nurbs_curve_is_closed(curve, s, e)) {
        const double h = std::fabs(span) * 1e-9;
        auto at_end = [&](double x) { return std::fabs(x - s) <= h || std::fabs(e - x) <= h; };
        // A point at the seam fits both ends of the domain, so the middle of its adjoining
        // polyline segment decides. On [0, 1], a middle at 0.9 gives the end 1, and one at 0.2
        // gives the start 0.
        auto resolve = [&](const Vec3& neighbour_mid) {
            const double k = search.closest_param(neighbour_mid);
            return k - s > e - k ? e : s;
        };
        // Both flags are taken before either parameter is replaced, because the seam check further
        // down applies only when neither end was at the seam.
        const bool g_end = at_end(g);
        const bool o_end = at_end(o);
        if (g_end) g = resolve((polyline[0] + polyline[1]) * 0.5);
        if (o_end) o = resolve((polyline[m - 2] + polyline[m - 1]) * 0.5);
        if (!g_end && !o_end) {
            const Vec3 mid = m <= 2 ? (polyline.front() + polyline.back()) * 0.5 : polyline[m / 2];
            const double k = search.closest_param(mid);
            // The middle lies outside the two ends' interval: the polyline runs the other way
            // round, across the seam.
            if (k < min_num(g, o) - h || k > max_num(g, o) + h) {
                // On [0, 1], ends at 0.8 and 0.3 with a middle at 0.95 give (0.8, 1.3). The
                // interval stays increasing and covers the part through the seam instead of the
                // part between 0.3 and 0.8.
                return std::pair{max_num(g, o), min_num(g, o) + span};
            }
        }
    }
    const double lo = min_num(g, o);
    const double hi = max_num(g, o);
    // Written as a negation so that NaN parameters are rejected along with intervals that are too
    // short.
    if (!(hi > lo + 1e-12)) return std::nullopt;
    return std::pair{max_num(lo, s), min_num(hi, e)};
}

std::optional<Vec3> curve_piece_midpoint(const Curve& curve_in, const Vec3& a, const Vec3& b,
                                         double tol) {
    const Curve& curve = curve_basis(curve_in);
    // Inversion also gives a parameter for points off the curve, so each branch evaluates its
    // parameters again and compares with A and B before trusting them.
    auto on_curve = [&](double ta, double tb) {
        return distance(curve_point(curve, ta), a) <= tol &&
               distance(curve_point(curve, tb), b) <= tol;
    };
    if (const auto* line = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = line->end - line->start;
        const double dd = dot(d, d);
        // A line of zero length gets parameter 0, so both points must then lie within tol of its
        // start.
        auto param = [&](const Vec3& x) { return dd > 0.0 ? dot(x - line->start, d) / dd : 0.0; };
        if (!on_curve(param(a), param(b))) return std::nullopt;
        return (a + b) * 0.5;
    }
    // Dividing by the semi-axes turns a direction into the ellipse's own parameter, which differs
    // from the geometric angle when the axes differ. A circle can pass 1 and 1, since a common
    // factor does not affect atan2.
    auto by_angle = [&](const Frame& f, double rx, double ry) -> std::optional<Vec3> {
        auto angle = [&](const Vec3& p) {
            const Vec3 q = p - f.origin;
            return std::atan2(dot(q, f.y_axis) / ry, dot(q, f.x_axis) / rx);
        };
        const double ta = angle(a);
        const double tb = angle(b);
        if (!on_curve(ta, tb)) return std::nullopt;
        constexpr double two_pi = 2.0 * std::numbers::pi;
        // The difference is brought into (-π, π], which selects the shorter arc. Angles of 170 and
        // -170 degrees differ by -340, which becomes 20, and the midpoint lies at 180 degrees
        // instead of 0. Opposite points give π and go the increasing way.
        double delta = std::fmod(tb - ta, two_pi);
        if (delta < 0.0) delta += two_pi;
        if (delta > std::numbers::pi) delta -= two_pi;
        return curve_point(curve, ta + delta / 2.0);
    };
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) return by_angle(c->frame, 1.0, 1.0);
    if (const auto* el = std::get_if<Curve::Ellipse>(&curve.kind)) {
        return by_angle(el->frame, el->a, el->b);
    }
    if (std::holds_alternative<Curve::Parabola>(curve.kind) ||
        std::holds_alternative<Curve::Hyperbola>(curve.kind)) {
        const auto ta = conic_param_of_point(curve, a);
        const auto tb = conic_param_of_point(curve, b);
        if (!ta || !tb || !on_curve(*ta, *tb)) return std::nullopt;
        // This is the mean of the parameters, which in general is not the middle by arc length.
        return curve_point(curve, (*ta + *tb) / 2.0);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        const NurbsCurve& nc = n->curve;
        // The stations of one edge ask for midpoint after midpoint on its curve.
        const NurbsClosestSearch& search = nurbs_closest_search(nc);
        double ta = search.closest_param(a);
        double tb = search.closest_param(b);
        const auto domain = nurbs_curve_domain(nc);
        const double s = domain.first;
        const double e = domain.second;
        if (nurbs_curve_is_closed(nc, s, e)) {
            const double h = std::fabs(e - s) * 1e-9;
            auto at_end = [&](double x) { return std::fabs(x - s) <= h || std::fabs(e - x) <= h; };
            // The choice for B needs A's parameter as inverted, not as already moved to an end. On
            // [0, 1], A at 0 and B at 0.9 move A to 1, so the midpoint is taken at 0.95 and not at
            // 0.45.
            const double ta_before = ta;
            if (at_end(ta)) ta = std::fabs(tb - s) <= std::fabs(tb - e) ? s : e;
            if (at_end(tb)) tb = std::fabs(ta_before - s) <= std::fabs(e - ta_before) ? s : e;
        }
        if (!on_curve(ta, tb)) return std::nullopt;
        return nurbs_curve_point(nc, (ta + tb) / 2.0);
    }
    return std::nullopt;
}

std::optional<Point2> surface_uv_of_point_robust(const Surface& surface, const Vec3& p,
                                                 std::optional<Point2> hint, double accept) {
    const bool analytic = std::holds_alternative<Surface::Plane>(surface.kind) ||
                          std::holds_alternative<Surface::Cylinder>(surface.kind) ||
                          std::holds_alternative<Surface::Cone>(surface.kind) ||
                          std::holds_alternative<Surface::Sphere>(surface.kind) ||
                          std::holds_alternative<Surface::Torus>(surface.kind);
    // Without a hint there is no starting point for the iteration, so the plain inversion answers,
    // and accept plays no part.
    if (!hint || analytic) return surface_uv_of_point(surface, p, hint);

    const SurfaceDomain d = surface_domain(surface);
    const OrderedRange ur = ordered(d.u0, d.u1);
    const OrderedRange vr = ordered(d.v0, d.v1);
    // The probes along u share the v of the point, those along v its u.
    SurfacePoints points(surface);
    // The distance at which a step counts as converged is relative, with a floor of 1e-6. Taking
    // the smaller of the distances to the origin and to a domain corner keeps it tight for a small
    // patch far from the origin: 9 from the corner and 200 from the origin gives 1e-5.
    const double r = (min_num(length(p), distance(p, points(ur.lo, vr.lo))) + 1.0) * 1e-6;
    const double hu = 1e-5 * (ur.hi - ur.lo) + 1e-9;
    const double hv = 1e-5 * (vr.hi - vr.lo) + 1e-9;
    const double cu = 1e-9 * (ur.hi - ur.lo);
    const double cv = 1e-9 * (vr.hi - vr.lo);

    Point2 q{clamp_num(hint->x, ur.lo, ur.hi), clamp_num(hint->y, vr.lo, vr.hi)};
    for (int iteration = 0; iteration < 12; ++iteration) {
        const Vec3 qp = points(q.x, q.y);
        if (distance(qp, p) <= r) return q;
        // The partials are difference quotients, with both probes held inside the domain so that
        // the surface is not evaluated beyond its ends.
        const Vec3 su =
            (points(min_num(q.x + hu, ur.hi), q.y) - points(max_num(q.x - hu, ur.lo), q.y)) /
            (2.0 * hu);
        const Vec3 sv =
            (points(q.x, min_num(q.y + hv, vr.hi)) - points(q.x, max_num(q.y - hv, vr.lo))) /
            (2.0 * hv);
        const double a11 = dot(su, su);
        const double a22 = dot(sv, sv);
        const double a12 = dot(su, sv);
        // The damping is a millionth of the summed squares of the partials. It keeps the 2 by 2
        // system solvable where the partials are parallel or one vanishes, while barely altering
        // ordinary steps.
        const double lambda = max_num(a11 + a22, 1e-12) * 1e-6;
        const double det = (a11 + lambda) * (a22 + lambda) - a12 * a12;
        if (std::fabs(det) < 1e-20) break;
        const Vec3 w = qp - p;
        const double gu = dot(su, w);
        const double gv = dot(sv, w);
        // Solves the damped normal equations by Cramer's rule, with gu and gv as the gradient of
        // half the squared distance. The clamp that follows can shorten the step at a border.
        const double du = -((a22 + lambda) * gu - a12 * gv) / det;
        const double dv = -((a11 + lambda) * gv - a12 * gu) / det;
        q = {clamp_num(q.x + du, ur.lo, ur.hi), clamp_num(q.y + dv, vr.lo, vr.hi)};
        if (std::fabs(du) <= cu && std::fabs(dv) <= cv) break;
    }
    // Reached after a tiny step, a vanishing determinant or the last iteration, so the distance
    // must be checked anew. The fallback starts from the caller's hint, not from the q reached
    // here.
    if (distance(points(q.x, q.y), p) <= accept) return q;
    return surface_uv_of_point(surface, p, hint);
}

std::optional<Vec3> surface_normal_robust(const Surface& surface, double u, double v) {
    if (const auto* cone = std::get_if<Surface::Cone>(&surface.kind)) {
        // Compares the cone's radius at v with its reference radius: for a radius of 2, anything
        // up to 3e-9 counts as the apex.
        if (std::fabs(std::tan(cone->half_angle) * v + cone->radius) <=
            (std::fabs(cone->radius) + 1.0) * 1e-9) {
            return std::nullopt;
        }
    } else if (const auto* n = std::get_if<Surface::Nurbs>(&surface.kind)) {
        const auto partials = nurbs_surface_derivs(n->surface, u, v);
        if (!partials) return std::nullopt;
        const auto& [su, sv] = *partials;
        const double lu = length(su);
        const double lv = length(sv);
        if (!(lu * lu > 0.0) || !(lv * lv > 0.0)) return std::nullopt;
        // A partial a billion times shorter than the other has no dependable direction. The test
        // on the cross product below does the same for the angle, refusing partials whose sine is
        // 1e-9 or less.
        if (max_num(lu, lv) * 1e-9 > min_num(lu, lv)) return std::nullopt;
        const Vec3 c = cross(su, sv);
        const double lc = length(c);
        if (!(lc > 1e-9 * lu * lv)) return std::nullopt;
        return c / lc;
    } else if (const auto* rev = std::get_if<Surface::Revolution>(&surface.kind)) {
        const double la = length(rev->axis_direction);
        if (!(la > kNormalizeEpsilon)) return std::nullopt;
        const Vec3 r = surface_point(surface, u, v) - rev->axis_origin;
        const Vec3 ah = rev->axis_direction / la;
        // Removing the part of r along the axis leaves the distance from it. On the axis, turning
        // the profile does not move the point, so there is no second tangent to build a normal
        // from.
        const double off_axis = length(r - ah * dot(r, ah));
        if (off_axis <= (length(r) + 1.0) * 1e-9) return std::nullopt;
    }
    return try_normalize(surface_normal(surface, u, v));
}

bool point_on_polygon_boundary_2d(std::span<const Point2> polygon, double x, double y,
                                  double tol) {
    const std::size_t k = polygon.size();
    if (k < 2) return false;
    const Point2 p{x, y};
    // Running i up to k and wrapping the index includes the edge from the last point back to the
    // first.
    for (std::size_t i = 1; i <= k; ++i) {
        const Point2& q0 = polygon[i - 1];
        const Point2 e = polygon[i % k] - q0;
        const double ee = dot(e, e);
        // The clamp measures to the nearest point of the edge and not of its infinite line.
        // Repeated points give an edge of zero length, which is measured as a single point.
        const double lambda = clamp_num(ee > 0.0 ? dot(p - q0, e) / ee : 0.0, 0.0, 1.0);
        if (distance(p, q0 + e * lambda) <= tol) return true;
    }
    return false;
}

SegmentCrossing segment_boundary_last_crossing_2d(const Point2& a, const Point2& b,
                                                  std::optional<std::span<const Point2>> outer,
                                                  std::span<const std::vector<Point2>> holes) {
    const Point2 s = b - a;
    SegmentCrossing best;
    auto visit = [&](std::span<const Point2> ring) {
        const std::size_t k = ring.size();
        if (k < 2) return;
        for (std::size_t i = 0; i < k; ++i) {
            const Point2 l = ring[(i + 1) % k] - ring[i];
            // Solves a + t*s = ring[i] + u*l with cross products. A value near zero means that the
            // segment and edge are parallel or one has no length, and dividing by it would be
            // meaningless.
            const double h = s.x * l.y - s.y * l.x;
            if (std::fabs(h) < 1e-15) continue;
            const Point2 o = ring[i] - a;
            const double t = (o.x * l.y - o.y * l.x) / h;
            const double u = (o.x * s.y - o.y * s.x) / h;
            // The small slack on both parameters keeps a crossing exactly at a ring corner or a
            // segment end from being lost to rounding; t is then clamped back into [0, 1].
            if (t >= -1e-9 && t <= 1.000000001 && u >= -1e-9 && u <= 1.000000001) {
                const double tc = clamp_num(t, 0.0, 1.0);
                // The found flag lets a first crossing at t = 0 count. A segment from (0, 0) to
                // (4, 0) through a ring with sides at x = 1 and x = 3 meets them at 0.25 and 0.75
                // and reports 0.75.
                if (!best.found || tc > best.t) best = {true, tc};
            }
        }
    };
    if (outer) visit(*outer);
    for (const auto& hole : holes) visit(hole);
    return best;
}

}  // namespace quillmont
