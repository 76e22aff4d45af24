/*
 * Evaluates the wall swept by a profile run and chooses the parameter stations at which to sample
 * it. Points come from the run's rational cubics and are then placed along the extrusion; normals
 * are differences of such points. Both refiners halve an interval while some probe strays,
 * emitting midpoints in ascending order. The v stations start from the bare interval 0 to 1,
 * whereas the u stations start from segment joins and chord extremes, so that a symmetric bend
 * cannot hide from a midpoint test.
 */
#include "quillmont-extrusion/side_surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "quillmont-extrusion/detail_tolerance.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::extrusion {

namespace side_detail {

// Recursion starts at depth 0 and depth 15 may still split, so no interval gets shorter than
// 1/65536 of the one it started from.
constexpr std::uint32_t kMaxRefineDepth = 15;

// Signed distance of the profile point at t from the chord line of the segment, in the
// profile plane, over the chord's full length.
double chord_offset(const ProfileSegment& s, const Vec3& chord, double chord_length, double t) {
    // Positive to the left of the chord: with a chord from (0, 0) to (2, 0), the point (1, 0.5)
    // gives (2 * 0.5 - 0) / 2 = 0.5.
    const Vec3 p = eval_rational_cubic_bezier(s, t);
    const Vec3& p0 = s.poles[0];
    return (chord.x * (p.y - p0.y) - chord.y * (p.x - p0.x)) / chord_length;
}

// Whether a probe's middle point or chord asks for a split. NaN never does.
bool strays(const Vec3& a, const Vec3& b, const Vec3& m, double step_limit, double tolerance) {
    return distance(b, a) > step_limit || distance(m, midpoint(a, b)) > tolerance;
}

}  // namespace side_detail

Point2 run_point(std::span<const ProfileSegment> segments, bool periodic, double u) {
    const double n = static_cast<double>(segments.size());
    double w = 0.0;
    if (periodic) {
        // fmod keeps the sign of u, hence the added n: for n = 4, u = -0.25 becomes 3.75 and u = 4
        // becomes 0.
        w = std::fmod(u, n);
        if (w < 0.0) w += n;
    } else {
        w = min_num(n, max_num(0.0, u));
    }
    // Holding the index at the last segment makes w = n evaluate that segment at parameter 1
    // instead of reading past the end.
    const std::size_t i = std::min(segments.size() - 1, saturate_cast<std::size_t>(std::floor(w)));
    const Vec3 p = eval_rational_cubic_bezier(segments[i], w - static_cast<double>(i));
    return {p.x, p.y};
}

Vec3 ExtrusionSideSurface::point(double u, double v) const {
    const Point2 p = run_point(segments, periodic == 1, u);
    return profile_point_at(spec, p.x, p.y, v);
}

Vec3 ExtrusionSideSurface::normal(double u, double v) const {
    const double n = segment_count();
    // The clamps leave room for one step on either side, so the differences stay on the wall and
    // do not straddle the seam of a periodic run. The differences are not divided by the step
    // because only their direction matters.
    const double h = 1e-5 * n + 1e-9;
    const double uc = clamp_num(u, h, n - h);
    const double vc = clamp_num(v, 1e-5, 0.99999);
    const Vec3 du = point(uc + h, vc) - point(uc - h, vc);
    const Vec3 dv = point(uc, vc + 1e-5) - point(uc, vc - 1e-5);
    return normalize_or(cross(du, dv));
}

void refine_stations_v(const ExtrusionSideSurface& surface, double a, double b, double step_limit,
                       double tolerance, std::span<const double> probe_u, std::uint32_t depth,
                       std::vector<double>& stations) {
    if (depth > side_detail::kMaxRefineDepth || stations.size() >= kMaxRefinedStations) return;
    const double m = (a + b) / 2.0;
    // One straying column splits the interval for all columns, so the whole wall shares one list
    // of rows.
    const bool split = std::any_of(probe_u.begin(), probe_u.end(), [&](double u) {
        return side_detail::strays(surface.point(u, a), surface.point(u, b), surface.point(u, m),
                                   step_limit, tolerance);
    });
    if (!split) return;
    // Left half, midpoint, right half: this order is what keeps the list ascending without a sort.
    refine_stations_v(surface, a, m, step_limit, tolerance, probe_u, depth + 1, stations);
    stations.push_back(m);
    refine_stations_v(surface, m, b, step_limit, tolerance, probe_u, depth + 1, stations);
}

