/*
 * Checks NURBS surface evaluation against three sources: records from the reference fixture, small
 * patches whose values follow by hand, and slow evaluators built here from de Boor's triangles.
 * The comparisons with the slow evaluators, with paired points and with points evaluated in
 * sequence are exact, so a change in the order of floating-point operations on either side can
 * fail them. Small builders supply the patches: a bilinear one, and a rational one with uneven
 * knots for any pair of degrees. The last tests feed malformed records, zero weights and NaN, and
 * pin the fallback values.
 */
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/numeric.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/tests/nurbs_reference_fixture.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using quillmont::NurbsCurve;
using quillmont::NurbsSurface;
using quillmont::Vec3;
using quillmont::testing::expect_near;


// The patch is S(u, v) = (2u, 2v, 4uv) on the unit square, so expected points and partials can be
// worked out by hand. The poles run (0,0), (0,1), (1,0), (1,1) in (u, v).
NurbsSurface bilinear() {
    return quillmont::nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}, {2, 2, 4}},
                                        std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1});
}

TEST(NurbsReference, SurfacePointsPartialsAndNormals) {
    const auto& ref = nurbs_fixture::reference();
    // Fixes the fixture's size, since a loop over an empty or shortened list would pass without
    // checking anything.
    ASSERT_EQ(ref.surfaces.size(), 4u);
    for (const auto& rs : ref.surfaces) {
        SCOPED_TRACE(rs.name);
        const NurbsSurface& s = rs.surface;
        ASSERT_TRUE(quillmont::nurbs_surface_is_valid(s));
        ASSERT_EQ(rs.samples.size(), 25u);
        for (const auto& x : rs.samples) {
            SCOPED_TRACE(testing::Message() << "u " << x.u << " v " << x.v);
            expect_near(quillmont::nurbs_surface_point(s, x.u, x.v), x.p, 1e-12);
            const auto d = quillmont::nurbs_surface_derivs(s, x.u, x.v);
            ASSERT_TRUE(d.has_value());
            expect_near(d->first, x.du, 1e-10);
            expect_near(d->second, x.dv, 1e-10);
            // The expected normal is not in the file; it is the unit cross product of the
            // reference partials, so its sign follows the order du × dv.
            const Vec3 n = quillmont::normalize_or(quillmont::cross(x.du, x.dv));
            expect_near(quillmont::nurbs_surface_normal(s, x.u, x.v), n, 1e-12);
        }
    }
}

TEST(NurbsReference, IsocurvesFollowTheSurface) {
    for (const auto& rs : nurbs_fixture::reference().surfaces) {
        SCOPED_TRACE(rs.name);
        const NurbsSurface& s = rs.surface;
        // One sample fixes both isocurves. The index is unchecked and needs at least eight samples
        // per surface; the test above requires 25.
        const auto& x = rs.samples[7];
        // Fixing u leaves a curve along v, which therefore inherits the v count, degree and knots;
        // fixing v does the reverse.
        const auto along_v = quillmont::nurbs_surface_isocurve(s, x.u, std::nullopt);
        ASSERT_TRUE(along_v.has_value());
        EXPECT_EQ(along_v->poles.size(), s.count_v);
        EXPECT_EQ(along_v->degree, s.degree_v);
        EXPECT_EQ(along_v->knots, s.knots_v);
        const auto along_u = quillmont::nurbs_surface_isocurve(s, std::nullopt, x.v);
        ASSERT_TRUE(along_u.has_value());
        EXPECT_EQ(along_u->poles.size(), s.count_u);
        EXPECT_EQ(along_u->knots, s.knots_u);
        for (const auto& y : rs.samples) {
            // Exact comparison selects the samples on the same grid line as x. The sample x itself
            // matches both conditions, so each isocurve is checked at least once.
            if (y.u == x.u) expect_near(quillmont::nurbs_curve_point(*along_v, y.v), y.p, 1e-12);
            if (y.v == x.v) expect_near(quillmont::nurbs_curve_point(*along_u, y.u), y.p, 1e-12);
        }
        // Exactly one parameter must be given: two would fix a point and none would leave the
        // whole surface, and both give no curve.
        EXPECT_FALSE(quillmont::nurbs_surface_isocurve(s, x.u, x.v).has_value());
        EXPECT_FALSE(quillmont::nurbs_surface_isocurve(s, std::nullopt, std::nullopt).has_value());
    }
}

