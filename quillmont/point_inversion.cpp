#include "quillmont/point_inversion.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNewtonIterations = 24;

// Equal as bit patterns: a step is a function of the bits of (u, v), signed zeros included.
bool same_bits(const Point2& a, const Point2& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

std::optional<double> hint_u(const std::optional<Point2>& hint) {
    return hint ? std::optional<double>(hint->x) : std::nullopt;
}
std::optional<double> hint_v(const std::optional<Point2>& hint) {
    return hint ? std::optional<double>(hint->y) : std::nullopt;
}

// lo + (x − lo) mod period, in [lo, lo + period).
double wrap_into(double x, double lo, double period) {
    double f = std::fmod(x - lo, period);
    if (f < 0.0) f += period;
    return lo + f;
}

// A parameter brought back into [lo, hi]: wrapped by whole periods in a closed direction,
// clamped otherwise. `is_closed` is asked only when the parameter lies outside.
template <class ClosedTest>
double keep_in_domain(double x, double lo, double hi, double period, ClosedTest is_closed) {
    if ((x < lo || x > hi) && std::isfinite(x) && period > 0.0 && is_closed()) {
        return wrap_into(x, lo, period);
    }
    return clamp_num(x, lo, hi);
}

Point2 plane_uv(const Surface::Plane& s, const Vec3& p) {
    const Vec3 d = p - s.frame.origin;
    return {dot(d, s.frame.x_axis), dot(d, s.frame.y_axis)};
}

// Cylinder: the angle about the axis and the height along it.
Point2 cylinder_uv(const Frame& f, const Vec3& p, const std::optional<Point2>& hint) {
    const Vec3 d = p - f.origin;
    const double u = std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), dot(d, f.z_axis)};
}

// Cone: the foot of p on the generator line in p's half-plane through the axis. The height
// d·Z alone is that foot only for points on the surface; off it, the nearest point lies along
// the slanted line, at v = cos²a·((ρ − r0)·tan a + z). A point nearer the line's continuation
// beyond the apex (the other nappe, at u ± π) takes that one.
Point2 cone_uv(const Surface::Cone& s, const Vec3& p, const std::optional<Point2>& hint) {
    const Frame& f = s.frame;
    const Vec3 d = p - f.origin;
    const double dx = dot(d, f.x_axis);
    const double dy = dot(d, f.y_axis);
    const double z = dot(d, f.z_axis);
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double ta = std::tan(s.half_angle);
    const double k = 1.0 / (1.0 + ta * ta);
    // In the plane through the axis and p: p = (rho, z), the line (r0 + v·ta, v).
    const auto foot = [&](double radial) { return ((radial - s.radius) * ta + z) * k; };
    const auto miss = [&](double radial, double v) {
        const double a = radial - (s.radius + v * ta);
        const double b = z - v;
        return a * a + b * b;
    };
    double u = std::atan2(dy, dx);
    double v = foot(rho);
    const double v_far = foot(-rho);
    if (miss(-rho, v_far) < miss(rho, v)) {
        u = u > 0.0 ? u - kPi : u + kPi;
        v = v_far;
    }
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), v};
}

Point2 sphere_uv(const Surface::Sphere& s, const Vec3& p, const std::optional<Point2>& hint) {
    const Frame& f = s.frame;
    const Vec3 d = p - f.origin;
    const double u = std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
    const double q = std::clamp(dot(d, f.z_axis) / max_num(length(d), 1e-12), -1.0, 1.0);
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), std::asin(q)};
}

Point2 torus_uv(const Surface& surface, const Surface::Torus& s, const Vec3& p,
                const std::optional<Point2>& hint) {
    const Frame& f = s.frame;
    const Vec3 d = p - f.origin;
    const double dx = dot(d, f.x_axis);
    const double dy = dot(d, f.y_axis);
    const double dz = dot(d, f.z_axis);
    double u = std::atan2(dy, dx);
    const double rho = std::sqrt(dx * dx + dy * dy);
    double v = std::atan2(dz, rho - s.major_radius);
    if (s.major_radius < s.minor_radius) {
        // The tube passes through the axis: the nearer point may lie on the far side.
        const double u2 = u > 0.0 ? u - kPi : u + kPi;
        const double v2 = std::atan2(dz, -s.major_radius - rho);
        if (distance_squared(surface_point(surface, u, v), p) >
            distance_squared(surface_point(surface, u2, v2), p)) {
            u = u2;
            v = v2;
        }
    }
    return {wrap_angle_near(u, hint_u(hint), kTwoPi), wrap_angle_near(v, hint_v(hint), kTwoPi)};
}

