/*
 * Builds a body by carrying a profile between two planes given as heights over the frame, which
 * may be tilted. The plain height versions turn their height into a pair of level planes and hand
 * over to the versions taking planes. Those refuse unusable input before any face is made, then
 * put the faces into one welding builder. The closed form adds two caps and walls for the outer
 * loop and the holes, while the open form adds only the walls of the outer segments.
 */
#include "quillmont-anvilcrest/sweep/extrude.hpp"

#include <cmath>

#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/sweep/walls.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr std::string_view kThroughPlane =
    "extrude: the end plane comes down through the start plane across the profile -- a corner "
    "too sharp for the profile's width";

constexpr std::string_view kCapsWeld =
    "extrude: the height is too small: the caps would fall within the welding tolerance of 1e-6 "
    "of each other";

// The end plane must lie above the start plane at each sample, along the frame's z. The negated
// comparison also refuses a gap that is NaN.
bool planes_part(const std::vector<Point2>& samples, const HeightPlane& start,
                 const HeightPlane& end) {
    for (const Point2& p : samples) {
        if (!(end.at(p) - start.at(p) > 1e-9)) return false;
    }
    return true;
}

// Caps nowhere further apart than twice the weld are welded onto each other.
bool caps_apart(const std::vector<Point2>& samples, const HeightPlane& start,
                const HeightPlane& end) {
    // One sample with enough room is sufficient, so a wedge may narrow almost to nothing on one
    // side. Between level planes the gap is the same everywhere, and the height itself has to
    // exceed twice the weld.
    for (const Point2& p : samples) {
        if (end.at(p) - start.at(p) > 2.0 * kSweepWeld) return true;
    }
    return false;
}

bool height_ok(double height) {
    return height != 0.0 && std::isfinite(height);
}

// A negative height moves the origin down and the sweep still runs upward, which keeps the end
// plane above the start plane. For -5 the origin drops by 5 and the planes sit at 0 and 5, so the
// body fills -5 to 0 of the given frame.
Frame lowered(const Frame& frame, double height) {
    Frame moved = frame;
    moved.origin = frame.origin + std::min(height, 0.0) * frame.z_axis;
    return moved;
}

std::vector<Vec3> placed(const Frame& frame, const std::vector<Point2>& samples,
                         const HeightPlane& plane) {
    std::vector<Vec3> points;
    points.reserve(samples.size());
    for (const Point2& p : samples) points.push_back(lift_point(frame, p, plane));
    return points;
}

// The cap's plane: spanned by X + a·Z and Y + b·Z, normal away from the other cap.
Frame cap_frame(const Frame& frame, const HeightPlane& plane, bool is_end) {
    // u × v works out to Z - a·X - b·Y, which always leans towards +Z, so nn suits the end cap as
    // it is. The start cap needs -nn, and swapping its two in-plane axes keeps that frame
    // right-handed.
    const Vec3 u = frame.x_axis + plane.slope_x * frame.z_axis;
    const Vec3 v = frame.y_axis + plane.slope_y * frame.z_axis;
    const Vec3 un = normalize_or(u);
    const Vec3 nn = normalize_or(cross(u, v));
    const Vec3 origin = frame.origin + plane.height * frame.z_axis;
    if (is_end) return {origin, un, cross(nn, un), nn};
    return {origin, cross(nn, un), un, -nn};
}

}  // namespace

void loop_walls(SolidBuilder& builder, const Frame& frame, const Profile& loop,
                const HeightPlane& start, const HeightPlane& end, bool is_outer) {
    const bool ccw = polygon_is_ccw(sample_loop(loop, kSweepSteps));
    // Walls need to know on which side of the travel direction the material lies. A
    // counter-clockwise outer loop has it on the left, a counter-clockwise hole on the right, and
    // a clockwise hole on the left again.
    const bool material_left = is_outer == ccw;
    Point2 at = loop.start;
    for (const Segment& segment : loop.segments) {
        segment_wall(builder, frame, at, segment, start, end, material_left);
        at = segment_end(segment, at);
    }
    // A loop whose last segment stops short of its start is closed with a straight wall, since the
    // caps are closed there as well.
    if (!(at == loop.start)) line_wall(builder, frame, at, loop.start, start, end, material_left);
}

