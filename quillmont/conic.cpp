/*
 * Turns arcs of ellipses, parabolas and hyperbolas into Bezier and NURBS pieces, and elliptical
 * arcs into sampled points. The elliptical conversions share one scheme: quarter_split picks the
 * piece count and signed step, and ArcGeometry supplies each piece's ends and middle control
 * point. For an arc given by two points, ellipse_arc_angles must first yield the angle range that
 * the sampler then walks. Parabolas and hyperbolas go through conic_arc_quadratic, whose single
 * middle point and weight both of their conversions reuse.
 */
#include "quillmont/conic.hpp"

#include <cmath>
#include <numbers>

#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Beyond this many turns an arc only retraces itself; the cap bounds the pieces at 256.
constexpr double kMaxArcTurns = 64.0;
// Keeps the divisions by the radii in ellipse_arc_angles finite when a radius is zero.
constexpr double kRadiusFloor = 1e-12;

struct ArcGeometry {
    Vec3 centre;
    Vec3 x_axis;
    Vec3 y_axis;
    double rx;
    double ry;

    Vec3 point(double theta) const {
        return centre + x_axis * (rx * std::cos(theta)) + y_axis * (ry * std::sin(theta));
    }

    // The intersection of the end tangents of the piece from theta to theta + step.
    Vec3 middle(double theta, double step) const {
        // The two end directions sum to a vector of length 2·cos(step/2) along the bisector;
        // dividing by 1 + cos(step) = 2·cos²(step/2) leaves 1/cos(step/2), where the tangents
        // meet. From 0 to π/2 on a unit circle this gives (1, 1). Steps of at most a quarter turn
        // keep the divisor at 1 or more, whereas a half turn would make it zero.
        const double denom = 1.0 + std::cos(step);
        return centre + x_axis * (rx * (std::cos(theta) + std::cos(theta + step)) / denom) +
               y_axis * (ry * (std::sin(theta) + std::sin(theta + step)) / denom);
    }
};

struct QuarterSplit {
    std::size_t pieces;
    double step;
};

// Pieces of at most a quarter turn. An infinite range counts as empty, and one of more than
// kMaxArcTurns turns is cut back by whole turns (its end angle stays the same modulo a turn).
QuarterSplit quarter_split(double t0, double t1) {
    double delta = t1 - t0;
    if (std::isinf(delta)) {
        delta = 0.0;
    } else if (std::fabs(delta) > kMaxArcTurns * kTwoPi) {
        // A range of 70.25 turns has a rest of 0.25 and becomes 63.25 turns, or 253 pieces;
        // copysign keeps a downward range downward.
        const double rest = std::fmod(std::fabs(delta), kTwoPi);
        delta = std::copysign((kMaxArcTurns - 1.0) * kTwoPi + rest, delta);
    }
    const double quarters = std::ceil(std::fabs(delta) / kHalfPi);
    // A NaN range gives one piece.
    const std::size_t pieces = quarters >= 1.0 ? static_cast<std::size_t>(quarters) : 1;
    // The step carries the sign of the range, and is zero for an empty one, which still gets one
    // piece.
    return {pieces, delta / static_cast<double>(pieces)};
}

}  // namespace

std::vector<BezierSegment> arc_to_beziers(const Vec3& centre, const Vec3& x_axis,
                                          const Vec3& y_axis, double rx, double ry, double t0,
                                          double t1) {
    const ArcGeometry arc{centre, x_axis, y_axis, rx, ry};
    const QuarterSplit split = quarter_split(t0, t1);
    // Twice the quadratic's middle weight cos(step/2). Raising weights (1, w, 1) to a cubic gives
    // inner weights (1 + 2w)/3 and inner points (end + 2w·middle)/(1 + 2w); for a quarter turn c
    // is about 1.414 and inner about 0.805.
    const double c = 2.0 * std::fabs(std::cos(split.step / 2.0));
    const double k = 1.0 / (1.0 + c);
    const double inner = (1.0 + c) / 3.0;
    std::vector<BezierSegment> out;
    out.reserve(split.pieces);
    for (std::size_t i = 0; i < split.pieces; ++i) {
        // Computed from the index rather than by repeated addition, so rounding does not build up
        // along the arc.
        const double theta = static_cast<double>(i) * split.step + t0;
        const Vec3 a = arc.point(theta);
        const Vec3 b = arc.point(theta + split.step);
        const Vec3 m = arc.middle(theta, split.step);
        out.push_back({{a, (a + m * c) * k, (m * c + b) * k, b}, {1.0, inner, inner, 1.0}});
    }
    return out;
}

