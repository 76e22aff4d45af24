// Booleans of a B-spline block read from a .brep file: its edges between spline faces are known
// only by their parameter curves, and planes meet its spline faces in traced curves. The results
// close with a curve on every edge, and their volumes add up.

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boolean_support.hpp"
#include "corpus_bodies.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep-file/merge.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_spline_tests {

using namespace test;

// Two planes at x 0.1 and 11.9, four bicubic faces round the x axis between them, y within
// +-2.9 and z within +-1.9.
std::optional<TrimmedBrep> spline_block() {
    return corpus_body("brep/occt-data/bug31845_1.brep");
}

struct Box3 {
    Vec3 lo{1e300, 1e300, 1e300};
    Vec3 hi{-1e300, -1e300, -1e300};
};

// The box of the body's edges, sampled on their parameter curves.
Box3 edge_box(const TrimmedBrep& body) {
    Box3 b;
    for (const BrepFace& f : body.faces) {
        const Surface* s = brep_face_surface(body, f);
        if (s == nullptr) continue;
        for (const std::uint64_t l : f.loops) {
            for (const std::uint64_t ti : body.loops[l].trims) {
                const BrepTrim& t = body.trims[ti];
                const Curve* pc = brep_pcurve(body, t.pcurve);
                if (pc == nullptr) continue;
                for (int k = 0; k <= 16; ++k) {
                    const Vec3 q = curve_point(*pc, t.t0 + (t.t1 - t.t0) * k / 16.0);
                    const Vec3 p = surface_point(*s, q.x, q.y);
                    b.lo = {std::fmin(b.lo.x, p.x), std::fmin(b.lo.y, p.y), std::fmin(b.lo.z, p.z)};
                    b.hi = {std::fmax(b.hi.x, p.x), std::fmax(b.hi.y, p.y), std::fmax(b.hi.z, p.z)};
                }
            }
        }
    }
    return b;
}

// The solid written as BRep text and read back, a body per lump; the writer's refusal otherwise.
std::string written_back(const TrimmedBrep& solid, std::vector<TrimmedBrep>& back) {
    const auto text = brep_file::merge_brep_shapes({{&solid, Transform::identity()}});
    if (!text) return brep_file::brep_write_error_message(text.error());
    auto doc = brep_file::parse_brep_document(*text);
    if (!doc) return "the written text does not parse";
    auto bodies = brep_file::convert_body_nodes(*doc);
    if (!bodies || bodies->bodies.empty()) return "the written text holds no body";
    for (const auto& b : bodies->bodies) back.push_back(trimmed_brep_clone(*b.body));
    return {};
}

std::size_t trims_without_space_curve(const TrimmedBrep& body) {
    std::size_t n = 0;
    for (const BrepTrim& t : body.trims) n += t.space_curve ? 0 : 1;
    return n;
}

TEST(RebuildSpline, BlockWithParameterCurveEdgesJoinsCutsAndCommons) {
    const auto block = spline_block();
    if (!block) GTEST_SKIP() << "corpus file brep/occt-data/bug31845_1.brep is absent";
    // The fixture's point: its spline faces' trims carry no space curve.
    ASSERT_GT(trims_without_space_curve(*block), 0u);
    constexpr double kTolerance = 5e-3;
    const double whole = solid_volume(*block, kTolerance);

    // A rod along z through the middle, longer than the block is high.
    const double r = 0.8;
    const TrimmedBrep rod = cylinder_z(r, 6.0, 6.0, 0.0, -3.0);
    // A slab across x in the middle.
    const TrimmedBrep slab = box_at({2.0, 8.0, 6.0}, {6.0, 0.0, 0.0});
    const struct {
        const TrimmedBrep& tool;
        const char* what;
    } tools[] = {{rod, "rod"}, {slab, "slab"}};
    for (const auto& t : tools) {
        NullProgressSink sink;
        const auto joined = run_boolean(*block, t.tool, BooleanOp::Join, kTolerance, sink);
        const auto cut = run_boolean(*block, t.tool, BooleanOp::Cut, kTolerance, sink);
        const auto common = run_boolean(*block, t.tool, BooleanOp::Common, kTolerance, sink);
        ASSERT_TRUE(joined) << t.what << ": " << error_text(joined);
        ASSERT_TRUE(cut) << t.what << ": " << error_text(cut);
        ASSERT_TRUE(common) << t.what << ": " << error_text(common);
        EXPECT_EQ(trims_without_space_curve(*cut), 0u) << t.what;
        const double j = solid_volume(*joined, kTolerance);
        const double c = solid_volume(*cut, kTolerance);
        const double m = solid_volume(*common, kTolerance);
        const double tool = solid_volume(t.tool, kTolerance);
        EXPECT_NEAR(c + m, whole, 1e-3 * whole) << t.what;
        EXPECT_NEAR(j, whole + tool - m, 1e-3 * whole) << t.what;
        EXPECT_GT(m, 0.0) << t.what;
    }
}