TEST(NurbsSurface, BilinearPatchAndClamping) {
    const NurbsSurface s = bilinear();
    // From (2u, 2v, 4uv): the centre is (1, 1, 1).
    expect_near(quillmont::nurbs_surface_point(s, 0.5, 0.5), {1, 1, 1}, 1e-15);
    // Parameters outside the domain are clamped per direction, so (-3, -3) is the corner (0, 0)
    // and (5, 5) the corner (1, 1). Corners must reproduce their pole exactly.
    EXPECT_EQ(quillmont::nurbs_surface_point(s, -3, -3), (Vec3{0, 0, 0}));
    EXPECT_EQ(quillmont::nurbs_surface_point(s, 5, 5), (Vec3{2, 2, 4}));
    // Only v is clamped here, from 9 to 1, which gives (1, 2, 2).
    expect_near(quillmont::nurbs_surface_point(s, 0.5, 9), {1, 2, 2}, 1e-15);
    const auto d = quillmont::nurbs_surface_derivs(s, 0.5, 0.5);
    ASSERT_TRUE(d.has_value());
    // The partials are (2, 0, 4v) and (0, 2, 4u), both taken at one half.
    expect_near(d->first, {2, 0, 2}, 1e-15);
    expect_near(d->second, {0, 2, 2}, 1e-15);
}

TEST(NurbsSurface, PoleOrderRunsVFastest) {
    std::vector<Vec3> poles;
    // Pole i is (i, 10i, 0), so a wrong index shows directly in the coordinates.
    for (int i = 0; i < 6; ++i) poles.push_back({1.0 * i, 10.0 * i, 0});
    const NurbsSurface s = quillmont::nurbs_surface_new(2, 1, 3, 2, poles, std::nullopt,
                                                        {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1});
    ASSERT_TRUE(quillmont::nurbs_surface_is_valid(s));
    // With three poles in u and two in v, pole (i, j) sits at 2i + j: the corner (1, 0) is i = 2,
    // j = 0, index 4, and the corner (0, 1) is index 1. With u running fastest they would be 2 and
    // 3.
    EXPECT_EQ(quillmont::nurbs_surface_point(s, 1, 0), poles[4]);
    EXPECT_EQ(quillmont::nurbs_surface_point(s, 0, 1), poles[1]);
}

// A rational patch of degrees (p, q) whose knots are uneven, with a double interior knot.
NurbsSurface uneven_patch(std::uint64_t p, std::uint64_t q) {
    // The list has 2d + 5 entries, which is what d + 4 poles of degree d need: for d = 2 it is 0,
    // 0, 0, 0.3, 0.3, 0.7, 1, 1, 1 for six poles. At degree 1 the double knot has multiplicity d +
    // 1, so the patch can jump at 0.3 and the choice of span there matters.
    const auto knots = [](std::uint64_t d) {
        std::vector<double> k(d + 1, 0.0);
        for (const double x : {0.3, 0.3, 0.7}) k.push_back(x);
        k.insert(k.end(), d + 1, 1.0);
        return k;
    };
    const std::uint64_t nu = p + 4;
    const std::uint64_t nv = q + 4;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (std::uint64_t i = 0; i < nu; ++i) {
        for (std::uint64_t j = 0; j < nv; ++j) {
            poles.push_back(
                {0.7 * i + 0.1 * j, 0.3 * j - 0.05 * i * i, std::sin(1.0 * i + 2.0 * j)});
            // The remainder runs from 0 to 4, so weights stay between 0.6 and 1.0, positive and
            // uneven: i = 1, j = 2 gives 13 % 5 = 3 and a weight of 0.9.
            weights.push_back(0.6 + 0.1 * static_cast<double>((i * 7 + j * 3) % 5));
        }
    }
    return quillmont::nurbs_surface_new(p, q, nu, nv, poles, weights, knots(p), knots(q));
}

