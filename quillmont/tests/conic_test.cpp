/*
 * Checks the exact conversion of circles, ellipses, parabolas and hyperbolas to Bezier segments
 * and NURBS curves. Results are mostly judged by geometry: points evaluated on the converted form
 * are put into the conic's implicit equation or compared with curve_point() on the source curve.
 * Poles, weights, knots and piece counts are checked directly where the construction fixes them.
 * The later tests go through the general curve conversions, which either return a curve or an
 * empty optional. Many cases share the frame from reference_shapes, so positions are measured
 * along its axes and not along world x, y and z.
 */
#include "quillmont/conic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "quillmont/bezier.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/tests/reference_shapes.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using namespace quillmont::testing;
using quillmont::BezierSegment;
using quillmont::Curve;
using quillmont::CurveBox;
using quillmont::Frame;
using quillmont::Vec3;

using quillmont::kPi;
// cos 45°, the middle weight of a rational quadratic that spans a quarter turn.
const double kSqrtHalf = std::sqrt(0.5);

// Distance of p from the ellipse O + rx·cos θ·X + ry·sin θ·Y measured in the frame: the
// value of (x/rx)² + (y/ry)² − 1, zero on the ellipse.
double ellipse_residual(const Frame& f, double rx, double ry, const Vec3& p) {
    const Vec3 d = p - f.origin;
    const double x = quillmont::dot(d, f.x_axis) / rx;
    const double y = quillmont::dot(d, f.y_axis) / ry;
    // The distance from the frame's plane is added, so a point above or below the ellipse doesn't
    // pass either.
    return std::fabs(x * x + y * y - 1.0) + std::fabs(quillmont::dot(d, f.z_axis));
}

TEST(ArcToBeziers, PiecesOfAtMostAQuarterTurnOnTheExactArc) {
    const Frame f = reference_shapes::frame();
    struct Case {
        double t0, t1;
        std::size_t pieces;
    };
    // The expected count is the sweep divided by π/2, rounded up. A quarter turn exactly fits one
    // piece and 1e-9 more needs two; 2.3 rad is 1.46 quarters and gives two; the fourth case runs
    // backwards through 1.5π and gives three.
    const Case cases[] = {{0, 2 * kPi, 4},
                          {0, kPi / 2, 1},
                          {0, kPi / 2 + 1e-9, 2},
                          {1, 1 - 1.5 * kPi, 3},
                          {-0.3, 2.0, 2}};
    for (const Case& c : cases) {
        const auto segs =
            quillmont::arc_to_beziers(f.origin, f.x_axis, f.y_axis, 3.0, 1.25, c.t0, c.t1);
        ASSERT_EQ(segs.size(), c.pieces) << c.t0 << " " << c.t1;
        const double half = (c.t1 - c.t0) / static_cast<double>(c.pieces) / 2.0;
        // A quadratic arc has weights 1, cos(half), 1, where half is half the angle of one piece.
        // Raising it to degree 3 makes each inner weight (1 + 2·cos(half)) / 3. A backward arc has
        // a negative half, which the cosine ignores.
        const double inner = (1.0 + 2.0 * std::cos(half)) / 3.0;
        for (const BezierSegment& s : segs) {
            EXPECT_EQ(s.weights[0], 1.0);
            EXPECT_NEAR(s.weights[1], inner, 1e-15);
            EXPECT_NEAR(s.weights[2], inner, 1e-15);
            EXPECT_EQ(s.weights[3], 1.0);
            for (int k = 0; k <= 10; ++k) {
                const Vec3 p = quillmont::eval_rational_cubic_bezier(s, k / 10.0);
                EXPECT_LT(ellipse_residual(f, 3.0, 1.25, p), 1e-14);
            }
        }
        const Curve arc{Curve::Ellipse{3.0, 1.25, c.t0, c.t1, f}};
        expect_near(segs.front().poles[0], quillmont::curve_point(arc, c.t0), 1e-14);
        expect_near(segs.back().poles[3], quillmont::curve_point(arc, c.t1), 1e-14);
    }
    const auto full = quillmont::arc_to_beziers(f.origin, f.x_axis, f.y_axis, 1, 1, 0, 2 * kPi);
    // Here half is π/4, and 2·cos(π/4) is √2, so the weight is about 0.805.
    EXPECT_NEAR(full[0].weights[1], (1.0 + std::sqrt(2.0)) / 3.0, 1e-15);
}

