/*
 * Computes the region two profiles share, as boundaries with their holes. Both operands are
 * checked, closed and wound so that the material lies left of every loop; then the hits between
 * them cut each loop into pieces. A piece is kept or dropped by sampling the other operand and
 * testing the piece's midpoint against it, and the kept pieces are chained end to start into loops
 * and nested by depth. Split positions name a segment by its index, so hits, splits and pieces
 * must all come from the same oriented operands. Bad input is returned as a KernelError, while a
 * broken internal rule throws InternalFault. Long operands share the work with one worker thread,
 * and the order of the results does not depend on it.
 */
#include "quillmont-anvilcrest/profile/profile_boolean.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/nurbs_split.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/loops.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/number_text.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {

namespace {

// Upper limit on the points that classification may sample on both operands together. It is
// compared with a count made beforehand, so a tolerance that is too fine is refused before those
// points are built.
constexpr std::uint64_t kSampleBudget = 8'000'000;
// Segments in both operands from which b's check, and b's samples and pieces, pay for a thread
// of their own.
constexpr std::size_t kParallelCheckSegments = 4096;
constexpr std::size_t kParallelPieceSegments = 65536;

// Runs `here` on this thread and `beside` on a worker when `side_by_side` (one after the other
// otherwise, or when no thread starts). Here's exception comes first, then beside's, as in the
// serial order; neither escapes the worker.
template <class Here, class Beside>
void run_beside(bool side_by_side, Here&& here, Beside&& beside) {
    // Both variables live outside the inner block because the jthread joins at that block's end.
    // The worker has finished by the time `failure` is read, and also when here() throws, so what
    // `beside` refers to is still alive while it runs.
    std::exception_ptr failure;
    bool done = false;
    {
        std::optional<std::jthread> worker;
        if (side_by_side) {
            try {
                worker.emplace([&] {
                    try {
                        beside();
                    } catch (...) {
                        // An exception that leaves a thread's function ends the process, so it is
                        // carried over and rethrown on the calling thread.
                        failure = std::current_exception();
                    }
                });
                // Reached when the thread has started. After a system_error it stays false, and
                // `beside` runs on this thread after `here`.
                done = true;
            } catch (const std::system_error&) {
            }
        }
        here();
    }
    if (failure) std::rethrow_exception(failure);
    if (!done) beside();
}

using Polylines = std::vector<std::vector<Point2>>;

// Turns a curve back into a segment, dropping z. The first pole is left out of `points` because a
// segment starts where the one before it ended; the weights are copied whole, without removing the
// first pole's entry. Uniform weights cancel out of a rational curve, so they are stored as
// absent.
FreeFormSegment freeform_from_nurbs(const NurbsCurve& curve) {
    if (curve.poles.empty()) throw InternalFault("a curve without control points");
    FreeFormSegment f;
    for (std::size_t i = 1; i < curve.poles.size(); ++i)
        f.points.push_back({curve.poles[i].x, curve.poles[i].y});
    f.knots = curve.knots;
    f.degree = curve.degree;
    if (!nurbs_curve_weights_uniform(curve)) f.weights = curve.weights;
    return f;
}

// The comparison is made before the addition, since an unsigned sum would wrap to a small number
// and slip under the budget. With a at the maximum less 1 and b = 3, a exceeds the maximum less 3
// and the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// Whether closing the loop by the default rule would have to add a segment.
bool needs_closing_line(const Profile& loop) {
    // A loop without segments has nothing to close. For an outer loop check_boolean_operand tests
    // that case itself and reports it as open.
    if (loop.segments.empty()) return false;
    const Point2 end = loop_end(loop);
    if (end.x == loop.start.x && end.y == loop.start.y) return false;
    // The allowed gap grows with the largest coordinate among the start and the segment ends, and
    // is at least 1e-9. With coordinates up to 500 a gap of 5e-7 still counts as closed.
    double m = std::fmax(1.0, std::fmax(std::fabs(loop.start.x), std::fabs(loop.start.y)));
    Point2 current = loop.start;
    for (const Segment& s : loop.segments) {
        current = segment_end(s, current);
        m = std::fmax(m, std::fmax(std::fabs(current.x), std::fabs(current.y)));
    }
    // Written as a negated "at most", so a gap that is not a number counts as open.
    return !(distance(end, loop.start) <= 1e-9 * m);
}

// Looks for open loops first and for crossings after that, so an operand with both problems is
// reported as open. Holes without segments pass the first test, an outer loop without segments
// does not.
KernelResult<std::monostate> check_boolean_operand(const Profile& profile, std::string_view name) {
    bool open = profile.segments.empty() || needs_closing_line(profile);
    for (std::size_t i = 0; i < profile.holes.size() && !open; ++i)
        open = needs_closing_line(profile.holes[i]);
    if (open)
        return kernel_error(
            KernelError::Loops{fmt::format("profile_common: profile {} is open", name)});
    if (const auto crossing = find_profile_crossing(profile))
        return kernel_error(KernelError::Crossing{
            fmt::format("profile_common: {}: {}", name, profile_crossing_display(*crossing))});
    return std::monostate{};
}

// Takes the direction from the signed area of the sampled loop and reverses the loop when it is
// not the wanted one. An area of exactly zero counts as clockwise, so such a loop is reversed as a
// boundary and kept as a hole. The loop's own holes are dropped, so a caller must take them out
// first.
Profile orient_loop(Profile loop, double tolerance, bool outer) {
    loop.holes.clear();
    const double area = shoelace_area(sample_segments_within(loop.segments, loop.start, tolerance));
    const bool ccw = area > 0.0;
    if (outer != ccw) return reverse_loop(loop);
    return loop;
}

// The holes are oriented and set aside before the outer loop goes through orient_loop, which would
// clear them, and are put back afterwards in the same order.
Profile orient_profile(Profile profile, double tolerance) {
    std::vector<Profile> holes;
    for (Profile& h : profile.holes) holes.push_back(orient_loop(std::move(h), tolerance, false));
    profile.holes.clear();
    Profile out = orient_loop(std::move(profile), tolerance, true);
    out.holes = std::move(holes);
    return out;
}

// Whether closing the loops by the default rule would leave the profile as it is.
bool loops_exactly_closed(const Profile& profile) {
    // Exact equality, stricter than needs_closing_line: a loop with a gap of 1e-12 passes the
    // operand check but still has to be copied and closed.
    const auto closed = [](const Profile& loop) {
        if (loop.segments.empty()) return true;
        const Point2 end = loop_end(loop);
        return end.x == loop.start.x && end.y == loop.start.y;
    };
    if (!closed(profile)) return false;
    for (const Profile& h : profile.holes)
        if (!h.holes.empty() || !closed(h)) return false;
    return true;
}

// Whether orienting the profile would leave it as it is: the boundary counter-clockwise, the
// holes not.
bool wound_as_pieces_need(const Profile& profile, double tolerance) {
    const auto area = [&](const Profile& loop) {
        return shoelace_area(sample_segments_within(loop.segments, loop.start, tolerance));
    };
    // Must agree with orient_loop: a boundary of zero area is reversed there, so it fails here,
    // while a hole of zero area is left alone there and passes here.
    if (!(area(profile) > 0.0)) return false;
    for (const Profile& h : profile.holes)
        if (!h.holes.empty() || area(h) > 0.0) return false;
    return true;
}

// Entry 0 is the boundary and the entries after it are the holes, an order inside_profile relies
// on. The samples are ten times finer than the tolerance, so the error of the chords stays small
// beside the distances classify_piece compares. classified_points counts with the same divisor,
// and the two must change together.
Polylines sample_profile_loops(const Profile& profile, double tolerance) {
    Polylines out;
    out.push_back(sample_segments_within(profile.segments, profile.start, tolerance / 10));
    for (const Profile& h : profile.holes)
        out.push_back(sample_segments_within(h.segments, h.start, tolerance / 10));
    return out;
}

// Counts the signed crossings of the closed polygon with the horizontal ray from x to the right.
// Around (1, 1) the counter-clockwise square from (0, 0) to (2, 2) gives 1: the right edge goes up
// with side = 2, and the left edge goes down with side = 2, which is not negative. An empty
// polygon gives 0.
int winding_number(const std::vector<Point2>& polyline, const Point2& x) {
    int w = 0;
    const std::size_t n = polyline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = polyline[i];
        const Point2& q = polyline[(i + 1) % n];
        const double side = (q.x - p.x) * (x.y - p.y) - (x.x - p.x) * (q.y - p.y);
        // Each edge owns its lower end but not its upper one, so a vertex at the height of x is
        // not counted twice and a horizontal edge does not count.
        if (p.y <= x.y && x.y < q.y && side > 0)
            ++w;
        else if (q.y <= x.y && x.y < p.y && side < 0)
            --w;
    }
    return w;
}