// The point as de Boor's triangle run on each pole row in v, then across the rows in u.
Vec3 row_by_row(const NurbsSurface& s, double u, double v) {
    const std::size_t p = s.degree_u, q = s.degree_v;
    // The first argument is the last pole index, not the count. The poles that act on span su are
    // su - p to su.
    const std::size_t su = quillmont::nurbs_find_span(s.count_u - 1, p, u, s.knots_u);
    const std::size_t sv = quillmont::nurbs_find_span(s.count_v - 1, q, v, s.knots_v);
    std::vector<quillmont::HomogeneousPoint> rows;
    for (std::size_t r = 0; r <= p; ++r) {
        std::vector<quillmont::HomogeneousPoint> h;
        for (std::size_t c = 0; c <= q; ++c) {
            // Index of pole (r, c) of the active block, v fastest. With p = q = 2 there are six
            // poles in v, so for su = 2, sv = 4, r = 1, c = 0 it is 1 * 6 + 2 = 8.
            const std::size_t k = (su - p + r) * s.count_v + (sv - q + c);
            const Vec3& P = s.poles[k];
            const double w = s.weights[k];
            // Coordinates are multiplied by the weight so that the triangle interpolates linearly
            // in four dimensions; the weight is divided out once, at the end.
            h.push_back({P.x * w, P.y * w, P.z * w, w});
        }
        rows.push_back(quillmont::nurbs_de_boor(h, q, sv, v, s.knots_v));
    }
    const quillmont::HomogeneousPoint a = quillmont::nurbs_de_boor(rows, p, su, u, s.knots_u);
    // Multiplying by a reciprocal can round differently from dividing each coordinate, and the
    // caller compares without a tolerance, so this form must not be swapped for a plain division.
    const double f = quillmont::weight_reciprocal(a.w);
    return {a.x * f, a.y * f, a.z * f};
}

// The parameters take in both ends of the domain, the knots 0.3 and 0.7 and points inside spans,
// so each kind of span lookup is met for all 16 degree pairs.
TEST(NurbsSurface, PointsOfEachLowDegreePairAreTheTriangleRunRowByRow) {
    for (std::uint64_t p = 1; p <= 4; ++p) {
        for (std::uint64_t q = 1; q <= 4; ++q) {
            SCOPED_TRACE(testing::Message() << "degrees " << p << " " << q);
            const NurbsSurface s = uneven_patch(p, q);
            ASSERT_TRUE(quillmont::nurbs_surface_is_valid(s));
            for (const double u : {0.0, 0.1, 0.3, 0.5, 0.7, 0.95, 1.0}) {
                for (const double v : {0.0, 0.2, 0.3, 0.6, 0.7, 1.0}) {
                    EXPECT_EQ(quillmont::nurbs_surface_point(s, u, v), row_by_row(s, u, v))
                        << "u " << u << " v " << v;
                }
            }
        }
    }
}

