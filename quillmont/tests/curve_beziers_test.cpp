/*
 * Checks the conversion of curves into rational cubic Bezier pieces and the adaptive polyline.
 * curve_to_beziers gives pieces only where an exact form exists, curve_to_beziers_tol also accepts
 * sampled curves, and oriented_curve_beziers cuts out the part between two points in a chosen
 * direction. Results are held against the implicit equations of conics, against evaluated curve
 * points and against each other. The last test measures densely sampled curves to their polylines.
 */
#include "quillmont/curve_beziers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "quillmont/tests/test_support.hpp"

namespace quillmont {
namespace {

using namespace testing;

TEST(CurveToBeziers, LineAndKindsWithoutExactForm) {
    const auto line = curve_to_beziers(Curve{Curve::Line{{0, 0, 0}, {3, 0, 0}}});
    ASSERT_EQ(line.size(), 1u);
    // A straight cubic keeps its even speed when the inner poles sit at the thirds, here x = 1 and
    // x = 2, with equal weights.
    EXPECT_EQ(line[0].poles, (std::array<Vec3, 4>{Vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(line[0].weights, (std::array<double, 4>{1, 1, 1, 1}));
    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2}}};
    EXPECT_TRUE(curve_to_beziers(sampled).empty());
    EXPECT_TRUE(curve_to_beziers(Curve{Curve::Unsupported{"complex curve"}}).empty());
    EXPECT_TRUE(curve_to_beziers_tol(Curve{Curve::Unsupported{"complex curve"}}, 0.1).empty());
    EXPECT_TRUE(
        curve_to_beziers(Curve{Curve::Nurbs{nurbs_curve_new(3, {{0, 0, 0}}, std::nullopt, {})}})
            .empty());

    // With a tolerance the same sampled curve does convert, into one piece for each step between
    // its three stored points.
    const auto pieces = curve_to_beziers_tol(sampled, 0.01);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(start_of(pieces[0]), (Vec3{0, 0, 0}));
    EXPECT_EQ(end_of(pieces[0]), (Vec3{1, 0, 0}));
    EXPECT_EQ(end_of(pieces[1]), (Vec3{1, 1, 0}));
}

TEST(CurveToBeziers, TrimmedAgainstItsBasisIsReversed) {
    const Curve circle{Curve::Circle{1.0, 0.0, kPi, Frame{}}};
    const Curve against{Curve::Trimmed{0, CurveBox(circle)}};
    const auto basis = curve_to_beziers_tol(circle, 0.1);
    const auto reversed = curve_to_beziers_tol(against, 0.1);
    ASSERT_EQ(basis.size(), reversed.size());
    // At least two pieces are needed, or the loop below could not tell a reversed order of pieces
    // from an unchanged one.
    ASSERT_GE(basis.size(), 2u);
    for (std::size_t i = 0; i < basis.size(); ++i) {
        // Reversal acts twice: the last piece comes first, and each piece is itself turned round.
        // With only one of the two the pieces would no longer join end to start.
        EXPECT_EQ(reversed[i], reversed_segment(basis[basis.size() - 1 - i]));
    }
    // The call without a tolerance ignores the wrapper's sense and returns the pieces in the
    // direction of the basis, unlike curve_to_beziers_tol above.
    EXPECT_EQ(curve_to_beziers(against), basis);
    // Nesting as deep as a file likes costs no stack.
    Curve deep = against;
    // Moving the old curve into the new box keeps the loop linear; copying it would duplicate the
    // whole chain on each pass.
    for (int i = 0; i < 100000; ++i) deep = Curve{Curve::Trimmed{0, CurveBox(std::move(deep))}};
    EXPECT_EQ(curve_to_beziers_tol(deep, 0.1).size(), basis.size());
    // 100001 wrappers against their basis: an odd number, reversed.
    EXPECT_EQ(curve_to_beziers_tol(deep, 0.1), reversed);
}

TEST(CurveToBeziers, ConicsAndNurbsAreExact) {
    const Curve ellipse{Curve::Ellipse{3, 1, 0, 2 * kPi, Frame{}}};
    // A tolerance of 1 is as large as the minor half-axis, yet the points meet the equation to
    // 1e-12, so the tolerance must not loosen a curve that has an exact form.
    for (const auto& s : curve_to_beziers_tol(ellipse, 1)) {
        const Vec3 p = eval_rational_cubic_bezier(s, 0.3);
        EXPECT_NEAR(p.x * p.x / 9 + p.y * p.y, 1.0, 1e-12);
    }
    const Curve hyperbola{Curve::Hyperbola{1, 2, -1, 1.5, Frame{}}};
    const auto h = curve_to_beziers_tol(hyperbola, 1);
    ASSERT_EQ(h.size(), 1u);
    expect_near(start_of(h[0]), curve_point(hyperbola, -1), 1e-12);
    expect_near(end_of(h[0]), curve_point(hyperbola, 1.5), 1e-12);
    const Vec3 mid = eval_rational_cubic_bezier(h[0], 0.5);
    EXPECT_NEAR(mid.x * mid.x - mid.y * mid.y / 4, 1.0, 1e-12);
    const auto n = curve_to_beziers(Curve{Curve::Nurbs{testing::nurbs_circle()}});
    ASSERT_FALSE(n.empty());
    for (const auto& s : n) EXPECT_NEAR(length(eval_rational_cubic_bezier(s, 0.6)), 1.0, 1e-12);
}

TEST(OrientedCurveBeziers, PiecesBetweenPoints) {
    const auto line = oriented_curve_beziers(Curve{Curve::Line{{0, 0, 0}, {9, 0, 0}}}, {1, 0, 0},
                                             {2, 0, 0}, true);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(start_of(line[0]), (Vec3{1, 0, 0}));
    EXPECT_EQ(end_of(line[0]), (Vec3{2, 0, 0}));

    const Curve circle{Curve::Circle{1, 0, 2 * kPi, Frame{}}};
    const auto quarter = oriented_curve_beziers(circle, {1, 0, 0}, {0, 1, 0}, true);
    const auto three = oriented_curve_beziers(circle, {1, 0, 0}, {0, 1, 0}, false);
    EXPECT_EQ(quarter.size(), 1u);
    EXPECT_EQ(three.size(), 3u);
    // Going backward from 0 to -270 degrees takes three quarter arcs. The middle one spans -90 to
    // -180 degrees, so its midpoint lies at -135 degrees, where both coordinates are -sqrt(0.5).
    expect_near(eval_rational_cubic_bezier(three[1], 0.5), {-std::sqrt(0.5), -std::sqrt(0.5), 0},
                1e-12);

    // A closed NURBS curve, forward from a start whose parameter exceeds the end's.
    const NurbsCurve nc = testing::nurbs_circle();
    const Curve c{Curve::Nurbs{nc}};
    const Vec3 a = nurbs_curve_point(nc, 0.8);
    const Vec3 b = nurbs_curve_point(nc, 0.1);
    const auto pieces = oriented_curve_beziers(c, a, b, true);
    ASSERT_EQ(pieces.size(), 2u);  // 0.8 … 1 within the last span, then 0 … 0.1
    expect_near(start_of(pieces[0]), a, 1e-9);
    expect_near(end_of(pieces[0]), {1, 0, 0}, 1e-12);
    expect_near(start_of(pieces[1]), {1, 0, 0}, 1e-12);
    expect_near(end_of(pieces[1]), b, 1e-9);
    const std::vector<std::pair<double, double>> both{{0.8, 1.0}, {0.0, 0.1}};
    const auto exact = nurbs_beziers_in_interval(nc, both);
    ASSERT_EQ(exact.size(), 2u);
    expect_near(start_of(exact[0]), a, 1e-9);
    // The pair (0.1, 0.0) is given high to low, yet its piece still ends at 0.1: the order within
    // a pair does not reverse the piece.
    EXPECT_EQ(end_of(exact[1]), end_of(nurbs_beziers_in_interval(
                                    nc, std::vector<std::pair<double, double>>{{0.1, 0.0}})[0]));
}

TEST(CurveAdaptivePolyline, EndsAtTwelveLevels) {
    const Curve circle{Curve::Circle{1, 0, 2 * kPi, Frame{}}};
    std::vector<Vec3> out;
    curve_adaptive_polyline(circle, 0, kPi, std::nan(""), 0, out);
    // Twelve halvings give 2^12 = 4096 spans and one point for each. The start is not written, so
    // a caller who wants it must add it first.
    EXPECT_EQ(out.size(), 4096u);  // a NaN tolerance never passes: every branch to depth 12
    out.clear();
    curve_adaptive_polyline(circle, 0, kPi, 10.0, 0, out);
    // The tolerance of 10 exceeds the circle's diameter of 2, so one chord passes and only the end
    // point is appended.
    EXPECT_EQ(out.size(), 1u);
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

double polyline_distance(const Vec3& p, const std::vector<Vec3>& line) {
    // Starting from the first point gives a line of one point a distance too; an empty line is not
    // allowed, as front() would have nothing to read.
    double best = distance(p, line.front());
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::fmin(best, distance_to_segment(p, line[i], line[i + 1]));
    }
    return best;
}

// The polyline holds its tolerance on the S-shaped cubic (whose middle lies on the chord) and
// on random cubic NURBS curves of 4 to 19 poles, at three tolerances: the curve is sampled
// densely and measured to the polyline, and no curve strays past the tolerance.
TEST(CurveAdaptivePolyline, HoldsItsToleranceBetweenThePoints) {
    std::vector<Curve> curves;
    // Here y(t) = 3t(1-t)(1-2t), which is 0 at t = 0.5 but 0.28125 at t = 0.25. A test of the
    // midpoint alone would accept the bare chord and miss the tolerance by far.
    curves.push_back(
        Curve{Curve::Nurbs{nurbs_curve_new(3, {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}},
                                           std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1})}});
    std::mt19937_64 rng(7);
    for (int k = 0; k < 200; ++k) {
        curves.push_back(Curve{Curve::Nurbs{random_cubic_nurbs(rng, 4 + k % 16, k % 2 != 0)}});
    }
    int over = 0, runs = 0;
    double worst = 0;
    for (const double tol : {1e-2, 1e-3, 1e-4}) {
        for (const Curve& c : curves) {
            std::vector<Vec3> line{curve_point(c, 0.0)};
            curve_adaptive_polyline(c, 0.0, 1.0, tol, 0, line);
            double curve_worst = 0;
            std::size_t near = 0;  // the segment nearest the last probe
            for (int k = 0; k <= 2000; ++k) {
                const Vec3 p = curve_point(c, k / 2000.0);
                // The probes walk the polyline in order: segments near the last one first, the
                // whole polyline only when those are too far.
                double d = std::numeric_limits<double>::infinity();
                // The indices are unsigned, so near - 4 has to be clamped at zero or it would wrap
                // to a huge value and skip the whole window.
                const std::size_t lo = near > 4 ? near - 4 : 0;
                for (std::size_t i = lo; i + 1 < line.size() && i < near + 64; ++i) {
                    const double di = distance_to_segment(p, line[i], line[i + 1]);
                    if (di < d) d = di, near = i;
                }
                // A window distance within the tolerance already proves the probe good, even if
                // another segment is nearer. Only a larger one needs the full scan, which can
                // lower it to the true distance and so prevents a false failure.
                if (d > tol) d = polyline_distance(p, line);
                curve_worst = std::fmax(curve_worst, d);
            }
            ++runs;
            // Misses are counted instead of asserted one by one, so the final message can sum up
            // the 3 * 201 = 603 runs and their worst ratio.
            if (curve_worst > tol) ++over;
            worst = std::fmax(worst, curve_worst / tol);
        }
    }
    EXPECT_EQ(over, 0) << "of " << runs << " runs; worst " << worst << " x the tolerance";
}

}  // namespace
}  // namespace quillmont
