// The meshlet exports over a host's f32 grid: refusals in their order, the accessors on good
// and bad indices, normals only where given, and the hierarchy's invariants as a host sees them.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont.h"

namespace quillmont::capi::meshlet_tests {
namespace {

// A bumpy n x n grid of quads, two triangles each.
struct HostGrid {
    // Three floats per vertex in x, y, z order, with normals laid out in parallel; vertices()
    // relies on this when it divides by three.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    std::uint64_t vertices() const { return positions.size() / 3; }
};

// Builds (n + 1)² vertices and 2n² triangles, row by row. With n = 2 that is 9 vertices and 24
// indices; with n = 24 it is 625 vertices and 1152 triangles.
HostGrid host_grid(std::uint32_t n) {
    HostGrid g;
    for (std::uint32_t j = 0; j <= n; ++j) {
        for (std::uint32_t i = 0; i <= n; ++i) {
            // No two vertices share an x and y, so a triangle can later be recognised by its
            // coordinates alone.
            g.positions.insert(g.positions.end(),
                               {static_cast<float>(i), static_cast<float>(j),
                                0.3f * std::sin(0.7f * static_cast<float>(i + 2 * j))});
            g.normals.insert(g.normals.end(), {0.0f, 0.0f, 1.0f});
        }
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // The quad's lowest corner. For n = 2, i = 1, j = 1 it is 4, giving triangles 4, 5, 8
            // and 4, 8, 7, which share the diagonal 4-8 and wind the same way.
            const std::uint32_t a = j * (n + 1) + i;
            g.indices.insert(g.indices.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
        }
    }
    return g;
}

// The last error may be null, and a std::string must not be built from null, so a placeholder
// stands in for it.
std::string error_text() {
    return quillmont_last_error() ? quillmont_last_error() : "(none)";
}

TEST(MeshletExports, RefusalsComeInOrder) {
    const HostGrid g = host_grid(2);
    // The vertex limit of 2 is also too low here, so the expected text shows that the pointers are
    // checked before the limits.
    EXPECT_EQ(quillmont_meshlets_build(nullptr, nullptr, g.vertices(), g.indices.data(),
                                       g.indices.size(), 64, 2, 0),
              nullptr);
    EXPECT_EQ(error_text(), "meshlets need positions and indices");
    // With a null index pointer and a count of 0, the missing pointer is what gets reported, not
    // the empty mesh.
    EXPECT_EQ(
        quillmont_meshlets_build(g.positions.data(), nullptr, g.vertices(), nullptr, 0, 64, 64, 0),
        nullptr);
    EXPECT_EQ(error_text(), "meshlets need positions and indices");
    // Each pair breaks one limit and keeps the other valid: no triangles with 64 vertices, then 64
    // triangles with only two vertices.
    for (const auto& [triangles, vertices] : {std::pair{0u, 64u}, std::pair{64u, 2u}}) {
        EXPECT_EQ(
            quillmont_meshlets_build(g.positions.data(), nullptr, g.vertices(), g.indices.data(),
                                     g.indices.size(), triangles, vertices, 1),
            nullptr);
        EXPECT_EQ(error_text(), "a meshlet holds at least one triangle and three vertices");
    }
    // No triangle, or none whose corners all exist.
    const std::uint32_t outside[] = {0, 1, 99};
    EXPECT_EQ(quillmont_meshlets_build(g.positions.data(), nullptr, g.vertices(), g.indices.data(),
                                       0, 64, 64, 0),
              nullptr);
    EXPECT_EQ(error_text(), "that mesh has no triangles to split");
    // The grid has vertices 0 to 8, so corner 99 rules out the only triangle and nothing remains
    // to split.
    EXPECT_EQ(
        quillmont_meshlets_build(g.positions.data(), nullptr, g.vertices(), outside, 3, 64, 64, 1),
        nullptr);
    EXPECT_EQ(error_text(), "that mesh has no triangles to split");
}

TEST(MeshletExports, AccessorsAnswerNeutrallyOutOfRange) {
    const HostGrid g = host_grid(3);
    // The grid's 18 triangles at no more than 8 per meshlet need at least three meshlets.
    QuillmontMeshlets* m = quillmont_meshlets_build(g.positions.data(), nullptr, g.vertices(),
                                                    g.indices.data(), g.indices.size(), 8, 16, 0);
    ASSERT_NE(m, nullptr) << error_text();
    const std::uint32_t count = quillmont_meshlets_count(m);
    ASSERT_GT(count, 1u);
    // Marker values that the calls below must leave alone; they are compared only after all of
    // those calls have run.
    float sentinel[3] = {7, 7, 7};
    std::uint32_t child_out[1] = {5};
    // The first index past the end, and the largest a 32-bit argument can carry.
    for (const std::uint32_t i : {count, 4294967295u}) {
        EXPECT_EQ(quillmont_meshlet_vertex_count(m, i), 0u);
        EXPECT_EQ(quillmont_meshlet_triangle_count(m, i), 0u);
        EXPECT_EQ(quillmont_meshlet_child_count(m, i), 0u);
        EXPECT_EQ(quillmont_meshlet_error(m, i), 0.0f);
        EXPECT_EQ(quillmont_meshlet_group(m, i), 0u);
        EXPECT_EQ(quillmont_meshlet_level(m, i), 0u);
        quillmont_meshlet_positions(m, i, sentinel);
    }
    EXPECT_EQ(quillmont_meshlets_count(nullptr), 0u);
    EXPECT_EQ(quillmont_meshlet_vertex_count(nullptr, 0), 0u);
    quillmont_meshlet_positions(m, 0, nullptr);
    // No normals were given: none are written, and a flat list has no children.
    quillmont_meshlet_normals(m, 0, sentinel);
    quillmont_meshlet_children(m, 0, child_out);
    EXPECT_EQ(sentinel[0], 7.0f);
    EXPECT_EQ(child_out[0], 5u);
    EXPECT_EQ(quillmont_meshlet_child_count(m, 0), 0u);

    // Every triangle of the grid in exactly one meshlet, within the limits, at its own place.
    std::multiset<std::vector<float>> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = quillmont_meshlet_vertex_count(m, i);
        const std::uint32_t t = quillmont_meshlet_triangle_count(m, i);
        EXPECT_LE(v, 16u);
        EXPECT_LE(t, 8u);
        // The accessors receive no buffer size, so the host must size both arrays from the counts
        // first.
        std::vector<float> p(3 * v);
        std::vector<std::uint32_t> idx(3 * t);
        quillmont_meshlet_positions(m, i, p.data());
        quillmont_meshlet_indices(m, i, idx.data());
        for (std::uint32_t k = 0; k < t; ++k) {
            std::vector<float> corners;
            for (int c = 0; c < 3; ++c) {
                // Indices are local to the meshlet. This has to stop the test, since the next line
                // uses the value to reach into p.
                ASSERT_LT(idx[3 * k + c], v);
                corners.insert(corners.end(), p.begin() + 3 * idx[3 * k + c],
                               p.begin() + 3 * idx[3 * k + c] + 3);
            }
            seen.insert(corners);
        }
    }
    std::multiset<std::vector<float>> expected;
    for (std::size_t k = 0; k < g.indices.size(); k += 3) {
        std::vector<float> corners;
        for (int c = 0; c < 3; ++c) {
            corners.insert(corners.end(), g.positions.begin() + 3 * g.indices[k + c],
                           g.positions.begin() + 3 * g.indices[k + c] + 3);
        }
        expected.insert(corners);
    }
    EXPECT_EQ(seen, expected);
    quillmont_meshlets_free(m);
    quillmont_meshlets_free(nullptr);
}

TEST(MeshletExports, HierarchyHoldsItsInvariants) {
    const HostGrid g = host_grid(24);
    QuillmontMeshlets* m =
        quillmont_meshlets_build(g.positions.data(), g.normals.data(), g.vertices(),
                                 g.indices.data(), g.indices.size(), 64, 64, 1);
    ASSERT_NE(m, nullptr) << error_text();
    const std::uint32_t count = quillmont_meshlets_count(m);
    std::map<std::uint32_t, std::uint64_t> triangles_per_level;
    std::vector<std::uint32_t> parents(count, 0);
    std::uint32_t top = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t level = quillmont_meshlet_level(m, i);
        top = std::max(top, level);
        triangles_per_level[level] += quillmont_meshlet_triangle_count(m, i);
        // Normals were given, so every meshlet hands out one per vertex.
        std::vector<float> n(3 * quillmont_meshlet_vertex_count(m, i), -9.0f);
        quillmont_meshlet_normals(m, i, n.data());
        EXPECT_TRUE(std::none_of(n.begin(), n.end(), [](float x) { return x == -9.0f; })) << i;
        std::vector<std::uint32_t> children(quillmont_meshlet_child_count(m, i));
        quillmont_meshlet_children(m, i, children.data());
        // Level 0 is the finest and has no children; every meshlet above it must have some.
        EXPECT_EQ(children.empty(), level == 0) << i;
        for (const std::uint32_t c : children) {
            ASSERT_LT(c, count);
            // Adding one to the child's level avoids unsigned wraparound from subtracting at level
            // 0.
            EXPECT_EQ(quillmont_meshlet_level(m, c) + 1, level);
            EXPECT_GE(quillmont_meshlet_error(m, i), quillmont_meshlet_error(m, c));
            ++parents[c];
        }
    }
    // Without a level above 0 the loop below would check nothing.
    EXPECT_GT(top, 0u);
    EXPECT_EQ(triangles_per_level[0], g.indices.size() / 3);
    for (std::uint32_t level = 1; level <= top; ++level) {
        // A level with no meshlets reads as 0 through the map's operator[], and no unsigned count
        // is below 0, so a gap under the top level fails here as well.
        EXPECT_LT(triangles_per_level[level], triangles_per_level[level - 1]);
    }
    quillmont_meshlets_free(m);
}

}  // namespace
}  // namespace quillmont::capi::meshlet_tests