// Distance from x to the closed outline, including the edge from the last point back to the first.
// An empty outline gives infinity, which the callers' minimum then ignores.
double polyline_distance(const std::vector<Point2>& polyline, const Point2& x) {
    // The least square, rooted once: the root is monotone and correctly rounded, so this is
    // the least of the rooted distances.
    double best = INFINITY;
    const std::size_t n = polyline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& p = polyline[i];
        const Point2& q = polyline[i + 1 == n ? 0 : i + 1];
        const Point2 d = q - p;
        const double l2 = dot(d, d);
        // Parameter of the nearest point on the edge, held to the edge's ends. Repeated points
        // make an edge of zero length, where the division would be 0/0, so its start is used.
        const double s = l2 == 0.0 ? 0.0 : clamp_num(dot(x - p, d) / l2, 0.0, 1.0);
        const Point2 e = x - (p + d * s);
        const double dist2 = dot(e, e);
        if (dist2 < best) best = dist2;
    }
    return std::sqrt(best);
}

// Inside the boundary and outside each hole. A winding other than zero is enough, so the direction
// of the loops plays no part. The answer is unreliable within the sampling error of an outline,
// which is why classify_piece steps away from nearby outlines before asking.
bool inside_profile(const Polylines& other, const Point2& x) {
    if (other.empty()) return false;
    if (winding_number(other[0], x) == 0) return false;
    for (std::size_t i = 1; i < other.size(); ++i)
        if (winding_number(other[i], x) != 0) return false;
    return true;
}

