/*
 * Segments store their end but not their start, so this code walks a loop from its start point
 * with the current end carried along, and edits a loop mainly by replacing ends. profile_chain
 * grows one chain from the first piece, turning pieces round with reverse_loop and reverse_segment
 * where needed. profile_from_loops closes its loops through close_profile_loops, measures sampled
 * areas to pick the boundary, rules out crossings and then tests containment, and the later steps
 * rely on the earlier ones having passed. Bad input comes back as an error value that names the
 * piece or loop by its index in the caller's list.
 */
#include "quillmont-anvilcrest/profile/loops.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"

namespace quillmont::anvilcrest {

namespace {

tl::unexpected<KernelError> chain_error(std::string text) {
    return kernel_error(KernelError::Chain{"chain: " + std::move(text)});
}
tl::unexpected<KernelError> loops_error(std::string text) {
    return kernel_error(KernelError::Loops{"from_loops: " + std::move(text)});
}

// The limit is inclusive, and a NaN distance compares false, so points with NaN coordinates meet
// nothing.
bool meets(const Point2& a, const Point2& b, double tolerance) {
    return distance(a, b) <= tolerance;
}

}  // namespace

// The old end is not returned: it must become the start of whatever holds the reversed segment, as
// reverse_loop does by starting at loop_end.
Segment reverse_segment(const Segment& segment, const Point2& start) {
    return std::visit(
        Overloaded{[&](const LineSegment&) -> Segment { return LineSegment{start}; },
                   [&](const ArcSegment& s) -> Segment {
                       // Centre and radius stay the same, but the same arc walked from its other
                       // end turns the other way, so the flag flips.
                       return ArcSegment{start, s.centre, static_cast<std::uint8_t>(s.ccw ? 0 : 1)};
                   },
                   [&](const BezierSegment2& s) -> Segment {
                       return BezierSegment2{s.c2, s.c1, start};
                   },
                   [&](const ConicSegment& s) -> Segment {
                       // The weight carries over unchanged because segment_to_nurbs gives both end
                       // points weight 1, which makes the weight list symmetric.
                       return ConicSegment{s.control, start, s.weight};
                   },
                   [&](const FreeFormSegment& s) -> Segment {
                       FreeFormSegment r;
                       // The full list reversed, its first entry (the old end) dropped.
                       r.points.reserve(s.points.size());
                       // With start A and points {B, C, D} the full list is A, B, C, D. The loop
                       // pushes C and B, then A is added as the new end, and D is left to be the
                       // new start.
                       for (std::size_t i = s.points.size(); i-- > 1;)
                           r.points.push_back(s.points[i - 1]);
                       if (!s.points.empty()) r.points.push_back(start);
                       // Each knot u becomes first + last - u, taken in reverse order, which keeps
                       // the knots non-decreasing over the same range. Knots 0, 0, 1, 3, 3 become
                       // 0, 0, 2, 3, 3.
                       const double sum = s.knots.empty() ? 1.0 : s.knots.front() + s.knots.back();
                       r.knots.reserve(s.knots.size());
                       for (std::size_t i = s.knots.size(); i-- > 0;)
                           r.knots.push_back(sum - s.knots[i]);
                       // Weights include one for the implied start point, so the whole list is
                       // reversed and nothing is dropped, unlike the points.
                       if (s.weights)
                           r.weights = std::vector<double>(s.weights->rbegin(), s.weights->rend());
                       r.degree = s.degree;
                       return r;
                   }},
        segment);
}

// Two passes are needed: reversing a segment takes its start point, which is known only after
// walking forward, so the starts are collected first and then used from the back.
Profile reverse_loop(const Profile& loop) {
    Profile out;
    out.start = loop_end(loop);
    std::vector<Point2> starts;
    starts.reserve(loop.segments.size());
    Point2 current = loop.start;
    for (const Segment& s : loop.segments) {
        starts.push_back(current);
        current = segment_end(s, current);
    }
    out.segments.reserve(loop.segments.size());
    for (std::size_t i = loop.segments.size(); i-- > 0;)
        out.segments.push_back(reverse_segment(loop.segments[i], starts[i]));
    return out;
}

// An arc keeps its centre, and as its radius is measured from its start, moving the end changes
// only the end angle. A free-form segment with no points is returned unchanged.
Segment segment_with_end(const Segment& segment, const Point2& end) {
    Segment out = segment;
    std::visit(
        Overloaded{[&](LineSegment& s) { s.end = end; }, [&](ArcSegment& s) { s.end = end; },
                   [&](BezierSegment2& s) { s.end = end; }, [&](ConicSegment& s) { s.end = end; },
                   [&](FreeFormSegment& s) {
                       if (!s.points.empty()) s.points.back() = end;
                   }},
        out);
    return out;
}

void close_loop_in_place(Profile& loop, std::optional<double> tolerance) {
    loop.holes.clear();
    if (loop.segments.empty()) return;
    const Point2 end = loop_end(loop);
    // Exact closure returns before the tolerance is worked out, so a loop that is already closed
    // keeps its segments untouched.
    if (end.x == loop.start.x && end.y == loop.start.y) return;
    double tol;
    if (tolerance) {
        tol = *tolerance;
    } else {
        // The default tolerance scales with the largest coordinate among the start and the segment
        // ends, and not below 1: a loop reaching 500 gets 5e-7. Control points do not count
        // towards it.
        double m = std::fmax(1.0, std::fmax(std::fabs(loop.start.x), std::fabs(loop.start.y)));
        Point2 current = loop.start;
        for (const Segment& s : loop.segments) {
            current = segment_end(s, current);
            m = std::fmax(m, std::fmax(std::fabs(current.x), std::fabs(current.y)));
        }
        tol = 1e-9 * m;
    }
    if (distance(end, loop.start) <= tol)
        loop.segments.back() = segment_with_end(loop.segments.back(), loop.start);
    else
        loop.segments.push_back(LineSegment{loop.start});
}

// The copy is made without the holes, as closing would clear them anyway.
Profile close_loop(const Profile& loop, std::optional<double> tolerance) {
    Profile out{loop.segments, {}, loop.start};
    close_loop_in_place(out, tolerance);
    return out;
}

Profile close_profile_loops(const Profile& profile, std::optional<double> tolerance) {
    // Holes are closed on their own and attached afterwards, because close_loop returns a profile
    // without holes.
    std::vector<Profile> holes;
    holes.reserve(profile.holes.size());
    for (const Profile& hole : profile.holes) holes.push_back(close_loop(hole, tolerance));
    Profile out = close_loop(profile, tolerance);
    out.holes = std::move(holes);
    return out;
}

Profile profile_close_loop(const Profile& profile) {
    return close_profile_loops(profile, std::nullopt);
}

KernelResult<Profile> profile_chain(const std::vector<Profile>& pieces, double tolerance) {
    if (pieces.empty()) return chain_error("no pieces");
    // Writing the test as a negated comparison also turns away a NaN tolerance.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        return chain_error("the tolerance must be positive and finite");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Profile& p = pieces[i];
        if (p.segments.empty()) return chain_error(fmt::format("piece {} has no segments", i));
        if (!p.holes.empty())
            return chain_error(
                fmt::format("piece {} has holes -- a chain is one line of segments", i));
        // Both ends of such a piece would match at the same place, leaving no free end to carry
        // the chain on.
        if (meets(loop_end(p), p.start, tolerance))
            return chain_error(
                fmt::format("piece {} is closed on its own -- there is nothing to join it to", i));
    }

