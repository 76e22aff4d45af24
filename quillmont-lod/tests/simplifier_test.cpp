#include "quillmont-lod/simplifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "quillmont-lod/tests/mesh_fixtures.hpp"

namespace quillmont::lod {
namespace {

using mesh_testing::flat_patch;
using mesh_testing::sphere;

Mesh soup(std::vector<Vec3> positions, std::vector<std::uint32_t> indices) {
    Mesh m;
    m.positions = std::move(positions);
    m.indices = std::move(indices);
    return m;
}

// Every triangle of a result has three distinct corners inside the source's vertex array.
void expect_valid_triangles(const std::vector<std::uint32_t>& indices, std::size_t vertices) {
    ASSERT_EQ(indices.size() % 3, 0u);
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        EXPECT_LT(indices[i], vertices);
        EXPECT_LT(indices[i + 1], vertices);
        EXPECT_LT(indices[i + 2], vertices);
        EXPECT_NE(indices[i], indices[i + 1]);
        EXPECT_NE(indices[i + 1], indices[i + 2]);
        EXPECT_NE(indices[i], indices[i + 2]);
    }
}

TEST(Simplifier, UnusableTrianglesAreLeftOutAndAHighTargetChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Usable: (0 1 2) and (1 3 2). Left out: an index past the end, a repeated corner, three
    // collinear corners, a NaN corner, an overflowing cross product, and the partial triple.
    Mesh m = soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {nan, 0, 0},
                   {1e300, 0, 0}, {0, 1e300, 0}},
                  {0, 1, 2, 1, 3, 99, 1, 1, 2, 0, 1, 4, 1, 3, 2, 0, 5, 2, 0, 6, 7, 2, 3});
    const MeshSimplifier s = new_mesh_simplifier(m, {});
    EXPECT_EQ(s.live_triangles, 2u);
    const LodLevel same = simplify_with_error(m, 2, {});
    EXPECT_EQ(same.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(same.error, 0.0);

    // Nothing usable at all: an empty result with error 0, at any target.
    for (const Mesh& bad : {soup({}, {}), soup({{0, 0, 0}}, {0, 0, 0}),
                            soup({{nan, nan, nan}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}),
                            soup({{0, 0, 0}, {1, 0, 0}}, {0, 1, 7, 4000000000u, 1, 0})}) {
        const LodLevel none = simplify_with_error(bad, 0, {});
        EXPECT_TRUE(none.indices.empty());
        EXPECT_EQ(none.error, 0.0);
        EXPECT_EQ(build_lod_levels(bad, 3), std::vector<LodLevel>(3));
    }
}

TEST(Simplifier, TrianglesSharingOneEdgeCostBoundedWork) {
    // A "book" of 20,000 triangles on the edge (0, 1): every collapse onto 0 or 1 rescans and
    // re-pushes all the others, so unbounded it costs the square of the count in time and in
    // heap. The work budget ends it, and the heap stays within a few candidates per triangle.
    Mesh book = soup({{0, 0, 0}, {1, 0, 0}}, {});
    const std::uint32_t n = 20000;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * i / n;
        book.positions.push_back({0.5, std::cos(a), std::sin(a)});
        book.indices.insert(book.indices.end(), {0, 1, i + 2});
    }
    MeshSimplifier s = new_mesh_simplifier(book, {});
    simplify_to_target(s, 1);
    // One collapse may overrun the budget by what it scans and pushes: about 3 × n here.
    EXPECT_LE(s.work, s.work_budget + 4 * n);
    EXPECT_LE(s.heap.size(), 1024 + kHeapPerTriangle * n + 2 * n);
    expect_valid_triangles(extract_simplified_mesh(s), book.positions.size());
    // Ordinary meshes never come near the budget, even simplified to a single triangle.
    MeshSimplifier round = new_mesh_simplifier(sphere(40, 60), {});
    simplify_to_target(round, 1);
    EXPECT_LT(round.work * 10, round.work_budget);
    EXPECT_LE(round.live_triangles, 1u);
}

