#pragma once
// The convex hull of a point cloud: one quickhull (initial tetrahedron, outside sets per face,
// the farthest point first, the horizon of the faces it sees) behind three entry points: the
// indexed hull and its budgeted form for collision proxies, and the flat-shaded hull mesh of
// the CSG readers. They differ only in their tolerance, their treatment of duplicates and the
// shape of their output.
//
// A cloud without a hull (fewer than four points, all within the tolerance of one point, line
// or plane) gives an empty result, and so does a cloud with a coordinate that is not finite:
// the hull of such a cloud is not defined.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// Triangles counter-clockwise seen from outside ((b − a) × (c − a) points outwards); vertices
// are copies of input points in the order the triangles first use them.
struct ConvexHull {
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;
};

// The exact hull; a point counts as outside a face when it lies above its plane by more than
// 1e-10 times the largest absolute coordinate of the cloud.
ConvexHull quickhull_points(std::span<const Vec3> points);

struct CollisionHull {
    ConvexHull hull;
    double error = 0.0;  // how far input points stick out of the hull, over the largest coordinate
};

// The exact hull when it has at most max_triangles triangles; otherwise the hull of the
// support points of max(4, (max_triangles + 4) / 2) directions spread evenly over the sphere,
// which has at most 2k − 4 triangles.
CollisionHull collision_hull(std::span<const Vec3> points, std::uint32_t max_triangles);

// The hull as a flat-shaded mesh (three positions and the unit normal per triangle). Exact
// duplicates (same bit patterns) count once; the tolerance is 1e-9 times the largest extent
// of the cloud's box, at least 1e-9.
Mesh convex_hull_3d(std::span<const Vec3> points);

}  // namespace quillmont
