/*
 * Splits a NURBS curve at a parameter by raising that knot's multiplicity to the degree and
 * cutting the knot and pole lists there. The work is done on a clamped copy in homogeneous
 * coordinates, where knot insertion is linear in the poles, and both halves are converted back and
 * validated. A weight test and a sampler stand beside it.
 */
#include "quillmont-anvilcrest/foundation/nurbs_split.hpp"

#include <cmath>

namespace quillmont::anvilcrest {

namespace nurbs_split_detail {

// Compares the first p + 1 knots with each other, and likewise the last p + 1, exactly and without
// a tolerance. Degree 2 with knots 0 0 0 1 1 1 passes.
bool is_clamped(const NurbsCurve& c) {
    const std::size_t p = c.degree;
    const std::size_t n = c.poles.size();
    for (std::size_t i = 1; i <= p; ++i) {
        if (c.knots[i] != c.knots[0] || c.knots[n + p - i] != c.knots[n + p]) return false;
    }
    return true;
}

std::size_t near_count(const std::vector<double>& knots, double t, double tol) {
    std::size_t m = 0;
    for (const double k : knots) m += std::abs(k - t) < tol ? 1 : 0;
    return m;
}

}  // namespace nurbs_split_detail

using namespace nurbs_split_detail;

std::optional<NurbsCurve> nurbs_curve_from_homogeneous(std::size_t degree,
                                                       const std::vector<HomogeneousPoint>& poles,
                                                       std::vector<double> knots) {
    std::vector<Vec3> points;
    std::vector<double> weights;
    points.reserve(poles.size());
    weights.reserve(poles.size());
    for (const HomogeneousPoint& h : poles) {
        // A weight this near zero can't be divided by; the placeholder keeps poles and weights
        // equal in number.
        if (std::abs(h.w) > 0x1p-52) {
            const double s = 1.0 / h.w;
            points.push_back({h.x * s, h.y * s, h.z * s});
        } else {
            points.push_back({0.0, 0.0, 0.0});
        }
        weights.push_back(h.w);
    }
    NurbsCurve c = nurbs_curve_new(degree, std::move(points), std::move(weights), std::move(knots));
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    return c;
}

bool nurbs_curve_weights_uniform(const NurbsCurve& curve) {
    if (curve.weights.empty()) return true;
    const double w0 = curve.weights[0];
    for (std::size_t i = 1; i < curve.weights.size(); ++i) {
        // Written as a negated <= so that a NaN weight counts as not uniform.
        if (!(std::abs(curve.weights[i] - w0) <= std::fmax(std::abs(w0), 1.0) * 1e-12))
            return false;
    }
    return !std::isnan(w0);
}

std::optional<std::pair<NurbsCurve, NurbsCurve>> nurbs_curve_split_at(const NurbsCurve& curve,
                                                                      double t) {
    if (!nurbs_curve_is_valid(curve)) return std::nullopt;
    std::optional<NurbsCurve> clamped;
    if (is_clamped(curve)) {
        clamped = curve;
    } else {
        clamped = nurbs_curve_clamped(curve);
        if (!clamped) return std::nullopt;
    }
    const NurbsCurve& c = *clamped;
    const std::size_t p = c.degree;
    const double a = c.knots[p];
    const double b = c.knots[c.poles.size()];
    const double tol = (b - a) * 1e-12;
    // Parameters at or within tolerance of an end are refused, as is NaN, since one half would
    // have no length.
    if (!(a + tol < t && t < b - tol)) return std::nullopt;
    std::vector<double> knots = c.knots;
    std::vector<HomogeneousPoint> points;
    points.reserve(c.poles.size() + p + 1);
    for (std::size_t i = 0; i < c.poles.size(); ++i) {
        const double w = c.weights[i];
        points.push_back({c.poles[i].x * w, c.poles[i].y * w, c.poles[i].z * w, w});
    }
    std::size_t m = near_count(knots, t, tol);
    // Knots already at t count towards the p needed; the second condition bounds the loop if
    // insertions don't raise the count.
    for (std::size_t inserted = 0; m < p && inserted <= p; ++inserted) {
        if (!nurbs_insert_knot(p, t, knots, points)) return std::nullopt;
        m = near_count(knots, t, tol);
    }
    std::size_t k = 0;
    while (k < knots.size() && !(std::abs(knots[k] - t) < tol)) ++k;
    // k knots lie before t and m at it. Degree 2, knots 0 0 0 1 1 1, t = 0.5 gives k = 3, m = 2
    // and five poles: the left half takes poles 0 to 2, the right 2 to 4, sharing the pole on the
    // curve. The check on k + m keeps the unsigned start index from wrapping.
    if (k == knots.size() || k + m < p + 1 || k > points.size()) return std::nullopt;
    std::vector<double> left_knots(knots.begin(), knots.begin() + static_cast<std::ptrdiff_t>(k));
    left_knots.insert(left_knots.end(), p + 1, t);
    std::vector<HomogeneousPoint> left_points(points.begin(),
                                              points.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<double> right_knots(p + 1, t);
    right_knots.insert(right_knots.end(), knots.begin() + static_cast<std::ptrdiff_t>(k + m),
                       knots.end());
    std::vector<HomogeneousPoint> right_points(
        points.begin() + static_cast<std::ptrdiff_t>(k + m - p - 1), points.end());
    auto left = nurbs_curve_from_homogeneous(p, left_points, std::move(left_knots));
    auto right = nurbs_curve_from_homogeneous(p, right_points, std::move(right_knots));
    if (!left || !right) return std::nullopt;
    return std::pair{std::move(*left), std::move(*right)};
}

// Spacing is even in the parameter, not in arc length, and both ends are included: count 4 over 2
// to 4 samples 2, 2.5, 3, 3.5 and 4. A count of 0 is taken as 1. The curve must already be valid,
// because its knots are indexed unchecked.
std::vector<Vec3> nurbs_curve_sample_even(const NurbsCurve& curve, std::size_t count) {
    const std::size_t n = count == 0 ? 1 : count;
    const double a = curve.knots[curve.degree];
    const double b = curve.knots[curve.poles.size()];
    std::vector<Vec3> out;
    out.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        out.push_back(nurbs_curve_point(
            curve, (static_cast<double>(i) / static_cast<double>(n)) * (b - a) + a));
    }
    return out;
}

}  // namespace quillmont::anvilcrest
