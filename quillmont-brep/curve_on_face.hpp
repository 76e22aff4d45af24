#pragma once
// Evaluation of edges on their faces where plain evaluation and inversion are ambiguous or
// undefined: at the seam of a closed curve (a point with two parameters), near the ends of a
// surface's domain (placed from the parameters of a neighbour), and at collapsed points (a
// cone's apex, a revolved profile touching its axis, a degenerate NURBS point) where the normal
// does not exist. Pure functions; failures are none.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

// How far the unit vectors u and v turn about the chord A → B: their angle after projection
// onto the plane normal to the chord, in [0, π]. 0 when the chord is not longer than tol or a
// projection is shorter than 0.5 (no turn measurable).
double vector_angle(const Vec3& a, const Vec3& b, const Vec3& u, const Vec3& v, double tol);

// The point at t, where a t past the domain's end by more than 1e-9 of the span is moved back
// one span (once).
Vec3 nurbs_curve_point_periodic(const NurbsCurve& curve, double t);

// The increasing parameter interval of the curve that the polyline covers (either direction).
// On a closed curve an end at the seam is resolved from its neighbouring point, and a polyline
// running across the seam gives (t_start, t_end + span), past the domain's end. None for an
// interval shorter than 1e-12 (a polyline of fewer than two points included).
std::optional<std::pair<double, double>> nurbs_polyline_param_range(
    const NurbsCurve& curve, std::span<const Vec3> polyline);

// The curve point halfway between two points on it (by angle on circles and ellipses, the
// shorter way round; by parameter on conics and NURBS curves, seam-aware; the chord midpoint on
// lines); none when A or B lies farther than tol from the curve, and for sampled curves.
std::optional<Vec3> curve_piece_midpoint(const Curve& curve, const Vec3& a, const Vec3& b,
                                         double tol);

// Point inversion refined from a hint and held inside the domain: on NURBS, revolution,
// extrusion and sum surfaces with a hint, at most 12 damped Gauss–Newton steps from the hint,
// kept when the result lies within accept of P; otherwise (and on the analytic kinds) the plain
// inversion.
std::optional<Point2> surface_uv_of_point_robust(const Surface& surface, const Vec3& p,
                                                 std::optional<Point2> hint, double accept);

// The unit normal, or none where the surface has none: a cone's apex, a revolved profile on its
// axis, a NURBS point with a collapsed or parallel partial.
std::optional<Vec3> surface_normal_robust(const Surface& surface, double u, double v);

// Whether (x, y) lies within tol of an edge of the closed polygon (fewer than two points: no).
bool point_on_polygon_boundary_2d(std::span<const Point2> polygon, double x, double y,
                                  double tol);

struct SegmentCrossing {
    bool found = false;
    double t = 0.0;  // along the segment, in [0, 1]; meaningless when not found
};

// The last crossing of the segment A → B with the edges of the rings (the outer ring when
// given, then the holes); parallel edges are ignored.
SegmentCrossing segment_boundary_last_crossing_2d(const Point2& a, const Point2& b,
                                                  std::optional<std::span<const Point2>> outer,
                                                  std::span<const std::vector<Point2>> holes);

}  // namespace quillmont
