/*
 * Builds cubic NURBS curves through given points. A polyline is first thinned of near-duplicates
 * and cut at its corners into runs; each run gets chord-length parameters and goes through a
 * banded linear solve for its poles, and the resulting curves are joined end to end. Run r owns
 * the parameters r to r + 1, and the reported parameter of each input point relies on that
 * numbering, so a single failed run makes the whole fit fail.
 */
#include "quillmont/fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace quillmont {

namespace {

constexpr std::size_t kDegree = 3;
// Rows of the collocation matrix hold the columns i − 3 … i + 3.
constexpr std::size_t kBand = 3;
constexpr std::size_t kRow = 2 * kBand + 1;

// The four non-zero cubic basis values at u in span k (Cox–de Boor).
std::array<double, 4> cubic_basis(std::size_t k, double u, const std::vector<double>& knots) {
    std::array<double, 4> n{1.0, 0.0, 0.0, 0.0};
    std::array<double, 4> left{};
    std::array<double, 4> right{};
    for (std::size_t j = 1; j <= kDegree; ++j) {
        left[j] = u - knots[k + 1 - j];
        right[j] = knots[k + j] - u;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            // The divisor is a knot difference that covers at least the span from knots[k] to
            // knots[k + 1], so it is positive as long as span k is not empty.
            const double temp = n[r] / (right[r + 1] + left[j - r]);
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
    return n;
}

const std::string kSingular = "the interpolation system is singular; are two parameters equal?";
const std::string kNotFinite = "interpolation points and parameters must be finite";

// Positions along a run by chord length, 0 … 1; none without a positive finite length.
std::optional<std::vector<double>> chord_positions(std::span<const Vec3> run) {
    std::vector<double> c(run.size(), 0.0);
    for (std::size_t k = 1; k < run.size(); ++k) c[k] = c[k - 1] + distance(run[k], run[k - 1]);
    const double total = c.empty() ? 0.0 : c.back();
    // The negated comparison also rejects a NaN total, which would otherwise spread to every
    // position.
    if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
    for (double& x : c) x /= total;
    return c;
}

}  // namespace

tl::expected<NurbsCurve, std::string> nurbs_interpolate(std::span<const Vec3> points,
                                                        std::span<const double> params) {
    const std::size_t n = points.size();
    if (n < 4 || params.size() != n) {
        return tl::make_unexpected(
            fmt::format("interpolation wants at least {} points with a parameter each, got {} "
                        "and {}",
                        4, n, params.size()));
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_finite(points[i]) || !std::isfinite(params[i])) {
            return tl::make_unexpected(kNotFinite);
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (params[i] >= params[i + 1]) {
            return tl::make_unexpected(std::string("interpolation parameters must strictly increase"));
        }
    }

    std::vector<double> knots;
    knots.reserve(n + 4);
    knots.insert(knots.end(), 4, params[0]);
    // Each inner knot averages three neighbouring parameters, which keeps every basis function
    // over its own point. For parameters 0, 0.25, 0.5, 0.75, 1 there is one inner knot, 0.5, and
    // with four at each end that makes 9 knots for 5 poles.
    for (std::size_t j = 1; j + 3 < n; ++j) {
        knots.push_back((params[j] + params[j + 1] + params[j + 2]) / 3.0);
    }
    knots.insert(knots.end(), 4, params[n - 1]);

    // Banded collocation matrix, row i at band[i * kRow], column c at offset c − i + kBand.
    std::vector<double> band(n * kRow, 0.0);
    // Starts as the points and is overwritten in place, first by elimination and then by back
    // substitution, until it holds the poles.
    std::vector<Vec3> rhs(points.begin(), points.end());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = nurbs_find_span(n - 1, kDegree, params[i], knots);
        // Averaged knots put the span of u_i at i + 1 or i + 2; rounding on nearly equal
        // parameters could move it, which the band cannot hold.
        if (k < i || k > i + kBand) return tl::make_unexpected(kSingular);
        const std::array<double, 4> b = cubic_basis(k, params[i], knots);
        // The offset comes to k − i + r, which the check above keeps within 0 … 6. Row i = 2 in
        // span k = 3 fills offsets 1 … 4, that is columns 0 … 3.
        for (std::size_t r = 0; r < 4; ++r) band[i * kRow + (k - kDegree + r) + kBand - i] = b[r];
    }

