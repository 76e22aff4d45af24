#pragma once
// The CSG primitives as flat-shaded triangle meshes (every triangle with three positions of its
// own and its unit normal; degenerate triangles are left out), mesh transforms, and the boxes
// that stand for half spaces. Outward orientation holds for right-handed placements and
// positive dimensions.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-csg/bsp.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::csg {

// Segment counts come from files and scripts; past this a primitive would need gigabytes
// (a torus has 2 n² triangles), so larger counts are refused.
inline constexpr std::uint64_t kMaxSegments = 1024;

struct CsgError {
    std::string message;
};

// A point (u, v, w) maps to origin + u x + v y + w z.
struct CsgPlacement {
    Vec3 origin;
    Vec3 x{1, 0, 0};
    Vec3 y{0, 1, 0};
    Vec3 z{0, 0, 1};
};

// Unit axes with z along `axis`; the x axis follows from the axis alone.
CsgPlacement csg_placement_from_axis(const Vec3& location, const Vec3& axis);

// The box from the placement's origin along its axes (not centred).
Mesh csg_box(const CsgPlacement& placement, double dx, double dy, double dz);

// Counts below 4 are raised to 3; counts above kMaxSegments are refused.
tl::expected<Mesh, CsgError> csg_sphere(const Vec3& centre, double radius, std::uint64_t segments);
tl::expected<Mesh, CsgError> csg_frustum(const CsgPlacement& placement, double height,
                                         double bottom_radius, double top_radius,
                                         std::uint64_t segments);
tl::expected<Mesh, CsgError> csg_cylinder(const CsgPlacement& placement, double height,
                                          double radius, std::uint64_t segments);
// Narrows towards +z by tan(semi_angle) per unit height, cut flat where the radius reaches 0.
tl::expected<Mesh, CsgError> csg_cone(const CsgPlacement& placement, double height, double radius,
                                      double semi_angle, std::uint64_t segments);
tl::expected<Mesh, CsgError> csg_torus(const CsgPlacement& placement, double major_radius,
                                       double minor_radius, std::uint64_t segments);

// The prism over the trapezoid (0,0), (x,0), (ltx,z), (0,z) of the x-z plane, y deep; ltx is
// clamped to [0, x]. Negative or NaN sizes are refused (the clamp would have no range).
tl::expected<Mesh, CsgError> csg_wedge(const CsgPlacement& placement, double x, double y, double z,
                                       double ltx);

// Faces fanned from their first index; keep_winding false reverses each triangle. Triangles
// with an index outside the points are skipped.
Mesh polyhedron_mesh(std::span<const Vec3> points,
                     std::span<const std::vector<std::uint64_t>> faces, bool keep_winding);

// The same faces as polygons: a convex face that lies flat (every point within the plane band
// of its plane) is one polygon, so that a face of many points keeps the thin triangles a fan
// of it would have, which no polygon takes; any other face is fanned as above.
PolygonSet polyhedron_polygons(std::span<const Vec3> points,
                               std::span<const std::vector<std::uint64_t>> faces,
                               bool keep_winding);

// Positions by the affine map, normals by its linear part (made unit); a mirroring map
// reverses the triangles and the normals so that the mesh stays outward.
Mesh transform_mesh(const Mesh& mesh, const Transform& t);

// The 2s cube on the side of the plane (origin, normal z) that `upper` names, centred on the
// plane's origin.
Mesh half_space_box(const CsgPlacement& plane, bool upper, double size);

// The axis-aligned box (corner, lengths) intersected with a half space.
Mesh csg_clip_half_space(const CsgPlacement& plane, bool upper, const Vec3& corner,
                         const Vec3& lengths);

}  // namespace quillmont::csg
