#pragma once
// Cutting a triangle mesh by a plane, keeping the part behind it (opposite the normal), with the
// cut optionally closed by flat caps meshed as planar polygons.

#include <vector>

#include "quillmont/mesh.hpp"

namespace quillmont {

struct CapLoop {
    std::vector<Vec3> points;
    std::vector<Point2> plane;  // the points in the cap's plane frame
    double area = 0.0;          // signed area of the plane points
};

// A new mesh: the kept and clipped triangles in input order (each with vertices of its own,
// attributes interpolated along cut edges), then the caps, which face the normal. A cut point
// depends only on its edge, not on the triangle it is computed for, so the two triangles beside
// an edge and the cap share it bit for bit, and the cut of a closed mesh closes exactly (after a
// weld of the pieces' own vertices). A normal of length 0 returns a copy.
Mesh clip_mesh_core(const Mesh& mesh, const Vec3& point, const Vec3& normal, bool cap);

// The loop in the frame (origin, u, v) with its signed area; loops of fewer than 3 points are
// the caller's to skip.
CapLoop project_cap_loop(const std::vector<Vec3>& points, const Vec3& origin, const Vec3& u,
                         const Vec3& v);

}  // namespace quillmont
