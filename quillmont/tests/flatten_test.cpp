#include "quillmont/flatten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "quillmont/box_diagonal.hpp"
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
// interior knots, which on splines with short spans differs from the sampler's without them
// (on 7 of these 400).
TEST(FlattenCurve, NurbsPiecesAreSampledWithTheirKnots) {
    std::mt19937_64 rng(17);
    int differs = 0;
    for (int k = 0; k < 400; ++k) {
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

// A degree 5 piece (a draw of the independent-kernel benchmark) whose distance from one chord
// peaks between two of the sampler's probes near the chord's end, above either probe: the
// chords still keep within the tolerance, 0.001 of the box of nine even points.
TEST(FlattenCurve, APieceThatBendsHardNearAChordsEndKeepsToTheTolerance) {
    const NurbsCurve c = nurbs_curve_new(
        5,
        {{0.99699731324057039, 0.9928492570551759, 0.27132845938929617},
         {0.074826059847717147, 0.16300282074552561, 0.045114636294353812},
         {0.17136720889994256, 0.40110198721616636, 0.084681434174193354},
         {0.35431390464238816, 0.35444311308867099, 0.20443018823497333},
         {0.36276539764413523, 0.29017328387929675, 0.26903876953058437},
         {0.76839616188119386, 0.031695583828922527, 0.17456051451821467},
         {0.0085619510446543132, 0.84753483604557267, 0.041528819901037663},
         {0.57775207076735202, 0.6100768074509002, 0.17678029659883757},
         {0.39496943877113677, 0.96953833931386024, 0.064184578951006724},
         {0.47465651889631172, 0.87503340558883869, 0.022610028682537409},
         {0.65355827644739306, 0.58832646330241323, 0.23188964123054293},
         {0.52923930564309185, 0.98978371474241345, 0.29919795629308049},
         {0.70531815891599137, 0.32720465920674124, 0.075428801159825185}},
        std::vector<double>{1.245210915072174, 0.35978700404854619, 1.8017426127265097,
                            1.2157615445630932, 1.5362974339903295, 2.2631332354752711,
                            1.0994873805745784, 1.9166958697590308, 0.56750455155163393,
                            1.5484636984572335, 1.1283678592533288, 0.70003470681332558,
                            0.75747104938748033},
        {0, 0, 0, 0, 0, 0, 0.36639128571372342, 0.50814436934522633, 0.62125298312601118,
         0.84956161106567007, 0.84956161106567007, 0.86125407979999991, 0.91775630443954592, 1, 1,
         1, 1, 1, 1});
    const auto point = [&c](double t) { return nurbs_curve_point(c, t); };
    std::vector<Vec3> probes;
    for (int m = 0; m <= 8; ++m) probes.push_back(point(m * 0.125));
    const double tau = 0.001 * detail::box_diagonal(probes);
    const auto samples = flatten_param_range(point, 0.0, 1.0, nurbs_curve_interior_knots(c));
    double worst = 0.0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        for (int m = 1; m < 400; ++m) {
            const double t = samples[i].t + (samples[i + 1].t - samples[i].t) * m / 400.0;
            worst = std::fmax(
                worst, distance_to_segment(point(t), samples[i].point, samples[i + 1].point));
        }
    }
    EXPECT_LE(worst, tau) << worst / tau << " x the tolerance";
}

}  // namespace
}  // namespace quillmont