// The partials from the same triangles: the column points run in u like the rows, and each
// direction's scaled differences run through the triangle one degree lower.
std::pair<Vec3, Vec3> partials_row_by_row(const NurbsSurface& s, double u, double v) {
    using quillmont::HomogeneousPoint;
    const std::size_t p = s.degree_u, q = s.degree_v;
    const std::size_t su = quillmont::nurbs_find_span(s.count_u - 1, p, u, s.knots_u);
    const std::size_t sv = quillmont::nurbs_find_span(s.count_v - 1, q, v, s.knots_v);
    // The same indexing and weighting as in row_by_row, kept as a function because the block is
    // read once by rows and once by columns.
    const auto pole = [&](std::size_t r, std::size_t c) {
        const std::size_t k = (su - p + r) * s.count_v + (sv - q + c);
        const Vec3& P = s.poles[k];
        const double w = s.weights[k];
        return HomogeneousPoint{P.x * w, P.y * w, P.z * w, w};
    };
    // Each rows entry is a pole row already evaluated at v, so the list is a curve in u; each
    // columns entry is evaluated at u, so that list is a curve in v. The u partial needs the first
    // and the v partial the second.
    std::vector<HomogeneousPoint> rows, columns;
    for (std::size_t r = 0; r <= p; ++r) {
        std::vector<HomogeneousPoint> h;
        for (std::size_t c = 0; c <= q; ++c) h.push_back(pole(r, c));
        rows.push_back(quillmont::nurbs_de_boor(h, q, sv, v, s.knots_v));
    }
    for (std::size_t c = 0; c <= q; ++c) {
        std::vector<HomogeneousPoint> h;
        for (std::size_t r = 0; r <= p; ++r) h.push_back(pole(r, c));
        columns.push_back(quillmont::nurbs_de_boor(h, p, su, u, s.knots_u));
    }
    // Differentiates a curve segment of degree d on span k: d + 1 points become d scaled
    // differences, which are the control points of the derivative.
    const auto derivative = [](std::vector<HomogeneousPoint> pts, std::size_t d, std::size_t k,
                               double t, const std::vector<double>& knots) {
        std::vector<HomogeneousPoint> diffs;
        for (std::size_t i = 1; i <= d; ++i) {
            const double gap = knots[k + i] - knots[k + i - d];
            // The factor is degree over knot gap. For d = 2 at u = 0.1 the span is k = 2, and i =
            // 1 gives 2 / (0.3 - 0) ≈ 6.67. A gap of practically zero, as between repeated knots,
            // gives the factor 0 instead of a division by zero.
            const double f = std::fabs(gap) > 0x1p-52 ? static_cast<double>(d) / gap : 0.0;
            const HomogeneousPoint& a = pts[i];
            const HomogeneousPoint& b = pts[i - 1];
            diffs.push_back({f * (a.x - b.x), f * (a.y - b.y), f * (a.z - b.z), f * (a.w - b.w)});
        }
        // The derivative's knot list lacks the first knot. Dropping it moves every later knot down
        // by one, so the span index must drop from k to k - 1 along with the degree.
        return quillmont::nurbs_de_boor(diffs, d - 1, k - 1, t,
                                        std::span<const double>(knots).subspan(1));
    };
    std::vector<HomogeneousPoint> point = rows;
    const HomogeneousPoint a = quillmont::nurbs_de_boor(point, p, su, u, s.knots_u);
    const HomogeneousPoint du = derivative(rows, p, su, u, s.knots_u);
    const HomogeneousPoint dv = derivative(columns, q, sv, v, s.knots_v);
    const Vec3 S{a.x / a.w, a.y / a.w, a.z / a.w};
    // Quotient rule for S = A / w: the partial is (A' - w' S) / w. The homogeneous derivative d
    // holds A' in x, y, z and w' in its weight.
    const auto partial = [&](const HomogeneousPoint& d) {
        return Vec3{(d.x - d.w * S.x) / a.w, (d.y - d.w * S.y) / a.w, (d.z - d.w * S.z) / a.w};
    };
    return {partial(du), partial(dv)};
}

TEST(NurbsSurface, PartialsOfEachLowDegreePairAreTheTrianglesRunRowByRow) {
    for (std::uint64_t p = 1; p <= 4; ++p) {
        for (std::uint64_t q = 1; q <= 4; ++q) {
            SCOPED_TRACE(testing::Message() << "degrees " << p << " " << q);
            const NurbsSurface s = uneven_patch(p, q);
            for (const double u : {0.0, 0.1, 0.3, 0.5, 0.7, 0.95, 1.0}) {
                for (const double v : {0.0, 0.2, 0.3, 0.6, 0.7, 1.0}) {
                    const auto d = quillmont::nurbs_surface_derivs(s, u, v);
                    ASSERT_TRUE(d.has_value());
                    // Neither the partials nor their pairing may differ: first is the partial in
                    // u, second the one in v, and both are compared without a tolerance.
                    const auto [du, dv] = partials_row_by_row(s, u, v);
                    EXPECT_EQ(d->first, du) << "u " << u << " v " << v;
                    EXPECT_EQ(d->second, dv) << "u " << u << " v " << v;
                }
            }
        }
    }
}

