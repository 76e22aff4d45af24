#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/numeric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "quillmont/fault.hpp"
#include "quillmont/nurbs/homogeneous.hpp"
#include "quillmont/tests/nurbs_reference_fixture.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using quillmont::HomogeneousPoint;
using quillmont::NurbsCurve;
using quillmont::Vec3;
using quillmont::testing::expect_near;


// The quadratic of the textbook examples: knots {0,0,0,1,2,3,4,4,5,5,5}, eight poles.
const std::vector<double> kTextbookKnots = {0, 0, 0, 1, 2, 3, 4, 4, 5, 5, 5};

// Basis function N_i at u, read as the x coordinate of the curve whose only nonzero pole is i.
double basis(std::size_t i, double u) {
    std::vector<Vec3> poles(8);
    poles[i] = {1, 0, 0};
    return quillmont::nurbs_curve_point(
               quillmont::nurbs_curve_new(2, poles, std::nullopt, kTextbookKnots), u)
        .x;
}

TEST(NurbsSpanAndBasis, TextbookQuadratic) {
    struct Case {
        double u;
        std::size_t span;
    };
    for (const Case c :
         {Case{0.0, 2}, {0.5, 2}, {1.0, 3}, {2.5, 4}, {3.999, 5}, {4.0, 7}, {5.0, 7}}) {
        EXPECT_EQ(quillmont::nurbs_find_span(7, 2, c.u, kTextbookKnots), c.span) << c.u;
    }
    // u = 5/2: N_{2,2} = 1/8, N_{3,2} = 6/8, N_{4,2} = 1/8, all others 0.
    const double expected[8] = {0, 0, 0.125, 0.75, 0.125, 0, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(basis(i, 2.5), expected[i], 1e-15) << i;
    // At the double knot 4 the curve passes through pole 5.
    EXPECT_NEAR(basis(5, 4.0), 1.0, 1e-15);
}

TEST(NurbsSpanSearch, EndsOnNanAndNonMonotoneKnots) {
    // A NaN parameter returns the first bisection midpoint.
    EXPECT_EQ(quillmont::nurbs_find_span(7, 2, quillmont::kNan, kTextbookKnots), (2u + 8u) / 2u);
    const std::vector<std::vector<double>> hostile = {
        {0, 0, 0, 5, 1, 3, 2, 4, 4, 9, 9},           // not monotone
        {0, 0, 0, quillmont::kNan, 2, quillmont::kNan, quillmont::kNan, 4, 5, 5, 5},  // NaN inside
        {quillmont::kNan, quillmont::kNan, quillmont::kNan, 1, 2, 3, 4, 4, quillmont::kNan, quillmont::kNan, quillmont::kNan},
        {5, 5, 5, 4, 3, 2, 1, 0, 0, 0, 0},  // reversed
    };
    for (const auto& knots : hostile) {
        for (const double t : {-1.0, 0.0, 0.7, 2.5, 3.3, 4.0, 5.0, 9.0, quillmont::kNan}) {
            const std::size_t k = quillmont::nurbs_find_span(7, 2, t, knots);
            EXPECT_GE(k, 2u);
            EXPECT_LE(k, 7u);
        }
        // Evaluation on such records ends too, without leaving the lists.
        const NurbsCurve c =
            quillmont::nurbs_curve_new(2, std::vector<Vec3>(8, Vec3{1, 2, 3}), std::nullopt, knots);
        for (const double t : {-1.0, 0.7, 3.3, quillmont::kNan}) (void)quillmont::nurbs_curve_point(c, t);
        (void)quillmont::nurbs_curve_closest_param(c, {0, 0, 0});
        (void)quillmont::nurbs_curve_clamped(c);
        (void)quillmont::nurbs_curve_interior_knots(c);
    }
}

TEST(NurbsSpanSearch, RefusesListsTooShort) {
    const std::vector<double> knots = {0, 0, 1, 1};
    EXPECT_THROW((void)quillmont::nurbs_find_span(3, 1, 0.5, knots), quillmont::InternalFault);
    EXPECT_THROW((void)quillmont::nurbs_find_span(1, 2, 0.5, knots), quillmont::InternalFault);
    std::vector<HomogeneousPoint> pts(2);
    EXPECT_THROW((void)quillmont::nurbs_de_boor(pts, 2, 2, 0.5, knots), quillmont::InternalFault);
    EXPECT_THROW((void)quillmont::nurbs_de_boor(pts, 1, 3, 0.5, knots), quillmont::InternalFault);
    EXPECT_NO_THROW((void)quillmont::nurbs_de_boor(pts, 1, 1, 0.5, knots));
}

TEST(NurbsKnotInsertion, TextbookCubic) {
    // Cubic, knots {0,0,0,0,1,2,3,4,5,5,5,5}, insert 5/2 into span 5: the new poles are
    // Q3 = 5/6 P3 + 1/6 P2, Q4 = 1/2 P4 + 1/2 P3, Q5 = 1/6 P5 + 5/6 P4.
    std::vector<double> knots = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};
    std::vector<Vec3> P;
    std::vector<HomogeneousPoint> Q;
    for (int i = 0; i < 8; ++i) {
        P.push_back({1.0 * i, std::sin(i), 0.25 * i * i});
        Q.push_back({P.back().x, P.back().y, P.back().z, 1.0});
    }
    ASSERT_TRUE(quillmont::nurbs_insert_knot(3, 2.5, knots, Q));
    EXPECT_EQ(knots, (std::vector<double>{0, 0, 0, 0, 1, 2, 2.5, 3, 4, 5, 5, 5, 5}));
    ASSERT_EQ(Q.size(), 9u);
    const std::vector<Vec3> poles = quillmont::dehomogenize_points(Q);
    const Vec3 expected[9] = {P[0],
                              P[1],
                              P[2],
                              P[3] * (5.0 / 6) + P[2] * (1.0 / 6),
                              (P[4] + P[3]) * 0.5,
                              P[5] * (1.0 / 6) + P[4] * (5.0 / 6),
                              P[5],
                              P[6],
                              P[7]};
    for (int i = 0; i < 9; ++i) expect_near(poles[i], expected[i], 1e-14);
}

