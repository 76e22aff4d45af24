/*
 * Turns pieces of edge curves into runs of profile segments in the xy plane. point_piece_segments
 * starts from points along an edge: it maps the edge's curve into the plane's axes, finds the
 * parameters of the end points, reads the direction from the second point where the curve can
 * close on itself, and falls back to straight lines when it has no usable curve.
 * curve_span_segments converts a known parameter range and cuts NURBS spans with
 * split_homogeneous_bezier.
 */
#include "quillmont-anvilcrest/sweep/trim_segments.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmont/nurbs/bezier_conversion.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kTrimTurn = 2.0 * std::numbers::pi;

Point2 xy(const Vec3& p) {
    return {p.x, p.y};
}
Point2 at(const Curve& curve, double t) {
    return xy(curve_point(curve, t));
}

SegmentRun polyline_run(const std::vector<Point2>& points) {
    SegmentRun run{points.front(), {}};
    for (std::size_t i = 1; i < points.size(); ++i)
        run.segments.emplace_back(LineSegment{points[i]});
    return run;
}

// Kinds other than line, circle and NURBS give nullopt, which point_piece_segments answers with
// straight lines. The map is affine and leaves weights, knots and circle angles alone, so
// parameters keep their meaning.
std::optional<Curve> curve_in_plane(const Curve& curve, const Frame& f) {
    auto map = [&](const Vec3& q) {
        return Vec3{dot(q - f.origin, f.x_axis), dot(q - f.origin, f.y_axis), 0.0};
    };
    auto dir = [&](const Vec3& d) { return Vec3{dot(d, f.x_axis), dot(d, f.y_axis), 0.0}; };
    if (const auto* line = std::get_if<Curve::Line>(&curve.kind)) {
        return Curve{Curve::Line{map(line->start), map(line->end)}};
    }
    if (const auto* circle = std::get_if<Curve::Circle>(&curve.kind)) {
        const Vec3 x = dir(circle->frame.x_axis);
        const Vec3 y = dir(circle->frame.y_axis);
        // A tilted circle projects to an ellipse, so both axes must keep nearly full length: a
        // tilt of 2 degrees (0.9994) passes, one of 3 degrees (0.9986) does not.
        if (!(length(x) >= 0.999 && length(y) >= 0.999)) return std::nullopt;
        return Curve{Curve::Circle{circle->radius, circle->t0, circle->t1,
                                   Frame{map(circle->frame.origin), x, y, cross(x, y)}}};
    }
    if (const auto* nurbs = std::get_if<Curve::Nurbs>(&curve.kind)) {
        std::vector<Vec3> poles;
        for (const Vec3& p : nurbs->curve.poles) poles.push_back(map(p));
        return Curve{Curve::Nurbs{nurbs_curve_new(nurbs->curve.degree, std::move(poles),
                                                  nurbs->curve.weights, nurbs->curve.knots)}};
    }
    return std::nullopt;
}

}  // namespace

// De Casteljau's scheme: the first point of each level goes to the left part, the last to the
// right. For 0, 2, 4 at t = 0.5 the levels are 0 2 4, then 1 3, then 2, so the left is 0 1 2 and
// the right, collected as 4 3 2, is turned to 2 3 4.
std::pair<std::vector<Homogeneous>, std::vector<Homogeneous>> split_homogeneous_bezier(
    const std::vector<Homogeneous>& points, double t) {
    std::vector<Homogeneous> left;
    std::vector<Homogeneous> right;
    std::vector<Homogeneous> level = points;
    while (!level.empty()) {
        left.push_back(level.front());
        right.push_back(level.back());
        std::vector<Homogeneous> next;
        for (std::size_t i = 0; i + 1 < level.size(); ++i) {
            Homogeneous q{};
            for (int k = 0; k < 4; ++k) q[k] = level[i][k] + t * (level[i + 1][k] - level[i][k]);
            next.push_back(q);
        }
        level = std::move(next);
    }
    std::reverse(right.begin(), right.end());
    return {left, right};
}

