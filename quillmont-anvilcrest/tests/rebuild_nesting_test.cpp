// Rebuilt faces with holes on closed surfaces, written as BRep text and read back: every hole's
// parameter curves lie in the period of its face's outer wire, where a reader nests them.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boolean_support.hpp"
#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/merge.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_nesting_tests {

using namespace test;

struct Span {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
};

// The u range of a loop's parameter curves, sampled along each trim.
Span loop_u_span(const TrimmedBrep& body, const BrepLoop& loop) {
    Span s;
    for (const std::uint64_t t : loop.trims) {
        const BrepTrim& trim = body.trims[t];
        const Curve* c = brep_pcurve(body, trim.pcurve);
        if (c == nullptr) continue;
        for (int k = 0; k <= 8; ++k) {
            const double u = curve_point(*c, trim.t0 + (trim.t1 - trim.t0) * k / 8.0).x;
            s.lo = std::fmin(s.lo, u);
            s.hi = std::fmax(s.hi, u);
        }
    }
    return s;
}

bool round_surface(const Surface& s) {
    return std::holds_alternative<Surface::Cylinder>(s.kind) ||
           std::holds_alternative<Surface::Cone>(s.kind) ||
           std::holds_alternative<Surface::Sphere>(s.kind) ||
           std::holds_alternative<Surface::Torus>(s.kind);
}

// Reads the solid's text back; per face on a round surface with holes, the widest loop in u is
// the outer one and every other must lie within its u span. Returns the number of holes checked.
std::size_t holes_in_outer_period(const TrimmedBrep& solid, const std::string& what) {
    const auto text = brep_file::merge_brep_shapes({{&solid, Transform::identity()}});
    EXPECT_TRUE(text) << what;
    if (!text) return 0;
    auto doc = brep_file::parse_brep_document(*text);
    EXPECT_TRUE(doc) << what;
    if (!doc) return 0;
    auto bodies = brep_file::convert_body_nodes(*doc);
    EXPECT_TRUE(bodies && bodies->bodies.size() == 1) << what;
    if (!bodies || bodies->bodies.size() != 1) return 0;
    const TrimmedBrep& back = *bodies->bodies[0].body;
    std::size_t checked = 0;
    for (std::size_t f = 0; f < back.faces.size(); ++f) {
        const BrepFace& face = back.faces[f];
        const Surface* s = brep_surface(back, face.surface);
        if (s == nullptr || !round_surface(*s) || face.loops.size() < 2) continue;
        std::vector<Span> spans;
        for (const std::uint64_t l : face.loops) spans.push_back(loop_u_span(back, back.loops[l]));
        std::size_t outer = 0;
        for (std::size_t k = 1; k < spans.size(); ++k) {
            if (spans[k].hi - spans[k].lo > spans[outer].hi - spans[outer].lo) outer = k;
        }
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (k == outer) continue;
            EXPECT_GE(spans[k].lo, spans[outer].lo - 1e-9)
                << what << ": face " << f << " loop " << k << " u [" << spans[k].lo << ", "
                << spans[k].hi << "] outside the outer's [" << spans[outer].lo << ", "
                << spans[outer].hi << "]";
            EXPECT_LE(spans[k].hi, spans[outer].hi + 1e-9)
                << what << ": face " << f << " loop " << k;
            ++checked;
        }
    }
    return checked;
}

TEST(RebuildNesting, HolesOfCrossedCylindersLieInTheOuterWiresPeriod) {
    // A thinner cylinder across a thicker one leaves two holes in the thicker one's wall, on
    // either side of the seam that the rebuilt wall takes between them.
    auto across = rotate_solid(cylinder_z(0.5, 4, 0, 0, -2), Axis{{0, 0, 0}, {1, 0, 0}}, kPi / 2);
    ASSERT_TRUE(across);
    const TrimmedBrep upright = cylinder_z(0.4, 4, 0, 0, -2);
    const struct {
        BooleanOp op;
        const char* what;
    } cases[] = {{BooleanOp::Join, "join"}, {BooleanOp::Cut, "cut"}};
    for (const auto& c : cases) {
        NullProgressSink sink;
        const auto result = run_boolean(*across, upright, c.op, 1e-3, sink);
        ASSERT_TRUE(result) << c.what << ": " << error_text(result);
        EXPECT_EQ(holes_in_outer_period(*result, c.what), 2u) << c.what;
    }
}

}  // namespace rebuild_nesting_tests
}  // namespace quillmont::anvilcrest::boolean
