#pragma once
// The kept pieces of one face group chained into boundary rings: the group's piece loops are
// made to meet edge to edge, doubled pieces (one polygon kept twice) are dropped, short doubled
// edges collapse, and the edges used by one piece are chased into closed rings of vertex ids,
// holes included, each in the direction of its pieces' edges. Straight runs are thinned.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

// Vertex ids, at least three, closed implicitly (last to first).
using OutlineRing = IdLoop;

// One outlined face group; rings may be empty when every chase of the group failed.
struct OutlinedFace {
    std::uint32_t face = 0;
    std::uint8_t operand = 0;
    std::uint8_t flipped = 0;
    std::vector<OutlineRing> rings;

    PieceKey key() const { return {face, operand, flipped}; }
};

// Vertices that outlining never collapses away.
struct FixedVertices {
    const IdSet& pinned;
    const std::array<IdSet, 2>& mesh_corners;
    const VertexGroupCounts& group_counts;
};

bool is_fixed_vertex(const FixedVertices& fixed, std::uint64_t id);

// The rings of one group, in the order they were closed; the piece loops are consumed. r is
// the weld radius. Never fails; failed_chases, when given, counts the chases that broke.
std::vector<OutlineRing> outline_pieces(std::vector<IdLoop> loops, std::span<const Vec3> points,
                                        double r, const FixedVertices& fixed,
                                        std::size_t* failed_chases = nullptr);

}  // namespace quillmont::anvilcrest::boolean
