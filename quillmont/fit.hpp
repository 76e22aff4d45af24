#pragma once
// Cubic NURBS curves through points: global interpolation at given parameters, interpolation of
// runs at chord-length parameters, C0 joins of clamped cubics, and the fit of a whole polyline
// cut at its corners into runs.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont {

// A fitted curve with the parameter on it of every input point, in input order.
struct PolylineFit {
    NurbsCurve curve;
    std::vector<double> params;
};

// The clamped cubic through points[i] at params[i] with knots averaged from the parameters (no
// end conditions: N points give N poles). Errors: fewer than four points or lists of unequal
// length; a point or parameter that is not finite; parameters that do not strictly increase;
// a singular system.
tl::expected<NurbsCurve, std::string> nurbs_interpolate(std::span<const Vec3> points,
                                                        std::span<const double> params);

// One curve per run that can be interpolated at its chord-length parameters over [0, 1]; runs
// of two or three points gain midpoints of their longest segments first. A run that cannot be
// interpolated (fewer than two points, no length, repeated points) is skipped.
std::vector<NurbsCurve> interpolate_runs(std::span<const std::vector<Vec3>> runs);

// One cubic over [0, m] from m clamped cubics whose consecutive ends meet; curve i covers
// [i, i + 1] and each joint is a triple knot. Weights become 1.
NurbsCurve join_c0(std::span<const NurbsCurve> curves);

// Near-duplicate points (within 1e-7 of the polyline's length) merged, the rest cut into runs
// wherever the polyline turns by more than corner_angle (radians), each run interpolated and
// the runs joined; run r covers the parameters [r, r + 1]. None for fewer than two distinct
// points or when some run cannot be interpolated.
std::optional<PolylineFit> fit_polyline_nurbs(std::span<const Vec3> points, double corner_angle);

// The curve of fit_polyline_nurbs without the parameters.
std::optional<NurbsCurve> fit_polyline_nurbs_opt(std::span<const Vec3> points,
                                                 double corner_angle);

}  // namespace quillmont
