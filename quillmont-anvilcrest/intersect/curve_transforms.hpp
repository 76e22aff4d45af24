#pragma once
// New curves from known ones, point by point: lines move their two ends, every other kind is
// taken as its rational Bezier pieces, each control point moved with its weight kept, and the
// pieces joined into one NURBS curve. The iso curves of surfaces and the oblique plane section
// of a cylinder are made with these.

#include <optional>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

// The line of the surface points at (fixed, s0) to (fixed, s1) when fix_v is false (u is
// fixed), or at (s0, fixed) to (s1, fixed) when it is true.
Curve iso_line(const Surface& surface, bool fix_v, double fixed, double s0, double s1);

// A circle with the axes as given (not normalised) and the normal x_axis × y_axis.
Curve circle_curve(const Vec3& centre, const Vec3& x_axis, const Vec3& y_axis, double radius,
                   double t0, double t1);

// The curve turned right-handedly by angle about the axis through origin along the unit
// direction axis.
std::optional<Curve> rotated_curve(const Curve& curve, const Vec3& origin, const Vec3& axis,
                                   double angle);

// The curve moved by offset + b(t).
std::optional<Curve> translate_curve(const Curve& curve, const Vec3& offset, const Curve& b,
                                     double t);

// Each point moved along direction onto the plane normal·P = c. The direction must not lie
// in the plane.
std::optional<Curve> project_curve_along(const Curve& curve, const Vec3& direction, double c,
                                         const Vec3& normal);

// The curve moved by a vector.
std::optional<Curve> shifted_curve(const Curve& curve, const Vec3& offset);

}  // namespace quillmont::anvilcrest