// A range with t0 > t1 already runs backwards, and reversed turns it once more; s and e are the
// ends in travel order.
KernelResult<SegmentRun> curve_span_segments(const Curve& curve, double t0, double t1,
                                             bool reversed) {
    const double s = reversed ? t1 : t0;
    const double e = reversed ? t0 : t1;
    return std::visit(
        [&](const auto& kind) -> KernelResult<SegmentRun> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Curve::Line>) {
                return SegmentRun{at(curve, s), {LineSegment{at(curve, e)}}};
            } else if constexpr (std::is_same_v<K, Curve::Circle>) {
                const Vec3& x = kind.frame.x_axis;
                const Vec3& y = kind.frame.y_axis;
                // The axes tell whether the parameter grows counter-clockwise, and a falling range
                // flips that: x = (1, 0), y = (0, -1) grows clockwise, so going from 1 to 0 is
                // counter-clockwise.
                const bool ccw = (x.x * y.y > x.y * y.x) != (e < s);
                return SegmentRun{at(curve, s),
                                  {ArcSegment{at(curve, e), xy(kind.frame.origin),
                                              static_cast<std::uint8_t>(ccw ? 1 : 0)}}};
            } else if constexpr (std::is_same_v<K, Curve::Nurbs>) {
                const double lo = std::min(t0, t1);
                const double hi = std::max(t0, t1);
                std::vector<std::pair<std::array<Vec3, 4>, std::array<double, 4>>> kept;
                for (const BezierSpan& span : nurbs_curve_to_beziers(kind.curve)) {
                    // Spans that overlap the range by no more than 1e-12 are dropped, so a range
                    // ending on a knot adds no sliver.
                    if (!(span.t1 > lo + 1e-12 && span.t0 < hi - 1e-12)) continue;
                    const double a = std::clamp((lo - span.t0) / (span.t1 - span.t0), 0.0, 1.0);
                    const double b = std::clamp((hi - span.t0) / (span.t1 - span.t0), 0.0, 1.0);
                    std::vector<Homogeneous> h;
                    for (int i = 0; i < 4; ++i) {
                        const Vec3& p = span.segment.poles[i];
                        const double w = span.segment.weights[i];
                        // Poles are multiplied by their weights so that the linear steps of the
                        // split stay exact for rational curves.
                        h.push_back({p.x * w, p.y * w, p.z * w, w});
                    }
                    const auto right = split_homogeneous_bezier(h, a).second;
                    // The right part covers a .. 1, so b is rescaled to it: with a span 2 .. 4 and
                    // a range 2.5 .. 3.5, a = 0.25, b = 0.75 and m = 0.5 / 0.75 = 2/3. The test
                    // avoids dividing by zero when a reaches 1.
                    const double m = std::abs(1.0 - a) < 1e-15 ? 0.0 : (b - a) / (1.0 - a);
                    const auto part = split_homogeneous_bezier(right, m).first;
                    std::array<Vec3, 4> poles{};
                    std::array<double, 4> weights{};
                    for (int i = 0; i < 4; ++i) {
                        const double w = part[i][3];
                        weights[i] = w;
                        poles[i] = std::abs(w) > 1e-300
                                       ? Vec3{part[i][0] / w, part[i][1] / w, part[i][2] / w}
                                       : Vec3{};
                    }
                    kept.emplace_back(poles, weights);
                }
                if (kept.empty()) {
                    return kernel_error(KernelError::DegenerateProfile{
                        "extrude_faces: a trim on a NURBS spans none of it"});
                }
                if (s > e) {
                    std::reverse(kept.begin(), kept.end());
                    for (auto& [poles, weights] : kept) {
                        std::reverse(poles.begin(), poles.end());
                        std::reverse(weights.begin(), weights.end());
                    }
                }
                SegmentRun run{xy(kept.front().first[0]), {}};
                for (const auto& [poles, weights] : kept) {
                    // The first pole is already the end of the segment before it, so three points
                    // go with four weights.
                    run.segments.emplace_back(
                        FreeFormSegment{{xy(poles[1]), xy(poles[2]), xy(poles[3])},
                                        {0, 0, 0, 0, 1, 1, 1, 1},
                                        std::vector<double>(weights.begin(), weights.end()),
                                        3});
                }
                return run;
            } else if constexpr (std::is_same_v<K, Curve::Ellipse>) {
                return kernel_error(KernelError::UnsupportedCurve{"Ellipse"});
            } else if constexpr (std::is_same_v<K, Curve::Parabola>) {
                return kernel_error(KernelError::UnsupportedCurve{"Parabola"});
            } else if constexpr (std::is_same_v<K, Curve::Hyperbola>) {
                return kernel_error(KernelError::UnsupportedCurve{"Hyperbola"});
            } else if constexpr (std::is_same_v<K, Curve::Sampled>) {
                return kernel_error(KernelError::UnsupportedCurve{"Sampled"});
            } else if constexpr (std::is_same_v<K, Curve::Trimmed>) {
                return kernel_error(KernelError::UnsupportedCurve{"Trimmed"});
            } else {
                return kernel_error(KernelError::UnsupportedCurve{std::string(kind.kind_text)});
            }
        },
        curve.kind);
}

