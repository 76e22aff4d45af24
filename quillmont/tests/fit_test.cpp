/*
 * Checks cubic interpolation through points, the fitting of polylines with corners, and the
 * joining of curves end to end. For interpolation, basis and dense_poles form a second, slower
 * solver: the first evaluates the basis functions by recursion, the second builds the full matrix
 * from them and eliminates it. Its poles are compared with those of nurbs_interpolate, which
 * supplies the knot vector for both. The fitting tests follow the parameter given to each input
 * point, since corners and repeated points change it.
 */
#include "quillmont/fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quillmont/tests/test_support.hpp"

namespace quillmont {
namespace {

using testing::expect_near;


// The B-spline basis N_{i,p}(u) by its defining recursion, for the independent dense solve.
double basis(const std::vector<double>& U, std::size_t i, std::size_t p, double u, bool last) {
    if (p == 0) {
        // The spans are normally half open, so the final parameter would belong to none and its
        // matrix row would be zero. With last set they close on the right instead: for knots
        // 0,0,0,0,1,1,1,1 and u = 1 the span from 0 to 1 then counts.
        if (last) return (U[i] < u && u <= U[i + 1]) ? 1.0 : 0.0;
        return (U[i] <= u && u < U[i + 1]) ? 1.0 : 0.0;
    }
    double a = 0, b = 0;
    // Repeated knots make this span zero; its term is left out, as the recursion takes 0/0 for 0.
    if (U[i + p] > U[i]) a = (u - U[i]) / (U[i + p] - U[i]) * basis(U, i, p - 1, u, last);
    if (U[i + p + 1] > U[i + 1]) {
        b = (U[i + p + 1] - u) / (U[i + p + 1] - U[i + 1]) * basis(U, i + 1, p - 1, u, last);
    }
    return a + b;
}

// Dense Gaussian elimination with partial pivoting on the full collocation matrix.
std::vector<Vec3> dense_poles(const std::vector<Vec3>& q, const std::vector<double>& u,
                              const std::vector<double>& U) {
    const std::size_t n = q.size();
    std::vector<std::vector<double>> a(n, std::vector<double>(n));
    std::vector<Vec3> b = q;
    for (std::size_t i = 0; i < n; ++i) {
        // Row i holds the basis functions at parameter u[i]; only the final row uses the
        // right-closed spans.
        for (std::size_t j = 0; j < n; ++j) a[i][j] = basis(U, j, 3, u[i], i + 1 == n);
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
        }
        // Matrix and right-hand side must swap the same rows, or each equation would get another
        // point's value.
        std::swap(a[c], a[piv]);
        std::swap(b[c], b[piv]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            // Starting at column c is enough, since the columns before it have already been
            // cleared in this row.
            for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= b[c] * f;
        }
    }
    std::vector<Vec3> x(n);
    // The test r-- > 0 walks from n - 1 down to 0 without letting the unsigned index wrap inside
    // the loop. Each step uses the unknowns already solved to its right.
    for (std::size_t r = n; r-- > 0;) {
        Vec3 s = b[r];
        for (std::size_t k = r + 1; k < n; ++k) s -= x[k] * a[r][k];
        x[r] = s / a[r][r];
    }
    return x;
}

TEST(NurbsInterpolate, PublishedChordLengthExample) {
    // Five planar points at chord-length parameters 0, 5/17, 9/17, 14/17, 1 give the knot
    // vector {0, 0, 0, 0, 28/51, 1, 1, 1, 1} (the worked example of the standard text).
    const std::vector<Vec3> q{{0, 0, 0}, {3, 4, 0}, {-1, 4, 0}, {-4, 0, 0}, {-4, -3, 0}};
    // The chords are 5, 4, 5 and 3 long, 17 in total. The single inner knot is the mean of the
    // three inner parameters: (5 + 9 + 14) / (3 * 17) = 28 / 51.
    const std::vector<double> u{0, 5.0 / 17, 9.0 / 17, 14.0 / 17, 1};
    const auto c = nurbs_interpolate(q, u);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->degree, 3u);
    ASSERT_EQ(c->knots.size(), 9u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->knots[i], 0.0);
    EXPECT_NEAR(c->knots[4], 28.0 / 51.0, 1e-15);
    for (int i = 5; i < 9; ++i) EXPECT_EQ(c->knots[i], 1.0);
    EXPECT_EQ(c->weights, std::vector<double>(5, 1.0));
    const auto reference = dense_poles(q, u, c->knots);
    ASSERT_EQ(c->poles.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) expect_near(c->poles[i], reference[i], 1e-12);
    for (std::size_t i = 0; i < 5; ++i) expect_near(nurbs_curve_point(*c, u[i]), q[i], 1e-12);
}

