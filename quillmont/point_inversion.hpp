#pragma once
// Surface point inversion: the (u, v) whose surface point lies nearest to a given point.
// Analytic kinds in closed form, extrusions by a search along their curve, the rest by a grid
// search, a damped Gauss-Newton iteration, Newton again from inside every grid cell that may
// still hold a nearer point, a search along the sides and next to collapsed parameter lines.

#include <optional>

#include "quillmont/surface.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// What one Gauss-Newton run needs: the target, the difference steps, the ordered domain, the
// periods (the domain's spans) and the lazily computed closed directions of the surface.
struct NewtonContext {
    const Surface& surface;
    Vec3 target;
    double h_u = 0.0;
    double h_v = 0.0;
    double lo_u = 0.0;
    double hi_u = 0.0;
    double lo_v = 0.0;
    double hi_v = 0.0;
    double period_u = 0.0;
    double period_v = 0.0;
    ClosedCell& closed;
};

struct NewtonResult {
    double u = 0.0;
    double v = 0.0;
    double distance_squared = 0.0;
};

// The parameters of the surface point nearest to p. With a hint (the parameters of a
// neighbouring point) the closed forms unwrap periodic parameters to within half a period of
// it and the iterative search starts from it. Always gives a pair; no distance test limits it.
// Along a swept line, parabola or hyperbola the search goes past the nominal range.
Point2 surface_uv_of_point(const Surface& surface, const Vec3& p, std::optional<Point2> hint);

// As surface_uv_of_point with a hint, for a point that lies on the surface only within a
// curve's tolerance (accept): where Newton from the hint settles within accept of it, that
// point is the answer, without the searches of other basins that would only find it again.
Point2 surface_uv_of_point_near_hint(const Surface& surface, const Vec3& p, Point2 hint,
                                     double accept);

Point2 surface_uv_of_point_unhinted(const Surface& surface, const Vec3& p);

// At most 24 damped Gauss-Newton steps from start with difference partials (central, one-sided
// at the domain's ends); a step that does not bring the point nearer is shortened, and the
// result is the nearest point evaluated. Iterates leaving the domain wrap in closed directions
// and are clamped otherwise (an infinite end does not clamp).
NewtonResult surface_uv_newton(const NewtonContext& context, Point2 start);

// a moved by whole periods to within half a period of the hint; unchanged without a finite
// hint, without a positive finite period, or when a lies more than 1e6 periods away.
double wrap_angle_near(double a, std::optional<double> hint, double period);

}  // namespace quillmont
