#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/intersect/surface_tracer.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace test_isect;

// A gently waved bicubic patch over [−2, 2]² near z = 0.
Surface waved_patch() {
    std::vector<Vec3> poles;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double x = -2.0 + 4.0 * i / 3;
            const double y = -2.0 + 4.0 * j / 3;
            poles.push_back({x, y, 0.1 * std::sin(1.0 + i) * std::cos(0.5 * j)});
        }
    }
    return {Surface::Nurbs{nurbs_surface_new(3, 3, 4, 4, std::move(poles), std::nullopt,
                                             {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1})}};
}

bool is_closed(const Curve& c) {
    const auto& n = std::get<Curve::Nurbs>(c.kind).curve;
    return distance(n.poles.front(), n.poles.back()) < 1e-12;
}

double total_length(const std::vector<Curve>& curves) {
    double len = 0.0;
    for (const Curve& c : curves) len += curve_length(c, 20000);
    return len;
}

TEST(SurfaceTracer, VivianisCurveIsTracedOnceWithItsLength) {
    const Surface s = make_sphere({0, 0, 0}, 2.0);
    const Surface c = make_cylinder({1, 0, 0}, {0, 0, 1}, 1.0);
    const auto curves = intersect_surfaces(s, c, {}, kExtent, kTol);
    ASSERT_FALSE(curves.empty());
    EXPECT_NEAR(total_length(curves), 15.2808, 1e-4 * 15.2808);
    for (const Curve& curve : curves) EXPECT_LT(worst_gap(curve, s, c, 2000), kTol);
}

TEST(SurfaceTracer, SphereSphereGivesOneClosedCircle) {
    const Surface a = make_sphere({0, 0, 0}, 2.0);
    const Surface b = make_sphere({1.5, 0.5, -0.5}, 1.5);
    // The tracer itself: intersect_surfaces answers this pair in closed form.
    const auto curves = trace_surface_intersections(a, b, {}, kExtent, kTol);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_TRUE(is_closed(curves[0]));
    // The circle of the two spheres: d the distance of the centres.
    const double d = std::sqrt(1.5 * 1.5 + 0.25 + 0.25);
    const double x = (d * d + 4.0 - 2.25) / (2 * d);
    const double radius = std::sqrt(4.0 - x * x);
    EXPECT_NEAR(curve_length(curves[0], 20000), 2 * kPi * radius, 1e-6 * radius);
    EXPECT_LT(worst_gap(curves[0], a, b, 2000), kTol);
}

TEST(SurfaceTracer, PatchWithSphereClosesOnceOrMeetsNothing) {
    const Surface patch = waved_patch();
    const Surface s = make_sphere({0.2, -0.1, 0.05}, 1.0);
    const auto curves = intersect_surfaces(patch, s, {}, kExtent, kTol);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_TRUE(is_closed(curves[0]));
    EXPECT_LT(worst_gap(curves[0], patch, s, 2000), kTol);
    EXPECT_GT(curve_length(curves[0]), 5.5);

    EXPECT_TRUE(intersect_surfaces(patch, make_sphere({0, 0, 3}, 1.0), {}, kExtent, kTol).empty());
}

TEST(SurfaceTracer, PlaneAcrossAPatchIsTracedEitherWayRound) {
    const Surface patch = waved_patch();
    const Surface plane = make_plane({0.3, 0, 0}, {1, 0, 0});
    for (const bool plane_first : {true, false}) {
        const auto curves = plane_first ? intersect_surfaces(plane, patch, {}, kExtent, kTol)
                                        : intersect_surfaces(patch, plane, {}, kExtent, kTol);
        ASSERT_EQ(curves.size(), 1u) << plane_first;
        EXPECT_LT(worst_gap(curves[0], patch, plane, 2000), kTol) << plane_first;
        // From one side of the patch to the other (y from -2 to 2), a little longer for the wave.
        EXPECT_GT(curve_length(curves[0]), 4.0) << plane_first;
        EXPECT_LT(curve_length(curves[0]), 4.1) << plane_first;
    }
    EXPECT_TRUE(
        intersect_surfaces(make_plane({0, 0, 1}, {0, 0, 1}), patch, {}, kExtent, kTol).empty());
}

TEST(SurfaceTracer, CurveAcrossAPatchEndsOnItsEdges) {
    const Surface patch = waved_patch();
    const Surface c = make_cylinder({0, 0, 0.3}, {1, 0, 0}, 0.5);
    const auto curves = intersect_surfaces(c, patch, {}, kExtent, kTol);
    ASSERT_EQ(curves.size(), 2u);
    const SurfaceDomain d = surface_domain(patch);
    for (const Curve& curve : curves) {
        EXPECT_FALSE(is_closed(curve));
        EXPECT_LT(worst_gap(curve, c, patch, 2000), kTol);
        const auto [t0, t1] = curve_domain(curve);
        for (const double t : {t0, t1}) {
            const auto uv = surface_params(patch, curve_point(curve, t), std::nullopt);
            ASSERT_TRUE(uv);
            const double edge = std::fmin(std::fmin(uv->x - d.u0, d.u1 - uv->x),
                                          std::fmin(uv->y - d.v0, d.v1 - uv->y));
            EXPECT_LE(edge, 0.001 * (d.u1 - d.u0) + 1e-9);
        }
    }
}

