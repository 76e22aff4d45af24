// The sliced extrusion mesher and the cap builders: closed forms of prisms, frustums and cones
// with holes, watertightness after an exact weld, outward facing walls and caps whichever way
// the profile or the vector runs, and refused slice counts.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillmont-extrusion/extrusion_caps.hpp"
#include "quillmont-extrusion/extrusion_slices.hpp"
#include "quillmont-extrusion/tests/profile_fixtures.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::expect_faces_along_normals;
using testing::mesh_area;
using testing::open_edges_after_exact_weld;
using testing::near;
using testing::spec_of;
using testing::square_ring;

Mesh sliced(const ExtrusionSpec& spec) {
    auto mesh = mesh_extrusion_slices(spec);
    EXPECT_TRUE(mesh.has_value()) << (mesh ? "" : mesh.error().message);
    return mesh ? *mesh : Mesh{};
}

double shoelace(const std::vector<Point2>& ring) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        sum += cross(ring[i], ring[(i + 1) % ring.size()]);
    }
    return 0.5 * sum;
}


TEST(SlicedExtrusion, UnitCubeIsFlatShadedAndClosed) {
    const Mesh mesh = sliced(spec_of(square_ring(0, 0, 1)));
    // 8 wall triangles with vertices of their own, two caps of 4 shared points and 2 triangles.
    EXPECT_EQ(mesh.positions.size(), 32u);
    EXPECT_EQ(mesh.indices.size(), 36u);
    EXPECT_TRUE(mesh.uvs.empty());
    EXPECT_TRUE(mesh.colors.empty());
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    const Vec3 centre{0.5, 0.5, 0.5};
    for (std::size_t t = 0; t < 12; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        const Vec3 n = mesh.normals[mesh.indices[3 * t]];
        // Axis-aligned and pointing out of the box.
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0, 1e-15);
        EXPECT_GT(dot(n, (a + b + c) / 3.0 - centre), 0.0) << "triangle " << t;
    }
    expect_faces_along_normals(mesh);
    EXPECT_NEAR(mesh_volume(mesh), 1.0, 1e-14);
    EXPECT_NEAR(mesh_area(mesh), 6.0, 1e-14);
    EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
}

TEST(SlicedExtrusion, PrismsWithHolesHaveThePolygonalVolumeAndArea) {
    // A 4 x 3 rectangle with two square holes, in 3 slices of a height of 2.5; the outer ring
    // drawn clockwise and one hole counter-clockwise, which the mesher turns round.
    ExtrusionSpec spec =
        spec_of(polygon_to_cubic_segments(std::vector<Point2>{{0, 0}, {0, 3}, {4, 3}, {4, 0}}),
                {0, 0, 2.5}, {square_ring(0.5, 0.5, 1, false), square_ring(2.5, 1.5, 1, true)});
    spec.slices = 3;
    const Mesh mesh = sliced(spec);
    const double area = 12.0 - 2.0;
    const double perimeter = 14.0 + 8.0;
    EXPECT_NEAR(mesh_volume(mesh), area * 2.5, 1e-12);
    EXPECT_NEAR(mesh_area(mesh), perimeter * 2.5 + 2 * area, 1e-12);
    EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
    expect_faces_along_normals(mesh);
    // Each slice gives two triangles per edge of every ring.
    // 12 cap points with two holes make 14 triangles per cap.
    EXPECT_EQ(mesh.indices.size() / 3 - 2u * 14u, 3u * 2u * (4u + 4u + 4u));
}

TEST(SlicedExtrusion, CurvedProfileWithHoleHasItsFlattenedArea) {
    // A disc of radius 2 with a hole of radius 1 off the centre, as rational quarter arcs: the
    // volume is that of the flattened polygon, close to the disc's.
    ExtrusionSpec spec = spec_of(circle_ring(0, 0, 2), {0, 0, 3}, {circle_ring(0.5, 0, 1, false)});
    spec.slices = 2;
    const Mesh mesh = sliced(spec);
    const double tol = 0.001 * 4.0;
    const double outer = shoelace(flatten_profile_ring(spec.outer, tol).points);
    const double hole = -shoelace(flatten_profile_ring(spec.holes[0], tol).points);
    EXPECT_NEAR(mesh_volume(mesh), (outer - hole) * 3.0, 1e-11);
    EXPECT_NEAR(mesh_volume(mesh), kPi * 3.0 * 3.0, 0.1);
    EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
    expect_faces_along_normals(mesh);
}