TEST(NurbsKnotInsertion, KeepsShapeAndRefusesWhatItCannot) {
    std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 4, 5, 5, 5};
    std::vector<Vec3> P;
    for (int i = 0; i < 8; ++i) P.push_back({1.0 * i, std::cos(i), 0.1 * i});
    const NurbsCurve before = quillmont::nurbs_curve_new(2, P, std::nullopt, knots);

    std::vector<HomogeneousPoint> Q;
    for (const Vec3& p : P) Q.push_back({p.x, p.y, p.z, 1.0});
    ASSERT_TRUE(quillmont::nurbs_insert_knot(2, 4.0, knots, Q));  // already there: mult 3
    const NurbsCurve after = quillmont::nurbs_curve_new(2, quillmont::dehomogenize_points(Q),
                                                        quillmont::point_weights(Q), knots);
    ASSERT_TRUE(quillmont::nurbs_curve_is_valid(after));
    for (double t = 0; t <= 5.0; t += 0.125) {
        expect_near(quillmont::nurbs_curve_point(after, t), quillmont::nurbs_curve_point(before, t),
                    1e-13);
    }

    // Before the domain, empty or short lists, NaN: false and nothing changes.
    const auto unchanged = [](std::size_t p, double x, std::vector<double> k,
                              std::vector<HomogeneousPoint> q) {
        const auto k0 = k;
        const auto q0 = q;
        EXPECT_FALSE(quillmont::nurbs_insert_knot(p, x, k, q));
        EXPECT_EQ(k, k0);
        EXPECT_EQ(q, q0);
    };
    const std::vector<HomogeneousPoint> four(4, HomogeneousPoint{1, 1, 1, 1});
    unchanged(3, -1e-11, {0, 0, 0, 0, 1, 1, 1, 1}, four);
    unchanged(3, quillmont::kNan, {0, 0, 0, 0, 1, 1, 1, 1}, four);
    unchanged(3, 0.5, {0, 0, 0, 0, 1, 1, 1, 1}, {});
    unchanged(3, 0.5, {0, 0, 0, 0}, four);              // knot count ≤ point count
    unchanged(3, 0.5, {0, 0, 0, 0, 1, 1}, four);        // too short for the blend
    unchanged(4, 0.5, {0, 0, 0, 0, 1, 1, 1, 1}, four);  // degree above point count − 1
}

