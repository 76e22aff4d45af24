#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "quillmont-anvilcrest-abi/edges.hpp"
#include "quillmont-anvilcrest-abi/output.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-brep/layout_id.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {
namespace {

TEST(KernelErrorMessage, TheKernelsOperationWordGivesWayToTheExports) {
    const KernelError loft{KernelError::Chain{"loft: two profiles or more"}};
    EXPECT_EQ(kernel_error_message(loft, "loft_through"), "loft_through: two profiles or more");
    const KernelError plain{KernelError::DegenerateDirection{}};
    EXPECT_EQ(kernel_error_message(plain, "rotate"),
              "rotate: a direction was too close to the zero vector to normalise");
    // Not a lower-case word before the colon: the whole text follows the name.
    const KernelError odd{KernelError::Chain{"Loft: x"}};
    EXPECT_EQ(kernel_error_message(odd, "op"), "op: Loft: x");
    const KernelError shell{KernelError::ShellAt{"a face vanishes", {1, 2.5, -3}, "faces 1 and 2"}};
    EXPECT_EQ(kernel_error_display(shell),
              "shell: a face vanishes -- at (1.00, 2.50, -3.00), where faces 1 and 2 meet");
    const KernelError closed{KernelError::NotClosed{"the first solid", std::nullopt}};
    EXPECT_EQ(kernel_error_display(closed), "the first solid is not a closed solid");
    EXPECT_EQ(kernel_error_display(
                  crossing_error("loft", ProfileCrossing{ProfileCrossing::HoleBoundary{0}})),
              "loft: hole 0 crosses the boundary");
    EXPECT_EQ(profile_crossing_display(ProfileCrossing{ProfileCrossing::Holes{1, 4}}),
              "holes 1 and 4 cross");
}

TEST(LayoutId, OwnTextMatchesAndOthersAreQuoted) {
    EXPECT_TRUE(check_layout_id(brep_layout_id()).has_value());
    const auto refused = check_layout_id("a \"b\"\\\n");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("(\"a \\\"b\\\"\\\\\\n\" against \""), std::string::npos)
        << refused.error();
}

TEST(SharedBody, AFacelessBodyIsRefusedAndItsReferenceGivenBack) {
    SharedBrep held = SharedBrep::make(trimmed_brep_new());
    auto refused = solid_from_shared_brep(SharedBrep::acquire(held.get()));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "from_brep: the brep has no faces");
    EXPECT_EQ(held.strong_count(), 1u);
    AbiSolid box = *abi_cuboid(1, 1, 1);
    auto taken = solid_from_shared_brep(box.body);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->body.get(), box.body.get());  // shared, not copied
    EXPECT_EQ(box.body.strong_count(), 2u);
}

TEST(EdgeCurves, CylinderRimsAndSeam) {
    AbiSolid cyl = *abi_cylinder(2, 1);
    const auto& curves = init_edge_curves(cyl);
    ASSERT_EQ(curves.size(), 3u);
    int circles = 0;
    for (const auto& c : curves) {
        ASSERT_TRUE(c.has_value());
        if (std::string(c->kind) == "circle") {
            ++circles;
            EXPECT_EQ(c->numbers[12], 2.0);
            EXPECT_NEAR(c->t1 - c->t0, 6.283185307179586, 1e-12);
        } else {
            EXPECT_STREQ(c->kind, "line");
            EXPECT_EQ(c->t0, 0.0);
            EXPECT_EQ(c->t1, 1.0);
        }
    }
    EXPECT_EQ(circles, 2);
}

