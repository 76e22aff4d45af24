#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace test_isect;

// A bilinear patch z = 0.3·u·v over [0, 1]² (not closed in either direction).
Surface saddle() {
    return {
        Surface::Nurbs{nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0.3}},
                                         std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1})}};
}

TEST(InvertPointOnSurface, ConvergesStaysAtPolesAndClampsClosedSteps) {
    const Surface cyl = make_cylinder({1, 2, 3}, {0, 0, 1}, 2.0);
    const Vec3 on = surface_point(cyl, 0.4, 0.7);
    const SurfacePoint same = invert_point_on_surface(cyl, on, 0.4, 0.7);
    EXPECT_EQ(same.u, 0.4);
    EXPECT_EQ(same.v, 0.7);
    const SurfacePoint far = invert_point_on_surface(cyl, on + Vec3{0, 0, 0.1}, 0.3, 0.5);
    EXPECT_NEAR(distance(far.point, on + Vec3{0, 0, 0.1}), 0.0, 1e-9);

    // At a sphere's pole the u derivative vanishes: the start comes back unchanged.
    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    const SurfacePoint pole = invert_point_on_surface(sphere, {0.3, 0, 0.9}, 0.0, kPi / 2);
    EXPECT_EQ(pole.u, 0.0);
    EXPECT_EQ(pole.v, kPi / 2);

    // A far target asks for a step longer than the span: cut to one period in the closed u
    // of the cylinder, taken whole on the open patch (which may leave its domain).
    const SurfacePoint saddle_far = invert_point_on_surface(saddle(), {40, 0.5, 0}, 0.5, 0.5);
    EXPECT_GT(saddle_far.u, 1.0);
    const SurfacePoint wrapped = invert_point_on_surface(cyl, {1, 2 + 1e-3, 3}, 3.0, 0.0);
    EXPECT_LE(std::fabs(wrapped.u - 3.0), 12 * 2 * kPi);
    EXPECT_TRUE(std::isfinite(wrapped.u));

    // NaN targets end in the start point; no guess means no closure.
    const SurfacePoint nan = invert_point_on_surface(cyl, {kNan, 0, 0}, 0.2, 0.3);
    EXPECT_EQ(nan.u, 0.2);
    EXPECT_FALSE(invert_closure(cyl, {kNan, 0, 0}, std::nullopt));
    EXPECT_FALSE(project_to_surface(cyl, {0, kNan, 0}));
    const auto closure = invert_closure(cyl, {4, 2, 3.5}, Point2{0.1, 0.4});
    ASSERT_TRUE(closure);
    EXPECT_NEAR(distance(closure->point, {3, 2, 3.5}), 0.0, 1e-12);
}

TEST(PointTriangleDistance, RegionsAndDegenerateTriangles) {
    const Vec3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    struct Case {
        Vec3 p;
        std::uint64_t feature;
        std::uint64_t index;
        double distance;
    };
    const Case cases[] = {
        {{-1, -1, 0}, 0, 0, std::sqrt(2.0)},
        {{3, -0.5, 0}, 0, 1, std::sqrt(1.25)},
        {{-0.5, 3, 1}, 0, 2, 1.5},
        {{1, -1, 0}, 1, 0, 1.0},
        {{1.5, 1.5, 0}, 1, 1, std::sqrt(0.5)},
        {{-1, 1, 0}, 1, 2, 1.0},
        {{0.5, 0.5, 2}, 2, 0, 2.0},
    };
    for (const Case& k : cases) {
        const ClosestFeature f = point_triangle_distance(k.p, a, b, c);
        EXPECT_EQ(f.feature, k.feature);
        if (k.feature != 2) {
            EXPECT_EQ(f.index, k.index);
        }
        EXPECT_NEAR(f.distance, k.distance, 1e-15);
    }
    // Two equal corners: the region divides by zero; the answer is not near, never NaN.
    const ClosestFeature twin = point_triangle_distance({0, 1, 0}, a, a, c);
    EXPECT_FALSE(std::isnan(twin.distance));
    const ClosestFeature needle = point_triangle_distance({1, 1, 0}, a, b, {4, 0, 0});
    EXPECT_FALSE(std::isnan(needle.distance));
    const ClosestFeature point = point_triangle_distance({1, 1, 1}, a, a, a);
    EXPECT_NEAR(point.distance, std::sqrt(3.0), 1e-15);
}

TEST(LayOutLoop, TurnsAroundCylindersAndPoles) {
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    std::vector<Vec3> ring;
    for (int i = 0; i < 8; ++i) ring.push_back(surface_point(cyl, i * kPi / 4, 0.5));
    const auto there = lay_out_loop(cyl, ring);
    ASSERT_TRUE(there);
    EXPECT_EQ(std::abs(there->u_turns), 1);
    EXPECT_EQ(there->v_turns, 0);
    for (std::size_t i = 1; i < ring.size(); ++i) {
        EXPECT_NEAR(there->uv[i].x - there->uv[i - 1].x, kPi / 4, 1e-12);  // no jump at the seam
    }
    std::vector<Vec3> back(ring.rbegin(), ring.rend());
    EXPECT_EQ(lay_out_loop(cyl, back)->u_turns, -there->u_turns);
    const auto flat = lay_out_loop(make_plane({0, 0, 0}, {0, 0, 1}), ring);
    EXPECT_EQ(flat->u_turns, 0);
    EXPECT_EQ(flat->v_turns, 0);

    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    const std::vector<Vec3> from_pole{
        {0, 0, 1}, surface_point(sphere, 0.8, 0.5), surface_point(sphere, 1.2, 0.5)};
    const auto pole = lay_out_loop(sphere, from_pole);
    ASSERT_TRUE(pole);
    EXPECT_NEAR(pole->uv[0].x, 0.8, 1e-12);

    EXPECT_TRUE(lay_out_loop(cyl, std::vector<Vec3>{})->uv.empty());
    EXPECT_EQ(lay_out_loop(cyl, std::vector<Vec3>{ring[0]})->u_turns, 0);
    EXPECT_FALSE(lay_out_loop(cyl, std::vector<Vec3>{ring[0], {kNan, 0, 0}}));
}

}  // namespace
}  // namespace quillmont::anvilcrest
