#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/intersect/torus_plane.hpp"
#include "quillmont-anvilcrest/section/crossing_refinement.hpp"
#include "quillmont-anvilcrest/section/surface_projector.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace test_isect;

TEST(RefineCrossingPoint, LandsOnBothSurfacesOrFallsBack) {
    const Surface s = make_sphere({0, 0, 0}, 2.0);
    const Surface c = make_cylinder({1, 0, 0}, {0, 0, 1}, 1.5);
    const RefinedPoint hint{};
    // Near the crossing at the cylinder's angle 2: (1 + 1.5 cos 2, 1.5 sin 2, z) on the sphere.
    const double x = 1 + 1.5 * std::cos(2.0), y = 1.5 * std::sin(2.0);
    const Vec3 start = Vec3{x, y, std::sqrt(4 - x * x - y * y)} + Vec3{0.003, -0.002, 0.004};
    const RefinedPoint r =
        refine_crossing_point({&s, nullptr}, {&c, nullptr}, start, hint, 1e-3, 1e-3);
    EXPECT_EQ(r.on_both, 1);
    EXPECT_LT(surface_distance(s, r.point), 1e-6);
    EXPECT_LT(surface_distance(c, r.point), 1e-6);
    ASSERT_TRUE(r.uv_a && r.uv_b);

    // More than 20 · tolerance from the start: refused, the start and the hint come back.
    const RefinedPoint hinted{Point2{0.1, 0.2}, std::nullopt, {}, 1};
    const RefinedPoint far =
        refine_crossing_point({&s, nullptr}, {&c, nullptr}, start, hinted, 1e-4, 1e-4);
    EXPECT_EQ(far.point, start);
    EXPECT_EQ(far.on_both, 0);
    EXPECT_EQ(far.uv_a->x, 0.1);
    EXPECT_FALSE(far.uv_b);
    // The same start from a mesh ten times coarser than the tolerance lies within its reach.
    const RefinedPoint reached =
        refine_crossing_point({&s, nullptr}, {&c, nullptr}, start, hinted, 1e-4, 1e-3);
    EXPECT_EQ(reached.on_both, 1);
    EXPECT_LT(surface_distance(s, reached.point), 1e-7);
    EXPECT_LT(surface_distance(c, reached.point), 1e-7);

    // A curve side that cannot be projected fails at once.
    const Curve parabola{Curve::Parabola{1.0, -1, 1, Frame{}}};
    const RefinedPoint none =
        refine_crossing_point({&s, nullptr}, {nullptr, &parabola}, start, hint, 1e-3, 1e-3);
    EXPECT_EQ(none.point, start);
    EXPECT_EQ(none.on_both, 0);
    const RefinedPoint nan =
        refine_crossing_point({&s, nullptr}, {&c, nullptr}, {kNan, 0, 0}, hint, 1e-3, 1e-3);
    EXPECT_EQ(nan.on_both, 0);

    // A curve side: no Newton step, the gap alone decides; the curve side keeps the hint's pair.
    const Curve circle{Curve::Circle{std::sqrt(4.0 - 0.25), 0, 2 * kPi,
                                     Frame{{0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    const RefinedPoint on_curve = refine_crossing_point({&s, nullptr}, {nullptr, &circle},
                                                        {1.93, 0.1, 0.49}, hint, 1e-3, 1e-3);
    EXPECT_EQ(on_curve.on_both, 1);
    EXPECT_FALSE(on_curve.uv_b);
}

TEST(RefineCrossingPoint, ShallowAnglesNeedTheSineTest) {
    // Two spheres touching nearly tangentially: the sine is below 0.01, no Newton step, and the
    // sine bound refuses on_both though the gap is small.
    const Surface a = make_sphere({0, 0, 0}, 1.0);
    const Surface b = make_sphere({1.99999, 0, 0}, 1.0);
    const RefinedPoint r = refine_crossing_point({&a, nullptr}, {&b, nullptr}, {1.0, 0.003, 0},
                                                 RefinedPoint{}, 1e-3, 1e-3);
    EXPECT_EQ(r.on_both, 0);
}

TEST(SubdivideCrossing, FillsWhereTheChordStraysAndRespectsItsCaps) {
    const Surface s = make_sphere({0, 0, 0}, 2.0);
    const Surface p = make_plane({0, 0, 0.5}, {0, 0, 1});
    const double tol = 1e-4;
    const auto at = [&](double angle) {
        const double r = std::sqrt(4.0 - 0.25);
        return refine_crossing_point({&s, nullptr}, {&p, nullptr},
                                     {r * std::cos(angle), r * std::sin(angle), 0.5},
                                     RefinedPoint{}, tol, tol);
    };
    const RefinedPoint first = at(0.0);
    const RefinedPoint last = at(0.064);  // a sagitta of about 10 · tol
    ASSERT_EQ(first.on_both, 1);
    std::vector<RefinedPoint> out;
    subdivide_crossing(s, p, first, last, tol, tol, 12, out);
    ASSERT_FALSE(out.empty());
    std::vector<Vec3> chain{first.point};
    for (const RefinedPoint& r : out) chain.push_back(r.point);
    chain.push_back(last.point);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const Vec3 mid = midpoint(chain[i - 1], chain[i]);
        EXPECT_LT(std::fabs(std::hypot(mid.x, mid.y) - std::sqrt(3.75)), 4 * tol);
        EXPECT_GT(std::atan2(chain[i].y, chain[i].x), std::atan2(chain[i - 1].y, chain[i - 1].x));
    }
    std::vector<RefinedPoint> shallow;
    subdivide_crossing(s, p, first, last, tol, tol, 1, shallow);
    EXPECT_EQ(shallow.size(), 1u);
    std::vector<RefinedPoint> none;
    subdivide_crossing(s, p, first, last, tol, tol, 0, none);
    RefinedPoint off_a = first, off_b = last;
    off_a.on_both = off_b.on_both = 0;
    subdivide_crossing(s, p, off_a, off_b, tol, tol, 12, none);
    subdivide_crossing(s, p, first, at(1e-5), tol, tol, 12, none);  // chord within the tolerance
    EXPECT_TRUE(none.empty());
    std::vector<RefinedPoint> full(100000);
    subdivide_crossing(s, p, first, last, tol, tol, 12, full);
    EXPECT_EQ(full.size(), 100000u);
}

TEST(SurfacePointAndNormal, FreeFormNormalsByDifferences) {
    const Surface c = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    const PointAndNormal pn = surface_point_and_normal(c, 0.0, 0.3);
    EXPECT_NEAR(pn.normal.x, 1.0, 1e-15);
    const Surface ext{Surface::Extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 1, 0}}};
    const PointAndNormal e = surface_point_and_normal(ext, 0.5, 0.5);
    EXPECT_NEAR(std::fabs(e.normal.z), 1.0, 1e-12);
    // No extent in v: the differences are parallel and the surface's own normal is taken.
    const Surface flat{Surface::Extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 0}}};
    const PointAndNormal f = surface_point_and_normal(flat, 0.5, 0.5);
    EXPECT_EQ(f.normal, surface_normal(flat, 0.5, 0.5));
}

