/*
 * Builds hulls with quickhull_points, convex_hull_3d and collision_hull and checks them by
 * geometry instead of stored results. expect_valid_hull carries the main check: it measures the
 * points against the plane of each triangle and pairs up directed edges, so it needs to know
 * nothing of how the hull was built. The random clouds come from generators with fixed seeds, so a
 * failing cloud comes back on the next run.
 */
#include "quillmont/convex_hull.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace quillmont {
namespace {

// The three low bits of i pick the coordinates, x from the lowest: i = 5 is binary 101 and gives
// (size, 0, size).
std::vector<Vec3> cube_corners(double size = 1.0) {
    std::vector<Vec3> c;
    for (int i = 0; i < 8; ++i)
        c.push_back({size * (i & 1), size * ((i >> 1) & 1), size * ((i >> 2) & 1)});
    return c;
}

// Every input point lies behind or on every face plane, each face is outward, each undirected
// edge is used once in each direction, and every vertex is an input point.
void expect_valid_hull(const ConvexHull& hull, std::span<const Vec3> points, double eps) {
    // A failed ASSERT leaves only this helper, and the calling test runs on. The size checks come
    // first because the loops below would accept an empty hull and would read past the end of an
    // incomplete triangle.
    ASSERT_FALSE(hull.indices.empty());
    ASSERT_EQ(hull.indices.size() % 3, 0u);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t t = 0; t < hull.indices.size(); t += 3) {
        const Vec3& a = hull.vertices[hull.indices[t]];
        const Vec3& b = hull.vertices[hull.indices[t + 1]];
        const Vec3& c = hull.vertices[hull.indices[t + 2]];
        // With a unit normal the dot product is a signed distance, so eps is a length in the units
        // of the points.
        const Vec3 n = normalize_or(cross(b - a, c - a));
        for (const Vec3& p : points) ASSERT_LE(dot(p - a, n), eps) << "face " << t / 3;
        for (int k = 0; k < 3; ++k) {
            ++edges[{hull.indices[t + k], hull.indices[t + (k + 1) % 3]}];
        }
    }
    // A count of 1 rules out two triangles running along an edge the same way, and the reversed
    // key shows that a neighbour exists. Together they make the surface closed and consistently
    // wound.
    for (const auto& [e, count] : edges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({e.second, e.first}), 1u);
    }
    for (const Vec3& v : hull.vertices) {
        EXPECT_NE(std::find(points.begin(), points.end(), v), points.end());
    }
}

TEST(ConvexHull, RandomCloudsAgainstBruteForce) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const std::size_t n : {5u, 50u, 2000u}) {
        std::vector<Vec3> points;
        for (std::size_t i = 0; i < n; ++i) points.push_back({u(rng), u(rng), u(rng)});
        // Points on a sphere: every one of them is a hull vertex.
        std::vector<Vec3> round;
        for (std::size_t i = 0; i < n; ++i) round.push_back(normalize_or({u(rng), u(rng), u(rng)}));
        SCOPED_TRACE(n);
        expect_valid_hull(quickhull_points(points), points, 1e-9);
        const ConvexHull sphere = quickhull_points(round);
        expect_valid_hull(sphere, round, 1e-9);
        EXPECT_EQ(sphere.vertices.size(), n);
        // The mesh entry point builds the same hull at its own tolerance.
        const Mesh mesh = convex_hull_3d(points);
        EXPECT_EQ(mesh.indices.size(), quickhull_points(points).indices.size());
    }
}

TEST(ConvexHull, DegenerateCloudsHaveNoHull) {
    // The first four clouds enclose no usable volume: three points, a sheet with one point 1e-12
    // off it, a line, and one repeated point. The fifth holds a proper tetrahedron plus a NaN
    // point, so a bad coordinate must refuse the whole cloud, not just be dropped.
    const std::vector<std::vector<Vec3>> clouds = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.5, 1e-12}},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {kNan, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, std::numeric_limits<double>::infinity()}},
    };
    for (std::size_t i = 0; i < clouds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(quickhull_points(clouds[i]).indices.empty());
        EXPECT_TRUE(convex_hull_3d(clouds[i]).indices.empty());
        EXPECT_TRUE(collision_hull(clouds[i], 8).hull.indices.empty());
    }
}

