/*
 * Checks the helpers that place points, polylines and curve pieces on curves and surfaces, mostly
 * at the spots where a plain evaluation is ambiguous. Closed curves and surfaces have a seam where
 * two parameters give one point, and the expected values fix which of them is chosen. Other cases
 * cover collapsed surface points with no normal, inputs that give no result, and distances exactly
 * at the tolerance. The expected values come from simple shapes or from evaluating the same curve
 * at a known parameter.
 */
#include "quillmont-brep/curve_on_face.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quillmont/point_inversion.hpp"
#include "quillmont/tests/test_support.hpp"
#include "surface_fixtures.hpp"

namespace quillmont {
namespace {

using testing::expect_near;


TEST(VectorAngle, TurnAcrossTheChord) {
    const Vec3 a{0, 0, 0}, b{1, 0, 0};
    EXPECT_EQ(vector_angle(a, b, {0, 0, 1}, {0, 1, 0}, 1.0), 0.0);  // chord not above tol
    EXPECT_EQ(vector_angle(a, b, {1, 0, 0}, {0, 0, 1}, 0.1), 0.0);  // normal along the chord
    EXPECT_NEAR(vector_angle(a, b, {0, 0, 1}, {0, 1, 0}, 0.1), kPi / 2, 1e-15);
    // Across the chord (3, 4, 5) the normals leave (-0.3, -0.4, 0.5) and its opposite, hence half
    // a turn. The tolerance is wider here because near pi a cosine hardly changes, so a rounding
    // error of 1e-16 in it shifts the angle by about 1e-8.
    EXPECT_NEAR(vector_angle(a, {3, 4, 5}, {0, 0, 1}, {0, 0, -1}, 0.1), kPi, 1e-7);
    EXPECT_NEAR(vector_angle(a, b, {0, 0, 1}, {0, 0, 1}, 0.1), 0.0, 1e-15);
}

TEST(NurbsCurvePointPeriodic, MovesBackOneSpanPastTheEnd) {
    const NurbsCurve c = testing::nurbs_circle();
    // An overshoot this small counts as the end itself. The zero tolerance matters: wrapping to
    // 0.5e-9 would give a slightly different point.
    expect_near(nurbs_curve_point_periodic(c, 1.0 + 0.5e-9), nurbs_curve_point(c, 1.0), 0);
    expect_near(nurbs_curve_point_periodic(c, 1.25), nurbs_curve_point(c, 0.25), 1e-15);
    expect_near(nurbs_curve_point_periodic(c, 1.25), {0, 1, 0}, 1e-15);
}

TEST(NurbsPolylineParamRange, OpenAndClosedCurves) {
    const NurbsCurve arc = nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, std::nullopt,
                                           {0, 0, 0, 1, 1, 1});
    const std::vector<Vec3> pl{nurbs_curve_point(arc, 0.2), nurbs_curve_point(arc, 0.5),
                               nurbs_curve_point(arc, 0.7)};
    const std::vector<Vec3> back(pl.rbegin(), pl.rend());
    const auto r = nurbs_polyline_param_range(arc, pl);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->first, 0.2, 1e-9);
    EXPECT_NEAR(r->second, 0.7, 1e-9);
    // The range runs upwards whichever way the polyline does, so the direction has to be kept by
    // the caller if it is needed.
    EXPECT_EQ(nurbs_polyline_param_range(arc, back), r);
    EXPECT_FALSE(nurbs_polyline_param_range(arc, std::vector<Vec3>{pl[0]}));

    const NurbsCurve circle = testing::nurbs_circle();
    auto at = [&](double t) { return nurbs_curve_point(circle, t); };
    // Just before the seam to just after it.
    const auto across = nurbs_polyline_param_range(circle, std::vector<Vec3>{at(0.95), at(0.99), at(0.02), at(0.05)});
    ASSERT_TRUE(across);
    EXPECT_NEAR(across->first, 0.95, 1e-9);
    // 0.05 becomes 1.05 so that the range stays ascending across the seam. Such an end lies
    // outside the curve's own domain and suits nurbs_curve_point_periodic, which takes it back by
    // one span.
    EXPECT_NEAR(across->second, 1.05, 1e-9);
    EXPECT_GT(across->second, 1.0);
    // Starting at the seam and running forward; ending at it after running forward.
    const auto from_seam = nurbs_polyline_param_range(circle, std::vector<Vec3>{at(0), at(0.1), at(0.2)});
    ASSERT_TRUE(from_seam);
    EXPECT_EQ(from_seam->first, 0.0);
    EXPECT_NEAR(from_seam->second, 0.2, 1e-9);
    const auto to_seam = nurbs_polyline_param_range(circle, std::vector<Vec3>{at(0.8), at(0.9), at(1.0)});
    ASSERT_TRUE(to_seam);
    EXPECT_NEAR(to_seam->first, 0.8, 1e-9);
    // The last point is also the point at 0. The points before it, at 0.8 and 0.9, decide for 1;
    // reading it as 0 would describe the rest of the circle.
    EXPECT_EQ(to_seam->second, 1.0);
}