TEST(ArcToBeziers, EmptyInfiniteAndHugeRanges) {
    const Vec3 o{1, 2, 3}, x{1, 0, 0}, y{0, 1, 0};
    const auto empty = quillmont::arc_to_beziers(o, x, y, 2, 2, 0.5, 0.5);
    ASSERT_EQ(empty.size(), 1u);
    // The point at angle 0.5 on the circle of radius 2 about (1, 2, 3). An empty range must still
    // give one segment, with all its poles on this point.
    const Vec3 at{1 + 2 * std::cos(0.5), 2 + 2 * std::sin(0.5), 3};
    for (const Vec3& p : empty[0].poles) expect_near(p, at, 1e-15);

    const double inf = std::numeric_limits<double>::infinity();
    // An infinite end angle has no position on the circle, so the arc is expected to shrink to its
    // start point, just like the empty range. In NURBS form that is a single quadratic piece with
    // three poles.
    const auto endless = quillmont::arc_to_beziers(o, x, y, 2, 2, 0.5, inf);
    ASSERT_EQ(endless.size(), 1u);
    for (const Vec3& p : endless[0].poles) expect_near(p, at, 1e-15);
    EXPECT_EQ(quillmont::ellipse_arc_to_nurbs({o, x, y, {0, 0, 1}}, 2, 2, 0.5, inf).poles.size(),
              3u);

    // A range of 1e300 radians is cut back to at most 64 turns; the end angle stays right
    // modulo a turn.
    const double t1 = 1e300;
    const auto huge = quillmont::arc_to_beziers(o, x, y, 2, 2, 0, t1);
    // 64 turns of four pieces each make 256. The lower bound shows that the range is cut back
    // close to that limit and not down to a single turn.
    EXPECT_LE(huge.size(), 256u);
    EXPECT_GT(huge.size(), 250u);
    // fmod is exact, but it reduces by the double 2 * kPi and not by the true 2π. At 1e300 the two
    // would give unrelated angles, so the expected end holds only for a reduction by the same
    // double.
    const double end = std::fmod(t1, 2 * kPi);
    expect_near(huge.back().poles[3], {1 + 2 * std::cos(end), 2 + 2 * std::sin(end), 3}, 1e-9);
    const auto nurbs = quillmont::ellipse_arc_to_nurbs({o, x, y, {0, 0, 1}}, 2, 2, 0, -t1);
    // Neighbouring quadratic pieces share an end pole, so n pieces have 2n + 1 poles.
    EXPECT_LE(nurbs.poles.size(), 2u * 256u + 1u);
    EXPECT_TRUE(quillmont::nurbs_curve_is_valid(nurbs));
}

TEST(EllipseArcToNurbs, FullCircleHasNinePolesAndIntegerKnots) {
    const Frame f = reference_shapes::frame();
    const auto c = quillmont::ellipse_arc_to_nurbs(f, 2.5, 2.5, 0, 2 * kPi);
    ASSERT_TRUE(quillmont::nurbs_curve_is_valid(c));
    EXPECT_EQ(c.degree, 2u);
    ASSERT_EQ(c.poles.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        // Even poles lie on the circle with weight 1; odd ones are the corners where the tangents
        // of neighbouring quarter points meet.
        EXPECT_NEAR(c.weights[i], i % 2 ? kSqrtHalf : 1.0, 1e-15);
    }
    // Each quarter takes one unit of the parameter, and each inner knot appears twice because a
    // degree 2 curve is joined there from separate pieces. The samples below therefore run from 0
    // to 4.
    EXPECT_EQ(c.knots, (std::vector<double>{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}));
    for (int k = 0; k <= 40; ++k) {
        EXPECT_LT(ellipse_residual(f, 2.5, 2.5, quillmont::nurbs_curve_point(c, k / 10.0)), 1e-14);
    }
    // The reference circle's point at angle 0 is the first pole.
    const auto rows = data_rows("curve_points.txt");
    for (const auto& row : rows) {
        if (row.name != "circle") continue;
        // A row holds an angle followed by the point there, so starting the arc at that angle
        // makes the first pole the point to compare.
        const auto arc = quillmont::ellipse_arc_to_nurbs(f, 2.5, 2.5, row.values[0], 2.0);
        expect_near(arc.poles.front(), vec_at(row, 1), 1e-12);
    }
}

