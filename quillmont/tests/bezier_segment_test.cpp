#include "quillmont/bezier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillmont/tests/test_support.hpp"

namespace {

using quillmont::BezierSegment;
using quillmont::Vec3;
using quillmont::testing::expect_near;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The quarter of the unit circle from (1, 0) to (0, 1): the rational quadratic
// (A, 1), (M, cos 45°), (B, 1) raised to degree 3.
BezierSegment quarter_circle() {
    const double c = 2 * std::cos(M_PI / 4);
    const double k = 1 / (1 + c);
    const Vec3 a{1, 0, 0}, m{1, 1, 0}, b{0, 1, 0};
    return {{a, (a + m * c) * k, (m * c + b) * k, b}, {1, (1 + c) / 3, (1 + c) / 3, 1}};
}

Vec3 bernstein(const BezierSegment& s, double u) {
    const double v = 1 - u;
    return s.poles[0] * (v * v * v) + s.poles[1] * (3 * u * v * v) + s.poles[2] * (3 * u * u * v) +
           s.poles[3] * (u * u * u);
}

TEST(BezierPoint, PolynomialRationalAndEnds) {
    BezierSegment s{{Vec3{0.1, 0.7, 0.3}, Vec3{1, 2, 0}, Vec3{3, -1, 1}, Vec3{0.3, 0.9, 0.7}},
                    {3, 3, 3, 3}};
    for (const double u : {0.0, 0.2, 0.5, 0.77, 1.0}) {
        expect_near(quillmont::eval_rational_cubic_bezier(s, u), bernstein(s, u), 1e-14);
    }
    s.weights = {0.3, 7, 0.01, 3.3};
    EXPECT_EQ(quillmont::eval_rational_cubic_bezier(s, 0.0), s.poles[0]);
    EXPECT_EQ(quillmont::eval_rational_cubic_bezier(s, 1.0), s.poles[3]);

    const BezierSegment q = quarter_circle();
    for (double u = 0; u <= 1; u += 1.0 / 32) {
        EXPECT_NEAR(quillmont::length(quillmont::eval_rational_cubic_bezier(q, u)), 1.0, 1e-15);
    }
    expect_near(quillmont::eval_rational_cubic_bezier(q, 0.5), {M_SQRT1_2, M_SQRT1_2, 0}, 1e-15);

    s.weights = {1, -1, 1, -1};  // the weight sum vanishes at u = 0.5
    EXPECT_EQ(quillmont::eval_rational_cubic_bezier(s, 0.5), (Vec3{0, 0, 0}));
}

TEST(BezierStraight, PolesAndFlattening) {
    const BezierSegment s = quillmont::straight_cubic({0, 0, 0}, {3, 0, 0});
    EXPECT_EQ(s.poles[1], (Vec3{1, 0, 0}));
    EXPECT_EQ(s.poles[2], (Vec3{2, 0, 0}));
    EXPECT_EQ(s.poles[3], (Vec3{3, 0, 0}));
    EXPECT_EQ(s.weights, (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_EQ(quillmont::bezier_flatten(s, 1e-6), (std::vector<Vec3>{{0, 0, 0}, {3, 0, 0}}));
}

TEST(BezierBetween, SubRanges) {
    const BezierSegment q = quarter_circle();
    const BezierSegment whole = quillmont::bezier_segment_between(q, 0, 1);
    for (int i = 0; i < 4; ++i) {
        expect_near(whole.poles[i], q.poles[i], 1e-15);
        EXPECT_NEAR(whole.weights[i], q.weights[i], 1e-15);
    }
    const BezierSegment mid = quillmont::bezier_segment_between(q, 0.25, 0.75);
    expect_near(quillmont::eval_rational_cubic_bezier(mid, 0),
                quillmont::eval_rational_cubic_bezier(q, 0.25), 1e-15);
    expect_near(quillmont::eval_rational_cubic_bezier(mid, 1),
                quillmont::eval_rational_cubic_bezier(q, 0.75), 1e-15);
    for (double u = 0; u <= 1; u += 0.125) {
        EXPECT_NEAR(quillmont::length(quillmont::eval_rational_cubic_bezier(mid, u)), 1.0, 1e-15);
    }
    const BezierSegment point = quillmont::bezier_segment_between(q, 0.5, 0);
    for (const Vec3& p : point.poles) EXPECT_EQ(p, q.poles[0]);
    // A weight that vanishes gives a pole at the origin, not a division by zero.
    BezierSegment zero = q;
    zero.weights = {0, 0, 0, 0};
    for (const Vec3& p : quillmont::bezier_segment_between(zero, 0.2, 0.6).poles) {
        EXPECT_EQ(p, (Vec3{0, 0, 0}));
    }
}

TEST(BezierFlatten, MeetsTheToleranceAndEndsOnUnreachableOnes) {
    const BezierSegment q = quarter_circle();
    for (const double tol : {1e-2, 1e-4, 1e-7}) {
        const auto pts = quillmont::bezier_flatten(q, tol);
        ASSERT_GE(pts.size(), 2u);
        EXPECT_EQ(pts.front(), q.poles[0]);
        EXPECT_EQ(pts.back(), q.poles[3]);
        // Chord midpoints of the arc stay within the tolerance (sagitta of the chord).
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const double half = quillmont::distance(pts[i - 1], pts[i]) / 2;
            EXPECT_LE(1 - std::sqrt(1 - half * half), tol * 1.01);
        }
    }
    // Tolerance 0 or NaN works at 1e-12.
    EXPECT_EQ(quillmont::bezier_flatten(q, 0.0), quillmont::bezier_flatten(q, 1e-12));
    EXPECT_EQ(quillmont::bezier_flatten(q, kNaN), quillmont::bezier_flatten(q, 1e-12));

    std::vector<Vec3> out;
    quillmont::bezier_flatten_step(q, 0.25, 0.5, 1.0, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], quillmont::eval_rational_cubic_bezier(q, 0.5));
}

TEST(BezierFlatten, NonFiniteOrOverflowingSegmentsStopAtTheirEnds) {
    // Each of these fails every deviation test at every level; halving them to the depth bound
    // would give a million points per segment.
    const BezierSegment q = quarter_circle();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        BezierSegment segment;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto edit) {
        BezierSegment s = q;
        edit(s);
        cases.push_back({what, s});
    };
    with("NaN inner pole", [&](BezierSegment& s) { s.poles[1].x = kNaN; });
    with("infinite end pole", [&](BezierSegment& s) { s.poles[3].y = inf; });
    with("NaN weight", [&](BezierSegment& s) { s.weights[2] = kNaN; });
    with("infinite weight", [&](BezierSegment& s) { s.weights[0] = inf; });
    with("weighted pole overflows", [&](BezierSegment& s) {
        s.poles[1] = {1e200, 1e200, 0};
        s.weights[1] = 1e200;
    });
    with("poles too far apart", [&](BezierSegment& s) {
        s.poles[1] = {1e200, -1e200, 0};
        s.poles[2] = {-1e200, 1e200, 0};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pts = quillmont::bezier_flatten(c.segment, 1e-3);
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_EQ(pts[1], quillmont::eval_rational_cubic_bezier(c.segment, 1.0));
        std::vector<Vec3> step;
        quillmont::bezier_flatten_step(c.segment, 0.25, 0.5, 1e-3, 0, step);
        EXPECT_EQ(step.size(), 1u);
    }

    // Far from the origin but finite throughout: flattened as usual.
    BezierSegment far = q;
    for (Vec3& p : far.poles) p = p * 1e150;
    const auto pts = quillmont::bezier_flatten(far, 1e147);
    EXPECT_GT(pts.size(), 2u);
    EXPECT_EQ(pts.back(), far.poles[3]);
}

}  // namespace

namespace {

// Distance from p to the nearest piece of a polyline.
double polyline_distance(const Vec3& p, const std::vector<Vec3>& line) {
    double best = quillmont::distance(p, line.front());
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::fmin(best, quillmont::distance_to_segment(p, line[i], line[i + 1]));
    }
    return best;
}

// An S-shaped cubic whose middle lies on its chord: the midpoint test alone accepts the chord,
// 0.289 off the curve; the quarter points split it until the polyline holds the tolerance.
TEST(BezierFlatten, SShapedPieceKeepsItsTolerance) {
    const BezierSegment s{{Vec3{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}}, {1, 1, 1, 1}};
    const std::vector<Vec3> line = quillmont::bezier_flatten(s, 1e-3);
    EXPECT_GT(line.size(), 2u);
    double worst = 0;
    for (int k = 0; k <= 2000; ++k) {
        worst = std::fmax(
            worst, polyline_distance(quillmont::eval_rational_cubic_bezier(s, k / 2000.0), line));
    }
    EXPECT_LE(worst, 1e-3);
}

}  // namespace
