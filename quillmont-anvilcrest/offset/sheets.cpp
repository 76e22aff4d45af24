/*
 * Makes sheets in two ways: by copying a body without some of its faces, and by laying a flat
 * profile on a frame as one trimmed face. drop_faces and face_sheet both hand without_faces the
 * list to leave out. face_from_profile first checks the profile, then has place_loop_on_frame lift
 * each loop into the builder segment by segment and turn it the way the face needs. A placed loop
 * keeps its points and curves in step, with entry i of the curves running from point i to the
 * next.
 */
#include "quillmont-anvilcrest/offset/sheets.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/sweep/sweep_util.hpp"

namespace quillmont::anvilcrest {
namespace {

KernelResult<TrimmedBrep> sheet_error(std::string text) {
    return kernel_error(KernelError::Sheet{std::move(text)});
}

// The empty case is kept apart because n - 1 would wrap around on an unsigned zero. A solid of 6
// faces reads "0 to 5".
std::string no_face(std::string_view op, std::uint64_t face, std::size_t n) {
    return fmt::format("{}: no face {} -- the solid has {} (0 to {})", op, face, n,
                       n == 0 ? 0 : n - 1);
}

Vec3 lift(const Frame& f, const Point2& p) {
    return f.origin + f.x_axis * p.x + f.y_axis * p.y;
}

// Adds a segment's start and inner points but not its end, which the next segment brings as its
// own start.
void place_segment_edges(const Frame& frame, SolidBuilder& builder, PlacedLoop& loop,
                         const Point2& start, const Segment& segment) {
    const Point2 end = segment_end(segment, start);
    const bool line = std::holds_alternative<LineSegment>(segment);
    const auto* arc = std::get_if<ArcSegment>(&segment);
    // A line or arc whose ends coincide adds nothing, while a free-form segment that closes on
    // itself is kept.
    if ((line || arc != nullptr) && distance(start, end) < 1e-12) return;
    std::uint64_t c = 0;
    if (line) {
        c = builder.add_curve(Curve{Curve::Line{lift(frame, start), lift(frame, end)}});
        loop.points.push_back(lift(frame, start));
        loop.curves.push_back(c);
        return;
    }
    if (arc != nullptr) {
        // Only the origin moves to the arc's centre. The axes stay those of the frame, so the
        // sweep's flat angles hold in space as they are.
        const ArcSweep sweep = arc_sweep(*arc, start);
        Frame f = frame;
        f.origin = lift(frame, arc->centre);
        c = builder.add_curve(Curve{Curve::Circle{sweep.radius, sweep.a0, sweep.a1, f}});
    } else {
        // The conversion is taken to succeed, so callers must first refuse segments that are no
        // evaluable curve, as face_from_profile does. Lifting the poles alone is enough: weights
        // and knots do not change under such a mapping.
        auto nurbs = segment_to_nurbs(segment, start);
        std::vector<Vec3> poles;
        for (const Point2& p : nurbs->points) poles.push_back(lift(frame, p));
        c = builder.add_curve(Curve{Curve::Nurbs{
            nurbs_curve_new(nurbs->degree, std::move(poles), nurbs->weights, nurbs->knots)}});
    }
    // The pieces between sampled points share one curve, so 5 points add 4 entries with the same
    // index.
    const std::vector<Point2> points = segment_points(start, segment);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        loop.points.push_back(lift(frame, points[i]));
        loop.curves.push_back(c);
    }
}

}  // namespace

// Copies the body without the listed faces, keeping the order of the rest: dropping face 1 of 4
// turns faces 2 and 3 into 1 and 2. An index out of range is refused before anything is copied,
// and a repeated one counts once.
KernelResult<TrimmedBrep> without_faces(const TrimmedBrep& body,
                                        std::span<const std::uint64_t> faces, std::string_view op) {
    const std::size_t n = body.faces.size();
    std::unordered_set<std::uint64_t> left_out;
    for (const std::uint64_t f : faces) {
        if (f >= n) return sheet_error(no_face(op, f, n));
        left_out.insert(f);
    }
    // Only trims, loops and faces are laid out anew. The rest of the clone stays, curves no longer
    // used included, so what the copied trims refer to keeps its index.
    TrimmedBrep out = trimmed_brep_clone(body);
    out.trims.clear();
    out.loops.clear();
    out.faces.clear();
    for (std::size_t f = 0; f < n; ++f) {
        if (left_out.contains(f)) continue;
        const BrepFace& face = body.faces[f];
        BrepFace copy{face.surface, {}, face.reversed};
        for (const std::uint64_t l : face.loops) {
            const BrepLoop& loop = body.loops.at(l);
            BrepLoop new_loop{{}, loop.kind};
            // Trims are appended one by one and the loop records their new positions, since the
            // old indices no longer fit once a face is left out.
            for (const std::uint64_t t : loop.trims) {
                out.trims.push_back(body.trims.at(t));
                new_loop.trims.push_back(out.trims.size() - 1);
            }
            out.loops.push_back(std::move(new_loop));
            copy.loops.push_back(out.loops.size() - 1);
        }
        out.faces.push_back(std::move(copy));
    }
    if (out.faces.empty())
        return sheet_error(fmt::format("{}: dropping every face leaves nothing", op));
    return out;
}

