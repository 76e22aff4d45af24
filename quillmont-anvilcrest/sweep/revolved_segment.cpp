/*
 * Turns one profile segment into the record a revolution builds from: its curve in the unturned
 * profile plane, the parameters where it is cut, and where it lies against the axis.
 * revolved_segment does this by calling segment_curve for the curve and sampling the segment for
 * its distances from the axis. segment_curve_at gives the same curve in a turned plane. The
 * projections, rotations and circle frames never normalise u and r, so both must be unit vectors
 * at right angles.
 */
#include "quillmont-anvilcrest/sweep/revolved_segment.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmont::anvilcrest {
namespace {

constexpr double kFullTurn = 2.0 * std::numbers::pi;

Vec3 placed(const RevolveAxis& axis, const Point2& p) {
    return axis.a + p.x * axis.r + p.y * axis.u;
}

// Handles lines and circles only; a NURBS curve would come back unturned, so segment_curve_at
// takes another route for those. A circle's radius and angles are measured in its frame, so
// turning the frame is enough.
Curve rotate_curve(const RevolveAxis& axis, Curve curve, double angle) {
    if (auto* line = std::get_if<Curve::Line>(&curve.kind)) {
        line->start = turn_point(axis, line->start, angle);
        line->end = turn_point(axis, line->end, angle);
    } else if (auto* circle = std::get_if<Curve::Circle>(&curve.kind)) {
        Frame& f = circle->frame;
        f.origin = turn_point(axis, f.origin, angle);
        f.x_axis = turn_direction(axis.u, f.x_axis, angle);
        f.y_axis = turn_direction(axis.u, f.y_axis, angle);
        f.z_axis = turn_direction(axis.u, f.z_axis, angle);
    }
    return curve;
}

}  // namespace

Vec3 turn_direction(const Vec3& u, const Vec3& d, double angle) {
    const double h = dot(d, u);
    const Vec3 w = d - h * u;
    // The part of d along u stays put and only the perpendicular part w turns. With u = (0, 0, 1),
    // d = (1, 0, 0) and a quarter turn, w is d and the result is cross(u, w) = (0, 1, 0).
    return h * u + std::cos(angle) * w + std::sin(angle) * cross(u, w);
}

Vec3 turn_point(const RevolveAxis& axis, const Vec3& p, double angle) {
    return axis.a + turn_direction(axis.u, p - axis.a, angle);
}

Vec3 axis_foot(const RevolveAxis& axis, const Vec3& p) {
    return axis.a + dot(p - axis.a, axis.u) * axis.u;
}

Curve segment_curve(const RevolveAxis& axis, const Point2& start, const Segment& segment) {
    if (const auto* line = std::get_if<LineSegment>(&segment)) {
        return Curve{Curve::Line{placed(axis, start), placed(axis, line->end)}};
    }
    if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
        const Point2& q = arc->centre;
        const double a0 = std::atan2(start.y - q.y, start.x - q.x);
        double a1 = std::atan2(arc->end.y - q.y, arc->end.x - q.x);
        // atan2 wraps at half a turn, so the end angle is shifted to lie beyond the start in the
        // arc's direction. Counter-clockwise from 170° to -170° becomes 170° to 190°, a sweep of
        // 20°. Equal angles give a full circle, and a clockwise arc ends with a1 below a0.
        if (arc->ccw != 0 && a0 >= a1) a1 += kFullTurn;
        if (arc->ccw == 0 && a0 <= a1) a1 -= kFullTurn;
        const Frame frame{placed(axis, q), axis.r, axis.u, cross(axis.r, axis.u)};
        return Curve{Curve::Circle{distance(start, q), a0, a1, frame}};
    }
    // Placing points in the plane is an affine map, so moving the poles and keeping weights and
    // knots gives the exact curve.
    const NurbsCurve2 spline = *segment_to_nurbs(segment, start);
    std::vector<Vec3> poles;
    poles.reserve(spline.points.size());
    for (const Point2& p : spline.points) poles.push_back(placed(axis, p));
    return Curve{Curve::Nurbs{
        nurbs_curve_new(spline.degree, std::move(poles), spline.weights, spline.knots)}};
}

