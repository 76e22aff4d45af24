#pragma once
// Distinct points under a tolerance: one index per point, points closer than the tolerance
// sharing one. Space is cut into cubes twice the tolerance wide; a point is registered in its
// home cube only, and a lookup searches the home cube and, per axis, the one neighbour the
// point lies within the tolerance of.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quillmont/seeded_hash.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct VertexPoolCellHash {
    std::uint64_t seed = detail::hash_seed();
    std::size_t operator()(const std::array<std::int64_t, 3>& k) const {
        std::uint64_t h = seed;
        for (const std::int64_t w : k) h = detail::mix64(h ^ static_cast<std::uint64_t>(w));
        return h;
    }
};

struct VertexPool {
    std::vector<Vec3> points;
    std::unordered_map<std::array<std::int64_t, 3>, std::vector<std::uint64_t>, VertexPoolCellHash>
        cells;
    double tolerance = 0.0;
};

// A tolerance of 0, below 0 or NaN never merges.
VertexPool vertex_pool_new(double tolerance);

// The first pooled point (in cell scan order) strictly nearer than the tolerance, or p appended.
std::uint64_t vertex_pool_insert(VertexPool& pool, const Vec3& p);

}  // namespace quillmont
