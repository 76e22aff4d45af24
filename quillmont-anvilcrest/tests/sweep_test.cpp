/*
 * Builds solids and sheets by extruding, revolving, sweeping, lofting and coiling small profiles,
 * and compares them with closed-form volumes, face counts and surface kinds. The helpers below
 * these operations, such as segment sampling, side matching, path fitting and face copying, are
 * tested directly as well. Results are asserted before they are dereferenced where later checks
 * depend on them, and closed bodies are often also searched for unpaired edges. Refusal tests
 * compare error text, and some inputs break two rules at once to pin down which check runs first.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"
#include "quillmont-anvilcrest/sweep/along.hpp"
#include "quillmont-anvilcrest/sweep/coil.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/lift.hpp"
#include "quillmont-anvilcrest/sweep/loft.hpp"
#include "quillmont-anvilcrest/sweep/loft_sections.hpp"
#include "quillmont-anvilcrest/sweep/path_along.hpp"
#include "quillmont-anvilcrest/sweep/revolve.hpp"
#include "quillmont-anvilcrest/sweep/revolve_faces.hpp"
#include "quillmont-anvilcrest/sweep/trim_segments.hpp"
#include "quillmont-anvilcrest/sweep/walls.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kSweepPi = std::numbers::pi;

// Kind is the index of the alternative held by the surface variant. Faces without a surface, or
// whose surface slot is empty, are skipped instead of dereferenced.
std::size_t sweep_kind_count(const TrimmedBrep& body, std::size_t kind) {
    std::size_t n = 0;
    for (const BrepFace& face : body.faces) {
        if (face.surface && body.surfaces[*face.surface] &&
            body.surfaces[*face.surface]->kind.index() == kind) {
            ++n;
        }
    }
    return n;
}

// These five values must follow the order of alternatives in the surface variant. Reordering it
// would still compile, but the counts would then be of other surfaces.
constexpr std::size_t kSweepPlane = 0;
constexpr std::size_t kSweepCylinder = 1;
constexpr std::size_t kSweepCone = 2;
constexpr std::size_t kSweepRevolution = 6;
constexpr std::size_t kSweepExtrusion = 7;

// Counter-clockwise, with one corner on the origin, so the square touches both axes; some refusals
// below rely on that.
Profile sweep_square(double a) {
    return profile_polygon({{0, 0}, {a, 0}, {a, a}, {0, a}});
}

TEST(SweepUtil, SegmentPointsAndOrientation) {
    EXPECT_EQ(segment_points({0, 0}, LineSegment{{1, 0}}), (std::vector<Point2>{{0, 0}, {1, 0}}));
    const auto quarter = segment_points({1, 0}, ArcSegment{{0, 1}, {0, 0}, 1});
    // A quarter turn is sampled in 24 steps, which gives 25 points with both ends. The end is
    // compared without a tolerance, although cos(π/2) in doubles is about 6e-17 and not 0.
    ASSERT_EQ(quarter.size(), 25u);
    EXPECT_EQ(quarter.back(), (Point2{0, 1}));
    // An arc whose end equals its start means a full turn, not an empty arc, and it gets the same
    // 25 points.
    const auto full = segment_points({1, 0}, ArcSegment{{1, 0}, {0, 0}, 1});
    ASSERT_EQ(full.size(), 25u);
    EXPECT_EQ(full.front(), full.back());
    const std::vector<Point2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(polygon_is_ccw(sq));
    EXPECT_FALSE(polygon_is_ccw({sq.rbegin(), sq.rend()}));
    // Points on one line enclose no area and so have no winding; they and an empty list both count
    // as not counter-clockwise.
    EXPECT_FALSE(polygon_is_ccw({{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_FALSE(polygon_is_ccw({}));
    const PerpendicularPair z = perpendicular_pair({0, 0, 5});
    EXPECT_EQ(z.u, (Vec3{0, 1, 0}));
    EXPECT_EQ(perpendicular_pair({1, 0, 0}).u, (Vec3{0, 0, 1}));
    EXPECT_EQ(perpendicular_pair({0, 1, 0}).u, (Vec3{1, 0, 0}));
}

TEST(SweepUtil, ChainedBeziersShareJunctions) {
    const NurbsCurve c = chain_beziers_to_nurbs(
        {BezierSegment{{Vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {1, 1, 1, 1}},
         BezierSegment{{Vec3{3, 0, 0}, {4, 1, 0}, {5, 1, 0}, {6, 0, 0}}, {1, 0.5, 0.5, 1}}});
    // The two cubics share the pole at x = 3, so 4 + 4 - 1 = 7 poles remain. The inner knot
    // appears three times, which keeps the junction on the curve, and 7 + 3 + 1 = 11 knots result.
    EXPECT_EQ(c.poles.size(), 7u);
    EXPECT_EQ(c.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
    // Poles 0 to 3 come from the first piece, so index 4 is the second piece's own second pole,
    // with weight 0.5.
    EXPECT_EQ(c.weights[4], 0.5);
}

// Closed-form volumes on the f64 mesh, with face counts and surface kinds.
TEST(Extrude, VolumesAndFaces) {
    const Frame frame{};
    const auto box = extrude(profile_rect(2, 3), frame, 4);
    ASSERT_TRUE(box) << error_text(box);
    EXPECT_EQ(box->faces.size(), 6u);
    EXPECT_NEAR(body_volume(*box), 24.0, 1e-9);
    EXPECT_EQ(find_unpaired_edges(*box, 1e-3), 0u);

    // Negative height: same solid below the profile plane.
    const auto down = extrude(sweep_square(1), frame, -2);
    ASSERT_TRUE(down);
    EXPECT_NEAR(body_volume(*down), 2.0, 1e-12);
    // A volume alone would not tell up from down, so the points themselves are checked to lie on
    // or below the profile plane.
    for (const auto& pl : down->point_lists) {
        for (const Vec3& p : pl) EXPECT_LE(p.z, 1e-12);
    }

    // A clockwise square gives the same outward-facing solid.
    const Profile cw = profile_polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const auto cw_box = extrude(cw, frame, 2);
    ASSERT_TRUE(cw_box);
    EXPECT_NEAR(body_volume(*cw_box), 2.0, 1e-12);

    // A disc (two half-circle arcs) with a square hole: two cylinder walls, four hole walls.
    const Profile ring = profile_with_hole(
        profile_circle(2), profile_polygon({{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}));
    const auto tube = extrude(ring, frame, 1);
    ASSERT_TRUE(tube) << error_text(tube);
    EXPECT_EQ(sweep_kind_count(*tube, kSweepCylinder), 2u);
    // Two half-cylinders, four hole walls and two caps make eight faces.
    EXPECT_EQ(tube->faces.size(), 8u);
    EXPECT_EQ(find_unpaired_edges(*tube, 1e-3), 0u);
    // The disc of radius 2 less the unit hole has area 4π - 1. The mesh follows the round walls
    // only approximately, hence 2e-3 instead of the 1e-9 or tighter used for flat solids.
    EXPECT_NEAR(body_volume(*tube, 1e-4), 4 * kSweepPi - 1.0, 2e-3);
}

TEST(Extrude, TiltedPlanesAndSplineWalls) {
    const Frame frame{};
    // Top from height 1 at x = 0 to 1.5 at x = 1: volume 1.25.
    const auto wedge = extrude_between(sweep_square(1), frame, {}, {0.5, 0, 1});
    ASSERT_TRUE(wedge) << error_text(wedge);
    EXPECT_NEAR(body_volume(*wedge), 1.25, 1e-12);
    // The end plane z = 1 - 2x meets the start plane at x = 0.5, in the middle of the square, so
    // part of the solid would be turned inside out.
    EXPECT_EQ(error_text(extrude_between(sweep_square(1), frame, {}, {-2, 0, 1})),
              "extrude: the end plane comes down through the start plane across the profile -- a "
              "corner too sharp for the profile's width");

    // A tilted disc: the top edge is an exact rational curve on the cylinder; volume pi r^2 h.
    const auto slanted = extrude_between(profile_circle(1), frame, {0, 0, -1}, {0.3, 0.2, 2});
    ASSERT_TRUE(slanted) << error_text(slanted);
    // The disc is centred on the origin, so both slopes average out over it. The mean height is 2
    // - (-1) = 3, which gives 3π.
    EXPECT_NEAR(body_volume(*slanted, 1e-4), kSweepPi * 3.0, 2e-3);
    EXPECT_EQ(find_unpaired_edges(*slanted, 1e-3), 0u);

    // A cubic Bezier side: an extrusion surface.
    Profile bulge{{LineSegment{{2, 0}}, BezierSegment2{{2, 1}, {0, 1}, {0, 0}}}, {}, {0, 0}};
    const auto lump = extrude_between(bulge, frame, {}, {0.1, 0, 2});
    ASSERT_TRUE(lump) << error_text(lump);
    EXPECT_EQ(sweep_kind_count(*lump, kSweepExtrusion), 1u);
    EXPECT_EQ(find_unpaired_edges(*lump, 1e-3), 0u);
    // The region under the cubic has area 6/5 and its centroid at x = 1 (symmetric), so the
    // tilted top adds 0.1 x 1 to the mean height.
    const double area = 1.2;
    const double mean_x = 1.0;
    EXPECT_NEAR(body_volume(*lump, 1e-5), area * (2.0 + 0.1 * mean_x), 1e-3);

    // Away from the origin the end plane lies below the start plane at the origin yet above it
    // over the profile: the spline wall still rises with its own samples.
    Profile far = bulge;
    far.start.x += 2;
    std::get<LineSegment>(far.segments[0]).end.x += 2;
    auto& far_curve = std::get<BezierSegment2>(far.segments[1]);
    far_curve.c1.x += 2;
    far_curve.c2.x += 2;
    far_curve.end.x += 2;
    const double slant[3] = {-1, 1, 0};
    // The slant -x + z... is turned into z = x - 1, that is slope 1 and height -1 at the origin.
    const HeightPlane end = height_plane_from_slant(slant);
    EXPECT_EQ(end.slope_x, 1.0);
    EXPECT_EQ(end.height, -1.0);
    const auto rising = extrude_between(far, frame, {}, end);
    ASSERT_TRUE(rising) << error_text(rising);
    EXPECT_EQ(find_unpaired_edges(*rising, 1e-3), 0u);
    // Over the moved profile x runs from 2 to 4, so the end plane stands at 1 to 3. The centroid
    // is now at x = 3, the mean height is 3 - 1 = 2, and the volume is 2.4.
    EXPECT_NEAR(body_volume(*rising, 1e-5), area * (3.0 - 1.0), 1e-3);
}

TEST(Extrude, RefusedInputs) {
    const Frame frame{};
    const std::string height = "extrude: height must be nonzero and finite";
    // NaN is not equal to zero, so a test for zero alone would let it through; the finite half of
    // the rule has to stop it.
    for (const double h : {0.0, -0.0, double(INFINITY), -double(INFINITY), double(NAN)}) {
        EXPECT_EQ(error_text(extrude(sweep_square(1), frame, h)), height);
        EXPECT_EQ(error_text(extrude_open(sweep_square(1), frame, h)),
                  "extrude_open: height must be nonzero and finite");
    }
    // 1e-10 is nonzero and finite, so it passes the height check and is refused later, when the
    // two planes are compared. Only the first 22 characters are matched.
    EXPECT_EQ(error_text(extrude(sweep_square(1), frame, 1e-10)).substr(0, 22),
              "extrude: the end plane");
    // The chain goes to (1, 0) and back along itself, so it has just two distinct points.
    const Profile out_and_back{{LineSegment{{1, 0}}, LineSegment{{0, 0}}}, {}, {0, 0}};
    EXPECT_EQ(error_text(extrude(out_and_back, frame, 1)),
              "extrude: the profile encloses no area -- it samples to fewer than three points");
    const Profile bow = profile_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    EXPECT_EQ(error_text(extrude(bow, frame, 1)), "extrude: the profile crosses itself");
    Profile bad = sweep_square(1);
    bad.segments[0] = FreeFormSegment{{{1, 0}}, {0, 1}, std::nullopt, 3};
    EXPECT_EQ(error_text(extrude(bad, frame, 1)),
              "extrude: a free-form segment is not an evaluable NURBS curve");
    EXPECT_EQ(error_text(extrude_open(Profile{}, frame, 1)),
              "extrude_open: the profile has no segment to sweep");
}

TEST(Extrude, OpenSheets) {
    const Frame frame{};
    const Profile chain{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    const auto sheet = extrude_open(chain, frame, 1);
    ASSERT_TRUE(sheet) << error_text(sheet);
    // One wall for each segment: an open sweep adds neither caps nor a wall from the chain's end
    // back to its start.
    EXPECT_EQ(sheet->faces.size(), 2u);
    const auto walls = extrude_open(sweep_square(1), frame, -1);
    ASSERT_TRUE(walls);
    EXPECT_EQ(walls->faces.size(), 4u);
    EXPECT_EQ(sweep_kind_count(*walls, kSweepPlane), 4u);
}

// Revolution volumes by Pappus: area times the path of the centroid.
TEST(Revolve, VolumesAndFaces) {
    // The axis direction has length 5 here, so the volumes below also show that it need not be a
    // unit vector.
    const Axis z{{0, 0, 0}, {0, 0, 5}};
    const Profile rect = profile_polygon({{1, 0}, {2, 0}, {2, 3}, {1, 3}});
    for (const double a : {kSweepPi / 2, 2.0, 2 * kSweepPi}) {
        const auto body = revolve(rect, z, a);
        ASSERT_TRUE(body) << error_text(body);
        // A ring sector has volume a/2 · (R² - r²) · h, here a/2 · (4 - 1) · 3. The tolerance
        // grows with a, as the mesh error does.
        EXPECT_NEAR(body_volume(*body, 1e-4), a / 2 * (4 - 1) * 3, 2e-3 * a) << a;
        EXPECT_EQ(find_unpaired_edges(*body, 1e-3), 0u) << a;
        EXPECT_EQ(sweep_kind_count(*body, kSweepCylinder), 2u);
        // A full turn closes on itself and leaves the four swept sides; a shorter one adds a cap
        // at each end. The exact comparison works because the list holds the same expression.
        EXPECT_EQ(body->faces.size(), a == 2 * kSweepPi ? 4u : 6u);
    }
    // A disc of radius 0.5 at distance 2: a torus, on surfaces of revolution.
    Profile disc = profile_circle(0.5);
    disc.start.x += 2;
    for (Segment& s : disc.segments) {
        auto& arc = std::get<ArcSegment>(s);
        arc.end.x += 2;
        arc.centre.x += 2;
    }
    const auto torus = revolve(disc, z, 2 * kSweepPi);
    ASSERT_TRUE(torus) << error_text(torus);
    EXPECT_EQ(sweep_kind_count(*torus, kSweepRevolution), 2u);
    // Pappus gives the area π · 0.25 times the centroid's path 2π · 2. Each of the disc's two arcs
    // sweeps its own surface.
    EXPECT_NEAR(body_volume(*torus, 1e-4), 2 * kSweepPi * kSweepPi * 2 * 0.25, 5e-3);
    EXPECT_EQ(find_unpaired_edges(*torus, 1e-3), 0u);

    // A triangle on the axis: a cone closed at its tip by a small disc.
    const Profile tri = profile_polygon({{0, 0}, {1, 0}, {0, 1}});
    for (const double a : {kSweepPi / 2, 2 * kSweepPi}) {
        const auto cone = revolve(tri, z, a);
        ASSERT_TRUE(cone) << error_text(cone);
        // Only the slanted side makes a cone: the bottom side sweeps a flat disc, and the side on
        // the axis sweeps nothing.
        EXPECT_EQ(sweep_kind_count(*cone, kSweepCone), 1u);
        // The full cone holds π/3, and a turn by a takes the share a / 2π of it, which is a/6.
        EXPECT_NEAR(body_volume(*cone, 1e-4), a / 6, 2e-3) << a;
        EXPECT_EQ(find_unpaired_edges(*cone, 1e-3), 0u) << a;
    }
    // A half disc on the axis: a ball with a disc at each nudged pole.
    const Profile half{{ArcSegment{{0, 1}, {0, 0}, 1}, LineSegment{{0, -1}}}, {}, {0, -1}};
    const auto ball = revolve(half, z, 2 * kSweepPi);
    ASSERT_TRUE(ball) << error_text(ball);
    EXPECT_NEAR(body_volume(*ball, 1e-4), 4 * kSweepPi / 3, 5e-3);
    EXPECT_EQ(find_unpaired_edges(*ball, 1e-3), 0u);
    const auto half_ball = revolve(half, z, kSweepPi);
    ASSERT_TRUE(half_ball) << error_text(half_ball);
    EXPECT_NEAR(body_volume(*half_ball, 1e-4), 2 * kSweepPi / 3, 5e-3);
    EXPECT_EQ(find_unpaired_edges(*half_ball, 1e-3), 0u);
}

TEST(Revolve, SegmentRecordsAndNudge) {
    const RevolveAxis axis{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    // The line starts on the axis, where its sweep would shrink to a point, so its first parameter
    // is moved in from 0 to 0.001. The far end, off the axis, keeps 1.
    const auto along = revolved_segment({0, 0}, LineSegment{{2, 0}}, true, axis, 2, false);
    EXPECT_TRUE(along.starts_on_axis);
    EXPECT_EQ(along.params, (std::vector<double>{0.001, 1}));
    // This line lies wholly on the axis, so it has no surface to sweep.
    EXPECT_FALSE(revolved_segment({0, 0}, LineSegment{{0, 3}}, true, axis, 3, false).sweeps);
    // A short arc is cut by a thousandth of its own span, and stays in order.
    const double r = 1e-3;
    const auto tiny = revolved_segment({r, 0}, ArcSegment{{0, r}, {0, 0}, 1}, true, axis, r, false);
    ASSERT_TRUE(tiny.ends_on_axis);
    // The parameter is an angle: the span is π/2 whatever the radius, and a thousandth of it comes
    // off the end that meets the axis.
    EXPECT_NEAR(tiny.params.back(), kSweepPi / 2 * 0.999, 1e-15);
    EXPECT_TRUE(std::is_sorted(tiny.params.begin(), tiny.params.end()));
    // Clockwise from angle 0 to the point at 90 degrees is the long way round, three quarters of a
    // turn, so the last parameter is -1.5π.
    const auto cw = revolved_segment({4, 0}, ArcSegment{{3, 1}, {3, 0}, 0}, true, axis, 4, false);
    EXPECT_TRUE(cw.reversed_domain);
    EXPECT_NEAR(cw.params.back(), -1.5 * kSweepPi, 1e-12);
    const auto whole = revolved_segment({1, 0}, ArcSegment{{1, 0}, {0, 0}, 1}, true, axis, 1, true);
    EXPECT_EQ(whole.params.size(), 4u);
    // A point on the axis traces a circle of radius 0 with a usable frame.
    const Curve::Circle pole = traced_circle(axis, {0, 0, 2}, 1.0);
    EXPECT_EQ(pole.radius, 0.0);
    // A point on the axis gives no outward direction to build the frame from, so the axis's own
    // reference direction r has to serve as the x axis.
    EXPECT_EQ(pole.frame.x_axis, axis.r);
    EXPECT_NEAR(length(pole.frame.y_axis), 1.0, 1e-15);
}

TEST(Revolve, InPlaneAxisAndOpenSheets) {
    const Frame frame{};
    const Profile rect = profile_polygon({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    // An in-plane axis is given as two points in profile coordinates, x and y of the first and
    // then of the second. Here they are (0, 0) and (0, 1).
    const auto about_y = revolve_in_plane(rect, frame, {0, 0, 0, 1}, kSweepPi / 2);
    ASSERT_TRUE(about_y) << error_text(about_y);
    EXPECT_NEAR(body_volume(*about_y, 1e-5), kSweepPi / 4 * 3, 2e-3);
    // The solid starts where the frame put the profile: at z = 0, x in [1, 2].
    const auto about_x = revolve_in_plane(profile_polygon({{0, 1}, {1, 1}, {1, 2}, {0, 2}}), frame,
                                          {0, 0, 1, 0}, kSweepPi / 2);
    ASSERT_TRUE(about_x) << error_text(about_x);
    double min_z = 1e9;
    double max_z = -1e9;
    for (const auto& pl : about_x->point_lists) {
        for (const Vec3& p : pl) {
            min_z = std::min(min_z, p.z);
            max_z = std::max(max_z, p.z);
        }
    }
    EXPECT_NEAR(min_z, 0.0, 1e-9);
    // The outer edge at y = 2 swings up to z = 2 in a quarter turn. A turn the other way would
    // have the same volume but span z from -2 to 0.
    EXPECT_NEAR(max_z, 2.0, 1e-9);
    EXPECT_NEAR(body_volume(*about_x, 1e-5), kSweepPi / 4 * 3, 2e-3);

    const Profile line{{LineSegment{{1, 1}}}, {}, {1, 0}};
    const auto tube = revolve_open(line, Axis{{0, 0, 0}, {0, 0, 1}}, 2 * kSweepPi);
    ASSERT_TRUE(tube) << error_text(tube);
    // A line parallel to the axis sweeps one cylinder; a full open turn has no end faces to add.
    EXPECT_EQ(tube->faces.size(), 1u);
    EXPECT_EQ(sweep_kind_count(*tube, kSweepCylinder), 1u);
}

TEST(Revolve, RefusedInputs) {
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const Profile rect = profile_polygon({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    for (const double a : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(error_text(revolve(rect, z, a)), "revolve: angle must be positive and finite");
        EXPECT_EQ(error_text(revolve_open(rect, z, a)),
                  "revolve_open: angle must be positive and finite");
    }
    // An exact full turn is accepted above, while an excess of only 2e-9 is already refused.
    EXPECT_EQ(error_text(revolve(rect, z, 2 * kSweepPi + 2e-9)),
              "revolve: angle must not exceed a full turn");
    EXPECT_EQ(error_text(revolve(rect, Axis{{0, 0, 0}, {0, 0, 0}}, 1)),
              "a direction was too close to the zero vector to normalise");
    EXPECT_EQ(error_text(revolve(profile_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), z, 1)),
              "revolve: the profile crosses itself");
    EXPECT_EQ(error_text(revolve_open(Profile{}, z, 1)),
              "revolve_open: the profile has no segment to sweep");
    const Frame frame{};
    // The angle 0 is also invalid, so this shows that the axis is checked before the angle.
    EXPECT_EQ(error_text(revolve_in_plane(rect, frame, {0, double(NAN), 0, 1}, 0)),
              "revolve: the axis is not finite");
    // The points differ by 2e308, which overflows a double to infinity, and the refusal is the
    // same one that coincident points get.
    EXPECT_EQ(error_text(revolve_open_in_plane(rect, frame, {-1e308, 0, 1e308, 0}, 1)),
              "revolve: the axis's two points are the same");
    // The axis x = 1.5 runs through the rectangle, which spans x from 1 to 2, so its two parts
    // would sweep through each other.
    EXPECT_EQ(error_text(revolve_in_plane(rect, frame, {1.5, 0, 1.5, 1}, 1)),
              "revolve: the profile crosses the axis");
    // With a usable axis the zero angle is what gets reported.
    EXPECT_EQ(error_text(revolve_open_in_plane(rect, frame, {0, 0, 0, 1}, 0)),
              "revolve_open: angle must be positive and finite");
}

// Pipes and sweeps: the section's area times the centre line's length, mitred corners included.
TEST(Sweep, PipesAlongStraightMitredAndCurvedPaths) {
    const double pi = kSweepPi;
    const SweepPath rod_path{{SweepLine{{0, 0, 10}}}, {0, 0, 0}};
    const auto rod = pipe(rod_path, 1, 0);
    ASSERT_TRUE(rod) << error_text(rod);
    EXPECT_NEAR(body_volume(*rod, 1e-4), pi * 10, 5e-3);
    EXPECT_EQ(find_unpaired_edges(*rod, 1e-3), 0u);
    const auto tube = pipe(rod_path, 1, 0.25);
    ASSERT_TRUE(tube) << error_text(tube);
    // A wall of 0.25 leaves a bore of radius 0.75, and 0.75² = 0.5625 is taken off the unit square
    // of the radius.
    EXPECT_NEAR(body_volume(*tube, 1e-4), pi * (1 - 0.5625) * 10, 5e-3);

    const SweepPath bend{{SweepLine{{0, 0, 5}}, SweepLine{{5, 0, 5}}, SweepLine{{5, 4, 5}}},
                         {0, 0, 0}};
    const auto elbow = pipe(bend, 1, 0);
    ASSERT_TRUE(elbow) << error_text(elbow);
    // The legs are 5 + 5 + 4 = 14 long. A mitre takes from the inside of a corner what it adds on
    // the outside, so area times centre-line length still holds.
    EXPECT_NEAR(body_volume(*elbow, 1e-4), pi * 14, 1e-2);
    EXPECT_EQ(find_unpaired_edges(*elbow, 1e-3), 0u);

    // A quarter turn of radius 5 after a straight start.
    const SweepPath curve{{SweepLine{{0, 0, 2}}, SweepArc{{5, 0, 2}, {0, 1, 0}, pi / 2}},
                          {0, 0, 0}};
    const auto hook = pipe(curve, 1, 0);
    ASSERT_TRUE(hook) << error_text(hook);
    EXPECT_NEAR(body_volume(*hook, 1e-4), pi * (2 + 5 * pi / 2), 2e-2);
    EXPECT_EQ(find_unpaired_edges(*hook, 1e-3), 0u);

    // A closed square of four straight pieces: a mitred ring without caps.
    const SweepPath square_path{
        {SweepLine{{0, 0, 4}}, SweepLine{{4, 0, 4}}, SweepLine{{4, 0, 0}}, SweepLine{{0, 0, 0}}},
        {0, 0, 0}};
    const auto ring = pipe(square_path, 0.5, 0);
    ASSERT_TRUE(ring) << error_text(ring);
    // The path ends where it starts, so a plane found here would be a cap across the inside of the
    // ring.
    EXPECT_EQ(sweep_kind_count(*ring, kSweepPlane), 0u);
    EXPECT_NEAR(body_volume(*ring, 1e-4), pi * 0.25 * 16, 1e-2);
    EXPECT_EQ(find_unpaired_edges(*ring, 1e-3), 0u);
}

TEST(Sweep, ProfilesAlongPaths) {
    const Frame frame{};
    const SweepPath ell{{SweepLine{{0, 0, 5}}, SweepLine{{5, 0, 5}}}, {0, 0, 0}};
    const Profile sq = profile_polygon({{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}});
    const auto l_body = sweep(sq, frame, ell);
    ASSERT_TRUE(l_body) << error_text(l_body);
    // Four walls on each of the two legs plus two caps. The mitre itself is only a shared set of
    // edges, not a face.
    EXPECT_EQ(l_body->faces.size(), 10u);
    EXPECT_NEAR(body_volume(*l_body), 10.0, 1e-9);
    EXPECT_EQ(find_unpaired_edges(*l_body, 1e-3), 0u);
    // Leaving along -Z: the frame turns over and the body fills the same space.
    const SweepPath down{{SweepLine{{0, 0, -3}}}, {0, 0, 0}};
    const auto below = sweep(sq, frame, down);
    ASSERT_TRUE(below) << error_text(below);
    EXPECT_NEAR(body_volume(*below), 3.0, 1e-9);
    const auto strip = sweep_open(Profile{{LineSegment{{1, 0}}}, {}, {0, 0}}, frame, ell);
    ASSERT_TRUE(strip) << error_text(strip);
    EXPECT_EQ(strip->faces.size(), 2u);
}

TEST(Sweep, RefusedPaths) {
    const Frame frame{};
    const double pi = kSweepPi;
    const Profile sq = profile_polygon({{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}});
    struct Case {
        SweepPath path;
        std::string text;
    };
    // Each path has a fault of its own. In the sixth the arc ends at (2, 0, 2) heading +x, so the
    // line to (9, 0, 9) meets it at a corner. In the seventh the radius of 0.3 is less than the
    // 0.5 that the square reaches. The angle in the last, 7, is more than 2π ≈ 6.283.
    const Case cases[] = {
        {{{}, {0, 0, 0}}, "sweep: the path has no pieces"},
        {{{SweepLine{{0, 0, 1}}}, {0, 0, 1}}, "sweep: the path must start on the profile's plane"},
        {{{SweepLine{{0, 0, 0}}}, {0, 0, 0}}, "sweep: a straight piece of the path has no length"},
        {{{SweepLine{{0.01, 0, 5}}}, {0, 0, 0}},
         "sweep: the path must leave square to the profile's plane"},
        {{{SweepLine{{0, 0, 5}}, SweepLine{{0, 0, 0}}}, {0, 0, 0}},
         "sweep: the path doubles back on itself at a corner"},
        {{{SweepArc{{2, 0, 0}, {0, 1, 0}, pi / 2}, SweepLine{{9, 0, 9}}}, {0, 0, 0}},
         "sweep: a corner next to a curved piece of the path is not mitred yet -- only straight "
         "pieces meet at corners"},
        {{{SweepArc{{0.3, 0, 0}, {0, 1, 0}, pi / 2}}, {0, 0, 0}},
         "sweep: the path bends tighter than the profile reaches -- it would sweep through the "
         "arc's own centre"},
        {{{SweepArc{{2, 0, 0}, {0, 0, 0}, pi / 2}}, {0, 0, 0}},
         "sweep: an arc's axis has no direction"},
        {{{SweepArc{{2, 1, 0}, {0, 1, 0}, pi / 2}}, {0, 0, 0}},
         "sweep: an arc's centre is not square across from where the path is"},
        {{{SweepArc{{2, 0, 0}, {0, 1, 0}, 7}}, {0, 0, 0}},
         "sweep: an arc's angle must be in (0, 2π]"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(sweep(sq, frame, c.path)), c.text);
    // This path has no length and would be refused too, so the profile is checked first. It is
    // picked by index: keep such a refused path at position 2 when adding cases.
    EXPECT_EQ(error_text(sweep_open(Profile{}, frame, cases[2].path)),
              "sweep: the profile has no segment to sweep");
    const SweepPath rod{{SweepLine{{0, 0, 10}}}, {0, 0, 0}};
    for (const double r : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(error_text(pipe(rod, r, 0)), "pipe: the radius must be positive and finite");
    }
    // A thickness equal to the radius leaves no bore and is refused. Zero is not in this list,
    // because it asks for a solid rod.
    for (const double t : {1.0, -0.1, double(NAN)}) {
        EXPECT_EQ(error_text(pipe(rod, 1, t)),
                  "pipe: the thickness must be zero (a rod) or positive and less than the radius");
    }
    EXPECT_EQ(error_text(pipe({{}, {0, 0, 0}}, 1, 0)), "pipe: the path has no pieces");
    // The centre lies on the path's start, so the radius is zero and the arc goes nowhere,
    // although its angle is 1.
    EXPECT_EQ(error_text(pipe({{SweepArc{{0, 0, 0}, {0, 0, 1}, 1}}, {0, 0, 0}}, 1, 0)),
              "pipe: the path's first piece has no length");
}

TEST(CarryFace, CopiedFacesRebuildTheSolid) {
    for (const auto& source : {build_cuboid(1, 2, 3), build_cylinder(1, 2)}) {
        ASSERT_TRUE(source);
        SolidBuilder builder(1e-6);
        // One builder and one curve map serve all faces of a source, so that copied neighbours can
        // meet along common edges; the unpaired-edge check below depends on that. Both are made
        // afresh for the next source.
        CurveMap curves;
        for (std::uint64_t f = 0; f < source->faces.size(); ++f) {
            // Passing the face's own reversed flag keeps it facing the way it did; the volume
            // check on the copy relies on this.
            EXPECT_TRUE(carry_face(builder, *source, f, source->faces[f].reversed != 0, curves));
        }
        // The face count is one past the last valid index and must be refused, not read.
        EXPECT_FALSE(carry_face(builder, *source, source->faces.size(), false, curves));
        // Finishing consumes the builder, so nothing may be added to it afterwards.
        const TrimmedBrep copy = std::move(builder).finish();
        EXPECT_EQ(copy.faces.size(), source->faces.size());
        EXPECT_NEAR(body_volume(copy), body_volume(*source), 1e-9);
        EXPECT_EQ(find_unpaired_edges(copy, 1e-3), 0u);
    }
    TrimmedBrep broken = *build_cuboid(1, 1, 1);
    broken.trims[0].point_list = 999;
    SolidBuilder builder(1e-6);
    CurveMap curves;
    // The first trim names a point list that does not exist. The call must fail and also leave the
    // builder without a partly copied face.
    EXPECT_FALSE(carry_face(builder, broken, 0, false, curves));
    EXPECT_TRUE(builder.body().faces.empty());
}

TEST(Along, PiecesMergeAndSplinesBecomeBiarcs) {
    const Frame frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Profile line{{LineSegment{{10, 0}}}, {}, {0, 0}};
    const auto one = along(line, frame, 1e-3, true);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pieces.size(), 1u);
    EXPECT_EQ(one->start, (Vec3{0, 0, 1}));
    // The last argument turns merging on. Without it even a single line comes back as two pieces.
    EXPECT_EQ(along(line, frame, 1e-3, false)->pieces.size(), 2u);
    const Profile straight{
        {LineSegment{{1, 0}}, LineSegment{{2, 0}}, LineSegment{{3, 0}}}, {}, {0, 0}};
    ASSERT_EQ(along(straight, frame, 1e-3, true)->pieces.size(), 1u);
    EXPECT_EQ(std::get<SweepLine>(along(straight, frame, 1e-3, true)->pieces[0]).end,
              (Vec3{3, 0, 1}));
    // Two quarter arcs about one centre merge; clockwise arcs turn about -Z.
    const Profile arcs{{ArcSegment{{0, 1}, {0, 0}, 1}, ArcSegment{{-1, 0}, {0, 0}, 1}}, {}, {1, 0}};
    const auto half = along(arcs, frame, 1e-3, true);
    ASSERT_EQ(half->pieces.size(), 1u);
    // Two quarter turns of the same direction add up to π.
    EXPECT_NEAR(std::get<SweepArc>(half->pieces[0]).angle, kSweepPi, 1e-12);
    const Profile cw{{ArcSegment{{0, -1}, {0, 0}, 0}}, {}, {1, 0}};
    const SweepArc cw_arc = std::get<SweepArc>(along(cw, frame, 1e-3, true)->pieces[0]);
    // Direction is carried by the axis and not by the sign of the angle, so the angle stays
    // positive.
    EXPECT_EQ(cw_arc.axis, (Vec3{0, 0, -1}));
    EXPECT_NEAR(cw_arc.angle, kSweepPi / 2, 1e-12);
    // A Bezier on its chord is two straight halves, merged.
    const Profile flat_bezier{{BezierSegment2{{1, 0}, {2, 0}, {3, 0}}}, {}, {0, 0}};
    EXPECT_EQ(along(flat_bezier, frame, 1e-3, true)->pieces.size(), 1u);
    // A bent Bezier: tangent arcs that stay within the tolerance of the curve.
    const BezierSegment2 bent{{1, 2}, {3, -1}, {4, 1}};
    const auto fitted = along(Profile{{bent}, {}, {0, 0}}, frame, 1e-4, true);
    ASSERT_TRUE(fitted);
    EXPECT_GE(fitted->pieces.size(), 2u);
    // Arc pieces do not store their end, so the path is walked: each arc turns the current point
    // about its centre. The last point must be the Bezier's end (4, 1), lifted by the frame to z =
    // 1.
    Vec3 at = fitted->start;
    for (const SweepPiece& piece : fitted->pieces) {
        const auto& arc = std::get<SweepArc>(piece);
        at = arc.centre + rotate_vector(normalize_or(arc.axis), arc.angle, at - arc.centre);
    }
    EXPECT_NEAR(distance(at, {4, 1, 1}), 0.0, 1e-9);
    // A corner next to an arc is refused by the sweep, so a successful pipe also shows that the
    // fitted arcs join tangent.
    const auto rod = pipe(*fitted, 0.1, 0);
    EXPECT_TRUE(rod) << error_text(rod);

    EXPECT_EQ(error_text(along(line, frame, 0, true)),
              "along: the tolerance must be positive and finite");
    EXPECT_EQ(
        error_text(along(profile_with_hole(sweep_square(4), sweep_square(1)), frame, 1, true)),
        "along: a path is one chain -- it has no holes");
    EXPECT_EQ(error_text(along(Profile{}, frame, 1, true)), "along: the path has no segments");
    // The profile does have a segment, but it ends where it starts, so this is a different refusal
    // from the empty one above.
    EXPECT_EQ(error_text(along(Profile{{LineSegment{{0, 0}}}, {}, {0, 0}}, frame, 1, true)),
              "along: the path has no length");
}

TEST(ExtrudeFaces, EveryPlanarFaceBecomesAPrism) {
    const TrimmedBrep cube = *build_cuboid(1, 1, 1);
    for (const double h : {1.0, 0.25, -0.25}) {
        const auto prisms = extrude_faces(cube, h);
        ASSERT_TRUE(prisms) << error_text(prisms);
        // Six faces give six prisms of six faces each.
        EXPECT_EQ(prisms->faces.size(), 36u);
        // The prisms are not united. For the sign of h that sends them into the cube they overlap
        // near its edges, yet their volumes still add up to 6·|h|.
        EXPECT_NEAR(body_volume(*prisms), 6.0 * std::abs(h), 1e-9) << h;
    }
    // The cylinder's two discs, each an exact circle.
    const auto discs = extrude_faces(*build_cylinder(1, 2), 0.5);
    ASSERT_TRUE(discs) << error_text(discs);
    // Each raised disc has its round wall in two halves, and there are two discs.
    EXPECT_EQ(sweep_kind_count(*discs, kSweepCylinder), 2u * 2u);
    EXPECT_NEAR(body_volume(*discs, 1e-4), kSweepPi, 2e-3);

    const TrimmedBrep ball = *build_sphere(1);
    // Heights 0 and NaN get the same answer as 1, so the search for planar faces comes before the
    // height check.
    for (const double h : {1.0, 0.0, double(NAN)}) {
        EXPECT_EQ(error_text(extrude_faces(ball, h)), "extrude_faces: no planar face to raise");
    }
    for (const double h : {0.0, -0.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(error_text(extrude_faces(cube, h)),
                  "extrude: height must be nonzero and finite");
    }
    EXPECT_EQ(error_text(extrude_faces(cube, 1e-10)).substr(0, 22), "extrude: the end plane");
    TrimmedBrep bad_loop = cube;
    bad_loop.faces[0].loops.push_back(999);
    EXPECT_EQ(error_text(extrude_faces(bad_loop, 1)),
              "extrude_faces: a face names a loop the body does not have");
    TrimmedBrep bad_trim = cube;
    bad_trim.loops[0].trims.push_back(999);
    EXPECT_EQ(error_text(extrude_faces(bad_trim, 1)),
              "extrude_faces: a loop names a trim the body does not have");
}

TEST(ExtrudeFaces, TrimCurvesAsSegments) {
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    // The last argument walks the span backwards: the line's end (2, 0) becomes the start. On the
    // circle below it flips the arc from counter-clockwise to clockwise.
    const auto back = curve_span_segments(line, 0, 1, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, (Point2{2, 0}));
    EXPECT_EQ(std::get<LineSegment>(back->segments[0]).end, (Point2{0, 0}));
    const Curve circle{Curve::Circle{1, 0, kSweepPi / 2, Frame{}}};
    EXPECT_EQ(
        std::get<ArcSegment>(curve_span_segments(circle, 0, kSweepPi / 2, false)->segments[0]).ccw,
        1);
    EXPECT_EQ(
        std::get<ArcSegment>(curve_span_segments(circle, 0, kSweepPi / 2, true)->segments[0]).ccw,
        0);
    EXPECT_EQ(
        error_text(curve_span_segments(Curve{Curve::Ellipse{2, 1, 0, 1, Frame{}}}, 0, 1, false)),
        "no transform recipe for a Ellipse profile curve");
    // A cubic span trimmed to its middle half follows exactly that part.
    const Curve cubic{Curve::Nurbs{nurbs_curve_new(3, {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}},
                                                   std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1})}};
    const auto middle = curve_span_segments(cubic, 0.25, 0.75, false);
    ASSERT_TRUE(middle);
    ASSERT_EQ(middle->segments.size(), 1u);
    for (const double t : {0.0, 0.3, 1.0}) {
        const Point2 p = segment_point(middle->segments[0], middle->start, t);
        // The cut segment runs over its own 0 to 1, which maps onto 0.25 to 0.75 of the cubic; t =
        // 0.3, for instance, is compared with parameter 0.4.
        const Vec3 q = curve_point(cubic, 0.25 + 0.5 * t);
        EXPECT_NEAR(p.x, q.x, 1e-12);
        EXPECT_NEAR(p.y, q.y, 1e-12);
    }
    // The knots end at 1, so the span from 1 to 2 touches the curve in one point at most.
    EXPECT_EQ(error_text(curve_span_segments(cubic, 1, 2, false)),
              "extrude_faces: a trim on a NURBS spans none of it");
    // A closed point list along an in-plane circle gives two half arcs.
    std::vector<Point2> ring;
    for (int k = 0; k <= 8; ++k)
        ring.push_back({std::cos(k * kSweepPi / 4), std::sin(k * kSweepPi / 4)});
    // sin(2π) in doubles is about -2.4e-16, so the closing point is copied to make the list
    // exactly closed.
    ring.back() = ring.front();
    const std::vector<Curve> curves{Curve{Curve::Circle{1, 0, 2 * kSweepPi, Frame{}}}};
    const auto halves = point_piece_segments(ring, 0, curves, Frame{});
    ASSERT_TRUE(halves);
    ASSERT_EQ(halves->segments.size(), 2u);
    EXPECT_NEAR(std::get<ArcSegment>(halves->segments[0]).end.x, -1.0, 1e-12);
    // Tilted 3 degrees out of the plane: a polyline.
    const double tilt = 3.0 * kSweepPi / 180.0;
    const std::vector<Curve> tilted{Curve{Curve::Circle{
        1, 0, 2 * kSweepPi,
        Frame{{0, 0, 0}, {std::cos(tilt), 0, std::sin(tilt)}, {0, 1, 0}, {0, 0, 1}}}}};
    // The circle named by the curve leaves the plane, so it is not used as an arc, and the nine
    // points are joined by eight lines.
    EXPECT_EQ(point_piece_segments(ring, 0, tilted, Frame{})->segments.size(), 8u);
}

TEST(Loft, TwoProfilesVolumesAndRefusals) {
    const Frame bottom{};
    const Frame top{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const auto box = loft(sweep_square(1), bottom, sweep_square(1), top);
    ASSERT_TRUE(box) << error_text(box);
    EXPECT_EQ(box->faces.size(), 6u);
    EXPECT_NEAR(body_volume(*box), 1.0, 1e-9);
    EXPECT_EQ(find_unpaired_edges(*box, 1e-3), 0u);
    // The open loft keeps the four walls and leaves out both caps.
    EXPECT_EQ(loft_open(sweep_square(1), bottom, sweep_square(1), top)->faces.size(), 4u);
    // A square of side a under one of side a + 2d, centred: H (a^2 + 2ad + 4d^2/3).
    const double a = 2, d = 0.5, h = 3;
    const Profile lower =
        profile_polygon({{-a / 2, -a / 2}, {a / 2, -a / 2}, {a / 2, a / 2}, {-a / 2, a / 2}});
    const double b = a / 2 + d;
    const Profile upper = profile_polygon({{-b, -b}, {b, -b}, {b, b}, {-b, b}});
    const auto frustum =
        loft(lower, bottom, upper, Frame{{0, 0, h}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_TRUE(frustum) << error_text(frustum);
    // With these numbers the volume is 3 · (4 + 2 + 1/3) = 19.
    EXPECT_NEAR(body_volume(*frustum), h * (a * a + 2 * a * d + 4 * d * d / 3), 1e-9);
    // Started at another corner and drawn the other way: matched by shift and reversal.
    const Profile turned = profile_polygon({{b, b}, {b, -b}, {-b, -b}, {-b, b}});
    const auto matched =
        loft(lower, bottom, turned, Frame{{0, 0, h}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ASSERT_TRUE(matched) << error_text(matched);
    EXPECT_NEAR(body_volume(*matched), h * (a * a + 2 * a * d + 4 * d * d / 3), 1e-9);
    // Two circles: one side of four rational pieces each, a cylinder.
    const auto can = loft(profile_circle(1), bottom, profile_circle(1), top);
    ASSERT_TRUE(can) << error_text(can);
    // The quarter pieces each get a wall, which with two caps makes six faces.
    EXPECT_EQ(can->faces.size(), 6u);
    EXPECT_NEAR(body_volume(*can, 1e-4), kSweepPi, 2e-3);
    EXPECT_EQ(find_unpaired_edges(*can, 1e-3), 0u);

    EXPECT_EQ(error_text(loft(sweep_square(1), bottom, profile_circle(1), top)),
              "loft: the profiles must have the same number of sides");
    EXPECT_EQ(error_text(loft_open(profile_with_hole(sweep_square(4), profile_circle(1)), bottom,
                                    sweep_square(1), top)),
              "loft: profiles with holes are not lofted yet");
    EXPECT_EQ(error_text(loft(Profile{}, bottom, sweep_square(1), top)),
              "loft: a profile has no sides");
    const Profile bow = profile_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    EXPECT_EQ(error_text(loft(bow, bottom, bow, top)), "loft: the profile crosses itself");
    // The same crossing profiles are accepted for a sheet, which has no caps and encloses nothing.
    EXPECT_TRUE(loft_open(bow, bottom, bow, top));
    // Frames in one plane enclose nothing, however the second is turned or moved within it.
    const Frame turned_in_plane{{0.3, -0.2, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const Frame facing_back{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    // The two profiles differ in size, so the walls would have area within the plane; the refusal
    // has to come from the frames. The last frame faces the other way, so opposite normals count
    // as one plane too.
    for (const Frame& other : {bottom, turned_in_plane, facing_back}) {
        EXPECT_EQ(error_text(loft(sweep_square(1), bottom, upper, other)),
                  "loft: the profiles lie in one plane -- the frames must be apart along their "
                  "normals");
        EXPECT_FALSE(loft_open(sweep_square(1), bottom, upper, other));
    }
    EXPECT_FALSE(loft_through(
        {{sweep_square(1), bottom}, {upper, turned_in_plane}, {sweep_square(1), facing_back}},
        true));
}

TEST(Loft, SidesMergeAndMatch) {
    const Frame frame{};
    // Eight half-edges from a corner: four sides.
    const Profile halves =
        profile_polygon({{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}});
    // Each pair of collinear halves becomes one side, so eight segments give four.
    EXPECT_EQ(profile_sides(halves, frame, true).sides.size(), 4u);
    // Started mid-edge: straight sides do not join across the start.
    const Profile mid =
        profile_polygon({{0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}, {0, 0}});
    EXPECT_EQ(profile_sides(mid, frame, true).sides.size(), 5u);
    const ProfileSides circle = profile_sides(profile_circle(1), frame, false);
    EXPECT_TRUE(circle.closed);
    // The two arcs run tangent into each other, also across the start, and form one side of four
    // quarter-turn pieces.
    ASSERT_EQ(circle.sides.size(), 1u);
    EXPECT_EQ(circle.sides[0].size(), 4u);
    const Profile open_chain{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    EXPECT_FALSE(profile_sides(open_chain, frame, false).closed);
    // Asking for a closed profile adds a third side from (1, 1) back to the start.
    EXPECT_EQ(profile_sides(open_chain, frame, true).sides.size(), 3u);
    ProfileSide two{BezierSegment{{Vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {1, 1, 1, 1}},
                    BezierSegment{{Vec3{3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}}, {1, 1, 1, 1}}};
    // Both pieces are equally long. The results show that the later one is split on a tie, at its
    // middle, x = 4.5.
    split_longest_bezier(two);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1].poles[0], (Vec3{3, 0, 0}));
    EXPECT_EQ(two[2].poles[0], (Vec3{4.5, 0, 0}));
}

// Area times the path of the centroid, within the helix fit.
TEST(Coil, VolumesFacesAndRefusals) {
    const Axis z{{0, 0, 0}, {0, 0, 2}};
    const Profile square = profile_polygon({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    const auto one = coil(square, z, 3, 1);
    ASSERT_TRUE(one) << error_text(one);
    // A turn is built in four pieces: 4 × 4 walls and two caps make 18 faces.
    EXPECT_EQ(one->faces.size(), 18u);
    // The section has area 1 and its centroid at x = 1.5, so one turn sweeps 2π · 1.5. The rise
    // along the axis adds nothing to that.
    EXPECT_NEAR(body_volume(*one, 1e-4), 2 * kSweepPi * 1.5, 1e-2);
    EXPECT_EQ(find_unpaired_edges(*one, 1e-3), 0u);
    const auto odd = coil(square, z, 3, 1.3);
    ASSERT_TRUE(odd) << error_text(odd);
    // 1.3 turns need 5.2 quarters, rounded up to six pieces of four walls each.
    EXPECT_EQ(odd->faces.size(), 6u * 4u + 2u);
    EXPECT_NEAR(body_volume(*odd, 1e-4), 2 * kSweepPi * 1.5 * 1.3, 1.3e-2);
    // Less than one full turn never comes round above itself, so even a pitch of 0 is accepted.
    EXPECT_TRUE(coil(square, z, 0, 0.9));
    EXPECT_TRUE(coil(square, z, 1.0000001, 1));

    // The section is 1 tall. A pitch of exactly 1 makes successive turns touch and is refused,
    // while the slightly larger one above passes.
    EXPECT_EQ(error_text(coil(square, z, 1, 1)),
              "coil: the pitch must be taller than the section, or the turns run into each other");
    for (const double t : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(error_text(coil(square, z, 3, t)),
                  "coil: the turns must be positive and finite");
    }
    EXPECT_EQ(error_text(coil(square, z, 3, 1e300)), "coil: the turns must not exceed 10000");
    EXPECT_EQ(error_text(coil(square, z, double(NAN), 1)), "coil: the pitch must be finite");
    // The axis here has no direction either, so the holes are checked before the axis.
    EXPECT_EQ(error_text(coil(profile_with_hole(square, sweep_square(0.1)),
                               Axis{{0, 0, 0}, {0, 0, 0}}, 3, 1)),
              "coil: a section with holes is not coiled yet");
    EXPECT_EQ(error_text(coil(Profile{}, z, 3, 1)), "coil: the section has no sides");
    EXPECT_EQ(error_text(coil(square, Axis{{0, 0, 0}, {0, 0, 0}}, 3, 1)),
              "a direction was too close to the zero vector to normalise");
    // This square has a side on the axis itself, so touching it is already not allowed.
    EXPECT_EQ(error_text(coil(sweep_square(1), z, 3, 1)),
              "coil: the section must lie off the axis, on the side its x runs out to");
}

TEST(PointRowsFit, InterpolatesAtTheGivenParameters) {
    const std::vector<Vec3> row{{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}, {4, 3, 2}, {5, 1, 0}};
    const std::vector<double> params{0, 0.1, 0.35, 0.5, 0.8, 1};
    const auto curve = fit_cubic_through_points(row, params);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->poles.size(), 6u);
    // Each inner knot is the mean of three successive parameters, about 0.317 and 0.55. Six poles
    // and degree 3 need ten knots: four at each end and these two.
    EXPECT_EQ(curve->knots, (std::vector<double>{0, 0, 0, 0, (0.1 + 0.35 + 0.5) / 3,
                                                 (0.35 + 0.5 + 0.8) / 3, 1, 1, 1, 1}));
    for (std::size_t i = 0; i < row.size(); ++i) {
        EXPECT_LT(distance(curve_point(Curve{Curve::Nurbs{*curve}}, params[i]), row[i]), 1e-12)
            << i;
    }
    // p + 1 parameters: one Bezier span through every point, two rows on one knot vector.
    const auto span = fit_point_rows(
        {{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{0, 0, 1}, {1, 2, 1}, {2, 0, 1}}}, {0, 0.5, 1}, 2);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // At 0.5 a quadratic is a quarter of each end pole plus half of the middle one. So the middle
    // pole is 2 · (1, 2, 1) - ((0, 0, 1) + (2, 0, 1)) / 2 = (1, 4, 1).
    EXPECT_EQ(span->rows[1][1], (Vec3{1, 4, 1}));
    // Refused in turn: degree 0, no rows at all, a row shorter than the parameter list, three
    // points for a cubic that needs four, and a repeated parameter that would ask the curve to be
    // in two places at once.
    EXPECT_FALSE(fit_point_rows({row}, params, 0));
    EXPECT_FALSE(fit_point_rows({}, params, 3));
    EXPECT_FALSE(fit_point_rows({{row[0], row[1]}}, params, 3));
    EXPECT_FALSE(fit_cubic_through_points({row[0], row[1], row[2]}, {0, 0.5, 1}));
    EXPECT_FALSE(fit_cubic_through_points(row, {0, 0.1, 0.1, 0.5, 0.8, 1}));
}

}  // namespace
}  // namespace quillmont::anvilcrest