    // The first piece fixes the direction of the chain; the others are turned to suit it.
    Profile chain{pieces[0].segments, {}, pieces[0].start};
    std::vector<std::size_t> remaining;
    for (std::size_t i = 1; i < pieces.size(); ++i) remaining.push_back(i);
    while (!remaining.empty()) {
        // Both ends are read again in each round, since the piece joined last has moved one of
        // them.
        const Point2 s_chain = chain.start;
        const Point2 e_chain = loop_end(chain);
        std::optional<std::size_t> taken;
        // The lowest-numbered piece that touches either end is taken, so where several pieces
        // could fit, the order of the input decides.
        for (std::size_t r = 0; r < remaining.size() && !taken; ++r) {
            const Profile& p = pieces[remaining[r]];
            const Point2 s = p.start, e = loop_end(p);
            if (meets(s, e_chain, tolerance) || meets(e, e_chain, tolerance) ||
                meets(e, s_chain, tolerance) || meets(s, s_chain, tolerance))
                taken = r;
        }
        if (!taken)
            return chain_error(fmt::format("piece {} does not meet the others", remaining.front()));
        const Profile& p = pieces[remaining[*taken]];
        const Point2 s = p.start, e = loop_end(p);
        // The chain's end is tried before its start, and the piece as given before the piece
        // reversed. With a chain from (0,0) to (1,0), a piece from (2,0) to (1,0) is reversed and
        // appended.
        if (meets(s, e_chain, tolerance)) {
            // The piece's own start is dropped: its first segment now begins at the chain's end,
            // which absorbs a gap within the tolerance.
            chain.segments.insert(chain.segments.end(), p.segments.begin(), p.segments.end());
        } else if (meets(e, e_chain, tolerance)) {
            const Profile r = reverse_loop(p);
            chain.segments.insert(chain.segments.end(), r.segments.begin(), r.segments.end());
        } else if (meets(e, s_chain, tolerance)) {
            // When a piece goes in front, the chain's start must move to that piece's start, or
            // its first segment would begin at the wrong point.
            std::vector<Segment> joined = p.segments;
            joined.insert(joined.end(), chain.segments.begin(), chain.segments.end());
            chain.segments = std::move(joined);
            chain.start = s;
        } else {
            const Profile r = reverse_loop(p);
            std::vector<Segment> joined = r.segments;
            joined.insert(joined.end(), chain.segments.begin(), chain.segments.end());
            chain.segments = std::move(joined);
            chain.start = r.start;
        }
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*taken));
    }
    // A small gap is closed by moving the last end exactly onto the start. A wider one is left
    // alone, so the result may be an open chain.
    const Point2 e = loop_end(chain);
    if (!(e == chain.start) && meets(e, chain.start, tolerance))
        chain.segments.back() = segment_with_end(chain.segments.back(), chain.start);
    return chain;
}

