/*
 * Cuts a profile's segments where cutters meet them and joins the surviving pieces into chains.
 * Control runs from the hits, through a clean-up that snaps, sorts and thins the cuts, to a single
 * walk along the segments that splits them. That walk relies on the sorted order, and the clean-up
 * also tells it whether the pieces run on past the start point. Trimming asks for these pieces,
 * drops one by index and links the others, so a piece index has meaning only for the same profile,
 * cutters and tolerance.
 */
#include "quillmont-anvilcrest/profile/sketch_trim.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest/foundation/nurbs_split.hpp"
#include "quillmont-anvilcrest/profile/profile_hits.hpp"

namespace quillmont::anvilcrest {

namespace {

// A place on the profile: t runs from 0 to 1 within the segment, and the point is kept beside it
// so that repeats can be found by distance.
struct Cut {
    Point2 point;
    std::size_t segment = 0;
    double t = 0.0;
};

tl::unexpected<KernelError> trim_error(std::string text) {
    return kernel_error(KernelError::Trim{std::move(text)});
}

// The order must not be empty, and each listed piece must begin where the one before it ends,
// because only the first piece's start is kept.
Profile joined(const std::vector<Profile>& pieces, const std::vector<std::size_t>& order) {
    Profile out;
    out.start = pieces[order.front()].start;
    for (const std::size_t i : order)
        out.segments.insert(out.segments.end(), pieces[i].segments.begin(),
                            pieces[i].segments.end());
    return out;
}

}  // namespace

std::optional<std::pair<Point2, Segment>> segment_piece(const Segment& segment, const Point2& start,
                                                        double t0, double t1) {
    if (const auto* line = std::get_if<LineSegment>(&segment))
        return std::pair<Point2, Segment>{start + (line->end - start) * t0,
                                          LineSegment{start + (line->end - start) * t1}};
    if (const auto* arc = std::get_if<ArcSegment>(&segment)) {
        const ArcSweep s = arc_sweep(*arc, start);
        // The angle is interpolated along the sweep, so t 0.5 is the middle of the arc. The piece
        // keeps the centre and the direction, and only its ends move.
        const auto at = [&](double t) {
            const double a = s.a0 + t * (s.a1 - s.a0);
            return arc->centre + Point2{std::cos(a), std::sin(a)} * s.radius;
        };
        return std::pair<Point2, Segment>{at(t0), ArcSegment{at(t1), arc->centre, arc->ccw}};
    }
    const auto nurbs = segment_to_nurbs(segment, start);
    if (!nurbs) return std::nullopt;
    NurbsCurve curve = lift_nurbs2(*nurbs);
    const auto [w, B] = nurbs_curve_domain(curve);
    // The far end is cut first and the near end second, both measured on the original domain. With
    // a domain from 0 to 4, t0 0.25 and t1 0.5, the curve is cut at 2, the first half kept, then
    // cut at 1 and the second half kept, leaving 1 to 2.
    const double c = w + t1 * (B - w);
    // A cut at the end of the domain would leave an empty half, so it is skipped; the same holds
    // for the start below.
    if (c < B - 1e-12) {
        auto halves = nurbs_curve_split_at(curve, c);
        if (!halves) return std::nullopt;
        curve = std::move(halves->first);
    }
    const double s = w + t0 * (B - w);
    if (s > w + 1e-12) {
        auto halves = nurbs_curve_split_at(curve, s);
        if (!halves) return std::nullopt;
        curve = std::move(halves->second);
    }
    if (curve.poles.empty()) return std::nullopt;
    std::vector<Point2> points;
    for (const Vec3& p : curve.poles) points.push_back({p.x, p.y});
    const Point2 first = points.front();
    // Equal weights cancel out of a rational curve, so they can be dropped without changing its
    // shape.
    if (nurbs_curve_weights_uniform(curve)) {
        // A piece of a Bezier segment stays one if it still has four poles; otherwise it is
        // returned as a free-form segment.
        if (std::holds_alternative<BezierSegment2>(segment) && points.size() == 4)
            return std::pair<Point2, Segment>{first,
                                              BezierSegment2{points[1], points[2], points[3]}};
        return std::pair<Point2, Segment>{
            first,
            FreeFormSegment{
                {points.begin() + 1, points.end()}, curve.knots, std::nullopt, curve.degree}};
    }
    return std::pair<Point2, Segment>{
        first, FreeFormSegment{
                   {points.begin() + 1, points.end()}, curve.knots, curve.weights, curve.degree}};
}

namespace {

// The profile's segment starts and its end.
struct SegmentStarts {
    std::vector<Point2> starts;
    Point2 end;
};

// Segments do not store where they begin, so the starts are collected once by walking the ends
// from the profile's start.
SegmentStarts segment_starts(const Profile& profile) {
    SegmentStarts out;
    Point2 current = profile.start;
    for (const Segment& s : profile.segments) {
        out.starts.push_back(current);
        current = segment_end(s, current);
    }
    out.end = current;
    return out;
}

// Where the cutters meet the profile (both ends of an overlap), each with its point.
KernelResult<std::vector<Cut>> cutter_hits(const Profile& profile, const SegmentStarts& at,
                                           const std::vector<Profile>& cutters, double tolerance) {
    const std::size_t m = profile.segments.size();
    std::vector<Cut> cuts;
    for (const Profile& cutter : cutters) {
        auto hits = profile_hits(profile, cutter, tolerance);
        if (!hits) return tl::unexpected(hits.error());
        for (const CurveHit& h : *hits) {
            std::vector<LoopPosition> positions;
            if (const auto* p = std::get_if<CurveHit::Point>(&h.kind)) {
                positions.push_back(p->at);
            } else {
                const auto& o = std::get<CurveHit::Overlap>(h.kind);
                positions.push_back(o.from);
                positions.push_back(o.to);
            }
            for (const LoopPosition& pos : positions) {
                // Only the outer loop is cut, so hits on holes are passed over.
                if (pos.loop != 0 || pos.segment >= m) continue;
                const double t = clamp_num(pos.t, 0.0, 1.0);
                cuts.push_back(
                    {segment_point(profile.segments[pos.segment], at.starts[pos.segment], t),
                     pos.segment, t});
            }
        }
    }
    return cuts;
}

// Cuts at a segment's very start moved to the end of the one before, those near its end onto
// it; then in order along the profile without repeats within tolerance. On a closed profile a
// cut at both the start and the end counts once, and pieces wrap past the start when neither
// is cut; an open profile's ends are no cuts. Returns whether the pieces wrap.
bool settle_cuts(std::vector<Cut>& cuts, const Profile& profile, const SegmentStarts& at,
                 double tolerance) {
    const std::size_t m = profile.segments.size();
    for (Cut& c : cuts) {
        // Snapping sets t to exactly 0 or 1, which the equality tests further down depend on. A
        // cut at segment 2, t 1e-10 becomes segment 1, t 1, so a joint has one form only; segment
        // 0 has no segment before it and keeps t 0.
        if (c.t >= 0.999999999) {
            c.t = 1.0;
        } else if (c.t <= 1e-9) {
            if (c.segment > 0) {
                --c.segment;
                c.t = 1.0;
            } else {
                c.t = 0.0;
            }
        }
        // The point is taken again after snapping, so that it agrees with the new segment and t.
        c.point = segment_point(profile.segments[c.segment], at.starts[c.segment], c.t);
    }
    if (cuts.size() >= 2) {
        std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
            return a.segment != b.segment ? a.segment < b.segment : a.t < b.t;
        });
        std::vector<Cut> kept;
        // Each cut is compared with the last one kept, which is enough for neighbours in sorted
        // order. A cut at the start and one at the end of a closed profile are not neighbours and
        // are dealt with below.
        for (const Cut& c : cuts)
            if (kept.empty() || distance(c.point, kept.back().point) > tolerance) kept.push_back(c);
        cuts = std::move(kept);
    }
    if (cuts.empty()) return false;
    const double l = distance(at.end, profile.start);
    const auto at_start = [](const Cut& c) { return c.segment == 0 && c.t == 0.0; };
    const auto at_end = [&](const Cut& c) { return c.segment == m - 1 && c.t == 1.0; };
    if (l <= tolerance) {
        const bool first_at_start = at_start(cuts.front());
        const bool last_at_end = at_end(cuts.back());
        // On a closed profile these two are the same point, and the one at the start is kept.
        if (first_at_start && last_at_end) cuts.pop_back();
        return !first_at_start && !last_at_end;
    }
    // Cutting an open profile at its own ends would separate nothing.
    std::erase_if(cuts, [&](const Cut& c) { return at_start(c) || at_end(c); });
    return false;
}