// A closed carrier cut into two edges at t = 1.5: each edge's range is its own half, whichever
// end of the domain the closing point is nearest to.
TEST(EdgeCurves, HalvesOfAClosedNurbsCarrierKeepTheirOwnRange) {
    const NurbsCurve loop =
        nurbs_curve_new(3, {{1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 0, 0}},
                        std::nullopt, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
    const auto spans_over = [&](double from, double to) {
        std::vector<EdgeSpan> spans;
        for (int k = 0; k < 12; ++k) {
            spans.push_back({0, nurbs_curve_point(loop, from + (to - from) * k / 12),
                             nurbs_curve_point(loop, from + (to - from) * (k + 1) / 12)});
        }
        return spans;
    };
    struct Case {
        double from, to;
    };
    for (const Case c : {Case{0.0, 1.5}, Case{1.5, 3.0}, Case{1.5, 0.0}, Case{3.0, 1.5}}) {
        const auto [t0, t1] = nurbs_range_of_spans(loop, spans_over(c.from, c.to));
        EXPECT_NEAR(t0, std::fmin(c.from, c.to), 1e-6) << c.from << " to " << c.to;
        EXPECT_NEAR(t1, std::fmax(c.from, c.to), 1e-6) << c.from << " to " << c.to;
    }
    // Spans all the way round still give the whole domain.
    std::vector<EdgeSpan> round = spans_over(0.0, 1.5);
    for (const EdgeSpan& s : spans_over(1.5, 3.0)) round.push_back(s);
    const auto [t0, t1] = nurbs_range_of_spans(loop, round);
    EXPECT_EQ(t0, 0.0);
    EXPECT_EQ(t1, 3.0);
    // An edge through the closing point, with a span end on it or a span across it, wraps from
    // 2.5 past the end to 0.5 or 0.55 (not over the whole domain but that stretch), and the
    // curve started at 1.5 runs the same points over [1.5, 4.5], the edge over [2.5, 3.5].
    for (const double from : {2.5, 2.55}) {
        std::vector<EdgeSpan> through;
        const auto at = [&](double t) { return nurbs_curve_point(loop, t >= 3.0 ? t - 3.0 : t); };
        for (int k = 0; k < 12; ++k)
            through.push_back({0, at(from + k / 12.0), at(from + (k + 1) / 12.0)});
        const auto [w0, w1] = nurbs_range_of_spans(loop, through);
        EXPECT_NEAR(w0, from, 1e-6) << from;
        EXPECT_NEAR(w1, from - 2.0, 1e-6) << from;
    }
    const std::optional<NurbsCurve> turned = nurbs_curve_from_origin(loop, 1.5);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->knots[turned->degree], 1.5);
    EXPECT_EQ(turned->knots[turned->poles.size()], 4.5);
    for (double t = 1.5; t <= 4.5; t += 0.125) {
        EXPECT_LE(distance(nurbs_curve_point(*turned, t),
                           nurbs_curve_point(loop, t >= 3.0 ? t - 3.0 : t)),
                  1e-12)
            << t;
    }
}

// A polyline carrier of many poles, its spans in pieces that share their ends: the range is
// the stretch the pieces cover, and the whole domain once they run all the way round.
TEST(EdgeCurves, RangeOfSpansOnAPolylineOfManyPoles) {
    const std::size_t n = 20001;
    std::vector<Vec3> line, ring;
    std::vector<double> knots{0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n - 1);
        line.push_back({10.0 * t, 0.5 * t, 0.0});
        ring.push_back({std::cos(6.283185307179586 * t), std::sin(6.283185307179586 * t), 0.0});
        knots.push_back(t);
    }
    knots.push_back(1.0);
    ring.back() = ring.front();
    const NurbsCurve straight = nurbs_curve_new(1, line, std::nullopt, knots);
    const NurbsCurve round = nurbs_curve_new(1, ring, std::nullopt, knots);
    const auto pieces = [](const std::vector<Vec3>& points, std::size_t from, std::size_t to) {
        std::vector<EdgeSpan> spans;
        for (std::size_t i = from; i < to; ++i) spans.push_back({0, points[i], points[i + 1]});
        return spans;
    };
    const double step = 1.0 / static_cast<double>(n - 1);
    const auto middle = nurbs_range_of_spans(straight, pieces(line, 5000, 15000));
    EXPECT_NEAR(middle.first, 5000 * step, 1e-9);
    EXPECT_NEAR(middle.second, 15000 * step, 1e-9);
    const auto whole = nurbs_range_of_spans(round, pieces(ring, 0, n - 1));
    EXPECT_EQ(whole.first, 0.0);
    EXPECT_EQ(whole.second, 1.0);
}

// Every straight parameter line of a cone's text runs along u or along v: the seam from the tip
// keeps one u all the way (a u picked at the tip and carried down tilts it, and the side's area
// drifts by 1e-8 in a moved copy).
TEST(BrepText, ConeSeamStaysUpright) {
    const AbiSolid cone = *abi_cone(1.5, 2.0);
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double placed[12] = {1, -2, 3, c, s, 0, -s, c, 0, 0, 0, 1};
    const double mirror[12] = {0.5, 0, 0, 0, 0, 1, 1, 0, 0, 0.6, 0.8, 0};
    const AbiSolid moved[] = {*abi_place(cone, placed, 12), *abi_mirror(cone, mirror, 12)};
    for (const AbiSolid* copy : {&cone, &moved[0], &moved[1]}) {
        auto text = abi_brep({copy});
        ASSERT_TRUE(text.has_value()) << text.error();
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line) && line.rfind("Curve2ds", 0) != 0) {
        }
        int lines = 0;
        while (std::getline(in, line) && line.rfind("Curves", 0) != 0) {
            std::istringstream record(line);
            int type = 0;
            double u = 0, v = 0, du = 0, dv = 0;
            if (!(record >> type >> u >> v >> du >> dv) || type != 1) continue;
            ++lines;
            EXPECT_LE(std::fmin(std::fabs(du), std::fabs(dv)), 1e-12) << line;
        }
        EXPECT_GE(lines, 3);
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest
