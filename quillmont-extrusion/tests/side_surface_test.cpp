#include "quillmont-extrusion/side_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-extrusion/tests/profile_fixtures.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::near;
using testing::spec_of;
using testing::square_ring;

TEST(SideSurface, PeriodicRunWrapsAndOpenRunClamps) {
    const ExtrusionSpec spec = spec_of(circle_ring(0, 0, 1), {0, 0, 2});
    const ExtrusionSideSurface periodic(spec.outer, spec, 1);
    const ExtrusionSideSurface open(spec.outer, spec, 0);
    for (double v : {0.0, 0.3, 1.0}) {
        EXPECT_TRUE(near(periodic.point(0.7 + 4.0, v), periodic.point(0.7, v)));
        EXPECT_TRUE(near(periodic.point(-0.25, v), periodic.point(3.75, v)));
        EXPECT_EQ(open.point(-1.0, v), open.point(0.0, v));
        EXPECT_EQ(open.point(5.0, v), open.point(4.0, v));
    }
    // u = n is the last segment's end, which closes the circle.
    EXPECT_TRUE(near(open.point(4.0, 0.5), Vec3{1, 0, 1}));
    EXPECT_EQ(periodic.closed_directions(), (ClosedDirections{true, false}));
    EXPECT_EQ(open.domain().u1, 4.0);
    EXPECT_FALSE(open.partials(0.5, 0.5).has_value());
    // The wall of a counter-clockwise circle extruded upward faces outward.
    // u is clamped a little inside the run, so the normal at its end is a hair away from (1, 0, 0).
    EXPECT_TRUE(near(open.normal(0.0, 0.5), Vec3{1, 0, 0}, 1e-4));
    EXPECT_TRUE(near(open.normal(1.0, 0.5), Vec3{0, 1, 0}, 1e-8));
}

TEST(SideSurface, CollapsedProfileHasTheFallbackNormal) {
    const ExtrusionSpec spec = spec_of(square_ring(0, 0, 1));
    const Vec3 p{0.5, 0.5, 0.0};
    const ExtrusionSideSurface point_wall({{{p, p, p, p}, {1, 1, 1, 1}}}, spec, 0);
    EXPECT_EQ(point_wall.normal(0.5, 0.5), (Vec3{0, 0, 1}));
}

TEST(SideSurface, VStationsFollowStepAndBowing) {
    const ExtrusionSpec straight = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    const ExtrusionSideSurface wall({straight.outer[0]}, straight, 0);
    EXPECT_EQ(side_v_stations(wall, 1.0, 0.0, 0.5), (std::vector<double>{0, 1}));
    EXPECT_EQ(side_v_stations(wall, 1.0, -1.0, 0.5), (std::vector<double>{0, 1}));
    EXPECT_EQ(side_v_stations(wall, 1.0, 0.3, 0.5), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));

    // A twisted wall bows away from its chords: stations come in without any step limit.
    ExtrusionSpec twisted = straight;
    twisted.twist_degrees = 90.0;
    const ExtrusionSideSurface helix({twisted.outer[1]}, twisted, 0);
    const auto vs = side_v_stations(helix, 1.0, 0.0, 0.5);
    EXPECT_GT(vs.size(), 4u);
    EXPECT_TRUE(std::is_sorted(vs.begin(), vs.end()));
    EXPECT_EQ(vs.front(), 0.0);
    EXPECT_EQ(vs.back(), 1.0);
}

TEST(SideSurface, RefinementStopsAtItsStationLimit) {
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    const ExtrusionSideSurface wall({spec.outer[0]}, spec, 0);
    std::vector<double> stations(kMaxRefinedStations, 0.0);
    refine_stations_v(wall, 0.0, 1.0, 1e-9, 1e-9, std::vector<double>{0.0}, 0, stations);
    EXPECT_EQ(stations.size(), kMaxRefinedStations);
    // Splits under way still land their midpoints: at most one per level.
    std::vector<double> some(kMaxRefinedStations - 1, 0.0);
    refine_stations_v(wall, 0.0, 1.0, 1e-9, 1e-9, std::vector<double>{0.0}, 0, some);
    EXPECT_LE(some.size(), kMaxRefinedStations + 16);
    // A tiny step would want 2^16 rows; the depth bound keeps it finite.
    std::vector<double> deep{0.0};
    refine_stations_v(wall, 0.0, 1.0, 1e-12, 1.0, std::vector<double>{0.0}, 0, deep);
    EXPECT_LE(deep.size(), kMaxRefinedStations + 16);
    // NaN never splits.
    std::vector<double> none;
    refine_stations_v(wall, 0.0, 1.0, kNan, kNan, std::vector<double>{0.0}, 0, none);
    EXPECT_TRUE(none.empty());
}

TEST(ProfileRunStations, StraightArcAndSShapedSegments) {
    const ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    const ExtrusionSideSurface side({spec.outer[0]}, spec, 0);
    EXPECT_EQ(profile_run_stations(side, 1.0, 0.5), (std::vector<double>{0, 1}));

    // An S: the inner points on either side of the chord, far beyond the tolerance.
    const ProfileSegment s = testing::segment({0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0});
    const ExtrusionSpec s_spec = spec_of({s});
    const ExtrusionSideSurface s_side({s}, s_spec, 0);
    // A coarse detail on a large size, so that only the breaks and little refinement remain.
    const auto st = profile_run_stations(s_side, 3.0, 0.0);
    EXPECT_TRUE(std::is_sorted(st.begin(), st.end()));
    EXPECT_EQ(st.front(), 0.0);
    EXPECT_EQ(st.back(), 1.0);
    // The extremes of the S lie near t = 0.21 and 0.79 and its crossing at 0.5.
    auto has_near = [&](double t, double tol) {
        return std::any_of(st.begin(), st.end(), [&](double x) { return std::fabs(x - t) < tol; });
    };
    EXPECT_TRUE(has_near(0.5, 1e-9));
    EXPECT_TRUE(has_near(0.21875, 0.02));
    EXPECT_TRUE(has_near(0.78125, 0.02));

    // A run of four quarter arcs: the joins, plus refinement in each arc.
    const ExtrusionSpec circle = spec_of(circle_ring(0, 0, 1));
    const ExtrusionSideSurface ring(circle.outer, circle, 1);
    const auto cs = profile_run_stations(ring, 2.0, 0.5);
    for (double join : {0.0, 1.0, 2.0, 3.0, 4.0}) {
        EXPECT_NE(std::find(cs.begin(), cs.end(), join), cs.end()) << join;
    }
    EXPECT_GT(cs.size(), 9u);
    EXPECT_TRUE(std::is_sorted(cs.begin(), cs.end()));
}

}  // namespace
}  // namespace quillmont::extrusion
