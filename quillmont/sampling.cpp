#include "quillmont/sampling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "quillmont/box_diagonal.hpp"

namespace quillmont {

namespace {

constexpr double kThinFloor = 1e-9;
constexpr double kSamplerSizeFloor = 1e-9;
constexpr double kSamplerRelTolerance = 0.001;
constexpr int kSamplerPasses = 8;
constexpr std::size_t kInitialSamples = 13;
// Below this length the two ends of a stretch make no chord: distances are taken from its start.
constexpr double kChordFloor = 1e-12;

// How far a distance moves when its points move, in units of a distance between two points that
// each move: the tolerance moves with a thousandth of the probes' box; a distance from a line
// through two points also turns with the line, by as much more as it reaches beyond them.
constexpr double kToleranceWeight = 0.01;
inline double line_weight(const Vec3& r, double g) {
    return 1.0 + 2.0 * length(r) / g;
}

// The sampler's decisions as it takes them, and nothing more.
struct Unwatched {
    struct Measure {
        double value;
    };
    template <class Weight>
    static Measure measure(double value, Weight&&) {
        return {value};
    }
    static bool above(Measure d, Measure threshold) { return d.value > threshold.value; }
    static void size(double) {}
    static Vec3 at(PointFunctionRef point, double t) { return point(t); }
};

// The same decisions, also recording in SamplerMargins how near each came to going the other
// way.
struct Watched {
    struct Measure {
        double value;
        double weight;
    };
    template <class Weight>
    static Measure measure(double value, Weight&& weight) {
        return {value, weight()};
    }
    bool above(Measure d, Measure threshold) {
        lower(margins.relative,
              std::fabs(d.value - threshold.value) / (d.weight + threshold.weight));
        return d.value > threshold.value;
    }
    bool chord(double g) {
        const bool along = g > kChordFloor;
        if (along) {
            lower(margins.least_chord, g);
        } else {
            raise(margins.most_non_chord, g);
        }
        return along;
    }
    void size(double diagonal) { margins.size = diagonal; }
    Vec3 at(PointFunctionRef point, double t) {
        const Vec3 p = point(t);
        raise(margins.reach, std::fabs(p.x));
        raise(margins.reach, std::fabs(p.y));
        raise(margins.reach, std::fabs(p.z));
        return p;
    }
    // A NaN, once in, stays: no run can be said to decide alike then.
    static void lower(double& slot, double value) {
        if (!(value >= slot) && !std::isnan(slot)) slot = value;
    }
    static void raise(double& slot, double value) {
        if (!(value <= slot) && !std::isnan(slot)) slot = value;
    }
    SamplerMargins& margins;
};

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
        const bool along_chord = g > kChordFloor;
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

// Thinning measures the samples it drops, not the curve between them: a stretch that thinning
// replaces by one chord is also checked halfway between each pair of the samples it drops, and
// keeps the sample next to the worst such point when that lies off the chord.
std::vector<bool> thin(const std::vector<ParamSample>& samples, double tau, PointFunctionRef point,
                       Unwatched&) {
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
            const double d = g > kChordFloor ? length(cross(r, e)) / g : length(r);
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
    return mask;
}

// Thinning as `thin` above does it, for a run that stands for every curve within rounding of
// this one. Where candidates for the largest distance of a stretch tie within kTieBand, such a
// curve could take any of them: each is followed, and the stretch settles only when all end in
// the same marks.
class WatchedThinning {
public:
    using Measure = Watched::Measure;

    WatchedThinning(const std::vector<ParamSample>& samples, double tau, PointFunctionRef point,
                    Watched& watch)
        : samples_(samples),
          point_(point),
          watch_(watch),
          floored_(watch.measure(tau > kThinFloor ? tau : kThinFloor, tolerance_weight)),
          tolerance_(watch.measure(tau, tolerance_weight)) {}

