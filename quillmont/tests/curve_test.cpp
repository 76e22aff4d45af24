/*
 * Checks how curves are evaluated: points, domains, polylines, chords, interior knots, parameters
 * recovered from points, and the direction of a run of samples. Expected values come from a table
 * of reference points or from shapes simple enough to work out by hand. Many tests wrap a curve in
 * Trimmed and expect the answers of the basis, whatever the sense. Others feed empty, short or
 * deeply nested records, which must give defined results instead of reading out of bounds or
 * exhausting the stack.
 */
#include "quillmont/curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/nurbs/exchange_forms.hpp"
#include "quillmont/tests/reference_shapes.hpp"
#include "quillmont/tests/small_stack.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using namespace quillmont::testing;
using quillmont::Curve;
using quillmont::CurveBox;
using quillmont::Frame;
using quillmont::Vec3;

using quillmont::kPi;

// Takes the basis by value and moves it into the box, so a caller that also moves can nest
// wrappers without copying the chain.
Curve trimmed(Curve basis, std::uint8_t same_sense = 1) {
    return Curve{Curve::Trimmed{same_sense, CurveBox(std::move(basis))}};
}

TEST(CurvePoint, MatchesTheIndependentKernel) {
    const auto rows = data_rows("curve_points.txt");
    // Without this lower bound a missing or shortened table would leave the loop with little or
    // nothing to check, and the test would still pass.
    ASSERT_GE(rows.size(), 40u);
    for (const auto& row : rows) {
        const Curve c = reference_shapes::curve(row.name);
        // A row holds the parameter first and the three coordinates of the expected point after
        // it.
        const double t = row.values.at(0);
        const Vec3 expected = vec_at(row, 1);
        expect_near(quillmont::curve_point(c, t), expected, 1e-12);
        // Wrappers are seen through, whatever their sense.
        expect_near(quillmont::curve_point(trimmed(trimmed(c), 0), t), expected, 1e-12);
    }
}

TEST(CurveSampled, InterpolatesHoldsEndsAndListsStoredPoints) {
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 2, 0};
    const Curve s{Curve::Sampled{{a, b, c}, {0, 1, 2}}};
    // The parameter 1.5 lies halfway between the stored 1 and 2, so the result is the middle of b
    // and c. Beyond either end the curve holds its end point, in contrast to a line, which
    // extrapolates.
    EXPECT_EQ(quillmont::curve_point(s, 1.5), (Vec3{1, 1, 0}));
    EXPECT_EQ(quillmont::curve_point(s, -1), a);
    EXPECT_EQ(quillmont::curve_point(s, 5), c);
    EXPECT_EQ(quillmont::curve_domain(s), std::make_pair(0.0, 2.0));
    const std::vector<Vec3> forward{{0.5, 0, 0}, b, {1, 1, 0}};
    // The two ends are evaluated and the stored point b is inserted between them, so the corner at
    // b is not cut off. Swapped parameters give the same points in reverse.
    EXPECT_EQ(quillmont::curve_polyline(s, 0.5, 1.5), forward);
    const std::vector<Vec3> backward{{1, 1, 0}, b, {0.5, 0, 0}};
    EXPECT_EQ(quillmont::curve_polyline(s, 1.5, 0.5), backward);

    const Curve falling{Curve::Sampled{{a, b, c}, {2, 1, 0}}};
    // Parameters falling from 2 to 0 give no usable range, so the domain falls back to (0, 1).
    EXPECT_EQ(quillmont::curve_domain(falling), std::make_pair(0.0, 1.0));
    const Curve short_params{Curve::Sampled{{a, b, c}, {0, 1}}};
    // There are three points but two parameters; past the last parameter the result is still the
    // last point c, not the last one that has a parameter.
    EXPECT_EQ(quillmont::curve_point(short_params, 7), c);
    const Curve empty{Curve::Sampled{}};
    EXPECT_EQ(quillmont::curve_point(empty, 0.3), Vec3{});
    EXPECT_EQ(quillmont::curve_polyline(empty, 0, 1), (std::vector<Vec3>{Vec3{}, Vec3{}}));
    // A step whose parameters do not increase yields its earlier point.
    const Curve flat{Curve::Sampled{{a, b, c}, {0, 1, 1}}};
    EXPECT_EQ(quillmont::curve_point(flat, 1.0), b);

    const Curve knots{Curve::Sampled{{a, a, a, a, a}, {0, 1, 1, 2, 3}}};
    // The first and last parameters are left out, while the repeated 1 stays in the list twice.
    EXPECT_EQ(quillmont::curve_interior_knots(knots), (std::vector<double>{1, 1, 2}));
}