Point2 piece_end(const LoopPiece& piece) {
    Point2 current = piece.start;
    for (const Segment& s : piece.segments) current = segment_end(s, current);
    return current;
}

// Returns the point halfway along the piece by length, and the unit direction there. The midpoint
// is used because the ends of a cut piece lie on the other operand's outline and would say nothing
// about its side.
std::pair<Point2, Point2> piece_midpoint(const LoopPiece& piece) {
    std::vector<Point2> line{piece.start};
    Point2 current = piece.start;
    for (const Segment& s : piece.segments) {
        // Points along a line lie on its chord: its end alone walks the same length.
        if (std::holds_alternative<LineSegment>(s)) {
            line.push_back(segment_end(s, current));
        } else {
            // Curves are walked as 32 chords. The middle is therefore approximate, which is
            // enough, as the point merely has to lie well within the piece.
            for (int j = 1; j <= 32; ++j) line.push_back(segment_point(s, current, j / 32.0));
        }
        current = segment_end(s, current);
    }
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) total += distance(line[i], line[i + 1]);
    double h = total / 2;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Point2 d = line[i + 1] - line[i];
        const double l = length(d);
        // Walks half the total length along the chords. For chords of 3 and 5, h starts at 4,
        // drops to 1 after the first, and the point lies 1/5 along the second.
        if (h <= l) {
            if (l == 0.0) return {line[i], {1, 0}};
            return {line[i] + d * (h / l), d * (1.0 / l)};
        }
        h -= l;
    }
    // Reached by a piece without segments, or when rounding leaves a trace of h after the last
    // chord. The direction is then an arbitrary unit vector.
    return {line.back(), {1, 0}};
}

// Decides where a piece lies relative to the other operand, from its midpoint and the known
// overlaps. There are three cases: it runs along a shared stretch, its midpoint merely comes close
// to the outline, or it is clear of it. `t` is the modelling tolerance, and `other` must hold the
// samples of the opposite operand.
PieceSide classify_piece(const LoopPiece& piece, const Polylines& other,
                         const std::vector<std::pair<Point2, Point2>>& overlaps, double t) {
    const auto [m, d] = piece_midpoint(piece);
    const Point2 s = piece.start, e = piece_end(piece);
    // The ends must match those of one overlap, in either direction, since the operands may run
    // along it in opposite senses. Closeness of the midpoint alone would also accept a piece that
    // just touches the outline there.
    const bool shared = std::any_of(overlaps.begin(), overlaps.end(), [&](const auto& o) {
        return (distance(s, o.first) <= 2 * t && distance(e, o.second) <= 2 * t) ||
               (distance(s, o.second) <= 2 * t && distance(e, o.first) <= 2 * t);
    });
    double dist = INFINITY;
    for (const auto& line : other) {
        const double x = polyline_distance(line, m);
        if (x < dist) dist = x;
    }
    // The direction turned a quarter to the left: (1, 0) becomes (0, 1). Oriented operands have
    // their material on this side, for boundaries and holes alike.
    const Point2 normal{-d.y, d.x};
    const Point2 left = m + normal * (10 * t), right = m - normal * (10 * t);
    // On a shared stretch the piece's own material is on the left. If the other operand also has
    // its material there, both cover the same side; otherwise they merely lie against each other.
    if (dist <= 2 * t && shared)
        return inside_profile(other, left) ? PieceSide::SharedAlong : PieceSide::SharedOpposite;
    // The midpoint is too near the outline for a winding test, so a point 10 t to the side stands
    // in for it, on the side farther from the outlines. On a tie the left side is taken.
    if (dist <= t) {
        const auto clearance = [&](const Point2& p) {
            double c = INFINITY;
            for (const auto& line : other) c = std::fmin(c, polyline_distance(line, p));
            return c;
        };
        const Point2 probe = clearance(right) > clearance(left) ? right : left;
        return inside_profile(other, probe) ? PieceSide::Inside : PieceSide::Outside;
    }
    return inside_profile(other, m) ? PieceSide::Inside : PieceSide::Outside;
}

