/*
 * Splits a placed profile into sides made of cubic Bezier pieces and pairs up the sides of two
 * profiles so that they can be lofted. profile_sides merges neighbouring segments that continue
 * one direction or one arc, so that an edge drawn in two steps counts as one side. match_sides
 * then picks the direction and starting side, and split_longest_bezier evens out the piece counts
 * afterwards.
 */
#include "quillmont-anvilcrest/sweep/loft_sections.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont::anvilcrest {
namespace {

struct SideKind {
    Point2 centre;
    std::uint8_t kind = 2;  // 0 clockwise arc, 1 counter-clockwise arc, 2 anything else
};

// The radius needs no test, since the arcs compared share an end point. The tolerance grows with
// the distance from the profile's origin: centres 100 out may differ by 0.0101.
bool same_arc(const SideKind& a, const SideKind& b) {
    return a.kind != 2 && a.kind == b.kind &&
           distance(a.centre, b.centre) <
               (std::max(length(a.centre), length(b.centre)) + 1.0) * 1e-4;
}

Vec3 chord(const BezierSegment& piece) {
    return piece.poles[3] - piece.poles[0];
}

BezierSegment reversed_piece(BezierSegment piece) {
    std::reverse(piece.poles.begin(), piece.poles.end());
    std::reverse(piece.weights.begin(), piece.weights.end());
    return piece;
}

}  // namespace

ProfileSides profile_sides(const Profile& profile, const Frame& frame, bool closed) {
    std::vector<std::pair<std::vector<BezierSegment>, SideKind>> runs;
    Point2 at = profile.start;
    for (const Segment& segment : profile.segments) {
        SideKind kind;
        if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
            kind = {arc->centre, static_cast<std::uint8_t>(arc->ccw != 0 ? 1 : 0)};
        }
        runs.emplace_back(place_segment_curve(segment, at, frame), kind);
        at = segment_end(segment, at);
    }
    const bool ends_meet = distance(at, profile.start) < 1e-9;
    if (closed && !ends_meet)
        runs.emplace_back(placed_line_bezier(frame, at, profile.start), SideKind{});
    ProfileSides result;
    std::vector<SideKind> kinds;
    for (auto& [pieces, kind] : runs) {
        if (pieces.empty()) continue;
        if (!result.sides.empty()) {
            const SideKind& last = kinds.back();
            bool join = false;
            if (last.kind == 2 && kind.kind == 2) {
                // The join needs the sine of the angle to be below 1e-9, and the positive dot
                // keeps a line that doubles back as its own side. A zero chord has dot 0 and does
                // not join.
                const Vec3 l = chord(result.sides.back().back());
                const Vec3 m = chord(pieces.front());
                join = length(cross(l, m)) <
                           std::max(length(l), 1e-300) * std::max(length(m), 1e-300) * 1e-9 &&
                       dot(l, m) > 0.0;
            } else {
                join = same_arc(last, kind);
            }
            if (join) {
                result.sides.back().insert(result.sides.back().end(), pieces.begin(), pieces.end());
                continue;
            }
        }
        result.sides.push_back(std::move(pieces));
        kinds.push_back(kind);
    }
    result.closed = closed || ends_meet;
    // A start point in the middle of an arc splits it, so the first side is put behind the last,
    // which makes the old second side the first. A line cut by the start stays two sides.
    if (result.closed && result.sides.size() >= 2 && same_arc(kinds.front(), kinds.back())) {
        ProfileSide first = std::move(result.sides.front());
        result.sides.erase(result.sides.begin());
        result.sides.back().insert(result.sides.back().end(), first.begin(), first.end());
    }
    return result;
}

// Sides, pieces and poles all have to turn round, or a piece would no longer begin where the one
// before it ends.
std::vector<ProfileSide> reverse_sides(const std::vector<ProfileSide>& sides) {
    std::vector<ProfileSide> out;
    for (auto side = sides.rbegin(); side != sides.rend(); ++side) {
        ProfileSide r;
        for (auto piece = side->rbegin(); piece != side->rend(); ++piece)
            r.push_back(reversed_piece(*piece));
        out.push_back(std::move(r));
    }
    return out;
}

// b needs as many sides as a. It is tried both ways round and, if closed, from each starting side:
// four sides give 8 candidates. The least sum of distances between side starts wins.
std::vector<ProfileSide> match_sides(const std::vector<ProfileSide>& a,
                                     const std::vector<ProfileSide>& b, bool b_closed) {
    const std::size_t n = a.size();
    const std::vector<ProfileSide> orientations[2] = {b, reverse_sides(b)};
    const std::size_t shifts = b_closed ? n : 1;
    double best = 0.0;
    int best_o = -1;
    std::size_t best_s = 0;
    for (int o = 0; o < 2; ++o) {
        for (std::size_t s = 0; s < shifts; ++s) {
            double cost = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                cost +=
                    distance(orientations[o][(s + k) % n].front().poles[0], a[k].front().poles[0]);
            }
            // The margin settles ties for the earlier candidate, so b's own direction and start
            // are preferred over an equal alternative.
            if (best_o < 0 || cost < best - 1e-12) {
                best = cost;
                best_o = o;
                best_s = s;
            }
        }
    }
    std::vector<ProfileSide> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(orientations[best_o][(best_s + k) % n]);
    return out;
}

void split_longest_bezier(ProfileSide& side) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < side.size(); ++i) {
        // The last of equal chords wins: 3, 5, 5 splits the third.
        if (length(chord(side[i])) >= length(chord(side[longest]))) longest = i;
    }
    // Copied because the slot is overwritten before the second half is cut. The cut is at half the
    // parameter, not half the length.
    const BezierSegment piece = side[longest];
    side[longest] = bezier_segment_between(piece, 0.0, 0.5);
    side.insert(side.begin() + static_cast<std::ptrdiff_t>(longest) + 1,
                bezier_segment_between(piece, 0.5, 1.0));
}

NurbsCurve bezier_to_nurbs_curve(const BezierSegment& piece) {
    return nurbs_curve_new(3, {piece.poles.begin(), piece.poles.end()},
                           std::vector<double>(piece.weights.begin(), piece.weights.end()),
                           {0, 0, 0, 0, 1, 1, 1, 1});
}

}  // namespace quillmont::anvilcrest