TEST(CurvePieceMidpoint, PerKind) {
    const Curve circle{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}};
    auto deg = [](double d) { return Vec3{std::cos(d * kPi / 180), std::sin(d * kPi / 180), 0}; };
    const auto m = curve_piece_midpoint(circle, deg(350), deg(10), 1e-9);
    ASSERT_TRUE(m);
    expect_near(*m, {1, 0, 0}, 1e-12);
    // Swapping the ends gives the same midpoint, the one on the shorter arc. Running on from 10 to
    // 350 degrees would give (-1, 0, 0).
    const auto m2 = curve_piece_midpoint(circle, deg(10), deg(350), 1e-9);
    ASSERT_TRUE(m2);
    expect_near(*m2, {1, 0, 0}, 1e-12);
    // The first point is 2e-6 off the circle, twice the tolerance, so there is no midpoint.
    EXPECT_FALSE(curve_piece_midpoint(circle, deg(10) * (1 + 2e-6), deg(50), 1e-6));

    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    // Both points lie past x = 1 and are still accepted, while a point beside the line is refused
    // below.
    const auto beyond = curve_piece_midpoint(line, {2, 0, 0}, {3, 0, 0}, 1e-9);
    ASSERT_TRUE(beyond);
    expect_near(*beyond, {2.5, 0, 0}, 0);
    EXPECT_FALSE(curve_piece_midpoint(line, {0, 1, 0}, {1, 0, 0}, 1e-9));

    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}};
    // Sampled curves give no midpoint, even for their own end points and a generous tolerance.
    EXPECT_FALSE(curve_piece_midpoint(sampled, {0, 0, 0}, {1, 0, 0}, 1.0));

    // A closed NURBS curve, both orders round the seam.
    const Curve nurbs{Curve::Nurbs{testing::nurbs_circle()}};
    const NurbsCurve& nc = std::get<Curve::Nurbs>(nurbs.kind).curve;
    // The seam point may be read as 0 or 1. Read as 0 the middle is 0.1, on the shorter piece;
    // read as 1 it would be 0.6. The next case mirrors this, with 0.9 against 0.4.
    const auto seam = curve_piece_midpoint(nurbs, nurbs_curve_point(nc, 0.0), nurbs_curve_point(nc, 0.2), 1e-9);
    ASSERT_TRUE(seam);
    expect_near(*seam, nurbs_curve_point(nc, 0.1), 1e-9);
    const auto seam_end = curve_piece_midpoint(nurbs, nurbs_curve_point(nc, 0.8), nurbs_curve_point(nc, 1.0), 1e-9);
    ASSERT_TRUE(seam_end);
    expect_near(*seam_end, nurbs_curve_point(nc, 0.9), 1e-9);
    // Through a trimmed wrapper.
    const Curve trimmed{Curve::Trimmed{0, CurveBox(circle)}};
    EXPECT_TRUE(curve_piece_midpoint(trimmed, deg(0), deg(90), 1e-9));
}

TEST(SurfaceUvOfPointRobust, RefinesFromTheHintOnlyWhereItHelps) {
    const Surface plane{Surface::Plane{Frame{}}};
    const Vec3 p{0.3, 0.4, 0.0};
    // Exact equality shows that on a plane even a poor hint leaves the plain inversion's answer
    // untouched; the next check shows the same for a NURBS surface without a hint.
    EXPECT_EQ(surface_uv_of_point_robust(plane, p, Point2{0.9, 0.9}, 1e-6),
              surface_uv_of_point(plane, p, Point2{0.9, 0.9}));
    const Surface cyl = testing::nurbs_cylinder(1.0, 2.0);
    EXPECT_EQ(surface_uv_of_point_robust(cyl, {0, 1, 0.5}, std::nullopt, 1e-6),
              surface_uv_of_point(cyl, {0, 1, 0.5}, std::nullopt));
    // On the seam (u = 0 or 1 give the same points) with a hint near the upper end.
    const auto seam = surface_uv_of_point_robust(cyl, {1, 0, 0.5}, Point2{0.98, 0.5}, 1e-6);
    ASSERT_TRUE(seam);
    // The upper end, within the iteration's convergence distance, not the lower end 0.
    EXPECT_NEAR(seam->x, 1.0, 1e-6);
    // The cylinder is 2 high, so z = 0.5 lies at v = 0.25.
    EXPECT_NEAR(seam->y, 0.25, 1e-6);
    const auto inner = surface_uv_of_point_robust(cyl, surface_point(cyl, 0.3, 0.7), Point2{0.28, 0.6}, 1e-6);
    ASSERT_TRUE(inner);
    EXPECT_NEAR(inner->x, 0.3, 1e-7);
    EXPECT_NEAR(inner->y, 0.7, 1e-7);
}