    // Gaussian elimination without pivoting; the band keeps its width.
    auto at = [&](std::size_t row, std::size_t col) -> double& {
        // Valid only for columns within kBand of the row; beyond that the index lands in a
        // neighbouring row. Adding before subtracting keeps the unsigned arithmetic from wrapping.
        return band[row * kRow + col + kBand - row];
    };
    for (std::size_t r = 0; r < n; ++r) {
        const double pivot = at(r, r);
        // With no row exchanges a vanishing pivot cannot be worked around, so it ends the solve.
        // The negated test catches NaN as well.
        if (!(std::fabs(pivot) >= 1e-300)) return tl::make_unexpected(kSingular);
        for (std::size_t q = r + 1; q < n && q <= r + kBand; ++q) {
            const double factor = at(q, r) / pivot;
            if (factor == 0.0) continue;
            for (std::size_t c = r; c < n && c <= r + kBand; ++c) at(q, c) -= factor * at(r, c);
            rhs[q] -= rhs[r] * factor;
        }
    }
    // Solves from the last pole upwards, since each row needs the poles after it. The decrement
    // inside the condition lets the unsigned counter reach row 0 and stop.
    for (std::size_t r = n; r-- > 0;) {
        Vec3 x = rhs[r];
        for (std::size_t c = r + 1; c < n && c <= r + kBand; ++c) x -= rhs[c] * at(r, c);
        rhs[r] = x / at(r, r);
    }
    for (const Vec3& p : rhs) {
        // Finite input that overflows on the way (coordinates near the largest double).
        if (!is_finite(p)) return tl::make_unexpected(kNotFinite);
    }
    return nurbs_curve_new(kDegree, std::move(rhs), std::nullopt, std::move(knots));
}

std::vector<NurbsCurve> interpolate_runs(std::span<const std::vector<Vec3>> runs) {
    std::vector<NurbsCurve> curves;
    std::vector<Vec3> run;
    for (const std::vector<Vec3>& given : runs) {
        if (given.size() < 2) continue;
        run = given;
        // A cubic needs four points. Points at 0 and 4 on a line first gain 2, then 1, because the
        // strict comparison picks the first of equal segments; the result is 0, 1, 2, 4.
        while (run.size() < 4) {
            std::size_t longest = 0;
            double longest_len = -1.0;
            for (std::size_t k = 0; k + 1 < run.size(); ++k) {
                const double len = distance(run[k], run[k + 1]);
                if (len > longest_len) {
                    longest = k;
                    longest_len = len;
                }
            }
            run.insert(run.begin() + static_cast<std::ptrdiff_t>(longest + 1),
                       midpoint(run[longest], run[longest + 1]));
        }
        const auto u = chord_positions(run);
        if (!u) continue;
        auto curve = nurbs_interpolate(run, *u);
        // A repeated point gives two equal parameters, which the interpolation refuses. The run is
        // then dropped without a placeholder, so the result can be shorter than the input and
        // callers must compare sizes.
        if (curve) curves.push_back(std::move(*curve));
    }
    return curves;
}

NurbsCurve join_c0(std::span<const NurbsCurve> curves) {
    std::vector<double> knots(4, 0.0);
    std::vector<Vec3> poles;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const NurbsCurve& c = curves[i];
        const auto [a, b] = nurbs_curve_domain(c);
        // The lower bound, the smallest normal double, keeps the rescaling of an empty domain from
        // dividing by zero.
        const double s = std::max(b - a, 0x1p-1022);
        const double shift = static_cast<double>(i);
        for (std::size_t k = 4; k + 4 < c.knots.size(); ++k) {
            knots.push_back((c.knots[k] - a) / s + shift);
        }
        // Joints get three knots and the final end four: two curves without inner knots give 0 ×4,
        // 1 ×3, 2 ×4.
        knots.insert(knots.end(), i + 1 == curves.size() ? 4 : 3, shift + 1.0);
        // Each later curve leaves out its first pole, which repeats the previous curve's last one.
        // Two curves of 4 poles give 7, matching the 11 knots.
        const std::size_t skip = i == 0 ? 0 : std::min<std::size_t>(1, c.poles.size());
        poles.insert(poles.end(), c.poles.begin() + static_cast<std::ptrdiff_t>(skip),
                     c.poles.end());
    }
    return nurbs_curve_new(kDegree, std::move(poles), std::nullopt, std::move(knots));
}

