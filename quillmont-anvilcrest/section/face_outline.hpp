#pragma once
// Where the mesh of one body face ends: the vertices and segments of its boundary edges (edges
// whose neighbour across is missing or lies on another face), the longest boundary edge at each
// such vertex and the face's triangles that touch it.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct OutlineVertex {
    double longest_edge = 0.0;
    std::vector<std::uint32_t> triangles;  // ascending; twice for a vertex at two corners
};

struct FaceOutline {
    std::unordered_set<std::uint32_t> boundary_vertices;
    std::vector<std::pair<Vec3, Vec3>> boundary_segments;
    std::unordered_map<std::uint32_t, OutlineVertex> vertex_spans;
};

// The smallest distance from p to a segment of the outline; +inf without segments.
double outline_distance(const FaceOutline& outline, const Vec3& p);

}  // namespace quillmont::anvilcrest
