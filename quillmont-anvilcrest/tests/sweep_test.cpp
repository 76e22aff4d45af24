#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/sweep/walls.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kSweepPi = std::numbers::pi;

double sweep_volume(const TrimmedBrep& body, double tolerance = 1e-3) {
    return mesh_volume(brep_mesh_untagged(body, tolerance, 0.0));
}

std::string sweep_error(const KernelResult<TrimmedBrep>& result) {
    return result ? std::string("(no error)") : kernel_error_display(result.error());
}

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

constexpr std::size_t kSweepPlane = 0;
constexpr std::size_t kSweepCylinder = 1;
constexpr std::size_t kSweepCone = 2;
constexpr std::size_t kSweepRevolution = 6;
constexpr std::size_t kSweepExtrusion = 7;

Profile sweep_square(double a) {
    return profile_polygon({{0, 0}, {a, 0}, {a, a}, {0, a}});
}

TEST(SweepUtil, SegmentPointsAndOrientation) {
    EXPECT_EQ(segment_points({0, 0}, LineSegment{{1, 0}}), (std::vector<Point2>{{0, 0}, {1, 0}}));
    const auto quarter = segment_points({1, 0}, ArcSegment{{0, 1}, {0, 0}, 1});
    ASSERT_EQ(quarter.size(), 25u);
    EXPECT_EQ(quarter.back(), (Point2{0, 1}));
    const auto full = segment_points({1, 0}, ArcSegment{{1, 0}, {0, 0}, 1});
    ASSERT_EQ(full.size(), 25u);
    EXPECT_EQ(full.front(), full.back());
    const std::vector<Point2> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(polygon_is_ccw(sq));
    EXPECT_FALSE(polygon_is_ccw({sq.rbegin(), sq.rend()}));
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
    EXPECT_EQ(c.poles.size(), 7u);
    EXPECT_EQ(c.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(c.weights[4], 0.5);
}

// Closed-form volumes on the f64 mesh, with face counts and surface kinds.
TEST(Extrude, VolumesAndFaces) {
    const Frame frame{};
    const auto box = extrude(profile_rect(2, 3), frame, 4);
    ASSERT_TRUE(box) << sweep_error(box);
    EXPECT_EQ(box->faces.size(), 6u);
    EXPECT_NEAR(sweep_volume(*box), 24.0, 1e-9);
    EXPECT_EQ(find_unpaired_edges(*box, 1e-3), 0u);

    // Negative height: same solid below the profile plane.
    const auto down = extrude(sweep_square(1), frame, -2);
    ASSERT_TRUE(down);
    EXPECT_NEAR(sweep_volume(*down), 2.0, 1e-12);
    for (const auto& pl : down->point_lists) {
        for (const Vec3& p : pl) EXPECT_LE(p.z, 1e-12);
    }

    // A clockwise square gives the same outward-facing solid.
    const Profile cw = profile_polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const auto cw_box = extrude(cw, frame, 2);
    ASSERT_TRUE(cw_box);
    EXPECT_NEAR(sweep_volume(*cw_box), 2.0, 1e-12);

    // A disc (two half-circle arcs) with a square hole: two cylinder walls, four hole walls.
    const Profile ring = profile_with_hole(
        profile_circle(2), profile_polygon({{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}));
    const auto tube = extrude(ring, frame, 1);
    ASSERT_TRUE(tube) << sweep_error(tube);
    EXPECT_EQ(sweep_kind_count(*tube, kSweepCylinder), 2u);
    EXPECT_EQ(tube->faces.size(), 8u);
    EXPECT_EQ(find_unpaired_edges(*tube, 1e-3), 0u);
    EXPECT_NEAR(sweep_volume(*tube, 1e-4), 4 * kSweepPi - 1.0, 2e-3);
}

TEST(Extrude, TiltedPlanesAndSplineWalls) {
    const Frame frame{};
    // Top from height 1 at x = 0 to 1.5 at x = 1: volume 1.25.
    const auto wedge = extrude_between(sweep_square(1), frame, {}, {0.5, 0, 1});
    ASSERT_TRUE(wedge) << sweep_error(wedge);
    EXPECT_NEAR(sweep_volume(*wedge), 1.25, 1e-12);
    EXPECT_EQ(sweep_error(extrude_between(sweep_square(1), frame, {}, {-2, 0, 1})),
              "extrude: the end plane comes down through the start plane across the profile -- a "
              "corner too sharp for the profile's width");

    // A tilted disc: the top edge is an exact rational curve on the cylinder; volume pi r^2 h.
    const auto slanted = extrude_between(profile_circle(1), frame, {0, 0, -1}, {0.3, 0.2, 2});
    ASSERT_TRUE(slanted) << sweep_error(slanted);
    EXPECT_NEAR(sweep_volume(*slanted, 1e-4), kSweepPi * 3.0, 2e-3);
    EXPECT_EQ(find_unpaired_edges(*slanted, 1e-3), 0u);

    // A cubic Bezier side: an extrusion surface.
    Profile bulge{{LineSegment{{2, 0}}, BezierSegment2{{2, 1}, {0, 1}, {0, 0}}}, {}, {0, 0}};
    const auto lump = extrude_between(bulge, frame, {}, {0.1, 0, 2});
    ASSERT_TRUE(lump) << sweep_error(lump);
    EXPECT_EQ(sweep_kind_count(*lump, kSweepExtrusion), 1u);
    EXPECT_EQ(find_unpaired_edges(*lump, 1e-3), 0u);
    // The region under the cubic has area 6/5 and its centroid at x = 1 (symmetric), so the
    // tilted top adds 0.1 x 1 to the mean height.
    const double area = 1.2;
    const double mean_x = 1.0;
    EXPECT_NEAR(sweep_volume(*lump, 1e-5), area * (2.0 + 0.1 * mean_x), 1e-3);
}

TEST(Extrude, RefusedInputs) {
    const Frame frame{};
    const std::string height = "extrude: height must be nonzero and finite";
    for (const double h : {0.0, -0.0, double(INFINITY), -double(INFINITY), double(NAN)}) {
        EXPECT_EQ(sweep_error(extrude(sweep_square(1), frame, h)), height);
        EXPECT_EQ(sweep_error(extrude_open(sweep_square(1), frame, h)),
                  "extrude_open: height must be nonzero and finite");
    }
    EXPECT_EQ(sweep_error(extrude(sweep_square(1), frame, 1e-10)).substr(0, 22),
              "extrude: the end plane");
    const Profile out_and_back{{LineSegment{{1, 0}}, LineSegment{{0, 0}}}, {}, {0, 0}};
    EXPECT_EQ(sweep_error(extrude(out_and_back, frame, 1)),
              "extrude: the profile encloses no area -- it samples to fewer than three points");
    const Profile bow = profile_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    EXPECT_EQ(sweep_error(extrude(bow, frame, 1)), "extrude: the profile crosses itself");
    Profile bad = sweep_square(1);
    bad.segments[0] = FreeFormSegment{{{1, 0}}, {0, 1}, std::nullopt, 3};
    EXPECT_EQ(sweep_error(extrude(bad, frame, 1)),
              "extrude: a free-form segment is not an evaluable NURBS curve");
    EXPECT_EQ(sweep_error(extrude_open(Profile{}, frame, 1)),
              "extrude_open: the profile has no segment to sweep");
}

TEST(Extrude, OpenSheets) {
    const Frame frame{};
    const Profile chain{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    const auto sheet = extrude_open(chain, frame, 1);
    ASSERT_TRUE(sheet) << sweep_error(sheet);
    EXPECT_EQ(sheet->faces.size(), 2u);
    const auto walls = extrude_open(sweep_square(1), frame, -1);
    ASSERT_TRUE(walls);
    EXPECT_EQ(walls->faces.size(), 4u);
    EXPECT_EQ(sweep_kind_count(*walls, kSweepPlane), 4u);
}

}  // namespace
}  // namespace quillmont::anvilcrest
