#pragma once
// The closed forms of surface pairs with a plane: the line of two planes, the lines of a plane
// along a cylinder's axis, and the section of a plane with a cylinder, cone, sphere or
// extrusion; and the two planes that hold the section of two equal cylinders whose axes cross.
// Unbounded lines come back as pieces reaching `extent` either side of the point of the line
// nearest the coordinate origin.

#include <optional>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

// The line of two planes, or the plane section when exactly one is a plane; nothing otherwise.
std::vector<Curve> intersect_with_plane(const Surface& a, const Surface& b, double extent);

// The curve in which a plane (normal: the frame's z axis) cuts a cylinder (circle or exact
// rational ellipse), a cone (circle, ellipse; parabola and hyperbola branches within extent of
// their vertex line as exact rational curves; the generator lines of a plane through the
// apex), a sphere (circle) or an extrusion (its base curve projected). Cones may give two
// curves; the other kinds give at most one.
std::vector<Curve> plane_section(const Frame& plane, const Surface& surface, double extent);

// The 0, 1 or 2 lines of a plane and a cylinder whose axis lies parallel to it.
std::vector<Curve> plane_cylinder_lines(const Frame& plane, const Surface::Cylinder& cylinder,
                                        double extent);

// The 0, 1 or 2 lines along which two cylinders with parallel axes meet (where their cross
// sections' circles cross or touch), as line pieces like the plane's; none when the axes are
// not parallel. Two cylinders on one axis give no lines.
std::optional<std::vector<Curve>> parallel_cylinder_lines(const Surface::Cylinder& a,
                                                          const Surface::Cylinder& b,
                                                          double extent);

struct CylinderPairPlanes {
    Frame first;   // normal along Za − Zb
    Frame second;  // normal along Za + Zb
};

// The two planes of two cylinders of equal radius whose axes cross; none otherwise.
std::optional<CylinderPairPlanes> cylinder_pair_planes(const Frame& a, double ra, const Frame& b,
                                                       double rb);

}  // namespace quillmont::anvilcrest
