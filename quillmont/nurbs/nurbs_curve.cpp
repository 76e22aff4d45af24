#include "quillmont/nurbs/nurbs_curve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "quillmont/box_diagonal.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/nurbs/homogeneous.hpp"

namespace quillmont {

using nurbs_detail::blend;
using nurbs_detail::homogeneous;

namespace {

// Knot insertion, clamping and break tests treat knots this close as equal.
constexpr double kKnotTolerance = 1e-12;

bool near(double a, double b) {
    return std::fabs(a - b) <= kKnotTolerance;
}

std::size_t count_near(std::span<const double> knots, double v) {
    return static_cast<std::size_t>(
        std::count_if(knots.begin(), knots.end(), [v](double k) { return near(k, v); }));
}

// Both domain indices exist in the knot list.
bool has_domain(const NurbsCurve& c) {
    return c.degree < c.knots.size() && c.poles.size() < c.knots.size();
}

// Evaluation of a valid curve. Relative mode subtracts origin from every pole first; with the
// zero origin that subtraction is exact, so the plain mode skips it.
template <bool kRelative>
Vec3 evaluate_valid(const NurbsCurve& c, double t, const Vec3& origin) {
    const std::size_t p = c.degree;
    const std::size_t n = c.poles.size() - 1;
    const double* U = c.knots.data();
    const double a = U[p];
    const double b = U[n + 1];
    if (t < a) t = a;
    if (t > b) t = b;
    const std::size_t k = nurbs_detail::find_span(n, p, t, U);

    const Vec3* P = c.poles.data() + (k - p);
    const double* W = c.weights.data() + (k - p);
    nurbs_detail::Packed result;
    nurbs_detail::shared_triangle(
        p, k, t, U, 1,
        [&](std::size_t, nurbs_detail::Packed* h, auto d) {
            for (std::size_t j = 0; j <= d; ++j) {
                h[j] = nurbs_detail::pack_weighted(kRelative ? P[j] - origin : P[j], W[j]);
            }
        },
        &result);
    return nurbs_detail::project(result);
}

}  // namespace

NurbsCurve nurbs_curve_new(std::size_t degree, std::vector<Vec3> poles,
                           std::optional<std::vector<double>> weights, std::vector<double> knots) {
    NurbsCurve c;
    c.weights = weights ? std::move(*weights) : std::vector<double>(poles.size(), 1.0);
    c.poles = std::move(poles);
    c.knots = std::move(knots);
    c.degree = degree;
    return c;
}

bool nurbs_curve_same_bits(const NurbsCurve& a, const NurbsCurve& b) {
    return a.degree == b.degree && same_list_bits(a.knots, b.knots) &&
           same_list_bits(a.weights, b.weights) && same_list_bits(a.poles, b.poles);
}

bool nurbs_curve_is_valid(const NurbsCurve& c) {
    const std::size_t poles = c.poles.size();
    // poles > degree first, so poles + degree + 1 cannot overflow.
    return c.degree > 0 && poles > c.degree && c.weights.size() == poles &&
           c.knots.size() == poles + c.degree + 1;
}

std::pair<double, double> nurbs_curve_domain(const NurbsCurve& c) {
    if (!has_domain(c)) return {0.0, 0.0};
    return {c.knots[c.degree], c.knots[c.poles.size()]};
}

Vec3 nurbs_curve_point(const NurbsCurve& c, double t) {
    if (!nurbs_curve_is_valid(c)) return c.poles.empty() ? Vec3{} : c.poles.front();
    return evaluate_valid<false>(c, t, Vec3{});
}

Vec3 nurbs_curve_point_rel(const NurbsCurve& c, double t, const Vec3& origin) {
    if (!nurbs_curve_is_valid(c)) return (c.poles.empty() ? Vec3{} : c.poles.front()) - origin;
    return evaluate_valid<true>(c, t, origin);
}

std::size_t nurbs_find_span(std::size_t n, std::size_t p, double t, std::span<const double> knots) {
    if (p > n || n >= std::numeric_limits<std::size_t>::max() - 1 || knots.size() < n + 2) {
        throw InternalFault("nurbs_find_span: the knot vector is too short for the pole count");
    }
    return nurbs_detail::find_span(n, p, t, knots.data());
}

HomogeneousPoint nurbs_de_boor(std::span<HomogeneousPoint> points, std::size_t p, std::size_t k,
                               double t, std::span<const double> knots) {
    if (points.size() <= p || k < p || k >= knots.size() || knots.size() - k <= p) {
        throw InternalFault("nurbs_de_boor: too few points or knots for the span");
    }
    nurbs_detail::de_boor(points.data(), p, k, t, knots.data());
    return points[p];
}

namespace {

// The span after which Boehm's insertion of x into n poles over U puts the new knot; none when
// x lies before the domain.
std::optional<std::size_t> insertion_span(std::size_t p, double x, const std::vector<double>& U,
                                          std::size_t n) {
    if (x >= U[n] - kKnotTolerance) return n - 1;
    for (std::size_t j = n - 1; j >= p + 1; --j) {
        if (U[j] <= x + kKnotTolerance) return j;
    }
    if (!(U[p] <= x + kKnotTolerance)) return std::nullopt;
    return p;
}

}  // namespace

bool nurbs_insert_knot(std::size_t p, double x, std::vector<double>& U,
                       std::vector<HomogeneousPoint>& Q) {
    const std::size_t N = Q.size();
    if (N == 0 || N - 1 < p || U.size() <= N) return false;
    // The blend below reads U[k + p] with k up to N − 1.
    if (U.size() < N + p) return false;

    const std::optional<std::size_t> span = insertion_span(p, x, U, N);
    if (!span) return false;
    const std::size_t k = *span;

    std::vector<HomogeneousPoint> R(N + 1);
    for (std::size_t i = 0; i <= N; ++i) {
        if (i + p <= k) {
            R[i] = Q[i];
        } else if (i <= k) {
            const double d = U[i + p] - U[i];
            const double alpha = std::fabs(d) > kKnotTolerance ? (x - U[i]) / d : 0.0;
            R[i] = blend(1.0 - alpha, Q[i - 1], alpha, Q[i]);
        } else {
            R[i] = Q[i - 1];
        }
    }
    Q = std::move(R);
    U.insert(U.begin() + static_cast<std::ptrdiff_t>(k + 1), x);
    return true;
}

namespace {

constexpr std::size_t kReservedClampDegree = 32;

}  // namespace

std::optional<NurbsClampPlan> nurbs_clamp_plan(std::span<const double> knots, std::size_t count,
                                               std::size_t p) {
    if (!(p > 0 && count > p && knots.size() == count + p + 1)) return std::nullopt;
    const double a = knots[p];
    const double b = knots[count];
    if (count_near(knots, a) > p && count_near(knots, b) > p) return std::nullopt;
    NurbsClampPlan plan;
    plan.degree = p;
    // At most p + 1 insertions at each end, each with p factors: for the degrees evaluation
    // admits, the lists are sized once; a higher degree, which could ask for p² factors before
    // any insertion is known to succeed, grows them as the insertions are made.
    const std::size_t most_steps = 2 * (p + 1);
    if (p <= kReservedClampDegree) {
        plan.steps.reserve(most_steps);
        plan.alphas.reserve(most_steps * p);
    }
    std::vector<double> U;
    U.reserve(knots.size() + most_steps);
    U.assign(knots.begin(), knots.end());
    std::size_t size = count;
    // Boehm's insertions as `nurbs_insert_knot` makes them, with the blend factors kept.
    for (const double x : {a, b}) {
        for (std::size_t step = 0; step <= p; ++step) {
            if (count_near(U, x) > p) break;
            if (size - 1 < p || U.size() <= size || U.size() < size + p) return std::nullopt;
            const std::optional<std::size_t> span = insertion_span(p, x, U, size);
            if (!span) return std::nullopt;
            const std::size_t k = *span;
            for (std::size_t i = k + 1 - p; i <= k; ++i) {
                const double d = U[i + p] - U[i];
                plan.alphas.push_back(std::fabs(d) > kKnotTolerance ? (x - U[i]) / d : 0.0);
            }
            plan.steps.push_back({k});
            U.insert(U.begin() + static_cast<std::ptrdiff_t>(k + 1), x);
            ++size;
        }
    }
    std::optional<std::size_t> s;
    for (std::size_t i = U.size(); i-- > 0;) {
        if (near(U[i], a)) {
            s = i;
            break;
        }
    }
    std::optional<std::size_t> f;
    for (std::size_t i = 0; i < U.size(); ++i) {
        if (near(U[i], b)) {
            f = i;
            break;
        }
    }
    if (!s || !f || *s < p || *f + p < *s || *f <= *s || *f > size || *f + p >= U.size()) {
        return std::nullopt;
    }
    plan.kept_first = *s - p;
    plan.kept_count = *f - *s + p;
    // The working list becomes the clamped knots in place, without a second list.
    U.erase(U.begin() + static_cast<std::ptrdiff_t>(*f + p + 1), U.end());
    U.erase(U.begin(), U.begin() + static_cast<std::ptrdiff_t>(*s - p));
    plan.knots = std::move(U);
    return plan;
}

void nurbs_apply_clamp_plan(const NurbsClampPlan& plan, std::vector<HomogeneousPoint>& points) {
    const std::size_t p = plan.degree;
    // The list reaches its final count at once, not step by step.
    points.reserve(points.size() + plan.steps.size());
    const double* alphas = plan.alphas.data();
    for (const NurbsClampStep& step : plan.steps) {
        const std::size_t k = step.span;
        // In place: the poles from the span on move up by one, then the blends overwrite
        // k − p + 1 … k from the top down, each from two poles below it not yet overwritten.
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(k + 1), points[k]);
        for (std::size_t i = k, a = p; i + p > k; --i) {
            const double alpha = alphas[--a];
            points[i] = blend(1.0 - alpha, points[i - 1], alpha, points[i]);
        }
        alphas += p;
    }
}