Point2 extrusion_uv(const Surface::Extrusion& s, const Vec3& p, const std::optional<Point2>& hint) {
    const Curve& curve = s.curve;
    const double dd = length_squared(s.direction);
    const Vec3 n = s.direction / std::sqrt(dd);
    // Squared distance of p from the straight line through C(t) along the direction.
    const auto F = [&](double t) {
        const Vec3 w = curve_point(curve, t) - p;
        return length_squared(w - n * dot(w, n));
    };
    const auto [t0, t1] = curve_domain(curve);
    double best = t0;
    double best_f = kInf;
    for (int k = 0; k <= 64; ++k) {
        const double t = t0 + k * (t1 - t0) / 64.0;
        const double f = F(t);
        if (f < best_f) {
            best_f = f;
            best = t;
        }
    }
    // The window around the best sample stays inside the domain, also for a range that runs
    // downwards (the ends are ordered first).
    const double step = std::fabs(t1 - t0) / 64.0;
    double lo = max_num(best - step, min_num(t0, t1));
    double hi = min_num(best + step, max_num(t0, t1));
    for (int i = 0; i < 64; ++i) {
        const double m1 = lo + (hi - lo) / 3.0;
        const double m2 = hi - (hi - lo) / 3.0;
        if (F(m2) < F(m1)) {
            lo = m1;
        } else {
            hi = m2;
        }
    }
    double t = (lo + hi) / 2.0;
    if (hint) {
        const double delta = 0.001 * std::fabs(t1 - t0);
        const Vec3 c0 = curve_point(curve, t0);
        const double tol = max_num(distance(c0, curve_point(curve, (t0 + t1) / 2.0)), 1e-12) * 1e-6;
        const bool periodic =
            distance(c0, curve_point(curve, t1)) <= tol &&
            distance(curve_point(curve, t0 - delta), curve_point(curve, t1 - delta)) <= tol;
        if (periodic) t = wrap_angle_near(t, hint->x, std::fabs(t1 - t0));
    }
    return {t, dot(p - curve_point(curve, t), s.direction) / dd};
}

// Ordered ends of one domain direction. An end that is not a number gives way to the other;
// a direction without any finite end collapses to 0, so the search stays on numbers.
struct Interval {
    double lo;
    double hi;
};
Interval ordered_interval(double a, double b) {
    double lo = min_num(a, b);
    double hi = max_num(a, b);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        const double keep = std::isfinite(lo) ? lo : (std::isfinite(hi) ? hi : 0.0);
        lo = keep;
        hi = keep;
    }
    return {lo, hi};
}

std::size_t grid_resolution(std::size_t interior_knots) {
    return std::min<std::size_t>(std::max<std::size_t>(interior_knots, 15), 1023) + 1;
}