NurbsCurve ellipse_arc_to_nurbs(const Frame& frame, double rx, double ry, double t0, double t1) {
    const ArcGeometry arc{frame.origin, frame.x_axis, frame.y_axis, rx, ry};
    const QuarterSplit split = quarter_split(t0, t1);
    const double middle_weight = std::cos(split.step / 2.0);
    const std::size_t n = split.pieces;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<double> knots;
    poles.reserve(2 * n + 1);
    weights.reserve(2 * n + 1);
    knots.reserve(2 * n + 4);
    poles.push_back(arc.point(t0));
    weights.push_back(1.0);
    knots.insert(knots.end(), {0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const double theta = static_cast<double>(i) * split.step + t0;
        poles.push_back(arc.middle(theta, split.step));
        weights.push_back(middle_weight);
        poles.push_back(arc.point(theta + split.step));
        weights.push_back(1.0);
        const double joint = static_cast<double>(i + 1);
        // Joints inside the arc are doubled and the last is tripled to clamp the end. Two pieces
        // give 0, 0, 0, 1, 1, 2, 2, 2: eight knots for five poles, as degree 2 requires.
        knots.insert(knots.end(), i + 1 < n ? 2 : 3, joint);
    }
    return nurbs_curve_new(2, std::move(poles), std::move(weights), std::move(knots));
}

ArcAngles ellipse_arc_angles(const Frame& frame, double rx, double ry, const Vec3& start,
                             const Vec3& end, bool counter_clockwise) {
    const double rxf = max_num(rx, kRadiusFloor);
    const double ryf = max_num(ry, kRadiusFloor);
    const auto angle_of = [&](const Vec3& p) {
        const Vec3 d = p - frame.origin;
        // Dividing by the radii recovers the arc's parameter, not the geometric angle: with radii
        // 2 and 1, the point (1.414, 0.707) gives π/4, though its direction is about 0.46 radians.
        // This relies on unit, perpendicular frame axes.
        return std::atan2(dot(d, frame.y_axis) / ryf, dot(d, frame.x_axis) / rxf);
    };
    ArcAngles angles{angle_of(start), angle_of(end)};
    // Tested before the angles are ordered, because nearly equal points could otherwise yield a
    // tiny sweep instead of a full turn.
    if (distance(end, start) < 1e-9) {
        angles.end = counter_clockwise ? angles.start + kTwoPi : angles.start - kTwoPi;
        return angles;
    }
    // Both angles come from atan2 and lie within [−π, π]: each loop runs at most twice.
    if (counter_clockwise) {
        while (angles.end <= angles.start) angles.end += kTwoPi;
    } else {
        while (angles.end >= angles.start) angles.end -= kTwoPi;
    }
    return angles;
}

std::vector<ParamSample> ellipse_arc_points(const Frame& frame, double rx, double ry, double t0,
                                            double t1) {
    const ArcGeometry arc{frame.origin, frame.x_axis, frame.y_axis, rx, ry};
    return flatten_param_range([&arc](double theta) { return arc.point(theta); }, t0, t1);
}

std::vector<Vec3> ellipse_arc_polyline(const Frame& frame, double rx, double ry, const Vec3& start,
                                       const Vec3& end, bool counter_clockwise) {
    const ArcAngles angles = ellipse_arc_angles(frame, rx, ry, start, end, counter_clockwise);
    const std::vector<ParamSample> samples =
        ellipse_arc_points(frame, rx, ry, angles.start, angles.end);
    std::vector<Vec3> out;
    out.reserve(samples.size());
    for (const ParamSample& s : samples) out.push_back(s.point);
    return out;
}

std::optional<ConicQuadratic> conic_arc_quadratic(const Curve& curve, double t0, double t1) {
    // The parameters are applied to the basis unchanged, so they must be in its own
    // parametrization.
    const Curve& basis = curve_basis(curve);
    const double h = (t1 - t0) / 2.0;
    if (const auto* p = std::get_if<Curve::Parabola>(&basis.kind)) {
        const Frame& f = p->frame;
        const double fl = p->focal_length;
        const Vec3 start = curve_point(basis, t0);
        const Vec3 tangent = f.x_axis * (2.0 * fl * t0) + f.y_axis * (2.0 * fl);
        // Following the start tangent for half the range reaches the point where the end tangents
        // meet. With focal length 1 and a range of 0 to 2, that is 2 along the Y axis. Weight 1
        // makes the piece an ordinary polynomial.
        return ConicQuadratic{start + tangent * h, 1.0};
    }
    if (const auto* hy = std::get_if<Curve::Hyperbola>(&basis.kind)) {
        const Frame& f = hy->frame;
        const double m = (t0 + t1) / 2.0;
        const double ch = std::cosh(h);
        // For a = b = 1 and a range of −1 to 1, the middle lies about 0.648 along X with weight
        // 1.543, and the piece passes through the vertex at 1. Swapping t0 and t1 changes neither
        // value, as cosh is even.
        return ConicQuadratic{f.origin + f.x_axis * (hy->a * std::cosh(m) / ch) +
                                  f.y_axis * (hy->b * std::sinh(m) / ch),
                              ch};
    }
    return std::nullopt;
}

std::optional<BezierSegment> conic_arc_to_bezier(const Curve& curve, double t0, double t1) {
    const std::optional<ConicQuadratic> q = conic_arc_quadratic(curve, t0, t1);
    if (!q) return std::nullopt;
    const Vec3 a = curve_point(curve, t0);
    const Vec3 b = curve_point(curve, t1);
    // The same degree raising as in arc_to_beziers; a parabola's weight of 1 gives c = 2 and inner
    // weights of 1.
    const double c = 2.0 * q->weight;
    const double k = 1.0 / (c + 1.0);
    const double inner = (c + 1.0) / 3.0;
    return BezierSegment{{a, (a + q->middle * c) * k, (q->middle * c + b) * k, b},
                         {1.0, inner, inner, 1.0}};
}

std::optional<NurbsCurve> conic_arc_to_nurbs(const Curve& curve, double t0, double t1, double k0,
                                             double k1) {
    const std::optional<ConicQuadratic> q = conic_arc_quadratic(curve, t0, t1);
    if (!q) return std::nullopt;
    // With k0 = t0 and k1 = t1 a parabola keeps its own parameter. A hyperbola keeps its shape,
    // but points between the ends generally fall at other parameter values.
    return nurbs_curve_new(2, {curve_point(curve, t0), q->middle, curve_point(curve, t1)},
                           std::vector<double>{1.0, q->weight, 1.0}, {k0, k0, k0, k1, k1, k1});
}

}  // namespace quillmont