TEST(SurfaceTracer, CylinderWithTorusAndUnequalCylinders) {
    const Surface t = make_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0);
    const Surface c = make_cylinder({3, 0, 0}, {0.1, 1, 0.05}, 0.4);
    const auto curves = intersect_surfaces(c, t, {}, kExtent, kTol);
    ASSERT_EQ(curves.size(), 2u);
    for (const Curve& curve : curves) {
        EXPECT_TRUE(is_closed(curve));
        EXPECT_LT(worst_gap(curve, c, t, 2000), kTol);
    }
    const Surface a = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    const Surface b = make_cylinder({0, 0, 0}, {1, 0, 0}, 0.6);
    const auto two = intersect_surfaces(a, b, {}, kExtent, kTol);
    ASSERT_EQ(two.size(), 2u);
    for (const Curve& curve : two) EXPECT_LT(worst_gap(curve, a, b, 2000), kTol);
}

TEST(SurfaceTracer, GrazingPairsAreCorrectedOntoBothSurfaces) {
    // A cylinder of the tube's radius standing in the ring of a torus, its axis 0.2 off the tube
    // circle: one closed curve that meets both equators at about a tenth of a radian, where
    // projecting onto each surface in turn would stall far off the curve.
    const Surface t = make_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0);
    const Surface c = make_cylinder({3, 0.2, -2}, {0, 0, 1}, 1.0);
    for (const auto& [first, second] : {std::pair{&c, &t}, std::pair{&t, &c}}) {
        const auto curves = intersect_surfaces(*first, *second, {}, 12.0, kTol);
        ASSERT_EQ(curves.size(), 1u);
        EXPECT_TRUE(is_closed(curves[0]));
        EXPECT_LT(worst_gap(curves[0], c, t, 4000), kTol);
    }
}

TEST(SurfaceTracer, AxialRangesBoundTheSeedSearch) {
    // Crossing cylinders meet near the origin: sampled over [−extent, extent] by default, over
    // the given ranges only when both are given, which lie away from it.
    const Surface a = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    const Surface b = make_cylinder({0, 0, 0}, {1, 0, 0}, 0.6);
    EXPECT_EQ(intersect_surfaces(a, b, {}, kExtent, kTol).size(), 2u);
    const AxialRanges away{std::pair{2.0, 5.0}, std::pair{2.0, 5.0}};
    EXPECT_TRUE(intersect_surfaces(a, b, away, kExtent, kTol).empty());
    const AxialRanges around{std::pair{-2.0, 2.0}, std::pair{2.0, 5.0}};
    EXPECT_EQ(intersect_surfaces(a, b, around, kExtent, kTol).size(), 2u);
}

TEST(SurfaceTracer, SeedsOnTheFirstSurfaceComeFirstAndDirectionsFollowTheNormals) {
    const Surface a = make_sphere({0, 0, 0}, 2.0);
    const Surface b = make_cylinder({0.5, 0, 0}, {0, 0, 1}, 1.0);
    for (int swap = 0; swap < 2; ++swap) {
        const Surface& first = swap ? b : a;
        const Surface& second = swap ? a : b;
        const auto curves = intersect_surfaces(first, second, {}, kExtent, kTol);
        ASSERT_EQ(curves.size(), 2u);
        for (const Curve& curve : curves) {
            const Vec3 p = curve_point(curve, 0.5);
            const Vec3 ahead = curve_point(curve, 0.5 + 1e-4) - p;
            const auto ua = surface_params(first, p, std::nullopt);
            const auto ub = surface_params(second, p, std::nullopt);
            const Vec3 along =
                cross(surface_normal(first, ua->x, ua->y), surface_normal(second, ub->x, ub->y));
            EXPECT_GT(dot(ahead, along), 0.0);
        }
    }
}

TEST(SurfaceTracer, MarchesStrayingPastTwiceTheExtentEndThere) {
    // Parallel cylinders of different radii meet in lines that run off to infinity: the march
    // follows each until it strays past twice the extent from its seed and ends there, as at a
    // domain's edge, keeping what it traced (the dispatcher gives them their lines in closed
    // form).
    const Surface a = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    const Surface b = make_cylinder({1.2, 0, 0}, {0, 0, 1}, 0.5);
    const auto traced = trace_surface_intersections(a, b, {}, 1.0, kTol);
    EXPECT_FALSE(traced.empty());
    for (const Curve& curve : traced) {
        const auto [t0, t1] = curve_domain(curve);
        for (const double t : {t0, 0.5 * (t0 + t1), t1}) {
            EXPECT_LE(std::fabs(curve_point(curve, t).z), 4.0) << t;
        }
    }
    EXPECT_EQ(intersect_surfaces(a, b, {}, 1.0, kTol).size(), 2u);
}

TEST(SurfaceTracer, TwoFreeFormSurfacesGiveNothing) {
    EXPECT_TRUE(intersect_surfaces(waved_patch(), waved_patch(), {}, kExtent, kTol).empty());
}

}  // namespace
}  // namespace quillmont::anvilcrest
