/*
 * Builds bodies of revolution: it checks the input, turns profile loops into revolved segment
 * records, and hands those to the face and cap builders, which write into one welding
 * SolidBuilder. The closed entry caps both ends of a partial turn; the open one sweeps the outer
 * chain alone. The in-plane variants first rewrite the profile in axis coordinates, call the
 * matching entry, and then rotate the finished body, because the entry measures the turn from a
 * reference direction of its own. Both places derive that direction from perpendicular_pair and
 * have to stay in step.
 */
#include "quillmont-anvilcrest/sweep/revolve.hpp"

#include <cmath>
#include <functional>
#include <numbers>

#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/sweep/revolve_faces.hpp"
#include "quillmont-brep/brep_transform.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;

// check_angle allows the same 1e-9 above a turn, so an angle it lets through just past 2 pi is
// treated as a full turn.
bool is_full_turn(double angle) {
    return std::abs(angle - kTurn) < 1e-9;
}

KernelResult<std::monostate> check_angle(double angle, std::string_view positive,
                                         std::string_view at_most) {
    if (!(angle > 0.0) || !std::isfinite(angle)) {
        return kernel_error(KernelError::DegenerateSweep{positive});
    }
    if (angle > kTurn + 1e-9) return kernel_error(KernelError::DegenerateSweep{at_most});
    return std::monostate{};
}

// A part turn that moves the profile's farthest point from the axis by no more than twice the
// weld welds the end cap onto the start one.
bool turn_welds(const Profile& profile, double angle) {
    if (is_full_turn(angle)) return false;
    // The farthest point moves along a chord of 2 * reach * sin(angle / 2), with the angle capped
    // at half a turn, where the chord is longest. With a weld of 1e-6 and a reach of 10, an angle
    // of 1e-7 moves it by 1e-6 and is refused, while 3e-7 moves it by 3e-6 and passes. A profile
    // lying wholly on the axis has reach 0, so a partial turn of it is refused.
    double reach = 0.0;
    for (const Point2& p : sample_loop(profile, kSweepSteps)) {
        if (!std::isnan(p.x)) reach = std::max(reach, std::abs(p.x));
    }
    return !(2.0 * reach * std::sin(0.5 * std::min(angle, std::numbers::pi)) > 2.0 * kSweepWeld);
}

bool any_unevaluable(const Profile& profile) {
    if (find_unevaluable_segment(profile.segments, profile.start)) return true;
    for (const Profile& hole : profile.holes) {
        if (find_unevaluable_segment(hole.segments, hole.start)) return true;
    }
    return false;
}

// A direction that cannot be normalised is an error. The reference direction R comes from
// perpendicular_pair, and revolve_about_plane_axis repeats that call to find out where the profile
// ended up.
KernelResult<RevolveAxis> unit_axis(const Axis& axis) {
    const auto u = try_normalize(axis.direction);
    if (!u) return kernel_error(KernelError::DegenerateDirection{});
    return RevolveAxis{axis.point, *u, perpendicular_pair(*u).u};
}

std::vector<RevolvedSegment> revolve_loop_segments(const Profile& loop, const RevolveAxis& axis,
                                                   bool is_outer, double extent, bool full) {
    // Forward means the material lies to the left of travel. A counter-clockwise outer loop and a
    // clockwise hole both qualify, so loops may be drawn either way round.
    const double area = shoelace_area(sample_loop(loop, kSweepSteps));
    const bool forward = is_outer ? area > 0.0 : !(area > 0.0);
    std::vector<RevolvedSegment> records;
    records.reserve(loop.segments.size() + 1);
    Point2 at = loop.start;
    for (const Segment& segment : loop.segments) {
        records.push_back(revolved_segment(at, segment, forward, axis, extent, full));
        at = segment_end(segment, at);
    }
    // A loop whose ends do not meet exactly is closed by one more straight record, so callers need
    // not close it.
    if (!(at == loop.start)) {
        records.push_back(
            revolved_segment(at, LineSegment{loop.start}, forward, axis, extent, full));
    }
    return records;
}

// The offset from the axis becomes x and the distance along it y. With p = (1,0), d = (0,1) and n
// = (1,0), the point (3,2) maps to (2,2).
Point2 map_point(const Point2& m, const Point2& p, const Point2& d, const Point2& n) {
    const Point2 v = m - p;
    return {dot(v, n), dot(v, d)};
}

