#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/boolean/face_rebuild.hpp"
#include "quillmont-anvilcrest/boolean/periodic_faces.hpp"
#include "quillmont-anvilcrest/boolean/seam_pole.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_faces_tests {

using namespace test_isect;

PointRing circle_ring(const Surface& s, double v, int n, bool forward) {
    PointRing ring;
    for (int k = 0; k < n; ++k) {
        const double u = -kPi + 2.0 * kPi * (forward ? k : n - k) / n;
        ring.push_back(surface_point(s, u, v));
    }
    return ring;
}

PointRing square(double x0, double y0, double x1, double y1, bool ccw) {
    PointRing r{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    if (!ccw) std::reverse(r.begin(), r.end());
    return r;
}

TEST(PickSeam, WidestFreeStretchWithWrapAndPieceSplit) {
    struct Case {
        std::vector<Interval> intervals;
        double period;
        double seam;
    };
    const std::vector<Case> cases = {
        {{{0.1, 0.2}, {0.5, 0.6}}, 1.0, 0.85},  // the gap across the end wins
        {{{0.9, 1.2}}, 1.0, 0.55},              // an interval past the period wraps to (0, 0.2)
        {{}, 2.0 * kPi, kPi},
        {{{1.1, 1.2}, {1.5, 1.6}}, 1.0, 0.85},  // intervals are first brought into the period
    };
    for (const Case& c : cases) EXPECT_NEAR(pick_seam(c.intervals, c.period), c.seam, 1e-12);
}

TEST(WalkUntilTurn, FindsSpherePolesAndNothingOnACylinder) {
    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    const auto on_sphere = [&](double x, double y) { return surface_point(sphere, x, y); };
    const PoleWalk up = walk_until_turn(on_sphere, 2 * kPi, 0.0, 1.0);
    EXPECT_TRUE(up.found);
    EXPECT_NEAR(up.value, kPi / 2, 1e-12);
    const PoleWalk down = walk_until_turn(on_sphere, 2 * kPi, 0.3, -1.0);
    EXPECT_TRUE(down.found);
    EXPECT_NEAR(down.value, -kPi / 2, 1e-12);
    // From a hair off one pole, where the chord is a millionth of the sphere's, to the other.
    const Surface big = make_sphere({3, -2, 1}, 4.5);
    const auto on_big = [&](double x, double y) { return surface_point(big, x, y); };
    const PoleWalk far = walk_until_turn(on_big, 2 * kPi, kPi / 2 - 5e-7, -1.0);
    EXPECT_TRUE(far.found);
    EXPECT_NEAR(far.value, -kPi / 2, 1e-9);

    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    const auto on_cyl = [&](double x, double y) { return surface_point(cyl, x, y); };
    EXPECT_FALSE(walk_until_turn(on_cyl, 2 * kPi, 0.0, 1.0).found);
    // Placed off the origin and turned, its far iso lines round off until the chord turns.
    const Vec3 axis = normalize_or(Vec3{0.0964, 0.694, 1.0});
    const Surface placed = make_cylinder({10.63, -0.743, -8.08}, axis, 8.36);
    const auto on_placed = [&](double x, double y) { return surface_point(placed, x, y); };
    EXPECT_FALSE(walk_until_turn(on_placed, 2 * kPi, -3.0, 1.0).found);
    EXPECT_FALSE(walk_until_turn(on_placed, 2 * kPi, 3.0, -1.0).found);
    // A zero chord at the start: nothing to compare against.
    const auto point = [](double, double) { return Vec3{1, 2, 3}; };
    const PoleWalk flat = walk_until_turn(point, 1.0, 0.25, 1.0);
    EXPECT_FALSE(flat.found);
    EXPECT_EQ(flat.value, 0.25);
}

TEST(SampleSix, HintsLieAHairFromThePoleAndNoneOnThePole) {
    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    std::vector<PoleHint> hints;
    const double pole = kPi / 2;
    const auto ring = sample_six(sphere, false, 0.0, 2 * kPi, pole, pole - 0.1, hints);
    ASSERT_EQ(ring.size(), 6u);
    ASSERT_EQ(hints.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(hints[k].ring_point, ring[k]);
        EXPECT_EQ(hints[k].pole_parameter, pole);
        EXPECT_NEAR(distance(hints[k].near_pole, {0, 0, 1}), 6.25e-8, 1e-10);
    }
    hints.clear();
    sample_six(sphere, false, 0.0, 2 * kPi, pole, pole, hints);
    EXPECT_TRUE(hints.empty());
}

TEST(PushSeamCurve, FilesOnlyPairsOfKeptPoints) {
    std::vector<SeamCurve> seams;
    const std::vector<FlaggedPoint> points = {
        {{0, 0, 0}, true}, {{1, 0, 0}, true}, {{2, 0, 0}, false}, {{3, 0, 0}, true}};
    push_seam_curve(Curve{Curve::Line{{0, 0, 0}, {3, 0, 0}}}, points, seams);
    ASSERT_EQ(seams.size(), 1u);
    ASSERT_EQ(seams[0].segments.size(), 1u);
    EXPECT_EQ(seams[0].segments[0].second, (Vec3{1, 0, 0}));
    push_seam_curve(std::nullopt, points, seams);
    const std::vector<FlaggedPoint> lonely = {{{0, 0, 0}, true}, {{1, 0, 0}, false}};
    push_seam_curve(Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, lonely, seams);
    EXPECT_EQ(seams.size(), 1u);
}

TEST(CrossingOnLoop, UpwardAndDownwardSegmentsFindTheirOwnCrossing) {
    // A downward segment measured from its start: the target 0.4 lies 0.1 below 0.5, a fifth
    // of the way along, not a period away.
    const std::vector<Point2> down = {{0.5, 0.0}, {0.0, 1.0}};
    EXPECT_NEAR(*crossing_on_loop(down, 0, 0.4, 1.0), 0.2, 1e-12);
    // Upward, with the target a period above the segment's own values.
    const std::vector<Point2> up = {{0.0, 2.0}, {0.5, 3.0}};
    EXPECT_NEAR(*crossing_on_loop(up, 0, 1.25, 1.0), 2.5, 1e-12);
    // Segments flat in the cut direction are skipped; nothing reaches 0.9.
    const std::vector<Point2> flat = {{0.1, 0.0}, {0.1, 1.0}, {0.2, 1.0}};
    EXPECT_FALSE(crossing_on_loop(flat, 0, 0.9, 1.0).has_value());
}

TEST(RebuildFace, NestsPlaneRingsByDepth) {
    const Surface plane = make_plane({0, 0, 0}, {0, 0, 1});
    std::vector<PointRing> rings = {square(0, 0, 10, 10, true), square(2, 2, 8, 8, false),
                                    square(4, 4, 6, 6, true)};
    std::optional<Point2> centre;
    const RebuiltFaces r = rebuild_face(plane, rings, centre, std::nullopt, nullptr);
    ASSERT_EQ(r.faces.size(), 2u);
    EXPECT_EQ(r.faces[0].outer, rings[0]);
    ASSERT_EQ(r.faces[0].holes.size(), 1u);
    EXPECT_EQ(r.faces[0].holes[0], rings[1]);
    EXPECT_EQ(r.faces[1].outer, rings[2]);
    EXPECT_TRUE(r.faces[1].holes.empty());
    EXPECT_TRUE(r.seams.empty());
    EXPECT_FALSE(centre.has_value());
}

TEST(RebuildFace, CylinderStripJoinsItsTwoCirclesAcrossTheSeam) {
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    std::vector<PointRing> rings = {circle_ring(cyl, 0.0, 24, true),
                                    circle_ring(cyl, 1.0, 24, false)};
    std::optional<Point2> centre = Point2{2.0, 7.0};
    std::vector<SeamCrossing> crossings;
    const RebuiltFaces r = rebuild_face(cyl, rings, centre, Point2{0.0, 0.5}, &crossings);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_EQ(r.faces[0].outer.size(), 24u + 1 + 24 + 1);
    EXPECT_TRUE(r.faces[0].holes.empty());
    // Both circles have a vertex at the seam's u: one straight seam edge between them.
    ASSERT_EQ(r.seams.size(), 1u);
    const auto* line = std::get_if<Curve::Line>(&r.seams[0].curve.kind);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(r.seams[0].segments.size(), 1u);
    EXPECT_NEAR(std::abs(line->end.z - line->start.z), 1.0, 1e-12);
    EXPECT_TRUE(crossings.empty());  // both rings already have a vertex on the seam
    // The face centre is the middle of the widest ring's u range, whatever came in.
    ASSERT_TRUE(centre.has_value());
    EXPECT_NE(centre->y, 7.0);
}

TEST(RebuildFace, SeamCrossingsOfRingsWithoutAVertexOnTheSeam) {
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    // Twelve points offset by a quarter step: no vertex on any seam the rings could choose.
    PointRing low;
    PointRing high;
    for (int k = 0; k < 12; ++k) {
        low.push_back(surface_point(cyl, -kPi + 2 * kPi * (k + 0.25) / 12, 0.0));
        high.push_back(surface_point(cyl, -kPi + 2 * kPi * (12 - k + 0.25) / 12, 1.0));
    }
    std::optional<Point2> centre;
    std::vector<SeamCrossing> crossings;
    rebuild_face(cyl, {low, high}, centre, Point2{0.0, 0.5}, &crossings);
    ASSERT_EQ(crossings.size(), 2u);
    for (const SeamCrossing& x : crossings) {
        EXPECT_EQ(x.direction, 0u);
        EXPECT_NEAR(x.u, kPi, 1e-12);  // no other ring: the seam is half the period
        const double v = x.first.z;
        EXPECT_NEAR(x.v, v, 1e-12);
        EXPECT_NEAR(distance(x.first, x.second), 2 * std::sin(kPi / 12), 1e-12);
    }
}

TEST(RebuildFace, SphereBandIsCappedAtThePoleOnTheCentreSide) {
    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    for (const double cv : {0.5, -0.5}) {
        std::optional<Point2> centre;
        const RebuiltFaces r = rebuild_face(sphere, {circle_ring(sphere, 0.0, 24, cv > 0)}, centre,
                                            Point2{0.3, cv}, nullptr);
        ASSERT_EQ(r.faces.size(), 1u);
        const PointRing& outer = r.faces[0].outer;
        EXPECT_EQ(outer.size(), 24u + 1 + 6 + 1);
        // The six cap points are pulled within a hair of the pole on the centre's side.
        std::size_t at_pole = 0;
        for (const Vec3& p : outer) {
            if (distance(p, {0, 0, cv > 0 ? 1.0 : -1.0}) < 1e-7) ++at_pole;
        }
        EXPECT_EQ(at_pole, 7u);  // the join point appears twice
        ASSERT_EQ(r.seams.size(), 1u);
        const auto* arc = std::get_if<Curve::Circle>(&r.seams[0].curve.kind);
        ASSERT_NE(arc, nullptr);
        EXPECT_NEAR(std::abs(arc->t1 - arc->t0), kPi / 2, 1e-6);
    }
}

TEST(RebuildFace, WholeSurfaceLessHoles) {
    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    PointRing hole;
    for (int k = 0; k < 8; ++k) {
        const double a = -2 * kPi * k / 8;
        hole.push_back(surface_point(sphere, 0.2 * std::cos(a), 0.2 * std::sin(a)));
    }
    std::optional<Point2> centre;
    const RebuiltFaces r = rebuild_face(sphere, {hole}, centre, Point2{kPi - 0.1, 0.3}, nullptr);
    ASSERT_EQ(r.faces.size(), 1u);
    ASSERT_EQ(r.faces[0].holes.size(), 1u);
    EXPECT_EQ(r.faces[0].holes[0], hole);
    // Two pole rings joined across the seam, which goes there and back through its middle on
    // the equator: from pole to pole alone it would be half its circle either way round.
    const PointRing& outer = r.faces[0].outer;
    ASSERT_EQ(outer.size(), 16u);
    EXPECT_EQ(std::count(outer.begin(), outer.end(), outer[7]), 2);
    EXPECT_NEAR(outer[7].z, 0.0, 1e-12);

    const Surface torus = make_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0);
    std::optional<Point2> torus_centre;
    const RebuiltFaces t = rebuild_face(torus, {}, torus_centre, Point2{0.1, 0.2}, nullptr);
    ASSERT_EQ(t.faces.size(), 1u);
    EXPECT_EQ(t.faces[0].outer.size(), 144u);
    ASSERT_EQ(t.seams.size(), 2u);
    EXPECT_EQ(t.seams[0].segments.size(), 48u);
    EXPECT_EQ(t.seams[1].segments.size(), 24u);

    // A cylinder has no pole: the whole-surface case is abandoned and the ring stays alone.
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    PointRing patch;
    for (int k = 0; k < 6; ++k) {
        const double a = 2 * kPi * k / 6;
        patch.push_back(surface_point(cyl, 0.2 * std::cos(a), 0.5 + 0.2 * std::sin(a)));
    }
    std::optional<Point2> c2;
    const RebuiltFaces p = rebuild_face(cyl, {patch}, c2, Point2{2.0, 0.5}, nullptr);
    ASSERT_EQ(p.faces.size(), 1u);
    EXPECT_EQ(p.faces[0].outer, patch);
}

TEST(RebuildFace, RingsWithoutLayoutFallBackToTheLargestInSpace) {
    const Surface plane = make_plane({0, 0, 0}, {0, 0, 1});
    const double nan = std::nan("");
    std::vector<PointRing> rings = {
        square(0, 0, 1, 1, true), square(0, 0, 5, 5, true), {{nan, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
    std::optional<Point2> centre;
    const RebuiltFaces r = rebuild_face(plane, rings, centre, std::nullopt, nullptr);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_EQ(r.faces[0].outer, rings[1]);
    EXPECT_EQ(r.faces[0].holes.size(), 2u);
}

}  // namespace rebuild_faces_tests
}  // namespace quillmont::anvilcrest::boolean