TEST(CurveLine, ExtrapolatesAndHasTwoPointPolyline) {
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    EXPECT_EQ(quillmont::curve_point(line, 2), (Vec3{2, 0, 0}));
    EXPECT_EQ(quillmont::curve_polyline(line, 0, 1).size(), 2u);
    EXPECT_EQ(quillmont::curve_domain(line), std::make_pair(0.0, 1.0));
    // Sense 0 does not remap the parameter: 0.25 on the wrapper is the same point as 0.25 on the
    // line. Code that needs the reversed direction has to apply the sense itself.
    const Curve back = trimmed(line, 0);
    EXPECT_EQ(quillmont::curve_point(back, 0.25), quillmont::curve_point(line, 0.25));
    EXPECT_EQ(quillmont::curve_domain(back), quillmont::curve_domain(line));
    EXPECT_EQ(quillmont::curve_polyline(back, 0.2, 0.7), quillmont::curve_polyline(line, 0.2, 0.7));
    EXPECT_EQ(quillmont::curve_chord(back, 0.2, 0.7), quillmont::curve_chord(line, 0.2, 0.7));
    EXPECT_TRUE(quillmont::curve_interior_knots(line).empty());
}

TEST(CurveCircle, PolylineChordAndStoredRange) {
    const Frame f = reference_shapes::frame();
    const Curve circle{Curve::Circle{2, 0, 2 * kPi, f}};
    const auto poly = quillmont::curve_polyline(circle, 0, 2 * kPi);
    // A full turn is cut into 16 equal steps of pi / 8, which makes 17 points with both ends
    // included.
    ASSERT_EQ(poly.size(), 17u);
    expect_near(poly.front(), f.origin + f.x_axis * 2.0, 1e-15);
    expect_near(poly.back(), poly.front(), 1e-14);
    // The chord is end minus start: from 2 along the x axis to -2 makes -4.
    expect_near(quillmont::curve_chord(circle, 0, kPi), f.x_axis * -4.0, 1e-15);
    const Curve down{Curve::Circle{1, kPi, 0, f}};
    // A circle's stored range comes back as it is even when it falls, unlike the falling
    // parameters of a sampled curve.
    EXPECT_EQ(quillmont::curve_domain(down), std::make_pair(kPi, 0.0));
}

TEST(CurveChord, KeepsPrecisionFarFromTheOrigin) {
    const Vec3 far{1e9, -1e9, 1e9};
    quillmont::NurbsCurve nc = reference_shapes::rational_cubic();
    for (Vec3& p : nc.poles) p += far;
    const Curve moved{Curve::Nurbs{nc}};
    const Curve near{Curve::Nurbs{reference_shapes::rational_cubic()}};
    // Point differences near 1e9 lose about 1e-7; the chord keeps the near curve's value.
    expect_near(quillmont::curve_chord(moved, 0.3, 0.3 + 1e-6),
                quillmont::curve_chord(near, 0.3, 0.3 + 1e-6), 1e-13);
    const Curve parabola = reference_shapes::curve("parabola");
    expect_near(quillmont::curve_chord(parabola, -1.5, 0.5),
                quillmont::curve_point(parabola, 0.5) - quillmont::curve_point(parabola, -1.5),
                1e-14);
}

TEST(CurveNurbs, InvalidRecordsDegradeWithoutReadingOutOfBounds) {
    // Knot list too short for the domain lookups: domain (0, 0), point the first pole.
    const Curve broken{
        Curve::Nurbs{quillmont::nurbs_curve_new(3, {{1, 2, 3}, {4, 5, 6}}, std::nullopt, {0, 1})}};
    EXPECT_EQ(quillmont::curve_domain(broken), std::make_pair(0.0, 0.0));
    EXPECT_EQ(quillmont::curve_point(broken, 0.5), (Vec3{1, 2, 3}));
    EXPECT_TRUE(quillmont::curve_interior_knots(broken).empty());
    EXPECT_EQ(quillmont::curve_polyline(broken, 0, 1).size(), 17u);
    const Curve no_poles{Curve::Nurbs{}};
    EXPECT_EQ(quillmont::curve_point(no_poles, 0.5), Vec3{});
    EXPECT_EQ(quillmont::curve_chord(no_poles, 0, 1), Vec3{});
    const Curve nurbs{Curve::Nurbs{reference_shapes::rational_cubic()}};
    EXPECT_EQ(quillmont::curve_interior_knots(nurbs), std::vector<double>{0.5});
}

TEST(ConicParamOfPoint, InvertsParabolaAndHyperbolaOnly) {
    for (const char* name : {"parabola", "hyperbola"}) {
        const Curve c = reference_shapes::curve(name);
        for (const double t : {-0.8, 0.0, 0.35}) {
            const auto got =
                quillmont::conic_param_of_point(trimmed(c), quillmont::curve_point(c, t));
            // ASSERT is needed here because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value());
            EXPECT_NEAR(*got, t, 1e-14);
        }
    }
    EXPECT_FALSE(quillmont::conic_param_of_point(reference_shapes::curve("circle"), {}));
    EXPECT_FALSE(quillmont::conic_param_of_point(Curve{Curve::Line{}}, {}));
}

