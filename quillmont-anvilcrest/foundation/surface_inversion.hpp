#pragma once
// Points onto surfaces for the kernel's operations: a Newton inversion from a start parameter
// pair, and the two compositions with the core's parameter guess that booleans, sections and
// offsets call. The core's guess always answers; a guess that is not finite (a NaN point or a
// broken surface) counts here as no parameters, so NaN input stops before any iteration.

#include <optional>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont::anvilcrest {

struct SurfacePoint {
    Vec3 point;  // the surface point at (u, v)
    double u = 0.0;
    double v = 0.0;
};

// The core's parameters of p, none when they are not finite.
std::optional<Point2> surface_params(const Surface& surface, const Vec3& p,
                                     std::optional<Point2> hint);

// At most 12 Newton steps on the squared distance from (us, vs), with central differences;
// stops at a singular Jacobian, a non-finite step or a step that moves away from the target.
// Always a point of the surface (the start when no step is taken).
SurfacePoint invert_point_on_surface(const Surface& surface, const Vec3& target, double us,
                                     double vs);

// The core's guess (with the hint) refined by invert_point_on_surface; none without a guess.
std::optional<SurfacePoint> invert_closure(const Surface& surface, const Vec3& p,
                                           std::optional<Point2> hint);

// invert_closure without a hint, only the point.
std::optional<Vec3> project_to_surface(const Surface& surface, const Vec3& p);

}  // namespace quillmont::anvilcrest
