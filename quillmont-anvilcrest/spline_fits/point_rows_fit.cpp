#include "quillmont-anvilcrest/spline_fits/point_rows_fit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmont::anvilcrest {
namespace {

// One row of the interpolation matrix: its values from column `first` on, zero elsewhere.
// Interpolation rows hold at most degree + 1 values, so a long row of points costs memory and
// time in proportion to its length, not to its square.
struct FitBandRow {
    std::size_t first = 0;
    std::vector<double> values;

    double at(std::size_t c) const {
        return c >= first && c - first < values.size() ? values[c - first] : 0.0;
    }
    std::size_t end() const { return first + values.size(); }
};

// The degree-p basis values at t that can be nonzero: those at the span and the p before it.
// The raise runs only over that band; every value outside it stays exactly zero.
FitBandRow fit_basis_band(const std::vector<double>& knots, std::size_t n, std::size_t p,
                          double t) {
    const std::size_t k = knots.size();
    std::size_t span = p;
    if (t >= 1.0) {
        span = n - 1;
    } else {
        for (std::size_t h = k - 1; h-- > 0;) {
            if (knots[h] <= t) {
                span = h;
                break;
            }
        }
    }
    const std::size_t lo = span >= p ? span - p : 0;
    std::vector<double> values(span - lo + 2, 0.0);  // one zero past the span
    values[span - lo] = 1.0;
    for (std::size_t v = 1; v <= p; ++v) {
        const std::size_t from = span >= v ? span - v : 0;
        for (std::size_t w = from; w <= span && w + v + 2 <= k; ++w) {
            const double d0 = knots[w + v] - knots[w];
            const double d1 = knots[w + v + 1] - knots[w + 1];
            const double a = d0 > 0.0 ? (t - knots[w]) / d0 * values[w - lo] : 0.0;
            const double b = d1 > 0.0 ? (knots[w + v + 1] - t) / d1 * values[w + 1 - lo] : 0.0;
            values[w - lo] = a + b;
        }
    }
    values.pop_back();
    const std::size_t last = std::min(span + 1, n);
    values.resize(last > lo ? last - lo : 0);
    return FitBandRow{lo, std::move(values)};
}

}  // namespace

std::optional<PointRowFit> fit_point_rows(const std::vector<std::vector<Vec3>>& rows,
                                          const std::vector<double>& params, std::uint64_t degree) {
    const std::size_t n = params.size();
    if (degree == 0 || degree >= n || rows.empty()) return std::nullopt;
    const std::size_t p = static_cast<std::size_t>(degree);
    for (const auto& row : rows) {
        if (row.size() != n) return std::nullopt;
    }
    std::vector<double> knots(p + 1, 0.0);
    knots.reserve(n + p + 1);
    for (std::size_t j = 1; j + p < n; ++j) {
        double sum = 0.0;
        for (std::size_t i = j; i < j + p; ++i) sum += params[i];
        knots.push_back(sum / static_cast<double>(p));
    }
    knots.insert(knots.end(), p + 1, 1.0);
    std::vector<FitBandRow> a;
    a.reserve(n);
    for (const double t : params) a.push_back(fit_basis_band(knots, n, p, t));
    // Ascending parameters give rows whose first columns ascend; the pivot search then stops at
    // the first row that starts past the column. Any other order searches every row below.
    bool ordered = true;
    for (std::size_t j = 1; j < n && ordered; ++j) ordered = a[j].first >= a[j - 1].first;
    std::vector<std::vector<Vec3>> x = rows;
    // Elimination with partial pivoting (the later row on a tie, a pivot below 1e-14 refused),
    // then back substitution: the pivots are those of a Gauss-Jordan pass on the dense matrix.
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        std::size_t stop = n;
        for (std::size_t r = c; r < n; ++r) {
            if (ordered && a[r].first > c) {
                stop = r;
                break;
            }
            if (std::abs(a[r].at(c)) >= std::abs(a[pivot].at(c))) pivot = r;
        }
        const double pv = a[pivot].at(c);
        if (!(std::abs(pv) >= 1e-14)) return std::nullopt;
        std::swap(a[c], a[pivot]);
        for (auto& row : x) std::swap(row[c], row[pivot]);
        const FitBandRow& pr = a[c];
        for (std::size_t k = c + 1; k < stop; ++k) {
            FitBandRow& row = a[k];
            const double f = row.at(c) / pv;
            if (f == 0.0 || !(c >= row.first && c < row.end())) continue;
            const std::size_t end = std::max(row.end(), pr.end());
            std::vector<double> next(end - (c + 1), 0.0);
            for (std::size_t col = c + 1; col < end; ++col) {
                next[col - c - 1] = row.at(col) - f * pr.at(col);
            }
            row.first = c + 1;
            row.values = std::move(next);
            for (auto& pts : x) pts[k] -= f * pts[c];
        }
    }
    for (std::size_t c = n; c-- > 0;) {
        const FitBandRow& row = a[c];
        const double diag = row.at(c);
        for (auto& pts : x) {
            Vec3 sum = pts[c];
            for (std::size_t col = c + 1; col < row.end(); ++col) {
                const double v = row.at(col);
                if (v != 0.0) sum -= v * pts[col];
            }
            pts[c] = sum / diag;
        }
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
