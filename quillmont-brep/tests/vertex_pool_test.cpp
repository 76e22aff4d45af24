// The vertex pool's cell search and its first-match rule, and the reversed point list.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/vertex_pool.hpp"

namespace quillmont {
namespace vertex_pool_test {

TEST(VertexPool, MergesWithinTheToleranceAcrossCells) {
    // Tolerance 0.5, cells of edge 1.
    VertexPool pool = vertex_pool_new(0.5);
    const std::pair<double, std::uint64_t> steps[] = {
        {0.0, 0}, {0.3, 0}, {0.6, 1}, {0.9, 1},
        {1.05, 1},                  // home cell 1 at offset 0.05: found in cell 0, 0.45 away
        {1.1, 2},                   // 0.5 from 0.6: not strictly within
        {1.6, 3}, {-0.4, 0}, {-0.6, 4}};
    for (const auto& [x, want] : steps) EXPECT_EQ(vertex_pool_insert(pool, {x, 0, 0}), want) << x;
    EXPECT_EQ(pool.points.size(), 5u);
    // Exactly at the tolerance is a new point.
    VertexPool edge = vertex_pool_new(0.5);
    EXPECT_EQ(vertex_pool_insert(edge, {0.25, 0, 0}), 0u);
    EXPECT_EQ(vertex_pool_insert(edge, {0.75, 0, 0}), 1u);
    // Diagonal neighbours: the cell across all three axes is searched.
    VertexPool corner = vertex_pool_new(0.5);
    EXPECT_EQ(vertex_pool_insert(corner, {0.95, 0.95, 0.95}), 0u);
    EXPECT_EQ(vertex_pool_insert(corner, {1.05, 1.05, 1.05}), 0u);
}

TEST(VertexPool, FirstMatchInScanOrderWins) {
    // The home cell is searched before its neighbour, even when the neighbour holds a nearer
    // point: 1.02 lies 0.43 from 1.45 (home cell 1) and 0.07 from 0.95 (cell 0).
    VertexPool pool = vertex_pool_new(0.5);
    EXPECT_EQ(vertex_pool_insert(pool, {0.95, 0, 0}), 0u);
    EXPECT_EQ(vertex_pool_insert(pool, {1.45, 0, 0}), 1u);
    EXPECT_EQ(vertex_pool_insert(pool, {1.02, 0, 0}), 1u);
    // Within a cell the earlier inserted wins, not the nearer.
    VertexPool same = vertex_pool_new(0.5);
    EXPECT_EQ(vertex_pool_insert(same, {0.1, 0, 0}), 0u);
    EXPECT_EQ(vertex_pool_insert(same, {0.7, 0, 0}), 1u);
    EXPECT_EQ(vertex_pool_insert(same, {0.45, 0, 0}), 0u);
}

TEST(VertexPool, DegenerateTolerancesAndHugeCoordinates) {
    for (const double tol : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        VertexPool pool = vertex_pool_new(tol);
        EXPECT_EQ(vertex_pool_insert(pool, {1, 2, 3}), 0u);
        EXPECT_EQ(vertex_pool_insert(pool, {1, 2, 3}), 1u);
    }
    // Saturated keys share a cell; distances still tell the points apart.
    VertexPool far = vertex_pool_new(1.0);
    EXPECT_EQ(vertex_pool_insert(far, {1e300, 0, 0}), 0u);
    EXPECT_EQ(vertex_pool_insert(far, {2e300, 0, 0}), 1u);
    EXPECT_EQ(vertex_pool_insert(far, {1e300, 0.5, 0}), 0u);
    EXPECT_EQ(vertex_pool_insert(far, {-1e300, 0, 0}), 2u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(vertex_pool_insert(far, {nan, 0, 0}), 3u);
    EXPECT_EQ(vertex_pool_insert(far, {nan, 0, 0}), 4u);
}

TEST(VertexPool, ReversedPoints) {
    EXPECT_TRUE(reversed_points({}).empty());
    const std::vector<Vec3> one{{1, 2, 3}};
    EXPECT_EQ(reversed_points(one), one);
    const std::vector<Vec3> three{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    EXPECT_EQ(reversed_points(three), (std::vector<Vec3>{{3, 0, 0}, {2, 0, 0}, {1, 0, 0}}));
}

}  // namespace vertex_pool_test
}  // namespace quillmont
