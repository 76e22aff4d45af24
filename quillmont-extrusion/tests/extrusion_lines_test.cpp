/*
 * Checks three ways of drawing an extrusion as lines: sampled polylines, section rings with
 * rulings on curved walls, and cubic edge pieces. Each test builds a spec from a fixture ring and
 * a vector, calls one generator and reads the result by position, so the output order is pinned
 * along with the geometry. Rings come first, from the start to the end of the vector, and side
 * lines follow. Expected sizes are written as sums in that same order.
 */
#include "quillmont-extrusion/extrusion_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-extrusion/tests/profile_fixtures.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::near;
using testing::spec_of;
using testing::square_ring;

// A half circle of radius 1 (two quarter arcs from angle 0 to π) closed by its diameter.
ProfileRing half_disc() {
    ProfileRing ring{testing::quarter_arc(0, 0, 1, 0), testing::quarter_arc(0, 0, 1, kPi / 2)};
    // The diameter takes its ends from the arcs' own poles, so both joints match exactly and carry
    // no rounding from the sine of π.
    ring.push_back(straight_cubic(ring.back().poles[3], ring.front().poles[0]));
    return ring;
}

TEST(ExtrusionPolylines, SquareGivesTwoClosedRingsAndFourCornerLines) {
    const auto lines = extrusion_polylines(spec_of(square_ring(0, 0, 1), {0, 0, 1}), 0.5);
    ASSERT_EQ(lines.size(), 6u);
    // The ring index doubles as the expected height: ring 0 lies at z = 0 and ring 1 at z = 1,
    // because the vector is one unit long. Five points are four corners plus the repeated first
    // one.
    for (int end = 0; end < 2; ++end) {
        ASSERT_EQ(lines[end].size(), 5u);
        EXPECT_EQ(lines[end].front(), lines[end].back());
        for (const Vec3& p : lines[end]) EXPECT_EQ(p.z, end);
    }
    for (std::size_t i = 2; i < 6; ++i) {
        ASSERT_EQ(lines[i].size(), 2u);
        EXPECT_EQ(lines[i][0].z, 0.0);
        EXPECT_EQ(lines[i][1], (lines[i][0] + Vec3{0, 0, 1}));
    }
}

TEST(ExtrusionPolylines, CircleTwistAndOpenProfile) {
    const auto circle = extrusion_polylines(spec_of(circle_ring(0, 0, 1), {0, 0, 2}), 0.5);
    // A circle has no corners, so it forms a single run with one side line: two rings plus one
    // gives 3.
    ASSERT_EQ(circle.size(), 3u);
    EXPECT_EQ(circle[0].front(), circle[0].back());
    // The one side line runs at the seam of the periodic run.
    EXPECT_TRUE(near(circle[2].front(), Vec3{1, 0, 0}));
    EXPECT_TRUE(near(circle[2].back(), Vec3{1, 0, 2}));

    // Centring the square on the origin puts the twist axis through its middle, with each corner
    // sqrt(0.5) away from it.
    ExtrusionSpec twisted = spec_of(square_ring(-0.5, -0.5, 1), {0, 0, 1});
    twisted.twist_degrees = 90.0;
    const auto helix = extrusion_polylines(twisted, 0.5);
    ASSERT_EQ(helix.size(), 6u);
    // The end ring is the start ring turned by a quarter about the profile origin and moved.
    for (std::size_t i = 0; i < helix[0].size(); ++i) {
        const Vec3& p = helix[0][i];
        // A quarter turn maps (x, y) to (-y, x), so the corner (-0.5, -0.5) must land on (0.5,
        // -0.5) at height 1.
        EXPECT_TRUE(near(helix[1][i], Vec3{-p.y, p.x, 1.0}, 1e-12));
    }
    for (std::size_t i = 2; i < 6; ++i) {
        ASSERT_GT(helix[i].size(), 3u);
        // Every point of a side line keeps its distance from the twist axis.
        for (const Vec3& p : helix[i]) EXPECT_NEAR(std::hypot(p.x, p.y), std::sqrt(0.5), 1e-12);
    }

    ProfileRing open = square_ring(0, 0, 1);
    open.pop_back();
    const auto u = extrusion_polylines(spec_of(open), 0.5);
    // Three segments remain, joined at two corners. The two free ends get side lines as well,
    // which makes four, ordered along the profile from (0, 0) to (0, 1).
    ASSERT_EQ(u.size(), 2u + 4u);
    EXPECT_EQ(u[0].size(), 4u);  // not closed
    EXPECT_NE(u[0].front(), u[0].back());
    EXPECT_TRUE(near(u[2].front(), Vec3{0, 0, 0}));
    EXPECT_TRUE(near(u[5].front(), Vec3{0, 1, 0}));
}