KernelResult<Profile> profile_from_loops(const std::vector<Profile>& loops) {
    if (loops.empty()) return loops_error("no loops");
    std::vector<Profile> closed;
    closed.reserve(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Profile& loop = loops[i];
        if (loop.segments.empty()) return loops_error(fmt::format("loop {} has no segments", i));
        if (!loop.holes.empty())
            return loops_error(fmt::format("loop {} has holes -- give each loop on its own", i));
        Profile c = close_profile_loops(loop, std::nullopt);
        // Closing adds a segment only when the ends lie farther apart than the tolerance, so a
        // higher count is the sign of an open loop.
        if (c.segments.size() > loop.segments.size())
            return loops_error(
                fmt::format("loop {} is open -- it does not come back to its start", i));
        closed.push_back(std::move(c));
    }
    std::vector<std::vector<Point2>> samples;
    std::vector<double> areas;
    for (std::size_t i = 0; i < closed.size(); ++i) {
        samples.push_back(sample_loop(closed[i], 24));
        const double area = samples.back().empty() ? -0.0 : shoelace_area(samples.back());
        // The area limit grows with the square of the largest coordinate: a loop reaching 10 must
        // enclose more than 1e-10. The negated comparison rejects a NaN area too.
        double m = 0x1p-1022;
        for (const Point2& p : samples.back())
            m = std::fmax(m, std::fmax(std::fabs(p.x), std::fabs(p.y)));
        if (!(std::fabs(area) > 1e-12 * m * m))
            return loops_error(fmt::format("loop {} encloses no area", i));
        areas.push_back(area);
    }
    // Areas are compared without sign, so direction does not matter, and on a tie the later loop
    // wins: areas 4 and -4 pick loop 1.
    std::size_t b = 0;
    for (std::size_t i = 1; i < closed.size(); ++i)
        if (std::fabs(areas[i]) >= std::fabs(areas[b])) b = i;
    // Maps a hole's position back to the caller's loop index for messages. With three loops and
    // loop 1 as boundary it holds {0, 2}, so hole 1 is reported as loop 2.
    std::vector<std::size_t> hole_index;
    Profile assembled{closed[b].segments, {}, closed[b].start};
    for (std::size_t i = 0; i < closed.size(); ++i) {
        if (i == b) continue;
        hole_index.push_back(i);
        assembled.holes.push_back(closed[i]);
    }
    // This has to come before the containment tests: once no loops cross, a single point can stand
    // for a whole loop.
    if (const auto crossing = find_profile_crossing(assembled)) {
        using C = ProfileCrossing;
        return std::visit(
            Overloaded{[&](const C::SelfCrossing&) {
                           return loops_error(fmt::format("loop {} crosses itself", b));
                       },
                       [&](const C::Hole& c) {
                           return loops_error(
                               fmt::format("loop {} crosses itself", hole_index[c.hole]));
                       },
                       [&](const C::HoleBoundary& c) {
                           return loops_error(
                               fmt::format("loop {} crosses loop {}", hole_index[c.hole], b));
                       },
                       [&](const C::Holes& c) {
                           return loops_error(fmt::format("loops {} and {} cross", hole_index[c.i],
                                                          hole_index[c.j]));
                       }},
            crossing->kind);
    }
    for (const std::size_t h : hole_index) {
        // The first sample is the loop's start point. It must lie in the boundary's sampled
        // polygon and in no other hole's.
        const Point2 probe = samples[h].front();
        if (!point_in_polygon_even_odd(samples[b], probe))
            return loops_error(fmt::format("loop {} lies outside loop {}", h, b));
        for (const std::size_t k : hole_index)
            if (k != h && point_in_polygon_even_odd(samples[k], probe))
                return loops_error(fmt::format(
                    "loop {} lies inside loop {} -- a loop inside a hole is not supported", h, k));
    }
    return assembled;
}

}  // namespace quillmont::anvilcrest