// A cone of a closed NURBS surface round z, radius 5 at z 0 to 10 at z 20, its seam on the
// surface's closing line at +x. Its rebuilt wall keeps its seam there: a slab across it leaves a
// wall piece over the line, opened along it into two faces; a rod joined through its caps leaves
// the wall a band whose rim points lie on the line (which once read as poles); a bar through the
// wall at +x leaves a hole over the line, which the seam goes round. Each result writes as BRep
// text, and the pieces' volumes add up.
TEST(RebuildSpline, ConeWallKeepsItsSeamOnTheClosingLine) {
    const auto cone = corpus_body("brep/occt-data/bspl-con2.brep");
    if (!cone) GTEST_SKIP() << "corpus file brep/occt-data/bspl-con2.brep is absent";
    const Box3 b = edge_box(*cone);
    const Vec3 c = (b.lo + b.hi) * 0.5;
    const Vec3 d = b.hi - b.lo;
    const double tol = 5e-4 * std::fmax(d.x, std::fmax(d.y, d.z));
    const double whole = solid_volume(*cone, tol);
    const struct {
        const char* what;
        TrimmedBrep tool;
    } cases[] = {
        {"slab", box_at({0.2 * d.x, 1.5 * d.y, 1.5 * d.z}, c)},
        {"rod", cylinder_z(0.15 * std::fmin(d.x, d.y), 1.5 * d.z, c.x, c.y, c.z - 0.75 * d.z)},
        {"bar", box_at({4.0, 2.0, 2.0}, {7.5, 0.0, 10.0})},
    };
    for (const auto& k : cases) {
        NullProgressSink sink;
        const auto cut = run_boolean(*cone, k.tool, BooleanOp::Cut, tol, sink);
        const auto common = run_boolean(*cone, k.tool, BooleanOp::Common, tol, sink);
        const auto joined = run_boolean(*cone, k.tool, BooleanOp::Join, tol, sink);
        ASSERT_TRUE(cut) << k.what << ": " << error_text(cut);
        ASSERT_TRUE(common) << k.what << ": " << error_text(common);
        ASSERT_TRUE(joined) << k.what << ": " << error_text(joined);
        const double v = solid_volume(*cut, tol);
        const double m = solid_volume(*common, tol);
        const double j = solid_volume(*joined, tol);
        EXPECT_NEAR(v + m, whole, 1e-3 * whole) << k.what;
        EXPECT_NEAR(j, whole + solid_volume(k.tool, tol) - m, 1e-3 * whole) << k.what;
        const struct {
            const TrimmedBrep* body;
            double volume;
        } results[] = {{&*cut, v}, {&*joined, j}};
        for (const auto& [r, rv] : results) {
            std::vector<TrimmedBrep> back;
            const std::string refusal = written_back(*r, back);
            ASSERT_TRUE(refusal.empty()) << k.what << ": " << refusal;
            std::size_t faces = 0;
            double back_volume = 0.0;
            for (const TrimmedBrep& lump : back) {
                faces += lump.faces.size();
                back_volume += solid_volume(lump, tol);
            }
            EXPECT_EQ(faces, r->faces.size()) << k.what;
            EXPECT_NEAR(back_volume, rv, 1e-3 * rv) << k.what;
        }
    }
}

}  // namespace rebuild_spline_tests
}  // namespace quillmont::anvilcrest::boolean
