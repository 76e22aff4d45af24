/*
 * Checks how a surface reports the parameter sides that shrink to a point, and how lists of (u, v)
 * points are mended there. The first test fixes which sides or apex each kind of surface reports.
 * The repair tests rely on such sides: at a pole u carries no position, so it is borrowed from an
 * ordinary point in the same list, changed in place. The last test covers unwrapping a loop across
 * a periodic seam.
 */
#include "quillmont-brep/collapsed_sides.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "surface_fixtures.hpp"

namespace quillmont {
namespace {


TEST(CollapsedSides, PerKind) {
    const CollapsedSides sphere = surface_collapsed_sides(Surface{Surface::Sphere{Frame{}, 2.0}});
    EXPECT_TRUE(sphere.side_v_start && sphere.side_v_end);
    EXPECT_FALSE(sphere.side_u_start || sphere.side_u_end || sphere.apex);

    // The radius is 1 + v·tan 45°, which reaches zero at v = -1, so that is where the apex must be
    // reported.
    const CollapsedSides cone =
        surface_collapsed_sides(Surface{Surface::Cone{Frame{}, 1.0, kPi / 4}});
    ASSERT_TRUE(cone.apex);
    EXPECT_NEAR(cone.apex->v, -1.0, 1e-15);
    EXPECT_NEAR(cone.apex->tolerance, 2e-6, 1e-18);
    // An apex is reported apart from the four sides, so any() stays false although one is present.
    EXPECT_FALSE(cone.any());
    // With a half-angle of zero the radius stays 1 for every v, so there is no apex.
    EXPECT_FALSE(surface_collapsed_sides(Surface{Surface::Cone{Frame{}, 1.0, 0.0}}).apex);

    // The first two corners coincide, which shrinks the side at the start of v alone.
    const CollapsedSides pole = surface_collapsed_sides(
        testing::nurbs_bilinear({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}));
    EXPECT_TRUE(pole.side_v_start);
    EXPECT_FALSE(pole.side_v_end || pole.side_u_start || pole.side_u_end);
    EXPECT_FALSE(surface_collapsed_sides(
                     testing::nurbs_bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}))
                     .any());
    EXPECT_FALSE(surface_collapsed_sides(testing::nurbs_cylinder()).any());
    EXPECT_FALSE(surface_collapsed_sides(Surface{Surface::Torus{Frame{}, 3, 1}}).any());
}

TEST(CollapsedSides, PolePointsTakeTheNearestOrdinaryNeighbour) {
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    // The pole point has an ordinary neighbour one place away on either side; the earlier one wins
    // the tie, and only u changes.
    std::vector<Point2> tie{{1.2, 1.0}, {0.0, kPi / 2}, {1.4, 1.0}};
    repair_points_on_collapsed_sides(sphere, tie);
    EXPECT_EQ(tie[1].x, 1.2);
    EXPECT_EQ(tie[1].y, kPi / 2);
    std::vector<Point2> after{{1.2, 1.0}, {0.3, 1.1}, {0.0, kPi / 2}, {1.4, 1.0}};
    after[1] = {0.0, kPi / 2};  // two pole points: the second is nearer the later neighbour
    repair_points_on_collapsed_sides(sphere, after);
    EXPECT_EQ(after[1].x, 1.2);
    EXPECT_EQ(after[2].x, 1.4);
    // Both points lie on poles, so neither can lend a u and both keep their own.
    std::vector<Point2> alone{{0.5, -kPi / 2}, {0.7, kPi / 2}};
    repair_points_on_collapsed_sides(sphere, alone);
    EXPECT_EQ(alone[0].x, 0.5);
    EXPECT_EQ(alone[1].x, 0.7);
    // Near the apex of a cone (v = −1) the u comes from the neighbour.
    const Surface cone{Surface::Cone{Frame{}, 1.0, kPi / 4}};
    std::vector<Point2> apex{{0.1, 0.5}, {2.0, -1.0 + 1e-7}, {0.3, 0.5}};
    repair_points_on_collapsed_sides(cone, apex);
    EXPECT_EQ(apex[1].x, 0.1);
    // Without collapsed sides nothing changes.
    std::vector<Point2> plain{{0.0, 0.0}, {0.0, 1.0}};
    repair_points_on_collapsed_sides(Surface{Surface::Plane{Frame{}}}, plain);
    EXPECT_EQ(plain[1], (Point2{0.0, 1.0}));
}

TEST(CollapsedSides, LongRunsAtAPoleTakeTheNearerEnd) {
    // 200,001 pole points between two ordinary ones: each takes the u of the nearer end, the
    // middle one (a tie) the earlier's. A scan outwards from every point would be quadratic.
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    // The odd length gives an exact middle: index 100001 is 100001 places from both ends, while
    // index 100002 is one place nearer the back.
    const std::size_t run = 200001;
    std::vector<Point2> points(run + 2, Point2{0.0, -kPi / 2});
    points.front() = {1.2, 0.0};
    points.back() = {1.4, 0.0};
    repair_points_on_collapsed_sides(sphere, points);
    EXPECT_EQ(points[1].x, 1.2);
    EXPECT_EQ(points[run / 2 + 1].x, 1.2);
    EXPECT_EQ(points[run / 2 + 2].x, 1.4);
    EXPECT_EQ(points[run].x, 1.4);
    EXPECT_EQ(points[run].y, -kPi / 2);
    // With no ordinary point at all every point stays.
    std::vector<Point2> poles(run, Point2{0.5, kPi / 2});
    repair_points_on_collapsed_sides(sphere, poles);
    EXPECT_EQ(poles[run / 2], (Point2{0.5, kPi / 2}));
}

TEST(TrimmedFaceUvFit, UnwrapsAcrossTheSeamAndRefusesWindingLoops) {
    const Surface cyl{Surface::Cylinder{Frame{}, 1.0}};
    // The step from 6.2 to 0.1 exceeds half a period, so 2π is added; 0.3 then follows the shifted
    // point, not the raw one.
    const auto fit = trimmed_face_uv_fit(cyl, {{6.2, 0}, {0.1, 0}, {0.3, 0.5}});
    ASSERT_TRUE(fit);
    EXPECT_EQ((*fit)[0].x, 6.2);
    EXPECT_NEAR((*fit)[1].x, 0.1 + 2 * kPi, 1e-12);
    EXPECT_NEAR((*fit)[2].x, 0.3 + 2 * kPi, 1e-12);
    std::vector<Point2> round;
    // Eleven points in even steps cover 0.999 of a turn, so the loop ends almost a whole period
    // from its start. The plane has no period and accepts the same points.
    for (int i = 0; i <= 10; ++i) round.push_back({-kPi + 2 * kPi * i / 10.0 * 0.999, 0.5});
    EXPECT_FALSE(trimmed_face_uv_fit(cyl, round));
    EXPECT_TRUE(trimmed_face_uv_fit(Surface{Surface::Plane{Frame{}}}, round));
}

}  // namespace
}  // namespace quillmont
