#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

namespace rt = round_test;

TEST(RoundFillet, BoxEdgesGiveTheClosedFormVolumesAndFaceCounts) {
    const TrimmedBrep box = rt::box10();
    const std::vector<Vec3>& one = rt::kOneEdge;
    const std::vector<Vec3>& two = rt::kTwoEdges;
    const std::vector<Vec3>& three = rt::kCornerEdges;
    const std::vector<Vec3> all = rt::all_box_edges();
    struct Case {
        const char* name;
        const std::vector<Vec3>* edges;
        bool chamfer;
        double volume;
        std::size_t faces;
    };
    const double cyl = 1.0 - std::numbers::pi / 4.0;  // per unit length of a rounded edge, r = 1
    const Case cases[] = {
        {"fillet one edge", &one, false, 1000 - 10 * cyl, 7},
        {"fillet two at a corner", &two, false, 995.804, 8},
        {"fillet three at a corner", &three, false, 993.729, 10},
        {"fillet all twelve", &all, false, 975.587, 26},
        {"chamfer one edge", &one, true, 995, 7},
        {"chamfer three at a corner", &three, true, 985.667, 10},
        {"chamfer all twelve", &all, true, 945.333, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto numbers = rt::edges_near(box, *c.edges);
        const auto r = fillet_edges(box, numbers, 1.0, c.chamfer);
        ASSERT_TRUE(r) << rt::error_text(r);
        EXPECT_EQ(r->faces.size(), c.faces);
        EXPECT_NEAR(body_volume(*r, 1e-4), c.volume, 1e-2);  // the mesh runs inside curved faces
    }
}

TEST(RoundFillet, CylinderTopRimRoundsToATorusOrACone) {
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const std::uint64_t rim = rt::edge_near(cylinder, {0, 5, 10});
    const auto f = fillet_edges(cylinder, std::vector<std::uint64_t>{rim}, 1.0, false);
    ASSERT_TRUE(f) << rt::error_text(f);
    EXPECT_EQ(f->faces.size(), 4u);
    EXPECT_NEAR(body_volume(*f, 1e-4), 778.957, 5e-2);
    const auto c = fillet_edges(cylinder, std::vector<std::uint64_t>{rim}, 1.0, true);
    ASSERT_TRUE(c) << rt::error_text(c);
    EXPECT_NEAR(body_volume(*c, 1e-4), 770.737, 5e-2);
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

namespace rt = round_test;

TEST(RoundFillet, AnInsideCornerOfTwoConvexEdgesTurnsOnATorus) {
    const TrimmedBrep ell =
        *extrude(profile_polygon({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}), Frame{}, 4);
    const auto r = fillet(ell, rt::edges_near(ell, {{5, 5, 2}, {7, 5, 4}, {5, 7, 4}}), 0.5);
    ASSERT_TRUE(r) << rt::error_text(r);
    EXPECT_EQ(r->faces.size(), 12u);
    const std::uint64_t turn = rt::face_of_kind<Surface::Torus>(*r);
    ASSERT_LT(turn, r->faces.size());
    const auto& t = std::get<Surface::Torus>(r->surfaces[*r->faces[turn].surface]->kind);
    EXPECT_NEAR(t.major_radius, 1.0, 1e-9);  // the convex axes lie 0.5 + 0.5 from the concave's
    EXPECT_NEAR(t.minor_radius, 0.5, 1e-12);
    // Added along the concave edge, taken off the two convex ones, less what the corner shares.
    const double v0 = body_volume(ell, 1e-4);
    EXPECT_GT(body_volume(*r, 1e-4), v0 - 10 * 0.25 * (1 - std::numbers::pi / 4));
    EXPECT_LT(body_volume(*r, 1e-4), v0 + 4 * 0.25 * (1 - std::numbers::pi / 4));
}

TEST(RoundFillet, OneEdgeOfASmoothRunRoundsTheWholeRun) {
    // The top rim of a slot: two half circles and two lines that run on smoothly.
    const TrimmedBrep slot = *extrude(profile_slot(0, 0, 10, 2), Frame{}, 3);
    const auto r = fillet(slot, std::vector<std::uint64_t>{rt::edge_near(slot, {7, 0, 3})}, 0.5);
    ASSERT_TRUE(r) << rt::error_text(r);
    EXPECT_EQ(r->faces.size(), slot.faces.size() + 4);
    std::size_t tori = 0, cylinders = 0;
    for (const BrepFace& f : r->faces) {
        const auto& k = r->surfaces[*f.surface]->kind;
        tori += std::holds_alternative<Surface::Torus>(k) ? 1 : 0;
        cylinders += std::holds_alternative<Surface::Cylinder>(k) ? 1 : 0;
    }
    EXPECT_EQ(tori, 2u);
    EXPECT_EQ(cylinders, 4u);  // two walls and two bands
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

namespace rt = round_test;

// The top arc of a half disc: its two ends also bound the straight side, which must keep its
// line, and each end's quarter circle lies square to the arc where it ends.
TEST(RoundFillet, AHalfDiscsArcKeepsItsChordStraightAndItsEndArcsSquare) {
    Profile d;
    d.start = {-3, 0};
    d.segments = {LineSegment{{3, 0}}, ArcSegment{{-3, 0}, {0, 0}, 1}};
    const TrimmedBrep half = *extrude(d, Frame{}, 2);
    const auto r = fillet(half, rt::edges_near(half, {{0, 3, 2}}), 0.4);
    ASSERT_TRUE(r) << rt::error_text(r);
    const auto edges = solid_edge_list(*r);
    const SolidEdge& chord = edges[rt::edge_near(*r, {0, 0, 2})];
    EXPECT_TRUE(std::holds_alternative<Curve::Line>(chord.carrier.kind));
    // The end at (3, 0, 2): a quarter circle of radius 0.4 about (2.6, 0, 1.6) in the plane y = 0.
    const double h = 0.4 * std::sqrt(0.5);
    const SolidEdge& end = edges[rt::edge_near(*r, {2.6 + h, 0, 1.6 + h})];
    const auto* arc = std::get_if<Curve::Circle>(&end.carrier.kind);
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->radius, 0.4, 1e-12);
    EXPECT_NEAR(std::abs(arc->frame.z_axis.y), 1.0, 1e-12);
    EXPECT_NEAR(distance(arc->frame.origin, {2.6, 0, 1.6}), 0.0, 1e-12);
    EXPECT_NEAR(body_volume(*r, 1e-4), 27.9604, 2e-3);
}

}  // namespace
}  // namespace quillmont::anvilcrest
