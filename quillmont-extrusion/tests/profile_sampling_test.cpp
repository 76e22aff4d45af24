/*
 * Checks the steps that prepare an extrusion's profile before surfaces are built from it: turning
 * and merging the rings, measuring the solid, choosing a row step along the vector and sampling
 * the rings into point loops. Rings come from the fixtures, are wrapped into a spec by spec_of and
 * go straight to the function under test. The tests share no state, so they can run in any order.
 */
#include "quillmont-extrusion/profile_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillmont-extrusion/tests/profile_fixtures.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::near;
using testing::spec_of;
using testing::square_ring;

TEST(OrientProfile, OuterTurnsCounterClockwiseAndHolesClockwise) {
    const ProfileRing cw = square_ring(0, 0, 1, false);
    const ProfileRing hole_ccw = square_ring(0.25, 0.25, 0.5, true);
    const OrientedProfile prof = orient_profile(spec_of(cw, {0, 0, 1}, {hole_ccw}));
    ASSERT_EQ(prof.outer.size(), 4u);
    // Segments in reverse order, each reversed.
    for (std::size_t i = 0; i < 4; ++i) {
        // Both reversals are needed to keep the ring connected. cw[3] runs from (1,0) to (0,0);
        // reversed, it becomes the first segment, from (0,0) to (1,0), and the reversed cw[2]
        // carries on from (1,0) to (1,1).
        const ProfileSegment& s = cw[3 - i];
        EXPECT_EQ(prof.outer[i].poles,
                  (std::array<Vec3, 4>{s.poles[3], s.poles[2], s.poles[1], s.poles[0]}));
    }
    ASSERT_EQ(prof.holes.size(), 1u);
    // The hole's last side ran down from (0.25, 0.75) to (0.25, 0.25); it now comes first and runs
    // up, which makes the hole clockwise.
    EXPECT_EQ(prof.holes[0][0].poles[0], hole_ccw[3].poles[3]);
    EXPECT_EQ(prof.holes[0][0].poles[3], hole_ccw[3].poles[0]);

    // Already counter-clockwise stays as it is; reversal also swaps the weights.
    ProfileRing arcs = circle_ring(0, 0, 1, false);
    const OrientedProfile circle = orient_profile(spec_of(arcs));
    EXPECT_EQ(circle.outer[0].weights,
              (std::array<double, 4>{arcs[3].weights[3], arcs[3].weights[2], arcs[3].weights[1],
                                     arcs[3].weights[0]}));
    EXPECT_EQ(orient_profile(spec_of(square_ring(0, 0, 1))).outer, square_ring(0, 0, 1));
}

TEST(OrientProfile, CollinearHalvesMerge) {
    const std::vector<Point2> pts{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}};
    const OrientedProfile prof = orient_profile(spec_of(polygon_to_cubic_segments(pts)));
    ASSERT_EQ(prof.outer.size(), 4u);
    // The point (0.5, 0) is gone: the first two of five segments became one that ends at (1,0).
    EXPECT_EQ(prof.outer[0].poles[3], (Vec3{1, 0, 0}));
    const OrientedProfile empty = orient_profile(ExtrusionSpec{});
    EXPECT_TRUE(empty.outer.empty());
}

TEST(ExtrusionMeasures, SizeCountsTheScaledFarEnd) {
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), {0, 0, 2});
    // The diagonal of a 1 x 1 x 2 box: 1 + 1 + 4 = 6.
    EXPECT_DOUBLE_EQ(extrusion_size(spec), std::sqrt(6.0));
    spec.end_scale = {2.0, 2.0};
    // The far square now spans 0 to 2 in x and y, so the box is 2 x 2 x 2 and the sum is 4 + 4 + 4
    // = 12.
    EXPECT_DOUBLE_EQ(extrusion_size(spec), std::sqrt(12.0));
    // With no points to span, the size is infinity and not 0, which matters to code that derives a
    // tolerance from it.
    EXPECT_EQ(extrusion_size(ExtrusionSpec{}), std::numeric_limits<double>::infinity());
}

TEST(ExtrusionMeasures, RowStep) {
    const ExtrusionSpec square = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    // Straight sides set no limit on the rows, and that is expressed as the largest finite double,
    // not as infinity.
    EXPECT_EQ(side_row_step(square, square.outer, square.holes, 0.5),
              std::numeric_limits<double>::max());
    const ExtrusionSpec circle = spec_of(circle_ring(0, 0, 1), {0, 0, 10});
    const double step = side_row_step(circle, circle.outer, circle.holes, 0.5);
    // The floor is an eighth of the extrusion's length: 10 * 0.125 = 1.25.
    EXPECT_GE(step, 1.25);
    EXPECT_LT(step, 10.0);
    // Without the length floor the median chord of the circle's flattening decides.
    const ExtrusionSpec flat = spec_of(circle_ring(0, 0, 1), {0, 0, 0.01});
    const double chord = side_row_step(flat, flat.outer, flat.holes, 0.5);
    EXPECT_GT(chord, 0.01 * 0.125);
    // A chord of 0.5 spans about 29 degrees of the unit circle, so the median piece must be finer
    // than that.
    EXPECT_LT(chord, 0.5);
}

TEST(SampleProfileLoops, SquareCircleOpenAndEmpty) {
    const auto square = sample_profile_loops(spec_of(square_ring(0, 0, 1)), 0.5);
    ASSERT_EQ(square.size(), 1u);
    // A closed loop starts at the end of its first segment, (1,0); the ring's own start, (0,0),
    // comes last as the end of the fourth, so no point appears twice.
    EXPECT_EQ(square[0].points, (std::vector<Point2>{{1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_EQ(square[0].sharp, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(square[0].closed, 1);

    const auto circle = sample_profile_loops(spec_of(circle_ring(0, 0, 1)), 0.5);
    ASSERT_EQ(circle.size(), 1u);
    const SampledLoop& c = circle[0];
    ASSERT_GT(c.points.size(), 8u);
    // Point 0 is marked sharp even on a smooth circle, while the joins between the quarter arcs
    // are not.
    EXPECT_EQ(c.sharp[0], 1);
    EXPECT_TRUE(std::all_of(c.sharp.begin() + 1, c.sharp.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(distance(c.points.front(), c.points.back()) > 1e-3);  // no repeated closing point
    // Rational arcs trace the circle itself, so points between the joins must have radius 1 as
    // well, up to rounding.
    for (const Point2& p : c.points) EXPECT_NEAR(length(p), 1.0, 1e-12);

    // An open ring (three sides of a square) keeps its last point, sharp at both ends.
    ProfileRing open = square_ring(0, 0, 1);
    open.pop_back();
    const auto u = sample_profile_loops(spec_of(open), 0.5);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].closed, 0);
    // Three segments give four points, because an open loop keeps its start as well as each
    // segment's end.
    EXPECT_EQ(u[0].points.size(), 4u);
    EXPECT_EQ(u[0].points.front(), (Point2{0, 0}));
    EXPECT_EQ(u[0].points.back(), (Point2{0, 1}));
    EXPECT_EQ(u[0].sharp.front(), 1);
    EXPECT_EQ(u[0].sharp.back(), 1);

    // The inner braces make one hole with no segments. It still gets a loop, so loop 1 + i stays
    // matched to hole i.
    const auto holed = sample_profile_loops(spec_of(square_ring(0, 0, 1), {0, 0, 1}, {{}}), 0.5);
    ASSERT_EQ(holed.size(), 2u);
    EXPECT_TRUE(holed[1].points.empty());
    EXPECT_EQ(holed[1].closed, 1);
}

}  // namespace
}  // namespace quillmont::extrusion