TEST(NurbsInterpolate, FourEvenPointsGiveTheBezierThroughThem) {
    // At 0, 1/3, 2/3, 1 the inner Bezier poles are (−5Q0 + 18Q1 − 9Q2 + 2Q3)/6 and
    // (2Q0 − 9Q1 + 18Q2 − 5Q3)/6.
    const std::vector<Vec3> q{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, -1}};
    // Four poles need 4 + 4 = 8 knots, and the clamped ends use them all, so the curve is a single
    // Bezier piece.
    const auto c = nurbs_interpolate(q, std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    expect_near(c->poles[0], q[0], 1e-15);
    expect_near(c->poles[1], (q[0] * -5 + q[1] * 18 - q[2] * 9 + q[3] * 2) / 6, 1e-13);
    expect_near(c->poles[2], (q[0] * 2 - q[1] * 9 + q[2] * 18 - q[3] * 5) / 6, 1e-13);
    expect_near(c->poles[3], q[3], 1e-15);
}

TEST(NurbsInterpolate, LongRunsMatchTheDenseSolveAndPassThroughThePoints) {
    std::vector<Vec3> q;
    std::vector<double> u;
    for (int i = 0; i < 40; ++i) {
        // The small extra term makes the steps uneven, 0.38, 0.38 and 0.35 in turn, and the
        // parameters are left unscaled, so the solver cannot rely on even spacing or on a range of
        // 0 to 1.
        const double t = i * 0.37 + 0.01 * (i % 3);
        u.push_back(t);
        q.push_back({std::cos(t), std::sin(2 * t), t * 0.1});
    }
    const auto c = nurbs_interpolate(q, u);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->poles.size(), 40u);
    EXPECT_NEAR(c->knots[4], (u[1] + u[2] + u[3]) / 3, 1e-15);
    const auto reference = dense_poles(q, u, c->knots);
    for (std::size_t i = 0; i < q.size(); ++i) {
        expect_near(c->poles[i], reference[i], 1e-9);
        expect_near(nurbs_curve_point(*c, u[i]), q[i], 1e-9);
    }
}

TEST(NurbsInterpolate, Errors) {
    const std::vector<Vec3> four{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    EXPECT_EQ(nurbs_interpolate(std::span(four).first(3), std::vector<double>{0, 0.5, 1}).error(),
              "interpolation wants at least 4 points with a parameter each, got 3 and 3");
    EXPECT_EQ(nurbs_interpolate(four, std::vector<double>{0, 1, 2}).error(),
              "interpolation wants at least 4 points with a parameter each, got 4 and 3");
    EXPECT_EQ(nurbs_interpolate(four, std::vector<double>{0, 0.5, 0.5, 1}).error(),
              "interpolation parameters must strictly increase");
    const double nan = std::nan("");
    const double inf = INFINITY;
    // The list ending in infinity does increase strictly, and the one with NaN cannot be ordered;
    // both must get the message about finite values rather than the one about order.
    for (const auto& params : {std::vector<double>{0, nan, 0.5, 1},
                               std::vector<double>{0, 0.2, 0.5, inf}}) {
        EXPECT_EQ(nurbs_interpolate(four, params).error(),
                  "interpolation points and parameters must be finite");
    }
    auto bad = four;
    bad[2].y = nan;
    EXPECT_EQ(nurbs_interpolate(bad, std::vector<double>{0, 1, 2, 3}).error(),
              "interpolation points and parameters must be finite");
    // Parameters too close to average apart: the system is singular, not a NaN curve.
    const double e = 1e-320;
    const auto tiny = nurbs_interpolate(four, std::vector<double>{0, e, 2 * e, 3 * e});
    ASSERT_FALSE(tiny);
}

TEST(FitPolyline, StraightPairAndCorners) {
    const std::vector<Vec3> pair{{0, 0, 0}, {3, 0, 0}};
    const auto two = fit_polyline_nurbs(pair, kPi / 6);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->params, (std::vector<double>{0, 1}));
    // Two points still give a cubic with four poles, and all of them must lie on the segment.
    ASSERT_EQ(two->curve.poles.size(), 4u);
    for (const Vec3& p : two->curve.poles) {
        EXPECT_NEAR(p.y, 0, 1e-15);
        EXPECT_NEAR(p.z, 0, 1e-15);
    }
    expect_near(two->curve.poles.back(), pair[1], 1e-15);

    // The path turns by 90 degrees at (2, 0, 0), above the limit of 30 degrees, so it is cut
    // there. Each run takes one unit of the parameter, which gives 0, 0.5, 1 and then 1, 1.5, 2.
    const std::vector<Vec3> ell{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
    const auto cut = fit_polyline_nurbs(ell, kPi / 6);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->params, (std::vector<double>{0, 0.5, 1, 1.5, 2}));
    const auto [a, b] = nurbs_curve_domain(cut->curve);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 2.0);
    // The joint is a triple knot at 1, where the curve passes the corner.
    EXPECT_EQ(std::count(cut->curve.knots.begin(), cut->curve.knots.end(), 1.0), 3);
    for (std::size_t i = 0; i < ell.size(); ++i) {
        expect_near(nurbs_curve_point(cut->curve, cut->params[i]), ell[i], 1e-12);
    }
    // A limit just above 90 degrees leaves the corner uncut, so one run covers 0 to 1 and the
    // corner, halfway along the length, gets 0.5.
    const auto one = fit_polyline_nurbs(ell, kPi / 2 + 0.1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->params.back(), 1.0);
    EXPECT_EQ(one->params[2], 0.5);
    EXPECT_TRUE(fit_polyline_nurbs_opt(ell, kPi / 6));
}

