#pragma once
// Exact rational forms of conic arcs: elliptical arcs (centre, two axes, radii, angle range) as
// rational cubic Bezier segments or a rational quadratic NURBS curve, their angles between two
// points and their polylines; parabola and hyperbola arcs as one rational quadratic piece.

#include <optional>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/sampling.hpp"
#include "quillmont/transform.hpp"

namespace quillmont {

// Rational cubic segments of the arc O + rx·cos θ·X + ry·sin θ·Y from t0 to t1, one per piece
// of at most a quarter turn (t1 < t0 runs downwards). An empty range gives one segment whose
// control points all equal the point at t0. An infinite range counts as empty, and one
// beyond 64 full turns keeps its end angle modulo a turn but runs at most 64 turns.
std::vector<BezierSegment> arc_to_beziers(const Vec3& centre, const Vec3& x_axis,
                                          const Vec3& y_axis, double rx, double ry, double t0,
                                          double t1);

// The same arc as a rational quadratic NURBS curve with 2n + 1 poles over the knots
// 0, 0, 0, 1, 1, …, n, n, n (its parameter runs 0 … n, not over the angles).
NurbsCurve ellipse_arc_to_nurbs(const Frame& frame, double rx, double ry, double t0, double t1);

struct ArcAngles {
    double start = 0.0;
    double end = 0.0;
};

// Angles of the arc from start to end point: counter-clockwise (increasing angle) when the flag
// is set. End points closer than 1e-9 give a full turn. Radii are raised to at least 1e-12.
ArcAngles ellipse_arc_angles(const Frame& frame, double rx, double ry, const Vec3& start,
                             const Vec3& end, bool counter_clockwise);

// (angle, point) samples of the arc from t0 to t1 by flatten_param_range.
std::vector<ParamSample> ellipse_arc_points(const Frame& frame, double rx, double ry, double t0,
                                            double t1);

// The polyline of the arc between two points in the given sense.
std::vector<Vec3> ellipse_arc_polyline(const Frame& frame, double rx, double ry, const Vec3& start,
                                       const Vec3& end, bool counter_clockwise);

// The middle control point and weight of the rational quadratic that is exactly the
// parabola's or hyperbola's arc from t0 to t1 (behind any Trimmed wrappers).
struct ConicQuadratic {
    Vec3 middle;
    double weight = 1.0;
};
std::optional<ConicQuadratic> conic_arc_quadratic(const Curve& curve, double t0, double t1);

// That arc raised to a rational cubic segment; none for kinds other than parabola and hyperbola.
std::optional<BezierSegment> conic_arc_to_bezier(const Curve& curve, double t0, double t1);

// That arc as a degree-2 NURBS curve over the knots k0, k0, k0, k1, k1, k1.
std::optional<NurbsCurve> conic_arc_to_nurbs(const Curve& curve, double t0, double t1, double k0,
                                             double k1);

}  // namespace quillmont