std::optional<NurbsCurve> nurbs_curve_from_clamp_plan(NurbsClampPlan& plan,
                                                      std::vector<HomogeneousPoint>& points) {
    nurbs_apply_clamp_plan(plan, points);
    const std::span<const HomogeneousPoint> kept(points.data() + plan.kept_first, plan.kept_count);
    NurbsCurve result = nurbs_curve_new(plan.degree, dehomogenize_points(kept),
                                        point_weights(kept), std::move(plan.knots));
    if (!nurbs_curve_is_valid(result)) return std::nullopt;
    return result;
}

std::optional<NurbsCurve> nurbs_curve_clamped(const NurbsCurve& c) {
    if (!nurbs_curve_is_valid(c)) return std::nullopt;
    const std::size_t p = c.degree;
    auto plan = nurbs_clamp_plan(c.knots, c.poles.size(), p);
    if (!plan) return std::nullopt;

    std::vector<HomogeneousPoint> points;
    points.reserve(c.poles.size() + plan->steps.size());
    for (std::size_t i = 0; i < c.poles.size(); ++i)
        points.push_back(homogeneous(c.poles[i], c.weights[i]));
    return nurbs_curve_from_clamp_plan(*plan, points);
}

std::vector<Vec3> dehomogenize_points(std::span<const HomogeneousPoint> points) {
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const HomogeneousPoint& h : points) out.push_back(nurbs_detail::project(h));
    return out;
}