TEST(SlicedExtrusion, UniformEndScaleGivesAFrustum) {
    // A square of side 2 about the origin, scaled to s at the top: a frustum of a pyramid, whose
    // slanted walls are planar trapezoids whatever the slice count.
    const double h = 1.5;
    for (const double s : {0.5, 2.0}) {
        for (const std::size_t slices : {1u, 5u}) {
            SCOPED_TRACE(std::to_string(s) + " " + std::to_string(slices));
            ExtrusionSpec spec =
                spec_of(square_ring(-1, -1, 2), {0, 0, h}, {square_ring(-0.5, -0.5, 1, false)});
            spec.end_scale = {s, s};
            spec.slices = slices;
            const Mesh mesh = sliced(spec);
            const double net = 4.0 - 1.0;
            EXPECT_NEAR(mesh_volume(mesh), net * h * (1 + s + s * s) / 3.0, 1e-12);
            // Trapezoids of parallel sides a and s·a, set back by (1 - s)·a/2 over the height.
            const auto walls = [&](double a) {
                const double slant = std::hypot(h, (1 - s) * a / 2);
                return 4 * (a + s * a) / 2 * slant;
            };
            EXPECT_NEAR(mesh_area(mesh), walls(2) + walls(1) + net * (1 + s * s), 1e-12);
            EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
            expect_faces_along_normals(mesh);
        }
    }
}

TEST(SlicedExtrusion, TwistTurnsEachSliceAndStaysClosed) {
    ExtrusionSpec spec = spec_of(square_ring(-1, -1, 2), {0, 0, 4});
    spec.twist_degrees = 90;
    spec.slices = 4;
    spec.cap_start = 0;
    spec.cap_end = 0;
    const Mesh walls = sliced(spec);
    ASSERT_EQ(walls.indices.size(), 4u * 4u * 2u * 3u);
    // The first triangle of each slice's first quad starts at the ring's first point, turned by
    // 22.5 degrees per slice about the frame origin.
    for (std::size_t p = 0; p < 4; ++p) {
        const std::size_t first = 3 * 2 * (p * 4);  // slice p, edge 0, first triangle
        const Vec3 start = walls.positions[walls.indices[first]];
        const double angle = kPi / 8 * static_cast<double>(p) - 3 * kPi / 4;
        EXPECT_TRUE(near(start,
                         {std::sqrt(2.0) * std::cos(angle), std::sqrt(2.0) * std::sin(angle),
                          static_cast<double>(p)},
                         1e-12))
            << p;
    }
    spec.cap_start = 1;
    spec.cap_end = 1;
    const Mesh mesh = sliced(spec);
    EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
    expect_faces_along_normals(mesh);
    // Every cross-section of the twisted solid has the area 4; the facetted walls, each quad
    // cut along one diagonal, come closer to it as the slices get finer.
    const double coarse = mesh_volume(mesh);
    EXPECT_NEAR(coarse, 16.0, 2.0);
    spec.slices = 64;
    const double fine = mesh_volume(sliced(spec));
    EXPECT_LT(std::fabs(fine - 16.0), std::fabs(coarse - 16.0) / 8);
}

TEST(SlicedExtrusion, CollapsedTopKeepsItsDegenerateTriangles) {
    // End scale (0, 0) makes a pyramid: the top slice's second triangles and the whole top cap
    // collapse onto the apex, get the normal (0, 0, 1) and are kept.
    ExtrusionSpec spec = spec_of(square_ring(-1, -1, 2), {0, 0, 3});
    spec.end_scale = {0, 0};
    spec.slices = 2;
    const Mesh mesh = sliced(spec);
    EXPECT_EQ(mesh.indices.size() / 3, 2u * 4u * 2u + 2u + 2u);
    EXPECT_NEAR(mesh_volume(mesh), 4.0 * 3.0 / 3.0, 1e-12);
    std::size_t degenerate = 0;
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        if (length(cross(b - a, c - a)) == 0.0) {
            ++degenerate;
            if (t < 16) {
                EXPECT_EQ(mesh.normals[mesh.indices[3 * t]], (Vec3{0, 0, 1}));
            }
            EXPECT_TRUE(near(a, {0, 0, 3}) || near(b, {0, 0, 3}) || near(c, {0, 0, 3}));
        }
    }
    EXPECT_EQ(degenerate, 4u + 2u);
}

