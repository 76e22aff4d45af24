#pragma once
// NURBS curve operations that only the modelling kernel needs: a curve from homogeneous poles,
// the test for weights that make no difference, the split of a curve at a parameter into two
// clamped halves, and samples at evenly spaced parameters.

#include <optional>
#include <utility>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"

namespace quillmont::anvilcrest {

// Poles divided by their weights (a weight of at most 2^-52 gives the pole (0, 0, 0)); none when
// the curve is not valid.
std::optional<NurbsCurve> nurbs_curve_from_homogeneous(std::size_t degree,
                                                       const std::vector<HomogeneousPoint>& poles,
                                                       std::vector<double> knots);
// No weights, or every weight within max(|w0|, 1) x 1e-12 of the first (NaN: false).
bool nurbs_curve_weights_uniform(const NurbsCurve& curve);
// The halves over [a, t] and [t, b], both clamped; none for an invalid curve, a parameter not
// strictly inside the domain (by (b - a) x 1e-12), or a refused insertion.
std::optional<std::pair<NurbsCurve, NurbsCurve>> nurbs_curve_split_at(const NurbsCurve& curve,
                                                                      double t);
// count + 1 points at evenly spaced parameters from the start to the end of the domain (count 0
// counts as 1).
std::vector<Vec3> nurbs_curve_sample_even(const NurbsCurve& curve, std::size_t count);

}  // namespace quillmont::anvilcrest
