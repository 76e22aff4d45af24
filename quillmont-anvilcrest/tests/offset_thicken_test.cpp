/*
 * Builds small sheets and closed bodies with known sizes, thickens them with thicken_sheet (in one
 * case shell_solid), and compares the result with volumes worked out by hand. Results are judged
 * by face count, enclosed volume and the number of open edges, where zero means the walls join
 * both skins without gaps. Closed round bodies are also written out as BRep text and parsed again,
 * so that the grouping into solids and shells is checked. The later tests call the edge-run and
 * side-wall helpers directly, then pin the exact error text for input that must be refused.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/offset/thicken.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-anvilcrest/tests/offset_bodies.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kThickPi = std::numbers::pi;

// Gives a single flat face in the plane z = 0, its corners running counterclockwise seen from +z.
// The builder is moved from by finish(), so it cannot be used again. EXPECT_TRUE is used because
// the fatal ASSERT macros only work in functions returning void.
TrimmedBrep rectangle_sheet(double x, double y) {
    SolidBuilder b(1e-6);
    EXPECT_TRUE(add_planar_face(b, {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}}, true));
    return std::move(b).finish();
}

using offset_test::half_cylinder_sheet;


TEST(Thicken, RectangleBecomesABox) {
    NullProgressSink none;
    // Both signs must give 10 * 5 * 1 = 50. The volume is compared without std::abs, so a solid
    // turned inside out on either side would fail.
    for (const double t : {1.0, -1.0}) {
        auto solid = thicken_sheet(rectangle_sheet(10, 5), t, 1e-3, none);
        ASSERT_TRUE(solid) << error_text(solid);
        EXPECT_EQ(solid->faces.size(), 6u);
        EXPECT_NEAR(body_volume(*solid), 50.0, 1e-9) << t;
        EXPECT_EQ(brep_manifold_counts(*solid).open_edges, 0u);
    }
}

TEST(Thicken, HalfCylinderOutwardAndInward) {
    NullProgressSink none;
    const TrimmedBrep sheet = half_cylinder_sheet(5, 10);
    struct Case {
        double t;
        double volume;
    };
    // Half a ring of length 10: outward it lies between radii 5 and 6, so pi / 2 * (36 - 25) * 10;
    // inward between 4 and 5, so pi / 2 * (25 - 16) * 10.
    for (const Case c : {Case{1.0, kThickPi / 2 * 11 * 10}, Case{-1.0, kThickPi / 2 * 9 * 10}}) {
        auto solid = thicken_sheet(sheet, c.t, 1e-3, none);
        ASSERT_TRUE(solid) << error_text(solid);
        EXPECT_EQ(solid->faces.size(), 6u);
        EXPECT_NEAR(body_volume(*solid), c.volume, 1e-3 * c.volume) << c.t;
        EXPECT_EQ(brep_manifold_counts(*solid).open_edges, 0u);
    }
}

TEST(Thicken, FreeFormFaceGetsAFittedWall) {
    // A flat bicubic patch over [0, 3]^2 with its (u, v) on every corner.
    std::vector<Vec3> poles;
    // The first index runs along x and is the outer loop, so u follows x and v follows y. Evenly
    // spaced poles 0, 1, 2, 3 on one clamped cubic span make the map linear: x = 3u, y = 3v.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) poles.push_back({double(i), double(j), 0.0});
    }
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    const Surface patch{
        Surface::Nurbs{nurbs_surface_new(3, 3, 4, 4, poles, std::nullopt, knots, knots)}};
    SolidBuilder b(1e-6);
    const std::vector<Vec3> corners{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    CurveSlots lines;
    // The modulo closes the loop: the last line runs from corner 3 back to corner 0.
    for (int i = 0; i < 4; ++i)
        lines.push_back(b.add_curve(Curve{Curve::Line{corners[i], corners[(i + 1) % 4]}}));
    // The parameter pairs must be in the same order as the corners; each is its corner divided by
    // 3, for example (3, 3, 0) at (1, 1).
    b.face_with_curves_and_params(
        patch, ParamLoop{corners, lines, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {}, false);
    const TrimmedBrep sheet = std::move(b).finish();
    NullProgressSink none;
    auto solid = thicken_sheet(sheet, 0.5, 1e-3, none);
    ASSERT_TRUE(solid) << error_text(solid);
    EXPECT_EQ(solid->faces.size(), 6u);
    // The expected volume is 3 * 3 * 0.5 = 4.5. Taking the absolute value leaves the orientation
    // of this solid unchecked.
    EXPECT_NEAR(std::abs(body_volume(*solid)), 4.5, 1e-3);
    EXPECT_EQ(brep_manifold_counts(*solid).open_edges, 0u);
    // The free-form wall's edges carry half the tolerance.
    ASSERT_FALSE(solid->edge_tolerances.empty());
    for (const auto& [key, value] : solid->edge_tolerances) EXPECT_GE(value, 0.5e-3);
}

TEST(Thicken, ClosedBodyGivesTwoShells) {
    NullProgressSink none;
    // A closed body has no open edges to wall up, so the result is just the 6 original faces plus
    // 6 offset ones.
    auto solid = thicken_sheet(*build_cuboid(2, 2, 2), 1.0, 1e-3, none);
    ASSERT_TRUE(solid) << error_text(solid);
    EXPECT_EQ(solid->faces.size(), 12u);
}

// The solids of the body's BRep text, each with its number of shells.
std::vector<std::size_t> written_solid_shells(const TrimmedBrep& body) {
    // On a failed write or parse the list comes back empty, so a caller expecting a solid fails
    // its own comparison as well.
    std::vector<std::size_t> solids;
    const auto text = brep_file::merge_brep_shapes({{&body, Transform::identity()}});
    EXPECT_TRUE(text);
    if (!text) return solids;
    const auto doc = brep_file::parse_brep_document(*text);
    EXPECT_TRUE(doc);
    if (!doc) return solids;
    for (const auto& shape : doc->shapes) {
        if (shape.kind == brep_file::ShapeKind::Solid) solids.push_back(shape.children.size());
    }
    return solids;
}

TEST(Thicken, ClosedRoundSheetsAreOneSolidWithAVoid) {
    // A closed sheet thickened either way, and a hollowed ball, go out as one solid of two
    // shells: the seam of a sphere runs pole to pole in one plane, and the two spheres' seams
    // alone must not keep the inner one from being found inside the outer.
    NullProgressSink none;
    const TrimmedBrep ball = *build_sphere(1.0);
    const TrimmedBrep ring = *build_torus(3.0, 1.0);
    const double ball_volume = 4.0 / 3.0 * kThickPi;
    // Torus volume 2 * pi^2 * R * r^2 with R = 3 and r = 1.
    const double ring_volume = 2.0 * kThickPi * kThickPi * 3.0;
    struct Case {
        const char* what;
        KernelResult<TrimmedBrep> solid;
        double volume;
    };
    // The factors are differences of scaled volumes: 1.2^3 - 1 = 0.728 outward and 1 - 0.8^3 =
    // 0.488 inward for the ball, 1.2^2 - 1 = 0.44 for the tube of the torus. Shelling with a
    // positive 0.2 removes the same core as thickening by -0.2, hence the equal factor.
    const Case cases[] = {
        {"sphere thickened out", thicken_sheet(ball, 0.2, 1e-3, none), ball_volume * 0.728},
        {"sphere thickened in", thicken_sheet(ball, -0.2, 1e-3, none), ball_volume * 0.488},
        {"sphere shelled", shell_solid(ball, 0.2, {}, 1e-3, none), ball_volume * 0.488},
        {"torus thickened out", thicken_sheet(ring, 0.2, 1e-3, none), ring_volume * 0.44},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.solid) << c.what << ": " << error_text(c.solid);
        EXPECT_NEAR(body_volume(*c.solid), c.volume, 2e-3 * c.volume) << c.what;
        EXPECT_EQ(brep_manifold_counts(*c.solid).open_edges, 0u) << c.what;
        // The braces make a list with one element of value 2: one solid having two shells, not two
        // solids.
        EXPECT_EQ(written_solid_shells(*c.solid), std::vector<std::size_t>{2}) << c.what;
    }
}

TEST(Thicken, OpenEdgeRuns) {
    using offset_detail::open_edge_runs;
    using offset_detail::OpenRun;
    // Each expected run is a start edge and a count of edges. A run must not cross a closed edge
    // or a change of curve, and an edge without a curve stands alone.
    const std::vector<std::uint64_t> ids{0, 1, 2, 3};
    // Four open edges each on its own line: four runs.
    EXPECT_EQ(open_edge_runs({true, true, true, true}, {0, 1, 2, 3}, ids),
              (std::vector<OpenRun>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    // Open all round on one curve: cut into two halves.
    EXPECT_EQ(open_edge_runs({true, true, true, true}, {7, 7, 7, 7}, ids),
              (std::vector<OpenRun>{{0, 2}, {2, 2}}));
    // Two edges on one curve, then a closed edge, then one without a curve.
    EXPECT_EQ(open_edge_runs({true, true, false, true}, {5, 5, std::nullopt, std::nullopt}, ids),
              (std::vector<OpenRun>{{0, 2}, {3, 1}}));
    EXPECT_TRUE(open_edge_runs({false, false, false, false}, {0, 1, 2, 3}, ids).empty());
}

TEST(Thicken, SideWallKinds) {
    using offset_detail::thicken_open_edge_walls;
    // The flat case refers to this line by index 0; the other two pass no curve, leaving only the
    // rim points to go by.
    const std::vector<Curve> curves{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}};
    // Flat: a plane.
    auto plane =
        thicken_open_edge_walls({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}}, 0u, curves, 1e-3);
    ASSERT_TRUE(plane);
    EXPECT_TRUE(std::holds_alternative<Surface::Plane>(plane->first.kind));
    // Twisted ends: a free-form strip whose rim parameters cover the two rim points.
    auto strip = thicken_open_edge_walls({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 1, 1}},
                                         std::nullopt, curves, 1e-3);
    ASSERT_TRUE(strip) << error_text(strip);
    ASSERT_TRUE(std::holds_alternative<Surface::Nurbs>(strip->first.kind));
    ASSERT_TRUE(strip->second);
    // One parameter per rim point, spanning the strip from end to end.
    EXPECT_EQ(*strip->second, (std::vector<double>{0.0, 1.0}));
    // Both points of each rim coincide, so there is no direction along the edge to build a wall
    // from.
    EXPECT_EQ(error_text(thicken_open_edge_walls({{0, 0, 0}, {0, 0, 0}}, {{0, 0, 1}, {0, 0, 1}},
                                                    std::nullopt, curves, 1e-3)),
              "thicken: an open edge has no length");
}

TEST(Thicken, RefusalTexts) {
    NullProgressSink none;
    const TrimmedBrep sheet = rectangle_sheet(10, 5);
    struct Case {
        double t;
        double tol;
        const char* text;
    };
    // The row with -0.0 and -1.0 is wrong in both values and shows that the thickness is checked
    // before the tolerance. The last two rows are nonzero and finite but far below the tolerance;
    // -1e-5 shows that size counts, not sign.
    const Case cases[] = {
        {0.0, 1e-3, "thicken: the thickness must be nonzero and finite"},
        {-0.0, -1.0, "thicken: the thickness must be nonzero and finite"},
        {NAN, 1e-3, "thicken: the thickness must be nonzero and finite"},
        {1.0, 0.0, "thicken: the tolerance must be positive and finite"},
        {1.0, NAN, "thicken: the tolerance must be positive and finite"},
        {1e-300, 1e-3, "thicken: the thickness is too small for the tolerance"},
        {-1e-5, 1e-3, "thicken: the thickness is too small for the tolerance"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(thicken_sheet(sheet, c.t, c.tol, none)), c.text);
    }
    EXPECT_EQ(error_text(thicken_sheet(trimmed_brep_new(), 1.0, 1e-3, none)),
              "thicken: the sheet has no faces");

    TrimmedBrep no_surface = sheet;
    no_surface.faces[0].surface = 7;
    EXPECT_EQ(error_text(thicken_sheet(no_surface, 1.0, 1e-3, none)),
              "thicken: a face has no surface");

    // The two lines span a flat patch, yet it is refused: the kind of surface decides, not its
    // shape.
    TrimmedBrep sum = sheet;
    sum.surfaces[0] = Surface{Surface::Sum{
        Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, Curve{Curve::Line{{0, 0, 0}, {0, 1, 0}}}, {}}};
    EXPECT_EQ(error_text(thicken_sheet(sum, 1.0, 1e-3, none)),
              "thicken: a sum surface has no offset yet");

    // Radius 0.5 moved inward by 1.0 would become -0.5.
    EXPECT_EQ(error_text(thicken_sheet(half_cylinder_sheet(0.5, 2), -1.0, 1e-3, none)),
              "thicken: too thick: a cylinder's radius is gone");

    // A closed cube thickened inward past half its width.
    EXPECT_EQ(error_text(thicken_sheet(*build_cuboid(10, 10, 10), -6.0, 1e-3, none)),
              "thicken: too thick: a face is narrower than the thickness");

    // A placed vertex that is not a number lies on no wall.
    TrimmedBrep nan_corner = sheet;
    // Every point list is searched so that no copy of the corner keeps its finite z. Exact
    // comparison works because 10 and 5 are represented exactly.
    for (auto& list : nan_corner.point_lists) {
        for (Vec3& p : list) {
            if (p.x == 10.0 && p.y == 5.0) p.z = NAN;
        }
    }
    EXPECT_EQ(error_text(thicken_sheet(nan_corner, 1.0, 1e-3, none)),
              "thicken: a face's surface cannot be inverted");
}

}  // namespace
}  // namespace quillmont::anvilcrest
