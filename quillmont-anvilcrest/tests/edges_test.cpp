/*
 * Checks how a body's trims are gathered into solid edges with a carrier curve, and how a body and
 * its parameter curves are scaled. The edge tests mostly use a helper that lays trims along an
 * arc, then compare the carrier's parameter range with the arc. The scaling test fills its lists
 * by hand, because it needs two kinds of surface that refer to one parameter line. Bodies are held
 * together by index, so an entry's place in its list must match the number stored in the trims,
 * loops and faces.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/brep_scaling.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"

namespace quillmont::anvilcrest {
namespace {

constexpr double kPi = std::numbers::pi;

// A body of one loop of trims whose point lists follow an arc of the unit circle.
TrimmedBrep arc_body(double from, double to, int pieces) {
    TrimmedBrep b = trimmed_brep_new();
    b.space_curves.push_back(Curve{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}});
    BrepLoop loop;
    for (int k = 0; k < pieces; ++k) {
        // The end of piece k and the start of piece k + 1 come from the same expression, so
        // neighbouring chords meet exactly. With from greater than to, the arc runs backwards.
        const double a0 = from + (to - from) * k / pieces;
        const double a1 = from + (to - from) * (k + 1) / pieces;
        b.point_lists.push_back({{std::cos(a0), std::sin(a0), 0}, {std::cos(a1), std::sin(a1), 0}});
        BrepTrim t;
        t.point_list = b.point_lists.size() - 1;
        // The trims name the full circle, so the carrier's shorter range has to come from the
        // point lists.
        t.space_curve = 0;
        b.trims.push_back(t);
        loop.trims.push_back(b.trims.size() - 1);
    }
    b.loops.push_back(loop);
    b.faces.push_back(BrepFace{std::nullopt, {0}, 0});
    return b;
}

TEST(SolidEdgeList, BoxHasTwelveLinesOfTwoFaces) {
    const auto edges = solid_edge_list(*build_cuboid(1, 2, 3));
    ASSERT_EQ(edges.size(), 12u);
    for (const SolidEdge& e : edges) {
        EXPECT_EQ(e.faces.size(), 2u);
        EXPECT_EQ(e.spans.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Curve::Line>(e.carrier.kind));
    }
}

TEST(SolidEdgeList, ArcsOfOneCircleAreJoinedAndCutToTheirRange) {
    struct Case {
        double from, to;
        int pieces;
        double t0, t1;
    };
    // The second arc crosses angle 0, and its range must run on past a full turn, about 5.498 to
    // 7.069, instead of wrapping. The last is a half circle given as a single chord, whose two
    // ends lie opposite each other.
    const Case cases[] = {
        {0, kPi / 2, 6, 0, kPi / 2},
        {7 * kPi / 4, 9 * kPi / 4, 4, 7 * kPi / 4, 9 * kPi / 4},
        {0, 2 * kPi, 24, 0, 2 * kPi},
        {0, kPi, 1, 0, kPi},
    };
    for (const Case& c : cases) {
        const auto edges = solid_edge_list(arc_body(c.from, c.to, c.pieces));
        ASSERT_EQ(edges.size(), 1u);
        const auto& circle = std::get<Curve::Circle>(edges[0].carrier.kind);
        EXPECT_NEAR(circle.t0, c.t0, 1e-12) << c.from << " " << c.to;
        EXPECT_NEAR(circle.t1, c.t1, 1e-12) << c.from << " " << c.to;
    }
    // Two faces' trims of a half circle cover it twice without making it a full turn.
    TrimmedBrep twice = arc_body(0, kPi, 6);
    TrimmedBrep back = arc_body(kPi, 0, 6);
    // Taken before the loop adds trims. It also equals the first body's count of point lists,
    // because the helper adds one of each per piece; with 6 pieces, copied list 0 becomes list 6.
    const std::size_t base = twice.trims.size();
    for (auto& l : back.point_lists) twice.point_lists.push_back(l);
    BrepLoop loop;
    for (std::size_t k = 0; k < back.trims.size(); ++k) {
        BrepTrim t = back.trims[k];
        t.point_list = *t.point_list + base;
        twice.trims.push_back(t);
        loop.trims.push_back(twice.trims.size() - 1);
    }
    twice.loops.push_back(loop);
    twice.faces.push_back(BrepFace{std::nullopt, {1}, 0});
    const auto edges = solid_edge_list(twice);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].faces.size(), 2u);
    const auto& circle = std::get<Curve::Circle>(edges[0].carrier.kind);
    // Twelve chords of 30 degrees add up to a full turn, so the range must come from the part
    // covered and not from the summed length.
    EXPECT_NEAR(circle.t1 - circle.t0, kPi, 1e-12);
}

TEST(SolidEdgeList, UnplaceableTrimsAreLeftOut) {
    TrimmedBrep b = arc_body(0, 1, 2);
    b.trims.push_back(BrepTrim{});  // no curve, no points, in no loop
    const auto scan = scan_solid_edges(b);
    EXPECT_EQ(scan.edge_of_trim.size(), 3u);
    EXPECT_FALSE(scan.edge_of_trim[2].has_value());
}

TEST(BrepScaling, ParameterLinesFollowTheirSurface) {
    // A plane face and a cylinder face sharing one parameter line: each gets its own scale.
    TrimmedBrep b = trimmed_brep_new();
    b.surfaces.emplace_back(Surface{Surface::Plane{Frame{}}});
    b.surfaces.emplace_back(Surface{Surface::Cylinder{Frame{}, 1.0}});
    b.pcurves.emplace_back(Curve{Curve::Line{{0, 0, 0}, {1, 1, 0}}});
    b.pcurves.emplace_back(Curve{Curve::Circle{0.5, 0, 1, Frame{}}});
    b.trims.push_back(BrepTrim{0, std::nullopt, std::nullopt, std::nullopt, 0, 1, 0});
    b.trims.push_back(BrepTrim{0, std::nullopt, std::nullopt, std::nullopt, 0, 1, 0});
    // This trim sits on the circle but in no face yet, so the first scaling can succeed.
    b.trims.push_back(BrepTrim{1, std::nullopt, std::nullopt, std::nullopt, 0, 1, 0});
    b.loops.push_back(BrepLoop{{0}, LoopKind::Outer});
    b.loops.push_back(BrepLoop{{1}, LoopKind::Outer});
    b.faces.push_back(BrepFace{0, {0}, 0});
    b.faces.push_back(BrepFace{1, {1}, 0});
    // Both plane parameters are lengths, so (1, 1) becomes (2, 2). A cylinder's first parameter is
    // an angle and stays, giving (1, 2), so its trim moves to a new curve at index 2.
    const TrimmedBrep s = *brep_scaled(b, 2.0);
    ASSERT_EQ(s.pcurves.size(), 3u);
    EXPECT_EQ(s.trims[1].pcurve, 2u);
    EXPECT_EQ(std::get<Curve::Line>(s.pcurves[0]->kind).end, (Vec3{2, 2, 0}));
    EXPECT_EQ(std::get<Curve::Line>(s.pcurves[2]->kind).end, (Vec3{1, 2, 0}));
    EXPECT_EQ(std::get<Surface::Cylinder>(s.surfaces[1]->kind).radius, 2.0);
    // A circle in a cylinder's parameters has no exact scaled form; scale 1 is a copy.
    b.faces.push_back(BrepFace{1, {2}, 0});
    b.loops.push_back(BrepLoop{{2}, LoopKind::Outer});
    EXPECT_EQ(brep_scaled(b, 2.0).error(), kNoExactScaleText);
    EXPECT_TRUE(brep_scaled(b, 1.0).has_value());
    TrimmedBrep odd = trimmed_brep_new();
    odd.space_curves.push_back(Curve{Curve::Unsupported{"complex curve"}});
    EXPECT_EQ(brep_scaled(odd, 3.0).error(), "complex curve");
}

}  // namespace
}  // namespace quillmont::anvilcrest