TEST(SurfaceProjector, MemoHintAndColdRestarts) {
    const Surface s = make_sphere({0, 0, 0}, 1.0);
    SurfaceProjector proj(s, 1e-3);
    const auto a = proj.project_point({0, 0, 2});
    ASSERT_TRUE(a);
    EXPECT_NEAR(distance(*a, {0, 0, 1}), 0.0, 1e-12);
    const auto hint = proj.hint;
    ASSERT_TRUE(hint);
    const auto again = proj.project_point({0, 0, 2});
    EXPECT_EQ(*again, *a);
    EXPECT_EQ(proj.hint->x, hint->x);
    EXPECT_EQ(proj.memo.size(), 1u);
    // The warm start lands farther than tol (the point is off the sphere): redone cold and
    // taken anyway.
    const auto cold = proj.project_point({2, 0, 0});
    EXPECT_NEAR(distance(*cold, {1, 0, 0}), 0.0, 1e-12);
    // Signed zeros are separate keys; a failure clears the hint and is remembered.
    proj.project_point({0.0, 0, 0.5});
    proj.project_point({-0.0, 0, 0.5});
    EXPECT_EQ(proj.memo.size(), 4u);
    EXPECT_FALSE(proj.project_point({kNan, 0, 0}));
    EXPECT_FALSE(proj.hint);
    EXPECT_EQ(proj.memo.size(), 5u);
}

TEST(TorusPlaneNumerics, PointsEndsAndTheDepthCap) {
    const Frame torus{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The plane z = 1 touches every tube circle at its top: the touching point for s = 0.
    const TorusPlane top = torus_plane_context(torus, 3.0, 1.0, {0, 0, 1}, 1.0);
    const auto touch = torus_plane_point(top, 0.3, 0.0);
    ASSERT_TRUE(touch);
    EXPECT_NEAR(distance(touch->point, {3 * std::cos(0.3), 3 * std::sin(0.3), 1}), 0.0, 1e-12);
    EXPECT_FALSE(
        torus_plane_point(torus_plane_context(torus, 3.0, 1.0, {0, 0, 1}, 1.0 + 1e-6), 0.3, 1.0));

    // A vertical plane x = 3.5 meets tube circles with |u| up to acos(3.5/4).
    const TorusPlane side = torus_plane_context(torus, 3.0, 1.0, {1, 0, 0}, 3.5);
    const double end = torus_plane_branch_end(side, 0.0, 1.0);
    EXPECT_NEAR(end, std::acos(3.5 / 4.0), 1e-12);
    EXPECT_TRUE(torus_plane_point(side, end, 0.0));
    EXPECT_EQ(torus_plane_branch_end(side, 1.0, 0.0), torus_plane_branch_end(side, 1.0, 0.0));
    EXPECT_LE(torus_plane_branch_end(side, 1.0, 0.0), std::acos(3.5 / 4.0) + 1e-12);

    // A plane through the centre across the axis: both branches all the way round.
    const TorusPlane mid = torus_plane_context(torus, 3.0, 1.0, {0, 0, 1}, 0.0);
    std::vector<BezierSegment> pieces;
    ASSERT_TRUE(fit_torus_plane_branch(mid, 1e-4, 1.0, 0.0, 1.0, 2 * kPi, 0, pieces));
    for (const BezierSegment& b : pieces) {
        for (const double t : {0.25, 0.5, 0.75}) {
            const Vec3 p = eval_rational_cubic_bezier(b, t);
            EXPECT_LT(std::fabs(p.z), 0.5e-4);
            EXPECT_LT(std::fabs(std::hypot(std::hypot(p.x, p.y) - 3.0, p.z) - 1.0), 0.5e-4);
        }
    }
    std::vector<BezierSegment> none;
    EXPECT_TRUE(fit_torus_plane_branch(mid, 1e-4, 1.0, 0.5, 1.0, 0.5, 0, none));
    EXPECT_TRUE(none.empty());
    // An unreachable tolerance stops at depth 16: at most 2^16 pieces for the span.
    std::vector<BezierSegment> capped;
    ASSERT_TRUE(fit_torus_plane_branch(mid, 0.0, 1.0, 0.0, 1.0, 1.0, 0, capped));
    EXPECT_EQ(capped.size(), 65536u);
}

}  // namespace
}  // namespace quillmont::anvilcrest
