#include "quillmont-extrusion/extrusion_input.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-extrusion/tests/profile_fixtures.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::near;
using testing::spec_of;
using testing::square_ring;

// Two straight segments meeting at the origin, the second turned by the given angle.
ProfileRing bend(double degrees) {
    const double a = degrees * kPi / 180.0;
    const std::vector<Point2> pts{{-1.0, 0.0}, {0.0, 0.0}, {std::cos(a), std::sin(a)}};
    ProfileRing ring = polygon_to_cubic_segments(pts);
    ring.pop_back();  // open: no closing edge
    return ring;
}

TEST(ProfileSegments, PolygonGivesStraightSegmentsAtThirds) {
    const ProfileRing ring = polygon_to_cubic_segments(std::vector<Point2>{{0, 0}, {3, 0}, {0, 3}});
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[1].poles[0], (Vec3{3, 0, 0}));
    EXPECT_EQ(ring[1].poles[1], (Vec3{2, 1, 0}));
    EXPECT_EQ(ring[1].poles[2], (Vec3{1, 2, 0}));
    EXPECT_EQ(ring[1].poles[3], (Vec3{0, 3, 0}));
    EXPECT_EQ(ring[2].poles[0], (Vec3{0, 3, 0}));
    EXPECT_EQ(ring[2].poles[3], (Vec3{0, 0, 0}));
    for (const auto& s : ring) EXPECT_EQ(s.weights, (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_TRUE(polygon_to_cubic_segments({}).empty());
    // A repeated point stays, as a zero-length segment.
    EXPECT_EQ(polygon_to_cubic_segments(std::vector<Point2>{{0, 0}, {1, 0}, {1, 0}}).size(), 3u);
}

TEST(ProfileSegments, PlacementScalesThenTurnsThenMoves) {
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), {0.5, 0.25, 3.0});
    spec.frame = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 20, 30}};
    spec.end_scale = {2.0, 1.0};
    spec.twist_degrees = 90.0;
    // (1, 0) scaled to (2, 0) and turned onto the y axis: origin + 2·frame.y + vector.
    EXPECT_TRUE(near(profile_point_at(spec, 1, 0, 1), Vec3{10 - 2 + 0.5, 20 + 0.25, 33}, 1e-12));
    // At the start only the frame places it.
    EXPECT_EQ(profile_point_at(spec, 1, 2, 0), (Vec3{10 - 2, 21, 30}));
    // Halfway: scale 1.5, turn 45 degrees.
    const double c = std::sqrt(0.5) * 1.5;
    const Vec3 half = profile_point_at(spec, 1, 0, 0.5);
    EXPECT_TRUE(near(
        half, Vec3{10, 20, 30} + spec.frame.x * c + spec.frame.y * c + spec.vector * 0.5, 1e-12));

    std::vector<std::vector<Vec3>> rings;
    EXPECT_EQ(ring_at_station(std::vector<Point2>{{1, 0}}, 2, 2, spec, rings), 1u);
    EXPECT_EQ(ring_at_station(std::vector<Point2>{{1, 0}, {0, 0}}, 0, 2, spec, rings), 2u);
    EXPECT_TRUE(near(rings[0][0], profile_point_at(spec, 1, 0, 1)));
    EXPECT_EQ(rings[1].size(), 2u);

    EXPECT_TRUE(translated_ring({}, 0.5, {1, 1, 1}, true).empty());
    const auto moved =
        translated_ring(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}, 0.5, {0, 0, 2}, true);
    EXPECT_EQ(moved, (std::vector<Vec3>{{0, 0, 1}, {1, 0, 1}, {0, 0, 1}}));
}

TEST(ProfileRings, CornersAndSharpPointsHaveTheirOwnThresholds) {
    struct Case {
        double degrees;
        bool corner;
        bool sharp;
    };
    for (const Case& c :
         {Case{2.0, false, false}, Case{3.0, true, false}, Case{30.0, true, true}}) {
        SCOPED_TRACE(c.degrees);
        const ProfileRing ring = bend(c.degrees);
        EXPECT_EQ(profile_joint_is_corner(ring, true, 0), c.corner);
        EXPECT_TRUE(profile_joint_is_corner(ring, true, 1));  // the open ring's last joint
        const FlatRing flat = flatten_profile_ring(ring, 1e-3);
        ASSERT_EQ(flat.points.size(), 3u);
        EXPECT_EQ(flat.sharp,
                  (std::vector<std::uint8_t>{1, static_cast<std::uint8_t>(c.sharp ? 1 : 0), 1}));
    }
}