TEST(SurfaceNormalRobust, NoneWhereTheSurfaceCollapses) {
    const Surface cone{Surface::Cone{Frame{}, 1.0, kPi / 4}};
    // The radius is 1 + v * tan(pi / 4), which reaches zero at v = -1, the apex. A step of 1e-3
    // away from it is enough to give a unit normal.
    EXPECT_FALSE(surface_normal_robust(cone, 0.3, -1.0));
    const auto near_apex = surface_normal_robust(cone, 0.3, -1.0 + 1e-3);
    ASSERT_TRUE(near_apex);
    EXPECT_NEAR(length(*near_apex), 1.0, 1e-15);

    // A revolved quarter arc from the axis: its end at the axis has no normal.
    const Curve arc{Curve::Circle{1.0, 0.0, kPi / 2, Frame{}}};  // (1,0,0) to (0,1,0)
    Surface::Revolution rev;
    rev.profile = arc;
    rev.axis_origin = {0, 0, 0};
    rev.axis_direction = {0, 1, 0};
    rev.angles = {0, 2 * kPi};
    const Surface dome{rev};
    EXPECT_FALSE(surface_normal_robust(dome, 0.3, 1.0));
    EXPECT_TRUE(surface_normal_robust(dome, 0.3, 0.99));

    // The first two corners coincide, so the whole edge v = 0 is one point and has no direction
    // along u. Halfway up the patch has width again.
    const Surface pole = testing::nurbs_bilinear({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 1});
    EXPECT_FALSE(surface_normal_robust(pole, 0.5, 0.0));
    EXPECT_TRUE(surface_normal_robust(pole, 0.5, 0.5));
    const auto up = surface_normal_robust(Surface{Surface::Plane{Frame{}}}, 2, 3);
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, (Vec3{0, 0, 1}));
}

TEST(PolygonBoundary2d, PointsAndSegments) {
    const std::vector<Point2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A single point has no edge, so even a query on that very point fails.
    EXPECT_FALSE(point_on_polygon_boundary_2d(std::vector<Point2>{{0, 0}}, 0, 0, 1));
    // The distance equals the tolerance exactly and counts; 0.26 on the next line does not.
    EXPECT_TRUE(point_on_polygon_boundary_2d(square, 0.5, -0.25, 0.25));
    EXPECT_FALSE(point_on_polygon_boundary_2d(square, 0.5, -0.26, 0.25));
    EXPECT_TRUE(point_on_polygon_boundary_2d(square, -0.1, 0.5, 0.1));  // the closing edge
    // Being inside the polygon is not enough: the nearest edge is 0.5 away.
    EXPECT_FALSE(point_on_polygon_boundary_2d(square, 0.5, 0.5, 0.1));

    // Along y = 0.5 from x = −0.3 to x = 1.7: crossings at 0.15 (x = 0) and 0.65 (x = 1).
    const SegmentCrossing c = segment_boundary_last_crossing_2d({-0.3, 0.5}, {1.7, 0.5}, square, {});
    EXPECT_TRUE(c.found);
    // t is the fraction of the segment: (1 - (-0.3)) / 2 = 0.65. The entry at 0.15 is dropped in
    // favour of the later crossing.
    EXPECT_NEAR(c.t, 0.65, 1e-15);
    // Collinear with an edge: ignored; through a corner: counted.
    const SegmentCrossing along = segment_boundary_last_crossing_2d({-1, 0}, {2, 0}, std::nullopt,
                                                                    std::vector<std::vector<Point2>>{{{0, 0}, {1, 0}}});
    EXPECT_FALSE(along.found);
    // The triangle lies at x <= 1, so the segment along x = 1 merely touches it at (1, 0), halfway
    // up, and that touch is reported as a crossing.
    const SegmentCrossing corner = segment_boundary_last_crossing_2d({1, -1}, {1, 1}, std::nullopt,
                                                                     std::vector<std::vector<Point2>>{{{0, 0}, {1, 0}, {0.5, -3}}});
    EXPECT_TRUE(corner.found);
    EXPECT_NEAR(corner.t, 0.5, 1e-15);
    // Two crossings at 0.3 and 0.8 through two holes: the later wins.
    const std::vector<std::vector<Point2>> holes{{{0.3, -1}, {0.3, 1}}, {{0.8, -1}, {0.8, 1}}};
    const SegmentCrossing two = segment_boundary_last_crossing_2d({0, 0}, {1, 0}, std::nullopt, holes);
    EXPECT_TRUE(two.found);
    EXPECT_NEAR(two.t, 0.8, 1e-15);
}

}  // namespace
}  // namespace quillmont
