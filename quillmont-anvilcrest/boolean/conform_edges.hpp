#pragma once
// The piece loops of one face group made to meet edge to edge before their boundary is chased:
// a vertex of one loop that lies on an edge of another (a T-junction) is inserted into that
// edge, unless a loop across the edge plans it elsewhere, and insertions are withdrawn again
// wherever another loop keeps the edge straight.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/boolean/records.hpp"

namespace quillmont::anvilcrest::boolean {

// One planned insertion of a vertex into the edge that starts at position `edge` of a loop.
struct EdgeInsertion {
    std::uint64_t edge = 0;
    double t = 0.0;  // foot point along the edge, strictly inside (0, 1)
    std::uint64_t vertex = 0;
    double distance = 0.0;
};

// In place; r is the weld radius. Every id must index `points` (an internal fault otherwise).
void conform_piece_edges(std::vector<IdLoop>& loops, std::span<const Vec3> points, double r);

// The length of every edge of every loop, loop after loop (the last edge closing to the first
// point); nothing for empty loops.
std::vector<double> edge_lengths(std::span<const IdLoop> loops, std::span<const Vec3> points);

// The number of cells in the box [lo, hi] per axis, or none when it does not fit 64 bits (which
// callers count as more than any grid holds).
std::optional<std::uint64_t> cell_box_count(const CellKey& lo, const CellKey& hi);

// Appends the cells of the box [lo, hi] (non-empty on every axis), x slowest and z fastest.
void cells_in_box(const CellKey& lo, const CellKey& hi, std::vector<CellKey>& out);

}  // namespace quillmont::anvilcrest::boolean