TEST(EllipseArcAngles, SenseAndFullTurns) {
    const Frame f{};
    const double two_pi = 2 * kPi;
    // The end is only 1e-10 rad past the start. Points this close count as the same one and mean a
    // full turn; taken literally, the sweep would be 1e-10.
    const auto full = quillmont::ellipse_arc_angles(f, 2, 1, {2, 0, 0}, {2, 1e-10, 0}, true);
    EXPECT_NEAR(full.end - full.start, two_pi, 1e-15);
    const auto full_cw = quillmont::ellipse_arc_angles(f, 2, 1, {2, 0, 0}, {2, 0, 0}, false);
    EXPECT_NEAR(full_cw.end - full_cw.start, -two_pi, 1e-15);
    // End a quarter turn clockwise from the start, run counter-clockwise: three quarters.
    const auto ccw = quillmont::ellipse_arc_angles(f, 2, 1, {0, 1, 0}, {2, 0, 0}, true);
    // The start lies at π/2 and the end at 0. Running counter-clockwise, the end has to be raised
    // by a turn to 2π, which leaves a sweep of 1.5π.
    EXPECT_NEAR(ccw.start, kPi / 2, 1e-15);
    EXPECT_NEAR(ccw.end, ccw.start + 1.5 * kPi, 1e-15);
    const auto cw = quillmont::ellipse_arc_angles(f, 2, 1, {0, 1, 0}, {2, 0, 0}, false);
    // Clockwise, the end angle 0 is already below the start, so no turn is added.
    EXPECT_NEAR(cw.end, 0.0, 1e-15);
    // Zero radii are floored and NaN points end the loops.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto degenerate = quillmont::ellipse_arc_angles(f, 0, 0, {nan, 0, 0}, {1, 0, 0}, true);
    EXPECT_TRUE(std::isnan(degenerate.start));
}

TEST(EllipseArcPolyline, RunsFromStartToEndOnTheEllipse) {
    const Frame f = reference_shapes::frame();
    const Curve e{Curve::Ellipse{3.0, 1.25, 0, 0, f}};
    const Vec3 start = quillmont::curve_point(e, 0.3);
    const Vec3 end = quillmont::curve_point(e, 2.8);
    // The same two points bound both arcs: about 2.5 rad counter-clockwise and the remaining 3.78
    // rad clockwise.
    for (const bool ccw : {true, false}) {
        const auto poly = quillmont::ellipse_arc_polyline(f, 3.0, 1.25, start, end, ccw);
        ASSERT_GE(poly.size(), 3u);
        expect_near(poly.front(), start, 1e-12);
        expect_near(poly.back(), end, 1e-12);
        for (const Vec3& p : poly) EXPECT_LT(ellipse_residual(f, 3.0, 1.25, p), 1e-13);
    }
    const auto samples = quillmont::ellipse_arc_points(f, 3.0, 1.25, 0.3, 2.8);
    // Compared exactly: the end samples must carry the given angles themselves, not values with
    // rounding from added-up steps.
    EXPECT_EQ(samples.front().t, 0.3);
    EXPECT_EQ(samples.back().t, 2.8);
}

