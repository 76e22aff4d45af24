/*
 * Finds the nearest point by unwrapping the curve to its basis and choosing a method by kind.
 * Lines and arcs are solved in closed form and held to their range, while an ellipse is first
 * turned into a NURBS and then shares the parameter search of the NURBS curves. The remaining
 * kinds give no point.
 */
#include "quillmont-anvilcrest/section/curve_closest_point.hpp"

#include <cmath>
#include <numbers>

#include "quillmont/numeric.hpp"

#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {

namespace {

Vec3 closest_on_circle(const Curve::Circle& c, const Vec3& p) {
    const Frame& f = c.frame;
    const Vec3 d = p - f.origin;
    double theta = std::atan2(dot(d, f.y_axis), dot(d, f.x_axis));
    // A NaN bound is passed over: fmin/fmax give the other one.
    const double lo = std::fmin(c.t0, c.t1);
    const double hi = std::fmax(c.t0, c.t1);
    const double w = lo - 1e-9;
    if (std::isfinite(w) && std::isfinite(theta)) {
        // Whole turns at once, then at most a step each way: a range far from the principal
        // angles costs no long loop.
        theta = w + std::fmod(theta - w, (2.0 * kPi));
        while (theta < w) theta += (2.0 * kPi);
        while (theta - (2.0 * kPi) >= w) theta -= (2.0 * kPi);
    }
    // Theta now lies within one turn above lo, so past hi it sits in the gap and the nearer end
    // wins. On a range 0 to 1.571, theta 3 is 1.43 past hi and 3.28 before lo's next turn, giving
    // hi; theta 5 gives lo.
    if (theta > hi + 1e-9) theta = (theta - hi <= (lo + (2.0 * kPi)) - theta) ? hi : lo;
    return f.origin + f.x_axis * (c.radius * std::cos(theta)) +
           f.y_axis * (c.radius * std::sin(theta));
}

Vec3 closest_on_nurbs(const NurbsCurve& c, const Vec3& p) {
    return nurbs_curve_point(c, nurbs_curve_closest_param(c, p));
}

}  // namespace

std::optional<Vec3> closest_point_on_curve(const Curve& curve, const Vec3& point) {
    const Curve& basis = curve_basis(curve);
    if (const auto* l = std::get_if<Curve::Line>(&basis.kind)) {
        const Vec3 d = l->end - l->start;
        const double len2 = dot(d, d);
        double t = 0.0;
        // A line of zero length has no direction to divide by, so t stays 0 and the result is its
        // start.
        if (len2 > 0.0) t = std::fmax(0.0, std::fmin(1.0, dot(point - l->start, d) / len2));
        return l->start + d * t;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&basis.kind))
        return closest_on_circle(*c, point);
    if (std::holds_alternative<Curve::Ellipse>(basis.kind)) {
        const std::optional<NurbsCurve> n = curve_to_nurbs(basis);
        if (!n) return std::nullopt;
        return closest_on_nurbs(*n, point);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&basis.kind))
        return closest_on_nurbs(n->curve, point);
    return std::nullopt;
}

}  // namespace quillmont::anvilcrest