// The profile split at the cuts, in order; the last piece takes the first when they wrap.
KernelResult<std::vector<Profile>> split_at_cuts(const Profile& profile, const SegmentStarts& at,
                                                 const std::vector<Cut>& cuts, bool wraps) {
    const std::vector<Segment>& segs = profile.segments;
    std::vector<Profile> pieces;
    Profile piece{{}, {}, profile.start};
    std::size_t next_cut = 0;
    // Two cuts at t 0.25 and 0.75 on segment 0 give the pieces 0 to 0.25 and 0.25 to 0.75; the
    // rest, 0.75 to 1, opens a third piece that runs on into segment 1. The cuts must be sorted,
    // since next_cut never goes back.
    for (std::size_t i = 0; i < segs.size(); ++i) {
        double p = 0.0;
        for (; next_cut < cuts.size() && cuts[next_cut].segment == i; ++next_cut) {
            const Cut& c = cuts[next_cut];
            // A cut at the segment's start, or level with the previous one, would make an empty
            // piece.
            if (c.t <= p + 1e-12) continue;
            auto part = segment_piece(segs[i], at.starts[i], p, c.t);
            if (!part) return trim_error(fmt::format("trim: segment {} cannot be split", i));
            piece.segments.push_back(std::move(part->second));
            pieces.push_back(std::move(piece));
            piece = Profile{{}, {}, c.point};
            p = c.t;
        }
        if (p < 0.999999999999) {
            // An uncut segment is copied whole, so it keeps its type and exact values.
            if (p <= 1e-12) {
                piece.segments.push_back(segs[i]);
            } else {
                auto part = segment_piece(segs[i], at.starts[i], p, 1.0);
                if (!part) return trim_error(fmt::format("trim: segment {} cannot be split", i));
                piece.segments.push_back(std::move(part->second));
            }
        }
    }
    if (!piece.segments.empty()) pieces.push_back(std::move(piece));
    // The start point of a closed profile is no cut here, so the first and last pieces are really
    // one. Two cuts give three raw pieces and two after joining, and piece 0 then begins at the
    // first cut.
    if (wraps && pieces.size() >= 2) {
        Profile first = std::move(pieces.front());
        pieces.erase(pieces.begin());
        pieces.back().segments.insert(pieces.back().segments.end(), first.segments.begin(),
                                      first.segments.end());
    }
    return pieces;
}

}  // namespace

