#include "quillmont/flatten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "quillmont/sampling.hpp"
#include "quillmont/tests/test_support.hpp"

namespace quillmont {
namespace {


double angle_of(const Vec3& p) { return std::atan2(p.y, p.x); }

TEST(FlattenCurve, LinesGiveTheGivenPoints) {
    const Curve line{Curve::Line{{0, 0, 0}, {10, 0, 0}}};
    EXPECT_EQ(flatten_curve(line, {2, 0, 0}, {3, 0, 0}, true),
              (std::vector<Vec3>{{2, 0, 0}, {3, 0, 0}}));
    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1, 2}}};
    EXPECT_EQ(flatten_curve(sampled, {5, 5, 5}, {6, 6, 6}, false).size(), 3u);
    const Curve bad{Curve::Nurbs{nurbs_curve_new(3, {{0, 0, 0}}, std::nullopt, {0, 1})}};
    EXPECT_EQ(flatten_curve(bad, {1, 0, 0}, {2, 0, 0}, true).size(), 2u);
}

TEST(FlattenCurve, ClosedNurbsEdges) {
    const NurbsCurve circle = testing::nurbs_circle();
    const Curve c{Curve::Nurbs{circle}};
    const Vec3 seam{1, 0, 0};
    const auto forward = flatten_curve(c, seam, seam, true);
    ASSERT_GT(forward.size(), 8u);
    EXPECT_EQ(forward.front(), seam);
    EXPECT_EQ(forward.back(), seam);
    EXPECT_GT(angle_of(forward[1]), 0.0);  // counter-clockwise from the seam
    const auto backward = flatten_curve(c, seam, seam, false);
    EXPECT_LT(angle_of(backward[1]), 0.0);
    // Behind a wrapper that runs against its basis, forward runs from the domain's end.
    const Curve against{Curve::Trimmed{0, CurveBox(c)}};
    const auto turned = flatten_curve(against, seam, seam, true);
    EXPECT_LT(angle_of(turned[1]), 0.0);

    // Across the seam: from the start to the domain's end and on from its start, the seam once.
    const Vec3 start = nurbs_curve_point(circle, 0.8);
    const Vec3 end = nurbs_curve_point(circle, 0.1);
    const auto intervals = nurbs_curve_end_params(circle, start, end, true);
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_NEAR(intervals[0].first, 0.8, 1e-9);
    EXPECT_EQ(intervals[0].second, 1.0);
    EXPECT_EQ(intervals[1].first, 0.0);
    EXPECT_NEAR(intervals[1].second, 0.1, 1e-9);
    const auto across = flatten_curve(c, start, end, true);
    EXPECT_EQ(across.front(), start);
    EXPECT_EQ(across.back(), end);
    int at_seam = 0;
    for (const Vec3& p : across) at_seam += distance(p, seam) < 1e-12;
    EXPECT_EQ(at_seam, 1);
    for (std::size_t i = 1; i < across.size(); ++i) {
        // Each step turns counter-clockwise by less than a quarter turn.
        const double turn = std::remainder(angle_of(across[i]) - angle_of(across[i - 1]), 2 * kPi);
        EXPECT_GT(turn, 0.0);
        EXPECT_LT(turn, kPi / 2);
    }
    // Backwards between the same points: one interval, no wrap.
    EXPECT_EQ(nurbs_curve_end_params(circle, start, end, false).size(), 1u);
}

TEST(FlattenCurve, EndsThatMeetOnAnOpenSpline) {
    // Vertices a hair apart on an open spline: the edge is the stretch between them, not the
    // whole curve, which would end a unit away from its end vertex.
    const NurbsCurve open =
        nurbs_curve_new(3, {{0, 0, 0}, {1.0 / 3, 0, 0}, {2.0 / 3, 0, 0}, {1, 0, 0}}, std::nullopt,
                        {0, 0, 0, 0, 1, 1, 1, 1});
    const Vec3 start{0, 0, 0}, end{1e-11, 0, 0};
    const auto intervals = nurbs_curve_end_params(open, start, end, true);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_NEAR(intervals[0].first, 0.0, 1e-9);
    EXPECT_NEAR(intervals[0].second, 0.0, 1e-9);
    const auto piece = flatten_curve(Curve{Curve::Nurbs{open}}, start, end, true);
    ASSERT_FALSE(piece.empty());
    EXPECT_LT(distance(piece.back(), end), 1e-9);
    // A circle whose ends stand 1e-5 apart, too far to count as closed, still runs whole
    // between vertices at its ends.
    NurbsCurve gap = testing::nurbs_circle();
    gap.poles.back().y += 1e-5;
    const auto whole = nurbs_curve_end_params(gap, {1, 0, 0}, {1, 0, 0}, true);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], (std::pair<double, double>{0.0, 1.0}));
}

TEST(FlattenCurve, StraightNurbsAndScaleFreeConics) {
    const Curve straight{Curve::Nurbs{nurbs_curve_new(
        3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1})}};
    EXPECT_EQ(flatten_curve(straight, {0, 0, 0}, {3, 0, 0}, true),
              (std::vector<Vec3>{{0, 0, 0}, {3, 0, 0}}));

    const Curve small{Curve::Parabola{1.0, -3, 3, Frame{}}};
    const Curve big{Curve::Parabola{1000.0, -3, 3, Frame{}}};
    const auto a = flatten_curve(small, curve_point(small, -2), curve_point(small, 1.5), true);
    const auto b = flatten_curve(big, curve_point(big, -2), curve_point(big, 1.5), true);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(a.size(), 4u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(b[i].y / 2000.0, a[i].y / 2.0, 1e-9);  // the same parameters
    }
}

TEST(FlattenCurve, ArcsFollowTheirSense) {
    const Curve circle{Curve::Circle{2.0, 0, 2 * kPi, Frame{}}};
    const auto ccw = flatten_curve(circle, {2, 0, 0}, {0, 2, 0}, true);
    const auto cw = flatten_curve(circle, {2, 0, 0}, {0, 2, 0}, false);
    EXPECT_EQ(ccw.front(), (Vec3{2, 0, 0}));
    EXPECT_EQ(ccw.back(), (Vec3{0, 2, 0}));
    EXPECT_GT(cw.size(), ccw.size());  // three quarters against one
    for (const Vec3& p : cw) EXPECT_NEAR(length(p), 2.0, 1e-12);
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

// A NURBS piece is sampled with its knots: its polyline is the sampler's given the curve's
// interior knots, which on splines with short spans differs from the sampler's without them.
TEST(FlattenCurve, NurbsPiecesAreSampledWithTheirKnots) {
    std::mt19937_64 rng(17);
    int differs = 0;
    for (int k = 0; k < 60; ++k) {
        const NurbsCurve c = testing::random_uneven_nurbs(rng, k);
        const auto point = [&c](double t) { return nurbs_curve_point(c, t); };
        const std::vector<double> knots = nurbs_curve_interior_knots(c);
        const auto with = flatten_param_range(point, 0.0, 1.0, knots);
        const auto without = flatten_param_range(point, 0.0, 1.0);
        const std::vector<Vec3> line =
            flatten_curve(Curve{Curve::Nurbs{c}}, point(0.0), point(1.0), true);
        ASSERT_EQ(line.size(), with.size()) << k;
        for (std::size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i], with[i].point) << k;
        if (with != without) ++differs;
    }
    EXPECT_GT(differs, 0);
}

}  // namespace
}  // namespace quillmont
