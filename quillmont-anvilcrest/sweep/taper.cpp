/*
 * Moves a profile loop sideways by a signed distance and records which top pieces replace each
 * bottom segment. offset_tapered_profile first lists the vertices, then moves each one, and only
 * then builds pieces between the moved vertices, so neighbouring pieces share their end points.
 * Lines and arcs are rebuilt directly, while runs of Beziers go to offset_bezier_run and fill the
 * lists left empty for them. tapered_loop finally joins the curve pieces into one outline. The
 * first error at any stage ends the work and is returned.
 */
#include "quillmont-anvilcrest/sweep/taper.hpp"

#include <cmath>

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kTaperKinds =
    "extrude: a tapered profile must be lines, arcs and Beziers";
constexpr std::string_view kTaperTangent =
    "extrude: a tapered profile's arcs and curves must meet their neighbours tangent";
constexpr std::string_view kTaperDoublesBack = "extrude: the profile doubles back on itself";
constexpr std::string_view kTaperSideCloses =
    "extrude: the taper closes a side of the profile before the top";
constexpr std::string_view kTaperArcCloses =
    "extrude: the taper closes an arc of the profile before the top";

// Travelling along (2, 0) gives (0, -1), the right-hand side. A tangent no longer than 1e-12 has
// no usable direction and yields a zero vector.
Point2 right_normal(const Point2& t) {
    const double len = length(t);
    if (!(len > 1e-12)) return {0.0, 0.0};
    return Point2{t.y, -t.x} * (1.0 / len);
}

bool curved(const Segment& s) {
    return std::holds_alternative<ArcSegment>(s) || std::holds_alternative<BezierSegment2>(s);
}

Point2 first_long(std::initializer_list<Point2> candidates, const Point2& fallback) {
    for (const Point2& c : candidates) {
        if (length(c) > 1e-12) return c;
    }
    return fallback;
}

}  // namespace

KernelResult<std::pair<Point2, Point2>> segment_end_tangents(const std::vector<Point2>& vertices,
                                                             const std::vector<Segment>& segments,
                                                             std::size_t i) {
    const Point2& s = vertices[i];
    const Segment& segment = segments[i];
    if (const auto* line = std::get_if<LineSegment>(&segment)) {
        const Point2 d = line->end - s;
        return std::pair{d, d};
    }
    if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
        const auto turn = [&](const Point2& p) {
            const Point2 r = p - arc->centre;
            // The tangent is the radius turned a quarter: left for a counter-clockwise arc, right
            // for a clockwise one. At radius (1, 0) that is (0, 1) or (0, -1).
            return arc->ccw ? Point2{-r.y, r.x} : Point2{r.y, -r.x};
        };
        return std::pair{turn(s), turn(arc->end)};
    }
    if (const auto* b = std::get_if<BezierSegment2>(&segment)) {
        const Point2 chord = b->end - s;
        // A Bezier whose control point sits on its end has no derivative there, so the next
        // control point gives the direction, and the chord stands in when both coincide with the
        // end.
        return std::pair{first_long({b->c1 - s, b->c2 - s}, chord),
                         first_long({b->end - b->c2, b->end - b->c1}, chord)};
    }
    return kernel_error(KernelError::InvalidSegment{kTaperKinds});
}

