// Extrusion by a height whose walls lean by a taper: the far cap is the profile's outline
// offset sideways by height·tan(taper), wider for a positive taper whichever way the loops run.

#include <cmath>

#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/tapered_walls.hpp"

namespace quillmont::anvilcrest {
namespace {

// Builds leaning walls between a profile and its offset copy, either as a capped solid or as walls
// alone. Both entry points reject a bad taper, pass a zero taper to the plain extrusion, then work
// in a base frame whose levels run from 0 up to the absolute height. The offset step returns the
// far outline with its segment_pieces, and the wall builders take both. The first failing step
// returns its error, and the builder is finished last.
constexpr std::string_view kTaperAngle = "extrude: the taper must be less than a right angle";
constexpr std::string_view kTaperClosesProfile =
    "extrude: the taper closes the profile before the top";

bool taper_ok(double taper) {
    // π/2 − 1e-9: a steeper wall would meet the far plane too far out to be worth building.
    return std::isfinite(taper) && std::abs(taper) < 1.5707963257948965;
}

bool tapered_height_ok(double height) {
    return height != 0.0 && std::isfinite(height);
}

// Only a negative height moves the origin: -5 shifts it 5 back along z_axis, while 5 gives min(5,
// 0) = 0. Callers can then use abs(height) as an upward span.
Frame taper_base_frame(const Frame& frame, double height) {
    Frame moved = frame;
    moved.origin = frame.origin + std::min(height, 0.0) * frame.z_axis;
    return moved;
}

std::vector<Vec3> at_level(const Frame& frame, const std::vector<Point2>& samples, double h) {
    std::vector<Vec3> out;
    out.reserve(samples.size());
    for (const Point2& p : samples) {
        out.push_back(frame.origin + p.x * frame.x_axis + p.y * frame.y_axis + h * frame.z_axis);
    }
    return out;
}

// The outlines are placed by frame and h, while plane only describes the surface, so the caller
// must pass values that agree or the boundary leaves its plane.
void taper_cap(SolidBuilder& builder, const Frame& frame, const Profile& profile, double h,
               const Frame& plane) {
    std::vector<std::vector<Vec3>> holes;
    holes.reserve(profile.holes.size());
    for (const Profile& hole : profile.holes) {
        holes.push_back(at_level(frame, sample_loop(hole, kSweepSteps), h));
    }
    builder.add_face(Surface{Surface::Plane{plane}},
                     at_level(frame, sample_loop(profile, kSweepSteps), h), std::nullopt, holes,
                     std::nullopt, false);
}

}  // namespace

KernelResult<TrimmedBrep> extrude_tapered(const Profile& profile, const Frame& frame, double height,
                                          double taper) {
    if (!taper_ok(taper)) return kernel_error(KernelError::DegenerateSweep{kTaperAngle});
    // Taken before the height test, so with a zero taper the height is left to extrude.
    if (taper == 0.0) return extrude(profile, frame, height);
    if (!tapered_height_ok(height)) {
        return kernel_error(
            KernelError::DegenerateSweep{"extrude: height must be nonzero and finite"});
    }
    // The direction tests below mean something only for loops that enclose area, so degenerate or
    // crossing input is turned away before any offset.
    if (auto area = check_profile_area(
            profile,
            "extrude: the profile encloses no area -- it samples to fewer than three points",
            "extrude: a hole in the profile encloses no area -- it samples to fewer than three "
            "points");
        !area) {
        return tl::unexpected(area.error());
    }
    if (const auto crossing = find_profile_crossing(profile)) {
        return tl::unexpected(crossing_error("extrude", *crossing));
    }
    const Frame base = taper_base_frame(frame, height);
    const double span = std::abs(height);
    const double d = height * std::tan(taper);
    const bool outer_ccw = polygon_is_ccw(sample_loop(profile, kSweepSteps));
    const Profile outer_loop{profile.segments, {}, profile.start};
    // A positive distance moves a curve to the right of its travel, as in bezier_offset_sample,
    // which is outward on a counterclockwise loop; a clockwise one needs the sign flipped. With
    // height 20 and tan(taper) 0.1, d is 2 and is passed as 2 or -2.
    auto outer = offset_tapered_profile(outer_loop, outer_ccw ? d : -d, true);
    if (!outer) return tl::unexpected(outer.error());
    std::vector<TaperedLoop> holes;
    holes.reserve(profile.holes.size());
    for (const Profile& hole : profile.holes) {
        const bool ccw = polygon_is_ccw(sample_loop(hole, kSweepSteps));
        // The signs are the reverse of the outer loop's, so a positive d narrows the hole while
        // the outline widens.
        auto top_hole = offset_tapered_profile(hole, ccw ? -d : d, true);
        if (!top_hole) return tl::unexpected(top_hole.error());
        holes.push_back(std::move(*top_hole));
    }
    Profile top{outer->segments, {}, outer->start};
    for (const TaperedLoop& hole : holes) top.holes.push_back({hole.segments, {}, hole.start});
    // Too large an inset can turn an outline inside out: a 4 by 2 rectangle moved in by 1.5 per
    // side would span 1 by -1, reversing its direction.
    if (polygon_is_ccw(sample_loop(top, kSweepSteps)) != outer_ccw || find_profile_crossing(top)) {
        return kernel_error(KernelError::DegenerateSweep{kTaperClosesProfile});
    }

    SolidBuilder builder(kSweepWeld);
    // Swapping x and y while negating z keeps the frame right-handed, with its normal pointing
    // down and out of the solid.
    taper_cap(builder, base, profile, 0.0,
              Frame{base.origin, base.y_axis, base.x_axis, -base.z_axis});
    taper_cap(builder, base, top, span,
              Frame{base.origin + span * base.z_axis, base.x_axis, base.y_axis, base.z_axis});
    if (auto walls =
            tapered_loop_walls(builder, base, outer_loop, Profile{top.segments, {}, top.start},
                               outer->segment_pieces, span, true);
        !walls) {
        return tl::unexpected(walls.error());
    }
    // holes and top.holes were filled in the order of profile.holes, so index i must keep naming
    // the same hole in all three.
    for (std::size_t i = 0; i < profile.holes.size(); ++i) {
        if (auto walls = tapered_loop_walls(builder, base, profile.holes[i], top.holes[i],
                                            holes[i].segment_pieces, span, false);
            !walls) {
            return tl::unexpected(walls.error());
        }
    }
    return std::move(builder).finish();
}

// No caps are added and profile.holes is not read. With no inside to refer to, d keeps its sign,
// and the direction of the segments decides which way the walls lean.
KernelResult<TrimmedBrep> extrude_open_tapered(const Profile& profile, const Frame& frame,
                                               double height, double taper) {
    if (!taper_ok(taper)) return kernel_error(KernelError::DegenerateSweep{kTaperAngle});
    if (taper == 0.0) return extrude_open(profile, frame, height);
    if (!tapered_height_ok(height)) {
        return kernel_error(
            KernelError::DegenerateSweep{"extrude_open: height must be nonzero and finite"});
    }
    if (profile.segments.empty()) {
        return kernel_error(
            KernelError::DegenerateSweep{"extrude_open: the profile has no segment to sweep"});
    }
    const Frame base = taper_base_frame(frame, height);
    const double d = height * std::tan(taper);
    const Profile chain{profile.segments, {}, profile.start};
    // Ends within 1e-9 count as meeting, so rounding in the last point does not make a closed
    // chain open.
    const bool closed = distance(loop_end(chain), chain.start) <= 1e-9;
    auto top = offset_tapered_profile(chain, d, closed);
    if (!top) return tl::unexpected(top.error());
    SolidBuilder builder(kSweepWeld);
    if (auto walls = tapered_walls(builder, base, chain, Profile{top->segments, {}, top->start},
                                   top->segment_pieces, std::abs(height), true, false);
        !walls) {
        return tl::unexpected(walls.error());
    }
    return std::move(builder).finish();
}

}  // namespace quillmont::anvilcrest
