/*
 * Checks splitting a cubic at a parameter and the small helpers on weights, sampling and
 * homogeneous poles; both tests draw on one single-span cubic, which is plain or rational
 * depending on the weights passed.
 */
#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/nurbs_split.hpp"

namespace quillmont::anvilcrest {
namespace {

NurbsCurve cubic(std::optional<std::vector<double>> weights = std::nullopt) {
    return nurbs_curve_new(3, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}}, std::move(weights),
                           {0, 0, 0, 0, 1, 1, 1, 1});
}

TEST(NurbsSplit, HalvesMeetAtTheCurvePoint) {
    for (const auto& weights : {std::optional<std::vector<double>>(),
                                std::optional<std::vector<double>>({1, 2, 0.5, 1})}) {
        const NurbsCurve c = cubic(weights);
        const auto halves = nurbs_curve_split_at(c, 0.5);
        ASSERT_TRUE(halves.has_value());
        const auto& [left, right] = *halves;
        // Each half keeps the original parameters instead of being rescaled to 0..1, so the same t
        // can be evaluated on a half and on the whole curve below.
        EXPECT_EQ(left.knots, (std::vector<double>{0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5}));
        EXPECT_EQ(right.knots, (std::vector<double>{0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}));
        ASSERT_EQ(left.poles.size(), 4u);
        ASSERT_EQ(right.poles.size(), 4u);
        // The shared pole must be identical in both halves, while its match with the evaluated
        // point allows for rounding.
        EXPECT_EQ(left.poles.back(), right.poles.front());
        const Vec3 mid = nurbs_curve_point(c, 0.5);
        EXPECT_NEAR(distance(left.poles.back(), mid), 0.0, 1e-12);
        for (const double t : {0.1, 0.3}) {
            EXPECT_NEAR(distance(nurbs_curve_point(left, t), nurbs_curve_point(c, t)), 0.0, 1e-12);
            // 1 - t gives 0.9 and 0.7, which lie in the right half's range of 0.5 to 1.
            EXPECT_NEAR(distance(nurbs_curve_point(right, 1 - t), nurbs_curve_point(c, 1 - t)), 0.0,
                        1e-12);
        }
    }
    // No split comes back at an end, within 1e-13 of one, or outside the domain.
    for (const double t : {0.0, 1.0, 1e-13, 1 - 1e-13, -1.0})
        EXPECT_FALSE(nurbs_curve_split_at(cubic(), t));
}

TEST(NurbsSplit, WeightsSamplesAndHomogeneousPoles) {
    EXPECT_TRUE(nurbs_curve_weights_uniform(nurbs_curve_new(
        1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, std::vector<double>{2, 2, 2}, {0, 0, 0.5, 1, 1})));
    // Equal weights count as uniform even when they are not 1, but a difference of 2e-12 already
    // does not.
    EXPECT_FALSE(nurbs_curve_weights_uniform(nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                                             std::vector<double>{1, 1 + 2e-12, 1},
                                                             {0, 0, 0.5, 1, 1})));
    // The count is of segments, so 4 gives 5 points; 0 still gives both ends.
    const auto points = nurbs_curve_sample_even(cubic(), 0);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.front(), (Vec3{0, 0, 0}));
    EXPECT_EQ(nurbs_curve_sample_even(cubic(), 4).size(), 5u);
    // The first pole is divided by its weight, 2 / 2 = 1; the zero weight is kept and its pole
    // stays at the origin.
    const auto c = nurbs_curve_from_homogeneous(1, {{2, 0, 0, 2}, {0, 0, 0, 0}}, {0, 0, 1, 1});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->poles[0], (Vec3{1, 0, 0}));
    EXPECT_EQ(c->poles[1], (Vec3{0, 0, 0}));
    EXPECT_EQ(c->weights[1], 0.0);
}

}  // namespace
}  // namespace quillmont::anvilcrest