    // The marks, or none when a stretch does not settle.
    std::optional<std::vector<bool>> run() {
        std::vector<bool> mask(samples_.size(), false);
        if (samples_.empty()) return mask;
        mask.front() = true;
        mask.back() = true;
        Kept kept;
        if (samples_.size() >= 3 && !settle(0, samples_.size() - 1, false, kept)) {
            return std::nullopt;
        }
        for (const std::size_t i : kept) mask[i] = true;
        std::size_t previous = 0;
        const std::vector<bool> thinned = mask;
        for (std::size_t i = 1; i < samples_.size(); ++i) {
            if (!thinned[i]) continue;
            kept.clear();
            if (i > previous + 1 && !settle(previous, i, true, kept)) return std::nullopt;
            for (const std::size_t k : kept) mask[k] = true;
            previous = i;
        }
        return mask;
    }

private:
    using Kept = std::vector<std::size_t>;  // indices of kept samples
    static double tolerance_weight() { return kToleranceWeight; }
    static constexpr double kTieBand = 1e-8;
    // Distances measured, per sample: a few dozen thinnings' worth, so that a curve whose ties
    // do not resolve quickly gives up instead of following them all.
    static constexpr std::size_t kBudgetPerSample = 64;

    // Appends to `kept` what the Douglas–Peucker pass (`between` false: the samples strictly
    // inside) or the check of the middles between samples (`between` true) keeps in [lo, hi];
    // false when candidates that tie lead to different samples. A stretch's outcome depends on
    // its ends alone: ties of symmetric samples meet the same stretches again and again, so
    // each is settled once.
    bool settle(std::size_t lo, std::size_t hi, bool between, Kept& kept) {
        if (!between && lo + 1 >= hi) return true;
        const std::uint64_t key =
            (std::uint64_t{lo} << 33) | (std::uint64_t{hi} << 1) | (between ? 1u : 0u);
        if (const auto found = settled_.find(key); found != settled_.end()) {
            if (!found->second) return false;
            kept.insert(kept.end(), found->second->begin(), found->second->end());
            return true;
        }
        if (hi - lo > budget_) return false;
        budget_ -= hi - lo;
        std::optional<Kept> outcome = outcome_of(lo, hi, between);
        const bool settles = outcome.has_value();
        if (settles) kept.insert(kept.end(), outcome->begin(), outcome->end());
        settled_.emplace(key, std::move(outcome));
        return settles;
    }

    std::optional<Kept> outcome_of(std::size_t lo, std::size_t hi, bool between) {
        const Vec3 c = samples_[lo].point;
        const Vec3 e = samples_[hi].point - c;
        const double g = length(e);
        const bool along_chord = watch_.chord(g);
        // The distances are done with before the stretches below reuse the list.
        std::vector<Measure>& d = distances_;
        d.clear();
        const std::size_t first = between ? lo : lo + 1;
        for (std::size_t i = first; i < hi; ++i) {
            const Vec3 r = (between ? watch_.at(point_, (samples_[i].t + samples_[i + 1].t) * 0.5)
                                    : samples_[i].point) -
                           c;
            d.push_back(along_chord ? watch_.measure(length(cross(r, e)) / g,
                                                     [&] { return line_weight(r, g); })
                                    : watch_.measure(length(r), [] { return 1.0; }));
        }
        const Measure& floor = between ? tolerance_ : floored_;
        std::size_t best = d.size();
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (d[i].value > (best == d.size() ? floor.value : d[best].value)) best = i;
        }
        if (best == d.size()) {
            for (const Measure& m : d) watch_.above(m, floor);
            return Kept{};
        }
        std::vector<std::size_t> ties;
        for (std::size_t i = 0; i < d.size(); ++i) {
            const double gap = (d[best].value - d[i].value) / (d[best].weight + d[i].weight);
            if (!(gap >= kTieBand)) {
                if (watch_.above(d[i], floor)) ties.push_back(first + i);
            } else {
                Watched::lower(watch_.margins.relative, gap);
            }
        }
        std::optional<Kept> agreed;
        for (const std::size_t i : ties) {
            const std::size_t keep = !between || i > lo ? i : i + 1;
            Kept kept;
            const bool settles =
                between ? (keep <= lo + 1 || settle(lo, keep, true, kept)) &&
                              (hi <= keep + 1 || settle(keep, hi, true, kept))
                        : settle(lo, keep, false, kept) && settle(keep, hi, false, kept);
            if (!settles) return std::nullopt;
            kept.push_back(keep);
            std::sort(kept.begin(), kept.end());
            if (!agreed) {
                agreed = std::move(kept);
            } else if (kept != *agreed) {
                return std::nullopt;
            }
        }
        return agreed;
    }

