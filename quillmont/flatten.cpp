/*
 * Turns the stretch of a curve between two points into a polyline. Trimmed wrappers are peeled off
 * first, each possibly turning the direction round, and the basis curve's kind then picks the
 * sampler. For a NURBS curve the two points are first turned into one or two parameter intervals,
 * which are sampled in turn and joined into one list. A memo passed along carries the curve's
 * size, its closedness and two solved points from one call to the next, so it must stay with one
 * curve. Sampled ends that land near the requested points are finally replaced by those points.
 */
#include "quillmont/flatten.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "quillmont/conic.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont {

namespace {

// An axis-aligned box grown point by point. It starts inverted (lo at +infinity, hi at -infinity)
// so that the first point added sets both corners; the diagonal means something only after that.
struct ParamBox {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};
    void add(const Vec3& p) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    double diagonal() const { return distance(lo, hi); }
};

// Joins the samples of consecutive intervals. Once out holds points, the first new sample is
// skipped: it is the joint already stored as the last point of the interval before, and keeping it
// would give a zero-length segment.
void append_samples(std::vector<Vec3>& out, const std::vector<ParamSample>& samples) {
    std::size_t skip = out.empty() ? 0 : 1;
    for (std::size_t i = skip; i < samples.size(); ++i) out.push_back(samples[i].point);
}

}  // namespace

std::vector<std::pair<double, double>> nurbs_curve_end_params(const NurbsCurve& curve,
                                                              const Vec3& start, const Vec3& end,
                                                              bool forward, NurbsEndMemo& memo) {
    const auto [t_lo, t_hi] = nurbs_curve_domain(curve);
    if (!memo.measured) {
        ParamBox box;
        // Steps of an eighth of the domain: m = 0 gives t_lo, m = 4 the middle and m = 8 t_hi, so
        // both ends are in the box.
        for (int m = 0; m <= 8; ++m)
            box.add(nurbs_curve_point(curve, t_lo + m * (t_hi - t_lo) * 0.125));
        // The distance tolerances below are fractions of this size; the floor keeps them above
        // zero for a curve shrunk to a point.
        memo.diagonal = max_num(box.diagonal(), 1e-9);
        memo.closed = distance(nurbs_curve_point(curve, t_lo), nurbs_curve_point(curve, t_hi)) <=
                      1e-6 * memo.diagonal;
        memo.measured = true;
    }
    const double d = memo.diagonal;
    // Ends that meet make a closed edge over the whole curve, unless the curve is open with an
    // end of its own far from them: such an edge (its vertices a hair apart on an open spline)
    // runs over the stretch between them, not out to an end it never reaches.
    const auto reaches = [&](double t) {
        return distance(nurbs_curve_point(curve, t), start) <= 1e-3 * d;
    };
    // On an open curve both domain ends must lie within a thousandth of the size from start;
    // otherwise the piece goes through the closest-point search like any other.
    if (distance(end, start) <= 1e-9 * d && (memo.closed || (reaches(t_lo) && reaches(t_hi)))) {
        return {forward ? std::pair{t_lo, t_hi} : std::pair{t_hi, t_lo}};
    }
    // Built on the first point the memo does not know, then shared by start and end; when both are
    // remembered it is never built.
    std::optional<NurbsClosestSearch> search;
    const auto closest = [&](const Vec3& p) {
        for (std::uint8_t i = 0; i < memo.count; ++i) {
            if (memo.points[i] == p) return memo.params[i];
        }
        if (!search) search.emplace(curve);
        const double t = search->closest_param(p);
        if (memo.count < memo.points.size()) {
            memo.points[memo.count] = p;
            memo.params[memo.count] = t;
            ++memo.count;
        }
        return t;
    };
    const double ts = closest(start);
    const double te = closest(end);
    // On a closed curve, parameters that run against the wanted direction mean the piece crosses
    // the seam. With the domain [0, 1], start at 0.8 and end at 0.3, forward gives (0.8, 1) and
    // (0, 0.3); backward from 0.3 to 0.8 gives (0.3, 0) and (1, 0.8).
    if (memo.closed && ((forward && ts > te) || (!forward && ts < te))) {
        const double eps = 1e-9 * std::fabs(t_hi - t_lo);
        std::vector<std::pair<double, double>> out;
        if (forward) {
            // An end that sits on the seam leaves an interval of almost no length, which is
            // dropped.
            if (std::fabs(t_hi - ts) > eps) out.emplace_back(ts, t_hi);
            if (std::fabs(te - t_lo) > eps) out.emplace_back(t_lo, te);
        } else {
            if (std::fabs(t_lo - ts) > eps) out.emplace_back(ts, t_lo);
            if (std::fabs(te - t_hi) > eps) out.emplace_back(t_hi, te);
        }
        return out;
    }
    // Without a seam crossing, the order of ts and te alone sets the direction.
    return {{ts, te}};
}

