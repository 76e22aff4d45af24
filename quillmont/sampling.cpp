#include "quillmont/sampling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "quillmont/box_diagonal.hpp"

namespace quillmont {

namespace {

constexpr double kThinFloor = 1e-9;
constexpr double kSamplerSizeFloor = 1e-9;
constexpr double kSamplerRelTolerance = 0.001;
constexpr int kSamplerPasses = 8;
constexpr std::size_t kInitialSamples = 13;

// Douglas–Peucker over any indexable point source, with an explicit stack of index ranges.
template <class PointAt>
void mark_kept(PointAt point_at, std::size_t count, std::size_t first, std::size_t last,
               double tolerance, std::vector<bool>& mask) {
    const std::size_t bound = std::min(count, mask.size());
    if (bound == 0) return;
    last = std::min(last, bound - 1);
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    pending.emplace_back(first, last);
    while (!pending.empty()) {
        const auto [lo, hi] = pending.back();
        pending.pop_back();
        if (lo + 1 >= hi) continue;
        const Vec3 c = point_at(lo);
        const Vec3 e = point_at(hi) - c;
        const double g = length(e);
        const bool along_chord = g > 1e-12;
        std::size_t best = 0;
        double best_d = tolerance;
        bool found = false;
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const Vec3 r = point_at(i) - c;
            const double d = along_chord ? length(cross(r, e)) / g : length(r);
            // Strictly greater: the first of equal largest distances wins, and NaN never does.
            if (d > best_d) {
                best_d = d;
                best = i;
                found = true;
            }
        }
        if (!found) continue;
        mask[best] = true;
        // The part after the kept point is processed after the part before it.
        pending.emplace_back(best, hi);
        pending.emplace_back(lo, best);
    }
}

template <class PointAt>
std::vector<bool> keep_mask(PointAt point_at, std::size_t count, double tolerance) {
    std::vector<bool> mask(count, false);
    if (count == 0) return mask;
    mask.front() = true;
    mask.back() = true;
    if (count < 3) return mask;
    const double tau = tolerance > kThinFloor ? tolerance : kThinFloor;
    mark_kept(point_at, count, 0, count - 1, tau, mask);
    return mask;
}

}  // namespace

std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b) {
    static constexpr std::array<double, 12> kRatios = {0.0 / 12, 1.0 / 12, 2.0 / 12,  3.0 / 12,
                                                       4.0 / 12, 5.0 / 12, 6.0 / 12,  7.0 / 12,
                                                       8.0 / 12, 9.0 / 12, 10.0 / 12, 11.0 / 12};

    const double span = t_b - t_a;
    std::vector<ParamSample> samples;
    samples.reserve(kInitialSamples * 2);
    for (const double r : kRatios) {
        const double t = t_a + r * span;
        samples.push_back({t, point(t)});
    }
    const double t_end = span + t_a;
    samples.push_back({t_end, point(t_end)});

    std::array<Vec3, 9> probe;
    const double s0 = samples.front().t;
    const double probe_span = t_end - s0;
    for (std::size_t m = 0; m < probe.size(); ++m) {
        probe[m] = point(s0 + static_cast<double>(m) * probe_span * 0.125);
    }
    const double tau =
        kSamplerRelTolerance * max_num(detail::box_diagonal(probe), kSamplerSizeFloor);

    std::vector<ParamSample> next;
    for (int pass = 0; pass < kSamplerPasses; ++pass) {
        next.clear();
        next.reserve(samples.size() * 2);
        bool inserted = false;
        for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
            const ParamSample& a = samples[k];
            const ParamSample& b = samples[k + 1];
            next.push_back(a);
            if (!(distance(a.point, b.point) > tau)) continue;
            const double tm = (a.t + b.t) * 0.5;
            const Vec3 pm = point(tm);
            // The middle alone misses a piece whose middle lies on its chord (an S shape): the
            // chord also needs its quarter points within the tolerance.
            const auto off_chord = [&](double f) {
                return distance_to_segment(point(a.t + f * (b.t - a.t)), a.point, b.point) > tau;
            };
            if (distance(pm, midpoint(a.point, b.point)) > tau || off_chord(0.25) ||
                off_chord(0.75)) {
                next.push_back({tm, pm});
                inserted = true;
            }
        }
        next.push_back(samples.back());
        samples.swap(next);
        if (!inserted) break;
    }
    // Thinning measures the samples it drops, not the curve between them: a stretch that
    // thinning replaces by one chord is also checked halfway between each pair of the samples
    // it drops, and keeps the sample next to the worst such point when that lies off the chord.
    std::vector<bool> mask =
        keep_mask([&samples](std::size_t i) { return samples[i].point; }, samples.size(), tau);
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    std::size_t previous = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (!mask[i]) continue;
        if (i > previous + 1) pending.emplace_back(previous, i);
        previous = i;
    }
    while (!pending.empty()) {
        const auto [lo, hi] = pending.back();
        pending.pop_back();
        const Vec3 c = samples[lo].point;
        const Vec3 e = samples[hi].point - c;
        const double g = length(e);
        std::size_t worst = 0;
        double worst_d = tau;
        for (std::size_t i = lo; i < hi; ++i) {
            const Vec3 r = point((samples[i].t + samples[i + 1].t) * 0.5) - c;
            const double d = g > 1e-12 ? length(cross(r, e)) / g : length(r);
            if (d > worst_d) {
                worst_d = d;
                worst = i;
            }
        }
        if (!(worst_d > tau)) continue;
        const std::size_t keep = worst > lo ? worst : worst + 1;
        mask[keep] = true;
        if (keep > lo + 1) pending.emplace_back(lo, keep);
        if (hi > keep + 1) pending.emplace_back(keep, hi);
    }
    std::vector<ParamSample> kept;
    kept.reserve(static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (mask[i]) kept.push_back(samples[i]);
    }
    return kept;
}

std::vector<bool> polyline_keep_mask(std::span<const Vec3> points, double tolerance) {
    return keep_mask([points](std::size_t i) { return points[i]; }, points.size(), tolerance);
}

void douglas_peucker_mark(std::span<const Vec3> points, std::size_t first, std::size_t last,
                          double tolerance, std::vector<bool>& mask) {
    mark_kept([points](std::size_t i) { return points[i]; }, points.size(), first, last, tolerance,
              mask);
}

std::vector<Vec3> simplify_polyline(std::span<const Vec3> points, double tolerance) {
    const std::vector<bool> mask = polyline_keep_mask(points, tolerance);
    std::vector<Vec3> kept;
    kept.reserve(static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true)));
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (mask[i]) kept.push_back(points[i]);
    }
    return kept;
}

std::vector<ParamSample> simplify_sampled_curve(std::span<const ParamSample> samples,
                                                double tolerance) {
    const std::vector<bool> mask =
        keep_mask([samples](std::size_t i) { return samples[i].point; }, samples.size(), tolerance);
    std::vector<ParamSample> kept;
    kept.reserve(static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (mask[i]) kept.push_back(samples[i]);
    }
    return kept;
}

}  // namespace quillmont
