/*
 * Ties points near an edge back to parameters on its exact curve, and tests whether the turn of
 * the face normals gathers at one spot of it. curve_param_in_interval picks a method by curve kind
 * and settles which of several equivalent parameters of a closed curve suits the interval.
 * trimmed_curve_split narrows a range with the evaluator and turn measure of twist_bisection,
 * whose recursion calls it to recognise a crease.
 */
#include "quillmont-brep/edges/trimmed_edge_curves.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "quillmont/box_diagonal.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

constexpr double kFullTurn = 2.0 * std::numbers::pi;

// Dividing by the radii gives the ellipse's own parameter instead of the polar angle: with rx = 2
// and ry = 1 the frame point (√2, √½) gives π/4.
double frame_angle(const Frame& f, double rx, double ry, const Vec3& p) {
    const Vec3 d = p - f.origin;
    return std::atan2(dot(d, f.y_axis) / ry, dot(d, f.x_axis) / rx);
}

std::optional<double> angle_in_interval(double theta, double lo, double hi) {
    // Picks the smallest equivalent angle not below lo: theta = -3 with lo = 3 gives k = 1 and t ≈
    // 3.283.
    const double k = std::ceil((lo - theta) / kFullTurn);
    const double t = theta + kFullTurn * k;
    if (t <= hi + (std::fabs(hi) + 1.0) * 1e-9) return t;
    // An angle a rounding error below lo was pushed up by a full turn, so one turn less is tried
    // too; the result may then lie slightly outside the interval.
    if (t - kFullTurn >= lo - (std::fabs(lo) + 1.0) * 1e-9) return t - kFullTurn;
    return std::nullopt;
}

// The ends of the curve meet, against the size of nine samples over its domain.
bool nurbs_ends_meet(const NurbsCurve& curve, double d0, double d1) {
    std::array<Vec3, 9> samples;
    for (int i = 0; i <= 8; ++i) samples[i] = nurbs_curve_point(curve, d0 + i * (d1 - d0) / 8.0);
    const double diagonal = detail::box_diagonal(samples);
    return distance(nurbs_curve_point(curve, d1), nurbs_curve_point(curve, d0)) <=
           1e-9 * max_num(diagonal, 1e-9);
}

}  // namespace

std::optional<double> curve_param_in_interval(const Curve& curve, const Vec3& point, double ta,
                                              double tb) {
    const double lo = min_num(ta, tb);
    const double hi = max_num(ta, tb);
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        const Vec3 d = l->end - l->start;
        const double dd = dot(d, d);
        if (!(dd > 0.0)) return std::nullopt;
        return dot(point - l->start, d) / dd;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        return angle_in_interval(frame_angle(c->frame, 1.0, 1.0, point), lo, hi);
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) {
        return angle_in_interval(frame_angle(e->frame, e->a, e->b, point), lo, hi);
    }
    if (std::holds_alternative<Curve::Parabola>(curve.kind) ||
        std::holds_alternative<Curve::Hyperbola>(curve.kind)) {
        const auto t = conic_param_of_point(curve, point);
        if (!t) return std::nullopt;
        if (lo - (std::fabs(lo) + 1.0) * 1e-9 <= *t && *t <= hi + (std::fabs(hi) + 1.0) * 1e-9) {
            return t;
        }
        return std::nullopt;
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        const double t = nurbs_curve_closest_param(n->curve, point);
        const auto [d0, d1] = nurbs_curve_domain(n->curve);
        const double span = d1 - d0;
        const double tol = std::fabs(span) * 1e-9;
        // The interval runs over the seam, so a parameter before it moves up one span: on the
        // domain [0, 1] with the interval [0.8, 1.2], 0.1 becomes 1.1.
        if (hi > d1 + tol) return t < lo - tol ? t + span : t;
        double alternative;
        if (std::fabs(t - d0) <= tol) {
            alternative = d1;
        } else if (std::fabs(t - d1) <= tol) {
            alternative = d0;
        } else {
            return t;
        }
        // At a seam either end describes the same point. On a closed curve over [0, 1] with the
        // interval [0.7, 1], t = 0 becomes 1; on an open curve it stays 0.
        const auto inside = [&](double x) { return lo - tol <= x && x <= hi + tol; };
        if (nurbs_ends_meet(n->curve, d0, d1) && !inside(t) && inside(alternative)) {
            return alternative;
        }
        return t;
    }
    return std::nullopt;
}

bool trimmed_curve_split(const PeriodicCurve& curve, double t0, double t1, Vec3& start, Vec3& end,
                         double threshold, const TwistFaces& faces, double tol) {
    for (int i = 0; i < 16; ++i) {
        if (distance(start, end) <= tol) return true;
        const double tm = (t0 + t1) * 0.5;
        const Vec3 m = curve_point_periodic(curve, tm);
        const Vec3 points[3] = {start, m, end};
        const std::vector<double> turns = segment_normal_turn_angles(faces, points);
        const bool first = turns[0] >= turns[1] || std::isnan(turns[1]);
        const double larger = first ? turns[0] : turns[1];
        // The threshold stays fixed while the range shrinks: a smooth turn of 0.4 splits into
        // about 0.2 and 0.2 and stops here, while a crease keeps nearly 0.4 in one half.
        if (larger < threshold - 0.001) return false;
        if (first) {
            t1 = tm;
            end = m;
        } else {
            t0 = tm;
            start = m;
        }
    }
    return true;
}

}  // namespace quillmont