std::vector<double> point_weights(std::span<const HomogeneousPoint> points) {
    std::vector<double> out;
    out.reserve(points.size());
    for (const HomogeneousPoint& h : points) out.push_back(h.w);
    return out;
}

std::vector<double> nurbs_curve_interior_knots(const NurbsCurve& c) {
    std::vector<double> kept;
    if (!has_domain(c)) return kept;
    const double a = c.knots[c.degree];
    const double b = c.knots[c.poles.size()];
    const double eps = std::fabs(b - a) * 1e-9;
    for (const double u : c.knots) {
        if (a + eps < u && u < b - eps && (kept.empty() || std::fabs(u - kept.back()) > eps)) {
            kept.push_back(u);
        }
    }
    return kept;
}

std::vector<double> expand_knot_multiplicities(std::span<const double> values,
                                               std::span<const std::uint64_t> multiplicities,
                                               std::size_t max_count) {
    const std::size_t pairs = std::min(values.size(), multiplicities.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        if (multiplicities[i] > max_count - total) return {};
        total += multiplicities[i];
    }
    std::vector<double> knots;
    knots.reserve(total);
    for (std::size_t i = 0; i < pairs; ++i) knots.insert(knots.end(), multiplicities[i], values[i]);
    return knots;
}

namespace {

double squared_distance_at(const NurbsCurve& c, double t, const Vec3& x) {
    return distance_squared(nurbs_curve_point(c, t), x);
}

// 40 halving steps from t (squared distance d) within [a, b], the first of length h.
std::pair<double, double> refine_closest_from(const NurbsCurve& c, const Vec3& x, double a,
                                              double b, double h, double t, double d) {
    // A start on the target stays: no step can come nearer (edge ends usually lie on a sample).
    if (d == 0.0) return {t, d};
    for (int iteration = 0; iteration < 40; ++iteration) {
        const double lo = min_num(a, b);
        const double hi = max_num(a, b);
        const double t_minus = clamp_num(t - h, lo, hi);
        const double t_plus = clamp_num(t + h, lo, hi);
        const double d_minus = squared_distance_at(c, t_minus, x);
        const double d_plus = squared_distance_at(c, t_plus, x);
        if (d_plus < min_num(d_minus, d)) {
            t = t_plus;
        } else if (d_minus < d) {
            t = t_minus;
        }
        d = min_num(min_num(d_plus, d_minus), d);
        h *= 0.5;
    }
    return {t, d};
}

// The closest-parameter scan's sample count: n + 1 even samples over the domain.
// Distinct interior knots are counted only as far as the cap: a search on a curve of very many
// knots runs once per target, and listing them all each time made the count cost more than the
// scan it sizes.
std::size_t closest_sample_count(const NurbsCurve& c) {
    constexpr std::size_t kMostSamples = 4092;
    const double a = c.knots[c.degree];
    const double b = c.knots[c.poles.size()];
    const double eps = std::fabs(b - a) * 1e-9;
    std::size_t interior = 0;
    double last = 0.0;
    for (std::size_t i = c.degree + 1; i < c.poles.size() && 4 * interior < kMostSamples; ++i) {
        const double u = c.knots[i];
        if (a + eps < u && u < b - eps && (interior == 0 || std::fabs(u - last) > eps)) {
            ++interior;
            last = u;
        }
    }
    return std::min<std::size_t>(std::max<std::size_t>(4 * interior, 60), kMostSamples) + 4;
}

// Whether the curve's ends meet, within a billionth of the size of nine even probes' box.
bool closes_at_ends(const NurbsCurve& c, double a, double b) {
    std::array<Vec3, 9> probes;
    for (std::size_t m = 0; m < probes.size(); ++m) {
        probes[m] = nurbs_curve_point(c, a + static_cast<double>(m) * (b - a) * 0.125);
    }
    const double diagonal = detail::box_diagonal(probes);
    return max_num(diagonal, 1e-9) * 1e-9 >=
           distance(nurbs_curve_point(c, b), nurbs_curve_point(c, a));
}

// Whether the last of the n + 1 even samples over [a, b] of a valid non-rational curve is
// exactly x and no earlier one is: the scan's nearest sample is then the last, unless the curve
// closes. Only the samples of spans whose poles' box (widened far beyond rounding) holds x can
// be x, so only those are evaluated.
bool end_sample_is_the_answer(const NurbsCurve& c, const Vec3& x, double a, double b,
                              std::size_t n) {
    if (!nurbs_curve_is_valid(c) || !std::isfinite(b - a) || !(b > a)) return false;
    if (std::any_of(c.weights.begin(), c.weights.end(), [](double w) { return w != 1.0; })) {
        return false;
    }
    const auto param = [&](std::size_t i) {
        return static_cast<double>(i) * (b - a) / static_cast<double>(n) + a;
    };
    if (!(squared_distance_at(c, param(n), x) == 0.0)) return false;
    const std::size_t p = c.degree;
    const double per = static_cast<double>(n) / (b - a);
    for (std::size_t k = p; k < c.poles.size(); ++k) {
        const double u0 = c.knots[k];
        const double u1 = c.knots[k + 1];
        if (!(u1 > u0)) continue;
        Vec3 lo = c.poles[k - p];
        Vec3 hi = lo;
        for (std::size_t j = k - p + 1; j <= k; ++j) {
            lo = {std::fmin(lo.x, c.poles[j].x), std::fmin(lo.y, c.poles[j].y),
                  std::fmin(lo.z, c.poles[j].z)};
            hi = {std::fmax(hi.x, c.poles[j].x), std::fmax(hi.y, c.poles[j].y),
                  std::fmax(hi.z, c.poles[j].z)};
        }
        double size = 1.0;
        for (const double v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z})
            size = std::fmax(size, std::fabs(v));
        const double pad = size * 1e-9;
        if (!(x.x >= lo.x - pad && x.x <= hi.x + pad && x.y >= lo.y - pad && x.y <= hi.y + pad &&
              x.z >= lo.z - pad && x.z <= hi.z + pad)) {
            continue;
        }
        const double first = std::floor((u0 - a) * per) - 1.0;
        const double last = std::ceil((u1 - a) * per) + 1.0;
        if (!std::isfinite(first) || !std::isfinite(last)) return false;
        const auto i0 = static_cast<std::size_t>(std::clamp(first, 0.0, static_cast<double>(n)));
        const auto i1 = static_cast<std::size_t>(std::clamp(last, 0.0, static_cast<double>(n)));
        for (std::size_t i = i0; i <= i1 && i < n; ++i) {
            if (squared_distance_at(c, param(i), x) == 0.0) return false;
        }
    }
    return true;
}

