/*
 * Turns profile segments into points, NURBS curves and Bezier pieces. Since a segment does not
 * store its start, the callers walk a loop with a current point, pass it in and advance it with
 * segment_end. Lines and arcs are computed directly, arcs through arc_sweep, while the other kinds
 * go through segment_to_nurbs and are lifted into 3D for the NURBS routines. Sampling uses either
 * a fixed count per curve or a count that segment_sample_count derives from a tolerance, and
 * segment ends are copied rather than evaluated so that neighbours share identical points.
 */
#include "quillmont-anvilcrest/profile/profile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont/conic.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr double kTwoPi = 2.0 * kPi;

std::uint64_t saturating_count(double f) {
    return saturate_cast<std::uint64_t>(f);
}

// The NURBS parameter of a normalised segment parameter.
double domain_parameter(const NurbsCurve& curve, double s) {
    // Splines may run over any knot range, so the parameter is stretched onto it: on a domain from
    // 2 to 6, s = 0.25 gives 3.
    const auto [a, b] = nurbs_curve_domain(curve);
    return a + s * (b - a);
}

Point2 xy(const Vec3& v) {
    return {v.x, v.y};
}

Vec3 place(const Frame& frame, const Point2& p) {
    return frame.origin + frame.x_axis * p.x + frame.y_axis * p.y;
}

}  // namespace

// A free-form segment without points ends where it began, which is why the start has to be passed
// in.
Point2 segment_end(const Segment& segment, const Point2& start) {
    return std::visit(
        Overloaded{
            [](const LineSegment& s) { return s.end; }, [](const ArcSegment& s) { return s.end; },
            [](const BezierSegment2& s) { return s.end; },
            [](const ConicSegment& s) { return s.end; },
            [&](const FreeFormSegment& s) { return s.points.empty() ? start : s.points.back(); }},
        segment);
}

// The whole loop is walked, not just its last segment, because a free-form segment without points
// takes its end from the one before. A loop with no segments ends at its start.
Point2 loop_end(const Profile& loop) {
    Point2 current = loop.start;
    for (const Segment& s : loop.segments) current = segment_end(s, current);
    return current;
}

// An empty result means a line or an arc, which callers handle by direct formulas. For the other
// kinds the start is put in front as the first control point.
std::optional<NurbsCurve2> segment_to_nurbs(const Segment& segment, const Point2& start) {
    return std::visit(
        Overloaded{[](const LineSegment&) -> std::optional<NurbsCurve2> { return std::nullopt; },
                   [](const ArcSegment&) -> std::optional<NurbsCurve2> { return std::nullopt; },
                   [&](const BezierSegment2& s) -> std::optional<NurbsCurve2> {
                       // Four equal knots at each end make this spline the same curve as the cubic
                       // Bezier, with domain 0 to 1.
                       return NurbsCurve2{
                           {start, s.c1, s.c2, s.end}, {0, 0, 0, 0, 1, 1, 1, 1}, std::nullopt, 3};
                   },
                   [&](const ConicSegment& s) -> std::optional<NurbsCurve2> {
                       // A conic is a rational quadratic: the ends have weight 1 and the control
                       // point carries the segment's weight.
                       return NurbsCurve2{{start, s.control, s.end},
                                          {0, 0, 0, 1, 1, 1},
                                          std::vector<double>{1.0, s.weight, 1.0},
                                          2};
                   },
                   [&](const FreeFormSegment& s) -> std::optional<NurbsCurve2> {
                       // Knots and weights are passed on as stored and must already count the
                       // start point, so three stored points need four weights.
                       NurbsCurve2 c{{start}, s.knots, s.weights, s.degree};
                       c.points.insert(c.points.end(), s.points.begin(), s.points.end());
                       return c;
                   }},
        segment);
}

// The points are given z = 0 so that the 3D curve routines can serve flat profiles; xy drops it
// again.
NurbsCurve lift_nurbs2(const NurbsCurve2& curve) {
    std::vector<Vec3> poles;
    poles.reserve(curve.points.size());
    for (const Point2& p : curve.points) poles.push_back({p.x, p.y, 0.0});
    return nurbs_curve_new(static_cast<std::size_t>(curve.degree), std::move(poles), curve.weights,
                           curve.knots);
}