TEST(Simplifier, EqualCostsKeepTheSecondVertex) {
    // Two inner vertices of a flat patch: both ends cost nothing.
    const Mesh m = flat_patch(4, 4);
    MeshSimplifier s = new_mesh_simplifier(m, {});
    s.heap.clear();
    push_collapse_candidate(s, 6, 7);
    push_collapse_candidate(s, 12, 7);
    ASSERT_EQ(s.heap.size(), 2u);
    for (const CollapseCandidate& c : s.heap) {
        EXPECT_EQ(c.cost, 0.0);
        EXPECT_EQ(c.kept, 7u);
    }
    // Ties come out by the removed vertex, then the kept one.
    EXPECT_EQ(s.heap.front().removed, 6u);
}

TEST(Simplifier, FlatPatchLosesItsInnerVerticesForFreeButKeepsItsCorners) {
    const Mesh m = flat_patch(8, 8);
    MeshSimplifier s = new_mesh_simplifier(m, {});
    // A corner and its border neighbour: removing the corner would leave the line of its other
    // border edge, so the corner is kept, at cost 0.
    s.heap.clear();
    push_collapse_candidate(s, 0, 1);
    ASSERT_EQ(s.heap.size(), 1u);
    EXPECT_EQ(s.heap[0].kept, 0u);
    EXPECT_EQ(s.heap[0].cost, 0.0);
    // Removing the corner instead costs something.
    VertexQuadric q = s.quadrics[0];
    const Vec3 p = s.positions[1];
    const double cost_at_neighbour = q.aa * p.x * p.x + 2 * q.ad * p.x + q.dd;
    EXPECT_GT(cost_at_neighbour, 0.0);

    const LodLevel level = simplify_with_error(m, 2, {});
    EXPECT_EQ(level.indices.size(), 6u);
    EXPECT_EQ(level.error, 0.0);
    const std::set<std::uint32_t> used(level.indices.begin(), level.indices.end());
    EXPECT_EQ(used, (std::set<std::uint32_t>{0, 8, 72, 80}));
}

TEST(Simplifier, CollapsesNeverFlipATriangle) {
    // All triangles of a jittered flat patch face +z; each collapse refuses to turn a surviving
    // triangle by a right angle, so none may face -z or flatten, however far it goes.
    const Mesh m = flat_patch(24, 24, 0.3, 7);
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        ASSERT_GT(triangle_cross(m.positions, {m.indices[i], m.indices[i + 1], m.indices[i + 2]}).z, 0.0);
    }
    MeshSimplifier s = new_mesh_simplifier(m, {});
    for (const std::size_t target : {600u, 200u, 40u, 1u}) {
        simplify_to_target(s, target);
        const std::vector<std::uint32_t> out = extract_simplified_mesh(s);
        expect_valid_triangles(out, m.positions.size());
        for (std::size_t i = 0; i < out.size(); i += 3) {
            EXPECT_GT(triangle_cross(m.positions, {out[i], out[i + 1], out[i + 2]}).z, 0.0);
        }
    }
}

TEST(Simplifier, LockedVerticesStayAndNeverMerge) {
    const Mesh m = sphere(12, 16);
    std::vector<std::uint8_t> locked(m.positions.size(), 0);
    for (std::size_t v = 0; v < locked.size(); v += 3) locked[v] = 1;
    MeshSimplifier s = new_mesh_simplifier(m, locked);
    simplify_to_target(s, 1);
    for (std::size_t v = 0; v < locked.size(); ++v) {
        if (locked[v] != 0) {
            EXPECT_EQ(s.parent[v], v) << "locked vertex " << v << " was removed";
        }
    }
    // Everything locked: nothing can move at all.
    const std::vector<std::uint8_t> all(m.positions.size(), 1);
    const LodLevel frozen = simplify_with_error(m, 1, all);
    EXPECT_EQ(frozen.indices, m.indices);
    EXPECT_EQ(frozen.error, 0.0);
    // Flags beyond the vertex count are ignored; a short list locks only what it covers.
    std::vector<std::uint8_t> longer(m.positions.size() + 10, 1);
    EXPECT_EQ(simplify_with_error(m, 1, longer).indices, m.indices);
    const std::vector<std::uint8_t> first_only{1};
    MeshSimplifier partly = new_mesh_simplifier(m, first_only);
    simplify_to_target(partly, 1);
    EXPECT_EQ(partly.parent[0], 0u);
}