std::optional<PolylineFit> fit_polyline_nurbs(std::span<const Vec3> points, double corner_angle) {
    if (points.empty()) return std::nullopt;
    double total = 0.0;
    for (std::size_t j = 1; j < points.size(); ++j) total += distance(points[j], points[j - 1]);
    const double eps = 1e-7 * total;

    // Merge near-duplicates; every input point remembers the kept point it maps to.
    std::vector<Vec3> kept{points[0]};
    std::vector<std::size_t> kept_of(points.size(), 0);
    for (std::size_t j = 1; j < points.size(); ++j) {
        // Measured from the last kept point, not the previous input point, so a series of tiny
        // steps is still kept once it adds up to more than eps.
        if (distance(points[j], kept.back()) > eps) {
            // The size check keeps the start point from being replaced when nothing else has been
            // kept yet.
            kept.push_back(points[j]);
        } else if (j + 1 == points.size() && kept.size() > 1 && points[j] != kept.back()) {
            // The fit ends exactly at the last input point.
            kept.back() = points[j];
        }
        kept_of[j] = kept.size() - 1;
    }
    if (kept.size() < 2) return std::nullopt;

    // Cut at corners: a corner point ends one run and begins the next.
    struct Place {
        std::size_t run = 0;
        std::size_t pos = 0;
    };
    std::vector<std::vector<Vec3>> runs{{kept[0]}};
    std::vector<Place> place(kept.size());
    auto unit = [](const Vec3& d) { return try_normalize(d).value_or(Vec3{0.0, 0.0, 0.0}); };
    for (std::size_t k = 1; k < kept.size(); ++k) {
        runs.back().push_back(kept[k]);
        // A corner point is recorded at the end of the run it closes. Its parameter there, r + 1,
        // is also where the next run starts, so either place gives the same value.
        place[k] = {runs.size() - 1, runs.back().size() - 1};
        if (k + 1 < kept.size()) {
            const double d = dot(unit(kept[k] - kept[k - 1]), unit(kept[k + 1] - kept[k]));
            // The angle is 0 for straight on and π for a full reversal. Clamping matters because
            // rounding can push the dot product just past 1, where acos gives NaN.
            if (std::acos(std::clamp(d, -1.0, 1.0)) > corner_angle) runs.push_back({kept[k]});
        }
    }

    std::vector<NurbsCurve> curves = interpolate_runs(runs);
    // Curves are matched to runs by index, so a dropped run would shift the parameters of all
    // later ones.
    if (curves.size() < runs.size()) return std::nullopt;

    std::vector<std::vector<double>> positions;
    positions.reserve(runs.size());
    for (const auto& run : runs) {
        // Computed from the runs without the added midpoints. Those lie on the segments and leave
        // the chord lengths unchanged, so the positions still match the interpolated curve up to
        // rounding.
        auto c = chord_positions(run);
        if (!c) return std::nullopt;  // interpolate_runs would have skipped the run
        positions.push_back(std::move(*c));
    }
    PolylineFit fit;
    fit.params.reserve(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
        const Place& p = place[kept_of[j]];
        // For (0,0), (1,0), (1,1) with a corner angle of 1 radian, the quarter turn cuts at the
        // middle point and the parameters are 0, 1, 2.
        fit.params.push_back(static_cast<double>(p.run) + positions[p.run][p.pos]);
    }
    // A single curve already runs over [0, 1] and needs no joining.
    fit.curve = curves.size() == 1 ? std::move(curves[0]) : join_c0(curves);
    return fit;
}

std::optional<NurbsCurve> fit_polyline_nurbs_opt(std::span<const Vec3> points,
                                                 double corner_angle) {
    auto fit = fit_polyline_nurbs(points, corner_angle);
    if (!fit) return std::nullopt;
    return std::move(fit->curve);
}

}  // namespace quillmont
