#include "quillmont/nurbs/bezier_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont/tests/nurbs_reference_fixture.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using quillmont::BezierSegment;
using quillmont::BezierSpan;
using quillmont::NurbsCurve;
using quillmont::Vec3;
using quillmont::testing::expect_near;

// Every span's segment agrees with the curve over its interval, and the intervals adjoin.
void expect_spans_follow(const NurbsCurve& c, const std::vector<BezierSpan>& spans, double tol) {
    ASSERT_FALSE(spans.empty());
    const auto [a, b] = quillmont::nurbs_curve_domain(c);
    EXPECT_EQ(spans.front().t0, a);
    EXPECT_EQ(spans.back().t1, b);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(spans[i].t0, spans[i - 1].t1);
        }
        for (double u = 0; u <= 1; u += 0.0625) {
            const double t = spans[i].t0 + u * (spans[i].t1 - spans[i].t0);
            expect_near(quillmont::eval_rational_cubic_bezier(spans[i].segment, u),
                        quillmont::nurbs_curve_point(c, t), tol);
        }
    }
}

std::vector<Vec3> some_poles(int n) {
    std::vector<Vec3> p;
    for (int i = 0; i < n; ++i) p.push_back({1.0 * i, std::sin(1.3 * i) * 2, 0.2 * i * i});
    return p;
}

TEST(NurbsToBeziers, TextbookQuadraticDecomposition) {
    // Knots {0,0,0,1,2,3,4,4,5,5,5}: five quadratic Bezier pieces whose ends are the midpoints
    // of neighbouring poles at the simple knots and pole 5 at the double knot 4.
    const auto P = some_poles(8);
    const NurbsCurve c =
        quillmont::nurbs_curve_new(2, P, std::nullopt, {0, 0, 0, 1, 2, 3, 4, 4, 5, 5, 5});
    const auto mid = [&](int i, int j) { return (P[i] + P[j]) * 0.5; };
    const Vec3 pieces[5][3] = {{P[0], P[1], mid(1, 2)},
                               {mid(1, 2), P[2], mid(2, 3)},
                               {mid(2, 3), P[3], mid(3, 4)},
                               {mid(3, 4), P[4], P[5]},
                               {P[5], P[6], P[7]}};
    const auto spans = quillmont::nurbs_curve_to_beziers(c);
    ASSERT_EQ(spans.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(spans[i].t0, i);
        EXPECT_EQ(spans[i].t1, i + 1);
        const auto& q = pieces[i];
        // Degree raised: Q0, Q0/3 + 2·Q1/3, 2·Q1/3 + Q2/3, Q2.
        const Vec3 expected[4] = {q[0], q[0] * (1.0 / 3) + q[1] * (2.0 / 3),
                                  q[1] * (2.0 / 3) + q[2] * (1.0 / 3), q[2]};
        for (int k = 0; k < 4; ++k) {
            expect_near(spans[i].segment.poles[k], expected[k], 1e-14);
            EXPECT_EQ(spans[i].segment.weights[k], 1.0);
        }
    }
    expect_spans_follow(c, spans, 1e-13);
}

TEST(NurbsToBeziers, ReferenceDecompositionOfCubics) {
    for (const auto& rc : nurbs_fixture::reference().curves) {
        SCOPED_TRACE(rc.name);
        const auto spans = quillmont::nurbs_curve_to_beziers(rc.curve);
        if (!rc.bezier_arcs.empty()) {
            ASSERT_EQ(spans.size(), rc.bezier_arcs.size());
            for (const auto& [index, arc] : rc.bezier_arcs) {
                const BezierSegment& seg = spans[static_cast<std::size_t>(index)].segment;
                ASSERT_EQ(arc.size(), 4u);
                for (int k = 0; k < 4; ++k) {
                    expect_near(seg.poles[k], arc[k].p, 1e-12);
                    // Weights compared up to the common scale of a homogeneous piece.
                    EXPECT_NEAR(seg.weights[k] / seg.weights[0], arc[k].w / arc[0].w, 1e-13);
                }
            }
        }
        if (rc.curve.degree == 3) {
            expect_spans_follow(rc.curve, spans, 1e-12);
        } else {
            // Degree 5: eight straight pieces per span through the curve's points.
            EXPECT_EQ(spans.size(),
                      8 * (quillmont::nurbs_curve_interior_knots(rc.curve).size() + 1));
            for (const auto& s : spans) {
                EXPECT_EQ(s.segment,
                          quillmont::straight_cubic(quillmont::nurbs_curve_point(rc.curve, s.t0),
                                                    quillmont::nurbs_curve_point(rc.curve, s.t1)));
            }
        }
    }
}

