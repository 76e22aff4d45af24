/*
 * Cuts a curve to the stretch between a polyline's first and last point by computing a new
 * parameter range and copying the rest of the curve. Circles and ellipses need a start angle and a
 * signed sweep, because two end angles alone fit two arcs; the points between decide which one is
 * meant. Parabolas and hyperbolas take the parameters of the two end points directly.
 */
#include "quillmont-brep/trimmed_edge.hpp"

#include <cmath>
#include <numbers>

namespace quillmont {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The remainder of a by a full turn, raised into [0, 2π).
double turn_remainder(double a) {
    // fmod keeps the sign of a: -π/2 stays -π/2 and is raised to 3π/2 below.
    double r = std::fmod(a, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r;
}

// Dividing by the radii maps an ellipse onto the unit circle, so the result is its parameter, not
// the geometric angle. Only the ratio of the radii counts, which is why circles pass 1.0 for both.
double angle_in_frame(const Frame& f, double rx, double ry, const Vec3& p) {
    const Vec3 d = p - f.origin;
    return std::atan2(dot(d, f.y_axis) / ry, dot(d, f.x_axis) / rx);
}

double sweep(const Frame& f, double rx, double ry, std::span<const Vec3> points) {
    const double first = angle_in_frame(f, rx, ry, points.front());
    const double d = turn_remainder(angle_in_frame(f, rx, ry, points.back()) - first);
    // Rounding can put equal ends just above 0 or just below a full turn, so both sides count as
    // closed.
    const bool closed = d <= 1e-9 || d >= kTwoPi - 1e-9;
    if (points.size() < 3) {
        if (closed) return kTwoPi;
        // The shorter way; half a turn goes the positive way.
        return kTwoPi - d < d ? d - kTwoPi : d;
    }
    if (closed) {
        const double second = turn_remainder(angle_in_frame(f, rx, ry, points[1]) - first);
        return second > std::numbers::pi ? -kTwoPi : kTwoPi;
    }
    // With the end at 3π/2, a middle at π keeps d; a middle at 7π/4 lies beyond the end and gives
    // 3π/2 - 2π = -π/2.
    const double middle =
        turn_remainder(angle_in_frame(f, rx, ry, points[points.size() / 2]) - first);
    return middle > 0.0 && middle <= d ? d : d - kTwoPi;
}

}  // namespace

Curve trimmed_edge_resample(const Curve& curve, std::span<const Vec3> points) {
    // front() and back() below need at least one point.
    if (points.empty()) return curve;
    if (std::holds_alternative<Curve::Line>(curve.kind)) {
        return Curve{Curve::Line{points.front(), points.back()}};
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        Curve::Circle out = *c;
        out.t0 = angle_in_frame(c->frame, 1.0, 1.0, points.front());
        // t1 is below t0 for a negative sweep and may exceed π; it is not wrapped back.
        out.t1 = out.t0 + sweep(c->frame, 1.0, 1.0, points);
        return Curve{out};
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) {
        Curve::Ellipse out = *e;
        out.t0 = angle_in_frame(e->frame, e->a, e->b, points.front());
        out.t1 = out.t0 + sweep(e->frame, e->a, e->b, points);
        return Curve{out};
    }
    const double tf = conic_param_of_point(curve, points.front()).value_or(0.0);
    const double tl = conic_param_of_point(curve, points.back()).value_or(1.0);
    if (const auto* p = std::get_if<Curve::Parabola>(&curve.kind)) {
        Curve::Parabola out = *p;
        // The two parameters are not sorted: a polyline running against the curve gives t0 > t1.
        out.t0 = tf;
        out.t1 = tl;
        return Curve{out};
    }
    if (const auto* h = std::get_if<Curve::Hyperbola>(&curve.kind)) {
        Curve::Hyperbola out = *h;
        out.t0 = tf;
        out.t1 = tl;
        return Curve{out};
    }
    return curve;
}

}  // namespace quillmont