TEST(NurbsSurface, PointPairsAreTheTwoPoints) {
    // Pairs within one span of u, across spans, on knots and clamped from outside the domain.
    const std::pair<double, double> pairs[] = {{0.1, 0.2}, {0.31, 0.69}, {0.29, 0.31},
                                               {0.7, 0.7}, {-1.0, 0.05}, {0.95, 2.0}};
    for (std::uint64_t p = 1; p <= 4; ++p) {
        for (std::uint64_t q : {1u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "degrees " << p << " " << q);
            const NurbsSurface s = uneven_patch(p, q);
            for (const auto& [u0, u1] : pairs) {
                for (const double v : {0.0, 0.3, 0.45, 1.0}) {
                    const auto [a, b] = quillmont::nurbs_surface_point_pair(s, u0, u1, v);
                    // The pair may share work between its two points, but each must equal the
                    // separately evaluated point with no tolerance.
                    EXPECT_EQ(a, quillmont::nurbs_surface_point(s, u0, v)) << u0 << " " << v;
                    EXPECT_EQ(b, quillmont::nurbs_surface_point(s, u1, v)) << u1 << " " << v;
                }
            }
        }
    }
}

TEST(NurbsSurface, PointsEvaluatedOneAfterAnotherAreThePlainPoints) {
    // Parameters revisited in every order the kept work can meet: a v again under a u of another
    // span, a u again under another v, the cross of difference probes, values clamped from
    // outside the domain, both zeros and NaN. Degrees above 3 take the generic triangles, above 9
    // the loops, above 16 buffers on the heap.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> walk = {
        {0.1, 0.2},  {0.2, 0.2},   {0.5, 0.2},  {0.1, 0.6},   {0.1, 0.2},  {0.5, 0.6},
        {0.4, 0.3},  {0.41, 0.3},  {0.39, 0.3}, {0.4, 0.31},  {0.4, 0.29}, {0.41, 0.3},
        {-1.0, 0.3}, {0.0, 0.3},   {-0.0, 0.3}, {0.0, -0.0},  {-0.0, 0.0}, {2.0, 1.5},
        {1.0, 1.0},  {nan, 0.3},   {0.3, nan},  {nan, 0.3},   {0.7, 0.45}, {0.69, 0.45},
        {0.71, 0.45}, {0.7, 0.44}, {0.7, 0.46}, {0.2, 0.44},  {0.7, 0.2},  {0.1, 0.2}};
    // Compares bit patterns because == would reject a NaN that matches a NaN and would accept -0.0
    // for 0.0; the walk contains both kinds of parameter.
    const auto bits = [](const Vec3& a) {
        return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
                          std::bit_cast<std::uint64_t>(a.z)};
    };
    for (const std::uint64_t p : {1u, 2u, 3u, 4u, 8u, 17u}) {
        for (const std::uint64_t q : {1u, 2u, 3u, 5u, 9u, 13u}) {
            SCOPED_TRACE(testing::Message() << "degrees " << p << " " << q);
            const NurbsSurface s = uneven_patch(p, q);
            // One evaluator serves the entire walk. Creating it inside the loop would leave no
            // earlier work to reuse, and the order of the walk would test nothing.
            quillmont::NurbsSurfacePoints points(s);
            for (const auto& [u, v] : walk) {
                EXPECT_EQ(bits(points(u, v)), bits(quillmont::nurbs_surface_point(s, u, v)))
                    << "u " << u << " v " << v;
            }
        }
    }
}

TEST(NurbsSurface, CollapsedRowFallsBackToANeighbourNormal) {
    // Row u = 0 collapses to the apex; row u = 1 is a quarter arc (rational quadratic in v).
    const double r = std::sqrt(0.5);
    const NurbsSurface cone = quillmont::nurbs_surface_new(
        1, 2, 2, 3, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        std::vector<double>{1, r, 1, 1, r, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1});
    // The whole row u = 0 is one point, so the partial in v vanishes there and the cross product
    // has no direction.
    EXPECT_FALSE(quillmont::nurbs_surface_cross_normal(cone, 0, 0.5).has_value());
    // The equality below has no tolerance, so this value is tied to how far nurbs_surface_normal
    // steps off the collapsed row: a change to that step needs the same change here.
    const double hu = 1e-5 + 1e-9;
    const auto neighbour = quillmont::nurbs_surface_cross_normal(cone, hu, 0.5);
    ASSERT_TRUE(neighbour.has_value());
    EXPECT_EQ(quillmont::nurbs_surface_normal(cone, 0, 0.5), *neighbour);
    // The cone's normal points away from its axis and up: (1/2, 1/2, √½) over the arc's middle.
    expect_near(*neighbour, Vec3{0.5, 0.5, r}, 1e-4);
}

