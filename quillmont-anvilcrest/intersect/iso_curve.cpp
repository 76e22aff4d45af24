/*
 * Builds the curve left on a surface when one of its two parameters is held still. The entry point
 * first puts the running range in rising order and wraps the fixed value, so the code for each
 * surface kind sees lo ≤ hi and, in a closed direction, a value inside the domain. Analytic kinds
 * then give lines or circles, while swept kinds move or turn a curve they already store. A missing
 * result passes straight up to the caller as nullopt.
 */
#include "quillmont-anvilcrest/intersect/iso_curve.hpp"

#include <cmath>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/intersect/curve_transforms.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::anvilcrest {

namespace {

struct Run {
    double lo = 0.0;
    double hi = 0.0;
};

// The radius is often computed by the caller and can drop below zero: a cone of radius 1 with tan
// 1 at v = −2 gives −1, hence no curve. The negated test turns away a NaN radius too.
std::optional<Curve> circle_if_round(const Vec3& centre, const Vec3& x, const Vec3& y,
                                     double radius, const Run& run) {
    if (!(radius > 0.0)) return std::nullopt;
    return circle_curve(centre, x, y, radius, run.lo, run.hi);
}

// The fraction of x along [a, b]; 0 for an empty range.
double fraction(double x, double a, double b) {
    return b == a ? 0.0 : (x - a) / (b - a);
}

// The swapped flag tells which parameter is the angle: v when it is 1, otherwise u. With the angle
// fixed the result is the turned profile, otherwise the circle swept by one profile point.
std::optional<Curve> revolution_iso(const Surface::Revolution& s, bool fix_v, double value,
                                    const Run& run) {
    const double len = length(s.axis_direction);
    if (!(len > 1e-30)) return std::nullopt;
    const Vec3 axis = s.axis_direction / len;
    const bool angle_fixed = (s.swapped == 1) == fix_v;
    const auto [a0, a1] = s.angle_params;
    const auto [al0, al1] = s.angles;
    if (angle_fixed) {
        // Surface parameters map linearly onto angles: angle_params (0, 2) with angles (0, π) send
        // 0.5 to π/4.
        const double angle = al0 + (al1 - al0) * fraction(value, a0, a1);
        return rotated_curve(s.profile, s.axis_origin, axis, angle);
    }
    // The surface's profile parameter need not equal the curve's own, so it is rescaled from
    // profile_params to the curve's domain before evaluation.
    const auto [c0, c1] = curve_domain(s.profile);
    const double t =
        c0 + (c1 - c0) * fraction(value, s.profile_params.first, s.profile_params.second);
    const Vec3 p = curve_point(s.profile, t);
    // The foot is the profile point dropped onto the axis, which makes it the circle's centre. A
    // point on the axis has no direction x and sweeps no circle.
    const Vec3 foot = s.axis_origin + axis * dot(p - s.axis_origin, axis);
    const double l = distance(p, foot);
    if (!(l > 1e-30)) return std::nullopt;
    const Vec3 x = (p - foot) / l;
    const double b_lo = al0 + (al1 - al0) * fraction(run.lo, a0, a1);
    const double b_hi = al0 + (al1 - al0) * fraction(run.hi, a0, a1);
    // The x axis points at the unturned profile point, so angle 0 is the profile itself. The
    // angles may fall as the parameter rises, so they are sorted again and the circle runs in
    // rising angle.
    return circle_curve(foot, x, cross(axis, x), l, std::fmin(b_lo, b_hi), std::fmax(b_lo, b_hi));
}

}  // namespace