// Checks sizes only, not knot order or values. A cubic with five points needs 5 + 3 + 1 = 9 knots
// and, if it has weights, five of them.
bool nurbs2_is_evaluable(const NurbsCurve2& curve) {
    const std::size_t n = curve.points.size();
    const std::uint64_t p = curve.degree;
    if (p == 0 || n < p + 1) return false;
    if (curve.weights && curve.weights->size() != n) return false;
    return curve.knots.size() == n + p + 1;
}

// Returns true when a bad segment is found. Lines and arcs have no NURBS form and are passed over.
bool find_unevaluable_segment(const std::vector<Segment>& segments, const Point2& start) {
    Point2 current = start;
    for (const Segment& s : segments) {
        const auto nurbs = segment_to_nurbs(s, current);
        if (nurbs && !nurbs2_is_evaluable(*nurbs)) return true;
        current = segment_end(s, current);
    }
    return false;
}

// The angles come back so that a1 - a0 has the sign of the turn: positive counter-clockwise,
// negative clockwise. The radius is measured from the start point alone.
ArcSweep arc_sweep(const ArcSegment& arc, const Point2& start) {
    const Point2 d0 = start - arc.centre;
    const Point2 d1 = arc.end - arc.centre;
    const double a0 = std::atan2(d0.y, d0.x);
    double a1 = std::atan2(d1.y, d1.x);
    // atan2 returns angles within half a turn of zero, so an arc crossing the negative x axis
    // needs a full turn added. Counter-clockwise from 135 to -135 degrees, the end becomes 225 and
    // the sweep 90. Equal angles also shift, so an arc that ends where it starts is a full circle.
    if (arc.ccw != 0 && a0 >= a1) a1 += kTwoPi;
    if (arc.ccw == 0 && a0 <= a1) a1 -= kTwoPi;
    return {a0, a1, length(d0)};
}

Point2 segment_point(const Segment& segment, const Point2& start, double t) {
    // The two ends are returned exactly as stored. Evaluating them would bring in rounding, and
    // adjoining segments would no longer share the same point.
    if (t == 0.0) return start;
    if (t == 1.0) return segment_end(segment, start);
    if (const auto* line = std::get_if<LineSegment>(&segment))
        return start + (line->end - start) * t;
    if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
        const ArcSweep sweep = arc_sweep(*arc, start);
        const double a = sweep.a0 + t * (sweep.a1 - sweep.a0);
        return arc->centre + Point2{std::cos(a), std::sin(a)} * sweep.radius;
    }
    const auto nurbs = segment_to_nurbs(segment, start);
    if (!nurbs) throw InternalFault("a free-form segment");
    const NurbsCurve curve = lift_nurbs2(*nurbs);
    return xy(nurbs_curve_point(curve, domain_parameter(curve, t)));
}

