// The extrusion mesher on exact side surfaces: the closed forms of boxes and cylinders, normals
// out of the solid whichever way the vector runs, walls of holes facing into the hole, the
// pruned wall ring and the side mesher's station filter.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quillmont-extrusion/extrusion_mesh.hpp"
#include "quillmont-extrusion/tests/profile_fixtures.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::expect_faces_along_normals;
using testing::mesh_area;
using testing::open_edges_after_exact_weld;
using testing::spec_of;
using testing::square_ring;

// The largest component must have size 1 and the other two must add up to nearly nothing. (0, 0,
// -1) passes with either sign, while a unit diagonal such as (0.71, 0.71, 0) fails the first test.
bool axis_aligned(const Vec3& n) {
    const double big = std::max({std::abs(n.x), std::abs(n.y), std::abs(n.z)});
    return std::abs(big - 1.0) < 1e-12 && std::abs(n.x) + std::abs(n.y) + std::abs(n.z) - big < 1e-12;
}

TEST(ExtrusionMesh, EmptyProfileOrZeroVectorGivesNothing) {
    ExtrusionSpec empty;
    EXPECT_TRUE(mesh_extrusion(empty, 0.5).positions.empty());
    const Mesh still = mesh_extrusion(spec_of(square_ring(0, 0, 1), {0, 0, 0}), 0.5);
    EXPECT_TRUE(still.positions.empty());
    EXPECT_TRUE(still.indices.empty());
}

TEST(ExtrusionMesh, UnitCubeHasFlatWallsAndCapsFacingOut) {
    // Reversing the vector swaps which cap faces up, so normals and winding have to follow it;
    // both directions must give the same counts, volume and area.
    for (const double h : {1.0, -1.0}) {
        const Mesh mesh = mesh_extrusion(spec_of(square_ring(0, 0, 1), {0, 0, h}), 0.5);
        // Six faces with four vertices of their own give 24, since a shared corner could not hold
        // three flat normals. Two triangles per face give 36 indices.
        EXPECT_EQ(mesh.positions.size(), 24u) << h;
        EXPECT_EQ(mesh.indices.size(), 36u) << h;
        // The cube is convex, so a normal points outward exactly when it has a positive dot
        // product with the offset from the centre.
        const Vec3 centre{0.5, 0.5, h / 2};
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            EXPECT_TRUE(axis_aligned(mesh.normals[i])) << i;
            EXPECT_GT(dot(mesh.normals[i], mesh.positions[i] - centre), 0.0) << "vertex " << i << " h " << h;
        }
        expect_faces_along_normals(mesh);
        // Walls and caps keep separate vertices along their common edges, so the mesh closes only
        // if both sides repeat identical positions there.
        EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
        EXPECT_NEAR(mesh_volume(mesh), 1.0, 1e-12);
        EXPECT_NEAR(mesh_area(mesh), 6.0, 1e-12);
    }
}

TEST(ExtrusionMesh, CircleIsOneSmoothWallWithinTheChordError) {
    const double r = 2.0, h = 3.0;
    for (const float detail : {0.5f, 0.9f}) {
        const Mesh mesh = mesh_extrusion(spec_of(circle_ring(0, 0, r), {0, 0, h}), detail);
        ASSERT_FALSE(mesh.indices.empty());
        expect_faces_along_normals(mesh);
        EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
        // Wall normals are radial and smooth: every wall vertex carries the exact normal.
        std::size_t wall = 0;
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            const Vec3& p = mesh.positions[i];
            // Cap normals run along z, so this leaves only wall vertices. It also keeps a point on
            // the axis from reaching the division by its radius.
            if (std::abs(mesh.normals[i].z) > 0.5) continue;
            ++wall;
            const Vec3 radial = Vec3{p.x, p.y, 0.0} / std::hypot(p.x, p.y);
            EXPECT_NEAR(dot(mesh.normals[i], radial), 1.0, 1e-6) << i;
            EXPECT_NEAR(std::hypot(p.x, p.y), r, 1e-9) << i;
        }
        // Guards against the loop passing without having checked a wall.
        EXPECT_GT(wall, 8u);
        const double exact = kPi * r * r * h;
        // Vertices lie on the true circle and flat facets cut inside it, so the volume falls short
        // of the exact value, here by less than 2 percent.
        EXPECT_LT(mesh_volume(mesh), exact);
        EXPECT_NEAR(mesh_volume(mesh) / exact, 1.0, 0.02) << detail;
    }
    // A finer detail gives a closer volume.
    const double coarse = mesh_volume(mesh_extrusion(spec_of(circle_ring(0, 0, r), {0, 0, h}), 0.3f));
    const double fine = mesh_volume(mesh_extrusion(spec_of(circle_ring(0, 0, r), {0, 0, h}), 0.9f));
    EXPECT_LT(std::abs(fine - kPi * r * r * h), std::abs(coarse - kPi * r * r * h));
}