// Only values outside a closed direction are wrapped. In an open direction they go on unchanged,
// so a cylinder or cone can be cut beyond its stored height.
std::optional<Curve> iso_curve(const Surface& surface, bool fix_v, double value, double p0,
                               double p1) {
    const Run run{std::fmin(p0, p1), std::fmax(p0, p1)};
    const SurfaceDomain d = surface_domain(surface);
    const double m = std::fmin(fix_v ? d.v0 : d.u0, fix_v ? d.v1 : d.u1);
    const double big = std::fmax(fix_v ? d.v0 : d.u0, fix_v ? d.v1 : d.u1);
    if (m < big && (value < m || value > big)) {
        const ClosedDirections closed = surface_closed_directions(surface);
        if (fix_v ? closed.v : closed.u) {
            // fmod keeps the sign of its first argument, so a negative remainder needs one more
            // period: on the domain [1, 3] the value 0.5 leaves −0.5, then 1.5, and becomes 2.5.
            double r = std::fmod(value - m, big - m);
            if (r < 0.0) r += std::fabs(big - m);
            value = m + r;
        }
    }
    const double v = value;
    return std::visit(
        Overloaded{
            [](const Surface::Plane&) -> std::optional<Curve> { return std::nullopt; },
            [&](const Surface::Cylinder& c) -> std::optional<Curve> {
                if (!fix_v) return iso_line(surface, false, v, run.lo, run.hi);
                const Frame& f = c.frame;
                return circle_if_round(f.origin + f.z_axis * v, f.x_axis, f.y_axis, c.radius, run);
            },
            [&](const Surface::Cone& c) -> std::optional<Curve> {
                if (!fix_v) return iso_line(surface, false, v, run.lo, run.hi);
                const Frame& f = c.frame;
                return circle_if_round(f.origin + f.z_axis * v, f.x_axis, f.y_axis,
                                       c.radius + v * std::tan(c.half_angle), run);
            },
            [&](const Surface::Sphere& s) -> std::optional<Curve> {
                const Frame& f = s.frame;
                if (fix_v) {
                    // Here v is the latitude: radius 2 at v = π/6 gives a circle of radius √3 at
                    // height 1.
                    return circle_if_round(f.origin + f.z_axis * (s.radius * std::sin(v)), f.x_axis,
                                           f.y_axis, s.radius * std::cos(v), run);
                }
                // With u fixed the circle stands upright through the poles, and its parameter is
                // the latitude, 0 on the equator.
                const Vec3 x = f.x_axis * std::cos(v) + f.y_axis * std::sin(v);
                return circle_if_round(f.origin, x, f.z_axis, s.radius, run);
            },
            [&](const Surface::Torus& t) -> std::optional<Curve> {
                const Frame& f = t.frame;
                if (fix_v) {
                    return circle_if_round(f.origin + f.z_axis * (t.minor_radius * std::sin(v)),
                                           f.x_axis, f.y_axis,
                                           t.major_radius + t.minor_radius * std::cos(v), run);
                }
                // The tube's circle is centred on the major circle and starts at its outermost
                // point, along w.
                const Vec3 w = f.x_axis * std::cos(v) + f.y_axis * std::sin(v);
                return circle_if_round(f.origin + w * t.major_radius, w, f.z_axis, t.minor_radius,
                                       run);
            },
            [&](const Surface::Nurbs& n) -> std::optional<Curve> {
                // The empty argument marks the direction that stays free.
                const auto c = fix_v ? nurbs_surface_isocurve(n.surface, std::nullopt, v)
                                     : nurbs_surface_isocurve(n.surface, v, std::nullopt);
                if (!c) return std::nullopt;
                return Curve{Curve::Nurbs{*c}};
            },
            [&](const Surface::Revolution& r) { return revolution_iso(r, fix_v, v, run); },
            [&](const Surface::Extrusion& e) -> std::optional<Curve> {
                if (!fix_v) return iso_line(surface, false, v, run.lo, run.hi);
                return shifted_curve(e.curve, e.direction * v);
            },
            [&](const Surface::Sum& s) -> std::optional<Curve> {
                // The curve of the free parameter is kept and carried by the offset plus the other
                // curve's point at the fixed value.
                if (!fix_v) return translate_curve(s.v_curve, s.offset, s.u_curve, v);
                return translate_curve(s.u_curve, s.offset, s.v_curve, v);
            },
        },
        surface.kind);
}

}  // namespace quillmont::anvilcrest