TEST(ProfileRings, OpenRingKeepsItsEndsAndSplitsFromSegmentZero) {
    const ProfileRing ring = bend(90.0);
    EXPECT_TRUE(ring_is_open(ring));
    const FlatRing flat = flatten_profile_ring(ring, 1e-3);
    EXPECT_LT(distance(flat.points.back(), Point2{0.0, 1.0}), 1e-15);
    EXPECT_EQ(flat.sharp.front(), 1);
    EXPECT_EQ(flat.sharp.back(), 1);
    const auto runs = split_profile_at_corners(ring);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].segments[0], ring[0]);
    EXPECT_EQ(runs[1].segments[0], ring[1]);
    EXPECT_EQ(runs[1].closed, 0);
}

TEST(ProfileRings, SplitAtCorners) {
    const ProfileRing circle = circle_ring(0, 0, 1);
    EXPECT_FALSE(ring_is_open(circle));
    const auto smooth = split_profile_at_corners(circle);
    ASSERT_EQ(smooth.size(), 1u);
    EXPECT_EQ(smooth[0].closed, 1);
    EXPECT_EQ(smooth[0].segments, circle);

    // A rectangle's runs start after the first corner: segments 1, 2, 3, 0.
    const ProfileRing rect =
        polygon_to_cubic_segments(std::vector<Point2>{{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    const auto runs = split_profile_at_corners(rect);
    ASSERT_EQ(runs.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(runs[k].segments.size(), 1u);
        EXPECT_EQ(runs[k].segments[0], rect[(k + 1) % 4]);
        EXPECT_EQ(runs[k].closed, 0);
    }
    EXPECT_TRUE(split_profile_at_corners({}).empty());
}

TEST(ProfileRings, ZeroLengthSegmentMakesCornersButNoSharpPoints) {
    // Half a circle's arcs with a repeated point between them: the tangents agree, but the
    // degenerate segment has none.
    ProfileRing ring = circle_ring(0, 0, 1);
    const Vec3 p = ring[1].poles[0];
    ring.insert(ring.begin() + 1, ProfileSegment{{p, p, p, p}, {1, 1, 1, 1}});
    EXPECT_TRUE(profile_joint_is_corner(ring, false, 0));
    EXPECT_TRUE(profile_joint_is_corner(ring, false, 1));
    EXPECT_FALSE(profile_joint_is_corner(ring, false, 2));
    const FlatRing flat = flatten_profile_ring(ring, 1e-3);
    EXPECT_TRUE(std::all_of(flat.sharp.begin(), flat.sharp.end(), [](auto b) { return b == 0; }));
}

TEST(ProfileRings, StraightnessAndContinuation) {
    const ProfileRing sq = square_ring(0, 0, 1);
    EXPECT_TRUE(segment_is_straight(sq[0], 1e-9));
    EXPECT_FALSE(segment_is_straight(testing::quarter_arc(0, 0, 1, 0), 1e-9));
    // Inner points past the chord's ends bend back: not straight.
    EXPECT_FALSE(
        segment_is_straight(testing::segment({0, 0, 0}, {-1, 0, 0}, {2, 0, 0}, {1, 0, 0}), 1e-9));
    // A chord no longer than the tolerance is not straight.
    EXPECT_FALSE(segment_is_straight(sq[0], 2.0));

    const ProfileRing line = polygon_to_cubic_segments(std::vector<Point2>{{0, 0}, {1, 0}, {2, 0}});
    EXPECT_TRUE(straight_continues(line[0], line[1], 1e-9));
    EXPECT_FALSE(straight_continues(line[1], line[2], 1e-9));  // turns back
    EXPECT_FALSE(straight_continues(sq[0], sq[1], 1e-9));      // turns a corner
}

TEST(ProfileRings, CollinearRunsMergeAcrossTheClosingJoint) {
    // Each side of the unit square drawn as two halves, starting in the middle of the bottom.
    const std::vector<Point2> pts{{0.5, 0}, {1, 0}, {1, 0.5}, {1, 1},
                                  {0.5, 1}, {0, 1}, {0, 0.5}, {0, 0}};
    const ProfileRing merged = merge_collinear_segments(polygon_to_cubic_segments(pts), 1e-12);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].poles[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(merged[0].poles[3], (Vec3{1, 0, 0}));
    EXPECT_EQ(merged[3].poles[0], (Vec3{0, 1, 0}));
    EXPECT_TRUE(near(merged[0].poles[1], Vec3{1.0 / 3.0, 0, 0}));

    // A triangle whose bottom side is split at the ring's start merges back into three.
    const std::vector<Point2> tri{{0.5, 0}, {1, 0}, {0, 1}, {0, 0}};
    const ProfileRing tri_merged = merge_collinear_segments(polygon_to_cubic_segments(tri), 1e-12);
    ASSERT_EQ(tri_merged.size(), 3u);
    EXPECT_EQ(tri_merged[0].poles[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(tri_merged[0].poles[3], (Vec3{1, 0, 0}));
    EXPECT_EQ(merge_collinear_segments(ProfileRing(1, square_ring(0, 0, 1)[0]), 1e-12).size(), 1u);
}

}  // namespace
}  // namespace quillmont::extrusion
