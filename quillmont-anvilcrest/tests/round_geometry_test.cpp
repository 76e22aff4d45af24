/*
 * Puts small hand-made inputs through the geometry helpers behind edge rounding and compares the
 * results with values that can be worked out on paper. The tests cover loop layouts on a plane,
 * where lines meet surfaces and each other, whether a point lies on a band, and the order of
 * points along a rail. The tests share no state, so each can be read and run alone.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/round/band_geometry.hpp"
#include "quillmont-anvilcrest/round/band_records.hpp"
#include "quillmont-anvilcrest/round/loop_check.hpp"
#include "quillmont-anvilcrest/round/recognition_records.hpp"
#include "quillmont-anvilcrest/round/take_back_rebuild.hpp"

namespace quillmont::anvilcrest {
namespace {

TEST(RoundGeometry, RebuiltPlaneLoopsMustKeepTheirLayout) {
    const Frame plane{};
    const std::vector<std::vector<Vec3>> square{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}};
    struct Case {
        const char* name;
        std::vector<std::vector<Vec3>> rebuilt;
        bool same;
    };
    // A rebuilt loop may gain or repeat points, but it must stay simple and keep its turning
    // sense. In the rail case the edges (10, 0) to (0, 10) and (10, 10) to (0, 0) cross at (5, 5);
    // in the last case (5, 0) lies on the first edge.
    const Case cases[] = {
        {"a corner cut back", {{{0, 0, 0}, {9, 0, 0}, {10, 1, 0}, {10, 10, 0}, {0, 10, 0}}}, true},
        {"repeated points",
         {{{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}},
         true},
        {"a rail across the face", {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}}, false},
        {"turned clockwise", {{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}}, false},
        {"touching itself", {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 0, 0}, {0, 10, 0}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_loop_layout(plane, square, c.rebuilt), c.same);
    }
    // A hole that the rebuilt outer loop no longer holds.
    const std::vector<std::vector<Vec3>> holed{square[0],
                                               {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}}};
    // The outer loop now ends at x = 3 while the hole starts at x = 4. Each loop is sound by
    // itself, so only a check of one against the other can refuse the pair.
    const std::vector<std::vector<Vec3>> swallowed{{{0, 0, 0}, {3, 0, 0}, {3, 10, 0}, {0, 10, 0}},
                                                   holed[1]};
    EXPECT_FALSE(same_loop_layout(plane, holed, swallowed));
}

TEST(RoundGeometry, LinesMeetSpheresAndConesNearTheReference) {
    const Surface sphere{Surface::Sphere{Frame{}, 2.0}};
    // Through the centre with the reference there: both roots are 2 away and the tie takes s1.
    const auto x = line_meets_sphere_or_cone(sphere, {0, 0, 0}, {1, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(x);
    EXPECT_NEAR(x->x, -2.0, 1e-12);
    const Surface cylinder{Surface::Cylinder{Frame{}, 1.0}};
    EXPECT_FALSE(line_meets_sphere_or_cone(cylinder, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}));
    // The radius is 1 at z = 0 and grows by tan(pi / 4) = 1 per unit of z, so at z = 1 the roots
    // are x = -2 and 2 and the reference at 5 takes 2. The apex is at z = -1.
    const Surface cone{Surface::Cone{Frame{}, 1.0, std::numbers::pi / 4}};
    const auto y = line_meets_sphere_or_cone(cone, {0, 0, 1}, {1, 0, 0}, {5, 0, 1});
    ASSERT_TRUE(y);
    EXPECT_NEAR(y->x, 2.0, 1e-12);
    // The other nappe, below the apex, is no answer.
    EXPECT_FALSE(line_meets_sphere_or_cone(cone, {0, 0, -3}, {1, 0, 0}, {2, 0, -3}));
}

TEST(RoundGeometry, SharpLinesCrossOnlyWhenTheyMeet) {
    // The first pair is parallel and the second skew; both pass at a distance of 1.
    EXPECT_FALSE(lines_cross({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}}));
    EXPECT_FALSE(lines_cross({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 1, 0}}));
    const auto x = lines_cross({{0, 5, 5}, {1, 0, 0}}, {{5, 0, 5}, {0, 1, 0}});
    ASSERT_TRUE(x);
    EXPECT_NEAR(distance(*x, {5, 5, 5}), 0.0, 1e-12);
    // The height 7 runs along the axis and drops out, leaving sqrt(9 + 16) = 5.
    EXPECT_DOUBLE_EQ(distance_to_axis({3, 4, 7}, {0, 0, 0}, {0, 0, 1}), 5.0);
}

TEST(RoundGeometry, BandsHoldTheirEdgesAndTheirRailsInParameterOrder) {
    RoundBand arc;
    arc.kind = 1;
    arc.radius = 1.0;
    arc.t0 = 3 * std::numbers::pi / 2;
    arc.t1 = 2 * std::numbers::pi;
    // An angle just past the top of the range is found by its turn back.
    EXPECT_TRUE(band_contains_point(arc, {1, -1e-12, 0}));
    EXPECT_FALSE(band_contains_point(arc, {0, 1, 0}));
    RoundBand line;
    line.start = {0, 0, 0};
    line.end = {1, 0, 0};
    line.direction = {1, 0, 0};
    // The slack past the end of a line lies between these two overshoots, 5e-7 and 2e-6.
    EXPECT_TRUE(band_contains_point(line, {1 + 5e-7, 0, 0}));
    EXPECT_FALSE(band_contains_point(line, {1 + 2e-6, 0, 0}));

    // rail_inner_points: sorted by parameter, near-repeats and the rail's own ends dropped.
    line.face_a = 0;
    line.face_b = 1;
    line.into_a = {0, 1, 0};
    line.into_b = {0, 0, 1};
    // Without a setback the rail runs along the line itself, so line.start is also an end of the
    // rail.
    line.setback = 0.0;
    const std::vector<RoundBand> bands{line};
    const std::vector<std::array<BandEnd, 2>> ends{
        {BandEnd{EndTag::TangentJoin, 0, 0}, BandEnd{EndTag::TangentJoin, 0, 0}}};
    const TrimmedBrep solid = trimmed_brep_new();
    const std::vector<std::optional<TurnCorner>> turns;
    const std::vector<std::optional<BallCorner>> balls;
    const std::vector<double> signs;
    const BandGeometry g{bands, ends, solid, turns, balls, 1.0, signs};
    const Vec3 p{0.5, 0, 0}, q{0.2, 0, 0}, q2{0.2 + 1e-10, 0, 0};
    ArcPoints arcs;
    // Of the four entries, 0.2 and 0.2000001 have points 1e-10 apart and count once, and the one
    // at 0.0 is the rail's end. That leaves 0.2 and 0.5.
    arcs[{0, 0}] = {{0.5, p}, {0.2, q}, {0.2000001, q2}, {0.0, line.start}};
    const auto forward = rail_inner_points(arcs, 0, g, 0, true);
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_EQ(forward[0], q);
    EXPECT_EQ(forward[1], p);
    const auto back = rail_inner_points(arcs, 0, g, 0, false);
    EXPECT_EQ(back[0], p);
}

}  // namespace
}  // namespace quillmont::anvilcrest
