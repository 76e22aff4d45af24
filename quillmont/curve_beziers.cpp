/*
 * Converts curves to cubic Bezier segments with weights, either whole or between two given end
 * points. Lines and conics go through formulas and NURBS curves through their Bezier spans, while
 * sampled curves become straight cubics. The whole-curve conversions share exact_beziers; the one
 * between end points derives its own parameter range from those points. Trimmed wrappers are
 * stripped in loops, and where direction matters each reversed wrapper flips it.
 */
#include "quillmont/curve_beziers.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont/conic.hpp"
#include "quillmont/flatten.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"

namespace quillmont {

namespace {

// Joins neighbouring points, so n points give n − 1 segments and fewer than two give none.
std::vector<BezierSegment> straight_pieces(std::span<const Vec3> points) {
    std::vector<BezierSegment> out;
    for (std::size_t i = 1; i < points.size(); ++i)
        out.push_back(straight_cubic(points[i - 1], points[i]));
    return out;
}

// An arc that conic_arc_to_bezier cannot convert gives an empty list.
std::vector<BezierSegment> conic_piece(const Curve& curve, double t0, double t1) {
    if (const auto seg = conic_arc_to_bezier(curve, t0, t1)) return {*seg};
    return {};
}

std::vector<BezierSegment> span_segments(const NurbsCurve& curve) {
    std::vector<BezierSegment> out;
    for (const BezierSpan& s : nurbs_curve_to_beziers(curve)) out.push_back(s.segment);
    return out;
}

// The exact kinds, shared by both whole-curve conversions; none for the others.
std::optional<std::vector<BezierSegment>> exact_beziers(const Curve& curve) {
    // Expects the wrappers to be stripped already: a trimmed curve matches no branch and gives
    // nullopt.
    if (const auto* line = std::get_if<Curve::Line>(&curve.kind)) {
        return std::vector{straight_cubic(line->start, line->end)};
    }
    if (const auto* c = std::get_if<Curve::Circle>(&curve.kind)) {
        const Frame& f = c->frame;
        return arc_to_beziers(f.origin, f.x_axis, f.y_axis, c->radius, c->radius, c->t0, c->t1);
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&curve.kind)) {
        const Frame& f = e->frame;
        return arc_to_beziers(f.origin, f.x_axis, f.y_axis, e->a, e->b, e->t0, e->t1);
    }
    if (const auto* p = std::get_if<Curve::Parabola>(&curve.kind)) {
        // A failed conversion returns an empty list and not nullopt, so callers take it as the
        // final answer and try no other kind.
        return conic_piece(curve, p->t0, p->t1);
    }
    if (const auto* h = std::get_if<Curve::Hyperbola>(&curve.kind)) {
        return conic_piece(curve, h->t0, h->t1);
    }
    return std::nullopt;
}

}  // namespace

// Each weight must move with its pole, or the reversed segment would trace a different curve.
BezierSegment reversed_segment(const BezierSegment& s) {
    return {{s.poles[3], s.poles[2], s.poles[1], s.poles[0]},
            {s.weights[3], s.weights[2], s.weights[1], s.weights[0]}};
}

// Appends the end of each accepted piece but never the start, so the caller must put the first
// point into output beforehand.
void curve_adaptive_polyline(const Curve& curve, double t0, double t1, double tolerance,
                             std::uint32_t depth, std::vector<Vec3>& output) {
    const Vec3 p0 = curve_point(curve, t0);
    const Vec3 p1 = curve_point(curve, t1);
    const double tm = (t0 + t1) * 0.5;
    const Vec3 pm = curve_point(curve, tm);
    // The midpoint alone misses a piece whose middle lies on the chord (an S shape), and the
    // quarter points miss a cubic piece that bulges between them: the eighths must lie within
    // the tolerance too, with room for the few hundredths more that a cubic piece bulges
    // between probes an eighth apart.
    const auto near_chord = [&](double f) {
        const Vec3 q = f == 0.5 ? pm : curve_point(curve, t0 + f * (t1 - t0));
        return distance_to_segment(q, p0, p1) <= 0.96 * tolerance;
    };
    bool near = true;
    // The midpoint comes first because it is already computed, and the first failing probe ends
    // the test.
    for (const double f : {0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875}) {
        if (!(near = near_chord(f))) break;
    }
    // The depth bounds the work, so a NaN or unreachable tolerance still ends.
    if (depth > 11 || near) {
        output.push_back(p1);
        return;
    }
    // The first half must run before the second to keep the points in curve order; their shared
    // midpoint is added once, as the end of the first half.
    curve_adaptive_polyline(curve, t0, tm, tolerance, depth + 1, output);
    curve_adaptive_polyline(curve, tm, t1, tolerance, depth + 1, output);
}

