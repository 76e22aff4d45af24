/*
 * Meshes small polygon rings, with and without holes or a given normal, and compares vertices,
 * indices, normals and texture coordinates with hand-worked values. Triangle winding is judged by
 * the direction of the cross product of two edges, so a triangle turned to the wrong side shows up
 * as a wrong sign. Fatal size checks stand before several of the indexed reads, so a wrong count
 * ends that test first.
 */
#include "quillmont-brep/fill/polygon_mesh.hpp"

#include <gtest/gtest.h>

namespace quillmont {
namespace {

// Runs counter-clockwise seen from +z, and its fifth point repeats the first. A mesh of it must
// still have four vertices.
const std::vector<Vec3> kSquare{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};

// The result is not normalised: its length is twice the triangle's area, which the hole test
// relies on when it sums areas.
Vec3 facing(const Mesh& m, std::size_t t) {
    const auto [a, b, c] = mesh_triangle(m, t);
    return cross(b - a, c - a);
}

TEST(PolygonMesh, SquareWithClosingPoint) {
    const Mesh m = mesh_polygon_set({std::nullopt, kSquare, {}}, {});
    ASSERT_EQ(m.positions.size(), 4u);
    ASSERT_EQ(m.indices.size(), 6u);
    for (const Vec3& n : m.normals) EXPECT_EQ(n, (Vec3{0, 0, 1}));
    for (std::size_t t = 0; t < 2; ++t) EXPECT_GT(facing(m, t).z, 0);
    // With the plane axes checked below, u is y and v is -x, so (1, 1, 0) maps to (1, -1).
    const std::vector<Point2> uv{{0, 0}, {0, -1}, {1, -1}, {1, 0}};
    EXPECT_EQ(m.uvs, uv);
    EXPECT_EQ(polygon_plane_axes({0, 0, 1}), std::make_pair(Vec3{0, 1, 0}, Vec3{-1, 0, 0}));
}

TEST(PolygonMesh, CarriedNormalDecidesTheSide) {
    std::vector<Vec3> reversed(kSquare.rbegin(), kSquare.rend());
    for (const auto& ring : {kSquare, reversed}) {
        // The given normal has length 3 and must come back as a unit vector, whichever way the
        // ring runs.
        const Mesh m = mesh_polygon_set({Vec3{0, 0, -3}, ring, {}}, {});
        ASSERT_EQ(m.indices.size(), 6u);
        for (std::size_t t = 0; t < 2; ++t) EXPECT_LT(facing(m, t).z, 0);
        EXPECT_EQ(m.normals[0], (Vec3{0, 0, -1}));
    }
}

TEST(PolygonMesh, TextureModes) {
    const std::vector<Vec3> big{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    PolygonMeshOptions unit;
    unit.uv_mode = 1;
    const Mesh m = mesh_polygon_set({std::nullopt, big, {}}, unit);
    for (const Point2& t : m.uvs) {
        EXPECT_TRUE(t.x == 0 || t.x == 1);
        EXPECT_TRUE(t.y == 0 || t.y == 1);
    }
    PolygonMeshOptions none;
    none.uv_mode = 3;
    for (const Point2& t : mesh_polygon_set({std::nullopt, big, {}}, none).uvs) {
        EXPECT_EQ(t, (Point2{0, 0}));
    }
}

TEST(PolygonMesh, DegenerateRingsAndShortHoles) {
    EXPECT_TRUE(mesh_polygons({}, {}).positions.empty());
    const std::vector<Vec3> line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    EXPECT_TRUE(mesh_polygon_set({std::nullopt, line, {}}, {}).positions.empty());
    EXPECT_EQ(dedupe_ring(std::vector<Vec3>{{0, 0, 0}, {1e-7, 0, 0}, {1, 0, 0}}).size(), 2u);
    EXPECT_EQ(dedupe_ring(std::vector<Vec3>{{0, 0, 0}, {1e-5, 0, 0}, {1, 0, 0}}).size(), 3u);
    EXPECT_EQ(dedupe_ring(std::vector<Vec3>{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}).size(), 1u);

    const std::vector<Vec3> outer{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    // The two-point hole adds no vertices, so position 4 is the first corner of the second hole.
    const std::vector<std::vector<Vec3>> holes{{{1, 1, 0}, {2, 2, 0}},
                                               {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}}};
    const Mesh m = mesh_polygon_set({std::nullopt, outer, holes}, {});
    ASSERT_EQ(m.positions.size(), 8u);
    EXPECT_EQ(m.positions[4], (Vec3{4, 4, 0}));
    // Eight points and one bridged hole give 8 + 2 - 2 = 8 triangles, hence 24 indices.
    EXPECT_EQ(m.indices.size(), 24u);
    double area = 0;
    // The areas are signed, so a triangle folded over would lower the sum below 100 - 4 = 96.
    for (std::size_t t = 0; t < 8; ++t) area += 0.5 * facing(m, t).z;
    EXPECT_DOUBLE_EQ(area, 96.0);
}

TEST(PolygonMesh, TwoSquaresAndFinishingPasses) {
    std::vector<Vec3> shifted;
    for (const Vec3& p : kSquare) shifted.push_back(p + Vec3{5, 0, 0});
    const std::vector<PlanarPolygon> two{{std::nullopt, kSquare, {}},
                                         {std::nullopt, shifted, {}}};
    const Mesh m = mesh_polygons(two, {});
    ASSERT_EQ(m.positions.size(), 8u);
    ASSERT_EQ(m.indices.size(), 12u);
    // The second square's indices must be offset by the four vertices of the first.
    for (std::size_t i = 6; i < 12; ++i) EXPECT_GE(m.indices[i], 4u);

    PolygonMeshOptions flipped;
    flipped.flip = 1;
    flipped.recompute_normals = 1;
    const Mesh f = mesh_polygons(two, flipped);
    for (const Vec3& n : f.normals) EXPECT_EQ(n, (Vec3{0, 0, -1}));
    for (std::size_t t = 0; t < 4; ++t) EXPECT_LT(facing(f, t).z, 0);

    PolygonMeshOptions welded;
    welded.weld = {2, 1e-6};
    const std::vector<PlanarPolygon> touching{{std::nullopt, kSquare, {}},
                                              {std::nullopt,
                                               {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
                                               {}}};
    // The squares share the corners (1, 0, 0) and (1, 1, 0), so welding leaves 8 - 2 = 6
    // positions.
    EXPECT_EQ(mesh_polygons(touching, welded).positions.size(), 6u);
}

// A space polygon tilted out of every axis plane keeps its input points as vertices.
TEST(PolygonMesh, TiltedPolygonKeepsItsPoints) {
    const Vec3 u{0.6, 0.8, 0}, v{0, 0.6, 0.8};
    std::vector<Vec3> ring;
    // The point (1, 1) is a reflex corner, so a careless cut there would give a triangle facing
    // against n.
    for (const Point2 q : {Point2{0, 0}, Point2{3, 0}, Point2{3, 2}, Point2{1, 1}, Point2{0, 2}}) {
        ring.push_back(u * q.x + v * q.y + Vec3{1, 2, 3});
    }
    const Mesh m = mesh_polygon_set({std::nullopt, ring, {}}, {});
    ASSERT_EQ(m.positions, ring);
    ASSERT_EQ(m.indices.size(), 9u);
    const Vec3 n = normalize_or(cross(u, v));
    for (std::size_t t = 0; t < 3; ++t) EXPECT_GT(dot(facing(m, t), n), 0);
}

}  // namespace
}  // namespace quillmont