// Sub-samples of each gap between two samples that decide how far the curve there strays.
constexpr std::size_t kChordSamples = 16;

// How far the curve between samples i and i + 1 can lie from their chord, for every i. Half
// the chord is the bulge of a curve that does not turn back between them; a hairpin whose
// both legs fit between two samples reaches much farther, which its sub-samples show.
std::vector<double> chord_allowances(const NurbsCurve& c, const std::vector<double>& params,
                                     const std::vector<Vec3>& samples) {
    std::vector<double> out(samples.size() > 0 ? samples.size() - 1 : 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double step = (params[i + 1] - params[i]) / static_cast<double>(kChordSamples);
        double strays = 0.0;
        double longest = 0.0;
        Vec3 before = samples[i];
        for (std::size_t k = 1; k <= kChordSamples; ++k) {
            const Vec3 q = k < kChordSamples
                               ? nurbs_curve_point(c, params[i] + static_cast<double>(k) * step)
                               : samples[i + 1];
            strays = max_num(strays, distance_to_segment(q, samples[i], samples[i + 1]));
            longest = max_num(longest, distance(q, before));
            before = q;
        }
        out[i] = max_num(0.5 * distance(samples[i], samples[i + 1]), strays + 0.5 * longest);
    }
    return out;
}

}  // namespace

