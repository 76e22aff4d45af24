#pragma once
// Checks shared by the meshlet and hierarchy tests: the invariants every meshlet keeps, and
// triangles compared by the bit patterns of their corner positions (a meshlet holds copies of
// the source positions, so that is how a triangle is recognised in it).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "quillmont-meshlet/meshlet.hpp"

namespace quillmont::meshlet::testing {

using TriangleBits = std::array<std::uint64_t, 9>;

inline TriangleBits triangle_bits(const Vec3& a, const Vec3& b, const Vec3& c) {
    return {std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
            std::bit_cast<std::uint64_t>(a.z), std::bit_cast<std::uint64_t>(b.x),
            std::bit_cast<std::uint64_t>(b.y), std::bit_cast<std::uint64_t>(b.z),
            std::bit_cast<std::uint64_t>(c.x), std::bit_cast<std::uint64_t>(c.y),
            std::bit_cast<std::uint64_t>(c.z)};
}

// The triangles of a list of meshlets, sorted, each as its corners in stored order.
inline std::vector<TriangleBits> meshlet_triangles(const std::vector<Meshlet>& ms,
                                                   std::size_t begin, std::size_t end) {
    std::vector<TriangleBits> out;
    for (std::size_t k = begin; k < end; ++k) {
        const Mesh& m = ms[k].mesh;
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            out.push_back(triangle_bits(m.positions[m.indices[i]], m.positions[m.indices[i + 1]],
                                        m.positions[m.indices[i + 2]]));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The usable triangles of a source mesh (corners in range and distinct), sorted.
inline std::vector<TriangleBits> usable_triangles(const Mesh& m) {
    std::vector<TriangleBits> out;
    const std::size_t v = m.positions.size();
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const std::uint32_t a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
        if (a >= v || b >= v || c >= v || a == b || b == c || a == c) continue;
        out.push_back(triangle_bits(m.positions[a], m.positions[b], m.positions[c]));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Limits held, corners distinct, every vertex used, normals all or none, bounds right.
inline void expect_meshlet_invariants(const Meshlet& m, std::uint32_t max_triangles,
                                      std::uint32_t max_vertices) {
    const Mesh& mesh = m.mesh;
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    ASSERT_FALSE(mesh.indices.empty());
    EXPECT_LE(mesh.indices.size() / 3, max_triangles);
    EXPECT_LE(mesh.positions.size(), max_vertices);
    EXPECT_TRUE(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size());
    EXPECT_TRUE(mesh.uvs.empty());
    EXPECT_TRUE(mesh.colors.empty());
    std::vector<bool> used(mesh.positions.size(), false);
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
        const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        ASSERT_LT(std::max({a, b, c}), mesh.positions.size());
        EXPECT_TRUE(a != b && b != c && a != c);
        used[a] = used[b] = used[c] = true;
    }
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    std::array<double, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    bool seen[3] = {false, false, false};
    for (const Vec3& p : mesh.positions) {
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(c[k])) continue;
            seen[k] = true;
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!seen[k]) continue;
        EXPECT_EQ(m.bounds_min[k], lo[k]);
        EXPECT_EQ(m.bounds_max[k], hi[k]);
    }
}

}  // namespace quillmont::meshlet::testing