// Sorts finished loops into boundaries and holes. The winding says what a loop claims to be, its
// nesting depth says what it must be, and a mismatch fails the whole result. Boundaries come out
// in order of decreasing area, and an island within a hole becomes a profile of its own.
KernelResult<std::vector<Profile>> nest_loops(std::vector<Profile> loops, double t) {
    struct Record {
        Profile loop;
        std::vector<Point2> sample;
        double area;
        bool hole;
        std::optional<std::size_t> parent;
        bool taken = false;
        std::vector<std::size_t> holes;
    };
    std::vector<Record> records;
    for (Profile& loop : loops) {
        std::vector<Point2> sample = sample_loop_within(loop, t);
        const double area = shoelace_area(sample);
        // Clockwise loops are holes. They are stored reversed, with their sample and area turned
        // to match, so that sizes compare directly; the flag remembers the original winding.
        if (area < 0) {
            Profile reversed = reverse_loop(loop);
            std::reverse(sample.begin(), sample.end());
            records.push_back({std::move(reversed), std::move(sample), -area, true, {}, false, {}});
        } else {
            records.push_back({std::move(loop), std::move(sample), area, false, {}, false, {}});
        }
    }
    // A loop can be enclosed just by a larger one, so after this sort a parent comes before its
    // children. The search and the depth walk below depend on that order.
    std::stable_sort(records.begin(), records.end(), [](const Record& x, const Record& y) {
        return f64_total_less(y.area, x.area);
    });
    for (std::size_t j = 0; j < records.size(); ++j) {
        // Runs from the next larger loop up to the largest, so the first one that encloses loop j
        // is its direct parent.
        for (std::size_t c = j; c-- > 0;) {
            const auto& candidate = records[c].sample;
            const Point2* probe = nullptr;
            for (const Point2& p : records[j].sample)
                if (polyline_distance(candidate, p) > 2 * t) {
                    probe = &p;
                    break;
                }
            if (probe != nullptr && winding_number(candidate, *probe) != 0) {
                records[j].parent = c;
                break;
            }
        }
    }
    for (std::size_t j = 0; j < records.size(); ++j) {
        std::size_t depth = 0;
        // Ends because a parent's index is smaller than its child's.
        for (auto p = records[j].parent; p; p = records[*p].parent) ++depth;
        // Boundary, hole and island have depths 0, 1 and 2, so holes sit at odd depths and
        // boundaries at even ones.
        if ((depth % 2 == 1) != records[j].hole)
            return kernel_error(KernelError::Loops{
                "profile_common: a loop of the result is wound against its depth"});
    }
    for (std::size_t j = 0; j < records.size(); ++j) {
        if (!records[j].hole) continue;
        // These three throws restate what the depth test has established: odd depth means there is
        // a parent, and that parent's depth is even, so it is a boundary.
        if (records[j].taken) throw InternalFault("a loop is taken once");
        if (!records[j].parent) throw InternalFault("odd depth has a parent");
        const std::size_t parent = *records[j].parent;
        if (records[parent].hole) throw InternalFault("the parent of a hole is a boundary");
        records[j].taken = true;
        records[parent].holes.push_back(j);
    }
    std::vector<Profile> out;
    for (Record& r : records) {
        if (r.hole) continue;
        Profile p = std::move(r.loop);
        // Holes were stored counter-clockwise above, so this second reversal gives them back their
        // clockwise winding.
        for (const std::size_t h : r.holes) p.holes.push_back(reverse_loop(records[h].loop));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// Cuts a segment at t in [0, 1] into two segments that meet there, the second starting where the
// first ends. Lines and arcs keep their kind and the exact stored end; curves of the other kinds
// come back as free-form halves.
std::pair<Segment, Segment> split_segment_at(const Segment& segment, const Point2& start,
                                             double t) {
    const Point2 p = segment_point(segment, start, t);
    const Point2 end = segment_end(segment, start);
    if (std::holds_alternative<LineSegment>(segment)) return {LineSegment{p}, LineSegment{end}};
    if (const auto* arc = std::get_if<ArcSegment>(&segment))
        return {ArcSegment{p, arc->centre, arc->ccw}, ArcSegment{end, arc->centre, arc->ccw}};
    const auto nurbs = segment_to_nurbs(segment, start);
    if (!nurbs) throw InternalFault("a free-form segment");
    const NurbsCurve curve = lift_nurbs2(*nurbs);
    const auto [u0, u1] = nurbs_curve_domain(curve);
    // Maps t from [0, 1] onto the curve's own domain: on a domain from 2 to 6, t = 0.25 cuts at 3.
    const auto halves = nurbs_curve_split_at(curve, u0 + t * (u1 - u0));
    // When no split is returned, the segment stays whole as one half and a line stands in for the
    // other, so callers can count on two segments.
    if (!halves) {
        if (t < 0.5) return {LineSegment{start}, segment};
        return {segment, LineSegment{p}};
    }
    return {freeform_from_nurbs(halves->first), freeform_from_nurbs(halves->second)};
}

// Cuts each loop at its split positions, in the loop's own direction. Loop 0 is the boundary and
// hole h is loop h + 1, the numbering the positions must use. Splits closer together than the
// tolerance become one, so no sliver is cut between them, and a loop without splits comes back as
// one whole piece.
std::vector<LoopPiece> split_loops_into_pieces(const Profile& profile,
                                               const std::vector<LoopPosition>& splits,
                                               double tolerance) {
    std::vector<LoopPiece> out;
    const auto one_loop = [&](const Profile& loop, std::uint64_t number) {
        const std::size_t n = loop.segments.size();
        std::vector<Point2> starts;
        starts.reserve(n);
        Point2 current = loop.start;
        for (const Segment& s : loop.segments) {
            starts.push_back(current);
            current = segment_end(s, current);
        }
        std::vector<LoopPosition> mine;
        for (const LoopPosition& s : splits) {
            if (s.loop != number) continue;
            LoopPosition p = s;
            // A junction can be named as the end of one segment or the start of the next; it is
            // always written as the start. In a loop of 4 segments, segment 3 at t = 1 becomes
            // segment 0 at t = 0, which then sorts first.
            if (p.t >= 0.999999999999)
                p = {number, n == 0 ? 0 : (p.segment + 1) % n, 0.0};
            else if (p.t <= 1e-12)
                p.t = 0.0;
            mine.push_back(p);
        }
        for (const LoopPosition& p : mine)
            if (p.segment >= n) throw InternalFault("a split names a segment beyond its loop");
        // Orders the splits by segment number plus t, so segment 2 at 0.25 sorts as 2.25.
        std::stable_sort(mine.begin(), mine.end(),
                         [](const LoopPosition& x, const LoopPosition& y) {
                             return f64_total_less(static_cast<double>(x.segment) + x.t,
                                                   static_cast<double>(y.segment) + y.t);
                         });
        const auto point_of = [&](const LoopPosition& p) {
            return segment_point(loop.segments[p.segment], starts[p.segment], p.t);
        };
        std::vector<LoopPosition> kept;
        for (const LoopPosition& p : mine)
            if (kept.empty() || distance(point_of(p), point_of(kept.back())) > tolerance)
                kept.push_back(p);
        // The list is circular, so the last split can coincide with the first across the loop's
        // start. The size test keeps a single split from being compared with itself and removed.
        if (kept.size() >= 2 &&
            distance(point_of(kept.back()), point_of(kept.front())) <= tolerance)
            kept.pop_back();
        if (kept.empty()) {
            out.push_back({loop.segments, number, loop.start, {number, 0, 0}, {number, 0, 0}});
            return;
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const LoopPosition from = kept[i];
            // With a single split `to` equals `from`, and the piece is the whole loop started at
            // that point.
            const LoopPosition to = kept[(i + 1) % kept.size()];
            LoopPiece piece{{}, number, point_of(from), from, to};
            // The segments from `from` round to `to`: a whole turn more when `to` is not ahead.
            std::size_t span = (to.segment + n - from.segment) % n + 1;
            // Just the capacity to reserve. With n = 4, from segment 3 to segment 1 the span is (1
            // + 4 - 3) % 4 + 1 = 3.
            if (span == 1 && !(static_cast<double>(to.segment) + to.t >
                               static_cast<double>(from.segment) + from.t))
                span = n + 1;
            piece.segments.reserve(span);
            std::size_t k = from.segment;
            bool first = true;
            for (std::size_t steps = 0; steps <= n; ++steps) {
                // Both splits lie on one segment, but `to` is at or behind `from`, so the piece
                // has to go round the loop and meet this segment a second time. That is why the
                // loop below allows n + 1 steps.
                const bool wrap_on = first && to.segment == from.segment &&
                                     !(static_cast<double>(to.segment) + to.t >
                                       static_cast<double>(from.segment) + from.t);
                if (k == to.segment && !wrap_on) {
                    // With to.t = 0 the segment before has already reached the split, and adding
                    // anything would give a segment of no length.
                    if (to.t > 0) {
                        auto [head, tail] = split_segment_at(loop.segments[k], starts[k], to.t);
                        if (first && from.t > 0) {
                            // Both cuts fall in this segment. The head spans 0 to to.t, so from.t
                            // has to be rescaled: for a piece from 0.2 to 0.8 the head is cut at
                            // 0.2 / 0.8 = 0.25.
                            auto [h2, t2] = split_segment_at(head, starts[k], from.t / to.t);
                            piece.segments.push_back(std::move(t2));
                        } else {
                            piece.segments.push_back(std::move(head));
                        }
                    }
                    break;
                }
                if (first && from.t > 0)
                    piece.segments.push_back(
                        split_segment_at(loop.segments[k], starts[k], from.t).second);
                else
                    piece.segments.push_back(loop.segments[k]);
                first = false;
                k = (k + 1) % n;
            }
            out.push_back(std::move(piece));
        }
    };
    one_loop(profile, 0);
    for (std::size_t h = 0; h < profile.holes.size(); ++h) one_loop(profile.holes[h], h + 1);
    return out;
}

// The same stretch walked the other way, so `from` and `to` change places along with the ends.
LoopPiece reverse_piece(const LoopPiece& piece) {
    const Profile reversed = reverse_loop(Profile{piece.segments, {}, piece.start});
    return {reversed.segments, piece.loop, reversed.start, piece.to, piece.from};
}

namespace {

// The first direction that leaves the start by more than a tenth of the tolerance, if any.
std::optional<Point2> leaving_direction(const std::vector<Segment>& segments, const Point2& start,
                                        double tolerance) {
    const double r = tolerance / 10;
    Point2 p = start;
    for (const Segment& s : segments) {
        // The fractions grow so that the chord found is as close to the tangent at the start as
        // the tolerance allows; a point nearer than r would give a direction made of noise. A
        // segment that stays within r at each probe is passed over, and the next is measured from
        // its own start.
        for (const double u : {0.001, 0.01, 0.1, 0.5, 1.0}) {
            const Point2 probe = u == 1.0 ? segment_end(s, p) : segment_point(s, p, u);
            const double d = distance(probe, p);
            if (d > r) return (probe - p) * (1.0 / d);
        }
        p = segment_end(s, p);
    }
    return std::nullopt;
}

// The direction in which the piece arrives at its end, as its reversal's start direction
// reversed; only a tail of growing length is reversed, since the whole piece can be long.
Point2 piece_end_direction(const LoopPiece& piece, double tolerance) {
    const std::size_t n = piece.segments.size();
    std::vector<Point2> starts;
    starts.reserve(n);
    Point2 current = piece.start;
    for (const Segment& s : piece.segments) {
        starts.push_back(current);
        current = segment_end(s, current);
    }
    // Tries the last 1, 2, 4 and so on segments, up to all n, until one tail is long enough to
    // give a direction. The first try usually suffices, which keeps the cost low for a piece of
    // many segments.
    for (std::size_t k = 1;; k = std::min(n, 2 * k)) {
        const std::size_t from = n - std::min(k, n);
        const Profile tail{
            {piece.segments.begin() + static_cast<std::ptrdiff_t>(from), piece.segments.end()},
            {},
            from < n ? starts[from] : piece.start};
        const Profile reversed = reverse_loop(tail);
        if (const auto d = leaving_direction(reversed.segments, reversed.start, tolerance))
            return *d * -1.0;
        // Not even the whole piece has a direction, so this is the default of
        // piece_start_direction, reversed.
        if (k >= n) return Point2{1, 0} * -1.0;
    }
}

}  // namespace

// Unit direction in which the piece leaves its start, or (1, 0) for a piece too short to have one.
Point2 piece_start_direction(const LoopPiece& piece, double tolerance) {
    return leaving_direction(piece.segments, piece.start, tolerance).value_or(Point2{1, 0});
}

// Joins pieces into closed loops: each chain begins with the first piece left and grows until its
// end comes back to its start within `tol`. Each step uses up a piece, so the loop ends. A chain
// that finds no successor fails the whole operation, named by `operation` in the message. No
// pieces give an empty list, not an error.
KernelResult<std::vector<Profile>> chain_result_pieces(std::vector<LoopPiece> pieces, double tol,
                                                       std::string_view operation) {
    std::vector<Profile> out;
    while (!pieces.empty()) {
        std::vector<LoopPiece> chain;
        chain.push_back(std::move(pieces.front()));
        pieces.erase(pieces.begin());
        const Point2 M = chain.front().start;
        Point2 m = piece_end(chain.back());
        Point2 d = piece_end_direction(chain.back(), tol);
        // A piece that is a whole loop already ends at its start and skips this search.
        while (distance(m, M) > tol) {
            std::optional<std::size_t> best;
            double best_turn = -INFINITY;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (distance(pieces[i].start, m) > tol) continue;
                const Point2 s = piece_start_direction(pieces[i], tol);
                // Signed angle from the arrival direction to the candidate's start, positive to
                // the left. Arriving along (1, 0), a piece leaving along (0, 1) has +pi/2 and wins
                // over one leaving along (0, -1) with -pi/2. Where several pieces meet, the
                // leftmost turn is taken; on equal turns the earlier piece stays.
                const double turn = std::atan2(cross(d, s), dot(d, s));
                if (!best || turn > best_turn) best = i, best_turn = turn;
            }
            if (!best)
                return kernel_error(KernelError::Loops{
                    fmt::format("{}: a piece of the result could not be closed", operation)});
            chain.push_back(std::move(pieces[*best]));
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(*best));
            m = piece_end(chain.back());
            d = piece_end_direction(chain.back(), tol);
        }
        std::vector<Point2> polygon;
        for (const LoopPiece& piece : chain) {
            auto pts = sample_segments_within(piece.segments, piece.start, tol / 10);
            polygon.insert(polygon.end(), pts.begin(), pts.end());
        }
        double perimeter = 0.0;
        for (std::size_t i = 0; i < polygon.size(); ++i)
            perimeter += distance(polygon[i], polygon[(i + 1) % polygon.size()]);
        const double area = std::fabs(shoelace_area(polygon));
        // Drops chains thinner than about the tolerance. A strip of 100 by 0.001 has an area of
        // 0.1 and a perimeter near 200; at tol = 0.01 the limit is 1, so it goes.
        if (polygon.empty() || area <= perimeter * tol / 2) continue;
        Profile loop{{}, {}, M};
        std::size_t segment_count = 0;
        for (const LoopPiece& piece : chain) segment_count += piece.segments.size();
        loop.segments.reserve(segment_count);
        Point2 h = M;
        for (LoopPiece& piece : chain) {
            Point2 current = piece.start;
            for (Segment& s : piece.segments) {
                const Point2 end = segment_end(s, current);
                // `h` is the end of the last segment kept. A segment that stays within tol / 10 of
                // it is left out, and `h` does not move then, so a run of tiny segments is not
                // lost altogether: one is kept as soon as the run has gone far enough.
                bool extent = distance(end, h) > tol / 10;
                // A full-turn arc ends where it began, so curves are also probed at 1/8 to 7/8
                // before they are judged to have no extent.
                if (!std::holds_alternative<LineSegment>(s))
                    for (int j = 1; j <= 7 && !extent; ++j)
                        extent = distance(segment_point(s, current, j / 8.0), h) > tol / 10;
                if (extent) {
                    loop.segments.push_back(std::move(s));
                    h = end;
                }
                // Advances past dropped segments too, since the next segment's shape is defined
                // from its true start.
                current = end;
            }
        }
        if (loop.segments.empty()) continue;
        // The chain may end up to `tol` away from its start, and left-out segments can add to that
        // gap.
        close_loop_in_place(loop, tol);
        out.push_back(std::move(loop));
    }
    return out;
}