// The tolerance matters only for sampled curves. An unsupported curve or an empty box gives no
// segments.
std::vector<BezierSegment> curve_to_beziers_tol(const Curve& curve_in, double tolerance) {
    // Wrappers nest without bound in files: walk them, counting the reversals.
    const Curve* c = &curve_in;
    bool reverse = false;
    while (const auto* t = std::get_if<Curve::Trimmed>(&c->kind)) {
        // Two reversed wrappers cancel out, so only the parity is kept.
        if (!t->same_sense) reverse = !reverse;
        c = t->basis.get();
        if (!c) return {};
    }
    const Curve& curve = *c;
    std::vector<BezierSegment> out;
    if (auto exact = exact_beziers(curve)) {
        out = std::move(*exact);
    } else if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        out = span_segments(n->curve);
    } else if (std::holds_alternative<Curve::Sampled>(curve.kind)) {
        const auto [t0, t1] = curve_domain(curve);
        std::vector<Vec3> points{curve_point(curve, t0)};
        // The floor keeps a zero or negative tolerance from splitting straight stretches down to
        // the depth limit over rounding error.
        curve_adaptive_polyline(curve, t0, t1, std::max(tolerance, 1e-12), 0, points);
        out = straight_pieces(points);
    }
    if (reverse) {
        // Both reversals are needed: pieces A to B and B to C become C to B and B to A. Reversing
        // only the list would break the joints.
        std::reverse(out.begin(), out.end());
        for (BezierSegment& s : out) s = reversed_segment(s);
    }
    return out;
}

// Takes the basis as it stands, without applying the sense of the wrappers, and approximates
// nothing: sampled curves and invalid NURBS curves give an empty list.
std::vector<BezierSegment> curve_to_beziers(const Curve& curve_in) {
    const Curve& curve = curve_basis(curve_in);
    if (auto exact = exact_beziers(curve)) return std::move(*exact);
    if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
        if (nurbs_curve_is_valid(n->curve)) return span_segments(n->curve);
    }
    return {};
}

std::vector<BezierSegment> nurbs_beziers_in_interval(
    const NurbsCurve& curve, std::span<const std::pair<double, double>> intervals) {
    std::vector<BezierSegment> out;
    if (intervals.empty()) return out;
    const std::vector<BezierSpan> spans = nurbs_curve_to_beziers(curve);
    for (const auto& [x, y] : intervals) {
        // The ends are put in order first, so the pieces follow the rising parameter whichever way
        // an interval is written. The intervals themselves keep their given order.
        const double lo = min_num(x, y);
        const double hi = max_num(x, y);
        for (const BezierSpan& span : spans) {
            const double f = span.t0;
            const double g = span.t1;
            const double a = max_num(f, lo);
            const double b = min_num(g, hi);
            // Skips spans that miss the interval and overlaps of 1e-12 or less, which would give
            // degenerate slivers.
            if (a + 1e-12 >= b) continue;
            // A span covered up to rounding is passed on whole, so its poles stay exactly as
            // converted.
            if (std::fabs(a - f) < 1e-9 && std::fabs(b - g) < 1e-9) {
                out.push_back(span.segment);
            } else if (std::fabs(g - f) > 1e-12) {
                // The cut is given as fractions of the span: for the span 0 to 2 and the interval
                // 0.5 to 1 they are 0.25 and 0.5.
                out.push_back(
                    bezier_segment_between(span.segment, (a - f) / (g - f), (b - f) / (g - f)));
            }
        }
    }
    return out;
}

std::vector<BezierSegment> oriented_curve_beziers(const Curve& curve_in, const Vec3& start,
                                                  const Vec3& end, bool forward) {
    const Curve* c = &curve_in;
    while (const auto* t = std::get_if<Curve::Trimmed>(&c->kind)) {
        if (!t->same_sense) forward = !forward;
        c = t->basis.get();
        // Leaves c null, which leads to the straight segment at the end.
        if (!c) break;
    }
    if (c) {
        const Curve& curve = *c;
        auto arc = [&](const Frame& f, double rx, double ry) {
            // The angles come from the two end points and the direction; the stored t0 and t1 play
            // no part.
            const ArcAngles a = ellipse_arc_angles(f, rx, ry, start, end, forward);
            return arc_to_beziers(f.origin, f.x_axis, f.y_axis, rx, ry, a.start, a.end);
        };
        if (const auto* circle = std::get_if<Curve::Circle>(&curve.kind)) {
            return arc(circle->frame, circle->radius, circle->radius);
        }
        if (const auto* ellipse = std::get_if<Curve::Ellipse>(&curve.kind)) {
            return arc(ellipse->frame, ellipse->a, ellipse->b);
        }
        if (std::holds_alternative<Curve::Parabola>(curve.kind) ||
            std::holds_alternative<Curve::Hyperbola>(curve.kind)) {
            // An open conic has a single path between two points, so the end parameters fix the
            // direction and forward is not needed.
            const double t0 = conic_param_of_point(curve, start).value_or(0.0);
            const double t1 = conic_param_of_point(curve, end).value_or(1.0);
            return conic_piece(curve, t0, t1);
        }
        if (const auto* n = std::get_if<Curve::Nurbs>(&curve.kind)) {
            if (nurbs_curve_is_valid(n->curve)) {
                const auto intervals = nurbs_curve_end_params(n->curve, start, end, forward);
                return nurbs_beziers_in_interval(n->curve, intervals);
            }
        }
        // Reached by lines, sampled and unsupported curves, and by NURBS curves that fail the
        // validity check.
        return straight_pieces(flatten_curve(curve, start, end, forward));
    }
    // An empty basis box reads as an unsupported curve.
    return straight_pieces(std::vector<Vec3>{start, end});
}

}  // namespace quillmont