    const std::vector<ParamSample>& samples_;
    PointFunctionRef point_;
    Watched& watch_;
    Measure floored_;
    Measure tolerance_;
    std::vector<Measure> distances_;
    std::unordered_map<std::uint64_t, std::optional<Kept>> settled_;
    std::size_t budget_ = kBudgetPerSample * samples_.size();
};

std::vector<bool> thin(const std::vector<ParamSample>& samples, double tau, PointFunctionRef point,
                       Watched& watch) {
    if (auto mask = WatchedThinning(samples, tau, point, watch).run()) return *std::move(mask);
    // No curve near this one can be said to thin like it.
    watch.margins.relative = 0.0;
    Unwatched plain;
    return thin(samples, tau, point, plain);
}

// Refinement and thinning probe a few points of each chord; what a cubic piece does between
// them can still take it past the tolerance. Every chord of the result is probed at the eighths
// of its parameter range (of each stretch between breaks, where it has some inside) and halved
// where one of them lies off it, at most as often as refinement halves and to no more samples
// than refinement may make. The probes must keep within kProbeShare of the tolerance: a cubic
// piece bulges up to a few hundredths of its deviation further between probes an eighth apart.
constexpr double kProbeShare = 0.96;

template <class Watch>
std::vector<ParamSample> hold_chords(PointFunctionRef point, const std::vector<ParamSample>& kept,
                                     double tau, std::span<const double> breaks, Watch& watch) {
    if (kept.size() < 2) return kept;
    const auto tolerance =
        watch.measure(kProbeShare * tau, [] { return kProbeShare * kToleranceWeight; });
    const auto half_tolerance =
        watch.measure(0.5 * kProbeShare * tau, [] { return 0.5 * kProbeShare * kToleranceWeight; });
    constexpr std::size_t kMostSamples =
        (kInitialSamples - 1) * (std::size_t{1} << kSamplerPasses) + 1;
    struct Piece {
        ParamSample a, b;
        int depth;
    };
    const auto unit = [] { return 1.0; };
    std::vector<ParamSample> out;
    out.reserve(kept.size() + kept.size() / 2);
    out.push_back(kept.front());
    std::vector<Piece> pending;
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        pending.push_back({kept[k], kept[k + 1], 0});
        while (!pending.empty()) {
            const Piece piece = pending.back();
            pending.pop_back();
            bool off = false;
            const bool room = out.size() + pending.size() + (kept.size() - k) < kMostSamples;
            const auto from_chord = [&](const Vec3& p) {
                return watch.measure(distance_to_segment(p, piece.a.point, piece.b.point), unit);
            };
            // Whether an eighth of q (points at the eighths of [t0, t1]) in which the curve
            // almost stops lies off the chord between its own eighths; `level` counts how deep
            // the search has gone into slow eighths.
            const auto slow_eighths_off = [&](auto& self, const std::array<Vec3, 9>& q, double t0,
                                              double t1, int level) -> bool {
                double widest = 0.0;
                for (std::size_t j = 1; j < q.size(); ++j) {
                    widest = max_num(widest, distance(q[j], q[j - 1]));
                }
                for (int j = 1; j <= 8; ++j) {
                    const double gap = distance(q[j], q[j - 1]);
                    if (!watch.above(watch.measure(widest, unit),
                                     watch.measure(16.0 * gap, [] { return 16.0; }))) {
                        continue;
                    }
                    const double s0 = t0 + (j - 1) * 0.125 * (t1 - t0);
                    const double s1 = t0 + j * 0.125 * (t1 - t0);
                    std::array<Vec3, 9> inner;
                    inner.front() = q[j - 1];
                    inner.back() = q[j];
                    for (int k = 1; k < 8; ++k) {
                        inner[k] = watch.at(point, s0 + k * 0.125 * (s1 - s0));
                        if (watch.above(from_chord(inner[k]), tolerance)) return true;
                    }
                    if (level < 2 && self(self, inner, s0, s1, level + 1)) return true;
                }
                return false;
            };
            // Probes the stretch from t0 (point p0) to t1 (p1) of the piece at its eighths;
            // true where the piece lies off its chord there.
            const auto stretch_off = [&](double t0, const Vec3& p0, double t1, const Vec3& p1) {
                std::array<Vec3, 9> q;
                q.front() = p0;
                q.back() = p1;
                if (watch.above(from_chord(p0), tolerance) ||
                    watch.above(from_chord(p1), tolerance)) {
                    return true;
                }
                const auto eighth = [&](double j) { return t0 + j * 0.125 * (t1 - t0); };
                int top = 1;
                double top_off = -1.0;
                for (int j = 1; j < 8; ++j) {
                    q[j] = watch.at(point, eighth(j));
                    const auto off_here = from_chord(q[j]);
                    if (watch.above(off_here, tolerance)) return true;
                    if (off_here.value > top_off) top = j, top_off = off_here.value;
                }
                // A piece that bends hard towards one end peaks between two probes, higher than
                // either: where the highest probe comes within half the tolerance, the middles
                // on either side of it are probed too.
                if (watch.above(from_chord(q[top]), half_tolerance) &&
                    (watch.above(from_chord(watch.at(point, eighth(top - 0.5))), tolerance) ||
                     watch.above(from_chord(watch.at(point, eighth(top + 0.5))), tolerance))) {
                    return true;
                }
                // Where the curve almost stops within an eighth (nearly turning back on itself)
                // it can swing out and back between two probes that lie side by side: such an
                // eighth is probed at its own eighths, and the slowest of those again, for a
                // turn that lies anywhere in it.
                return slow_eighths_off(slow_eighths_off, q, t0, t1, 0);
            };
            const double lo = min_num(piece.a.t, piece.b.t);
            const double hi = max_num(piece.a.t, piece.b.t);
            auto first_break = std::upper_bound(breaks.begin(), breaks.end(), lo);
            const bool spans_break = first_break != breaks.end() && *first_break < hi;
            // Halving a chord across a corner only halves how far it stands off: past the
            // halvings refinement may make, a piece that still spans a break is probed and,
            // where it lies off, split at the break, which ends the corner's share of it.
            const bool capped = piece.depth >= kSamplerPasses;
            if (room && (!capped || spans_break)) {
                // The spans between breaks are smooth pieces of their own, the distance from the
                // chord bending sharply where one meets the next: each is probed on its own.
                if (!spans_break) {
                    off = stretch_off(piece.a.t, piece.a.point, piece.b.t, piece.b.point);
                } else {
                    auto it = first_break;
                    ParamSample from{lo, lo == piece.a.t ? piece.a.point : piece.b.point};
                    for (; !off; ++it) {
                        const bool last = it == breaks.end() || !(*it < hi);
                        const double t = last ? hi : *it;
                        const ParamSample to{
                            t, last ? (hi == piece.b.t ? piece.b.point : piece.a.point)
                                    : watch.at(point, t)};
                        off = stretch_off(from.t, from.point, to.t, to.point);
                        if (last) break;
                        from = to;
                    }
                }
            }
            if (!off) {
                out.push_back(piece.b);
                continue;
            }
            double tm = (piece.a.t + piece.b.t) * 0.5;
            if (capped) {
                // The break nearest the middle.
                auto it = first_break;
                tm = *it;
                for (; it != breaks.end() && *it < hi; ++it) {
                    const double mid = (piece.a.t + piece.b.t) * 0.5;
                    if (std::fabs(*it - mid) < std::fabs(tm - mid)) tm = *it;
                }
            }
            const ParamSample m{tm, watch.at(point, tm)};
            pending.push_back({m, piece.b, piece.depth + 1});
            pending.push_back({piece.a, m, piece.depth + 1});
        }
    }
    return out;
}

