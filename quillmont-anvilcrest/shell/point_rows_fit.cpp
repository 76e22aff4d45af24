/*
 * Interpolates rows of points by B-splines through one dense matrix of basis values, solved for
 * the whole set of rows at once. fit_point_rows averages the parameters into knots, takes one
 * matrix row per parameter from basis_row, and repeats each elimination step on the points, which
 * thereby turn into control points. The cubic curve fit is the same path with a single row.
 */
#include "quillmont-anvilcrest/shell/point_rows_fit.hpp"

#include <cmath>
#include <utility>

namespace quillmont::anvilcrest {
namespace {

std::vector<double> basis_row(const std::vector<double>& knots, std::size_t n, std::size_t p,
                              double t) {
    const std::size_t k = knots.size();
    std::size_t span = p;
    if (t >= 1.0) {
        // At t = 1 the scan below would stop on a repeated end knot, so the last span before the
        // clamped end is taken directly.
        span = n - 1;
    } else {
        for (std::size_t h = k - 1; h-- > 0;) {
            if (knots[h] <= t) {
                span = h;
                break;
            }
        }
    }
    std::vector<double> values(k, 0.0);
    values[span] = 1.0;
    for (std::size_t v = 1; v <= p; ++v) {
        for (std::size_t w = 0; w + v + 2 <= k; ++w) {
            const double d0 = knots[w + v] - knots[w];
            const double d1 = knots[w + v + 1] - knots[w + 1];
            // A repeated knot gives a zero width, whose term counts as 0 instead of dividing by
            // zero. Ascending w leaves values[w + 1] at the previous degree until it is read.
            const double a = d0 > 0.0 ? (t - knots[w]) / d0 * values[w] : 0.0;
            const double b = d1 > 0.0 ? (knots[w + v + 1] - t) / d1 * values[w + 1] : 0.0;
            values[w] = a + b;
        }
    }
    values.resize(n);
    return values;
}

}  // namespace

std::optional<PointRowFit> fit_point_rows(const std::vector<std::vector<Vec3>>& rows,
                                          const std::vector<double>& params, std::uint64_t degree) {
    const std::size_t n = params.size();
    const std::size_t p = degree;
    if (p == 0 || n < p + 1 || rows.empty()) return std::nullopt;
    for (const auto& row : rows) {
        if (row.size() != n) return std::nullopt;
    }
    std::vector<double> knots(p + 1, 0.0);
    for (std::size_t j = 1; j + p < n; ++j) {
        double sum = 0.0;
        for (std::size_t i = j; i < j + p; ++i) sum += params[i];
        // With degree 3 and parameters 0, 0.25, 0.5, 0.75, 1, the one inner knot is (0.25 + 0.5 +
        // 0.75) / 3 = 0.5.
        knots.push_back(sum / static_cast<double>(p));
    }
    knots.insert(knots.end(), p + 1, 1.0);
    std::vector<std::vector<double>> a;
    a.reserve(n);
    for (const double t : params) a.push_back(basis_row(knots, n, p, t));
    std::vector<std::vector<Vec3>> x = rows;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c; r < n; ++r) {
            if (std::abs(a[r][c]) >= std::abs(a[pivot][c])) pivot = r;
        }
        // Written as a negated test so that a NaN pivot is refused too.
        if (!(std::abs(a[pivot][c]) >= 1e-14)) return std::nullopt;
        std::swap(a[c], a[pivot]);
        for (auto& row : x) std::swap(row[c], row[pivot]);
        for (std::size_t k = 0; k < n; ++k) {
            if (k == c) continue;
            const double f = a[k][c] / a[c][c];
            if (f == 0.0) continue;
            for (std::size_t col = c; col < n; ++col) a[k][col] -= f * a[c][col];
            for (auto& row : x) row[k] -= f * row[c];
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        for (auto& row : x) row[c] = row[c] / a[c][c];
    }
    return PointRowFit{std::move(x), std::move(knots)};
}

std::optional<NurbsCurve> fit_cubic_through_points(const std::vector<Vec3>& points,
                                                   const std::vector<double>& params) {
    auto fit = fit_point_rows({points}, params, 3);
    if (!fit) return std::nullopt;
    return nurbs_curve_new(3, std::move(fit->rows.front()), std::nullopt, std::move(fit->knots));
}

}  // namespace quillmont::anvilcrest