// Expects a curve already lying in the xy plane. A line gives the foot of the perpendicular, not
// clamped to its ends: (1, 3) on the line from (0, 0) to (4, 0) gives 0.25.
std::optional<double> curve_param_of_point(const Curve& curve, const Point2& p) {
    if (const auto* line = std::get_if<Curve::Line>(&curve.kind)) {
        const Point2 a = xy(line->start);
        const Point2 d = xy(line->end) - a;
        if (!(dot(d, d) > 0.0)) return std::nullopt;
        return dot(p - a, d) / dot(d, d);
    }
    if (const auto* circle = std::get_if<Curve::Circle>(&curve.kind)) {
        const Vec3& c = circle->frame.origin;
        const Vec3& x = circle->frame.x_axis;
        const Vec3& y = circle->frame.y_axis;
        // The angle is taken from the circle's x axis, negated if the axes turn clockwise, then
        // shifted by whole turns towards t0 .. t1: with a range of pi .. 2 pi, -pi / 2 becomes 3
        // pi / 2.
        double theta = std::atan2(p.y - c.y, p.x - c.x) - std::atan2(x.y, x.x);
        if (x.x * y.y < x.y * y.x) theta = -theta;
        while (theta < circle->t0 - 1e-9) theta += kTrimTurn;
        while (theta > circle->t1 + 1e-9) theta -= kTrimTurn;
        return theta;
    }
    if (const auto* nurbs = std::get_if<Curve::Nurbs>(&curve.kind)) {
        return nurbs_curve_closest_param(nurbs->curve, {p.x, p.y, 0.0});
    }
    return std::nullopt;
}