Point2 general_uv(const Surface& surface, const Vec3& p, const std::optional<Point2>& hint) {
    const SurfaceDomain d = surface_domain(surface);
    const Interval iu = ordered_interval(d.u0, d.u1);
    const Interval iv = ordered_interval(d.v0, d.v1);
    const double span_u = iu.hi - iu.lo;
    const double span_v = iv.hi - iv.lo;
    ClosedCell closed;
    const NewtonContext context{surface,
                                p,
                                span_u * 1e-5 + 1e-9,
                                span_v * 1e-5 + 1e-9,
                                iu.lo,
                                iu.hi,
                                iv.lo,
                                iv.hi,
                                span_u,
                                span_v,
                                closed};

    std::size_t n_u = 16;
    std::size_t n_v = 16;
    if (const auto* nurbs = std::get_if<Surface::Nurbs>(&surface.kind)) {
        const auto [knots_u, knots_v] = nurbs_surface_interior_knots(nurbs->surface);
        n_u = grid_resolution(knots_u.size());
        n_v = grid_resolution(knots_v.size());
    }
    const double du = static_cast<double>(n_u);
    const double dv = static_cast<double>(n_v);

    const auto grid_best = [&] {
        Point2 best{iu.lo, iv.lo};
        double best_d = kInf;
        for (std::size_t i = 0; i <= n_u; ++i) {
            const double u = iu.lo + static_cast<double>(i) * span_u / du;
            for (std::size_t j = 0; j <= n_v; ++j) {
                const double v = iv.lo + static_cast<double>(j) * span_v / dv;
                const double dist = distance_squared(surface_point(surface, u, v), p);
                if (dist < best_d) {
                    best_d = dist;
                    best = {u, v};
                }
            }
        }
        return best;
    };

    Point2 start;
    if (hint) {
        const auto from_hint = [&](double h, const Interval& in, double span, bool along_u) {
            if (h >= in.lo && h <= in.hi) return h;
            return keep_in_domain(h, in.lo, in.hi, span, [&] {
                const ClosedDirections c = closed.get(surface);
                return along_u ? c.u : c.v;
            });
        };
        start = {from_hint(hint->x, iu, span_u, true), from_hint(hint->y, iv, span_v, false)};
    } else {
        start = grid_best();
    }

    const NewtonResult first = surface_uv_newton(context, start);
    double m = min_num(length(p), distance(surface_point(surface, iu.lo, iv.lo), p));
    if (std::isnan(m)) m = length(p);
    const double tol = (m + 1.0) * 1e-6;
    const auto accepted = [tol](const NewtonResult& r) {
        return std::sqrt(r.distance_squared) <= tol;
    };
    if (accepted(first)) return {first.u, first.v};

    NewtonResult kept = first;
    if (hint) {
        // Without a hint the grid's best was the start already.
        const NewtonResult second = surface_uv_newton(context, grid_best());
        if (second.distance_squared < first.distance_squared) kept = second;
        if (accepted(kept)) return {kept.u, kept.v};
    }

    // Near a collapsed parameter line Newton cannot move along it: the lines one grid step away
    // decide which parameter the point belongs to.
    const std::size_t m_u = std::min<std::size_t>(n_u, 64);
    const std::size_t m_v = std::min<std::size_t>(n_v, 64);
    const double mu = static_cast<double>(m_u);
    const double mv = static_cast<double>(m_v);
    Point2 candidate{};
    double candidate_d = kInf;
    bool have_candidate = false;
    const auto consider = [&](double u, double v) {
        have_candidate = true;
        const double dist = distance_squared(surface_point(surface, u, v), p);
        if (dist < candidate_d) {
            candidate_d = dist;
            candidate = {u, v};
        }
    };

    const Vec3 u_base = surface_point(surface, kept.u, iv.lo);
    bool u_line_collapsed = true;
    for (std::size_t i = 1; i <= m_v && u_line_collapsed; ++i) {
        const double v = iv.lo + static_cast<double>(i) * span_v / mv;
        u_line_collapsed = distance(surface_point(surface, kept.u, v), u_base) <= tol;
    }
    const Vec3 v_base = surface_point(surface, iu.lo, kept.v);
    bool v_line_collapsed = true;
    for (std::size_t j = 1; j <= m_u && v_line_collapsed; ++j) {
        const double u = iu.lo + static_cast<double>(j) * span_u / mu;
        v_line_collapsed = distance(surface_point(surface, u, kept.v), v_base) <= tol;
    }
    if (u_line_collapsed) {
        for (const double u : {kept.u - span_u / du, kept.u + span_u / du}) {
            if (!(u >= iu.lo && u <= iu.hi)) continue;
            for (std::size_t k = 0; k <= m_v; ++k) {
                consider(u, iv.lo + static_cast<double>(k) * span_v / mv);
            }
        }
    }
    if (v_line_collapsed) {
        for (const double v : {kept.v - span_v / dv, kept.v + span_v / dv}) {
            if (!(v >= iv.lo && v <= iv.hi)) continue;
            for (std::size_t k = 0; k <= m_u; ++k) {
                consider(iu.lo + static_cast<double>(k) * span_u / mu, v);
            }
        }
    }
    if (have_candidate) {
        const NewtonResult third = surface_uv_newton(context, candidate);
        if (third.distance_squared < kept.distance_squared) kept = third;
    }
    return {kept.u, kept.v};
}

}  // namespace