TEST(ExtrusionMesh, HoleWallsFaceIntoTheHoleAndCapsCanBeLeftOff) {
    ExtrusionSpec spec = spec_of(square_ring(-2, -2, 4), {0, 0, 1}, {circle_ring(0, 0, 1, false)});
    const Mesh mesh = mesh_extrusion(spec, 0.5);
    expect_faces_along_normals(mesh);
    EXPECT_EQ(open_edges_after_exact_weld(mesh), 0u);
    // The 4 by 4 square less a unit disc, one unit high, gives 16 - π; the tolerance leaves room
    // for the faceted hole.
    EXPECT_NEAR(mesh_volume(mesh), 16.0 - kPi, 0.05);
    std::size_t hole = 0;
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        // The outer walls stay at least 2 from the axis, so a radius limit of 1 with a little
        // slack selects just the hole's wall.
        if (std::abs(mesh.normals[i].z) > 0.5 || std::hypot(p.x, p.y) > 1.0 + 1e-9) continue;
        ++hole;
        // Out of the solid means towards the axis here, hence a negative dot product with the
        // radial direction.
        EXPECT_LT(dot(mesh.normals[i], Vec3{p.x, p.y, 0.0}), 0.0) << i;
    }
    EXPECT_GT(hole, 8u);

    spec.cap_start = 0;
    spec.cap_end = 0;
    const Mesh walls = mesh_extrusion(spec, 0.5);
    for (const Vec3& n : walls.normals) EXPECT_NEAR(n.z, 0.0, 1e-9);
    // Without caps the area is the outer perimeter, 16, plus the hole's circumference, 2π, each
    // times a height of 1.
    EXPECT_NEAR(mesh_area(walls), 16.0 + 2 * kPi, 0.05);
}

TEST(ExtrusionMesh, WallRingKeepsOnlyTheCornersOfAFlatWall) {
    const ExtrusionSpec spec = spec_of(square_ring(0, 0, 1));
    const ExtrusionSideSurface wall(std::vector<ProfileSegment>{spec.outer[0]}, spec, 0);
    // Stations such as (0.25, 0) and (1, 0.5) lie on straight borders of a flat wall and add no
    // shape, so only four corners remain, in order around the rectangle from (0, 0).
    const std::vector<double> us{0.0, 0.25, 0.5, 1.0}, vs{0.0, 0.5, 1.0};
    const std::vector<Point2> ring = extrusion_wall_ring(wall, us, vs);
    const std::vector<Point2> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_EQ(ring.size(), corners.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i].x, corners[i].x);
        EXPECT_EQ(ring[i].y, corners[i].y);
    }
}

TEST(ExtrusionMesh, SideMesherDropsStationsOnTheBorder) {
    // A wall three units along the profile and three high: the stations (u, 0.5) inside stay,
    // every one on the rectangle's border goes.
    ExtrusionSpec spec = spec_of(square_ring(0, 0, 1), {0, 0, 1});
    const ExtrusionSideSurface wall(std::vector<ProfileSegment>(spec.outer.begin(), spec.outer.begin() + 3), spec, 0);
    const std::vector<Point2> ring{{0, 0}, {3, 0}, {3, 1}, {0, 1}};
    const Mesh mesh = mesh_extrusion_side(wall, ring, std::vector<double>{0, 1, 2, 3}, std::vector<double>{0, 0.5, 1});
    // The 4 by 3 stations make 12 points, 10 of them on the border. The four ring points come
    // first, then (1, 0.5) and (2, 0.5) as vertices 4 and 5.
    ASSERT_EQ(mesh.positions.size(), 6u);
    EXPECT_TRUE(testing::near(mesh.positions[4], wall.point(1.0, 0.5)));
    EXPECT_TRUE(testing::near(mesh.positions[5], wall.point(2.0, 0.5)));
    EXPECT_FALSE(mesh.indices.empty());
    // Two points enclose no area, so the mesher must return an empty mesh.
    const std::vector<Point2> two{{0, 0}, {1, 1}};
    EXPECT_TRUE(mesh_extrusion_side(wall, two, std::vector<double>{0, 1}, std::vector<double>{0, 1}).positions.empty());
}

}  // namespace
}  // namespace quillmont::extrusion