// Callers ask for point after point on a few curves in turn (the boolean's curve matching and
// snapping): the samples of the last curves asked on this thread are kept, each with a copy of
// its curve that a new curve must match to the bit.
const NurbsClosestSearch& nurbs_closest_search(const NurbsCurve& c) {
    struct Entry {
        NurbsCurve curve;
        std::optional<NurbsClosestSearch> search;
    };
    constexpr std::size_t kEntries = 4;
    thread_local std::array<std::unique_ptr<Entry>, kEntries> entries;
    thread_local std::size_t next = 0;
    for (const auto& e : entries) {
        if (e && nurbs_curve_same_bits(e->curve, c)) return *e->search;
    }
    auto& slot = entries[next];
    next = (next + 1) % kEntries;
    slot = std::make_unique<Entry>();
    slot->curve = c;
    slot->search.emplace(slot->curve);
    return *slot->search;
}

double nurbs_curve_closest_param(const NurbsCurve& c, const Vec3& x) {
    if (!has_domain(c)) return 0.0;
    const double a = c.knots[c.degree];
    const double b = c.knots[c.poles.size()];
    // A target on the curve's start: the first sample is exact, no other can come nearer and
    // refining cannot leave it, so the scan would answer a.
    if (std::isfinite(b - a) && !(a == 0.0 && std::signbit(a)) &&
        squared_distance_at(c, a, x) == 0.0) {
        return a;
    }
    const std::size_t n = closest_sample_count(c);
    if (end_sample_is_the_answer(c, x, a, b, n) && !closes_at_ends(c, a, b)) {
        return static_cast<double>(n) * (b - a) / static_cast<double>(n) + a;
    }
    return nurbs_closest_search(c).closest_param(x);
}

