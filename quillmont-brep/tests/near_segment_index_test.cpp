#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont-brep/faces/face_pieces.hpp"
#include "quillmont-brep/faces/near_segment_index.hpp"

namespace quillmont {
namespace {

// The points of the listed cells, each cell once where it is first listed.
std::vector<Vec3> listed_points(const PointCellGrid& grid, const NearCells& cells) {
    std::vector<std::uint32_t> seen;
    std::vector<Vec3> out;
    for (const std::uint32_t c : cells) {
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        const std::span<const Vec3> p = grid.points(c);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Seeded clouds whose cells are coarse beside their spacing (most points in a few cells, as
// under a weld distance set by a large box), with repeated points and points on the reach:
// the index gives, in the cells' order, every listed point within reach and nothing else but
// points within rounding of it.
TEST(NearSegmentIndex, GivesTheListedPointsWithinReachInTheirOrder) {
    std::mt19937_64 rng(93);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int round = 0; round < 40; ++round) {
        const double cell = round % 2 == 0 ? 2.0 : 0.25;
        const double reach = cell / 4.0;
        const Vec3 offset{round * 1e3, -round * 7.0, 0.5};
        std::vector<Vec3> points;
        for (int i = 0; i < 600; ++i) {
            points.push_back(offset + Vec3{unit(rng), unit(rng), unit(rng) * 0.1});
            if (i % 50 == 0) points.push_back(points.back());  // a repeat
        }
        const Vec3 a = offset + Vec3{unit(rng), unit(rng), 0.0};
        const Vec3 b = round % 5 == 0 ? a : offset + Vec3{unit(rng), unit(rng), 0.0};
        // One point exactly at the reach, off the segment's middle.
        const Vec3 mid = (a + b) * 0.5;
        points.push_back(mid + Vec3{0.0, 0.0, reach});
        const PointCellGrid grid(cell, points);
        const NearSegmentIndex index(grid);
        NearCells cells;
        cells_near_segment(grid, a, b, cells);
        const std::vector<Vec3> listed = listed_points(grid, cells);
        std::vector<Vec3> near;
        index.near(a, b, reach, cells, near);

        const double scale = std::max({std::fabs(offset.x), std::fabs(offset.y), 1.0});
        std::size_t at = 0;
        for (const Vec3& p : listed) {
            const double d = point_segment_distance(p, a, b);
            if (at < near.size() && near[at] == p) {
                EXPECT_LE(d, reach + 1e-9 * scale) << round;
                ++at;
            } else {
                EXPECT_GT(d, reach) << round;
            }
        }
        EXPECT_EQ(at, near.size()) << round << ": not a sub-list of the cells' points";
        EXPECT_LT(near.size(), listed.size()) << round;
    }
}

// The welds take the index's points as they took the cells': a ring in a cloud of neighbour
// points whose grid cell holds them all welds to the same ring, point for point.
TEST(NearSegmentIndex, RingsWeldAsThroughTheCells) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    std::vector<Vec3> ring_world;
    std::vector<Point2> ring_uv;
    constexpr int kSides = 48;
    for (int i = 0; i < kSides; ++i) {
        const double t = 2.0 * 3.141592653589793 * i / kSides;
        ring_world.push_back({std::cos(t), std::sin(t), 0.0});
        ring_uv.push_back({std::cos(t), std::sin(t)});
    }
    // A neighbour's points along the ring's sides, some a side's length apart (welded in), a
    // few repeated, and a crowd off the ring.
    std::vector<Vec3> known = ring_world;
    for (int i = 0; i < kSides; ++i) {
        const Vec3& p = ring_world[i];
        const Vec3& q = ring_world[(i + 1) % kSides];
        for (const double f : {0.3, 0.5, 0.52, 0.8}) {
            known.push_back(p + (q - p) * f + Vec3{jitter(rng), jitter(rng), jitter(rng)});
        }
        if (i % 7 == 0) known.push_back(known.back());
        known.push_back(p * 0.5 + Vec3{jitter(rng), jitter(rng), 0.0});
    }
    const double w = 0.01;
    const PointCellGrid grid(8.0, known);  // one cell for everything
    ASSERT_LE(grid.cell_count(), 8u);
    const NearSegmentIndex index(grid);
    RingWeld weld;
    weld.grid = &grid;
    weld.weld_distance = w;
    std::vector<Point2> uv_cells = ring_uv;
    std::vector<Vec3> world_cells = ring_world;
    const WeldedPoints by_cells = weld_ring(uv_cells, world_cells, weld);
    ASSERT_GT(by_cells.size(), std::size_t{kSides});
    weld.near_index = &index;
    std::vector<Point2> uv_index = ring_uv;
    std::vector<Vec3> world_index = ring_world;
    EXPECT_EQ(weld_ring(uv_index, world_index, weld), by_cells);
    EXPECT_EQ(world_index, world_cells);
    EXPECT_EQ(uv_index, uv_cells);
}

}  // namespace
}  // namespace quillmont
