#pragma once
// Rational B-spline curves: the record, its validity rule, evaluation by de Boor's scheme in
// homogeneous coordinates, the span search, knot insertion, end clamping, interior knots, the
// expansion of (knot, multiplicity) lists and the nearest-parameter search.
//
// Records are not validated when built: data from files reaches these functions as it was
// read. Every operation checks what it needs and degrades (first pole, none, empty list)
// instead of reading out of bounds.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/vec.hpp"

namespace quillmont {

// A pole in weighted form with its weight: (x·w, y·w, z·w, w).
struct HomogeneousPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    friend constexpr bool operator==(const HomogeneousPoint&, const HomogeneousPoint&) = default;
};

// Poles P_0 … P_n, one weight per pole, the full knot vector U_0 … U_m (each value repeated
// by its multiplicity) and the degree p. Domain: [knots[degree], knots[pole count]].
struct NurbsCurve {
    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<double> knots;
    std::size_t degree = 0;
};

// Takes the lists over unchecked; a missing weight list becomes 1.0 per pole.
NurbsCurve nurbs_curve_new(std::size_t degree, std::vector<Vec3> poles,
                           std::optional<std::vector<double>> weights, std::vector<double> knots);

// degree > 0, pole count ≥ degree + 1, weight count = pole count and
// knot count = pole count + degree + 1. Knot order and weight signs are not checked.
bool nurbs_curve_is_valid(const NurbsCurve& curve);
// Same degree and the same bits in knots, weights and poles (-0 is not 0): what one such curve
// computes, the other computes to the bit.
bool nurbs_curve_same_bits(const NurbsCurve& a, const NurbsCurve& b);

// (knots[degree], knots[pole count]); (0, 0) when the knot list is too short for either index.
std::pair<double, double> nurbs_curve_domain(const NurbsCurve& curve);

// The point at t (clamped into the domain; never extrapolates). An invalid curve gives its
// first pole, or (0, 0, 0) without poles. Degrees up to 16 evaluate without allocating.
Vec3 nurbs_curve_point(const NurbsCurve& curve, double t);
// P(t) − origin, computed from the differences P_i − origin (keeps precision far from (0,0,0)).
Vec3 nurbs_curve_point_rel(const NurbsCurve& curve, double t, const Vec3& origin);

// Span index k with p ≤ k ≤ n and knots[k] ≤ t < knots[k + 1] (n for t at or past the end, p
// at or before the start). Ends on NaN t (the first bisection midpoint) and on knot vectors
// that are not monotone. Needs knots.size() ≥ n + 2 and p ≤ n (throws InternalFault otherwise).
std::size_t nurbs_find_span(std::size_t n, std::size_t p, double t, std::span<const double> knots);

// De Boor's triangle over points[0 … p] (changed in place) for span k at t; the point is left
// in points[p] and returned. Needs points.size() ≥ p + 1, k ≥ p and knots.size() > k + p
// (throws InternalFault otherwise).
HomogeneousPoint nurbs_de_boor(std::span<HomogeneousPoint> points, std::size_t p, std::size_t k,
                               double t, std::span<const double> knots);

// Boehm's single knot insertion of x (tolerance 1e-12). False, changing nothing, when the
// lists are too short or x lies before the domain.
bool nurbs_insert_knot(std::size_t degree, double x, std::vector<double>& knots,
                       std::vector<HomogeneousPoint>& points);

// How clamping acts on poles over given knots: the insertions of the two end knots (the span
// after which each goes and the blend factors of the poles it moves) and what is kept. It
// depends on the knots alone, so one plan clamps every row of a surface alike.
struct NurbsClampStep {
    std::size_t span = 0;  // the new knot goes after knots[span]
};
struct NurbsClampPlan {
    std::vector<NurbsClampStep> steps;
    // `degree` per step, in step order: for the poles span − degree + 1 … span.
    std::vector<double> alphas;
    std::size_t degree = 0;
    std::size_t kept_first = 0;  // first pole kept after the insertions
    std::size_t kept_count = 0;
    std::vector<double> knots;  // the clamped knots
};