TEST(Simplifier, LevelsFollowTheQuarteringTargetsWithGrowingError) {
    // 2 · 25 · 20 = 1000 triangles: targets 250, 62 and 15.
    const Mesh m = sphere(21, 25);
    ASSERT_EQ(m.indices.size(), 3000u);
    const std::vector<LodLevel> levels = build_lod_levels(m, 3);
    ASSERT_EQ(levels.size(), 3u);
    const std::size_t targets[] = {250, 62, 15};
    double previous_error = 0.0;
    std::size_t previous_count = 1000;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t count = levels[i].indices.size() / 3;
        expect_valid_triangles(levels[i].indices, m.positions.size());
        // One collapse removes the two triangles of its edge on a closed mesh.
        EXPECT_LE(count, targets[i]);
        EXPECT_GE(count + 2, targets[i]);
        EXPECT_LE(count, previous_count);
        EXPECT_GE(levels[i].error, previous_error);
        EXPECT_GT(levels[i].error, 0.0);
        previous_error = levels[i].error;
        previous_count = count;
    }
    // Fewer than four usable triangles: targets 1, 1, 1.
    const Mesh small = flat_patch(1, 1);
    const std::vector<LodLevel> tiny = build_lod_levels(small, 3);
    for (const LodLevel& l : tiny) EXPECT_EQ(l.indices.size(), 3u);
}

TEST(Simplifier, ReportedErrorTracksTheMeasuredDistance) {
    // The error is the root of the worst accepted mean squared plane distance; measured by
    // sampling the coarse surface against the full one and back, it bounds what moved up to a
    // small factor, and it grows where the measured distance grows.
    const Mesh m = sphere(16, 24);
    const std::vector<LodLevel> levels = build_lod_levels(m, 3);
    for (const LodLevel& l : levels) {
        const double out = mesh_testing::sampled_hausdorff(m.positions, l.indices, m.indices);
        const double back = mesh_testing::sampled_hausdorff(m.positions, m.indices, l.indices);
        const double measured = std::max(out, back);
        EXPECT_GT(l.error, 0.0);
        EXPECT_LE(measured, 4.0 * l.error) << "error " << l.error << " measured " << measured;
        EXPECT_GE(measured, 0.25 * l.error) << "error " << l.error << " measured " << measured;
    }
}

TEST(Simplifier, CorpusMeshesSimplifyWithinTheirBounds) {
    const auto paths = mesh_testing::corpus_stl_paths(QUILLMONT_CORPUS_DIR);
    if (paths.empty()) GTEST_SKIP() << "no corpus STL meshes under " << QUILLMONT_CORPUS_DIR;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        const auto mesh = mesh_testing::read_stl(path);
        ASSERT_TRUE(mesh.has_value());
        const std::vector<LodLevel> levels = build_lod_levels(*mesh, 3);
        std::size_t previous = mesh->indices.size();
        double previous_error = 0.0;
        for (const LodLevel& l : levels) {
            expect_valid_triangles(l.indices, mesh->positions.size());
            EXPECT_LE(l.indices.size(), previous);
            EXPECT_GE(l.error, previous_error);
            EXPECT_TRUE(std::isfinite(l.error));
            previous = l.indices.size();
            previous_error = l.error;
        }
        // The same input gives the same output.
        EXPECT_EQ(build_lod_levels(*mesh, 3), levels);
    }
}

}  // namespace
}  // namespace quillmont::lod
