#pragma once
// An edge curve cut back to the stretch that its sampled polyline covers.

#include <span>

#include "quillmont/curve.hpp"

namespace quillmont {

// The piece of the curve from the polyline's first point to its last: a line between them; a
// circle or ellipse with its range from the first point's angle, sweeping the way the polyline
// goes (through its middle point; with fewer than three points the shorter way; a closed
// polyline makes a full turn in the direction of its second point); a parabola or hyperbola
// with the range between the two points' parameters (0 and 1 where one is missing); other
// kinds (and an empty polyline) an unchanged copy.
Curve trimmed_edge_resample(const Curve& curve, std::span<const Vec3> points);

}  // namespace quillmont
