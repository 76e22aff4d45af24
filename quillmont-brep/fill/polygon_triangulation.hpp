#pragma once
// Triangulation of a planar polygon with holes: the holes are joined to the outer ring by
// bridges and the joined ring is cut into ears. Rings longer than a small limit go through the
// constrained Delaunay triangulation instead, so that a long polygon costs near-linear time,
// not the cube of its length.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// Polygons of at most this many points (outer ring and kept holes together) are cut into ears:
// below it ear clipping takes under a millisecond even on a comb of thin teeth, its worst case,
// and is faster than the triangulation on ordinary rings; past it the cubic worst case grows
// quickly (a 1,000-point comb takes several milliseconds, 100,000 points would take hours).
inline constexpr std::size_t kEarClippingLimit = 256;

// Points are numbered outer ring first (0 to n - 1), then each hole of at least 3 points in
// order; shorter holes take no numbers. Rings may run either way. Never fails: degenerate input
// gives fewer triangles or none. Every triangle is counter-clockwise with a non-zero turn.
std::vector<IndexTriangle> triangulate_polygon(std::span<const Point2> outer,
                                               std::span<const std::vector<Point2>> holes);

// The turn at ring[position] from its predecessor to its successor (positive for a
// counter-clockwise corner). The ring must not be empty.
double corner_turn(std::span<const Point2> points, std::span<const std::uint64_t> ring,
                   std::size_t position);

}  // namespace quillmont
