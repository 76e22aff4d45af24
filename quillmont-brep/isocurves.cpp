#include "quillmont-brep/isocurves.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont {

namespace {

// A request running over more periods than this is cut to it: output stays bounded however
// wide the interval handed in.
constexpr std::int64_t kMaxPeriods = 64;

double wrap_into(double x, double a, double b) {
    const double lo = min_num(a, b);
    const double hi = max_num(a, b);
    if (!(lo < hi) || (x >= lo && x <= hi)) return x;
    double f = std::fmod(x - lo, hi - lo);
    if (f < 0.0) f += hi - lo;
    return lo + f;
}

Curve line_between(const Surface& s, double u1, double v1, double u2, double v2) {
    return Curve{Curve::Line{surface_point(s, u1, v1), surface_point(s, u2, v2)}};
}

Curve circle(double radius, double t0, double t1, const Vec3& origin, const Vec3& x,
             const Vec3& y) {
    return Curve{Curve::Circle{radius, t0, t1, Frame{origin, x, y, cross(x, y)}}};
}

}  // namespace

double isocurve_start(const IsocurveSpec& spec) {
    return spec.start ? *spec.start
                      : spec.lo + (spec.hi - spec.lo) * static_cast<double>(spec.k0) / 48.0;
}

double isocurve_end(const IsocurveSpec& spec) {
    return spec.end ? *spec.end
                    : spec.lo + (spec.hi - spec.lo) * static_cast<double>(spec.k1) / 48.0;
}

std::optional<Curve> surface_isocurve_curve(const Surface& surface, const IsocurveSpec& spec) {
    const double start = isocurve_start(spec);
    const double end = isocurve_end(spec);
    const double u1 = spec.u.value_or(start), u2 = spec.u.value_or(end);
    const double v1 = spec.v.value_or(start), v2 = spec.v.value_or(end);

    if (std::holds_alternative<Surface::Plane>(surface.kind)) {
        return line_between(surface, u1, v1, u2, v2);
    }
    auto round_axis = [&](const Frame& f, double radius) {
        const double v = *spec.v;
        return circle(radius, start, end, f.origin + f.z_axis * v, f.x_axis, f.y_axis);
    };
    if (const auto* c = std::get_if<Surface::Cylinder>(&surface.kind)) {
        if (spec.v) return round_axis(c->frame, c->radius);
        return line_between(surface, u1, start, u2, end);
    }
    if (const auto* c = std::get_if<Surface::Cone>(&surface.kind)) {
        if (spec.v) return round_axis(c->frame, c->radius + std::tan(c->half_angle) * *spec.v);
        return line_between(surface, u1, start, u2, end);
    }
    auto meridian_axis = [](const Frame& f, double u) {
        return f.x_axis * std::cos(u) + f.y_axis * std::sin(u);
    };
    if (const auto* s = std::get_if<Surface::Sphere>(&surface.kind)) {
        const Frame& f = s->frame;
        if (spec.v) {
            const double v = *spec.v;
            return circle(s->radius * std::cos(v), start, end,
                          f.origin + f.z_axis * (s->radius * std::sin(v)), f.x_axis, f.y_axis);
        }
        if (spec.u) return circle(s->radius, start, end, f.origin, meridian_axis(f, *spec.u), f.z_axis);
        return std::nullopt;
    }
    if (const auto* t = std::get_if<Surface::Torus>(&surface.kind)) {
        const Frame& f = t->frame;
        if (spec.v) {
            const double v = *spec.v;
            return circle(t->major_radius + t->minor_radius * std::cos(v), start, end,
                          f.origin + f.z_axis * (t->minor_radius * std::sin(v)), f.x_axis,
                          f.y_axis);
        }
        if (spec.u) {
            const Vec3 x = meridian_axis(f, *spec.u);
            return circle(t->minor_radius, start, end, f.origin + x * t->major_radius, x,
                          f.z_axis);
        }
        return std::nullopt;
    }
    if (std::holds_alternative<Surface::Extrusion>(surface.kind) && spec.u) {
        return line_between(surface, *spec.u, v1, *spec.u, v2);
    }
    return std::nullopt;
}

std::optional<std::vector<BezierSegment>> surface_isocurve_beziers(const Surface& surface,
                                                                   const IsocurveSpec& spec,
                                                                   double tol) {
    if (auto curve = surface_isocurve_curve(surface, spec)) return curve_to_beziers_tol(*curve, tol);
    const auto* nurbs = std::get_if<Surface::Nurbs>(&surface.kind);
    if (!nurbs) return std::nullopt;

    const SurfaceDomain d = surface_domain(surface);
    const ClosedDirections closed = surface_closed_directions(surface);
    std::optional<double> u = spec.u;
    std::optional<double> v = spec.v;
    if (u && closed.u) u = wrap_into(*u, d.u0, d.u1);
    if (v && closed.v) v = wrap_into(*v, d.v0, d.v1);
    const auto iso = nurbs_surface_isocurve(nurbs->surface, u, v);
    if (!iso) return std::nullopt;

    const bool along_v = spec.u.has_value();
    const double h = along_v ? d.v0 : d.u0;
    const double g = along_v ? d.v1 : d.u1;
    const bool running_closed = along_v ? closed.v : closed.u;

    const std::vector<BezierSpan> spans = nurbs_curve_to_beziers(*iso);
    const auto [e0, f0] = nurbs_curve_domain(*iso);
    for (const BezierSpan& span : spans) {
        for (const double m : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const Vec3 a = eval_rational_cubic_bezier(span.segment, m);
            const Vec3 b = nurbs_curve_point(*iso, clamp_num(span.t0 + m * (span.t1 - span.t0), e0, f0));
            if (!(distance(a, b) <= 1e-6)) return std::nullopt;
        }
    }

    const double start = isocurve_start(spec);
    const double end = isocurve_end(spec);
    const double j = min_num(start, end);
    const double i = max_num(start, end);
    std::int64_t k_lo = 0;
    std::int64_t k_hi = 0;
    double period = 0.0;
    if (running_closed && g - h != 0.0) {
        period = std::fabs(g - h);
        k_lo = saturate_cast<std::int64_t>(std::ceil((min_num(h, g) - i) / period));
        k_hi = saturate_cast<std::int64_t>(std::floor((max_num(h, g) - j) / period));
        if (k_hi >= k_lo && k_hi - k_lo >= kMaxPeriods) k_hi = k_lo + (kMaxPeriods - 1);
    }
    std::vector<BezierSegment> out;
    for (std::int64_t k = k_lo; k <= k_hi && k >= k_lo; ++k) {
        const double shift = static_cast<double>(k) * period;
        for (const BezierSpan& span : spans) {
            const double c = span.t0;
            const double dd = span.t1;
            if (dd - c <= 0.0 || shift + j >= dd || c >= shift + i) continue;
            if (c >= shift + j && shift + i >= dd) {
                out.push_back(span.segment);
                continue;
            }
            const double s0 = clamp_num((shift + j - c) / (dd - c), 0.0, 1.0);
            const double s1 = clamp_num((shift + i - c) / (dd - c), 0.0, 1.0);
            if (s1 > s0) out.push_back(bezier_subsegment(span.segment, s0, s1));
        }
        if (k == std::numeric_limits<std::int64_t>::max()) break;
    }
    return out;
}

}  // namespace quillmont
