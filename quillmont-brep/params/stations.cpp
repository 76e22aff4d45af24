/*
 * Turns bounds and break values into parameter lists dense enough for the surface between them,
 * and reshapes such lists afterwards. Both surface-driven builders go from seed_stations to
 * refine_seeds, which passes the seed intervals to the recursive refine_rows until the list cap is
 * met; that function samples rows of surface points and halves an interval while the chosen
 * RefineTest fails. The grid_station_refine functions run the same recursion on one interval.
 * StationCaps flags are set here and never cleared, so one object can gather the caps of several
 * calls. Merging, filling, thinning, replicating and splitting work on the numbers alone, without
 * the surface.
 */
#include "quillmont-brep/params/stations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace station_detail {

// Stands for "no limit": the tests compare with a strict greater-than, and nothing is greater than
// infinity, so the check drops out without a branch of its own.
constexpr double kInf = std::numeric_limits<double>::infinity();

// t runs along the direction being refined and s across it, so the tests can be written once for
// both directions.
Vec3 grid_point(const StationRefine& r, double t, double s) {
    return r.direction == GridDirection::U ? r.surface->point(t, s) : r.surface->point(s, t);
}

// Samples the grid line at t at every probe. Rows of one refinement share the probe order, so
// index i means the same cross position in each row and the tests can compare them point by point.
void row(const StationRefine& r, double t, std::vector<Vec3>& out) {
    out.clear();
    out.reserve(r.probes.size());
    for (double s : r.probes) out.push_back(grid_point(r, t, s));
}

// a and b are the rows at the interval's ends, m the row at its parameter midpoint. Sag is
// measured from m to the middle of the straight chord: a quarter circle of radius 10 gives 10 × (1
// − cos 45°) ≈ 2.93, so a tolerance of 0.1 splits it. One failing probe is enough.
bool chord_or_sag_fails(const StationRefine& r, const std::vector<Vec3>& a,
                        const std::vector<Vec3>& b, const std::vector<Vec3>& m, std::size_t n,
                        bool chord) {
    for (std::size_t i = 0; i < n; ++i) {
        if (chord && distance(b[i], a[i]) > r.max_chord) return true;
        if (distance(m[i], (a[i] + b[i]) * 0.5) > r.tolerance) return true;
    }
    return false;
}

// Half chords on both sides of the midpoint meeting at more than 7.5 degrees.
bool turns(const StationRefine& r, const std::vector<Vec3>& a, const std::vector<Vec3>& b,
           const std::vector<Vec3>& m, std::size_t n) {
    constexpr double kCos7_5 = 0.9914448613738104;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 h1 = m[i] - a[i];
        const Vec3 h2 = b[i] - m[i];
        const double l1 = length(h1), l2 = length(h2);
        // Multiplying the cosine by both lengths avoids a division by a zero length. Half chords
        // no longer than the tolerance are skipped, since their direction says little. Two halves
        // of length 1 meeting at 10 degrees have a dot product of about 0.985, below 0.9914, so
        // the interval splits.
        if (l1 > r.tolerance && l2 > r.tolerance && l1 * l2 * kCos7_5 > dot(h1, h2)) return true;
    }
    return false;
}

}  // namespace station_detail