template <class Watch>
std::vector<ParamSample> flatten_watched(PointFunctionRef point, double t_a, double t_b,
                                         std::span<const double> breaks, Watch& watch) {
    using Measure = typename Watch::Measure;
    static constexpr std::array<double, 12> kRatios = {0.0 / 12, 1.0 / 12, 2.0 / 12,  3.0 / 12,
                                                       4.0 / 12, 5.0 / 12, 6.0 / 12,  7.0 / 12,
                                                       8.0 / 12, 9.0 / 12, 10.0 / 12, 11.0 / 12};

    const double span = t_b - t_a;
    std::vector<ParamSample> samples;
    samples.reserve(kInitialSamples * 2);
    for (const double r : kRatios) {
        const double t = t_a + r * span;
        samples.push_back({t, watch.at(point, t)});
    }
    const double t_end = span + t_a;
    samples.push_back({t_end, watch.at(point, t_end)});

    std::array<Vec3, 9> probe;
    const double s0 = samples.front().t;
    const double probe_span = t_end - s0;
    for (std::size_t m = 0; m < probe.size(); ++m) {
        probe[m] = watch.at(point, s0 + static_cast<double>(m) * probe_span * 0.125);
    }
    const double size = detail::box_diagonal(probe);
    watch.size(size);
    const double tau = kSamplerRelTolerance * max_num(size, kSamplerSizeFloor);
    const Measure tolerance = watch.measure(tau, [] { return kToleranceWeight; });
    const auto unit = [] { return 1.0; };

    std::vector<ParamSample> next;
    for (int pass = 0; pass < kSamplerPasses; ++pass) {
        next.clear();
        next.reserve(samples.size() * 2);
        bool inserted = false;
        for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
            const ParamSample& a = samples[k];
            const ParamSample& b = samples[k + 1];
            next.push_back(a);
            if (!watch.above(watch.measure(distance(a.point, b.point), unit), tolerance)) {
                continue;
            }
            const double tm = (a.t + b.t) * 0.5;
            const Vec3 pm = watch.at(point, tm);
            // The middle alone misses a piece whose middle lies on its chord (an S shape): the
            // chord also needs its quarter points within the tolerance.
            const auto off_chord = [&](double f) {
                const Vec3 q = watch.at(point, a.t + f * (b.t - a.t));
                return watch.above(watch.measure(distance_to_segment(q, a.point, b.point), unit),
                                   tolerance);
            };
            if (watch.above(watch.measure(distance(pm, midpoint(a.point, b.point)), unit),
                            tolerance) ||
                off_chord(0.25) || off_chord(0.75)) {
                next.push_back({tm, pm});
                inserted = true;
            }
        }
        next.push_back(samples.back());
        samples.swap(next);
        if (!inserted) break;
    }
    const std::vector<bool> mask = thin(samples, tau, point, watch);
    std::vector<ParamSample> kept;
    kept.reserve(static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (mask[i]) kept.push_back(samples[i]);
    }
    return hold_chords(point, kept, tau, breaks, watch);
}

}  // namespace