TEST(NurbsToBeziers, ShapesOfThePart) {
    const auto P = some_poles(5);
    // Two cubic spans reproduce the curve exactly.
    const NurbsCurve two = quillmont::nurbs_curve_new(3, P, std::vector<double>{1, 2, 0.5, 1, 3},
                                                      {0, 0, 0, 0, 1, 2, 2, 2, 2});
    const auto s2 = quillmont::nurbs_curve_to_beziers(two);
    ASSERT_EQ(s2.size(), 2u);
    expect_spans_follow(two, s2, 1e-13);

    // One quadratic span: inner control points Q0 + 2/3 (Q1 − Q0), Q2 + 2/3 (Q1 − Q2) in
    // homogeneous form, end weights those of the quadratic.
    const std::vector<double> w = {1, 0.5, 2};
    const NurbsCurve quad =
        quillmont::nurbs_curve_new(2, {P[0], P[1], P[2]}, w, {0, 0, 0, 1, 1, 1});
    const auto sq = quillmont::nurbs_curve_to_beziers(quad);
    ASSERT_EQ(sq.size(), 1u);
    const double w1 = w[0] + 2.0 / 3 * (w[1] - w[0]);
    const double w2 = w[2] + 2.0 / 3 * (w[1] - w[2]);
    EXPECT_NEAR(sq[0].segment.weights[0], 1, 1e-15);
    EXPECT_NEAR(sq[0].segment.weights[1], w1, 1e-15);
    EXPECT_NEAR(sq[0].segment.weights[2], w2, 1e-15);
    EXPECT_NEAR(sq[0].segment.weights[3], 2, 1e-15);
    expect_near(sq[0].segment.poles[1],
                (P[0] * w[0] + (P[1] * w[1] - P[0] * w[0]) * (2.0 / 3)) * (1 / w1), 1e-14);
    expect_near(sq[0].segment.poles[2],
                (P[2] * w[2] + (P[1] * w[1] - P[2] * w[2]) * (2.0 / 3)) * (1 / w2), 1e-14);
    expect_spans_follow(quad, sq, 1e-13);

    // Degree 1, three poles: two straight cubics.
    const NurbsCurve poly =
        quillmont::nurbs_curve_new(1, {P[0], P[1], P[2]}, std::nullopt, {0, 0, 1, 2, 2});
    const auto sp = quillmont::nurbs_curve_to_beziers(poly);
    ASSERT_EQ(sp.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const BezierSegment straight = quillmont::straight_cubic(P[i], P[i + 1]);
        for (int k = 0; k < 4; ++k) expect_near(sp[i].segment.poles[k], straight.poles[k], 1e-15);
    }

    // Degree 5 with one span: eight straight pieces at steps of 1/8.
    const NurbsCurve quintic = quillmont::nurbs_curve_new(5, some_poles(6), std::nullopt,
                                                          {0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2});
    const auto s5 = quillmont::nurbs_curve_to_beziers(quintic);
    ASSERT_EQ(s5.size(), 8u);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(s5[j].t0, j * 2 * 0.125);
        EXPECT_EQ(s5[j].t1, (j + 1) * 2 * 0.125);
    }

    // Unclamped uniform cubic: clamped first, one span over [3, 4].
    const NurbsCurve open =
        quillmont::nurbs_curve_new(3, some_poles(4), std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7});
    const auto so = quillmont::nurbs_curve_to_beziers(open);
    ASSERT_EQ(so.size(), 1u);
    EXPECT_EQ(so[0].t0, 3);
    EXPECT_EQ(so[0].t1, 4);
    expect_spans_follow(open, so, 1e-13);
}