std::vector<std::pair<double, double>> nurbs_curve_end_params(const NurbsCurve& curve,
                                                              const Vec3& start, const Vec3& end,
                                                              bool forward) {
    NurbsEndMemo memo;
    return nurbs_curve_end_params(curve, start, end, forward, memo);
}

std::vector<Vec3> flatten_curve(const Curve& curve_in, const Vec3& start, const Vec3& end,
                                bool forward, NurbsEndMemo& memo) {
    // Unwrap every trimmed wrapper; each that runs against its basis turns the direction round.
    const Curve* c = &curve_in;
    // Two reversed wrappers cancel out, since each one toggles forward.
    while (const auto* t = std::get_if<Curve::Trimmed>(&c->kind)) {
        if (!t->same_sense) forward = !forward;
        c = t->basis.get();
        if (!c) return {start, end};
    }
    const Curve& curve = *c;

    std::vector<Vec3> out;
    // Returned before the snapping below, so start and end do not alter the stored points.
    if (const auto* sampled = std::get_if<Curve::Sampled>(&curve.kind)) return sampled->points;
    if (const auto* circle = std::get_if<Curve::Circle>(&curve.kind)) {
        out = ellipse_arc_polyline(circle->frame, circle->radius, circle->radius, start, end,
                                   forward);
    } else if (const auto* ellipse = std::get_if<Curve::Ellipse>(&curve.kind)) {
        out = ellipse_arc_polyline(ellipse->frame, ellipse->a, ellipse->b, start, end, forward);
    } else if (const auto* nurbs = std::get_if<Curve::Nurbs>(&curve.kind)) {
        if (!nurbs_curve_is_valid(nurbs->curve)) return {start, end};
        const NurbsCurve& nc = nurbs->curve;
        const auto point = [&nc](double t) { return nurbs_curve_point(nc, t); };
        // The knots bound the spans on which the curve is one smooth piece.
        const std::vector<double> knots = nurbs_curve_interior_knots(nc);
        // Intervals come in the order of travel, so appending them in turn keeps the polyline
        // running from start to end.
        for (const auto& [from, to] : nurbs_curve_end_params(nc, start, end, forward, memo)) {
            append_samples(out, flatten_param_range(point, from, to, knots));
        }
    } else if (std::holds_alternative<Curve::Parabola>(curve.kind) ||
               std::holds_alternative<Curve::Hyperbola>(curve.kind)) {
        const double ts = conic_param_of_point(curve, start).value_or(0.0);
        const double te = conic_param_of_point(curve, end).value_or(1.0);
        const auto point = [&curve](double t) { return curve_point(curve, t); };
        append_samples(out, flatten_param_range(point, ts, te));
    } else {
        return {start, end};  // lines and unsupported curves
    }

    // Both seam intervals may have been dropped, which leaves no ends to snap.
    if (!out.empty()) {
        ParamBox box;
        for (const Vec3& p : out) box.add(p);
        // Measured before either end moves, so both tests use the same reach. A unit half circle
        // has a box of 2 by 1, a diagonal of about 2.236 and a reach of about 0.224; an end
        // farther off than that stays where it was sampled.
        const double reach = 0.1 * box.diagonal();
        if (distance(out.front(), start) <= reach) out.front() = start;
        if (distance(out.back(), end) <= reach) out.back() = end;
    }
    return out;
}

std::vector<Vec3> flatten_curve(const Curve& curve, const Vec3& start, const Vec3& end,
                                bool forward) {
    NurbsEndMemo memo;
    return flatten_curve(curve, start, end, forward, memo);
}

}  // namespace quillmont