TEST(SlicedExtrusion, FacesOutwardWhicheverWayTheVectorAndFrameRun) {
    struct Case {
        const char* what;
        Vec3 z;
        Vec3 vector;
        bool ccw;
    };
    for (const Case& c : {Case{"along z", {0, 0, 1}, {0, 0, 2}, true},
                          Case{"against z", {0, 0, 1}, {0, 0, -2}, true},
                          Case{"clockwise profile", {0, 0, 1}, {0, 0, 2}, false},
                          Case{"clockwise, against z", {0, 0, 1}, {0, 0, -2}, false},
                          Case{"oblique", {0, 0, 1}, {1, 0.5, 2}, true}}) {
        SCOPED_TRACE(c.what);
        ExtrusionSpec spec =
            spec_of(square_ring(0, 0, 1, c.ccw), c.vector, {square_ring(0.25, 0.25, 0.5, !c.ccw)});
        spec.frame.z = c.z;
        spec.slices = 2;
        spec.end_scale = {0.8, 0.8};
        const Mesh mesh = sliced(spec);
        // A mirror image (the vector below the profile plane) has the same volume.
        EXPECT_NEAR(mesh_volume(mesh), 0.75 * 2.0 * (1 + 0.8 + 0.64) / 3.0, 1e-12);
        EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
        expect_faces_along_normals(mesh);
    }
}

TEST(SlicedExtrusion, OpenOuterRingHasNoClosingQuad) {
    // Three sides of a square: the ring does not return to its start.
    ProfileRing open = square_ring(0, 0, 1);
    open.pop_back();
    ExtrusionSpec spec = spec_of(open);
    spec.slices = 2;
    const Mesh mesh = sliced(spec);
    // 4 points, 3 wall edges, 2 slices; caps still triangulated from the 4 points.
    EXPECT_EQ(mesh.indices.size() / 3, 3u * 2u * 2u + 2u + 2u);
    // The gap's outline: its bottom and top edges and the two vertical edges of both slices.
    EXPECT_EQ(open_edges_after_exact_weld(mesh), 6u);
}

TEST(SlicedExtrusion, DegenerateInputsGiveEmptyMeshesAndCountsAreCapped) {
    EXPECT_TRUE(sliced(ExtrusionSpec{}).positions.empty());
    EXPECT_TRUE(sliced(spec_of(square_ring(0, 0, 1), {0, 0, 0})).positions.empty());
    // Two distinct points flatten to too few points for a solid.
    EXPECT_TRUE(sliced(spec_of(polygon_to_cubic_segments(std::vector<Point2>{{0, 0}, {1, 0}})))
                    .positions.empty());

    ExtrusionSpec zero = spec_of(square_ring(0, 0, 1));
    zero.slices = 0;
    EXPECT_EQ(sliced(zero), sliced(spec_of(square_ring(0, 0, 1))));

    ExtrusionSpec many = spec_of(square_ring(0, 0, 1));
    many.slices = kMaxExtrusionSlices;
    EXPECT_TRUE(mesh_extrusion_slices(many).has_value());
    many.slices = kMaxExtrusionSlices + 1;
    const auto refused = mesh_extrusion_slices(many);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "extrusion slice count 1025 exceeds the limit of 1024");
    many.slices = ~std::size_t{0};
    EXPECT_FALSE(mesh_extrusion_slices(many).has_value());
}

TEST(SlicedExtrusion, ShortHolesKeepTheirPlaceInTheCapNumbering) {
    // A hole of two points has no wall of its own beyond its two edges and takes no part in the
    // cap triangulation, but its points are numbered before the next hole's.
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 4), {0, 0, 1},
                                 {polygon_to_cubic_segments(std::vector<Point2>{{0.5, 3}, {1, 3}}),
                                  square_ring(1, 1, 1, false)});
    const Mesh mesh = sliced(spec);
    for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.positions.size());
    EXPECT_NEAR(mesh_volume(mesh), 16.0 - 1.0, 1e-12);
}