TEST(NurbsReference, CurvePointsKnotInsertionAndProjections) {
    const auto& ref = nurbs_fixture::reference();
    ASSERT_EQ(ref.curves.size(), 5u);
    for (const auto& rc : ref.curves) {
        SCOPED_TRACE(rc.name);
        const NurbsCurve& c = rc.curve;
        ASSERT_TRUE(quillmont::nurbs_curve_is_valid(c));
        ASSERT_EQ(rc.points.size(), 13u);
        for (const auto& s : rc.points)
            expect_near(quillmont::nurbs_curve_point(c, s.t), s.p, 1e-12);
        // Relative evaluation far from the coordinate origin gives the same differences.
        const Vec3 origin = c.poles.front();
        for (const auto& s : rc.points) {
            expect_near(quillmont::nurbs_curve_point_rel(c, s.t, origin), s.p - origin, 1e-12);
        }

        std::vector<double> knots = c.knots;
        std::vector<HomogeneousPoint> q;
        for (std::size_t i = 0; i < c.poles.size(); ++i) {
            const Vec3& p = c.poles[i];
            const double w = c.weights[i];
            q.push_back({p.x * w, p.y * w, p.z * w, w});
        }
        ASSERT_TRUE(quillmont::nurbs_insert_knot(c.degree, rc.inserted, knots, q));
        ASSERT_EQ(q.size(), rc.after_insertion.size());
        const auto poles = quillmont::dehomogenize_points(q);
        const auto weights = quillmont::point_weights(q);
        for (std::size_t i = 0; i < q.size(); ++i) {
            expect_near(poles[i], rc.after_insertion[i].p, 1e-12);
            EXPECT_NEAR(weights[i], rc.after_insertion[i].w, 1e-14);
        }

        ASSERT_EQ(rc.projections.size(), 3u);
        // Squared distances flatten out at the minimum, so the parameter is as good as the
        // distance comparisons allow; the point found is at least as near as the reference's.
        for (const auto& pr : rc.projections) {
            const double t = quillmont::nurbs_curve_closest_param(c, pr.target);
            EXPECT_NEAR(t, pr.t, 1e-8);
            EXPECT_LE(
                quillmont::distance(quillmont::nurbs_curve_point(c, t), pr.target),
                quillmont::distance(quillmont::nurbs_curve_point(c, pr.t), pr.target) + 1e-15);
        }
    }
}