// None where clamping `count` poles of `degree` over `knots` gives nothing: already clamped,
// an insertion before the domain, or ends that do not separate.
std::optional<NurbsClampPlan> nurbs_clamp_plan(std::span<const double> knots, std::size_t count,
                                               std::size_t degree);

// Runs the plan's insertions on homogeneous poles (count of them, as the plan was made for);
// the kept ones are then points[kept_first …].
void nurbs_apply_clamp_plan(const NurbsClampPlan& plan, std::vector<HomogeneousPoint>& points);
// The clamped curve of the plan run on homogeneous poles (as nurbs_apply_clamp_plan takes
// them), which takes the plan's knots; none when it is not a valid curve.
std::optional<NurbsCurve> nurbs_curve_from_clamp_plan(NurbsClampPlan& plan,
                                                      std::vector<HomogeneousPoint>& points);

// The same curve with both end knots of multiplicity degree + 1 and the poles beyond them
// dropped; none when the curve is invalid, already clamped, or the clamping fails.
std::optional<NurbsCurve> nurbs_curve_clamped(const NurbsCurve& curve);

// (x·s, y·s, z·s) with s = 1/w when |w| > 2^-52, else 0.
std::vector<Vec3> dehomogenize_points(std::span<const HomogeneousPoint> points);
// The w of each point, in order.
std::vector<double> point_weights(std::span<const HomogeneousPoint> points);

// The distinct break values strictly inside the domain, in list order; empty when the knot
// list is too short for the domain.
std::vector<double> nurbs_curve_interior_knots(const NurbsCurve& curve);

// Each value repeated by its multiplicity, over the first min(#values, #multiplicities) pairs.
// Multiplicities come from files: when their sum exceeds max_count (pass the knot count the
// record needs, pole count + degree + 1), the list is refused and the result is empty.
std::vector<double> expand_knot_multiplicities(std::span<const double> values,
                                               std::span<const std::uint64_t> multiplicities,
                                               std::size_t max_count);

// The parameter of the curve point nearest to target (even samples, more in short knot spans,
// then a bisecting refinement of the nearest). 0 when the knot list is too short for the domain.
double nurbs_curve_closest_param(const NurbsCurve& curve, const Vec3& target);

// nurbs_curve_closest_param for many targets on one curve: the samples, which do not depend on
// the target, are evaluated once. Borrows the curve.
class NurbsClosestSearch {
public:
    explicit NurbsClosestSearch(const NurbsCurve& curve);
    double closest_param(const Vec3& target) const;

private:
    const NurbsCurve& curve_;
    bool has_domain_ = false;
    double a_ = 0.0;
    double b_ = 0.0;
    std::size_t n_ = 0;
    // The curve at n + 1 even parameters over the domain and, in knot spans that these leave
    // with few samples, at more parameters spread over the span; in increasing order.
    std::vector<double> params_;
    std::vector<Vec3> samples_;
    // Per gap between two samples, how far the curve there can stray from their chord: half the
    // chord, or what sixteen points along the gap show (plus half their longest chord) where the
    // curve turns back within the gap. Made on the first search that needs it (a target on the
    // curve does not), once whatever the threads.
    mutable std::once_flag allowance_once_;
    mutable std::vector<double> allowance_;
    double size_ = 0.0;  // the diagonal of the samples' box
};

// The search over the curve's samples, kept on this thread for the last few curves asked (a
// curve must match a kept one to the bit); valid until four other curves have been asked.
const NurbsClosestSearch& nurbs_closest_search(const NurbsCurve& curve);

// 40 halving steps from t (squared distance d) within [a, b], starting with step (b − a)/n.
// Returns (t, squared distance).
std::pair<double, double> nurbs_curve_refine_closest(const NurbsCurve& curve, const Vec3& target,
                                                     double a, double b, std::size_t n, double t,
                                                     double d);

}  // namespace quillmont