TEST(SlicedExtrusion, CorruptProfilesGiveBoundedMeshes) {
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 1));
    spec.outer[1].poles[1].x = kNan;
    spec.outer[2].weights[2] = 0;
    spec.slices = 3;
    const Mesh mesh = sliced(spec);
    EXPECT_LT(mesh.positions.size(), 200u);
    for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.positions.size());

    ExtrusionSpec wild = spec_of(square_ring(0, 0, 1));
    wild.twist_degrees = kNan;
    wild.end_scale = {1e308, -1e308};
    const Mesh odd = sliced(wild);
    for (std::uint32_t i : odd.indices) ASSERT_LT(i, odd.positions.size());
}

TEST(ExtrusionCaps, SlicedCapsFaceOppositeWays) {
    const std::vector<Point2> pts{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<CapTriangle> tris = triangulate_cap_loops(pts, {});
    ASSERT_EQ(tris.size(), 2u);
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    spec.twist_degrees = 90;
    spec.end_scale = {2, 2};
    Mesh mesh;
    const Vec3 n{0, 0, 1};
    push_sliced_cap(mesh, pts, tris, spec, 0.0, false, false, n);
    push_sliced_cap(mesh, pts, tris, spec, 1.0, true, false, n);
    ASSERT_EQ(mesh.positions.size(), 8u);
    EXPECT_EQ(mesh.normals[0], (Vec3{0, 0, -1}));
    EXPECT_EQ(mesh.normals[4], (Vec3{0, 0, 1}));
    // The top points are scaled and turned: (1, 0) goes to (0, 2).
    EXPECT_TRUE(near(mesh.positions[5], {0, 2, 1}));
    for (std::size_t t = 0; t < 4; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        EXPECT_GT(dot(cross(b - a, c - a), mesh.normals[mesh.indices[3 * t]]), 0.0);
    }
    EXPECT_TRUE(mesh.uvs.empty());
}

TEST(ExtrusionCaps, ExtrusionCapPlacesLoopsInTheGivenAxes) {
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 4), {0, 0, 2});
    spec.frame.origin = {10, 0, 0};
    const std::vector<std::vector<Point2>> loops{
        {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 2}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}};
    Mesh mesh;
    mesh.positions.push_back({});  // what the mesh held before
    mesh.normals.push_back({});
    push_extrusion_cap(mesh, spec, loops, 1.0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1});
    ASSERT_EQ(mesh.positions.size(), 1u + 10u);
    EXPECT_EQ(mesh.positions[2], (Vec3{10, 4, 2}));  // (4, 0) along u = y
    EXPECT_EQ(mesh.normals[5], (Vec3{0, 0, 1}));
    double area = 0.0;
    for (std::size_t t = 0; t < mesh.indices.size() / 3; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_GE(mesh.indices[3 * t + k], 1u);
            // The two-point hole (numbers 5 and 6) takes no part.
            EXPECT_NE(mesh.indices[3 * t + k], 5u);
            EXPECT_NE(mesh.indices[3 * t + k], 6u);
        }
        const auto [a, b, c] = mesh_triangle(mesh, t);
        area += 0.5 * length(cross(b - a, c - a));
    }
    EXPECT_NEAR(area, 16.0 - 4.0, 1e-12);
}

TEST(ExtrusionCaps, FlatTriangleNormals) {
    Mesh mesh;
    push_flat_triangle(mesh, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    push_flat_triangle(mesh, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    push_flat_triangle(mesh, {0, 0, 0}, {kNan, 0, 0}, {0, 0, 1});
    ASSERT_EQ(mesh.positions.size(), 9u);
    EXPECT_EQ(mesh.normals[0], (Vec3{1, 0, 0}));
    EXPECT_EQ(mesh.normals[3], (Vec3{0, 0, 1}));
    EXPECT_EQ(mesh.normals[6], (Vec3{0, 0, 1}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace quillmont::extrusion