// Moves the points and leaves the rest of a segment, such as an arc's ccw flag, as it was. That is
// right only for a map that does not mirror; the n and d chosen in revolve_about_plane_axis make
// it a rotation with a shift.
Profile map_profile_points(const Profile& profile,
                           const std::function<Point2(const Point2&)>& map) {
    Profile out;
    out.start = map(profile.start);
    out.segments.reserve(profile.segments.size());
    for (Segment segment : profile.segments) {
        std::visit(
            [&](auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, LineSegment>) {
                    s.end = map(s.end);
                } else if constexpr (std::is_same_v<S, ArcSegment>) {
                    s.end = map(s.end);
                    s.centre = map(s.centre);
                } else if constexpr (std::is_same_v<S, BezierSegment2>) {
                    s.c1 = map(s.c1);
                    s.c2 = map(s.c2);
                    s.end = map(s.end);
                } else if constexpr (std::is_same_v<S, ConicSegment>) {
                    s.control = map(s.control);
                    s.end = map(s.end);
                } else {
                    for (Point2& p : s.points) p = map(p);
                }
            },
            segment);
        out.segments.push_back(std::move(segment));
    }
    for (const Profile& hole : profile.holes) out.holes.push_back(map_profile_points(hole, map));
    return out;
}

using RevolveEntry = KernelResult<TrimmedBrep> (*)(const Profile&, const Axis&, double);

KernelResult<TrimmedBrep> revolve_about_plane_axis(const Profile& profile, const Frame& frame,
                                                   const std::array<double, 4>& numbers,
                                                   double angle, RevolveEntry entry) {
    for (const double v : numbers) {
        if (!std::isfinite(v)) {
            return kernel_error(KernelError::DegenerateSweep{"revolve: the axis is not finite"});
        }
    }
    const Point2 p{numbers[0], numbers[1]};
    const Point2 q{numbers[2], numbers[3]};
    const Point2 e = q - p;
    const double len = length(e);
    if (!(dot(e, e) > 0.0) || !std::isfinite(len)) {
        return kernel_error(
            KernelError::DegenerateSweep{"revolve: the axis's two points are the same"});
    }
    const Point2 d = e * (1.0 / len);
    const Point2 n{d.y, -d.x};
    std::vector<Point2> samples = sample_loop(profile, 128);
    for (const Profile& hole : profile.holes) {
        const std::vector<Point2> more = sample_loop(hole, 128);
        samples.insert(samples.end(), more.begin(), more.end());
    }
    double scale = 0.0;
    for (const Point2& m : samples) scale = std::max(scale, distance(m, p));
    // The tolerance follows the farthest sample from p: a profile reaching 100 may overlap the
    // axis by 1e-7. The smallest normal double keeps it above zero when every sample sits on p.
    const double tol = std::max(scale, 0x1p-1022) * 1e-9;
    bool positive = false;
    bool negative = false;
    for (const Point2& m : samples) {
        const double s = dot(m - p, n);
        // A sample on the axis sets neither flag, so a profile may rest against the axis from one
        // side.
        positive = positive || s > tol;
        negative = negative || s < -tol;
    }
    if (positive && negative) {
        return kernel_error(KernelError::DegenerateSweep{"revolve: the profile crosses the axis"});
    }
    const Profile mapped =
        map_profile_points(profile, [&](const Point2& m) { return map_point(m, p, d, n); });
    const Vec3 point = frame.origin + p.x * frame.x_axis + p.y * frame.y_axis;
    const Vec3 direction = normalize_or(d.x * frame.x_axis + d.y * frame.y_axis);
    auto body = entry(mapped, Axis{point, direction}, angle);
    if (!body) return body;
    // The entry put the profile's x along R; it belongs along n carried into space.
    const Vec3 r = perpendicular_pair(direction).u;
    const Vec3 along = d.y * frame.x_axis - d.x * frame.y_axis;
    // The signed angle about the axis from the entry's R to the wanted direction. At 1e-12 or less
    // the body is returned as it is, without a transform.
    const double theta = std::atan2(dot(direction, cross(r, along)), dot(r, along));
    if (!(std::abs(theta) > 1e-12)) return body;
    const auto turn = rotation_about_axis(Axis{point, direction}, theta);
    if (!turn) return tl::unexpected(turn.error());
    auto turned = transform_brep(*body, *turn);
    if (!turned) return kernel_error(KernelError::UnsupportedCurve{std::string(turned.error())});
    return std::move(*turned);
}

}  // namespace

double profile_extent(const Profile& profile) {
    double extent = 0.0;
    auto take = [&](const Profile& loop) {
        for (const Point2& p : sample_loop(loop, kSweepSteps)) {
            if (!std::isnan(p.x)) extent = std::max(extent, std::abs(p.x));
            if (!std::isnan(p.y)) extent = std::max(extent, std::abs(p.y));
        }
    };
    take(profile);
    for (const Profile& hole : profile.holes) take(hole);
    return extent;
}

