#pragma once
// One index per distinct point, where points closer than a tolerance count as one: the vertex
// numbering of writers and of the solid builder. And the reversed copy of a point list.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmont-brep/faces/face_pieces.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// Points in order of first insertion (a point's index is its vertex index), registered under
// their home cell: cubes of edge 2 × tolerance.
struct VertexPool {
    std::vector<Vec3> points;
    std::unordered_map<CellKey, std::vector<std::uint64_t>, CellKeyHash> cells;
    double tolerance = 0.0;
};

// An empty pool. A tolerance of 0, a negative one or NaN never merges.
VertexPool vertex_pool_new(double tolerance);

// The index of the first stored point strictly within the tolerance, searching the home cell
// and the at most seven neighbour cells the tolerance reaches into (x outermost, then y, then
// z; home before neighbour; within a cell in insertion order); otherwise the point is appended.
std::uint64_t vertex_pool_insert(VertexPool& pool, const Vec3& point);

// The same points in reverse order.
std::vector<Vec3> reversed_points(std::span<const Vec3> points);

}  // namespace quillmont
