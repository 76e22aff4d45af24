/*
 * Turns points, weights and parabola data into single quadratic segments, or an InvalidSegment
 * error that gives the reason. The three parabola builders reduce their input to a vertex, a unit
 * axis and a focal length, find the parameters of the two ends, and leave Parabola::arc to make
 * the control point. Finite checks come first, since a NaN would pass the tolerance comparisons
 * after them.
 */
#include "quillmont-anvilcrest/profile/conic_pieces.hpp"

#include <cmath>
#include <initializer_list>

namespace quillmont::anvilcrest {

namespace {

tl::unexpected<KernelError> conic_error(std::string_view text) {
    return kernel_error(KernelError::InvalidSegment{text});
}

bool all_finite(std::initializer_list<Point2> points) {
    for (const Point2& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// The size scale of the tolerances: the largest of 1 and the points' distances from the origin.
double scale_of(std::initializer_list<Point2> points) {
    double s = 1.0;
    for (const Point2& p : points) s = std::fmax(s, length(p));
    return s;
}

// The parabola V + f u^2 w + 2 f u t, t = w turned a quarter clockwise.
struct Parabola {
    // w must have unit length, otherwise f is not the focal length.
    Point2 vertex, w;
    double f;
    Point2 t() const { return {w.y, -w.x}; }
    Point2 at(double u) const { return vertex + w * (f * u * u) + t() * (2 * f * u); }
    // The control point is the start plus the derivative 2f(u0 w + t) times half the parameter
    // step. With f = 1, w = (0, 1), the vertex at the origin and u from 0 to 2, the arc from (0,
    // 0) to (4, 4) gets control (2, 0). u1 may be below u0, which runs the arc the other way.
    ConicSegment arc(double u0, double u1) const {
        const Point2 start = at(u0);
        const Point2 control = start + (w * u0 + t()) * ((u1 - u0) / 2 * 2 * f);
        return ConicSegment{control, at(u1), 1.0};
    }
};

}  // namespace

KernelResult<ConicSegment> conic_to(const Point2& p0, const Point2& c, const Point2& p1,
                                    double weight) {
    if (!all_finite({p0, c, p1})) return conic_error("conic_to: a point is not finite");
    if (!(weight > 0.0) || !std::isfinite(weight))
        return conic_error("conic_to: the weight must be positive and finite");
    const double s = scale_of({p0, p1, c});
    const double tol = 1e-12 * s;
    if (distance(p1, p0) <= tol) return conic_error("conic_to: the end is the current point");
    // The cross product is an area, so its limit grows with the square of the scale.
    if (std::fabs(cross(p1 - p0, c - p0)) <= s * tol)
        return conic_error("conic_to: the control point lies on the chord");
    return ConicSegment{c, p1, weight};
}

KernelResult<std::pair<Point2, ConicSegment>> parabola(const Point2& vertex, const Point2& axis,
                                                       double f, double from, double to) {
    if (!all_finite({vertex, axis}) || !std::isfinite(from) || !std::isfinite(to))
        return conic_error("parabola: a value is not finite");
    const double n = length(axis);
    if (!(n > 1e-12)) return conic_error("parabola: the axis direction is zero");
    if (!(f > 0.0) || !std::isfinite(f))
        return conic_error("parabola: the focal length must be positive and finite");
    if (!(to > from)) return conic_error("parabola: `from` must be under `to`");
    const Parabola p{vertex, axis * (1.0 / n), f};
    // Distance along the tangent is 2fu: with f = 1, the range -2 to 4 becomes u from -1 to 2.
    const double u0 = from / (2 * f), u1 = to / (2 * f);
    return std::pair<Point2, ConicSegment>{p.at(u0), p.arc(u0, u1)};
}

// Each end is as far from the directrix as from the focus, so the unit axis n must satisfy dot(n,
// p0 - p1) = r0 - r1. That fixes its component k along the chord and leaves two mirrored axes to
// choose from.
KernelResult<ConicSegment> parabola_by_focus(const Point2& p0, const Point2& p1,
                                             const Point2& focus) {
    if (!all_finite({p0, p1, focus}))
        return conic_error("parabola_by_focus: a point is not finite");
    const double s = scale_of({p0, p1, focus});
    const double tol = 1e-12 * s;
    if (distance(p1, p0) <= tol || std::fabs(cross(p1 - p0, focus - p0)) <= s * tol)
        return conic_error("parabola_by_focus: the focus lies on the chord");
    const double r0 = distance(p0, focus), r1 = distance(p1, focus);
    if (r0 <= tol || r1 <= tol)
        return conic_error("parabola_by_focus: the focus is an end of the arc");
    const double L = distance(p0, p1);
    const double k = (r0 - r1) / L;
    constexpr std::string_view none =
        "parabola_by_focus: no parabola with that focus passes through both ends";
    if (std::fabs(k) > 1) return conic_error(none);
    const Point2 u = (p0 - p1) * (1.0 / L);
    const Point2 u_perp{u.y, -u.x};
    const double sigma = std::sqrt(1 - k * k);
    struct Candidate {
        Parabola parabola;
        double u0, u1;
        bool through_vertex, vertex_on_focus_side;
        double asymmetry;
    };
    std::optional<Candidate> chosen;
    for (const Point2& normal : {u * k + u_perp * sigma, u * k - u_perp * sigma}) {
        // The directrix is the line dot(normal, x) = c, and p, the focus's signed distance from
        // it, is twice the focal length.
        const double c = dot(normal, p0) - r0;
        const double p = dot(normal, focus) - c;
        if (!(p > 0)) continue;
        const double f = p / 2;
        const Parabola para{focus - normal * f, normal, f};
        const double u0 = dot(p0 - para.vertex, para.t()) / (2 * f);
        const double u1 = dot(p1 - para.vertex, para.t()) / (2 * f);
        const Candidate cand{para,
                             u0,
                             u1,
                             std::fmin(u0, u1) <= 0 && 0 <= std::fmax(u0, u1),
                             cross(p1 - p0, para.vertex - p0) * cross(p1 - p0, focus - p0) > 0,
                             std::fabs(u0 + u1)};
        if (!chosen) {
            chosen = cand;
            continue;
        }
        bool replace = false;
        // An arc containing its vertex wins, then a vertex on the focus's side of the chord, then
        // the more symmetric range; a full tie keeps the first. For ends (-2, 0), (2, 0) and focus
        // (0, 1.5), both arcs contain their vertex, (0, -0.5) or (0, 2), so the second wins by
        // side.
        if (cand.through_vertex != chosen->through_vertex) {
            replace = cand.through_vertex;
        } else if (cand.vertex_on_focus_side != chosen->vertex_on_focus_side) {
            replace = cand.vertex_on_focus_side;
        } else {
            replace = cand.asymmetry < chosen->asymmetry;
        }
        if (replace) chosen = cand;
    }
    if (!chosen) return conic_error(none);
    return chosen->parabola.arc(chosen->u0, chosen->u1);
}

// Searches for m, the angle from the axis to d0; d1 then lies at theta + m. A point at distance r
// and angle a from the axis needs 4f = r sin(a)^2 / cos(a), so bisection looks for the m where
// both ends ask for the same f.
KernelResult<ConicSegment> parabola_by_vertex(const Point2& p0, const Point2& p1,
                                              const Point2& vertex) {
    if (!all_finite({p0, p1, vertex}))
        return conic_error("parabola_by_vertex: a point is not finite");
    const double s = scale_of({p0, p1, vertex});
    const double tol = 1e-12 * s;
    if (distance(p1, p0) <= tol || std::fabs(cross(p1 - p0, vertex - p0)) <= s * tol)
        return conic_error("parabola_by_vertex: the vertex lies on the chord");
    constexpr std::string_view none =
        "parabola_by_vertex: no parabola with that vertex passes through both ends -- the vertex "
        "must be the arc's "
        "extreme point";
    const Point2 d0 = p0 - vertex, d1 = p1 - vertex;
    const double r0 = length(d0), r1 = length(d1);
    const double theta = std::atan2(cross(d0, d1), dot(d0, d1));
    const double half = kPi / 2;
    double lo, hi;
    // The bounds keep both angles within a quarter turn of the axis and on opposite sides of it,
    // so the vertex falls between the ends. For d0 = (-2, 1) and d1 = (4, 4), theta is about
    // -108.4 degrees, m may run from 18.4 to 90, and the search settles near 63.4 with f = 1.
    if (theta > 0) {
        lo = std::fmax(-theta, -half);
        hi = std::fmin(half - theta, 0.0);
    } else {
        lo = std::fmax(-half - theta, 0.0);
        hi = std::fmin(-theta, half);
    }
    if (hi <= lo) return conic_error(none);
    double m = (lo + hi) / 2;
    for (int i = 0; i < 200; ++i) {
        m = (lo + hi) / 2;
        // Stops once no double is left between the bounds.
        if (!(m > lo && m < hi)) break;
        const double g0 = r0 * std::sin(m) * std::sin(m) / std::cos(m);
        const double g1 = r1 * std::sin(theta + m) * std::sin(theta + m) / std::cos(theta + m);
        const double delta = g0 - g1;
        if (delta == 0) break;
        if (!std::isfinite(delta)) return conic_error(none);
        // As m rises, delta falls for positive theta and rises for negative, so theta's sign
        // decides which bound moves.
        if ((delta > 0) == (theta > 0))
            lo = m;
        else
            hi = m;
    }
    const double f = r0 * std::sin(m) * std::sin(m) / std::cos(m) / 4;
    if (!(f > 0) || !std::isfinite(f)) return conic_error(none);
    // d0 turned by -phi, over r0: the axis.
    const Point2 w{(d0.x * std::cos(m) + d0.y * std::sin(m)) / r0,
                   (-d0.x * std::sin(m) + d0.y * std::cos(m)) / r0};
    const Parabola para{vertex, w, f};
    const double u0 = dot(d0, para.t()) / (2 * f), u1 = dot(d1, para.t()) / (2 * f);
    if (!std::isfinite(u0) || !std::isfinite(u1)) return conic_error(none);
    return para.arc(u0, u1);
}

}  // namespace quillmont::anvilcrest
