#include "quillmont-brep/fill/plane_clip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh_fixtures.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont {
namespace {

using testing::box_mesh;
using testing::tube_mesh;

// Closed and consistently oriented once the pieces' own vertices are merged.
std::uint64_t open_edges_after_weld(Mesh m) {
    mesh_weld(m, 1e-9);
    return mesh_is_closed_oriented(m);
}

TEST(PlaneClip, HalfACubeWithItsCap) {
    const Mesh cube = box_mesh({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
    const Mesh half = clip_mesh_core(cube, {0, 0, 0}, {0, 0, 1}, true);
    EXPECT_NEAR(mesh_volume(half), 0.5, 1e-12);
    EXPECT_EQ(open_edges_after_weld(half), 0u);
    for (const Vec3& p : half.positions) EXPECT_LE(p.z, 1e-12);
    // The cap's triangles face the removed side.
    double cap_area = 0;
    for (std::size_t t = 0; t < half.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(half, t);
        if (a.z == 0 && b.z == 0 && c.z == 0) cap_area += 0.5 * cross(b - a, c - a).z;
    }
    EXPECT_NEAR(cap_area, 1.0, 1e-12);
    // Only the direction of the normal counts.
    EXPECT_EQ(clip_mesh_core(cube, {0, 0, 0}, {0, 0, 7.5}, true), half);
}

TEST(PlaneClip, WhollyBehindInFrontAndZeroNormal) {
    Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
    cube.colors.assign(8, Rgba{0.5f, 0.5f, 0.5f, 1.0f});
    const Mesh behind = clip_mesh_core(cube, {0, 0, 2}, {0, 0, 1}, true);
    EXPECT_EQ(behind.positions.size(), 36u);
    EXPECT_EQ(behind.indices.size(), 36u);
    EXPECT_TRUE(behind.colors.empty());
    EXPECT_NEAR(mesh_volume(behind), 1.0, 1e-12);
    EXPECT_TRUE(clip_mesh_core(cube, {0, 0, -1}, {0, 0, 1}, true).indices.empty());
    EXPECT_EQ(clip_mesh_core(cube, {0, 0, 0}, {0, 0, 0}, true), cube);
}

TEST(PlaneClip, CutTriangleAndItsAttributes) {
    Mesh tri;
    tri.positions = {{0, 0, -1}, {0, 1, 1}, {1, 0, 0}};
    tri.indices = {0, 1, 2};
    const Mesh out = clip_mesh_core(tri, {0, 0, 0}, {0, 0, 1}, false);
    ASSERT_EQ(out.positions.size(), 3u);
    EXPECT_EQ(out.positions[0], (Vec3{0, 0, -1}));
    EXPECT_EQ(out.positions[1], (Vec3{0, 0.5, 0}));
    EXPECT_EQ(out.positions[2], (Vec3{1, 0, 0}));
    // No normals in the input: copied corners get (0, 0, 0), cut ones (0, 0, 1).
    EXPECT_EQ(out.normals[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(out.normals[1], (Vec3{0, 0, 1}));
    EXPECT_EQ(out.uvs[1], (Point2{0, 0}));

    // A triangle within the band of the plane is kept whole and makes no cap.
    Mesh flat;
    flat.positions = {{0, 0, 1e-13}, {1, 0, -1e-13}, {0, 1, 0}};
    flat.indices = {0, 1, 2};
    EXPECT_EQ(clip_mesh_core(flat, {0, 0, 0}, {0, 0, 1}, true).indices.size(), 3u);
}

TEST(PlaneClip, InterpolatesUvAndNormals) {
    Mesh tri;
    tri.positions = {{0, 0, -1}, {0, 0, 3}, {1, 0, -1}};
    tri.normals = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    tri.uvs = {{0, 0}, {4, 8}, {1, 0}};
    tri.indices = {0, 1, 2};
    const Mesh out = clip_mesh_core(tri, {0, 0, 0}, {0, 0, 1}, false);
    ASSERT_EQ(out.positions.size(), 4u);
    EXPECT_EQ(out.positions[1], (Vec3{0, 0, 0}));
    EXPECT_EQ(out.uvs[1], (Point2{1, 2}));
    EXPECT_NEAR(out.normals[1].x, 0.75 / std::sqrt(0.625), 1e-15);
    EXPECT_NEAR(out.normals[1].y, 0.25 / std::sqrt(0.625), 1e-15);
}

TEST(PlaneClip, TubeCutAcrossGetsAnAnnularCap) {
    const int n = 24;
    const Mesh tube = tube_mesh(1.0, 2.0, 4.0, n);
    const Mesh half = clip_mesh_core(tube, {0, 0, 1.5}, {0, 0, 1}, true);
    const double annulus = 0.5 * n * std::sin(6.283185307179586 / n) * (4.0 - 1.0);
    EXPECT_NEAR(mesh_volume(half), annulus * 1.5, 1e-9);
    EXPECT_EQ(open_edges_after_weld(half), 0u);
}

// Oblique cuts of closed meshes through their triangles' interiors: the two triangles beside
// each cut edge find the same cut point, so the cap closes the cut exactly.
TEST(PlaneClip, ObliqueCutsStayWatertight) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Mesh meshes[] = {box_mesh({-1, -2, -0.5}, {1.5, 1, 0.7}), tube_mesh(0.4, 1.1, 2.0, 17)};
    for (const Mesh& m : meshes) {
        const double whole = mesh_volume(m);
        for (int i = 0; i < 40; ++i) {
            const Vec3 normal{u(rng), u(rng), u(rng)};
            const Vec3 point{u(rng) * 0.3, u(rng) * 0.3, 1.0 + u(rng) * 0.3};
            const Mesh behind = clip_mesh_core(m, point, normal, true);
            const Mesh front = clip_mesh_core(m, point, -normal, true);
            EXPECT_EQ(open_edges_after_weld(behind), 0u) << i;
            EXPECT_EQ(open_edges_after_weld(front), 0u) << i;
            EXPECT_NEAR(mesh_volume(behind) + mesh_volume(front), whole, 1e-9) << i;
        }
    }
}

// Georeferenced coordinates: the tolerance cells of the cut ends saturate far from the origin,
// so the cap joins its segments by their exact ends.
TEST(PlaneClip, FarFromTheOriginStillCloses) {
    const Mesh cube = box_mesh({1e8 - 0.5, -0.5, -0.5}, {1e8 + 0.5, 0.5, 0.5});
    for (const Vec3& n : {Vec3{0, 0, 1}, Vec3{0.3, -0.2, 1}}) {
        const Mesh half = clip_mesh_core(cube, {1e8, 0, 0.1}, n, true);
        EXPECT_EQ(open_edges_after_weld(half), 0u);
    }
}

TEST(PlaneClip, ProjectCapLoop) {
    const CapLoop loop = project_cap_loop({{1, 1, 5}, {3, 1, 5}, {3, 2, 5}}, {1, 1, 5},
                                          {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(loop.plane, (std::vector<Point2>{{0, 0}, {2, 0}, {2, 1}}));
    EXPECT_DOUBLE_EQ(loop.area, 1.0);
}

}  // namespace
}  // namespace quillmont