TEST(NurbsCurve, ConstructionAndValidity) {
    const NurbsCurve c =
        quillmont::nurbs_curve_new(1, {{0, 0, 0}, {4, 0, 0}}, std::nullopt, {0, 0, 1, 1});
    EXPECT_EQ(c.weights, (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(quillmont::nurbs_curve_is_valid(c));
    const NurbsCurve kept = quillmont::nurbs_curve_new(1, {{0, 0, 0}, {4, 0, 0}},
                                                       std::vector<double>{2.0}, {0, 0, 1, 1});
    EXPECT_EQ(kept.weights, (std::vector<double>{2.0}));
    EXPECT_FALSE(quillmont::nurbs_curve_is_valid(kept));

    // Degree 1: P(0.25) = 0.75 P0 + 0.25 P1; parameters outside the domain are clamped.
    expect_near(quillmont::nurbs_curve_point(c, 0.25), {1, 0, 0}, 1e-15);
    EXPECT_EQ(quillmont::nurbs_curve_point(c, -5), (Vec3{0, 0, 0}));
    EXPECT_EQ(quillmont::nurbs_curve_point(c, 7), (Vec3{4, 0, 0}));

    // Invalid records give the first pole (relative: minus the origin), or the origin.
    const Vec3 o{1, 1, 1};
    for (const NurbsCurve& bad : {
             quillmont::nurbs_curve_new(0, {{3, 4, 5}, {1, 1, 1}}, std::nullopt, {0, 0, 1}),
             quillmont::nurbs_curve_new(1, {{3, 4, 5}, {1, 1, 1}}, std::nullopt, {0, 1, 1}),
             quillmont::nurbs_curve_new(2, {{3, 4, 5}, {1, 1, 1}}, std::nullopt, {0, 0, 0, 1, 1}),
             quillmont::nurbs_curve_new(std::numeric_limits<std::size_t>::max(),
                                        {{3, 4, 5}, {1, 1, 1}}, std::nullopt, {0, 1}),
         }) {
        EXPECT_FALSE(quillmont::nurbs_curve_is_valid(bad));
        EXPECT_EQ(quillmont::nurbs_curve_point(bad, 0.5), (Vec3{3, 4, 5}));
        EXPECT_EQ(quillmont::nurbs_curve_point_rel(bad, 0.5, o), (Vec3{2, 3, 4}));
    }
    const NurbsCurve empty = quillmont::nurbs_curve_new(1, {}, std::nullopt, {});
    EXPECT_EQ(quillmont::nurbs_curve_point(empty, 0.5), (Vec3{}));
    EXPECT_EQ(quillmont::nurbs_curve_point_rel(empty, 0.5, o), (Vec3{-1, -1, -1}));
    EXPECT_EQ(quillmont::nurbs_curve_domain(empty), (std::pair{0.0, 0.0}));
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(empty, o), 0.0);
    EXPECT_TRUE(quillmont::nurbs_curve_interior_knots(empty).empty());
    EXPECT_FALSE(quillmont::nurbs_curve_clamped(empty).has_value());
}

TEST(NurbsCurve, UniformWeightsCancelAndVanishingWeightGivesOrigin) {
    const auto& rc = nurbs_fixture::reference().curves.front();  // non-rational cubic
    NurbsCurve doubled = rc.curve;
    for (double& w : doubled.weights) w = 2.0;
    for (const auto& s : rc.points) {
        expect_near(quillmont::nurbs_curve_point(doubled, s.t),
                    quillmont::nurbs_curve_point(rc.curve, s.t), 1e-13);
    }
    const NurbsCurve zero = quillmont::nurbs_curve_new(1, {{1, 2, 3}, {4, 5, 6}},
                                                       std::vector<double>{0, 0}, {0, 0, 1, 1});
    EXPECT_EQ(quillmont::nurbs_curve_point(zero, 0.5), (Vec3{0, 0, 0}));
    EXPECT_EQ(quillmont::nurbs_curve_point_rel(zero, 0.5, {1, 1, 1}), (Vec3{0, 0, 0}));
}

TEST(NurbsCurve, HighDegreeUsesHeapBufferAndStaysExact) {
    // Degree 17 Bezier (18 poles) of the line x = t: poles i/17.
    std::vector<Vec3> poles;
    for (int i = 0; i < 18; ++i) poles.push_back({i / 17.0, 0, 0});
    std::vector<double> knots(18, 0.0);
    knots.insert(knots.end(), 18, 1.0);
    const NurbsCurve c = quillmont::nurbs_curve_new(17, poles, std::nullopt, knots);
    for (const double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
        EXPECT_NEAR(quillmont::nurbs_curve_point(c, t).x, t, 1e-15);
    }
}

// The triangle laid out for a compile-time degree computes what the loops over a run-time
// degree compute, factor for factor and point for point.
TEST(NurbsTriangle, CompiledDegreesGiveTheLoopsBits) {
    namespace nd = quillmont::nurbs_detail;
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    const auto check = [&](auto degree) {
        constexpr std::size_t p = decltype(degree)::value;
        SCOPED_TRACE(testing::Message() << "degree " << p);
        std::vector<double> knots;
        for (std::size_t i = 0; i < 2 * p + 2; ++i) knots.push_back(0.1 * i + 0.03 * (i % 3));
        const std::size_t k = p;
        const double t = 0.5 * (knots[k] + knots[k + 1]) + 0.001;
        std::array<double, nd::alpha_count(p) + 1> fixed{}, loop{};
        nd::fill_alphas(fixed.data(), degree, k, t, knots.data());
        nd::fill_alphas(loop.data(), std::size_t{p}, k, t, knots.data());
        for (std::size_t i = 0; i < nd::alpha_count(p); ++i) EXPECT_EQ(bits(fixed[i]), bits(loop[i]));
        std::array<nd::Packed, p + 1> a{}, b{};
        for (std::size_t j = 0; j <= p; ++j) {
            a[j] = b[j] = nd::pack_weighted({0.7 * j, std::sin(1.0 * j), 0.2 - 0.1 * j},
                                            0.6 + 0.1 * static_cast<double>(j % 4));
        }
        nd::apply_alphas(a.data(), degree, fixed.data());
        nd::apply_alphas(b.data(), std::size_t{p}, loop.data());
        for (int lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(bits(a[p].xy[lane]), bits(b[p].xy[lane]));
            EXPECT_EQ(bits(a[p].zw[lane]), bits(b[p].zw[lane]));
        }
    };
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        (check(nd::Degree<P + 1>{}), ...);
    }(std::make_index_sequence<nd::kMaxFixedDegree>{});
}