TEST(NurbsToBeziers, NearKnotsAndInvalidCurves) {
    const auto P = some_poles(5);
    // Interior knots 1 and 1 + 1e-13 are one break (a double knot).
    const NurbsCurve close =
        quillmont::nurbs_curve_new(3, P, std::nullopt, {0, 0, 0, 0, 1, 2, 2, 2, 2});
    const NurbsCurve near = quillmont::nurbs_curve_new(3, some_poles(6), std::nullopt,
                                                       {0, 0, 0, 0, 1, 1 + 1e-13, 2, 2, 2, 2});
    const auto sn = quillmont::nurbs_curve_to_beziers(near);
    ASSERT_EQ(sn.size(), 2u);
    expect_spans_follow(near, sn, 1e-9);

    EXPECT_TRUE(quillmont::nurbs_curve_to_beziers(NurbsCurve{}).empty());
    NurbsCurve bad = close;
    bad.weights.pop_back();
    EXPECT_TRUE(quillmont::nurbs_curve_to_beziers(bad).empty());

    // A zero weight gives the homogeneous control point (0, 0, 0, 0), which the rational
    // segment reproduces: the exact form still follows the curve.
    NurbsCurve zero = close;
    zero.weights = {1, 0, 1, 1, 1};
    const auto sz = quillmont::nurbs_curve_to_beziers(zero);
    ASSERT_EQ(sz.size(), 2u);
    expect_spans_follow(zero, sz, 1e-12);
}

TEST(BeziersToNurbs, JoinsAndRefuses) {
    const BezierSpan a{quillmont::straight_cubic({0, 0, 0}, {1, 0, 0}), 0, 1};
    BezierSpan b{quillmont::straight_cubic({1, 0, 0}, {1, 2, 0}), 1, 2};
    b.segment.weights = {2, 2, 2, 2};
    const std::vector<BezierSpan> spans = {a, b};
    const auto c = quillmont::beziers_to_nurbs_curve(spans);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->poles.size(), 7u);
    EXPECT_EQ(c->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
    // The second span's weights are rescaled so the shared pole keeps the first's weight.
    EXPECT_EQ(c->weights, (std::vector<double>{1, 1, 1, 1, 1, 1, 1}));
    expect_near(quillmont::nurbs_curve_point(*c, 1.5), {1, 1, 0}, 1e-15);

    const auto refuses = [](std::vector<BezierSpan> s) {
        EXPECT_FALSE(quillmont::beziers_to_nurbs_curve(s).has_value());
    };
    refuses({});
    BezierSpan gap = b;
    gap.segment.poles[0] = {1.001, 0, 0};
    refuses({a, gap});
    BezierSpan late = b;
    late.t0 = 1.1;
    refuses({a, late});
    BezierSpan empty = a;
    empty.t1 = empty.t0;
    refuses({empty});
    BezierSpan negative = a;
    negative.segment.weights[2] = -1;
    refuses({negative});

    // Round trip of the reference cubics through their Bezier form.
    for (const auto& rc : nurbs_fixture::reference().curves) {
        if (rc.curve.degree != 3) continue;
        SCOPED_TRACE(rc.name);
        const auto joined =
            quillmont::beziers_to_nurbs_curve(quillmont::nurbs_curve_to_beziers(rc.curve));
        ASSERT_TRUE(joined.has_value());
        for (const auto& s : rc.points)
            expect_near(quillmont::nurbs_curve_point(*joined, s.t), s.p, 1e-12);
    }
}

}  // namespace

namespace {

// An interior knot of multiplicity p + 1 breaks the curve into two unconnected pieces: each is
// one exact span (the degree-raised quadratic of its three poles), the second starting at the
// pole after the break.
TEST(NurbsCurveToBeziers, FullMultiplicityInteriorKnotGivesTwoExactSpans) {
    const NurbsCurve c = quillmont::nurbs_curve_new(
        2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1, 0}, {5, 0, 0}}, std::nullopt,
        {0, 0, 0, 1, 1, 1, 2, 2, 2});
    const auto spans = quillmont::nurbs_curve_to_beziers(c);
    ASSERT_EQ(spans.size(), 2u);
    const double third = 2.0 / 3.0;
    const Vec3 expected[2][4] = {
        {{0, 0, 0}, {third, third, 0}, {2 - third, third, 0}, {2, 0, 0}},
        {{3, 0, 0}, {3 + third, third, 0}, {5 - third, third, 0}, {5, 0, 0}}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(spans[i].t0, static_cast<double>(i));
        EXPECT_EQ(spans[i].t1, static_cast<double>(i + 1));
        for (std::size_t k = 0; k < 4; ++k) {
            expect_near(spans[i].segment.poles[k], expected[i][k], 1e-15);
            EXPECT_EQ(spans[i].segment.weights[k], 1.0);
        }
    }
}

}  // namespace