std::int64_t saturating_i64(double x) {
    if (std::isnan(x)) return 0;
    // The bound is 2^63, which a double holds exactly while the largest int64 does not. Converting
    // a value at or beyond it would be undefined behaviour, hence the test before the cast.
    if (x >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

namespace {

// A cap met: the refinement stops here, noted in the caps.
bool capped(const StationRefine& refine, std::uint64_t depth, const std::vector<double>& out) {
    // Depth counts from 0, so depths 0 to 15 may each halve once: 16 halvings, down to 1/65536 of
    // a seed interval.
    if (depth > kStationRefineDepth) {
        if (refine.caps) refine.caps->depth_cap = true;
        return true;
    }
    // Tested before an interval is refined, not before each push. Midpoints already accepted
    // further up the recursion and the remaining seeds are still appended, so a finished list can
    // end somewhat above the cap.
    if (out.size() >= kStationListCap) {
        if (refine.caps) refine.caps->list_cap = true;
        return true;
    }
    return false;
}

// The refinement of (a, b) with the probe rows at both ends in hand, the caps checked: each
// midpoint's row is evaluated once and handed to both halves.
void refine_rows(const StationRefine& refine, double a, const std::vector<Vec3>& ra, double b,
                 const std::vector<Vec3>& rb, std::uint64_t depth, std::vector<double>& out) {
    const double m = (a + b) * 0.5;
    std::vector<Vec3> rm;
    station_detail::row(refine, m, rm);
    // With no probes n is 0, no point is compared, and only the width check of the Step test can
    // still split.
    const std::size_t n = std::min({ra.size(), rb.size(), rm.size()});
    bool split = false;
    switch (refine.test) {
        case RefineTest::Chord:
            split = station_detail::chord_or_sag_fails(refine, ra, rb, rm, n, true);
            break;
        case RefineTest::Sag:
            split = station_detail::chord_or_sag_fails(refine, ra, rb, rm, n, false);
            break;
        case RefineTest::Step:
            // The width is checked apart from the geometry because points can hide a wide
            // interval: on a surface repeating with period 1, the rows at 0, 1 and 2 coincide, so
            // chord and sag are both zero over [0, 2].
            split = std::fabs(b - a) > refine.max_step ||
                    station_detail::chord_or_sag_fails(refine, ra, rb, rm, n, true);
            break;
        case RefineTest::Turn:
            split = station_detail::chord_or_sag_fails(refine, ra, rb, rm, n, true) ||
                    station_detail::turns(refine, ra, rb, rm, n);
            break;
    }
    if (!split) return;
    // Left half, midpoint, right half: this order keeps the output ascending without a sort. The
    // midpoint is kept even when a cap stops both halves. The halves borrow rm by reference, which
    // is sound because this frame outlives their calls.
    if (!capped(refine, depth + 1, out)) refine_rows(refine, a, ra, m, rm, depth + 1, out);
    out.push_back(m);
    if (!capped(refine, depth + 1, out)) refine_rows(refine, m, rm, b, rb, depth + 1, out);
}

// The seeds with the accepted midpoints between each two, in order; a seed's row serves both
// of its intervals.
std::vector<double> refine_seeds(const StationRefine& refine, std::span<const double> seeds) {
    // Needs at least one seed; seed_stations guarantees that, as it always keeps its lower bound.
    // A single seed, from equal bounds, has no interval and is returned alone.
    std::vector<double> out{seeds.front()};
    std::vector<Vec3> ra, rb;
    bool have_a = false;
    for (std::size_t k = 0; k + 1 < seeds.size(); ++k) {
        bool have_b = false;
        if (!capped(refine, 0, out)) {
            if (!have_a) station_detail::row(refine, seeds[k], ra);
            station_detail::row(refine, seeds[k + 1], rb);
            have_b = true;
            refine_rows(refine, seeds[k], ra, seeds[k + 1], rb, 0, out);
        }
        // Seeds are appended even after the list cap is met, so the list still reaches its upper
        // bound and keeps the break values; only the midpoints between them are given up.
        out.push_back(seeds[k + 1]);
        // The right row becomes the left row of the next interval, so each shared seed is
        // evaluated once. have_a records whether that row was really filled.
        std::swap(ra, rb);
        have_a = have_b;
    }
    return out;
}

}  // namespace

// Neither a nor b is appended, so the caller adds the ends. The given depth counts against the
// cap: starting at 15 leaves one halving, starting at 16 leaves none and sets depth_cap.
void grid_station_refine(const StationRefine& refine, double a, double b, std::uint64_t depth,
                         std::vector<double>& out) {
    if (capped(refine, depth, out)) return;
    std::vector<Vec3> ra, rb;
    station_detail::row(refine, a, ra);
    station_detail::row(refine, b, rb);
    refine_rows(refine, a, ra, b, rb, depth, out);
}

// max_chord is used as given, unlike in build_grid_stations, where 0 means no limit: here 0 keeps
// splitting for as long as the rows at the two ends differ, up to the caps.
void grid_station_refine_chord(GridDirection direction, double a, double b, double max_chord,
                               double tolerance, std::span<const double> probes,
                               const FaceSurface& surface, std::uint64_t depth,
                               std::vector<double>& out, StationCaps* caps) {
    grid_station_refine({direction, RefineTest::Chord, max_chord, 0.0, tolerance, probes,
                         &surface, caps},
                        a, b, depth, out);
}

void grid_station_refine_sag(GridDirection direction, double a, double b, double tolerance,
                             std::span<const double> probes, const FaceSurface& surface,
                             std::uint64_t depth, std::vector<double>& out, StationCaps* caps) {
    grid_station_refine(
        {direction, RefineTest::Sag, station_detail::kInf, 0.0, tolerance, probes, &surface, caps},
        a, b, depth, out);
}

void grid_station_refine_step(GridDirection direction, double a, double b, double max_chord,
                              double max_step, double tolerance, std::span<const double> probes,
                              const FaceSurface& surface, std::uint64_t depth,
                              std::vector<double>& out, StationCaps* caps) {
    grid_station_refine(
        {direction, RefineTest::Step, max_chord, max_step, tolerance, probes, &surface, caps}, a,
        b, depth, out);
}

void grid_station_refine_turn(GridDirection direction, double a, double b, double max_chord,
                              double tolerance, std::span<const double> probes,
                              const FaceSurface& surface, std::uint64_t depth,
                              std::vector<double>& out, StationCaps* caps) {
    grid_station_refine(
        {direction, RefineTest::Turn, max_chord, 0.0, tolerance, probes, &surface, caps}, a, b,
        depth, out);
}

// Bounds may come in either order. With bounds 0 and 1, breaks 0.5, 0.5, 1 and 2 give 0, 0.5, 1:
// the strict comparison drops breaks on or outside the bounds, and NaN with them.
std::vector<double> seed_stations(double a, double b, std::span<const double> breaks) {
    // fmin/fmax: a NaN bound yields to the other.
    const double lo = min_num(a, b), hi = max_num(a, b);
    std::vector<double> list;
    for (double x : breaks) {
        if (lo < x && x < hi) list.push_back(x);
    }
    list.push_back(lo);
    list.push_back(hi);
    std::stable_sort(list.begin(), list.end(), f64_total_less);
    // Equality, not the sort order, decides repeats, so −0.0 and 0.0 count as one value although
    // the total order tells them apart.
    list.erase(std::unique(list.begin(), list.end(), [](double p, double q) { return p == q; }),
               list.end());
    return list;
}

std::vector<double> build_grid_stations(GridDirection direction, double a, double b,
                                        std::span<const double> breaks, double max_edge,
                                        double tolerance, std::span<const double> probes,
                                        const FaceSurface& surface, StationCaps* caps) {
    const std::vector<double> seeds = seed_stations(a, b, breaks);
    const double max_chord = max_edge > 0.0 ? max_edge : station_detail::kInf;
    return refine_seeds(
        {direction, RefineTest::Turn, max_chord, 0.0, tolerance, probes, &surface, caps}, seeds);
}

// From 2 to 5 this gives 2, 2.5, 3 and so on up to 5. A start above the end gives a descending
// list, which serves as well for probes, whose order does not affect the tests.
std::vector<double> probe_stations(double start, double end) {
    std::vector<double> out;
    out.reserve(7);
    for (int k = 0; k <= 6; ++k) out.push_back(((end - start) * k) / 6.0 + start);
    return out;
}

GridStations grid_stations(const FaceSurface& surface, double u0, double v0, double u1, double v1,
                           double tolerance, double max_edge, StationCaps* caps) {
    const auto [knots_u, knots_v] = surface.interior_knots();
    const std::vector<double> probes_v = probe_stations(v0, v1);
    const std::vector<double> probes_u = probe_stations(u0, u1);
    const ClosedDirections closed = surface.closed_directions();
    const SurfaceDomain d = surface.domain();
    // Only a closed direction gets a width limit, its full domain width. The comparison is strict,
    // so an interval of exactly one period is not split for its width alone; its midpoint lies
    // half a period away, where the sag test can see the curve.
    const auto step_limit = [](bool is_closed, double a, double b) {
        const double w = std::fabs(b - a);
        const double limit = is_closed && w != 0.0 && !std::isnan(w) ? w : station_detail::kInf;
        return limit > 0.0 ? limit : station_detail::kInf;
    };
    const double step_u = step_limit(closed.u, d.u0, d.u1);
    const double step_v = step_limit(closed.v, d.v0, d.v1);
    // The factor is 1/√2: a square cell with sides of 7.07 has a diagonal of 10, so limiting the
    // sides this way keeps the diagonal within a max_edge of 10 too.
    const double chord_product = max_edge * 0.7071067811865476;
    const double chord = max_edge > 0.0 && chord_product > 0.0 ? chord_product
                                                                : station_detail::kInf;
    const auto direction_stations = [&](GridDirection dir, double a, double b,
                                        std::span<const double> breaks, double step,
                                        std::span<const double> probes) {
        return refine_seeds({dir, RefineTest::Step, chord, step, tolerance, probes, &surface, caps},
                            seed_stations(a, b, breaks));
    };
    // The probes are crossed: u stations are tested along lines at fixed v, hence probes_v, and v
    // stations at fixed u.
    std::vector<double> su = direction_stations(GridDirection::U, u0, u1, knots_u, step_u, probes_v);
    std::vector<double> sv = direction_stations(GridDirection::V, v0, v1, knots_v, step_v, probes_u);
    return {merge_stations(std::move(su), u0, u1), merge_stations(std::move(sv), v0, v1)};
}

std::vector<double> merge_stations(std::vector<double> values, double lo, double hi) {
    const std::size_t c = values.size();
    const std::size_t n = c >= 14 ? c - 1 : 12;
    // Only inner division points are added; the ends are expected in the list already. The list
    // {0, 1} gains 1/12 to 11/12 and becomes 13 values, while 20 values gain 18 and become at most
    // 38.
    for (std::size_t i = 1; i < n; ++i) {
        values.push_back(lo + (static_cast<double>(i) * (hi - lo)) / static_cast<double>(n));
    }
    std::stable_sort(values.begin(), values.end(), f64_total_less);
    const double gap = std::fabs(hi - lo) * 1e-9;
    std::vector<double> out;
    out.reserve(values.size());
    for (double x : values) {
        // A break value and a division point can differ by rounding alone, which would leave a
        // sliver of a cell. The smaller of two such values stays.
        if (!out.empty() && std::fabs(x - out.back()) <= gap) continue;
        out.push_back(x);
    }
    return out;
}

std::vector<double> fill_stations(std::span<const double> values, double lo, double hi) {
    std::vector<double> out;
    if (values.empty()) return out;
    const std::size_t c = values.size();
    // The mean spacing comes from lo and hi, not from the values, so the list should span that
    // range.
    const double h = c >= 2 ? std::fabs(hi - lo) / static_cast<double>(c - 1) : std::fabs(hi - lo);
    out.push_back(values[0]);
    for (std::size_t i = 1; i < c; ++i) {
        const double p = values[i - 1], x = values[i];
        if (h > 0.0) {
            const double e = std::fabs(x - p) / h;
            // Just under 2, so that a gap of exactly twice the mean still splits after rounding.
            // For 0, 1, 2, 6 over [0, 6] the mean is 2, the last gap measures 2, and 4 is
            // inserted.
            if (e >= 1.999999) {
                // Bounded by the list's own spread: at most (c − 1) × a few pieces in all.
                const double pieces = std::round(e);
                // The ceiling also catches an infinite quotient, which must not reach the integer
                // cast.
                const auto n = pieces < 1e6 ? static_cast<std::uint64_t>(pieces) : 1000000u;
                for (std::uint64_t k = 1; k < n; ++k) {
                    out.push_back(p + static_cast<double>(k) * (x - p) / static_cast<double>(n));
                }
            }
        }
        out.push_back(x);
    }
    return out;
}

std::vector<double> resample_stations(std::vector<double> values, std::uint64_t count) {
    // A count of 0 or 1 returns the list untouched, which also keeps the division by count − 1
    // below from dividing by zero.
    if (count >= values.size() || count <= 1) return values;
    std::vector<double> out;
    out.reserve(count);
    const std::uint64_t len = values.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Integer division picks the index: 3 out of 6 values takes indices 0, 2 and 5. As count
        // is below the length, no index comes twice, so a skipped repeat means equal values in the
        // list itself.
        const double x = values[(i * (len - 1)) / (count - 1)];
        if (!out.empty() && out.back() == x) continue;
        out.push_back(x);
    }
    return out;
}

std::pair<std::vector<double>, std::vector<double>> thin_station_grid(std::vector<double> u,
                                                                      std::vector<double> v,
                                                                      StationCaps* caps,
                                                                      std::uint64_t node_cap) {
    const std::uint64_t nu = u.size(), nv = v.size();
    std::uint64_t nodes = 0;
    if (__builtin_mul_overflow(nu, nv, &nodes)) nodes = std::numeric_limits<std::uint64_t>::max();
    if (nodes <= node_cap || nu < 2 || nv < 2) return {std::move(u), std::move(v)};
    if (caps) caps->node_cap = true;
    // Both directions shrink by the same factor, the square root of the wanted ratio. A 2000 ×
    // 1000 grid with a cap of 500,000 gives 0.5, hence 1000 × 500.
    const double f = std::sqrt(static_cast<double>(node_cap) / static_cast<double>(nodes));
    const auto target = [&](std::uint64_t n) {
        const auto t = static_cast<std::uint64_t>(static_cast<double>(n) * f);
        // Each direction keeps at least its two ends, so a long narrow grid can stay above the
        // cap: 2 × 1,000,000 becomes 2 × 500,000 under a cap of 500,000.
        return t < 3 ? std::uint64_t{2} : t;
    };
    const std::uint64_t tu = target(nu), tv = target(nv);
    return {resample_stations(std::move(u), tu), resample_stations(std::move(v), tv)};
}

std::vector<double> replicate_periodic_stations(std::span<const double> stations, double lo,
                                                double hi, bool closed, double range_lo,
                                                double range_hi) {
    std::vector<double> copy(stations.begin(), stations.end());
    if (!closed) return copy;
    const double d = hi - lo;
    if (d == 0.0) return copy;
    const double p = std::fabs(d);
    // k counts the period copies that meet the range, touching included. Period [0, 1] with range
    // [1.5, 3.2] gives k from 1 to 3, so the result covers [1, 4], whole periods rather than the
    // range cut to size. Range [0, 1] itself gives −1 to 1. A NaN period makes both 0 and returns
    // the plain copy.
    const std::int64_t k_first = saturating_i64(std::ceil((range_lo - max_num(lo, hi)) / p));
    const std::int64_t k_last = saturating_i64(std::floor((range_hi - min_num(lo, hi)) / p));
    if (k_first == 0 && k_last == 0) return copy;
    std::vector<double> list;
    // A ring range of many periods (or a tiny period) is bounded by the station cap.
    for (std::int64_t k = k_first; k <= k_last; ++k) {
        for (double s : stations) list.push_back(s + static_cast<double>(k) * p);
        if (list.size() > 64 * kStationListCap) break;
        // Leaves before ++k could overflow, as k_last may be the saturated maximum.
        if (k == std::numeric_limits<std::int64_t>::max()) break;
    }
    std::stable_sort(list.begin(), list.end(), f64_total_less);
    std::vector<double> out;
    for (double x : list) {
        // The end of one copy and the start of the next are the same station up to rounding; this
        // merges them at each seam.
        if (!out.empty() && std::fabs(x - out.back()) <= p * 1e-9) continue;
        out.push_back(x);
    }
    return out;
}

std::vector<double> split_flagged_intervals(std::span<const double> stations,
                                            std::span<const std::uint8_t> flags) {
    const std::size_t n = stations.size();
    // Adding 1 to the flag count avoids n − 1, which would wrap for an empty list. Extra flags are
    // ignored.
    if (n == 0 || flags.size() + 1 < n) {
        throw InternalFault("split_flagged_intervals: no station, or a flag missing");
    }
    std::vector<double> out;
    out.reserve(n + flags.size());
    for (std::size_t i = 0; i + 1 < n; ++i) {
        out.push_back(stations[i]);
        // out.size() + (n − i) is the final length if this midpoint goes in and no later one does.
        // With 1,998 stations all flagged, the first gives 1 + 1998 = 1999 and is split, the
        // second 3 + 1997 = 2000 and is not. Earlier intervals therefore win, and existing
        // stations are never dropped.
        if (flags[i] != 0 && out.size() + (n - i) <= kStationListCap - 1) {
            out.push_back((stations[i] + stations[i + 1]) * 0.5);
        }
    }
    out.push_back(stations[n - 1]);
    return out;
}

}  // namespace quillmont

namespace quillmont {

// Both ends are always written, so lo equal to hi gives two equal values, where seed_stations
// would give one. Over [0, 10] a value of 5e-9 is dropped as too close to the end, and 0.1 is
// kept.
std::vector<double> interior_stations(std::span<const double> values, double lo, double hi) {
    const double e = (hi - lo) * 1e-9;
    std::vector<double> out;
    out.reserve(values.size() + 2);
    out.push_back(lo);
    for (const double v : values) {
        if (lo + e < v && v < hi - e) out.push_back(v);
    }
    out.push_back(hi);
    return out;
}

std::vector<double> periodic_stations(std::span<const double> values, double lo, double hi,
                                      bool periodic, double from, double to) {
    return replicate_periodic_stations(values, lo, hi, periodic, from, to);
}

}  // namespace quillmont
