#pragma once
// The side wall swept by one profile run as the profile moves along the extrusion, scaling and
// turning: a surface over u in [0, n] along the run's n segments (segment k covers [k, k + 1])
// and v in [0, 1] along the extrusion. It implements FaceSurface so that the face filling
// machinery can evaluate it. Also the stations along the extrusion and their refinements.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-extrusion/extrusion_input.hpp"
#include "quillmont/face_surface.hpp"

namespace quillmont::extrusion {

// The run's profile point at u: a periodic run wraps u into [0, n), any other clamps it to
// [0, n] (u = n is the last segment's end). The run must hold at least one segment.
Point2 run_point(std::span<const ProfileSegment> segments, bool periodic, double u);
inline Point2 run_profile_point(const ProfileRun& run, double u) {
    return run_point(run.segments, run.closed == 1, u);
}

class ExtrusionSideSurface final : public FaceSurface {
public:
    // Borrows the extrusion record for the surface's life; segments must not be empty.
    ExtrusionSideSurface(std::vector<ProfileSegment> segments, const ExtrusionSpec& spec,
                         std::uint8_t periodic)
        : segments(std::move(segments)), spec(spec), periodic(periodic) {}
    ExtrusionSideSurface(const ProfileRun& run, const ExtrusionSpec& spec)
        : ExtrusionSideSurface(run.segments, spec, run.closed) {}
    // The extrusion record is borrowed: a temporary would be gone before the first point.
    ExtrusionSideSurface(std::vector<ProfileSegment>, ExtrusionSpec&&, std::uint8_t) = delete;
    ExtrusionSideSurface(const ProfileRun&, ExtrusionSpec&&) = delete;

    Vec3 point(double u, double v) const override;
    // By central differences, u clamped (not wrapped) away from the run's ends; (0, 0, 1) where
    // the wall degenerates.
    Vec3 normal(double u, double v) const override;
    std::optional<SurfacePartials> partials(double, double) const override { return std::nullopt; }
    bool is_plane() const override { return false; }
    ClosedDirections closed_directions() const override { return {periodic == 1, false}; }
    SurfaceDomain domain() const override { return {0.0, segment_count(), 0.0, 1.0}; }
    bool wants_grid() const override { return false; }
    std::pair<std::vector<double>, std::vector<double>> interior_knots() const override {
        return {};
    }

    double segment_count() const { return static_cast<double>(segments.size()); }

    std::vector<ProfileSegment> segments;
    const ExtrusionSpec& spec;
    std::uint8_t periodic = 0;
};

// Station lists stop growing at this length; the midpoints of splits under way still land.
inline constexpr std::size_t kMaxRefinedStations = 2000;

// The v stations from 0 to 1: halved while a probe column's chord is longer than step_limit (no
// limit when it is not above 0) or its middle strays from the chord by more than the detail's
// tolerance on size.
std::vector<double> side_v_stations(const ExtrusionSideSurface& surface, double size,
                                    double step_limit, float detail);

// Appends the stations strictly between a and b, ascending, splitting at the midpoint while a
// probe's chord is longer than step_limit or its midpoint strays more than tolerance from it;
// at most 16 levels deep. A NaN comparison never splits.
void refine_stations_v(const ExtrusionSideSurface& surface, double a, double b, double step_limit,
                       double tolerance, std::span<const double> probe_u, std::uint32_t depth,
                       std::vector<double>& stations);
// The same across the profile, probing rows at the given v values; only an infinite chord
// splits by length.
void refine_stations_u(const ExtrusionSideSurface& surface, double a, double b, double tolerance,
                       std::span<const double> probe_v, std::uint32_t depth,
                       std::vector<double>& stations);

// The u stations over [0, n]: the segment joins, each segment's extremes from its chord where
// they exceed the detail's tolerance on size (and its chord crossing when it bows both ways),
// refined against the wall.
std::vector<double> profile_run_stations(const ExtrusionSideSurface& surface, double size,
                                         float detail);

}  // namespace quillmont::extrusion