KernelResult<std::vector<Profile>> profile_pieces(const Profile& profile,
                                                  const std::vector<Profile>& cutters,
                                                  double tolerance) {
    if (profile.segments.empty()) return trim_error("trim: the curve has no segments");
    const SegmentStarts at = segment_starts(profile);
    auto cuts = cutter_hits(profile, at, cutters, tolerance);
    if (!cuts) return tl::unexpected(cuts.error());
    const bool wraps = settle_cuts(*cuts, profile, at, tolerance);
    return split_at_cuts(profile, at, *cuts, wraps);
}

KernelResult<std::vector<Profile>> profile_trim_chain(const Profile& profile,
                                                      const std::vector<Profile>& cutters,
                                                      std::size_t index, double tolerance) {
    auto pieces = profile_pieces(profile, cutters, tolerance);
    if (!pieces) return pieces;
    const std::size_t c = pieces->size();
    if (index >= c)
        return trim_error(fmt::format("trim: no piece {} to remove, the curve has {}", index, c));
    std::vector<Profile> out;
    // Removing a piece from a closed profile leaves one chain that starts just after the gap: with
    // four pieces and index 1 the order is 2, 3, 0. If the only piece is removed, the result is an
    // empty list.
    if (distance(loop_end(profile), profile.start) <= tolerance) {
        std::vector<std::size_t> order;
        for (std::size_t k = index + 1; k < c; ++k) order.push_back(k);
        for (std::size_t k = 0; k < index; ++k) order.push_back(k);
        if (!order.empty()) out.push_back(joined(*pieces, order));
    } else {
        // An open profile falls into the part before the gap and the part after it; removing an
        // end piece leaves just one of them.
        std::vector<std::size_t> before, after;
        for (std::size_t k = 0; k < index; ++k) before.push_back(k);
        for (std::size_t k = index + 1; k < c; ++k) after.push_back(k);
        if (!before.empty()) out.push_back(joined(*pieces, before));
        if (!after.empty()) out.push_back(joined(*pieces, after));
    }
    return out;
}

}  // namespace quillmont::anvilcrest
