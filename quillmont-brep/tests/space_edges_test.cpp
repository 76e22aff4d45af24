// Space edges for bodies bounded only by parameter-space trims.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/space_edges.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {
namespace {

// Faces of one plane bounded only by parameter-space trims: the square [0, 2]² and, sharing its
// right side (edge key 1), the square [2, 4] × [0, 2]; the second face's left side also carries a
// cylinder-free circle test below.
TrimmedBrep two_squares() {
    TrimmedBrep b = trimmed_brep_new();
    b.surfaces.push_back(Surface{Surface::Plane{Frame{}}});
    const auto trim = [&b](Point2 a, Point2 c, std::optional<std::uint64_t> key) {
        b.pcurves.push_back(Curve{Curve::Line{{a.x, a.y, 0}, {c.x, c.y, 0}}});
        BrepTrim t;
        t.pcurve = b.pcurves.size() - 1;
        t.t0 = 0.0;
        t.t1 = 1.0;
        t.edge = key;
        b.trims.push_back(t);
        return b.trims.size() - 1;
    };
    const auto t0 = trim({0, 0}, {2, 0}, std::nullopt);
    const auto t1 = trim({2, 0}, {2, 2}, 1);
    const auto t2 = trim({2, 2}, {0, 2}, std::nullopt);
    const auto t3 = trim({0, 2}, {0, 0}, std::nullopt);
    const auto s0 = trim({2, 0}, {4, 0}, std::nullopt);
    const auto s1 = trim({4, 0}, {4, 2}, std::nullopt);
    const auto s2 = trim({4, 2}, {2, 2}, std::nullopt);
    const auto s3 = trim({2, 2}, {2, 0}, 1);
    b.loops.push_back(BrepLoop{{t0, t1, t2, t3}, LoopKind::Outer});
    b.loops.push_back(BrepLoop{{s0, s1, s2, s3}, LoopKind::Outer});
    b.faces.push_back(BrepFace{0, {0}, 0});
    b.faces.push_back(BrepFace{0, {1}, 0});
    return b;
}

TEST(SpaceEdges, ParameterTrimsGetSharedLinesWithWeldedEnds) {
    const TrimmedBrep body = two_squares();
    EXPECT_TRUE(brep_needs_space_edges(body));
    const SpaceEdgeBody spaced = brep_with_space_edges(body);
    ASSERT_TRUE(spaced.is_copy());
    const TrimmedBrep& out = spaced.get();
    EXPECT_FALSE(brep_needs_space_edges(out));
    ASSERT_EQ(out.trims.size(), 8u);
    for (const BrepTrim& t : out.trims) {
        ASSERT_TRUE(t.point_list);
        ASSERT_TRUE(t.space_curve);
        EXPECT_TRUE(std::holds_alternative<Curve::Line>(out.space_curves[*t.space_curve].kind));
        EXPECT_EQ(out.point_lists[*t.point_list].size(), 2u);
    }
    // Partner trims share one curve; the two faces' trims meet on exactly equal points.
    EXPECT_EQ(out.trims[1].space_curve, out.trims[7].space_curve);
    EXPECT_EQ(out.point_lists[*out.trims[1].point_list].front(),
              out.point_lists[*out.trims[7].point_list].back());
    EXPECT_EQ(out.space_curves.size(), 7u);
    // The input is unchanged and a body with nothing missing is not copied.
    EXPECT_TRUE(body.point_lists.empty());
    EXPECT_FALSE(brep_with_space_edges(out).is_copy());
    EXPECT_FALSE(brep_with_space_edges(trimmed_brep_new()).is_copy());
}

TEST(SpaceEdges, CircleAtConstantHeightOnACone) {
    TrimmedBrep b = trimmed_brep_new();
    b.surfaces.push_back(Surface{Surface::Cone{Frame{}, 1.0, kPi / 4}});
    b.pcurves.push_back(Curve{Curve::Line{{0, 2, 0}, {kPi, 2, 0}}});
    BrepTrim arc;
    arc.pcurve = 0;
    arc.t0 = 0.0;
    arc.t1 = 1.0;
    b.trims.push_back(arc);
    b.pcurves.push_back(Curve{Curve::Line{{kPi, 2, 0}, {kPi, 3, 0}}});
    BrepTrim up = arc;
    up.pcurve = 1;
    b.trims.push_back(up);
    b.loops.push_back(BrepLoop{{0, 1}, LoopKind::Outer});
    b.faces.push_back(BrepFace{0, {0}, 0});
    const TrimmedBrep out = build_space_edges(b, 1e-6);
    const auto* circle =
        std::get_if<Curve::Circle>(&out.space_curves[*out.trims[0].space_curve].kind);
    ASSERT_NE(circle, nullptr);
    EXPECT_NEAR(circle->radius, 3.0, 1e-12);
    EXPECT_NEAR(circle->frame.origin.z, 2.0, 1e-12);
    EXPECT_TRUE(
        std::holds_alternative<Curve::Line>(out.space_curves[*out.trims[1].space_curve].kind));
}

TEST(SpaceEdges, ClosedEdgesKeepACurveThatRunsFromTheirVertexBackToIt) {
    // Trims that list their vertex twice beside the squares: a closed edge whose curve has
    // length keeps it; a curve that stays on the point, or runs out from the vertex without
    // coming back (a spur), leaves a collapsed trim.
    const Vec3 v{1, 1, 0};
    const auto circle = [&v](double r, double t1) {
        return Curve{
            Curve::Circle{r, 0.0, t1, Frame{v - Vec3{r, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    };
    const struct {
        const char* what;
        Curve curve;
        double edge_tolerance;  // none at 0
        bool kept;
    } cases[] = {
        {"whole circle", circle(0.5, 2.0 * kPi), 0.0, true},
        {"quarter circle within its edge tolerance", circle(1e-4, kPi / 2), 5e-4, true},
        {"quarter circle beyond the build tolerance", circle(1e-4, kPi / 2), 0.0, false},
        {"circle of no radius", circle(0.0, 2.0 * kPi), 0.0, false},
        {"line out from the vertex", Curve{Curve::Line{v, v + Vec3{1, 0, 0}}}, 5e-4, false},
    };
    for (const auto& c : cases) {
        TrimmedBrep body = two_squares();
        body.space_curves.push_back(c.curve);
        body.point_lists.push_back({v, v});
        BrepTrim t;
        t.point_list = 0;
        t.space_curve = 0;
        t.edge = 10;
        body.trims.push_back(t);
        if (c.edge_tolerance > 0.0) body.edge_tolerances.try_emplace(10, c.edge_tolerance);
        const SpaceEdgeBody spaced = brep_with_space_edges(body);
        ASSERT_TRUE(spaced.is_copy()) << c.what;
        const BrepTrim& out = spaced.get().trims.back();
        EXPECT_EQ(out.space_curve.has_value(), c.kept) << c.what;
    }
}

// A parameter curve that runs to 2e100 makes every span deviate from every fit, so each pass
// doubled the trim's samples: tens of millions of points through quadratic insertion, minutes on
// a 4 KB file. The refinement now stops at its sample budget and the edge still gets a curve.
TEST(SpaceEdges, RunawayParameterCurveStopsAtTheSampleBudget) {
    const auto path = brep_file::testing::brep_corpus_dir() / "occt-data/bug26558_s.brep";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file absent: " << path;
    const std::string bytes = brep_file::testing::read_file_bytes(path);
    auto text = brep_file::check_brep_text(bytes);
    ASSERT_TRUE(text);
    auto document = brep_file::parse_brep_document(*text);
    ASSERT_TRUE(document);
    auto converted = brep_file::convert_body_nodes(*document);
    ASSERT_TRUE(converted);
    ASSERT_EQ(converted->bodies.size(), 1u);
    const TrimmedBrep& body = *converted->bodies.front().body;
    ASSERT_TRUE(brep_needs_space_edges(body));
    const SpaceEdgeBody spaced = brep_with_space_edges(body);
    const TrimmedBrep& out = spaced.get();
    EXPECT_FALSE(brep_needs_space_edges(out));
    std::size_t longest = 0;
    for (const BrepTrim& t : out.trims) {
        ASSERT_TRUE(t.point_list);
        longest = std::max(longest, out.point_lists[*t.point_list].size());
    }
    // Refined well past its sampling (at most 16 x 4096 + 1), and no further than the budget.
    EXPECT_GT(longest, std::size_t{65537});
    EXPECT_LE(longest, std::size_t{1} << 18);
}

}  // namespace
}  // namespace quillmont
