/*
 * Replaces corners between straight segments with tangent arcs of one radius, on an outer loop
 * and, when no corners are named, on its holes. round_corners closes a loop that stops short of
 * its start, lists where each segment begins, and fills one record per segment, record k standing
 * for the corner at the end of segment k. Only when the rounds fit singly and along shared
 * segments does rounded_profile build the new loop, so a failure returns an error and no partly
 * rounded result.
 */
#include "quillmont-anvilcrest/profile/corner_round.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "quillmont/number_text.hpp"

namespace quillmont::anvilcrest {

namespace {

// setback is the length cut from each of the two segments, measured from the corner.
struct Corner {
    Point2 t1, t2, centre;
    double setback = 0.0;
    std::uint8_t turn = 2;  // 0 right, 1 left, 2 not rounded
};

// One corner's round: its tangent points, centre, setback and turn, or why it cannot have one
// (an empty text with no record: the corner is passed over).
struct CornerRound {
    std::optional<Corner> corner;
    std::string refusal;
};

// The corner after segment k, between two straight segments.
CornerRound round_corner(std::span<const Segment> segments, std::span<const Point2> starts,
                         std::size_t k, double radius, const std::string& r_text, bool named) {
    const std::size_t n = segments.size();
    const std::size_t next = (k + 1) % n;
    const bool lines = std::holds_alternative<LineSegment>(segments[k]) &&
                       std::holds_alternative<LineSegment>(segments[next]);
    // A corner the caller named is refused with a reason; when the whole loop is being rounded, it
    // is skipped.
    if (!lines) {
        if (named)
            return {std::nullopt, fmt::format("corner {} is not between two straight segments", k)};
        return {};
    }
    const Point2 V = segment_end(segments[k], starts[k]);
    const Point2 P = starts[k];
    const Point2 Q = segment_end(segments[next], starts[next]);
    const Point2 a = P - V, b = Q - V;
    const double la = length(a), lb = length(b);
    const std::string no_fit = fmt::format("the radius {} does not fit corner {}", r_text, k);
    if (la < 1e-12 || lb < 1e-12) return {std::nullopt, no_fit};
    const Point2 ua = a * (1.0 / la), ub = b * (1.0 / lb);
    // Rounding can push the dot product just past 1, where acos gives NaN.
    const double theta = std::acos(clamp_num(dot(ua, ub), -1.0, 1.0));
    // Tested before the bisector is formed, since opposite legs cancel and leave no direction to
    // normalise.
    if (theta > kPi - 1e-9) {
        if (named)
            return {std::nullopt,
                    fmt::format("corner {} runs straight on -- there is nothing to round", k)};
        return {};
    }
    if (theta < 1e-9) return {std::nullopt, no_fit};
    const double d = radius / std::tan(theta / 2);
    if (d > la + 1e-9 || d > lb + 1e-9) return {std::nullopt, no_fit};
    const Point2 bisector = ua + ub;
    const Point2 w = bisector * (1.0 / length(bisector));
    const Point2 in = V - P, out = Q - V;
    return {Corner{V + ua * d, V + ub * d, V + w * (radius / std::sin(theta / 2)), d,
                   static_cast<std::uint8_t>(in.x * out.y > in.y * out.x ? 1 : 0)},
            {}};
}

// The first straight segment too short for the setbacks of the rounds at its two ends.
std::optional<std::size_t> overrun_segment(std::span<const Segment> segments,
                                           std::span<const Point2> starts,
                                           std::span<const Corner> record, bool open) {
    const std::size_t n = segments.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::holds_alternative<LineSegment>(segments[i])) continue;
        // Each round fits its own two legs by now, but a line between two rounds must hold both
        // setbacks. A side of 4 between right angles takes radius 2, using 4, but not 2.5, using
        // 5.
        double used = 0.0;
        const bool has_before = !(open && i == 0);
        // In a closed loop the corner before segment 0 is the one after the last segment.
        const std::size_t before = i == 0 ? n - 1 : i - 1;
        if (has_before && record[before].turn != 2) used += record[before].setback;
        if (record[i].turn != 2) used += record[i].setback;
        const double len = distance(starts[i], segment_end(segments[i], starts[i]));
        if (used > len + 1e-9) return i;
    }
    return std::nullopt;
}