void refine_stations_u(const ExtrusionSideSurface& surface, double a, double b, double tolerance,
                       std::span<const double> probe_v, std::uint32_t depth,
                       std::vector<double>& stations) {
    if (depth > side_detail::kMaxRefineDepth || stations.size() >= kMaxRefinedStations) return;
    const double m = (a + b) / 2.0;
    constexpr double kNoLimit = std::numeric_limits<double>::max();
    const bool split = std::any_of(probe_v.begin(), probe_v.end(), [&](double v) {
        return side_detail::strays(surface.point(a, v), surface.point(b, v), surface.point(m, v),
                                   kNoLimit, tolerance);
    });
    if (!split) return;
    refine_stations_u(surface, a, m, tolerance, probe_v, depth + 1, stations);
    stations.push_back(m);
    refine_stations_u(surface, m, b, tolerance, probe_v, depth + 1, stations);
}

std::vector<double> side_v_stations(const ExtrusionSideSurface& surface, double size,
                                    double step_limit, float detail) {
    const double tol = tolerance_for_detail(detail, size);
    const double n = surface.segment_count();
    // Five columns including both ends of the run, since scale and twist move points by different
    // amounts across it. On a periodic run the last column wraps onto the first.
    const std::array<double, 5> probes{0.0, n / 4.0, n / 2.0, 3.0 * n / 4.0, n};
    const double limit = step_limit > 0.0 ? step_limit : std::numeric_limits<double>::infinity();
    std::vector<double> stations{0.0};
    refine_stations_v(surface, 0.0, 1.0, limit, tol, probes, 0, stations);
    stations.push_back(1.0);
    return stations;
}

std::vector<double> profile_run_stations(const ExtrusionSideSurface& surface, double size,
                                         float detail) {
    const double tol = tolerance_for_detail(detail, size);
    const std::size_t n = surface.segments.size();
    const double nd = static_cast<double>(n);
    std::vector<double> breaks;
    for (std::size_t i = 1; i < n; ++i) breaks.push_back(static_cast<double>(i));

    for (std::size_t i = 0; i < n; ++i) {
        const ProfileSegment& s = surface.segments[i];
        const Vec3 chord = s.poles[3] - s.poles[0];
        const double chord_length = length(chord);
        // A segment whose ends coincide has no chord to measure from. It gets no breaks inside and
        // relies on the refinement below.
        if (!(chord_length > 0.0)) continue;
        double hi = 0.0, lo = 0.0, t_hi = 0.0, t_lo = 0.0;
        for (int k = 1; k <= 31; ++k) {
            const double t = k / 32.0;
            const double d = side_detail::chord_offset(s, chord, chord_length, t);
            // The first sample seeds both extremes, so hi can be negative and lo positive. For a
            // bow to one side just one of the sign tests below holds, and one break is added.
            if (k == 1 || d > hi) {
                hi = d;
                t_hi = t;
            }
            if (k == 1 || d < lo) {
                lo = d;
                t_lo = t;
            }
        }
        const bool exceeds = std::isnan(hi) || std::isnan(lo) || max_num(hi, -lo) > tol;
        if (!exceeds) continue;
        const double base = static_cast<double>(i);
        if (hi > 0.0) breaks.push_back(base + t_hi);
        if (lo < 0.0) breaks.push_back(base + t_lo);
        if (hi > 0.0 && lo < 0.0) {
            // The segment crosses its chord: bracket the crossing between the two extremes.
            double a = t_hi, b = t_lo;
            bool a_positive = true;
            for (int h = 0; h < 40; ++h) {
                const double m = (a + b) / 2.0;
                const bool m_positive = side_detail::chord_offset(s, chord, chord_length, m) > 0.0;
                if (m_positive == a_positive) {
                    a = m;
                } else {
                    b = m;
                }
            }
            breaks.push_back(base + (a + b) / 2.0);
        }
    }

    // Removes NaN and anything at or beyond the ends, so that 0 and nd enter exactly once.
    std::erase_if(breaks, [&](double b) { return !(b > 0.0 && b < nd); });
    breaks.push_back(0.0);
    breaks.push_back(nd);
    std::sort(breaks.begin(), breaks.end());
    // Equal breaks would give the refinement an interval of zero length and repeat a station.
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    // Probing several heights lets the scaled or twisted end ask for stations that the start
    // profile would not need.
    constexpr std::array<double, 5> kHeights{0.0, 0.25, 0.5, 0.75, 1.0};
    std::vector<double> stations{breaks.front()};
    for (std::size_t j = 1; j < breaks.size(); ++j) {
        refine_stations_u(surface, breaks[j - 1], breaks[j], tol, kHeights, 0, stations);
        stations.push_back(breaks[j]);
    }
    return stations;
}

}  // namespace quillmont::extrusion