TEST(ConicArc, ParabolaAndHyperbolaPieces) {
    const Frame f = reference_shapes::frame();
    const Curve parabola{Curve::Parabola{0.75, -2, 2, f}};
    // The conversions have to look through the trimmed wrapper, since their results are compared
    // with the bare parabola at the same parameters.
    const Curve wrapped{Curve::Trimmed{0, CurveBox(parabola)}};
    const auto q = quillmont::conic_arc_quadratic(wrapped, -1.0, 1.5);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->weight, 1.0);
    const auto seg = quillmont::conic_arc_to_bezier(wrapped, -1.0, 1.5);
    ASSERT_TRUE(seg.has_value());
    const Vec3 a = quillmont::curve_point(parabola, -1.0);
    const Vec3 b = quillmont::curve_point(parabola, 1.5);
    EXPECT_EQ(seg->weights, (std::array<double, 4>{1, 1, 1, 1}));
    // Degree elevation of a quadratic with weights 1, 1, 1: the inner cubic poles lie two thirds
    // of the way from each end to the middle pole.
    expect_near(seg->poles[1], (a + q->middle * 2.0) / 3.0, 1e-14);
    expect_near(seg->poles[2], (q->middle * 2.0 + b) / 3.0, 1e-14);
    // A polynomial quadratic: its Bezier form at s is the parabola at −1 + 2.5·s.
    for (int k = 0; k <= 8; ++k) {
        const double s = k / 8.0;
        expect_near(quillmont::eval_rational_cubic_bezier(*seg, s),
                    quillmont::curve_point(parabola, -1.0 + 2.5 * s), 1e-13);
    }

    const Curve hyperbola{Curve::Hyperbola{2.0, 1.5, -1, 1, f}};
    const auto hq = quillmont::conic_arc_quadratic(hyperbola, -1.0, 1.0);
    ASSERT_TRUE(hq.has_value());
    // For a hyperbola the middle weight is cosh of half the parameter range. Here the range is -1
    // to 1, so it is cosh(1), about 1.543; a weight above 1 is what makes the conic a hyperbola.
    EXPECT_NEAR(hq->weight, std::cosh(1.0), 1e-15);
    // The tangents at t = ±1 meet on the x axis at a / cosh(1), about 1.296 for a = 2.
    expect_near(hq->middle, f.origin + f.x_axis * (2.0 / std::cosh(1.0)), 1e-15);
    const auto hn = quillmont::conic_arc_to_nurbs(hyperbola, -1.0, 1.0, 0.0, 1.0);
    ASSERT_TRUE(hn.has_value());
    EXPECT_EQ(hn->knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // Every point of the rational form lies on the hyperbola (x/a)² − (y/b)² = 1.
    for (int k = 0; k <= 10; ++k) {
        const Vec3 d = quillmont::nurbs_curve_point(*hn, k / 10.0) - f.origin;
        const double x = quillmont::dot(d, f.x_axis) / 2.0;
        const double y = quillmont::dot(d, f.y_axis) / 1.5;
        // This checks the shape only. The rational form passes through the hyperbola's points at a
        // different pace, so its parameter can't be compared with the curve's own.
        EXPECT_NEAR(x * x - y * y, 1.0, 1e-13);
    }

    for (const Curve& other : {Curve{Curve::Line{}}, reference_shapes::curve("circle"),
                               reference_shapes::curve("nurbs")}) {
        EXPECT_FALSE(quillmont::conic_arc_quadratic(other, 0, 1));
        EXPECT_FALSE(quillmont::conic_arc_to_bezier(other, 0, 1));
        EXPECT_FALSE(quillmont::conic_arc_to_nurbs(other, 0, 1, 0, 1));
    }
}

