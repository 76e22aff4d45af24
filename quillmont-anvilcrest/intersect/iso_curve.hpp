#pragma once
// The curve of a surface along which one parameter is fixed: lines and circles on the analytic
// kinds, the NURBS isocurve, rulings, moved base curves and turned profiles on the swept kinds.

#include <optional>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

// fix_v: v is fixed at value and the curve runs in u over [p0, p1] (either order); otherwise u
// is fixed. A value outside the domain of a closed direction is first wrapped into it. The
// NURBS, moved-curve and turned-profile results are whole curves, not cut to [p0, p1]. None on
// a plane, for a circle of no positive radius, a revolution with a zero axis or a profile point
// on its axis, and a NURBS isocurve the surface cannot give.
std::optional<Curve> iso_curve(const Surface& surface, bool fix_v, double value, double p0,
                               double p1);

}  // namespace quillmont::anvilcrest
