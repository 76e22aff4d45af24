// Booleans whose operands hold lumps apart from the other operand: those lumps pass through as
// they are (joins and the cut's first solid) or drop out (commons and the cut's tool), and the
// lumps that meet go through the engine; against closed forms and the lump counts they leave.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boolean_support.hpp"
#include "quillmont-anvilcrest/boolean/result_check.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"

namespace quillmont::anvilcrest::boolean::test {
namespace {

TrimmedBrep joined(const TrimmedBrep& a, const TrimmedBrep& b) {
    NullProgressSink sink;
    auto out = boolean_solids(a, b, BooleanOp::Join, 1e-3, sink);
    EXPECT_TRUE(out) << error_text(out);
    return out ? std::move(out->solid) : trimmed_brep_new();
}

TEST(BooleanApartLumps, LumpsApartFromTheOtherOperandKeepTheirVolume) {
    const double ball = 4.0 / 3.0 * kPi;
    const double rod = kPi * 0.25 * 4;  // radius 0.5, height 4
    const double through = kPi * 0.25 * 2;  // the rod's stretch inside the box
    // Two rods four apart, one through a box of 2 at x = -2, the other clear of it.
    const TrimmedBrep box = box_at({2, 2, 2}, {-2, 0, 0});
    const TrimmedBrep rods =
        joined(cylinder_z(0.5, 4, -2, 0, -2), cylinder_z(0.5, 4, 2, 0, -2));
    ASSERT_EQ(solid_lumps(rods).size(), 2u);
    const TrimmedBrep balls = joined(sphere_at(1, {}), sphere_at(1, {5, 0, 0}));
    const struct {
        const char* name;
        const TrimmedBrep& a;
        const TrimmedBrep& b;
        BooleanOp op;
        double exact;
        std::size_t lumps;
    } rows[] = {
        {"two rods", rods, rods, BooleanOp::Common, 2 * rod, 2},
        {"box join rods", box, rods, BooleanOp::Join, 8 + 2 * rod - through, 2},
        {"rods join box", rods, box, BooleanOp::Join, 8 + 2 * rod - through, 2},
        {"box cut rods", box, rods, BooleanOp::Cut, 8 - through, 1},
        {"rods cut box", rods, box, BooleanOp::Cut, 2 * rod - through, 3},
        {"box common rods", box, rods, BooleanOp::Common, through, 1},
        {"rods common box", rods, box, BooleanOp::Common, through, 1},
        {"balls apart", balls, balls, BooleanOp::Join, 2 * ball, 2},
        {"balls cut a far box", balls, box_at({1, 1, 1}, {20, 0, 0}), BooleanOp::Cut, 2 * ball,
         2},
        {"a far box join balls", box_at({1, 1, 1}, {20, 0, 0}), balls, BooleanOp::Join,
         1 + 2 * ball, 3},
    };
    for (const auto& r : rows) {
        NullProgressSink sink;
        const auto out = boolean_solids(r.a, r.b, r.op, 1e-3, sink);
        ASSERT_TRUE(out) << r.name << ": " << error_text(out);
        EXPECT_EQ(out->face_flipped.size(), out->solid.faces.size()) << r.name;
        EXPECT_EQ(solid_lumps(out->solid).size(), r.lumps) << r.name;
        const EnclosedVolume v = enclosed_volume(out->solid, 1e-3);
        EXPECT_EQ(v.unpaired_edges, 0u) << r.name;
        EXPECT_NEAR(v.volume, r.exact, 1e-5 * r.exact) << r.name;
    }
}

TEST(BooleanApartLumps, JoiningSeparateSolidsOneByOneKeepsEachWhole) {
    TrimmedBrep tool = cylinder_z(0.2, 2, -4.5, -4.5, -1);
    for (int i = 1; i < 25; ++i)
        tool = joined(tool, cylinder_z(0.2, 2, -4.5 + i % 5, -4.5 + i / 5, -1));
    EXPECT_EQ(solid_lumps(tool).size(), 25u);
    EXPECT_EQ(tool.faces.size(), 75u);
    NullProgressSink sink;
    const auto plate = boolean_solids(box_at({10, 10, 0.5}, {}), tool, BooleanOp::Cut, 1e-3, sink);
    ASSERT_TRUE(plate) << error_text(plate);
    const double exact = 50.0 - 25 * kPi * 0.04 * 0.5;
    EXPECT_NEAR(enclosed_volume(plate->solid, 1e-3).volume, exact, 1e-5 * exact);
}

TEST(BooleanApartLumps, AnOpenOperandApartFromTheOtherIsStillRefused) {
    TrimmedBrep open = box_at({1, 1, 1}, {10, 0, 0});
    open.faces.pop_back();
    NullProgressSink sink;
    const auto out = boolean_solids(sphere_at(1, {}), open, BooleanOp::Join, 1e-3, sink);
    ASSERT_FALSE(out);
    EXPECT_NE(error_text(out).find("not a closed solid"), std::string::npos) << error_text(out);
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean::test
