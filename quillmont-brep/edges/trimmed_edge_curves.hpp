#pragma once
// Points sampled along an edge tied back to the edge's exact curve: the parameter of a point
// inside a parameter interval (whole turns of closed curves included), and the narrowing of an
// interval down to where the faces' normals turn. The curve cut to the stretch of its samples
// is trimmed_edge_resample (quillmont-brep/trimmed_edge.hpp).

#include <optional>

#include "quillmont-brep/edges/twist_bisection.hpp"
#include "quillmont/curve.hpp"

namespace quillmont {

// Lines by projection (no range test; none when degenerate), circles and ellipses by angle
// shifted by whole turns into [min, max] widened by (|bound| + 1)·1e-9, conics by their closed
// form inside the widened interval, NURBS by the nearest parameter with seam handling; none
// for other kinds.
std::optional<double> curve_param_in_interval(const Curve& curve, const Vec3& point, double ta,
                                              double tb);

// Halves [t0, t1] at most 16 times, keeping the half over which the faces' normals turn more
// (the first on a tie) and moving start or end onto the midpoint, while that turn is at least
// threshold − 0.001. True when the turn stays concentrated: the points end within tol of each
// other, or after 16 halvings; false (points unmoved by that last step) when it spreads.
bool trimmed_curve_split(const PeriodicCurve& curve, double t0, double t1, Vec3& start, Vec3& end,
                         double threshold, const TwistFaces& faces, double tol);

}  // namespace quillmont