std::uint64_t segment_sample_count(const Segment& segment, const Point2& start, double tolerance) {
    // The floor keeps the divisions below finite for a zero or negative tolerance, and fmax also
    // replaces a NaN with it.
    const double tol = std::fmax(tolerance, 1e-12);
    const auto floor_one = [](double f) {
        return std::max<std::uint64_t>(1, saturating_count(std::ceil(f)));
    };
    return std::visit(
        Overloaded{
            [](const LineSegment&) -> std::uint64_t { return 1; },
            [&](const ArcSegment& arc) {
                const ArcSweep sweep = arc_sweep(arc, start);
                // A chord across angle s strays from its circle by r(1 - cos(s/2)), and solving
                // for s gives this step. With radius 1 and tolerance 0.01 it is about 0.283, so a
                // full circle takes 23 chords. The 1e-9 floor avoids a division by zero when tol /
                // radius is too small to change 1.0.
                const double step =
                    tol >= sweep.radius
                        ? kPi
                        : std::fmax(2.0 * std::acos(1.0 - tol / sweep.radius), 1e-9);
                return floor_one(std::fabs(sweep.a1 - sweep.a0) / step);
            },
            [&](const BezierSegment2& b) {
                // The second differences of the control points bound the curve's bending, and the
                // chord error over n equal steps is at most 0.75 d / n^2, where 0.75 is 3 * 2 / 8
                // for degree 3. With d = 1 and tolerance 0.01 that is sqrt(75), rounded up to 9.
                const double d1 = length(start - b.c1 * 2.0 + b.c2);
                const double d2 = length(b.c1 - b.c2 * 2.0 + b.end);
                return floor_one(std::sqrt(0.75 * std::fmax(d1, d2) / tol));
            },
            [&](const ConicSegment& c) {
                // The same estimate for degree 2, where the factor is 2 * 1 / 8 = 0.25: d = 2 and
                // tolerance 0.01 give sqrt(50), rounded up to 8.
                const double d = length(start - c.control * 2.0 + c.end);
                return floor_one(std::sqrt(0.25 * d / tol));
            },
            [&](const FreeFormSegment& f) -> std::uint64_t {
                // The same estimate is taken over the whole control polygon, using its largest
                // second difference. Fewer than three points, or points evenly spaced on a line,
                // give one step for each knot span.
                std::vector<Point2> poly{start};
                poly.insert(poly.end(), f.points.begin(), f.points.end());
                double largest = 0.0;
                for (std::size_t i = 0; i + 2 < poly.size(); ++i)
                    largest = std::fmax(largest, length(poly[i] - poly[i + 1] * 2.0 + poly[i + 2]));
                const double d = static_cast<double>(std::max<std::uint64_t>(f.degree, 2));
                const std::uint64_t k = std::max<std::uint64_t>(
                    1, saturating_count(std::ceil(std::sqrt(largest * d * (d - 1.0) / 8.0 / tol))));
                std::uint64_t interior = 0;
                const std::size_t len = f.knots.size();
                // Knots beyond the degree + 1 at each end are interior ones. This test also keeps
                // the subtraction for the last index from wrapping round on short knot lists.
                if (f.degree < len && len > 2 * f.degree + 2) {
                    const std::size_t first = static_cast<std::size_t>(f.degree) + 1;
                    const std::size_t last = len - static_cast<std::size_t>(f.degree) - 1;
                    // Repeated knots count once. For a cubic with knots 0,0,0,0,1,1,2,2,2,2 the
                    // range covers the two 1s, giving one interior knot, two spans and 2k steps.
                    for (std::size_t i = first; i < last; ++i)
                        if (i == first || f.knots[i] != f.knots[i - 1]) ++interior;
                }
                // k x (E + 1), saturating.
                if (interior + 1 > std::numeric_limits<std::uint64_t>::max() / k)
                    return std::numeric_limits<std::uint64_t>::max();
                return std::max<std::uint64_t>(1, k * (interior + 1));
            }},
        segment);
}

// Each curve is cut into count pieces, equal in parameter rather than length, and a line adds just
// its end. A count of 0 is treated as 1, and holes are not sampled.
std::vector<Point2> sample_loop(const Profile& profile, std::uint64_t count) {
    const std::uint64_t m = std::max<std::uint64_t>(count, 1);
    // Reserved for a loop of lines (one point each), the common long case; curves grow it.
    std::vector<Point2> out;
    out.reserve(profile.segments.size() + 1);
    out.push_back(profile.start);
    Point2 current = profile.start;
    for (const Segment& segment : profile.segments) {
        const Point2 end = segment_end(segment, current);
        if (std::holds_alternative<LineSegment>(segment)) {
            out.push_back(end);
        } else if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
            const ArcSweep sweep = arc_sweep(*arc, current);
            for (std::uint64_t i = 1; i < m; ++i) {
                const double a = sweep.a0 + (static_cast<double>(i) / static_cast<double>(m)) *
                                                (sweep.a1 - sweep.a0);
                out.push_back(arc->centre + Point2{std::cos(a), std::sin(a)} * sweep.radius);
            }
            out.push_back(end);
        } else {
            const auto nurbs = segment_to_nurbs(segment, current);
            if (!nurbs) throw InternalFault("Line and Arc are the only non-free-form segments");
            // A spline that fails the size check adds only its end point, so it is sampled as a
            // straight step and the loop stays connected.
            if (nurbs2_is_evaluable(*nurbs)) {
                const NurbsCurve curve = lift_nurbs2(*nurbs);
                for (std::uint64_t i = 1; i < m; ++i)
                    out.push_back(xy(nurbs_curve_point(
                        curve,
                        domain_parameter(curve, static_cast<double>(i) / static_cast<double>(m)))));
            }
            out.push_back(end);
        }
        current = end;
    }
    // The polygon is implicitly closed, so a last point exactly equal to the start is dropped. A
    // full circle with count 4 yields four points, not five. A nearly equal point stays.
    if (out.size() > 1 && out.back() == profile.start) out.pop_back();
    return out;
}