TEST(NurbsClamping, UnclampedBecomesClampedAndClampedGivesNone) {
    std::vector<Vec3> poles = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}};
    const NurbsCurve open = quillmont::nurbs_curve_new(3, poles, std::vector<double>{1, 2, 0.5, 1},
                                                       {0, 1, 2, 3, 4, 5, 6, 7});
    const auto clamped = quillmont::nurbs_curve_clamped(open);
    ASSERT_TRUE(clamped.has_value());
    EXPECT_EQ(clamped->knots, (std::vector<double>{3, 3, 3, 3, 4, 4, 4, 4}));
    EXPECT_EQ(clamped->poles.size(), 4u);
    for (double t = 3; t <= 4; t += 1.0 / 16) {
        expect_near(quillmont::nurbs_curve_point(*clamped, t),
                    quillmont::nurbs_curve_point(open, t), 1e-13);
    }
    EXPECT_FALSE(quillmont::nurbs_curve_clamped(*clamped).has_value());

    // The reference's unclamped cubic: domain [3, 6] kept, ends of multiplicity 4.
    const auto& rc = nurbs_fixture::reference().curves.back();
    ASSERT_EQ(rc.name, "cubic_unclamped");
    const auto c2 = quillmont::nurbs_curve_clamped(rc.curve);
    ASSERT_TRUE(c2.has_value());
    EXPECT_EQ(c2->knots, (std::vector<double>{3, 3, 3, 3, 4, 5, 6, 6, 6, 6}));
    for (const auto& s : rc.points) expect_near(quillmont::nurbs_curve_point(*c2, s.t), s.p, 1e-12);
}

TEST(NurbsInteriorKnots, DistinctBreaksInsideTheDomain) {
    const auto interior = [](std::size_t p, std::vector<double> knots) {
        const std::size_t n = knots.size() - p - 1;
        return quillmont::nurbs_curve_interior_knots(
            quillmont::nurbs_curve_new(p, std::vector<Vec3>(n), std::nullopt, knots));
    };
    EXPECT_TRUE(interior(3, {0, 0, 0, 0, 1, 1, 1, 1}).empty());
    EXPECT_EQ(interior(2, {0, 0, 0, 0.5, 0.5, 1, 1, 1}), (std::vector<double>{0.5}));
    EXPECT_EQ(interior(2, kTextbookKnots), (std::vector<double>{1, 2, 3, 4}));
    // Within 1e-9 of the domain's length of a kept value or an end: not a new break.
    EXPECT_EQ(interior(2, {0, 0, 0, 0.5, 0.5 + 1e-11, 1 - 1e-11, 1, 1}),
              (std::vector<double>{0.5}));
}

TEST(NurbsKnotMultiplicities, ExpandsAndRefusesOversizedSums) {
    const std::vector<double> values = {0, 1, 2};
    const std::vector<std::uint64_t> mults = {3, 1};
    EXPECT_EQ(quillmont::expand_knot_multiplicities(values, mults, 100),
              (std::vector<double>{0, 0, 0, 1}));
    const std::vector<std::uint64_t> with_zero = {2, 0, 2};
    EXPECT_EQ(quillmont::expand_knot_multiplicities(values, with_zero, 4),
              (std::vector<double>{0, 0, 2, 2}));
    // A sum beyond the limit, or one that would wrap around, is refused.
    EXPECT_TRUE(quillmont::expand_knot_multiplicities(values, with_zero, 3).empty());
    const std::vector<std::uint64_t> huge = {std::numeric_limits<std::uint64_t>::max(), 2, 2};
    EXPECT_TRUE(quillmont::expand_knot_multiplicities(values, huge, 1000).empty());
}

