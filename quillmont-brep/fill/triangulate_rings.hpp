#pragma once
// Triangles of the region that closed rings of points bound (the outer ring minus its holes),
// from a constrained Delaunay triangulation of all the points with every ring edge laid as a
// constraint.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// Three indices into the caller's point list, counter-clockwise in the plane of the points.
using IndexTriangle = std::array<std::uint64_t, 3>;
// The same with 32-bit indices, the form the filler works on: it holds its triangles through
// every pass, and no triangulation takes 2^32 points.
using FillTriangle = std::array<std::uint32_t, 3>;

// rings[0] is the outer boundary, the others holes; each is read as a closed polygon of point
// indices. Never fails on coordinates: points the triangulation refuses are left out with their
// ring edges, and a point repeated exactly shares its vertex (triangles name the first index).
// When every ring edge is laid, inside and outside alternate across constraint edges;
// otherwise triangles are kept whose centroid and three near-edge samples lie inside ring 0
// and outside the others. A ring index not below points.size() is an internal fault.
std::vector<FillTriangle> triangulate_rings(std::span<const Point2> points,
                                            std::span<const std::vector<std::uint64_t>> rings);

// Inside outer and inside none of the holes, each by the even-odd crossing rule.
bool point_in_rings(double x, double y, std::span<const Point2> outer,
                    std::span<const std::vector<Point2>> holes);

// point_in_rings(q.x, q.y, outer, {}) for each query point, 1 inside and 0 outside; many
// queries share one bucketing of the ring's edges.
std::vector<std::uint8_t> points_in_ring(std::span<const Point2> outer,
                                         std::span<const Point2> queries);

// point_in_rings(q.x, q.y, outer, holes) for each query point, the same way.
std::vector<std::uint8_t> points_in_rings(std::span<const Point2> outer,
                                          std::span<const std::vector<Point2>> holes,
                                          std::span<const Point2> queries);

// The positions of a ring's indices, in ring order.
std::vector<Point2> ring_points(std::span<const std::uint64_t> ring,
                                std::span<const Point2> points);

}  // namespace quillmont