KernelResult<TrimmedBrep> drop_faces(const TrimmedBrep& body,
                                     std::span<const std::uint64_t> faces) {
    return without_faces(body, faces, "drop_faces");
}

KernelResult<TrimmedBrep> face_sheet(const TrimmedBrep& body, std::uint64_t face) {
    const std::size_t n = body.faces.size();
    if (face >= n) return sheet_error(no_face("face_sheet", face, n));
    // Keeping one face means leaving out the others; for a body of a single face the list is empty
    // and the result is a full copy.
    std::vector<std::uint64_t> others;
    for (std::uint64_t f = 0; f < n; ++f) {
        if (f != face) others.push_back(f);
    }
    return without_faces(body, others, "face_sheet");
}

// Lifts a flat loop onto the frame, closes it and turns it counter-clockwise or clockwise as
// asked, measured in the frame's own x and y.
PlacedLoop place_loop_on_frame(SolidBuilder& builder, const std::vector<Segment>& segments,
                               const Point2& start, const Frame& frame, bool ccw) {
    PlacedLoop loop;
    Point2 at = start;
    for (const Segment& s : segments) {
        place_segment_edges(frame, builder, loop, at, s);
        at = segment_end(s, at);
    }
    // The comparison is exact, but a gap under 1e-12 still adds no edge, because
    // place_segment_edges drops so short a line.
    if (!(at.x == start.x && at.y == start.y)) {
        place_segment_edges(frame, builder, loop, at, LineSegment{start});
    }
    const std::vector<Point2> sampled = sample_loop(Profile{segments, {}, start}, 24);
    // Twice the signed area, summed over the sampled outline and halved below; it is positive for
    // a counter-clockwise loop, and zero counts as clockwise.
    double area = 0.0;
    for (std::size_t i = 0; i < sampled.size(); ++i) {
        const Point2& a = sampled[i];
        const Point2& b = sampled[(i + 1) % sampled.size()];
        area += a.x * b.y - a.y * b.x;
    }
    area *= 0.5;
    // The first point stays while all the curves turn round, which keeps each curve with its edge:
    // A B C D with ab bc cd da becomes A D C B with da cd bc ab. An empty loop has no first point
    // to step past.
    if (ccw != (area > 0.0) && !loop.points.empty()) {
        std::reverse(loop.points.begin() + 1, loop.points.end());
        std::reverse(loop.curves.begin(), loop.curves.end());
    }
    return loop;
}

// The checks run before building starts, so a bad profile ends in an error and never in a partly
// built face.
KernelResult<TrimmedBrep> face_from_profile(const Profile& profile, const Frame& frame) {
    if (auto area = check_profile_area(
            profile, "face: the profile encloses no area -- it samples to fewer than three points",
            "face: a hole in the profile encloses no area -- it samples to fewer than three "
            "points");
        !area) {
        return tl::unexpected(area.error());
    }
    const char* const unevaluable = "face: a free-form segment is not an evaluable NURBS curve";
    if (find_unevaluable_segment(profile.segments, profile.start)) {
        return kernel_error(KernelError::InvalidSegment{unevaluable});
    }
    for (const Profile& hole : profile.holes) {
        if (find_unevaluable_segment(hole.segments, hole.start)) {
            return kernel_error(KernelError::InvalidSegment{unevaluable});
        }
    }
    if (const auto crossing = find_profile_crossing(profile)) {
        return tl::unexpected(crossing_error("face", *crossing));
    }
    // A hole lying wholly outside crosses no edge, so it needs this test of its own. Both loops
    // are compared as sampled polygons, and the hole is named by its index from 0.
    const std::vector<Point2> outer = sample_loop(profile, 24);
    for (std::size_t h = 0; h < profile.holes.size(); ++h) {
        for (const Point2& p : sample_loop(profile.holes[h], 24)) {
            if (!flush::polygon_contains_even_odd(outer, p)) {
                return sheet_error(
                    fmt::format("face: hole {} does not lie inside the boundary", h));
            }
        }
    }
    // In a left-handed frame, a loop counter-clockwise in x and y runs clockwise about z_axis.
    // Flipping the request there keeps the boundary counter-clockwise about z_axis, with the holes
    // running against it.
    const bool right_handed = dot(cross(frame.x_axis, frame.y_axis), frame.z_axis) >= 0.0;
    SolidBuilder builder(1e-6);
    const PlacedLoop boundary =
        place_loop_on_frame(builder, profile.segments, profile.start, frame, right_handed);
    std::vector<std::vector<Vec3>> holes;
    std::vector<CurveSlots> hole_curves;
    for (const Profile& hole : profile.holes) {
        PlacedLoop placed =
            place_loop_on_frame(builder, hole.segments, hole.start, frame, !right_handed);
        holes.push_back(std::move(placed.points));
        hole_curves.push_back(std::move(placed.curves));
    }
    builder.add_face(Surface{Surface::Plane{frame}}, boundary.points, boundary.curves, holes,
                     hole_curves, false);
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