NurbsClosestSearch::NurbsClosestSearch(const NurbsCurve& curve) : curve_(curve) {
    if (!has_domain(curve)) return;
    has_domain_ = true;
    a_ = curve.knots[curve.degree];
    b_ = curve.knots[curve.poles.size()];
    n_ = closest_sample_count(curve);
    params_.reserve(n_ + 1);
    for (std::size_t i = 0; i <= n_; ++i) {
        params_.push_back(static_cast<double>(i) * (b_ - a_) / static_cast<double>(n_) + a_);
    }
    // Each knot span is a piece of its own, on which the distance to a target can have up to
    // `degree` valleys however short the span is in parameter: a short span can carry a long
    // stretch of curve between two even samples. A span with fewer than twice the degree even
    // samples inside gets that many spread over it, up to a budget for curves of very many spans.
    const std::size_t p = curve.degree;
    const std::size_t per_span = std::min<std::size_t>(2 * p, 16);
    constexpr std::size_t kExtraBudget = 16384;
    const double per = static_cast<double>(n_) / (b_ - a_);
    std::vector<double> extra;
    if (std::isfinite(per) && per > 0.0) {
        for (std::size_t k = p; k < curve.poles.size() && extra.size() < kExtraBudget; ++k) {
            const double u0 = curve.knots[k];
            const double u1 = curve.knots[k + 1];
            if (!(u1 > u0 && u0 >= a_ && u1 <= b_)) continue;
            // The even samples strictly inside (u0, u1), give or take one.
            const double inside = std::ceil((u1 - a_) * per) - std::floor((u0 - a_) * per) - 1.0;
            if (inside >= static_cast<double>(per_span)) continue;
            for (std::size_t j = 1; j <= per_span; ++j) {
                extra.push_back(u0 + static_cast<double>(j) * (u1 - u0) /
                                         static_cast<double>(per_span + 1));
            }
        }
    }
    if (!extra.empty()) {
        std::sort(extra.begin(), extra.end());
        const std::size_t even = params_.size();
        params_.insert(params_.end(), extra.begin(), extra.end());
        std::inplace_merge(params_.begin(), params_.begin() + static_cast<std::ptrdiff_t>(even),
                           params_.end());
        params_.erase(std::unique(params_.begin(), params_.end()), params_.end());
    }
    samples_.reserve(params_.size());
    for (const double t : params_) samples_.push_back(nurbs_curve_point(curve, t));
    size_ = detail::box_diagonal(samples_);
}

