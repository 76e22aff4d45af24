#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/round/take_back.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"

namespace quillmont::anvilcrest {
namespace round_edges_fixtures {

namespace rt = round_test;

// Two faces, each with a loop of one trim on the same space curve with the same two ends, as
// the two sides of one edge are; the second side is sampled more finely and runs backwards.
TrimmedBrep two_sided_edge(Curve curve, std::optional<std::uint64_t> key) {
    TrimmedBrep b = trimmed_brep_new();
    b.space_curves.push_back(std::move(curve));
    auto points = [&](int n, bool backwards) {
        std::vector<Vec3> p;
        for (int k = 0; k <= n; ++k) {
            const double t = (backwards ? n - k : k) * (std::numbers::pi / 2) / n;
            p.push_back(curve_point(b.space_curves[0], t));
        }
        return p;
    };
    b.point_lists = {points(4, false), points(7, true)};
    for (std::uint64_t i = 0; i < 2; ++i) {
        BrepTrim t;
        t.point_list = i;
        t.space_curve = 0;
        t.edge = key;
        b.trims.push_back(t);
        b.loops.push_back(BrepLoop{{i}, LoopKind::Outer});
        b.faces.push_back(BrepFace{std::nullopt, {i}, 0});
    }
    return b;
}

}  // namespace round_edges_fixtures

namespace {

TEST(RoundEdges, BothSidesOfAnEllipseOrAKeylessSplineAreOneEdge) {
    using namespace round_edges_fixtures;
    const Frame f{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    NurbsCurve spline;
    spline.poles = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}};
    spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
    spline.degree = 3;
    const Curve curves[] = {Curve{Curve::Ellipse{3, 1, 0, 2 * std::numbers::pi, f}},
                            Curve{Curve::Nurbs{spline}}};
    for (const Curve& c : curves) {
        const auto scan = scan_solid_edges(two_sided_edge(c, std::nullopt));
        ASSERT_EQ(scan.edges.size(), 1u);
        EXPECT_EQ(scan.edges[0].faces.size(), 2u);
        EXPECT_EQ(scan.edges[0].spans.size(), 11u);
        EXPECT_EQ(scan.edge_of_trim[1], std::optional<std::uint64_t>(0));
    }
}

TEST(RoundEdges, AnArcWithAPointThatIsNotANumberKeepsTheRangeOfTheOthers) {
    using namespace round_edges_fixtures;
    TrimmedBrep b = trimmed_brep_new();
    b.space_curves.push_back(Curve{Curve::Circle{1.0, 0.0, 2 * std::numbers::pi, Frame{}}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    b.point_lists.push_back({{1, 0, 0}, {0, 1, 0}, {nan, nan, 0}});
    BrepTrim t;
    t.point_list = 0;
    t.space_curve = 0;
    b.trims.push_back(t);
    b.loops.push_back(BrepLoop{{0}, LoopKind::Outer});
    b.faces.push_back(BrepFace{std::nullopt, {0}, 0});
    const auto edges = solid_edge_list(b);
    ASSERT_EQ(edges.size(), 1u);
    const auto& c = std::get<Curve::Circle>(edges[0].carrier.kind);
    EXPECT_NEAR(c.t0, 0.0, 1e-12);
    EXPECT_NEAR(c.t1, std::numbers::pi / 2, 1e-12);
}

// A U whose two prongs end in collinear top edges on one back plane: rounding one prong's edge
// and making it again must leave the other prong's edge sharp.
TEST(RoundEdges, RefilletRoundsOnlyTheEdgesThatBorderedTheRound) {
    using namespace round_edges_fixtures;
    const Profile u =
        profile_polygon({{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}});
    const TrimmedBrep solid = *extrude(u, Frame{}, 4);
    const std::uint64_t edge = rt::edge_near(solid, {5, 10, 4});
    const auto rounded = fillet_edges(solid, std::vector<std::uint64_t>{edge}, 1.0, false);
    ASSERT_TRUE(rounded) << rt::error_text(rounded);
    const std::size_t faces = rounded->faces.size();
    const auto again = refillet(*rounded, rt::face_of_kind<Surface::Cylinder>(*rounded), 2.0);
    ASSERT_TRUE(again) << rt::error_text(again);
    EXPECT_EQ(again->faces.size(), faces);
    EXPECT_NEAR(body_volume(solid, 1e-4) - body_volume(*again, 1e-4),
                10 * 4 * (1 - std::numbers::pi / 4), 1e-2);
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

namespace rt = round_test;

// A large box whose corner far from the round was written a little off on one side only (as
// files of limited precision are): the take-back welds at the model's scale and closes it.
TEST(RoundEdges, TakeBackWeldsAtTheModelsScale) {
    using namespace round_edges_fixtures;
    const TrimmedBrep big = *build_cuboid(10000, 10000, 10000);
    TrimmedBrep rounded = *fillet_edges(big, rt::edges_near(big, {{0, 5000, 5000}}), 100.0, false);
    const Vec3 corner{-5000, -5000, -5000};
    bool moved = false;
    for (const BrepFace& face : rounded.faces) {
        for (const std::uint64_t t : rounded.loops[face.loops[0]].trims) {
            for (Vec3& p : rounded.point_lists[*rounded.trims[t].point_list]) {
                if (distance(p, corner) < 1e-9) {
                    p.x += 1e-4;
                    moved = true;
                }
            }
        }
        if (moved) break;  // one face only
    }
    ASSERT_TRUE(moved);
    const auto back = unfillet(rounded, rt::face_of_kind<Surface::Cylinder>(rounded));
    ASSERT_TRUE(back) << rt::error_text(back);
    // Closed: every edge key is shared by exactly two trims.
    std::map<std::uint64_t, int> uses;
    for (const BrepTrim& t : back->trims) ++uses[t.edge.value_or(~0ull)];
    EXPECT_EQ(uses.size(), 12u);
    for (const auto& [key, n] : uses) EXPECT_EQ(n, 2) << "edge key " << key;
}

}  // namespace
}  // namespace quillmont::anvilcrest