TEST(FitPolyline, MergesRepeatedPoints) {
    const std::vector<Vec3> rep{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0.5, 0}, {3, 0, 0}};
    const auto fit = fit_polyline_nurbs(rep, kPi / 2);
    ASSERT_TRUE(fit);
    // The repeated point is merged for the solve but keeps its own entry in params, so indices
    // still match the input points.
    EXPECT_EQ(fit->params[1], fit->params[2]);
    EXPECT_FALSE(fit_polyline_nurbs(std::vector<Vec3>(5, Vec3{1, 2, 3}), kPi / 6));
    EXPECT_FALSE(fit_polyline_nurbs(std::vector<Vec3>{}, kPi / 6));

    // The last point within 1e-7 of the length of the previous kept one replaces it.
    const std::vector<Vec3> tail{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2 + 1e-8, 0, 0}};
    const auto t = fit_polyline_nurbs(tail, kPi / 6);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->params[2], 1.0);
    EXPECT_EQ(t->params[3], 1.0);
    EXPECT_EQ(t->curve.poles.back(), tail.back());

    std::vector<Vec3> with_nan = tail;
    with_nan[1].x = std::nan("");
    EXPECT_FALSE(fit_polyline_nurbs(with_nan, kPi / 6));
}

TEST(JoinC0, MapsDomainsOntoUnitPieces) {
    const std::vector<NurbsCurve> parts = interpolate_runs(std::vector<std::vector<Vec3>>{
        {{0, 0, 0}, {1, 1, 0}}, {{1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 2, 0}}});
    ASSERT_EQ(parts.size(), 2u);
    const NurbsCurve joined = join_c0(parts);
    // The pole at the joint is shared by both parts and stored once, hence one less than the sum.
    EXPECT_EQ(joined.poles.size(), parts[0].poles.size() + parts[1].poles.size() - 1);
    EXPECT_EQ(joined.knots.size(), joined.poles.size() + 4);
    EXPECT_TRUE(nurbs_curve_is_valid(joined));
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        expect_near(nurbs_curve_point(joined, t), nurbs_curve_point(parts[0], t), 1e-12);
        // The second part moves from 0 to 1 onto 1 to 2. At the joint, parameter 1 is checked from
        // both sides: as the end of the first part and the start of the second.
        expect_near(nurbs_curve_point(joined, 1 + t), nurbs_curve_point(parts[1], t), 1e-12);
    }
    // Runs that cannot be interpolated are skipped.
    EXPECT_EQ(interpolate_runs(std::vector<std::vector<Vec3>>{{{1, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}})
                  .size(),
              0u);
}

}  // namespace
}  // namespace quillmont
