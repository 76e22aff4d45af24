#include <gtest/gtest.h>

#include "quillmont-csg/bsp.hpp"

namespace quillmont::csg {
namespace {

PolygonSet one(std::vector<Vec3> points) {
    return {*polygon_from_points(std::move(points))};
}

std::vector<std::uint32_t> tris(const Mesh& m) {
    return m.indices;
}

// Twice the area of every triangle along the normal: none may be negative, and together they
// make the polygon's area.
void expect_exact_cover(const Mesh& m, const Vec3& n, double area) {
    double sum = 0.0;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(m, t);
        const double d = dot(cross(b - a, c - a), n);
        EXPECT_GE(d, 0.0) << "triangle " << t;
        sum += 0.5 * d;
    }
    EXPECT_NEAR(sum, area, 1e-12);
}

TEST(CsgRings, EarsFollowTheBestTurn) {
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        std::vector<std::uint32_t> triangles;
    };
    const std::vector<Case> cases = {
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}},
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 1, 2, 3}},
        // A point in the middle of an edge is never an ear tip.
        {"split edge",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
         {2, 3, 4, 4, 0, 1, 1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = csg_rings(one(c.points));
        EXPECT_EQ(tris(m), c.triangles);
        EXPECT_EQ(m.positions, c.points);
        ASSERT_EQ(m.normals.size(), c.points.size());
        EXPECT_EQ(m.normals[0], (Vec3{0, 0, 1}));
    }
}

TEST(CsgRings, NoEarThatReachesOutsideTheRing) {
    // After (p5, p0, p1) and (p1, p2, p3) the rest p1, p3, p4, p5 has no ear whose cut keeps it
    // positive; its best-turn corner p5 would cut (p4, p5, p1), which covers the missing square
    // corner (1..2, 1..2). The rest is the triangle p3, p4, p5 with p1 on its line.
    const Mesh m =
        csg_rings(one({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}));
    expect_exact_cover(m, {0, 0, 1}, 3.0);
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        const auto [a, b, c] = mesh_triangle(m, t);
        const Vec3 centre = (a + b + c) / 3.0;
        EXPECT_FALSE(centre.x > 1.0 && centre.y > 1.0) << "triangle " << t;
    }
    EXPECT_EQ(tris(m).size(), 9u);
}

TEST(CsgRings, PolygonsKeepTheirOwnPoints) {
    PolygonSet set = one({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    set.push_back(*polygon_from_points({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
    const Mesh m = csg_rings(set);
    EXPECT_EQ(m.positions.size(), 6u);
    EXPECT_EQ(tris(m), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m.normals[3], (Vec3{0, 0, -1}));
    EXPECT_TRUE(csg_rings({}).positions.empty());
}

}  // namespace
}  // namespace quillmont::csg