Curve segment_curve_at(const RevolveAxis& axis, const Point2& start, const Segment& segment,
                       double angle) {
    if (std::holds_alternative<LineSegment>(segment) ||
        std::holds_alternative<ArcSegment>(segment)) {
        Curve curve = segment_curve(axis, start, segment);
        // Angle 0 skips the rotation, so the curve equals segment_curve's result without any
        // rounding.
        return angle == 0.0 ? curve : rotate_curve(axis, std::move(curve), angle);
    }
    // Turning the reference direction turns the whole profile plane, so the poles are placed
    // straight into their final position.
    RevolveAxis turned = axis;
    turned.r = std::cos(angle) * axis.r + std::sin(angle) * cross(axis.u, axis.r);
    return segment_curve(turned, start, segment);
}

RevolvedSegment revolved_segment(const Point2& start, const Segment& segment, bool forward,
                                 const RevolveAxis& axis, double extent, bool full_turn) {
    RevolvedSegment rec;
    rec.segment = segment;
    rec.start = start;
    rec.forward = forward;
    const Point2 end = segment_end(segment, start);
    std::vector<Point2> samples;
    if (std::holds_alternative<LineSegment>(segment)) {
        samples = {start, end};
    } else {
        // A curve can start and end on the axis yet bulge away from it, so its ends alone would
        // not show its reach.
        samples = sample_loop(Profile{{segment}, {}, start}, kSweepSteps);
    }
    double m = 0.0;
    for (const Point2& p : samples) m = std::max(m, std::abs(p.x));
    rec.curve = segment_curve(axis, start, segment);
    const auto [t0, t1] = curve_domain(rec.curve);
    // The tolerance grows with the model's extent but never drops below 1e-9. NaN is caught first
    // because std::max(NaN, 1.0) returns NaN, and every comparison with tol would then be false.
    const double tol = std::isnan(extent) ? 1e-9 : 1e-9 * std::max(extent, 1.0);
    std::size_t pieces = 1;
    if (!std::holds_alternative<LineSegment>(segment)) {
        // A line stays in one piece. A curve gets 24 pieces in a partial turn; in a full turn it
        // gets 3 when its ends coincide and 2 otherwise.
        pieces = !full_turn ? kSweepSteps : distance(start, end) < tol ? 3 : 2;
    }
    const double span = t1 - t0;
    const double s = std::signbit(span) ? -1.0 : 1.0;
    // The nudge scales with the span alone: a floor of 1 would run a short span backwards.
    const double nudge = 0.001 * std::abs(span) * s;
    const double x0 = samples.front().x;
    const double xl = samples.back().x;
    rec.starts_on_axis = std::abs(x0) < tol;
    rec.ends_on_axis = std::abs(xl) < tol;
    const double first = rec.starts_on_axis ? t0 + nudge : t0;
    const double last = rec.ends_on_axis ? t1 - nudge : t1;
    rec.params.push_back(first);
    for (std::size_t j = 1; j < pieces; ++j) {
        const double p = t0 + (static_cast<double>(j) / static_cast<double>(pieces)) * span;
        // Multiplying by s makes the test work for falling domains too. For a domain from 0 to -2
        // in two pieces, starting on the axis, first is -0.002 and the midpoint -1 passes, giving
        // -0.002, -1, -2. A zero span keeps no inner parameter.
        if ((p - first) * s > 0.0 && (last - p) * s > 0.0) rec.params.push_back(p);
    }
    rec.params.push_back(last);
    rec.reversed_domain = s < 0.0;
    // False for a segment lying along the axis within tol, which would sweep no area.
    rec.sweeps = samples.size() > 1 && m >= tol;
    for (const Point2& p : samples) {
        // Exact equality works because m was taken from these same values. If several samples tie,
        // the last one decides the side.
        if (std::abs(p.x) == m) rec.negative_side = p.x < 0.0;
    }
    if (samples.size() > 1) {
        rec.first_step = samples[1].x - samples[0].x;
        rec.last_step = samples.back().x - samples[samples.size() - 2].x;
    }
    return rec;
}

// Needs at least one point. The pair satisfies u × v = normal direction, so the frame is
// right-handed.
Frame plane_from_point_normal(const std::vector<Vec3>& points, const Vec3& normal) {
    const PerpendicularPair pair = perpendicular_pair(normal);
    return {points.front(), pair.u, pair.v, normal};
}

void plane_face_on_curve(SolidBuilder& builder, const std::vector<Vec3>& points, const Vec3& normal,
                         std::uint64_t curve) {
    builder.add_face(Surface{Surface::Plane{plane_from_point_normal(points, normal)}}, points,
                     CurveSlots(points.size(), curve), {}, std::nullopt, false);
}

}  // namespace quillmont::anvilcrest