KernelResult<TrimmedBrep> extrude(const Profile& profile, const Frame& frame, double height) {
    if (!height_ok(height)) {
        return kernel_error(
            KernelError::DegenerateSweep{"extrude: height must be nonzero and finite"});
    }
    return extrude_between(profile, lowered(frame, height), {}, {0.0, 0.0, std::abs(height)});
}

KernelResult<TrimmedBrep> extrude_between(const Profile& profile, const Frame& frame,
                                          const HeightPlane& start, const HeightPlane& end) {
    if (auto area = check_profile_area(
            profile,
            "extrude: the profile encloses no area -- it samples to fewer than three points",
            "extrude: a hole in the profile encloses no area -- it samples to fewer than three "
            "points");
        !area) {
        return tl::unexpected(area.error());
    }
    bool unevaluable = find_unevaluable_segment(profile.segments, profile.start);
    for (const Profile& hole : profile.holes) {
        unevaluable = unevaluable || find_unevaluable_segment(hole.segments, hole.start);
    }
    if (unevaluable) {
        return kernel_error(KernelError::InvalidSegment{
            "extrude: a free-form segment is not an evaluable NURBS curve"});
    }
    if (const auto crossing = find_profile_crossing(profile)) {
        return tl::unexpected(crossing_error("extrude", *crossing));
    }
    const std::vector<Point2> outer = sample_loop(profile, kSweepSteps);
    std::vector<std::vector<Point2>> holes;
    holes.reserve(profile.holes.size());
    for (const Profile& hole : profile.holes) holes.push_back(sample_loop(hole, kSweepSteps));
    bool parted = planes_part(outer, start, end);
    for (const auto& hole : holes) parted = parted && planes_part(hole, start, end);
    if (!parted) return kernel_error(KernelError::DegenerateSweep{kThroughPlane});
    // Testing the outer loop is enough: the gap between two planes varies linearly, so it is
    // widest on the profile's outer boundary, not at a hole.
    if (!caps_apart(outer, start, end))
        return kernel_error(KernelError::DegenerateSweep{kCapsWeld});

    SolidBuilder builder(kSweepWeld);
    for (const bool is_end : {false, true}) {
        const HeightPlane& plane = is_end ? end : start;
        std::vector<std::vector<Vec3>> hole_points;
        hole_points.reserve(holes.size());
        for (const auto& hole : holes) hole_points.push_back(placed(frame, hole, plane));
        builder.add_face(Surface{Surface::Plane{cap_frame(frame, plane, is_end)}},
                         placed(frame, outer, plane), std::nullopt, hole_points, std::nullopt,
                         false);
    }
    loop_walls(builder, frame, profile, start, end, true);
    for (const Profile& hole : profile.holes) loop_walls(builder, frame, hole, start, end, false);
    return std::move(builder).finish();
}

KernelResult<TrimmedBrep> extrude_open(const Profile& profile, const Frame& frame, double height) {
    if (!height_ok(height)) {
        return kernel_error(
            KernelError::DegenerateSweep{"extrude_open: height must be nonzero and finite"});
    }
    return extrude_open_between(profile, lowered(frame, height), {}, {0.0, 0.0, std::abs(height)});
}

// No caps are made and no closing wall is added, so a chain with its ends apart stays open. There
// is therefore no test for enclosed area or for caps welding together. Material is taken to lie on
// the left throughout, so reversing the profile's direction turns the walls' facing.
KernelResult<TrimmedBrep> extrude_open_between(const Profile& profile, const Frame& frame,
                                               const HeightPlane& start, const HeightPlane& end) {
    if (profile.segments.empty()) {
        return kernel_error(
            KernelError::DegenerateSweep{"extrude_open: the profile has no segment to sweep"});
    }
    bool unevaluable = find_unevaluable_segment(profile.segments, profile.start);
    for (const Profile& hole : profile.holes) {
        unevaluable = unevaluable || find_unevaluable_segment(hole.segments, hole.start);
    }
    if (unevaluable) {
        return kernel_error(KernelError::InvalidSegment{
            "extrude_open: a free-form segment is not an evaluable NURBS curve"});
    }
    if (!planes_part(sample_loop(profile, kSweepSteps), start, end)) {
        return kernel_error(KernelError::DegenerateSweep{kThroughPlane});
    }
    SolidBuilder builder(kSweepWeld);
    Point2 at = profile.start;
    for (const Segment& segment : profile.segments) {
        segment_wall(builder, frame, at, segment, start, end, true);
        at = segment_end(segment, at);
    }
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
