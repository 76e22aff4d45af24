#pragma once
// Two spheres meet in a circle on the plane normal to the line of their centres.

#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

// The circle over [0, 2π]; nothing for concentric spheres, spheres apart or one inside the
// other, and for spheres that only touch (a point, not a curve).
std::vector<Curve> sphere_pair_circle(const Surface::Sphere& a, const Surface::Sphere& b);

}  // namespace quillmont::anvilcrest