// Input is checked in stages, each with its own error: the angle, the enclosed area, evaluable
// segments, crossings, and then whether the turn is large enough to survive welding. The records
// are built once and shared by the side faces and the caps, so both follow the same segments.
KernelResult<TrimmedBrep> revolve(const Profile& profile, const Axis& axis, double angle) {
    if (auto ok = check_angle(angle, "revolve: angle must be positive and finite",
                              "revolve: angle must not exceed a full turn");
        !ok) {
        return tl::unexpected(ok.error());
    }
    if (auto ok = check_profile_area(
            profile,
            "revolve: the profile encloses no area -- it samples to fewer than three points",
            "revolve: a hole in the profile encloses no area -- it samples to fewer than three "
            "points");
        !ok) {
        return tl::unexpected(ok.error());
    }
    if (any_unevaluable(profile)) {
        return kernel_error(KernelError::InvalidSegment{
            "revolve: a free-form segment is not an evaluable NURBS curve"});
    }
    if (const auto crossing = find_profile_crossing(profile)) {
        return tl::unexpected(crossing_error("revolve", *crossing));
    }
    if (turn_welds(profile, angle)) {
        return kernel_error(KernelError::DegenerateSweep{
            "revolve: the angle is too small: the profile would move by less than the welding "
            "tolerance of 1e-6"});
    }
    SolidBuilder builder(kSweepWeld);
    const auto ax = unit_axis(axis);
    if (!ax) return tl::unexpected(ax.error());
    // Taken over the outer loop and the holes together, so that all records are made with one
    // extent.
    const double extent = profile_extent(profile);
    const bool full = is_full_turn(angle);
    const auto outer = revolve_loop_segments(profile, *ax, true, extent, full);
    std::vector<std::vector<RevolvedSegment>> holes;
    holes.reserve(profile.holes.size());
    for (const Profile& hole : profile.holes) {
        holes.push_back(revolve_loop_segments(hole, *ax, false, extent, full));
    }
    revolve_loop_faces(builder, outer, *ax, angle, full);
    for (const auto& hole : holes) revolve_loop_faces(builder, hole, *ax, angle, full);
    if (!full) revolve_caps(builder, outer, holes, *ax, angle);
    return std::move(builder).finish();
}

// An open chain need not enclose anything, so neither area nor crossings are tested, and one
// segment is enough. Holes are not swept, though they still go through the evaluability test and
// count towards the extent.
KernelResult<TrimmedBrep> revolve_open(const Profile& profile, const Axis& axis, double angle) {
    if (auto ok = check_angle(angle, "revolve_open: angle must be positive and finite",
                              "revolve_open: angle must not exceed a full turn");
        !ok) {
        return tl::unexpected(ok.error());
    }
    if (profile.segments.empty()) {
        return kernel_error(
            KernelError::DegenerateSweep{"revolve_open: the profile has no segment to sweep"});
    }
    if (any_unevaluable(profile)) {
        return kernel_error(KernelError::InvalidSegment{
            "revolve_open: a free-form segment is not an evaluable NURBS curve"});
    }
    if (turn_welds(profile, angle)) {
        return kernel_error(KernelError::DegenerateSweep{
            "revolve_open: the angle is too small: the profile would move by less than the welding "
            "tolerance of 1e-6"});
    }
    SolidBuilder builder(kSweepWeld);
    const auto ax = unit_axis(axis);
    if (!ax) return tl::unexpected(ax.error());
    const double extent = profile_extent(profile);
    const bool full = is_full_turn(angle);
    // Each open segment faces away from the axis on whichever side it lies.
    std::vector<RevolvedSegment> records;
    Point2 at = profile.start;
    for (const Segment& segment : profile.segments) {
        // negative_side can be read only once the record exists, so forward is overwritten
        // afterwards: true on the positive side of the axis, false on the negative.
        records.push_back(revolved_segment(at, segment, true, *ax, extent, full));
        records.back().forward = !records.back().negative_side;
        at = segment_end(segment, at);
    }
    revolve_loop_faces(builder, records, *ax, angle, full);
    return std::move(builder).finish();
}

// With revolve as the entry, its own checks run on the mapped profile, after the test that the
// profile keeps to one side of the axis.
KernelResult<TrimmedBrep> revolve_in_plane(const Profile& profile, const Frame& frame,
                                           const std::array<double, 4>& axis, double angle) {
    return revolve_about_plane_axis(profile, frame, axis, angle, &revolve);
}

KernelResult<TrimmedBrep> revolve_open_in_plane(const Profile& profile, const Frame& frame,
                                                const std::array<double, 4>& axis, double angle) {
    return revolve_about_plane_axis(profile, frame, axis, angle, &revolve_open);
}

}  // namespace quillmont::anvilcrest