TEST(NurbsClosestParam, RefinesFromTheBestSample) {
    const NurbsCurve line =
        quillmont::nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}}, std::nullopt, {0, 0, 1, 1});
    // 64 samples: the best is 19/64; the refinement lands within (1/64)·2^-39 of 0.3.
    const auto r = quillmont::nurbs_curve_refine_closest(line, {0.3, 0, 0}, 0, 1, 64, 19.0 / 64,
                                                         std::pow(0.3 - 19.0 / 64, 2));
    EXPECT_NEAR(r.first, 0.3, std::ldexp(1.0 / 64, -39));
    EXPECT_NEAR(quillmont::nurbs_curve_closest_param(line, {0.3, 0, 0}), 0.3,
                std::ldexp(1.0 / 64, -39));
    // Beyond an end of an open curve: only that end is refined.
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(line, {-2, 1, 0}), 0.0);
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(line, {3, 1, 0}), 1.0);
    // The refinement never ends farther from the target than its start.
    const auto& rc = nurbs_fixture::reference().curves[1];
    const auto [a, b] = quillmont::nurbs_curve_domain(rc.curve);
    for (const auto& pr : rc.projections) {
        const double t0 = pr.t + 0.01 * (b - a);
        const double d0 =
            quillmont::distance_squared(quillmont::nurbs_curve_point(rc.curve, t0), pr.target);
        const auto [t, d] =
            quillmont::nurbs_curve_refine_closest(rc.curve, pr.target, a, b, 64, t0, d0);
        EXPECT_LE(d, d0);
        EXPECT_LE(std::fabs(t - t0), 2 * (b - a) / 64);
    }
}

TEST(NurbsClosestParam, TargetsOnTheEndsAnswerTheEarliestExactSample) {
    // Ends of an open polyline answer its ends.
    const NurbsCurve line =
        quillmont::nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}}, std::nullopt, {0, 0, 1, 1});
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(line, {0, 0, 0}), 0.0);
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(line, {1, 0, 0}), 1.0);
    // A polyline that passes its own end earlier, at the sample t = 1 (16 of 64 over [0, 4]):
    // that earlier sample is the answer, not the end.
    const NurbsCurve back = quillmont::nurbs_curve_new(1, {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}},
                                                       std::nullopt, {0, 0, 2, 4, 4});
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(back, {1, 0, 0}), 1.0);
    // A closed polyline: its shared end point answers the start.
    const NurbsCurve ring = quillmont::nurbs_curve_new(
        1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, std::nullopt, {0, 0, 1, 2, 3, 3});
    EXPECT_EQ(quillmont::nurbs_curve_closest_param(ring, {0, 0, 0}), 0.0);
}

TEST(NurbsClosestParam, ClosedCurveRefinesBothEnds) {
    // A closed quadratic loop (first pole = last pole); the target lies near the seam, just
    // off the end side: the end b wins with a strictly smaller distance.
    const std::vector<Vec3> poles = {{0, 0, 0},  {1, 0, 0},  {1, 1, 0}, {0, 1, 0},
                                     {-1, 1, 0}, {-1, 0, 0}, {0, 0, 0}};
    const NurbsCurve loop =
        quillmont::nurbs_curve_new(2, poles, std::nullopt, {0, 0, 0, 1, 2, 3, 4, 5, 5, 5});
    const double t_end = quillmont::nurbs_curve_closest_param(loop, {-0.01, 0.001, 0});
    EXPECT_GT(t_end, 4.9);
    const double t_start = quillmont::nurbs_curve_closest_param(loop, {0.01, -0.001, 0});
    EXPECT_LT(t_start, 0.1);
}

}  // namespace