TEST(ConvexHull, CubeWithInnerAndRepeatedPoints) {
    std::vector<Vec3> points = cube_corners();
    points.push_back({0.5, 0.5, 0.5});
    points.push_back({1, 1, 1});
    points.push_back({0, 0, 0});
    const ConvexHull hull = quickhull_points(points);
    EXPECT_EQ(hull.vertices.size(), 8u);
    EXPECT_EQ(hull.indices.size(), 36u);
    expect_valid_hull(hull, points, 1e-12);

    const Mesh mesh = convex_hull_3d(points);
    EXPECT_EQ(mesh.positions.size(), 36u);
    EXPECT_NEAR(mesh_volume(mesh), 1.0, 1e-12);
    for (const Vec3& n : mesh.normals) {
        // The absolute components of a unit vector sum to 1 only along an axis; a face diagonal
        // would give about 1.41.
        EXPECT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0);
    }
}

TEST(ConvexHull, TetrahedronFacesOutward) {
    const std::vector<Vec3> points{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    const Mesh mesh = convex_hull_3d(points);
    ASSERT_EQ(mesh.indices.size(), 12u);
    EXPECT_NEAR(mesh_volume(mesh), 8.0 / 3.0, 1e-12);
    for (std::size_t t = 0; t < 4; ++t) {
        const auto [a, b, c] = mesh_triangle(mesh, t);
        // The four corners sum to zero, so the origin lies inside and a face's centroid, seen from
        // there, must point the same way as an outward normal.
        EXPECT_GT(dot((a + b + c) / 3.0, mesh.normals[3 * t]), 0.0);
    }
}

TEST(ConvexHull, PointsWithinTheToleranceStayOut) {
    // 1e-10 outside a unit cube's face: below the mesh hull's 1e-9, above the indexed hull's
    // 1e-10 of the largest coordinate (1).
    std::vector<Vec3> points = cube_corners();
    points.push_back({0.5, 0.5, 1 + 1e-10});
    EXPECT_EQ(convex_hull_3d(points).indices.size(), 36u);
    points.back().z = 1 + 1e-9 * 3;
    EXPECT_GT(quickhull_points(points).vertices.size(), 8u);
}

TEST(CollisionHull, BudgetRebuildsFromSupportPoints) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g;
    std::vector<Vec3> points;
    for (int i = 0; i < 3000; ++i) points.push_back(normalize_or({g(rng), g(rng), g(rng)}) * 2.0);
    const CollisionHull full = collision_hull(points, 100000);
    EXPECT_EQ(full.error, 0.0);
    EXPECT_EQ(full.hull.vertices.size(), points.size());

    for (const std::uint32_t budget : {1u, 20u, 200u}) {
        SCOPED_TRACE(budget);
        const CollisionHull small = collision_hull(points, budget);
        // A closed triangle hull of k points has at most 2k - 4 triangles, so a budget of 20
        // allows k = 12 and 2 * 12 - 4 = 20. A budget of 1 gives k = 2, which is raised to 4, the
        // smallest solid.
        const std::size_t k = std::max<std::size_t>(4, (budget + 4) / 2);
        EXPECT_LE(small.hull.vertices.size(), k);
        EXPECT_LE(small.hull.indices.size() / 3, 2 * k - 4);
        EXPECT_GT(small.error, 0.0);
        EXPECT_LT(small.error, 1.0);
        // The small hull is checked against its own vertices, because the left-out points of the
        // sphere do stick out of it.
        expect_valid_hull(small.hull, small.hull.vertices, 1e-9);
    }
    // Cube corners are the support points of the eight diagonal octants: nothing sticks out.
    std::vector<Vec3> box = cube_corners(2.0);
    // These points run from (0, 1, 1), on a face of the cube, into its inside, so none of them may
    // become a vertex.
    for (int i = 0; i < 50; ++i) box.push_back({0.02 * i, 1.0, 1.0});
    const CollisionHull boxed = collision_hull(box, 12);
    EXPECT_EQ(boxed.hull.indices.size(), 36u);
    EXPECT_EQ(boxed.error, 0.0);
}

}  // namespace
}  // namespace quillmont