namespace {

// The profile's vertices and its segments, closed by a line back to the start when it is closed
// but its ends do not meet; count is the number of distinct vertices.
struct TaperOutline {
    std::vector<Point2> vertices;
    std::vector<Segment> working;
    std::size_t count = 0;
    bool ends_meet = false;
};

TaperOutline taper_outline(const Profile& loop, bool closed) {
    const std::size_t n = loop.segments.size();
    TaperOutline o;
    o.vertices.reserve(n + 1);
    o.vertices.push_back(loop.start);
    for (const Segment& s : loop.segments) o.vertices.push_back(segment_end(s, o.vertices.back()));
    o.working = loop.segments;
    o.count = n + 1;
    o.ends_meet = distance(o.vertices.back(), loop.start) < 1e-9;
    // When the ends meet, the last vertex repeats the first, so it stays in the list but is not
    // counted: a square of 4 segments has 5 entries and count 4. Three sides left open get a
    // closing line, making 4 segments and count 4.
    if (closed && o.ends_meet) {
        o.count = n;
    } else if (closed) {
        o.working.push_back(LineSegment{loop.start});
    }
    return o;
}

// Each vertex moved by d along the mean of the normals either side of it, scaled so both sides
// move by d; curved segments must meet their neighbours tangent, and no vertex may turn back.
KernelResult<std::vector<Point2>> offset_vertices(const TaperOutline& o, double d, bool closed) {
    const std::size_t m = o.working.size();
    const std::size_t count = o.count;
    std::vector<Point2> offset;
    offset.reserve(count);
    for (std::size_t j = 0; j < count; ++j) {
        // Vertex j lies between segments j - 1 and j, wrapping at 0 on a closed loop. The end
        // vertices of an open chain have one neighbour, which is used for both sides.
        std::size_t prev = j == 0 ? m - 1 : j - 1;
        std::size_t next = j;
        if (!closed) {
            prev = j == 0 ? 0 : j - 1;
            next = j == count - 1 ? m - 1 : j;
        }
        const auto before = segment_end_tangents(o.vertices, o.working, prev);
        if (!before) return tl::unexpected(before.error());
        const auto after = segment_end_tangents(o.vertices, o.working, next);
        if (!after) return tl::unexpected(after.error());
        Point2 na = right_normal(before->second);
        Point2 nb = right_normal(after->first);
        // With both normals equal, c is 1 and the formula below moves an open end by exactly d
        // along its own normal.
        if (!closed && j == 0) na = nb;
        if (!closed && j == count - 1) nb = na;
        const double c = dot(na, nb);
        // Arcs stay concentric, so their ends must move along the radius; a mitred corner would
        // pull them off the offset circle. The limit allows a bend of about 0.08°.
        if ((curved(o.working[prev]) || curved(o.working[next])) && c < 0.999999) {
            return kernel_error(KernelError::InvalidSegment{kTaperTangent});
        }
        // At a complete reversal 1 + c reaches zero, so this check must come before the division.
        if (c < -0.999999999) return kernel_error(KernelError::DegenerateSweep{kTaperDoublesBack});
        // A corner from travelling +x to +y has normals (0, -1) and (1, 0), so c = 0 and d = 1
        // moves it by (1, -1), one unit from each side. A zero-length line has a zero normal,
        // leaving the vertex to follow the other side alone.
        offset.push_back(o.vertices[j] + (na + nb) * (d / (1.0 + c)));
    }
    return offset;
}

// Lines and arcs offset whole between their moved ends; one that the taper closes up fails.
KernelResult<std::vector<std::vector<TaperPiece>>> line_and_arc_pieces(
    const Profile& loop, const TaperOutline& o, const std::vector<Point2>& offset) {
    // Counts the given segments, not the working ones: an added closing line shapes the corners
    // but gets no piece.
    const std::size_t n = loop.segments.size();
    std::vector<std::vector<TaperPiece>> pieces(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Point2& r = offset[k];
        // The modulo only takes effect on a closed loop whose ends meet, where the last segment
        // ends at the first moved vertex.
        const Point2& s = offset[(k + 1) % o.count];
        const Point2& p = o.vertices[k];
        if (const auto* line = std::get_if<LineSegment>(&loop.segments[k])) {
            // Compares the side's direction before and after the move; zero or negative means it
            // shrank away or flipped. A counter-clockwise square of side 2 with d = -1 collapses
            // to a point and fails here.
            if (!(dot(line->end - p, s - r) > 1e-12)) {
                return kernel_error(KernelError::DegenerateSweep{kTaperSideCloses});
            }
            pieces[k].push_back(TaperCurvePiece{{LineSegment{s}}, {0.0, 1.0}, r, 0.0, 1.0});
        } else if (const auto* arc = std::get_if<ArcSegment>(&loop.segments[k])) {
            const Point2& c = arc->centre;
            // The moved arc must keep some radius and stay on the same side of its centre. A
            // counter-clockwise arc of radius 2 fails with d = -2, which lands on the centre, and
            // with d = -3, which passes through it.
            if (!(distance(s, c) > 1e-9) || !(dot(p - c, r - c) > 0.0)) {
                return kernel_error(KernelError::DegenerateSweep{kTaperArcCloses});
            }
            pieces[k].push_back(
                TaperCurvePiece{{ArcSegment{s, c, arc->ccw}}, {0.0, 1.0}, r, 0.0, 1.0});
        }
    }
    return pieces;
}

// The runs of neighbouring Bezier segments, each offset as one; a closed profile of Beziers
// alone is one run that wraps.
std::vector<std::pair<std::vector<std::size_t>, bool>> bezier_runs(const Profile& loop, bool closed,
                                                                   bool ends_meet) {
    const std::size_t n = loop.segments.size();
    const auto is_bezier = [&](std::size_t k) {
        return std::holds_alternative<BezierSegment2>(loop.segments[k]);
    };
    std::vector<std::pair<std::vector<std::size_t>, bool>> runs;
    bool all_bezier = true;
    for (std::size_t k = 0; k < n; ++k) all_bezier = all_bezier && is_bezier(k);
    // Without a line or arc to break the loop, the run has no natural ends, so it starts at
    // segment 0 and is marked as wrapping.
    if (closed && ends_meet && all_bezier) {
        std::vector<std::size_t> run(n);
        for (std::size_t k = 0; k < n; ++k) run[k] = k;
        runs.emplace_back(std::move(run), true);
        return runs;
    }
    // Runs do not join across the loop's start: Bezier, line, Bezier gives two runs, {0} and {2}.
    for (std::size_t k = 0; k < n;) {
        if (!is_bezier(k)) {
            ++k;
            continue;
        }
        std::vector<std::size_t> run;
        while (k < n && is_bezier(k)) run.push_back(k++);
        runs.emplace_back(std::move(run), false);
    }
    return runs;
}

// The tapered loop from each segment's pieces: its curve pieces end to end, starting where the
// first one does.
TaperedLoop tapered_loop(std::vector<std::vector<TaperPiece>> pieces, const Point2& start) {
    TaperedLoop out;
    out.start = start;
    bool started = false;
    for (const auto& list : pieces) {
        for (const TaperPiece& piece : list) {
            const auto* curve = std::get_if<TaperCurvePiece>(&piece);
            // Point pieces add no segment to the outline but remain in segment_pieces. If there
            // are no curve pieces at all, the start stays at the first moved vertex.
            if (curve == nullptr) continue;
            if (!started) out.start = curve->start;
            started = true;
            out.segments.insert(out.segments.end(), curve->segments.begin(), curve->segments.end());
        }
    }
    out.segment_pieces = std::move(pieces);
    return out;
}

}  // namespace

KernelResult<TaperedLoop> offset_tapered_profile(const Profile& loop, double d, bool closed) {
    const std::size_t n = loop.segments.size();
    if (n == 0) return TaperedLoop{{}, loop.start, {}};
    const TaperOutline outline = taper_outline(loop, closed);
    const auto offset = offset_vertices(outline, d, closed);
    if (!offset) return tl::unexpected(offset.error());
    auto pieces = line_and_arc_pieces(loop, outline, *offset);
    if (!pieces) return tl::unexpected(pieces.error());
    for (const auto& [run, wrap] : bezier_runs(loop, closed, outline.ends_meet)) {
        auto member_pieces = offset_bezier_run(loop, outline.vertices, *offset, run, d, wrap);
        if (!member_pieces) return tl::unexpected(member_pieces.error());
        // Results come in run order, so entry b belongs to segment run[b] of the loop.
        for (std::size_t b = 0; b < run.size(); ++b)
            (*pieces)[run[b]] = std::move((*member_pieces)[b]);
    }
    return tapered_loop(std::move(*pieces), (*offset)[0]);
}

}  // namespace quillmont::anvilcrest