TEST(CurveTrimmed, DeepNestingCopiesEvaluatesAndDropsWithoutRecursion) {
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    // With 256 KiB for 200000 levels there is little more than one byte per level, so recursion in
    // copying, evaluating or destroying the chain would overflow the stack.
    ASSERT_TRUE(quillmont::testing::run_on_small_stack(
        [&] {
            Curve c = line;
            for (int i = 0; i < 200000; ++i) c = trimmed(std::move(c), i % 2);
            EXPECT_EQ(quillmont::curve_kind_code(c), 7);
            const Curve copy = c;
            EXPECT_EQ(quillmont::curve_point(copy, 0.5), (Vec3{1, 0, 0}));
            EXPECT_EQ(quillmont::curve_domain(copy), std::make_pair(0.0, 1.0));
            EXPECT_EQ(quillmont::curve_polyline(copy, 0, 1).size(), 2u);
            EXPECT_EQ(quillmont::curve_chord(c, 0, 1), (Vec3{2, 0, 0}));
            EXPECT_FALSE(quillmont::conic_param_of_point(c, {}));
            Curve assigned = line;
            assigned = copy;
            // At this point the target already holds a full chain from the copy above, so the move
            // assignment also has to drop 200000 levels without recursion.
            assigned = std::move(c);
        },
        256 * 1024));
}

TEST(CurveTrimmed, EmptyBoxReadsAsUnsupported) {
    const Curve hollow{Curve::Trimmed{1, CurveBox{}}};
    EXPECT_EQ(quillmont::curve_point(hollow, 0.5), Vec3{});
    EXPECT_EQ(quillmont::curve_domain(hollow), std::make_pair(0.0, 1.0));
    // Looking through a wrapper with nothing in it yields kind 8, an unsupported curve, so callers
    // of curve_basis need no separate check for an empty box.
    EXPECT_EQ(quillmont::curve_kind_code(quillmont::curve_basis(hollow)), 8);
    const Curve unsupported{Curve::Unsupported{"complex curve"}};
    EXPECT_EQ(quillmont::curve_point(unsupported, 3), Vec3{});
    EXPECT_EQ(quillmont::curve_polyline(unsupported, 0, 1).size(), 2u);
}

}  // namespace

TEST(CurveSense, TheWholeRunOfTheSamplesDecides) {
    // A trim's points along an arc whose second point steps back past the first, as a trim
    // ending a hair beyond its vertex leaves them: the arc runs forward all the same. Read by
    // its first step the edge was written round the rest of the circle.
    const Frame f = reference_shapes::frame();
    const Curve circle{Curve::Circle{40, 0, 2 * kPi, f}};
    const Curve ellipse{Curve::Ellipse{40, 25, 0, 2 * kPi, f}};
    auto spline = quillmont::curve_to_nurbs(circle);
    ASSERT_TRUE(spline);
    const Curve nurbs{Curve::Nurbs{*spline}};
    // The spline is tested with points taken from the circle, because its own parameter need not
    // be the angle used by the samples.
    const std::pair<const Curve*, const Curve*> cases[] = {
        {&circle, &circle}, {&ellipse, &ellipse}, {&nurbs, &circle}};  // written, sampled
    for (const auto& [c, sampled] : cases) {
        const Curve* by = sampled;  // clang 14 captures no structured binding
        auto at = [by](double t) { return quillmont::curve_point(*by, t); };
        // The second point lies 0.006 behind the first, while the run as a whole goes on to 0.706
        // + 0.66 = 1.366.
        std::vector<Vec3> points{at(0.706), at(0.70)};
        for (int i = 1; i <= 12; ++i) points.push_back(at(0.706 + 0.055 * i));
        EXPECT_TRUE(quillmont::curve_agrees_with_points(*c, points));
        std::reverse(points.begin(), points.end());
        EXPECT_FALSE(quillmont::curve_agrees_with_points(*c, points));
        // The whole circle once round, from a start the spline's knots do not mark.
        std::vector<Vec3> round;
        // Sixteen steps of pi / 8 return to the start, so comparing the first point with the last
        // says nothing about direction; the points between must decide.
        for (int i = 0; i <= 16; ++i) round.push_back(at(0.3 + i * kPi / 8));
        EXPECT_TRUE(quillmont::curve_agrees_with_points(*c, round));
        std::reverse(round.begin(), round.end());
        EXPECT_FALSE(quillmont::curve_agrees_with_points(*c, round));
    }
}