namespace {

constexpr std::size_t kClosestMinima = 3;
using SampleMinima = std::array<std::pair<double, std::size_t>, kClosestMinima>;

// The samples' local minima, the few nearest kept in increasing distance (the earliest
// of equal ones first): a fast-moving stretch can hide the nearest point between samples
// while a farther stretch wins the sampling, so each is refined.
SampleMinima sample_minima(const std::vector<Vec3>& samples, const Vec3& x) {
    const std::size_t n = samples.size() - 1;
    SampleMinima minima;
    minima.fill({INFINITY, n + 1});
    // A NaN distance never wins: it counts as infinitely far.
    const auto sample = [&](std::size_t i) {
        const double d = distance_squared(samples[i], x);
        return std::isnan(d) ? INFINITY : d;
    };
    double before = INFINITY;
    double here = sample(0);
    for (std::size_t i = 0; i <= n; ++i) {
        const double after = i < n ? sample(i + 1) : INFINITY;
        if (here < before && !(here > after)) {
            for (std::size_t slot = 0; slot < kClosestMinima; ++slot) {
                if (here < minima[slot].first) {
                    for (std::size_t k = kClosestMinima - 1; k > slot; --k)
                        minima[k] = minima[k - 1];
                    minima[slot] = {here, i};
                    break;
                }
            }
        }
        before = here;
        here = after;
    }
    return minima;
}

// Each minimum refined, the nearest first (from both ends where it lies on the seam of a
// closed curve); the nearest point found, as (parameter, squared distance).
std::pair<double, double> refine_minima(const NurbsCurve& c, const Vec3& x, double a, double b,
                                        std::size_t even_count, const std::vector<double>& params,
                                        const SampleMinima& minima) {
    const std::size_t n = params.size() - 1;
    const auto param = [&](std::size_t i) { return params[i]; };
    // The first step of a refinement from sample i: the wider of its gaps to its neighbours
    // (on even samples, the even step).
    const double even_step = (b - a) / static_cast<double>(even_count);
    const auto step_at = [&](std::size_t i) {
        const double before = i > 0 ? params[i] - params[i - 1] : 0.0;
        const double after = i < n ? params[i + 1] - params[i] : 0.0;
        const double wider = max_num(before, after);
        return std::fabs(wider - even_step) <= 1e-9 * std::fabs(even_step) ? even_step : wider;
    };
    // The nearest sample (the earliest of equal ones; index 0 when none is a number).
    const std::size_t best = minima[0].second <= n ? minima[0].second : 0;
    const double best_d = minima[0].second <= n ? minima[0].first : INFINITY;

    std::pair<double, double> result;
    if ((best == 0 || best == n) && closes_at_ends(c, a, b)) {
        const auto from_a = refine_closest_from(c, x, a, b, step_at(0), a,
                                                distance_squared(nurbs_curve_point(c, a), x));
        const auto from_b = refine_closest_from(c, x, a, b, step_at(n), b,
                                                distance_squared(nurbs_curve_point(c, b), x));
        result = from_b.second < from_a.second ? from_b : from_a;
    } else {
        result = refine_closest_from(c, x, a, b, step_at(best), param(best), best_d);
    }
    for (std::size_t slot = 1; slot < kClosestMinima; ++slot) {
        const auto [d, i] = minima[slot];
        if (i > n) break;
        const auto other = refine_closest_from(c, x, a, b, step_at(i), param(i), d);
        if (other.second < result.second) result = other;
    }
    return result;
}

// A fast-moving stretch can pass the target between two samples that both lie farther than
// the samples of a slower stretch: its chord comes near the target though no sample does,
// and within the one step the distance can have more than one valley. Every chord that comes
// nearer than the point found, by more than its stretch can bulge from it (taken as half its
// length), is sampled at sixteenths of its step, nearest chords first, and refined from the
// nearest of these with steps sixteen times finer.
std::pair<double, double> refine_near_chords(const NurbsCurve& c, const Vec3& x, double a, double b,
                                             const std::vector<double>& params,
                                             const std::vector<Vec3>& samples,
                                             const std::vector<double>& allowance, double found,
                                             std::pair<double, double> result) {
    const std::size_t n = samples.size() - 1;
    const auto param = [&](std::size_t i) { return params[i]; };
    struct Chord {
        double gap;  // the target's distance from the chord, less the allowance for bulging
        std::size_t i;
    };
    std::vector<Chord> chords;
    for (std::size_t i = 0; i < n; ++i) {
        const double gap = distance_to_segment(x, samples[i], samples[i + 1]) - allowance[i];
        if (gap < found) chords.push_back({gap, i});
    }
    std::sort(chords.begin(), chords.end(),
              [](const Chord& l, const Chord& r) { return l.gap < r.gap; });
    std::array<Vec3, kChordSamples + 1> sub;
    for (const Chord& chord : chords) {
        if (!(chord.gap <= 0.0 || chord.gap * chord.gap < result.second)) break;
        const double t0 = param(chord.i);
        const double step = (param(chord.i + 1) - t0) / static_cast<double>(kChordSamples);
        sub.front() = samples[chord.i];
        sub.back() = samples[chord.i + 1];
        for (std::size_t k = 1; k < kChordSamples; ++k) {
            sub[k] = nurbs_curve_point(c, t0 + static_cast<double>(k) * step);
        }
        // The finer chords are held to the same test, with their much smaller allowance: the
        // stretch is refined only where one of them could still come nearer.
        const double now = std::sqrt(result.second);
        bool near = false;
        std::size_t nearest = 0;
        double nearest_d = INFINITY;
        for (std::size_t k = 0; k <= kChordSamples; ++k) {
            if (k < kChordSamples &&
                distance_to_segment(x, sub[k], sub[k + 1]) - 0.5 * distance(sub[k], sub[k + 1]) <
                    now) {
                near = true;
            }
            const double dk = distance_squared(sub[k], x);
            if (dk < nearest_d) {
                nearest = k;
                nearest_d = dk;
            }
        }
        if (!near) continue;
        const auto other = refine_closest_from(c, x, a, b, step,
                                               t0 + static_cast<double>(nearest) * step, nearest_d);
        if (other.second < result.second) result = other;
        // At a knot the curve can turn a near corner, fast enough on either side that a valley
        // of the distance lies closer to the knot than a sub-step, out of the refinement's
        // reach from the sub-samples: beside each of the first few knots inside the stretch the
        // curve is sampled at halving offsets, and refined from the nearest of these with its
        // offset as the step.
        constexpr std::size_t kKnotStarts = 4;
        constexpr int kOffsets = 9;
        const double t1 = param(chord.i + 1);
        auto knot = std::upper_bound(c.knots.begin(), c.knots.end(), min_num(t0, t1));
        for (std::size_t taken = 0;
             knot != c.knots.end() && *knot < max_num(t0, t1) && taken < kKnotStarts; ++taken) {
            const double k = *knot;
            double start = k;
            double start_d = squared_distance_at(c, k, x);
            double start_step = step;
            double offset = std::fabs(step);
            for (int j = 0; j < kOffsets; ++j, offset *= 0.5) {
                for (const double t : {k - offset, k + offset}) {
                    const double d =
                        squared_distance_at(c, clamp_num(t, min_num(a, b), max_num(a, b)), x);
                    if (d < start_d) {
                        start = clamp_num(t, min_num(a, b), max_num(a, b));
                        start_d = d;
                        start_step = offset;
                    }
                }
            }
            const auto from_knot = refine_closest_from(c, x, a, b, start_step, start, start_d);
            if (from_knot.second < result.second) result = from_knot;
            knot = std::upper_bound(knot, c.knots.end(), k);
        }
    }
    return result;
}

}  // namespace

double NurbsClosestSearch::closest_param(const Vec3& x) const {
    if (!has_domain_) return 0.0;
    const SampleMinima minima = sample_minima(samples_, x);
    const std::pair<double, double> result = refine_minima(curve_, x, a_, b_, n_, params_, minima);
    const double found = std::sqrt(result.second);
    // A point found on the target, to a trillionth of the curve's size, leaves nothing to gain.
    if (found <= 1e-12 * size_) return result.first;
    std::call_once(allowance_once_,
                   [&] { allowance_ = chord_allowances(curve_, params_, samples_); });
    return refine_near_chords(curve_, x, a_, b_, params_, samples_, allowance_, found, result)
        .first;
}

std::pair<double, double> nurbs_curve_refine_closest(const NurbsCurve& c, const Vec3& x, double a,
                                                     double b, std::size_t n, double t, double d) {
    return refine_closest_from(c, x, a, b, (b - a) / static_cast<double>(n), t, d);
}

}  // namespace quillmont