// The profile with each rounded corner's straight ends cut back to its arc.
Profile rounded_profile(const Profile& loop, std::span<const Segment> segments,
                        std::span<const Point2> starts, std::span<const Corner> record, bool open) {
    const std::size_t n = segments.size();
    Profile out;
    // Rounding the last corner cuts away the old start, so the loop begins where that arc will
    // end.
    out.start = !open && record[n - 1].turn != 2 ? record[n - 1].t2 : loop.start;
    Point2 here = out.start;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::holds_alternative<LineSegment>(segments[i])) {
            const Point2 end =
                record[i].turn != 2 ? record[i].t1 : segment_end(segments[i], starts[i]);
            // Setbacks that use up a whole line leave nothing to draw, and the two arcs then join
            // directly.
            if (distance(end, here) > 1e-12) {
                out.segments.push_back(LineSegment{end});
                here = end;
            }
        } else {
            out.segments.push_back(segments[i]);
            here = segment_end(segments[i], here);
        }
        if (record[i].turn != 2) {
            out.segments.push_back(ArcSegment{record[i].t2, record[i].centre, record[i].turn});
            here = record[i].t2;
        }
    }
    return out;
}

}  // namespace

KernelResult<Profile> round_corners(const Profile& loop, double radius,
                                    const std::optional<std::vector<std::size_t>>& corners,
                                    bool open, const std::string& label) {
    const auto fail = [&](const std::string& text) {
        return kernel_error(KernelError::Round{"round: " + label + text});
    };
    std::vector<Segment> segments = loop.segments;
    // The closing line is made explicit so that its two corners can be rounded as well: a triangle
    // given as two lines gets a third, and has corners 0 to 2.
    if (!open && !segments.empty()) {
        const Point2 end = loop_end(loop);
        if (!(end.x == loop.start.x && end.y == loop.start.y))
            segments.push_back(LineSegment{loop.start});
    }
    if (segments.empty()) return fail("the profile has no segments");
    const std::size_t n = segments.size();
    std::vector<Point2> starts;
    Point2 current = loop.start;
    for (const Segment& s : segments) {
        starts.push_back(current);
        current = segment_end(s, current);
    }
    // An open path has no corner at its last end. segments is not empty here, so n - 1 cannot
    // wrap.
    const std::size_t count = open ? n - 1 : n;
    std::vector<std::size_t> list;
    if (corners) {
        for (const std::size_t k : *corners)
            if (k >= count)
                return fail(
                    fmt::format("no corner {} -- the profile has {}{}", k, count,
                                count > 0 ? fmt::format(" (0 to {})", count - 1) : std::string()));
        list = *corners;
    } else {
        for (std::size_t k = 0; k < count; ++k) list.push_back(k);
    }
    const std::string r_text = shortest_decimal(radius);
    // Entries start as not rounded, so skipped and unlisted corners stay as they are.
    std::vector<Corner> record(n);
    for (const std::size_t k : list) {
        CornerRound round = round_corner(segments, starts, k, radius, r_text, corners.has_value());
        if (!round.refusal.empty()) return fail(round.refusal);
        if (round.corner) record[k] = *round.corner;
    }
    if (const auto i = overrun_segment(segments, starts, record, open))
        return fail(fmt::format("the radius {} does not fit along segment {}", r_text, *i));
    return rounded_profile(loop, segments, starts, record, open);
}

KernelResult<Profile> profile_round(const Profile& profile, double radius,
                                    const std::optional<std::vector<std::size_t>>& corners,
                                    bool open) {
    if (!(radius > 0.0) || !std::isfinite(radius))
        return kernel_error(KernelError::Round{"round: the radius must be positive and finite"});
    auto outer = round_corners(profile, radius, corners, open, "");
    if (!outer) return outer;
    std::vector<Profile> holes;
    // Named corners index the outer loop only, so the holes are then copied unchanged.
    if (corners) {
        holes = profile.holes;
    } else {
        for (std::size_t i = 0; i < profile.holes.size(); ++i) {
            // Holes are treated as closed even when the outer path is open.
            auto hole = round_corners(profile.holes[i], radius, std::nullopt, false,
                                      fmt::format("hole {}: ", i));
            if (!hole) return hole;
            holes.push_back(std::move(*hole));
        }
    }
    // round_corners returns a loop without holes, so they are attached here.
    outer->holes = std::move(holes);
    return outer;
}

}  // namespace quillmont::anvilcrest
