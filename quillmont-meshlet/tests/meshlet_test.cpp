/*
 * Exercises the median split and the flat meshlet packing built on it. The split tests run
 * scrambled keys through both split functions and check leaf sizes, gapless ranges and the
 * ordering of neighbouring leaves along the widest axis. The packing tests compare the sorted
 * corner bit patterns of the source's usable triangles with those of the meshlets, so a lost,
 * doubled or rewound triangle shows up whatever order the split chose. Limits, bounds and vertex
 * use go through the shared invariant check.
 */
#include "quillmont-meshlet/meshlet.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <set>

#include "quillmont-lod/tests/mesh_fixtures.hpp"
#include "quillmont-meshlet/tests/meshlet_checks.hpp"

namespace quillmont::meshlet {
namespace {

using testing::expect_meshlet_invariants;
using testing::meshlet_triangles;
using testing::usable_triangles;

// n triangles of their own along the x axis, one unit apart.
Mesh triangle_row(std::size_t n) {
    Mesh m;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        // No corner is shared: triangle i owns positions 3i to 3i+2, so each one costs the packer
        // three fresh vertices.
        m.positions.insert(m.positions.end(), {{x, 0, 0}, {x + 0.5, 0, 0}, {x, 0.5, 0}});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
    }
    return m;
}

// Returns the leaf sizes in list order and checks on the way that the ranges tile [0, n): each
// starts where the last ended. With n = 0 no range is emitted and the expected start stays 0.
std::vector<std::size_t> range_sizes(std::size_t n, std::size_t leaf) {
    std::vector<std::uint32_t> ids(n);
    std::vector<Vec3> centroids(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = static_cast<std::uint32_t>(i);
        // Scrambled along x so the selection has work to do.
        centroids[i] = {static_cast<double>((i * 37) % n), 0.0, 0.0};
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    split_triangle_ranges(ids, centroids, 0, n, leaf, ranges);
    std::vector<std::size_t> sizes;
    std::size_t expected_start = 0;
    for (const auto& [s, e] : ranges) {
        EXPECT_EQ(s, expected_start);
        sizes.push_back(e - s);
        expected_start = e;
    }
    EXPECT_EQ(expected_start, n);
    return sizes;
}

TEST(MeshletSplit, LeavesFollowTheCountRule) {
    struct Case {
        std::size_t n;
        std::size_t leaf;
        std::vector<std::size_t> sizes;
    };
    // The left part always gets full leaves, so only the last leaf can be short. For 200 items and
    // leaf 64, four leaves are needed and the cut falls at 2 * 64 = 128; the right 72 then cut at
    // 64, giving 64, 64, 64, 8. For 33 and leaf 16, three leaves are needed, half rounds down to
    // one, and the cut falls at 16.
    const Case cases[] = {
        {0, 64, {}},
        {5, 64, {5}},
        {64, 64, {64}},
        {100, 64, {64, 36}},
        {200, 64, {64, 64, 64, 8}},
        {33, 16, {16, 16, 1}},
        {40, 16, {16, 16, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(range_sizes(c.n, c.leaf), c.sizes) << c.n << " items, leaf " << c.leaf;
    }

    // Groups of meshlets: indices relative to the level, keys by index.
    for (const auto& [n, sizes] : std::vector<std::pair<std::size_t, std::vector<std::size_t>>>{
             {33, {16, 16, 1}}, {40, {16, 16, 8}}, {16, {16}}, {1, {1}}}) {
        std::vector<std::size_t> indices(n);
        std::iota(indices.begin(), indices.end(), 0);
        std::vector<Vec3> keys(n);
        // 7 shares no factor with these counts, so the y keys are a permutation of 0 to n-1; x and
        // z have no extent, which makes y the split axis.
        for (std::size_t i = 0; i < n; ++i) keys[i] = {0.0, static_cast<double>((i * 7) % n), 0.0};
        std::vector<std::vector<std::size_t>> groups;
        split_meshlet_groups(indices, keys, groups);
        std::vector<std::size_t> got;
        for (const auto& g : groups) got.push_back(g.size());
        EXPECT_EQ(got, sizes);
        // Groups are slabs along the spread axis (y): no key of a group lies past the next's.
        for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
            double top = -INFINITY, bottom = INFINITY;
            for (const std::size_t i : groups[g]) top = std::max(top, keys[i].y);
            for (const std::size_t i : groups[g + 1]) bottom = std::min(bottom, keys[i].y);
            EXPECT_LE(top, bottom);
        }
    }
}

TEST(MeshletSplit, RangesAreSpatialSlabsAndNaNKeysStayInBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t n = 1000;
    std::vector<std::uint32_t> ids(n);
    std::vector<Vec3> centroids(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = static_cast<std::uint32_t>(i);
        // 613 and 1000 share no factor, so x takes each value from 0 to 999 once. The box fold
        // skips the NaN in every tenth z, leaving z with no extent, so the cuts run along x.
        centroids[i] = {static_cast<double>((i * 613) % n), 0.5, i % 10 == 0 ? nan : 0.0};
    }
    // The split reorders ids and centroids in place, so the pairing can only be checked against a
    // copy. Comparing x is enough because its values are distinct, and it avoids z, where NaN
    // never equals itself.
    const std::vector<Vec3> before = centroids;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    split_triangle_ranges(ids, centroids, 0, n, 32, ranges);
    // Each id still sits beside its own centroid, and every id appears once.
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(centroids[i].x, before[ids[i]].x);
        seen.insert(ids[i]);
    }
    EXPECT_EQ(seen.size(), n);
    for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
        double top = -INFINITY, bottom = INFINITY;
        for (std::size_t i = ranges[r].first; i < ranges[r].second; ++i) top = std::max(top, centroids[i].x);
        for (std::size_t i = ranges[r + 1].first; i < ranges[r + 1].second; ++i)
            bottom = std::min(bottom, centroids[i].x);
        EXPECT_LE(top, bottom);
    }
    // All keys NaN: the split still halves by count and ends.
    std::vector<Vec3> all_nan(n, Vec3{nan, nan, nan});
    // The split appends to its output; without this the count below would include the ranges of
    // the first run.
    ranges.clear();
    split_triangle_ranges(ids, all_nan, 0, n, 32, ranges);
    // 1000 / 32 rounds up to 32 leaves: 31 full ones and a last one of 8.
    EXPECT_EQ(ranges.size(), 32u);
}

TEST(Meshlets, UnusableTrianglesAndLimitsGiveNothing) {
    const Mesh row = triangle_row(4);
    EXPECT_TRUE(build_meshlets(row, 0, 64).empty());
    EXPECT_TRUE(build_meshlets(row, 64, 2).empty());
    EXPECT_TRUE(build_meshlets(Mesh{}, 64, 64).empty());

    // Only repeated corners and indices past the end.
    Mesh bad = row;
    // The row has 12 positions, so 12 is the first index out of range. The four triples fail in
    // turn on a repeated corner, index 12, the largest u32 and a fully repeated corner.
    bad.indices = {4, 4, 9, 0, 1, 12, 0xFFFFFFFFu, 0, 1, 2, 2, 2};
    EXPECT_TRUE(build_meshlets(bad, 64, 64).empty());

    // Seven indices: two triangles and a lost index.
    Mesh seven = row;
    // 7 / 3 gives two whole triangles; the seventh index starts a third that is never read.
    seven.indices.resize(7);
    const auto ms = build_meshlets(seven, 64, 64);
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(meshlet_triangles(ms, 0, 1), usable_triangles([&] {
                  Mesh two = row;
                  two.indices.resize(6);
                  return two;
              }()));
}

TEST(Meshlets, ThreeVerticesAllowOnlyTrianglesOnTheSameThree) {
    const Mesh patch = mesh_testing::flat_patch(6, 5);
    // One extra triangle on the same three vertices as the first one.
    Mesh m = patch;
    // The corners are rotated, so this triangle has a bit pattern of its own in the comparison. It
    // needs no fresh vertex if it is packed right after the first, but the split order decides
    // that, hence the lower bound on the count at the end.
    m.indices.insert(m.indices.end(), {patch.indices[1], patch.indices[2], patch.indices[0]});
    const auto ms = build_meshlets(m, 64, 3);
    EXPECT_EQ(meshlet_triangles(ms, 0, ms.size()), usable_triangles(m));
    for (const Meshlet& x : ms) {
        expect_meshlet_invariants(x, 64, 3);
        // The first triangle of a meshlet brings three vertices and fills the limit, so another
        // can join only with none fresh.
        EXPECT_EQ(x.mesh.positions.size(), 3u);
    }
    // Neighbours share vertices, yet no two of the patch's own triangles share a meshlet.
    EXPECT_GE(ms.size(), patch.indices.size() / 3);
}

TEST(Meshlets, NormalsComeAlongOnlyWhenOnePerPosition) {
    Mesh m = mesh_testing::sphere(10, 14);
    for (const bool matching : {true, false}) {
        // This shortens m for good, so the matching case has to run first. One normal too few
        // drops them all, since the builder compares the two counts and never copies a partial
        // set.
        if (!matching) m.normals.pop_back();
        const auto ms = build_meshlets(m, 32, 40);
        ASSERT_FALSE(ms.empty());
        for (const Meshlet& x : ms) {
            if (matching) {
                ASSERT_EQ(x.mesh.normals.size(), x.mesh.positions.size());
                for (std::size_t v = 0; v < x.mesh.positions.size(); ++v) {
                    // The sphere's normal is its position.
                    EXPECT_EQ(x.mesh.normals[v], x.mesh.positions[v]);
                }
            } else {
                EXPECT_TRUE(x.mesh.normals.empty());
            }
        }
    }
}

TEST(Meshlets, EveryTriangleOnceWithinTheLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Mesh with_nan = mesh_testing::flat_patch(20, 20, 0.2);
    with_nan.positions[30].z = nan;
    Mesh zero_area = triangle_row(50);
    // Moves the third corner onto the first. The indices stay distinct, and the builder tests
    // indices rather than area, so these triangles still count as usable.
    for (std::size_t i = 0; i < zero_area.positions.size(); i += 3) zero_area.positions[i + 2].y = 0;
    struct Case {
        const char* name;
        Mesh mesh;
        std::uint32_t max_triangles;
        std::uint32_t max_vertices;
    };
    // The huge limits leave one range and one meshlet. In the last case the vertex limit bites
    // first: five separate triangles use 15 of 16 vertices and a sixth would need 18, so a range
    // of 16 triangles packs as 5, 5, 5, 1.
    const Case cases[] = {
        {"sphere 124/64", mesh_testing::sphere(30, 40), 124, 64},
        {"sphere 64/255", mesh_testing::sphere(30, 40), 64, 255},
        {"patch 1/3", mesh_testing::flat_patch(9, 9), 1, 3},
        {"patch huge limits", mesh_testing::flat_patch(9, 9), 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"patch with a NaN vertex", with_nan, 40, 30},
        {"zero-area triangles", zero_area, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ms = build_meshlets(c.mesh, c.max_triangles, c.max_vertices);
        EXPECT_EQ(meshlet_triangles(ms, 0, ms.size()), usable_triangles(c.mesh));
        for (std::size_t k = 0; k < ms.size(); ++k) {
            expect_meshlet_invariants(ms[k], c.max_triangles, c.max_vertices);
            // A flat meshlet's group is the list's size just before it is appended, which is its
            // own index.
            EXPECT_EQ(ms[k].group, k);
            EXPECT_EQ(ms[k].level, 0u);
            EXPECT_EQ(ms[k].error, 0.0);
            EXPECT_TRUE(ms[k].children.empty());
        }
    }
}

TEST(Meshlets, CorpusMeshes) {
    const auto paths = mesh_testing::corpus_stl_paths(QUILLMONT_CORPUS_DIR);
    if (paths.empty()) GTEST_SKIP() << "no corpus STL meshes under " << QUILLMONT_CORPUS_DIR;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        const auto mesh = mesh_testing::read_stl(path);
        // A corpus file that cannot be read fails the test here, whereas the hierarchy test passes
        // over it.
        ASSERT_TRUE(mesh.has_value());
        for (const auto& [t, v] : {std::pair{124u, 64u}, std::pair{64u, 96u}}) {
            const auto ms = build_meshlets(*mesh, t, v);
            EXPECT_EQ(meshlet_triangles(ms, 0, ms.size()), usable_triangles(*mesh));
            for (const Meshlet& x : ms) expect_meshlet_invariants(x, t, v);
        }
    }
}

}  // namespace
}  // namespace quillmont::meshlet