std::vector<Point2> sample_loop_within(const Profile& profile, double tolerance) {
    return sample_segments_within(profile.segments, profile.start, tolerance);
}

// Each segment gets its own step count here, unlike sample_loop, so flat curves stay short while
// tight ones get more points.
std::vector<Point2> sample_segments_within(const std::vector<Segment>& segments,
                                           const Point2& start, double tolerance) {
    std::vector<Point2> out{start};
    Point2 current = start;
    out.reserve(segments.size() + 1);
    for (const Segment& segment : segments) {
        // A line is its end alone, whatever the tolerance: the common case skips the count.
        if (const auto* line = std::get_if<LineSegment>(&segment)) {
            out.push_back(line->end);
            current = line->end;
            continue;
        }
        const std::uint64_t k = segment_sample_count(segment, current, tolerance);
        const Point2 end = segment_end(segment, current);
        if (std::holds_alternative<LineSegment>(segment) ||
            std::holds_alternative<ArcSegment>(segment)) {
            // The last step has i / k exactly 1, for which segment_point returns the stored end.
            for (std::uint64_t i = 1; i <= k; ++i)
                out.push_back(segment_point(segment, current,
                                            static_cast<double>(i) / static_cast<double>(k)));
        } else {
            // Lifted once for all its samples: segment_point would lift the curve per point.
            const auto nurbs = segment_to_nurbs(segment, current);
            if (!nurbs) throw InternalFault("a free-form segment");
            const NurbsCurve curve = lift_nurbs2(*nurbs);
            for (std::uint64_t i = 1; i < k; ++i)
                out.push_back(xy(nurbs_curve_point(
                    curve,
                    domain_parameter(curve, static_cast<double>(i) / static_cast<double>(k)))));
            out.push_back(end);
        }
        current = end;
    }
    if (out.size() >= 2 && out.back() == start) out.pop_back();
    return out;
}

// Three or more points get a closing line unless the last already equals the first, so three
// corners give three lines. Two points stay a single open line, and one point gives a start with
// no segments.
Profile polyline_loop(const std::vector<Point2>& points) {
    Profile out;
    if (points.empty()) return out;
    out.start = points.front();
    for (std::size_t i = 1; i < points.size(); ++i) out.segments.push_back(LineSegment{points[i]});
    // NaN coordinates compare unequal, so such a loop gets its closing line too.
    if (points.size() > 2 && !(points.back() == points.front()))
        out.segments.push_back(LineSegment{points.front()});
    return out;
}

// A line is written as a cubic so that callers get one type for straight and curved segments.
std::vector<BezierSegment> placed_line_bezier(const Frame& frame, const Point2& start,
                                              const Point2& end) {
    return {straight_cubic(place(frame, start), place(frame, end))};
}