TEST(NurbsSurface, InteriorKnots) {
    // The poles are all zero because only the knot lists matter here. The counts still fit: 8 - 2
    // - 1 = 5 in u and 5 - 1 - 1 = 3 in v.
    NurbsSurface s = quillmont::nurbs_surface_new(2, 1, 5, 3, std::vector<Vec3>(15), std::nullopt,
                                                  {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {0, 0, 0.25, 1, 1});
    const auto [u, v] = quillmont::nurbs_surface_interior_knots(s);
    // The double knot 0.5 is reported once, and the repeated end knots are left out.
    EXPECT_EQ(u, (std::vector<double>{0.5}));
    EXPECT_EQ(v, (std::vector<double>{0.25}));
    // A list of one knot is too short for the degree and must give an empty result, not an index
    // past its end.
    s.knots_v = {0};
    EXPECT_TRUE(quillmont::nurbs_surface_interior_knots(s).second.empty());
}

TEST(NurbsSurface, SumOfTwoCurves) {
    // Equal weights cancel out, so this curve is a plain parabola although its weights are not 1,
    // and the sum accepts it.
    const NurbsCurve a = quillmont::nurbs_curve_new(
        2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, std::vector<double>{2, 2, 2}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve b =
        quillmont::nurbs_curve_new(1, {{0, 0, 0}, {0, 0, 3}}, std::nullopt, {0, 0, 2, 2});
    const Vec3 offset{10, 0, 0};
    const auto s = quillmont::nurbs_sum_surface(a, b, offset);
    ASSERT_TRUE(s.has_value());
    // Three poles by two, with the common weight of 2 normalised away.
    EXPECT_EQ(s->weights, std::vector<double>(6, 1.0));
    EXPECT_EQ(s->poles[1], (Vec3{10, 0, 3}));  // a_0 + offset + b_1
    for (const double u : {0.0, 0.3, 1.0}) {
        for (const double v : {0.0, 1.5}) {
            // At u = 0.3, v = 1.5 the parabola gives (0.6, 0.42, 0), the line gives (0, 0, 2.25),
            // and with the offset the surface point is (10.6, 0.42, 2.25).
            expect_near(
                quillmont::nurbs_surface_point(*s, u, v),
                quillmont::nurbs_curve_point(a, u) + quillmont::nurbs_curve_point(b, v) + offset,
                1e-14);
        }
    }
    NurbsCurve rational = a;
    // Unequal weights make the first curve truly rational, and the sum then returns nothing.
    rational.weights = {1, 2, 1};
    EXPECT_FALSE(quillmont::nurbs_sum_surface(rational, b, offset).has_value());
    NurbsCurve broken = b;
    // Three knots remain where two poles of degree 1 need four, so the invalid operand is refused
    // too.
    broken.knots.pop_back();
    EXPECT_FALSE(quillmont::nurbs_sum_surface(a, broken, offset).has_value());
}

TEST(NurbsSurface, InvalidRecordsDegradeWithoutReadingOutOfBounds) {
    // The counts promise nine poles but two are given; the builder returns the record as it is and
    // leaves the judgement to nurbs_surface_is_valid.
    const NurbsSurface unweighted = quillmont::nurbs_surface_new(
        1, 1, 3, 3, {{1, 2, 3}, {4, 5, 6}}, std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(unweighted.weights, (std::vector<double>{1, 1}));  // one per given pole

    std::vector<NurbsSurface> bad;
    bad.push_back(unweighted);
    NurbsSurface s = bilinear();
    s.degree_u = 0;
    bad.push_back(s);
    s = bilinear();
    s.knots_v.pop_back();
    bad.push_back(s);
    s = bilinear();
    s.weights.pop_back();
    bad.push_back(s);
    s = bilinear();
    // 2^32 × 2^32 wraps around to 0 in 64 bits: must not pass for an empty pole list.
    s.count_u = s.count_v = std::uint64_t{1} << 32;
    s.poles.clear();
    s.weights.clear();
    s.knots_u.clear();
    s.knots_v.clear();
    bad.push_back(s);
    s = bilinear();
    // Extreme values for the size checks: degree_u + 1 equals count_u, so a test of degree against
    // count alone passes, while count_u + degree_u + 1 wraps around to 2^64 - 2.
    s.count_u = std::numeric_limits<std::uint64_t>::max();
    s.degree_u = std::numeric_limits<std::uint64_t>::max() - 1;
    bad.push_back(s);

    for (const NurbsSurface& b : bad) {
        EXPECT_FALSE(quillmont::nurbs_surface_is_valid(b));
        // An invalid surface still answers with a point: its first pole, or the origin when it has
        // no poles. For the first record that is (1, 2, 3).
        const Vec3 first = b.poles.empty() ? Vec3{} : b.poles.front();
        EXPECT_EQ(quillmont::nurbs_surface_point(b, 0.5, 0.5), first);
        EXPECT_FALSE(quillmont::nurbs_surface_derivs(b, 0.5, 0.5).has_value());
        EXPECT_FALSE(quillmont::nurbs_surface_cross_normal(b, 0.5, 0.5).has_value());
        EXPECT_FALSE(quillmont::nurbs_surface_isocurve(b, 0.5, std::nullopt).has_value());
        // The normal has no empty result, so the z axis stands in where the optional calls return
        // nothing.
        EXPECT_EQ(quillmont::nurbs_surface_normal(b, 0.5, 0.5), (Vec3{0, 0, 1}));
        (void)quillmont::nurbs_surface_interior_knots(b);
        (void)quillmont::nurbs_surface_domain(b);
    }
}

TEST(NurbsSurface, VanishingWeightAndNanParameters) {
    NurbsSurface s = bilinear();
    // With all weights zero the homogeneous weight is zero at every parameter. The point must come
    // out as the origin, not as NaN from a division, and no partials exist.
    s.weights = {0, 0, 0, 0};
    EXPECT_EQ(quillmont::nurbs_surface_point(s, 0.5, 0.5), (Vec3{0, 0, 0}));
    EXPECT_FALSE(quillmont::nurbs_surface_derivs(s, 0.5, 0.5).has_value());
    EXPECT_EQ(quillmont::nurbs_surface_normal(s, 0.5, 0.5), (Vec3{0, 0, 1}));

    const NurbsSurface t = bilinear();
    // The optional call reports a NaN parameter as no normal, whereas nurbs_surface_normal must
    // still return a vector of unit length.
    EXPECT_FALSE(quillmont::nurbs_surface_cross_normal(t, quillmont::kNan, 0.5).has_value());
    const Vec3 n = quillmont::nurbs_surface_normal(t, quillmont::kNan, quillmont::kNan);
    EXPECT_NEAR(quillmont::length(n), 1.0, 1e-15);
    // Reversed and NaN domains end and stay inside the lists.
    NurbsSurface reversed = bilinear();
    // Descending knots put the domain's start above its end, and the NaN knots make comparisons in
    // a span search false; such a search must still finish.
    reversed.knots_u = {1, 1, 0, 0};
    reversed.knots_v = {quillmont::kNan, quillmont::kNan, quillmont::kNan, quillmont::kNan};
    // The results are discarded, so the loop checks only that the calls return. The last call uses
    // the same values as the v parameter, which meets the NaN list.
    for (const double u : {-1.0, 0.5, 2.0, quillmont::kNan}) {
        (void)quillmont::nurbs_surface_point(reversed, u, 0.5);
        (void)quillmont::nurbs_surface_normal(reversed, u, 0.5);
        (void)quillmont::nurbs_surface_isocurve(reversed, u, std::nullopt);
        (void)quillmont::nurbs_surface_isocurve(reversed, std::nullopt, u);
    }
}

}  // namespace