namespace {

// The points the pieces' classification samples on both operands at the tolerance.
std::uint64_t classified_points(const Profile& a, const Profile& b, double tol) {
    // Counts the samples without building them, with the same tol / 10 as sample_profile_loops.
    // The sum saturates, so an extreme tolerance reads as too many points and does not wrap round.
    std::uint64_t budget = 0;
    const auto count = [&](const Profile& loop) {
        Point2 current = loop.start;
        for (const Segment& s : loop.segments) {
            budget = saturating_add(budget, segment_sample_count(s, current, tol / 10));
            current = segment_end(s, current);
        }
    };
    for (const Profile* p : {&a, &b}) {
        count(*p);
        for (const Profile& h : p->holes) count(h);
    }
    return budget;
}

// Where the hits split each operand's loops, and the stretches the two share.
struct HitSplits {
    std::vector<LoopPosition> a, b;
    std::vector<std::pair<Point2, Point2>> overlaps;
};

// Turns each hit into split positions on both operands: one each for a point, two each for an
// overlap. The positions are neither sorted nor freed of duplicates here, which
// split_loops_into_pieces does. Hits whose target is not on a profile are passed over.
HitSplits hit_splits(std::span<const CurveHit> hits) {
    HitSplits out;
    for (const CurveHit& h : hits) {
        if (const auto* p = std::get_if<CurveHit::Point>(&h.kind)) {
            if (const auto* t = std::get_if<HitTarget::OnProfile>(&p->target.kind)) {
                out.a.push_back(p->at);
                out.b.push_back(t->at);
            }
        } else {
            const auto& o = std::get<CurveHit::Overlap>(h.kind);
            const auto* t0 = std::get_if<HitTarget::OnProfile>(&o.start_target.kind);
            const auto* t1 = std::get_if<HitTarget::OnProfile>(&o.end_target.kind);
            if (t0 == nullptr || t1 == nullptr) continue;
            out.a.push_back(o.from);
            out.a.push_back(o.to);
            out.b.push_back(t0->at);
            out.b.push_back(t1->at);
            out.overlaps.push_back({{o.start[0], o.start[1]}, {o.end[0], o.end[1]}});
        }
    }
    return out;
}

// The pieces of a inside b or shared with it along the way, then the pieces of b inside a.
std::vector<LoopPiece> common_pieces(const Profile& a, const Profile& b, const HitSplits& splits,
                                     double tol, bool side_by_side) {
    // The first run_beside returns once both sample sets are complete, and the second stage just
    // reads them. Each side writes to its own list, so no lock is needed.
    Polylines sampled_a, sampled_b;
    run_beside(
        side_by_side, [&] { sampled_a = sample_profile_loops(a, tol); },
        [&] { sampled_b = sample_profile_loops(b, tol); });
    std::vector<LoopPiece> selected, selected_b;
    run_beside(
        side_by_side,
        [&] {
            for (LoopPiece& piece : split_loops_into_pieces(a, splits.a, tol)) {
                const PieceSide side = classify_piece(piece, sampled_b, splits.overlaps, tol);
                // A stretch shared in the same direction bounds the common region, and it is taken
                // from a alone; taking it from b too would put it in the result twice. One shared
                // in opposite directions has the operands on either side of it and bounds no
                // common area.
                if (side == PieceSide::Inside || side == PieceSide::SharedAlong)
                    selected.push_back(std::move(piece));
            }
        },
        [&] {
            for (LoopPiece& piece : split_loops_into_pieces(b, splits.b, tol))
                if (classify_piece(piece, sampled_a, splits.overlaps, tol) == PieceSide::Inside)
                    selected_b.push_back(std::move(piece));
        });
    // b's pieces follow a's whether or not a thread was used, so chaining sees the same order and
    // gives the same loops.
    selected.insert(selected.end(), std::make_move_iterator(selected_b.begin()),
                    std::make_move_iterator(selected_b.end()));
    return selected;
}

}  // namespace