TEST(CurveToNurbs, ExactShapesByKind) {
    const Frame f = reference_shapes::frame();
    const Curve line{Curve::Line{{1, 2, 3}, {4, 6, 3}}};
    const auto ln = quillmont::curve_to_nurbs(line);
    ASSERT_TRUE(ln.has_value());
    EXPECT_EQ(ln->knots, (std::vector<double>{0, 0, 1, 1}));
    expect_near(quillmont::nurbs_curve_point(*ln, 0.3), quillmont::curve_point(line, 0.3), 1e-15);

    const Curve circle{Curve::Circle{2.5, 0.25, 4.0, f}};
    // The ends are checked against the bare circle, so the wrapper must change neither the range
    // nor the direction.
    const auto cn = quillmont::curve_to_nurbs(Curve{Curve::Trimmed{1, CurveBox(circle)}});
    ASSERT_TRUE(cn.has_value());
    EXPECT_EQ(cn->poles.size(), 2u * 3u + 1u);  // 3.75 rad: three pieces
    expect_near(cn->poles.front(), quillmont::curve_point(circle, 0.25), 1e-14);
    expect_near(cn->poles.back(), quillmont::curve_point(circle, 4.0), 1e-14);

    const auto pn = quillmont::curve_to_nurbs(reference_shapes::curve("parabola"));
    ASSERT_TRUE(pn.has_value());
    EXPECT_EQ(pn->knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    const auto nn = quillmont::curve_to_nurbs(reference_shapes::curve("nurbs"));
    ASSERT_TRUE(nn.has_value());
    // A curve that is already NURBS keeps its poles unchanged.
    EXPECT_EQ(nn->poles, reference_shapes::rational_cubic().poles);

    EXPECT_FALSE(quillmont::curve_to_nurbs(Curve{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}}));
    EXPECT_FALSE(quillmont::curve_to_nurbs(Curve{Curve::Unsupported{"complex curve"}}));
}

TEST(CurveToPolynomialNurbs, KeepsTheOwnParameterOrRefuses) {
    const Curve parabola{Curve::Parabola{0.75, 1.5, -0.5, reference_shapes::frame()}};
    const auto pn = quillmont::curve_to_polynomial_nurbs(parabola);
    ASSERT_TRUE(pn.has_value());
    // The parabola is given with its range running down from 1.5 to -0.5, but knots must not
    // decrease, so they come out in ascending order. They keep the curve's own range, unlike the 0
    // to 1 knots from curve_to_nurbs() above, which is why the same t can be used on both sides
    // below.
    EXPECT_EQ(pn->knots, (std::vector<double>{-0.5, -0.5, -0.5, 1.5, 1.5, 1.5}));
    EXPECT_EQ(pn->weights, (std::vector<double>{1, 1, 1}));
    for (const double t : {-0.5, 0.1, 0.9, 1.5}) {
        expect_near(quillmont::nurbs_curve_point(*pn, t), quillmont::curve_point(parabola, t),
                    1e-13);
    }
    const Curve line{Curve::Line{{0, 0, 0}, {1, 1, 0}}};
    EXPECT_TRUE(quillmont::curve_to_polynomial_nurbs(line));
    // The line that is accepted bare is refused inside this wrapper.
    EXPECT_FALSE(quillmont::curve_to_polynomial_nurbs(Curve{Curve::Trimmed{1, CurveBox(line)}}));
    // Circles and hyperbolas need unequal weights, so they have no exact polynomial form.
    EXPECT_FALSE(quillmont::curve_to_polynomial_nurbs(reference_shapes::curve("circle")));
    EXPECT_FALSE(quillmont::curve_to_polynomial_nurbs(reference_shapes::curve("hyperbola")));

    const auto with_weights = [](std::vector<double> w) {
        return Curve{Curve::Nurbs{quillmont::nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}},
                                                             std::move(w), {0, 0, 0, 1, 1, 1})}};
    };
    EXPECT_TRUE(quillmont::curve_to_polynomial_nurbs(with_weights({2, 2, 2})));
    // Equal weights cancel out of the quotient, so 2, 2, 2 is still a polynomial curve. A
    // difference of 1e-12 counts as equal, while 1, 2, 1 is truly rational.
    EXPECT_TRUE(quillmont::curve_to_polynomial_nurbs(with_weights({2, 2, 2 + 1e-12})));
    EXPECT_FALSE(quillmont::curve_to_polynomial_nurbs(with_weights({1, 2, 1})));
}

}  // namespace
