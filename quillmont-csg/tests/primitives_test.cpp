/*
 * Pins the generated meshes to values that can be worked out by hand: volumes, triangle counts,
 * corners and error texts. Closed shapes go through one helper that compares normals with winding,
 * measures the volume, then welds and asks for closedness. The weld is needed because triangles
 * share no vertices until then. Counts are exact since collapsed triangles are dropped, so a
 * vanished face shows as a smaller number. Results dereferenced with * rely on arguments within
 * the limits; refusals have their own test.
 */
#include "quillmont-csg/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-csg/bsp.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::csg {
namespace {

// Integer division ignores an incomplete triple at the end.
std::size_t triangles(const Mesh& m) {
    return m.indices.size() / 3;
}

Vec3 lo_corner(const Mesh& m) {
    // The first point replaces these extremes, and an empty mesh would return them. fmin passes
    // over a NaN coordinate, so the bounds do not reveal one.
    Vec3 lo{1e300, 1e300, 1e300};
    for (const Vec3& p : m.positions)
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    return lo;
}
Vec3 hi_corner(const Mesh& m) {
    Vec3 hi{-1e300, -1e300, -1e300};
    for (const Vec3& p : m.positions)
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    return hi;
}

// Closed, outward, and every stored normal agrees with its triangle's winding.
void expect_solid(Mesh m, double volume, double tolerance) {
    for (std::size_t t = 0; t < triangles(m); ++t) {
        const auto [a, b, c] = mesh_triangle(m, t);
        // The cross product's length is twice the triangle's area, so just the sign is compared. A
        // NaN fails too.
        EXPECT_GT(dot(cross(b - a, c - a), m.normals[m.indices[3 * t]]), 0.0) << "triangle " << t;
    }
    EXPECT_NEAR(mesh_volume(m), volume, tolerance);
    // Welding comes last, on the by-value copy, because the loop above needs each triangle's own
    // normals. The 1e-9 tolerance joins corners that rounding left slightly apart.
    mesh_weld(m, 1e-9);
    EXPECT_EQ(mesh_is_closed_oriented(m), 0u);
}

TEST(CsgPrimitives, SolidsAreClosedWithTheirVolumes) {
    const CsgPlacement id{};
    const CsgPlacement tilted = csg_placement_from_axis({1, 2, 3}, {1, 1, 0});
    expect_solid(csg_box(id, 1, 2, 3), 6.0, 1e-12);
    expect_solid(csg_box(tilted, 1, 2, 3), 6.0, 1e-12);
    // A sphere of 48 meridians and 24 bands, a 48-gon cylinder and cone: polygonal volumes
    // within a percent of the smooth ones.
    expect_solid(*csg_sphere({1, 1, 1}, 2.0, 48), 4.0 / 3.0 * kPi * 8.0,
                 0.01 * 4.0 / 3.0 * kPi * 8.0);
    // The area of a regular 48-gon of radius 1, about 3.1326. Using it instead of pi is what
    // allows a tolerance of 1e-12.
    const double gon = 0.5 * 48 * std::sin(2 * kPi / 48);
    expect_solid(*csg_cylinder(tilted, 2.0, 1.0, 48), 2.0 * gon, 1e-12);
    // The top radius 1 - 2 tan(1) is about -2.11 and becomes 0 while the height stays 2, hence a
    // third of the prism.
    expect_solid(*csg_cone(tilted, 2.0, 1.0, 1.0, 48), 2.0 * gon / 3.0, 1e-12);
    expect_solid(*csg_torus(id, 3.0, 1.0, 48), 2 * kPi * kPi * 3.0, 0.01 * 2 * kPi * kPi * 3.0);
    // The trapezoid's area is (2 + 1) / 2 · 1 = 1.5, and it is 1 deep.
    expect_solid(*csg_wedge(id, 2, 1, 1, 1), 1.5, 1e-12);
}

TEST(CsgPrimitives, CountsAndDegenerateSizes) {
    EXPECT_EQ(triangles(csg_box({}, 1, 2, 3)), 12u);
    EXPECT_EQ(csg_box({}, 1, 2, 3).normals[0], (Vec3{0, 0, -1}));
    const Mesh flat = csg_box({}, 0, 1, 1);
    // With dx = 0 four faces collapse; the two facing along x keep two triangles each.
    EXPECT_EQ(triangles(flat), 4u);
    for (const Vec3& p : flat.positions) EXPECT_EQ(p.x, 0.0);
    for (const std::uint64_t s : {0, 1, 2, 3}) {
        // 3 meridians, 2 bands: the +z pole triangles collapse, the -z sliver survives.
        EXPECT_EQ(triangles(*csg_sphere({}, 1, s)), 3u + 6u) << s;
    }
    const Mesh sphere = *csg_sphere({}, 1, 48);
    EXPECT_EQ(triangles(sphere), 48u * 24u * 2u - 48u);
    // A zero bottom radius leaves one triangle per side and no bottom cap: 8 sides and 8 for the
    // top.
    EXPECT_EQ(triangles(*csg_frustum({}, 1, 0, 1, 8)), 8u * 2u);
    EXPECT_NEAR(hi_corner(*csg_cone({}, 2, 1, 0.25, 64)).x, 1.0, 1e-12);
    EXPECT_EQ(triangles(*csg_torus({}, 2, 1, 4)), 32u);
    EXPECT_EQ(*csg_wedge({}, 1, 1, 1, 5), csg_box({}, 1, 1, 1)) << "ltx above x is a box";
    // Clamped to 0, the trapezoid becomes a triangle: two caps and three sides of two triangles.
    EXPECT_EQ(triangles(*csg_wedge({}, 1, 1, 1, -1)), 8u) << "ltx below 0 is a prism";
}

TEST(CsgPrimitives, RefusesWhatWouldBeUndefinedOrUnbounded) {
    for (const double bad : {-1.0, kNan}) {
        const auto w = csg_wedge({}, bad, 1, 1, 0.5);
        ASSERT_FALSE(w);
        EXPECT_NE(w.error().message.find("wedge sizes"), std::string::npos);
        EXPECT_FALSE(csg_wedge({}, 1, bad, 1, 0.5));
        EXPECT_FALSE(csg_wedge({}, 1, 1, bad, 0.5));
    }
    // The limit itself is accepted; one more is refused below.
    EXPECT_TRUE(csg_sphere({}, 1, kMaxSegments));
    const auto huge = csg_torus({}, 2, 1, 1ull << 40);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "segment count 1099511627776 is above the limit of 1024");
    EXPECT_FALSE(csg_sphere({}, 1, kMaxSegments + 1));
    EXPECT_FALSE(csg_cylinder({}, 1, 1, kMaxSegments + 1));
    EXPECT_FALSE(csg_cone({}, 1, 1, 0.1, kMaxSegments + 1));
}

