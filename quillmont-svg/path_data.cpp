/*
 * Turns projected curves into path commands and then into text. Each segment takes the simplest
 * form that holds within the tolerance, and segments that meet share one run, so a move is written
 * only at gaps. Commands stay in drawing coordinates until the canvas map is applied to a copy
 * just before formatting.
 */
#include "quillmont-svg/path_data.hpp"

#include <cmath>

#include "quillmont/number_text.hpp"

namespace quillmont {

namespace svg_path_detail {

Point2 xy(const Vec3& p) { return {p.x, p.y}; }

// With positive weights the curve lies in the hull of its poles, so inner poles close to the chord
// prove it straight. For a chord from (0,0) to (10,0) and tm 0.1, a pole at (3,0.05) passes and
// (3,0.2) fails. The negated comparisons make NaN count as not straight.
bool is_straight(const BezierSegment& s, double tm) {
    const Point2 p0 = xy(s.poles[0]);
    const Point2 p3 = xy(s.poles[3]);
    const double chord = length(p3 - p0);
    // A closed segment has no chord direction; it passes only if its poles stay within tm of the
    // start, so a loop is not lost.
    if (chord < 1e-12) {
        for (int i = 1; i < 4; ++i) {
            if (!(length(xy(s.poles[i]) - p0) <= tm)) return false;
        }
        return true;
    }
    const Point2 u = (p3 - p0) * (1.0 / chord);
    for (int i = 1; i < 3; ++i) {
        const Point2 q = xy(s.poles[i]) - p0;
        const double a = dot(q, u);
        // A pole on the line but past an end could carry the curve beyond the chord.
        if (!(a >= -tm && a <= chord + tm)) return false;
        if (!(std::fabs(q.x * u.y - q.y * u.x) <= tm)) return false;
    }
    return true;
}

// Equal weights cancel out, leaving a plain cubic. The tolerance is relative, but absolute for
// first weights below 1.
bool equal_weights(const BezierSegment& s) {
    const double w0 = s.weights[0];
    for (int i = 1; i < 4; ++i) {
        if (!(std::fabs(s.weights[i] - w0) <= 1e-12 * std::max(std::fabs(w0), 1.0))) return false;
    }
    return true;
}

Point2 cubic_point(const Point2& p0, const Point2& c1, const Point2& c2, const Point2& p3, double t) {
    const double s = 1.0 - t;
    return p0 * (s * s * s) + c1 * (3 * s * s * t) + c2 * (3 * s * t * t) + p3 * (t * t * t);
}

}  // namespace svg_path_detail

std::string format_svg_number(double value) { return three_decimals(value); }

std::string format_svg_point(double x, double y) {
    std::string out;
    append_three_decimals(out, x);
    out += ',';
    append_three_decimals(out, y);
    return out;
}

// Command letters separate the commands, so spaces are needed only between the points of a cubic.
std::string svg_path_data(const std::vector<PathCommand>& commands) {
    std::string out;
    const auto point = [&](const Point2& p) { out += format_svg_point(p.x, p.y); };
    for (const PathCommand& c : commands) {
        switch (c.kind) {
            case PathCommand::Kind::MoveTo:
                out += 'M';
                point(c.points[0]);
                break;
            case PathCommand::Kind::LineTo:
                out += 'L';
                point(c.points[0]);
                break;
            case PathCommand::Kind::CubicTo:
                out += 'C';
                point(c.points[0]);
                out += ' ';
                point(c.points[1]);
                out += ' ';
                point(c.points[2]);
                break;
        }
    }
    return out;
}

std::string svg_path_data_mapped(const std::vector<PathCommand>& commands, const SvgCanvasMap& map) {
    std::vector<PathCommand> mapped = commands;
    for (PathCommand& c : mapped) {
        // Unused points are mapped as well, but never written. With scale 2, ox 10 and oy 100,
        // (3,4) becomes (16,92).
        for (Point2& p : c.points) p = map(p);
    }
    return svg_path_data(mapped);
}

// Callers start at level 0. Pieces are appended in curve order without their start, which is the
// end of the piece before.
void rational_to_cubics(const BezierSegment& s, double tolerance, int level,
                        std::vector<std::array<Point2, 3>>& output) {
    using svg_path_detail::xy;
    const Point2 p0 = xy(s.poles[0]);
    const Point2 p1 = xy(s.poles[1]);
    const Point2 p2 = xy(s.poles[2]);
    const Point2 p3 = xy(s.poles[3]);
    // Scaling by the weight ratio gives the cubic the same end derivatives as the rational curve:
    // weights 1 and 2 move a control point from distance 1 to 2. The end weights must not be zero.
    const Point2 c1 = p0 + (p1 - p0) * (s.weights[1] / s.weights[0]);
    const Point2 c2 = p3 - (p3 - p2) * (s.weights[2] / s.weights[3]);
    if (level <= 11) {
        // The ends agree already, so seven inner parameters are compared. NaN counts as a miss and
        // splits. At level 12 the piece is accepted unchecked, which bounds the output at 4096
        // pieces.
        for (int k = 1; k <= 7; ++k) {
            const double t = k / 8.0;
            const double d = length(xy(eval_rational_cubic_bezier(s, t)) - svg_path_detail::cubic_point(p0, c1, c2, p3, t));
            if (!(d <= tolerance)) {
                rational_to_cubics(bezier_segment_between(s, 0.0, 0.5), tolerance, level + 1, output);
                rational_to_cubics(bezier_segment_between(s, 0.5, 1.0), tolerance, level + 1, output);
                return;
            }
        }
    }
    output.push_back({c1, c2, p3});
}

std::vector<std::vector<PathCommand>> svg_segment_runs(const std::vector<BezierSegment>& segments, double tm,
                                                       bool flatten, SvgProjection projection) {
    using svg_path_detail::xy;
    std::vector<std::vector<PathCommand>> runs;
    std::vector<std::array<Point2, 3>> pieces;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const BezierSegment& s = segments[i];
        // The first segment opens a run, so runs.back() below exists. Across a gap of at most tm
        // no move is written, and the next command starts from the previous end.
        if (i == 0 || length(xy(segments[i - 1].poles[3]) - xy(s.poles[0])) > tm) {
            runs.push_back({PathCommand{PathCommand::Kind::MoveTo, {xy(s.poles[0])}}});
        }
        std::vector<PathCommand>& run = runs.back();
        if (flatten) {
            const std::vector<Vec3> points = bezier_flatten(s, tm);
            // Point 0 is the segment's start, where the path already stands.
            for (std::size_t j = 1; j < points.size(); ++j) {
                run.push_back({PathCommand::Kind::LineTo, {xy(points[j])}});
            }
        } else if (svg_path_detail::is_straight(s, tm)) {
            run.push_back({PathCommand::Kind::LineTo, {xy(s.poles[3])}});
        } else if (svg_path_detail::equal_weights(s) && projection == SvgProjection::Orthographic) {
            run.push_back({PathCommand::Kind::CubicTo, {xy(s.poles[1]), xy(s.poles[2]), xy(s.poles[3])}});
        } else {
            // rational_to_cubics only appends, so the shared buffer must be emptied for each
            // segment.
            pieces.clear();
            rational_to_cubics(s, tm, 0, pieces);
            for (const auto& piece : pieces) run.push_back({PathCommand::Kind::CubicTo, piece});
        }
    }
    return runs;
}

// No points give no commands; otherwise the first one moves and the rest draw lines.
std::vector<PathCommand> svg_polyline_commands(const SvgPolyline2& points) {
    std::vector<PathCommand> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.push_back({i == 0 ? PathCommand::Kind::MoveTo : PathCommand::Kind::LineTo, {points[i]}});
    }
    return out;
}

}  // namespace quillmont
