#pragma once
// The boundary of a body face as the polylines of its trims, loop by loop, with the trims
// that run along a seam (their edge used twice by the face) marked, and the per-call cache that
// builds each face's polylines once.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct BoundaryEdge {
    std::vector<Vec3> points;  // at least 2, in the loop's direction
    std::uint8_t seam = 0;
};

using BoundaryLoops = std::vector<std::vector<BoundaryEdge>>;

struct BoundaryEdgeCache {
    std::array<std::unordered_map<std::uint32_t, BoundaryLoops>, 2> faces;
};

// The loops of face `face` of operand `side` (0 or 1), built on first request.
const BoundaryLoops& face_boundary_edges(BoundaryEdgeCache& cache, int side,
                                         const TrimmedBrep& body, std::uint32_t face);

// The smallest distance from p to a segment of a non-seam boundary polyline; +inf when none.
double boundary_distance(const BoundaryLoops& loops, const Vec3& p);

}  // namespace quillmont::anvilcrest