// points must not be empty; a single point gives a run without segments.
KernelResult<SegmentRun> point_piece_segments(const std::vector<Point2>& points,
                                              std::optional<std::uint64_t> edge_curve,
                                              const std::vector<Curve>& curves,
                                              const Frame& plane) {
    const std::size_t n = points.size();
    if (n < 2) return SegmentRun{points.front(), {}};
    std::optional<Curve> c;
    if (edge_curve && *edge_curve < curves.size()) c = curve_in_plane(curves[*edge_curve], plane);
    if (!c) return polyline_run(points);
    const auto t0 = curve_param_of_point(*c, points.front());
    const auto t1 = curve_param_of_point(*c, points.back());
    if (!t0 || !t1) return polyline_run(points);
    const bool closed_piece = distance(points.back(), points.front()) < 1e-9;
    if (std::holds_alternative<Curve::Line>(c->kind))
        return curve_span_segments(*c, *t0, *t1, false);
    if (const auto* circle = std::get_if<Curve::Circle>(&c->kind)) {
        const auto tm = curve_param_of_point(*c, points[1]);
        if (!tm) return polyline_run(points);
        // The signed step to the second point, brought within half a turn, gives the direction
        // even across the seam: from 6.0 to 0.1 the difference -5.9 becomes about 0.38, a forward
        // step. The first two points must therefore lie less than half a turn apart.
        double d = std::fmod(*tm - *t0, kTrimTurn);
        if (d > std::numbers::pi) d -= kTrimTurn;
        if (d <= -std::numbers::pi) d += kTrimTurn;
        const Vec3& x = circle->frame.x_axis;
        const Vec3& y = circle->frame.y_axis;
        const bool ccw = (d > 0.0) != (x.y * y.x >= x.x * y.y);
        const Point2 centre = xy(circle->frame.origin);
        const auto flag = static_cast<std::uint8_t>(ccw ? 1 : 0);
        if (n > 2 && closed_piece) {
            // A full circle starts and ends at one point, so it is split into two arcs at the
            // point half a turn on.
            const Point2 mid = at(*c, d > 0.0 ? *t0 + std::numbers::pi : *t0 - std::numbers::pi);
            return SegmentRun{
                points.front(),
                {ArcSegment{mid, centre, flag}, ArcSegment{points.front(), centre, flag}}};
        }
        return SegmentRun{points.front(), {ArcSegment{points.back(), centre, flag}}};
    }
    const NurbsCurve& nurbs = std::get<Curve::Nurbs>(c->kind).curve;
    // Has to come before the two knot reads below, which index by degree and by pole count.
    if (nurbs.poles.empty() || nurbs.knots.size() <= nurbs.poles.size() ||
        nurbs.knots.size() <= nurbs.degree) {
        return polyline_run(points);
    }
    const double ka = nurbs.knots[nurbs.degree];
    const double kb = nurbs.knots[nurbs.poles.size()];
    // An open curve, or a piece of two points, goes directly from t0 to t1; otherwise the second
    // point has to tell which way round.
    if (!(n > 2 && distance(at(*c, ka), at(*c, kb)) < 1e-9)) {
        return curve_span_segments(*c, *t0, *t1, false);
    }
    const auto tm = curve_param_of_point(*c, points[1]);
    if (!tm) return polyline_run(points);
    const double span = kb - ka;
    // The forward distance to the second point, wrapped into one period: on 0 .. 1, from 0.9 to
    // 0.1 is 0.2, so forward, and from 0.1 to 0.9 is 0.8, so backward.
    double r = std::fmod(*tm - *t0, span);
    if (r < 0.0) r += std::abs(span);
    const bool forward = r < span / 2.0;
    const double tol = std::max(span, 1.0) * 1e-9;
    std::vector<std::pair<double, double>> ranges;
    // Once round from the seam keeps the curve as one segment with its own degree and knots, not
    // cut into cubics.
    if (closed_piece && std::abs(*t0 - ka) < tol) {
        std::vector<Vec3> poles = nurbs.poles;
        std::vector<double> weights = nurbs.weights;
        std::vector<double> knots = nurbs.knots;
        if (!forward) {
            std::reverse(poles.begin(), poles.end());
            std::reverse(weights.begin(), weights.end());
            const std::size_t m = knots.size();
            // Mirrors the knots to match the turned poles: 0, 0, 0.3, 1, 1 becomes 0, 0, 0.7, 1,
            // 1.
            for (std::size_t i = 0; i < m; ++i) knots[i] = ka + kb - nurbs.knots[m - 1 - i];
        }
        FreeFormSegment whole;
        for (std::size_t i = 1; i < poles.size(); ++i) whole.points.push_back(xy(poles[i]));
        whole.knots = std::move(knots);
        whole.weights = std::move(weights);
        whole.degree = nurbs.degree;
        return SegmentRun{xy(poles.front()), {std::move(whole)}};
    }
    if (closed_piece) {
        ranges = forward ? std::vector<std::pair<double, double>>{{*t0, kb}, {ka, *t0}}
                         : std::vector<std::pair<double, double>>{{*t0, ka}, {kb, *t0}};
    } else if (forward != (*t0 > *t1)) {
        ranges = {{*t0, *t1}};
    } else {
        // The way passes the seam and takes two ranges: on 0 .. 1, forward from 0.8 to 0.2 gives
        // 0.8 .. 1 and 0 .. 0.2, backward from 0.2 to 0.8 gives 0.2 .. 0 and 1 .. 0.8.
        ranges = forward ? std::vector<std::pair<double, double>>{{*t0, kb}, {ka, *t1}}
                         : std::vector<std::pair<double, double>>{{*t0, ka}, {kb, *t1}};
    }
    SegmentRun run{points.front(), {}};
    for (const auto& [a, b] : ranges) {
        // A piece ending on the seam leaves an empty range, for which curve_span_segments would
        // return an error.
        if (!(std::abs(b - a) >= tol)) continue;
        auto part = curve_span_segments(*c, a, b, false);
        if (!part) return part;
        run.segments.insert(run.segments.end(), part->segments.begin(), part->segments.end());
    }
    return run;
}

}  // namespace quillmont::anvilcrest