std::vector<BezierSegment> place_segment_curve(const Segment& segment, const Point2& start,
                                               const Frame& frame) {
    const Point2 end = segment_end(segment, start);
    if (std::holds_alternative<LineSegment>(segment)) return placed_line_bezier(frame, start, end);
    if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
        const ArcSweep sweep = arc_sweep(*arc, start);
        // The radius is passed for both axes, which makes a circle, and the signed range from a0
        // to a1 carries the direction of the turn.
        return arc_to_beziers(place(frame, arc->centre), frame.x_axis, frame.y_axis, sweep.radius,
                              sweep.radius, sweep.a0, sweep.a1);
    }
    const auto nurbs = segment_to_nurbs(segment, start);
    if (!nurbs) return placed_line_bezier(frame, start, end);
    // Placing the control points places the whole curve, since a NURBS curve follows any affine
    // map of its points. Knots and weights therefore stay as they are.
    std::vector<Vec3> poles;
    poles.reserve(nurbs->points.size());
    for (const Point2& p : nurbs->points) poles.push_back(place(frame, p));
    const NurbsCurve curve = nurbs_curve_new(static_cast<std::size_t>(nurbs->degree),
                                             std::move(poles), nurbs->weights, nurbs->knots);
    // An invalid curve becomes a straight piece from start to end, so the pieces on either side
    // still connect.
    if (!nurbs_curve_is_valid(curve)) return placed_line_bezier(frame, start, end);
    std::vector<BezierSegment> out;
    for (const BezierSpan& span : nurbs_curve_to_beziers(curve)) out.push_back(span.segment);
    return out;
}

std::vector<std::vector<BezierSegment>> profile_to_curves(const Profile& profile) {
    std::vector<std::vector<BezierSegment>> out;
    const Frame identity{};
    std::vector<BezierSegment> outer;
    Point2 current = profile.start;
    for (const Segment& s : profile.segments) {
        auto pieces = place_segment_curve(s, current, identity);
        outer.insert(outer.end(), pieces.begin(), pieces.end());
        current = segment_end(s, current);
    }
    // A loop that produces no pieces adds no list, so positions in the result need not match hole
    // numbers. Holes follow the outer loop and are flattened recursively.
    if (!outer.empty()) out.push_back(std::move(outer));
    for (const Profile& hole : profile.holes) {
        auto lists = profile_to_curves(hole);
        for (auto& list : lists) out.push_back(std::move(list));
    }
    return out;
}

// One count serves all the loops: the largest that any segment of the outer loop or its holes
// needs. If two arcs need 23 and 9 pieces, both get 23. The cap of 4096 limits the output and
// overrides a very fine tolerance.
std::vector<Polyline2> profile_polylines(const Profile& profile, double tolerance) {
    std::uint64_t count = 1;
    const auto visit_loop = [&](const Profile& loop) {
        Point2 current = loop.start;
        for (const Segment& s : loop.segments) {
            count = std::max(count, segment_sample_count(s, current, tolerance));
            current = segment_end(s, current);
        }
    };
    visit_loop(profile);
    for (const Profile& hole : profile.holes) visit_loop(hole);
    return loop_polylines(profile, std::min<std::uint64_t>(count, 4096));
}

// The outer loop comes first, then the holes. Loops without segments are skipped, so the result
// can be shorter than the number of loops.
std::vector<Polyline2> loop_polylines(const Profile& profile, std::uint64_t count) {
    std::vector<Polyline2> out;
    const auto one = [&](const Profile& loop) {
        if (loop.segments.empty()) return;
        Profile outer_only{loop.segments, {}, loop.start};
        Polyline2 line{sample_loop(outer_only, count), 0};
        // Closeness is judged against the largest sampled coordinate, at least 1, so the bulge of
        // a curve counts as well as its ends.
        double largest = 1.0;
        for (const Point2& p : line.points)
            largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
        const double eps = 1e-9 * largest;
        // A closed polyline repeats its start as the last point, and an open one keeps its own end
        // with closed left at 0.
        if (distance(loop_end(loop), loop.start) <= eps) {
            // sample_loop removes an exact repeat of the start but not a near one. For (0,0),
            // (1,0), (0,1), (1e-12,0) the last point is taken off and replaced by (0,0), which
            // avoids a tiny extra edge.
            if (line.points.size() > 1 && distance(line.points.back(), loop.start) <= eps)
                line.points.pop_back();
            line.points.push_back(loop.start);
            line.closed = 1;
        }
        out.push_back(std::move(line));
    };
    one(profile);
    for (const Profile& hole : profile.holes) one(hole);
    return out;
}

}  // namespace quillmont::anvilcrest