TEST(CsgPrimitives, PlacementFromAxis) {
    const CsgPlacement p = csg_placement_from_axis({1, 2, 3}, {0, 0, 5});
    EXPECT_EQ(p.z, (Vec3{0, 0, 1}));
    EXPECT_NEAR(dot(p.x, p.z), 0.0, 1e-15);
    EXPECT_NEAR(dot(cross(p.x, p.y), p.z), 1.0, 1e-15);
    EXPECT_EQ(csg_placement_from_axis({}, {0, 0, 0}).z, (Vec3{0, 0, 1}));
}

TEST(PolyhedronMesh, FansAndSkipsOutOfRangeTriangles) {
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::vector<std::uint64_t>> quad{{0, 1, 2, 3}};
    const Mesh kept = polyhedron_mesh(pts, quad, true);
    ASSERT_EQ(triangles(kept), 2u);
    EXPECT_EQ(kept.positions[2], pts[2]);
    // The fan gives (0,1,2) and (0,2,3), so the sixth position is point 3.
    EXPECT_EQ(kept.positions[5], pts[3]);
    const Mesh flipped = polyhedron_mesh(pts, quad, false);
    EXPECT_EQ(flipped.positions[1], pts[2]);
    EXPECT_EQ(flipped.normals[0], (Vec3{0, 0, -1}));
    EXPECT_EQ(
        triangles(polyhedron_mesh(pts, std::vector<std::vector<std::uint64_t>>{{0, 1, 9}}, true)),
        0u);
}

TEST(TransformMesh, MirrorKeepsTheSolidOutward) {
    const Mesh box = csg_box({}, 1, 1, 1);
    Transform mirror;
    mirror.x = {-1, 0, 0};
    mirror.origin = {5, 0, 0};
    // The box lands on x from 4 to 5. Its determinant is -1, so the winding must be reversed for
    // the volume to stay +1.
    const Mesh moved = transform_mesh(box, mirror);
    expect_solid(moved, 1.0, 1e-12);
    Transform stretch;
    stretch.x = {3, 0, 0};
    stretch.y = {1, 1, 0};  // shear: normals must stay perpendicular to their faces
    // The determinant is 3 · 1 - 1 · 0 = 3, which scales the unit volume.
    expect_solid(transform_mesh(box, stretch), 3.0, 1e-12);
}

TEST(HalfSpace, BoxesAndClip) {
    const Mesh lower = half_space_box({}, false, 1.0);
    EXPECT_EQ(lo_corner(lower), (Vec3{-1, -1, -2}));
    EXPECT_EQ(hi_corner(lower), (Vec3{1, 1, 0}));
    const Mesh upper = half_space_box({}, true, 1.0);
    EXPECT_EQ(lo_corner(upper), (Vec3{-1, -1, 0}));
    EXPECT_EQ(hi_corner(upper), (Vec3{1, 1, 2}));
    expect_solid(upper, 8.0, 1e-12);

    CsgPlacement plane;
    plane.origin = {0, 0, 0.5};
    Mesh half = csg_clip_half_space(plane, false, {0, 0, 0}, {1, 1, 1});
    EXPECT_NEAR(mesh_volume(half), 0.5, 1e-12);
    EXPECT_NEAR(hi_corner(half).z, 0.5, 1e-12);
    // Zero tolerance merges just identical points, so the cut must give the same corner to the
    // faces that meet there.
    mesh_weld(half, 0.0);
    EXPECT_EQ(mesh_is_closed_oriented(half), 0u);
}

}  // namespace
}  // namespace quillmont::csg
