#pragma once
// The one entry for the intersection of two surfaces: closed forms where the kinds allow them
// (pairs of a plane and an elementary or extruded surface, equal cylinders whose axes cross,
// cylinders whose axes are parallel, a plane and a torus), the numeric tracer for the other
// pairs with a plane or a round surface, nothing for two free-form surfaces.

#include <vector>

#include "quillmont-anvilcrest/intersect/surface_tracer.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

// The curves along which a and b meet: lines (pieces of length 2 · extent centred on the
// point nearest the origin), circles and ellipses over [0, 2π], and NURBS curves. axial_ranges
// bound the tracer's search along cylinders and cones (absent: [−extent, extent]); tolerance
// is the tracer's and the torus pieces' allowed deviation. Never fails: an extent or tolerance
// that is not positive and finite, or a round surface with a number that is not finite, gives
// no curves.
std::vector<Curve> intersect_surfaces(const Surface& a, const Surface& b,
                                      const AxialRanges& axial_ranges, double extent,
                                      double tolerance);

}  // namespace quillmont::anvilcrest