namespace {

// The nearest point lies on a fast-moving stretch that the samples step over, while a farther
// stretch wins the sampling: refining the best few local minima finds it. Reference parameter
// from an independent kernel.
TEST(NurbsCurveClosestParam, FindsANearestPointTheSamplesStepOver) {
    const quillmont::NurbsCurve c =
        quillmont::nurbs_curve_new(3, {{-1, 1, 0}, {2, -2, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}},
                                   std::nullopt, {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
    const double t = quillmont::nurbs_curve_closest_param(c, {0, 0, 0});
    EXPECT_NEAR(t, 0.067873484174957838, 1e-9);
    EXPECT_NEAR(quillmont::length(quillmont::nurbs_curve_point(c, t)), 0.018227436620289823, 1e-12);
    // Targets on the curve keep their own parameter, wherever the samples fall.
    for (const double s : {0.0679, 0.26, 0.5, 0.89, 1.0}) {
        EXPECT_NEAR(quillmont::nurbs_curve_closest_param(c, quillmont::nurbs_curve_point(c, s)), s,
                    1e-9);
    }
}

// A hairpin whose two legs both fit between two samples (a draw of the independent-kernel
// benchmark): its chord is short, so half of it understates how far the curve there strays,
// and a target on one leg came back on the other, 2.4e-4 away.
TEST(NurbsCurveClosestParam, FindsATargetOnAHairpinBetweenTwoSamples) {
    const quillmont::NurbsCurve c = quillmont::nurbs_curve_new(
        2,
        {{0.7862769188358173, 0.67929409301938881, 0.25203549483735349},
         {0.97708367809071639, 0.59572968612654287, 0.032053449211900467},
         {0.22936422838113182, 0.083897763605342596, 0.17601927666309042},
         {0.7716223178334356, 0.91856460752996183, 0.11904080013879947},
         {0.98975060079801247, 0.72099589840896694, 0.04529571769376637},
         {0.61902209262834296, 0.47939386980694476, 0.15098599986785466},
         {0.5376785845491896, 0.070546597346323361, 0.26859123076765595},
         {0.69547402408737946, 0.93524581041442933, 0.028611252792027177},
         {0.95334769649719442, 0.41610212009773873, 0.22944744178571189},
         {0.64465603441740227, 0.13466830855807829, 0.28991052189297106}},
        std::nullopt, {0, 0, 0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1, 1, 1});
    const double s = 0.66229292669206652;
    const quillmont::Vec3 x = quillmont::nurbs_curve_point(c, s);
    const double t = quillmont::nurbs_curve_closest_param(c, x);
    EXPECT_NEAR(t, s, 1e-9);
    EXPECT_LE(quillmont::distance(quillmont::nurbs_curve_point(c, t), x), 1e-12);
}

// A span of 5e-5 between two knots turns the curve round a near corner, fast on either side: a
// target on the curve just past it came back on the far side of the corner, 6.2e-4 away, since
// the refinements from the sub-samples could not reach a valley that close to the knot. A draw
// of the independent-kernel benchmark.
TEST(NurbsCurveClosestParam, FindsATargetJustPastANearCorner) {
    const quillmont::NurbsCurve c = quillmont::nurbs_curve_new(
        2,
        {{0.18837249762227057, 0.43421734458359773, 0.1466424762168109},
         {0.71714606351399501, 0.86043301878435741, 0.20000781108362745},
         {0.72103624745264894, 0.95228501662808673, 0.16377731812594634},
         {0.32518489721900395, 0.90019738023707774, 0.20039260043134624},
         {0.59744515319277369, 0.66162526432865287, 0.034969318799811105},
         {0.193361516160132, 0.57942057505119671, 0.17692658198631814},
         {0.1909133469487462, 0.51388413776927322, 0.06077730356213485},
         {0.95567969689367138, 0.91032535749578758, 0.25904343567217564},
         {0.52332555058494368, 0.46712201691084493, 0.2666313338987874},
         {0.45869804971650902, 0.18072663126546784, 0.19805594692933653},
         {0.96211635032120524, 0.84859979586667778, 0.20323880967434349},
         {0.27272004629773972, 0.82517208639304751, 0.2188797149462362},
         {0.70101528147790793, 0.21245976638338387, 0.2602963076499149},
         {0.067191653074017976, 0.40952238932062002, 0.14055784862244228},
         {0.58590001342053488, 0.15599681513837488, 0.084901780992146236},
         {0.81032821074311467, 0.73966638225806469, 0.29764885116263862},
         {0.87423359991331506, 0.50086753372970583, 0.29199665235797539},
         {0.10292112045591706, 0.024084785869174178, 0.042241015007691333},
         {0.89124370030850286, 0.60068196456684375, 0.015581512502813847},
         {0.50909028829438641, 0.69331241011520084, 0.17196933087909255}},
        std::nullopt,
        {0,
         0,
         0,
         0.045743960268856403,
         0.09106742022626052,
         0.14366394405388358,
         0.23289451093738439,
         0.33342717458922688,
         0.36572960215742362,
         0.48021951415121089,
         0.54490932685416604,
         0.60817019712430365,
         0.65988089443132991,
         0.6791533402851414,
         0.75835319940139367,
         0.75840578959679383,
         0.7905279676913517,
         0.79598490143172018,
         0.90089129722883055,
         0.95131014636189604,
         1,
         1,
         1});
    const double s = 0.7584355755301434;
    const quillmont::Vec3 x = quillmont::nurbs_curve_point(c, s);
    const double t = quillmont::nurbs_curve_closest_param(c, x);
    EXPECT_LE(quillmont::distance(quillmont::nurbs_curve_point(c, t), x), 1e-12);
}

}  // namespace

namespace {

// The nearest distance by brute force: 256 even samples in every knot span, each of their local
// minima narrowed by golden sections within its two neighbouring steps.
double brute_curve_distance(const NurbsCurve& c, const Vec3& x) {
    constexpr int kPerSpan = 256;
    const auto dist = [&](double t) {
        return quillmont::distance(quillmont::nurbs_curve_point(c, t), x);
    };
    std::vector<double> t;
    for (std::size_t k = c.degree; k < c.poles.size(); ++k) {
        const double u0 = c.knots[k];
        const double u1 = c.knots[k + 1];
        if (!(u1 > u0)) continue;
        for (int i = 0; i < kPerSpan; ++i) t.push_back(u0 + (u1 - u0) * i / kPerSpan);
    }
    t.push_back(c.knots[c.poles.size()]);
    std::vector<double> d;
    for (const double u : t) d.push_back(dist(u));
    double best = std::fmin(d.front(), d.back());
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (!(d[i] <= d[i - 1] && d[i] <= d[i + 1])) continue;
        double a = t[i - 1];
        double b = t[i + 1];
        for (int k = 0; k < 80; ++k) {
            const double m1 = b - g * (b - a);
            const double m2 = a + g * (b - a);
            if (dist(m1) < dist(m2)) {
                b = m2;
            } else {
                a = m1;
            }
        }
        best = std::fmin(best, dist(0.5 * (a + b)));
    }
    return best;
}

// A tally against brute force over random curves, whose loops, fast stretches and short knot
// spans pass targets between the search's samples: targets on the curve, 0.05 off it across its
// tangent, and a few curve sizes away. None may end farther than the brute-force distance by
// more than a billionth of it (or of the unit size).
TEST(NurbsCurveClosestParam, RandomTallyAgainstBruteForce) {
    struct Family {
        const char* name;
        int curves;
        NurbsCurve (*make)(std::mt19937_64&, int);
    };
    const Family families[] = {
        {"cubic, even knots", 120,
         [](std::mt19937_64& rng, int k) {
             return quillmont::testing::random_cubic_nurbs(rng, 4 + k % 16, k % 2 != 0);
         }},
        {"degree 2 to 5, uneven knots", 160, quillmont::testing::random_uneven_nurbs},
    };
    std::mt19937_64 rng(20261228);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Family& family : families) {
        int miss[3] = {0, 0, 0};
        int count[3] = {0, 0, 0};
        double worst = 0;
        for (int k = 0; k < family.curves; ++k) {
            const NurbsCurve c = family.make(rng, k);
            for (int j = 0; j < 15; ++j) {
                const int kind = j % 3;  // on, off, far
                const double s = unit(rng);
                Vec3 x = quillmont::nurbs_curve_point(c, s);
                if (kind == 1) {
                    const Vec3 tangent = quillmont::nurbs_curve_point(c, std::fmin(s + 1e-6, 1.0)) -
                                         quillmont::nurbs_curve_point(c, std::fmax(s - 1e-6, 0.0));
                    Vec3 r{unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5};
                    r = r -
                        tangent * (quillmont::dot(r, tangent) / quillmont::dot(tangent, tangent));
                    x = x + r * (0.05 / quillmont::length(r));
                } else if (kind == 2) {
                    x = {-3 + 7 * unit(rng), -3 + 7 * unit(rng), -3 + 7 * unit(rng)};
                }
                const double t = quillmont::nurbs_curve_closest_param(c, x);
                const double ours = quillmont::distance(quillmont::nurbs_curve_point(c, t), x);
                const double brute = brute_curve_distance(c, x);
                const double excess = (ours - brute) / (1.0 + brute);
                worst = std::fmax(worst, excess);
                ++count[kind];
                if (excess > 1e-9) ++miss[kind];
            }
        }
        EXPECT_EQ(miss[0], 0) << family.name << ": of " << count[0]
                              << " targets on the curve; worst " << worst;
        EXPECT_EQ(miss[1], 0) << family.name << ": of " << count[1] << " targets 0.05 off";
        EXPECT_EQ(miss[2], 0) << family.name << ": of " << count[2] << " far targets";
    }
}

}  // namespace