// The order of the steps matters: checks come before closing, the point count before the sampling
// that orientation needs, and orientation before the search for hits. Operands that do not overlap
// give an empty list.
KernelResult<std::vector<Profile>> profile_common(const Profile& a_in, const Profile& b_in,
                                                  double tol) {
    // The negated comparison also refuses a tolerance that is not a number.
    if (!(tol > 0.0) || !std::isfinite(tol))
        return kernel_error(KernelError::DegenerateDimension{
            "profile_common: tolerance must be positive and finite"});
    std::size_t segments = 0;
    for (const Profile* p : {&a_in, &b_in}) {
        segments += p->segments.size();
        for (const Profile& h : p->holes) segments += h.segments.size();
    }
    // Long operands are checked side by side; b's outcome is read only after a's has passed, as
    // when the checks run one after the other.
    const bool side_by_side = segments >= kParallelCheckSegments;
    std::optional<KernelResult<std::monostate>> a_checked, b_checked;
    run_beside(
        side_by_side, [&] { a_checked = check_boolean_operand(a_in, "a"); },
        [&] { b_checked = check_boolean_operand(b_in, "b"); });
    if (!*a_checked) return tl::unexpected(a_checked->error());
    if (!*b_checked) return tl::unexpected(b_checked->error());
    // Operands that are closed and wound as the pieces need are read in place: copying their
    // segment lists is a large part of the cost on long profiles.
    std::optional<Profile> a_own, b_own;
    // An empty a_own means that a_in is used as it is. A copy is made when a loop has to be closed
    // here, or reversed further down.
    if (!loops_exactly_closed(a_in)) a_own = close_profile_loops(a_in, std::nullopt);
    if (!loops_exactly_closed(b_in)) b_own = close_profile_loops(b_in, std::nullopt);
    const std::uint64_t budget =
        classified_points(a_own ? *a_own : a_in, b_own ? *b_own : b_in, tol);
    if (budget > kSampleBudget)
        return kernel_error(
            KernelError::Tolerance{fmt::format("profile_common: tolerance {} is too fine for these "
                                               "profiles ({} points to classify against)",
                                               shortest_decimal(tol), budget)});
    // A copy already made is oriented by moving it; an operand still read in place is copied just
    // when its winding is wrong.
    if (a_own)
        a_own = orient_profile(std::move(*a_own), tol);
    else if (!wound_as_pieces_need(a_in, tol))
        a_own = orient_profile(a_in, tol);
    if (b_own)
        b_own = orient_profile(std::move(*b_own), tol);
    else if (!wound_as_pieces_need(b_in, tol))
        b_own = orient_profile(b_in, tol);
    const Profile& a = a_own ? *a_own : a_in;
    const Profile& b = b_own ? *b_own : b_in;
    // Searched on the oriented operands, because reversing a loop renumbers its segments and the
    // positions in the hits would no longer fit the loops being split.
    const auto hits = profile_hits(a, b, tol);
    if (!hits) return tl::unexpected(hits.error());
    auto loops = chain_result_pieces(
        common_pieces(a, b, hit_splits(*hits), tol, segments >= kParallelPieceSegments), tol,
        "profile_common");
    if (!loops) return tl::unexpected(loops.error());
    return nest_loops(std::move(*loops), tol);
}

}  // namespace quillmont::anvilcrest
