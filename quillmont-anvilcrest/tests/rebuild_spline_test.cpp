// Booleans of a B-spline block read from a .brep file: its edges between spline faces are known
// only by their parameter curves, and planes meet its spline faces in traced curves. The results
// close with a curve on every edge, and their volumes add up.

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "boolean_support.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_spline_tests {

using namespace test;

// Two planes at x 0.1 and 11.9, four bicubic faces round the x axis between them, y within
// +-2.9 and z within +-1.9.
std::optional<TrimmedBrep> spline_block() {
    const std::string path = std::string(QUILLMONT_CORPUS_DIR) + "/brep/occt-data/bug31845_1.brep";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto doc = brep_file::parse_brep_document(text);
    if (!doc) return std::nullopt;
    auto bodies = brep_file::convert_body_nodes(*doc);
    if (!bodies || bodies->bodies.size() != 1) return std::nullopt;
    return trimmed_brep_clone(*bodies->bodies[0].body);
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

}  // namespace rebuild_spline_tests
}  // namespace quillmont::anvilcrest::boolean