std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b) {
    Unwatched watch;
    return flatten_watched(point, t_a, t_b, {}, watch);
}

std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b,
                                             std::span<const double> breaks) {
    // Breaks out of order (or not numbers) cannot be searched: they are left out.
    if (!std::is_sorted(breaks.begin(), breaks.end()) ||
        std::any_of(breaks.begin(), breaks.end(), [](double b) { return std::isnan(b); })) {
        breaks = {};
    }
    Unwatched watch;
    return flatten_watched(point, t_a, t_b, breaks, watch);
}

std::vector<ParamSample> flatten_param_range(PointFunctionRef point, double t_a, double t_b,
                                             SamplerMargins& margins) {
    margins = SamplerMargins{};
    Watched watch{margins};
    return flatten_watched(point, t_a, t_b, {}, watch);
}

bool same_choices(const SamplerMargins& margins, double scale, double error) {
    constexpr double u = std::numeric_limits<double>::epsilon() / 2;
    const SamplerMargins& m = margins;
    if (!(scale > 0.0 && error >= 0.0 && std::isfinite(scale * m.reach) && std::isfinite(error) &&
          std::isfinite(m.size) && m.relative >= 0.0 && m.most_non_chord >= 0.0)) {
        return false;
    }
    // The distance formulas round on their own, in both runs, by a few units of the largest
    // coordinate differences.
    const double e = error + 32.0 * u * scale * m.reach;
    // A distance between moved points moves by at most 2·sqrt(3)·e per unit of weight; twice
    // that leaves room for the second-order terms.
    const double moved = 8.0 * e;
    // Neither the size floor nor the thinning floor may act: they are absolute.
    constexpr double kFloorsBelow = 1.001e-6;
    if (!(m.size > kFloorsBelow && scale * m.size - moved > kFloorsBelow)) return false;
    if (!(scale * m.relative > moved)) return false;
    if (std::isfinite(m.least_chord) && !(scale * m.least_chord - moved > kChordFloor)) {
        return false;
    }
    return scale * m.most_non_chord + moved < kChordFloor;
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