double wrap_angle_near(double a, std::optional<double> hint, double period) {
    if (!hint || !std::isfinite(*hint) || !(period > 0.0) || !std::isfinite(period)) return a;
    const double h = *hint;
    double e = a - h;
    if (std::fabs(e) > 1e6 * period) return a;
    if (std::fabs(e) > 2.0 * period) {
        a -= std::trunc(e / period) * period;
        e = a - h;
    }
    // After the step above |e| is within about two periods, so two steps suffice; the bound
    // also ends the loops where a period is below the spacing of numbers near a.
    for (int i = 0; i < 4 && e > period / 2.0; ++i) {
        a -= period;
        e = a - h;
    }
    for (int i = 0; i < 4 && e < -period / 2.0; ++i) {
        a += period;
        e = a - h;
    }
    return a;
}

NewtonResult surface_uv_newton(const NewtonContext& c, Point2 start) {
    const Surface& surface = c.surface;
    double u = start.x;
    double v = start.y;
    // One step is a pure function of (u, v): once the iterates repeat (a fixed point, or a
    // cycle of two that rounding can leave), the state after the remaining steps is known.
    std::optional<Point2> prior;  // the state one step before the current one
    for (int iteration = 0; iteration < kNewtonIterations; ++iteration) {
        const Point2 current{u, v};
        const Vec3 r = surface_point(surface, u, v) - c.target;
        const double r2 = length_squared(r);
        // The point at (u, v) is what a fresh evaluation would give: no need to repeat it.
        if (r2 < 1e-18) return {u, v, r2};
        const Vec3 su = (surface_point(surface, std::fmin(u + c.h_u, c.hi_u), v) -
                         surface_point(surface, std::fmax(u - c.h_u, c.lo_u), v)) /
                        (2.0 * c.h_u);
        const Vec3 sv = (surface_point(surface, u, std::fmin(v + c.h_v, c.hi_v)) -
                         surface_point(surface, u, std::fmax(v - c.h_v, c.lo_v))) /
                        (2.0 * c.h_v);
        const double a = dot(su, su);
        const double b = dot(su, sv);
        const double cc = dot(sv, sv);
        const double lambda = 1e-6 * max_num(a + cc, 1e-12);
        const double a2 = a + lambda;
        const double c2 = cc + lambda;
        const double det = a2 * c2 - b * b;
        if (std::fabs(det) < 1e-20) break;
        const double gu = dot(su, r);
        const double gv = dot(sv, r);
        const double step_u = (c2 * gu - b * gv) / det;
        const double step_v = (a2 * gv - b * gu) / det;
        u -= step_u;
        v -= step_v;
        u = keep_in_domain(u, c.lo_u, c.hi_u, c.period_u, [&] { return c.closed.get(surface).u; });
        v = keep_in_domain(v, c.lo_v, c.hi_v, c.period_v, [&] { return c.closed.get(surface).v; });
        const Point2 next{u, v};
        if (same_bits(next, current)) break;  // a fixed point
        if (prior && same_bits(next, *prior)) {
            // Alternating between current and next, both of which passed the residual and
            // determinant tests: an odd count of remaining steps ends on current.
            if ((kNewtonIterations - 1 - iteration) % 2 == 1) {
                u = current.x;
                v = current.y;
            }
            break;
        }
        prior = current;
    }
    return {u, v, distance_squared(surface_point(surface, u, v), c.target)};
}

Point2 surface_uv_of_point(const Surface& surface, const Vec3& p, std::optional<Point2> hint) {
    if (const auto* s = std::get_if<Surface::Plane>(&surface.kind)) return plane_uv(*s, p);
    if (const auto* s = std::get_if<Surface::Cylinder>(&surface.kind)) {
        return cylinder_uv(s->frame, p, hint);
    }
    if (const auto* s = std::get_if<Surface::Cone>(&surface.kind)) return cone_uv(*s, p, hint);
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind)) return sphere_uv(*s, p, hint);
    if (const auto* s = std::get_if<Surface::Torus>(&surface.kind)) {
        return torus_uv(surface, *s, p, hint);
    }
    if (const auto* s = std::get_if<Surface::Extrusion>(&surface.kind)) {
        if (length_squared(s->direction) > 1e-30) return extrusion_uv(*s, p, hint);
    }
    return general_uv(surface, p, hint);
}

Point2 surface_uv_of_point_unhinted(const Surface& surface, const Vec3& p) {
    return surface_uv_of_point(surface, p, std::nullopt);
}

}  // namespace quillmont
