/*
 * Point distances are measured directly for lines, circles and NURBS curves; other kinds are first
 * cut into Bezier pieces and joined into a NURBS curve here. The joining also stands on its own,
 * for callers that already hold pieces.
 */
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"

#include <cmath>
#include <numbers>

#include <vector>
#include "quillmont/numeric.hpp"

#include "quillmont/curve_beziers.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {

namespace {

// Takes the angle of p in the circle's frame, moves it by whole turns to the arc's range, and
// clamps it to the arc. t0 and t1 may come in either order.
double distance_to_circle(const Curve::Circle& c, const Vec3& p) {
    const Vec3 v = p - c.frame.origin;
    double theta = std::atan2(dot(v, c.frame.y_axis), dot(v, c.frame.x_axis));
    // Whole turns at once: a range far from the principal angles must not take a long loop.
    const double lo = std::fmin(c.t0, c.t1);
    const double hi = std::fmax(c.t0, c.t1);
    // The slack keeps an angle that rounding left just below lo from being lifted a whole turn to
    // the far side.
    const double w = lo - 1e-9;
    if (theta < w && std::isfinite(w)) {
        // With lo = 10 and theta = 0, floor gives one turn, 6.28, and the loop adds the one still
        // lacking, 12.57.
        theta += (2.0 * kPi) * std::floor((w - theta) / (2.0 * kPi));
        while (theta < w) theta += (2.0 * kPi);
    }
    if (theta >= w + 2.0 * kPi && std::isfinite(w)) {
        theta -= (2.0 * kPi) * std::floor((theta - w) / (2.0 * kPi));
    }
    // Past the arc's end the nearer end is the one the angle reaches first either way round:
    // clamping to hi alone would measure to the far end of a point just before lo.
    if (theta > hi + 1e-9) theta = theta - hi <= lo + 2.0 * kPi - theta ? hi : lo;
    // Also trims the 1e-9 of slack that the tests above let pass at either end.
    theta = std::fmax(std::fmin(theta, hi), lo);
    const Vec3 q = c.frame.origin + c.frame.x_axis * (c.radius * std::cos(theta)) +
                   c.frame.y_axis * (c.radius * std::sin(theta));
    return distance(p, q);
}

double distance_to_nurbs(const NurbsCurve& c, const Vec3& p) {
    return distance(p, nurbs_curve_point(c, nurbs_curve_closest_param(c, p)));
}

}  // namespace

std::optional<Curve> join_bezier_pieces(std::span<const BezierSegment> pieces) {
    if (pieces.empty()) return std::nullopt;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    // Four zeros clamp the start, each piece adds its end three times, and one more closes the
    // vector. Two pieces give 4 + 3 + 3 + 1 = 11 knots for 7 cubic poles, which is 7 + 3 + 1.
    std::vector<double> knots{0.0, 0.0, 0.0, 0.0};
    poles.reserve(3 * pieces.size() + 1);
    weights.reserve(3 * pieces.size() + 1);
    knots.reserve(3 * pieces.size() + 5);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        const BezierSegment& s = pieces[j];
        for (const double w : s.weights) {
            if (!(w > 0.0)) return std::nullopt;
        }
        if (j == 0) {
            for (int i = 0; i < 4; ++i) {
                poles.push_back(s.poles[i]);
                weights.push_back(s.weights[i]);
            }
        } else {
            // Multiplying all weights of a rational piece by one factor leaves its shape alone. If
            // the last weight is 2 and the next piece starts at 1, its weights are doubled. The
            // check above keeps this division off zero.
            const double scale = weights.back() / s.weights[0];
            // Pole 0 is skipped because the previous piece's last pole stands in for it, so pieces
            // must be in order and meet end to end to keep their shape.
            for (int i = 1; i < 4; ++i) {
                poles.push_back(s.poles[i]);
                weights.push_back(s.weights[i] * scale);
            }
        }
        const double k = static_cast<double>(j + 1);
        knots.insert(knots.end(), 3, k);
    }
    knots.push_back(static_cast<double>(pieces.size()));
    NurbsCurve c = nurbs_curve_new(3, std::move(poles), std::move(weights), std::move(knots));
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    return Curve{Curve::Nurbs{std::move(c)}};
}

std::optional<double> distance_to_curve(const Curve& curve, const Vec3& point) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        return distance_to_segment(point, l->start, l->end);
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        return distance_to_circle(*c, point);
    }
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        return distance_to_nurbs(n->curve, point);
    }
    // A kind that yields no pieces, or pieces that cannot be joined, ends as an empty result.
    const std::vector<BezierSegment> pieces = curve_to_beziers(curve);
    const std::optional<Curve> joined = join_bezier_pieces(pieces);
    if (!joined) return std::nullopt;
    return distance_to_nurbs(std::get<Curve::Nurbs>(joined->kind).curve, point);
}

}  // namespace quillmont::anvilcrest
