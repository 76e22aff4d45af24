#pragma once
// The six primitive solids, built at the origin in fixed axes face by face through a
// SolidBuilder: cuboid, wedge, cylinder, cone, sphere and torus. Each comes back closed and
// finished, or as the DegenerateDimension error of its first bad dimension.

#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"

namespace quillmont::anvilcrest {

// The welding tolerance of every primitive.
inline constexpr double kPrimitiveWeld = 1e-6;

// One flat face through a closed polygon, its plane's normal along the polygon's Newell normal
// (counter-clockwise seen from outside). With line_edges every side gets a Line curve.
tl::expected<void, KernelError> add_planar_face(SolidBuilder& builder,
                                                const std::vector<Vec3>& points, bool line_edges);

KernelResult<TrimmedBrep> build_cuboid(double x, double y, double z);
KernelResult<TrimmedBrep> build_wedge(double x, double y, double z, double top_x);
KernelResult<TrimmedBrep> build_cylinder(double r, double h);
KernelResult<TrimmedBrep> build_cone(double r, double h);
KernelResult<TrimmedBrep> build_sphere(double r);
KernelResult<TrimmedBrep> build_torus(double major, double minor);

}  // namespace quillmont::anvilcrest
