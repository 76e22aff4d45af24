#pragma once
// What the exchange writers need of curves and surfaces beyond evaluation: knot lists as
// distinct values with multiplicities, whether a curve runs the way a list of samples runs,
// NURBS curves run backwards or clamped, and the exact rational form of a surface of revolution.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

struct KnotRuns {
    std::vector<double> values;
    std::vector<std::uint64_t> multiplicities;
};

// Runs of exactly equal neighbours (a NaN always starts a run); no sorting, no tolerance.
KnotRuns knots_with_multiplicities(std::span<const double> knots);

// True when the curve's parameter grows along the samples, taken over their whole run (a line
// or an open conic: first to last; a circle, ellipse or spline: the net of the steps), since a
// trim's points may step back past a vertex before running on. Fewer than two samples, sampled
// and unsupported curves, and malformed NURBS agree.
bool curve_agrees_with_points(const Curve& curve, std::span<const Vec3> samples);

// The same curve over the same domain, run from its end: poles, weights and knots reversed,
// knots mirrored inside the domain. Expects a valid curve.
NurbsCurve nurbs_curve_reversed(const NurbsCurve& curve);

// nurbs_curve_clamped, or a copy when there is nothing to clamp.
NurbsCurve nurbs_curve_clamped_or_clone(const NurbsCurve& curve);

// True when a curve's lists agree with its degree (poles > degree > 0, one weight per pole,
// poles + degree + 1 knots): what every writer checks before indexing them.
bool nurbs_curve_well_formed(const NurbsCurve& curve);
bool nurbs_surface_well_formed(const NurbsSurface& surface);

// A Surface::Revolution as a Surface::Nurbs (quarter-turn rational arcs in the angle direction,
// knots counting arcs); none for other kinds, a zero axis, a profile with no exact NURBS form,
// and an empty or non-finite sweep.
std::optional<Surface> revolution_to_nurbs(const Surface& surface);

}  // namespace quillmont