// With n sections the circle yields n + 2 rings and n rulings for each of its four arcs: 3 + 4 for
// one section, 4 + 8 for two. Flat walls alone, or zero sections, yield an empty list rather than
// an error.
TEST(ExtrusionEdges, RingsAndRulingsOnCurvedWallsOnly) {
    const ExtrusionSpec square = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    EXPECT_TRUE(extrusion_edges(square, 1)->empty());
    const ExtrusionSpec circle = spec_of(circle_ring(0, 0, 1), {0, 0, 2});
    EXPECT_TRUE(extrusion_edges(circle, 0)->empty());

    const auto one = extrusion_edges(circle, 1);
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 3u + 4u);
    EXPECT_EQ((*one)[0].front(), (*one)[0].back());
    EXPECT_TRUE(near((*one)[1].front(), Vec3{1, 0, 1}));
    for (std::size_t i = 3; i < 7; ++i) {
        ASSERT_EQ((*one)[i].size(), 2u);
        EXPECT_EQ((*one)[i][1], ((*one)[i][0] + Vec3{0, 0, 2}));
    }

    const auto two = extrusion_edges(circle, 2);
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 4u + 8u);
    // Two sections cut the height of 2 into three equal parts, so the inner rings sit at 2/3 and
    // 4/3.
    EXPECT_NEAR((*two)[1].front().z, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR((*two)[2].front().z, 4.0 / 3.0, 1e-12);

    const auto half = extrusion_edges(spec_of(half_disc(), {0, 0, 1}), 1);
    ASSERT_TRUE(half.has_value());
    // Only the two arcs receive a ruling; the flat wall over the diameter adds none.
    EXPECT_EQ(half->size(), 3u + 2u);
}

TEST(ExtrusionEdges, SectionCountFromTheCallerIsCapped) {
    const ExtrusionSpec circle = spec_of(circle_ring(0, 0, 1), {0, 0, 2});
    EXPECT_TRUE(extrusion_edges(circle, kMaxExtrusionSections).has_value());
    // The limit itself is accepted, while a larger count comes back as an error value. The shift
    // starts from a std::size_t because 1 << 40 would overflow a 32-bit int.
    const auto refused = extrusion_edges(circle, std::size_t{1} << 40);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "extrusion section count 1099511627776 exceeds the limit of 1000");
}

TEST(ExtrusionEdgeBeziers, EndRingsExactlyThenSideLinePieces) {
    const auto square = extrusion_edge_beziers(spec_of(square_ring(0, 0, 1), {0, 0, 1}), 0.5);
    // Indices 0 to 3 hold the start ring, 4 to 7 the end ring and 8 to 11 the side lines, one
    // piece per corner here.
    ASSERT_EQ(square.size(), 4u + 4u + 4u);
    EXPECT_EQ(square[4].poles[0].z, 1.0);
    for (std::size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(square[i].poles[3], (square[i].poles[0] + Vec3{0, 0, 1}));
    }

    const ProfileRing arcs = circle_ring(0, 0, 1);
    const auto circle = extrusion_edge_beziers(spec_of(arcs, {0, 0, 2}), 0.5);
    // The one side line through the seam, in straight pieces no longer than the row step.
    ASSERT_GT(circle.size(), 8u + 1u);
    EXPECT_EQ(circle[0], arcs[0]);
    EXPECT_EQ(circle[4].weights, arcs[0].weights);
    EXPECT_TRUE(near(circle[8].poles[0], Vec3{1, 0, 0}));
    EXPECT_TRUE(near(circle.back().poles[3], Vec3{1, 0, 2}));
    for (std::size_t i = 8; i < circle.size(); ++i) {
        EXPECT_EQ(circle[i], straight_cubic(circle[i].poles[0], circle[i].poles[3]));
        // Piece 8 opens the side line and has no predecessor in it, since index 7 still belongs to
        // the end ring.
        if (i > 8) {
            EXPECT_EQ(circle[i].poles[0], circle[i - 1].poles[3]);
        }
        EXPECT_TRUE(near(Vec3{circle[i].poles[3].x, circle[i].poles[3].y, 0}, Vec3{1, 0, 0}));
    }

    ExtrusionSpec twisted = spec_of(arcs, {0, 0, 2});
    twisted.twist_degrees = 90.0;
    const auto turned = extrusion_edge_beziers(twisted, 0.5);
    for (std::size_t i = 0; i < 4; ++i) {
        // Turning and moving a rational cubic only changes its poles, so the weights must come
        // through untouched.
        for (std::size_t k = 0; k < 4; ++k) {
            const Vec3& p = turned[i].poles[k];
            EXPECT_TRUE(near(turned[4 + i].poles[k], Vec3{-p.y, p.x, 2.0}, 1e-12));
        }
        EXPECT_EQ(turned[4 + i].weights, arcs[i].weights);
    }
    // The side line follows the helix in straight pieces from the seam.
    ASSERT_GT(turned.size(), 9u);
    EXPECT_TRUE(near(turned[8].poles[0], Vec3{1, 0, 0}));
    EXPECT_TRUE(near(turned.back().poles[3], Vec3{0, 1, 2}, 1e-12));
}

}  // namespace
}  // namespace quillmont::extrusion
