/*
 * Offsets a free-form surface by a signed distance along its normals and returns a spline wall
 * that matches the true offset within tolerance. Sample grids of the surface and its exact offset
 * are compared cell by cell for folding, then a spline is fitted through the offset grid and
 * measured between the grid points. If it strays too far, the grid is doubled and the work starts
 * over. Sides that are neither closed nor shrunk to a point are then continued a little past the
 * domain and the wall is fitted again. The outcome is a wall, a collapse when the offset folds
 * over, or an error.
 */
#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/offset/offset_walls.hpp"
#include "quillmont-anvilcrest/spline_fits/free_form_wall_fit.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest::offset_detail {
namespace {

KernelError wall_error(std::string_view text) {
    return KernelError{KernelError::Shell{text}};
}

// Gives the span ends in rising order: lo, the interior knots, hi. A knot within a billionth of
// the range of its predecessor or of hi is dropped, so a repeated knot yields one break and no
// empty span: {0.5, 0.5} on 0..1 gives {0, 0.5, 1}.
std::vector<double> span_breaks(const std::vector<double>& interior, double lo, double hi) {
    std::vector<double> out{lo};
    const double e = (hi - lo) * 1e-9;
    for (const double x : interior) {
        if (x > out.back() + e && x < hi - e) out.push_back(x);
    }
    out.push_back(hi);
    return out;
}

// Cuts each span into k equal parts and keeps the breaks as grid lines, so no grid cell straddles
// a knot. {0, 0.5, 1} with k = 2 gives {0, 0.25, 0.5, 0.75, 1}.
std::vector<double> subdivide_spans(const std::vector<double>& breaks, int k) {
    std::vector<double> out{breaks.front()};
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int j = 1; j <= k; ++j) out.push_back(breaks[i] + j * (breaks[i + 1] - breaks[i]) / k);
    }
    return out;
}

// The point of a plain B-spline's span s at x, continued past the span's knots.
Vec3 de_boor_in_span(const Vec3* P, std::size_t stride, const std::vector<double>& t, std::size_t p,
                     std::size_t s, double x) {
    // Room for p + 1 points, so the degree must not exceed 7.
    Vec3 d[8];
    for (std::size_t j = 0; j <= p; ++j) d[j] = P[(s - p + j) * stride];
    for (std::size_t r = 1; r <= p; ++r) {
        // j runs downwards because d[j - 1] must still hold the previous round's value when d[j]
        // is overwritten.
        for (std::size_t j = p; j >= r; --j) {
            const double den = t[s + 1 + j - r] - t[s - p + j];
            // alpha is deliberately not clamped to 0..1; that is what carries the polynomial past
            // its knots. For a line on knots 0, 0, 1, 1 with s = 1, x = 1.02 gives -0.02 of the
            // first pole and 1.02 of the second. A zero-width knot interval takes alpha 0 and
            // avoids the division.
            const double alpha = den > 0.0 ? (x - t[s - p + j]) / den : 0.0;
            d[j] = d[j - 1] * (1.0 - alpha) + d[j] * alpha;
        }
    }
    return d[p];
}

// Picks the span whose polynomial serves x, with the first and last spans reaching outwards
// without limit. With degree 3, 5 poles and knots 0,0,0,0,0.5,1,1,1,1, x = -0.02 gives span 3 and
// x = 1.02 gives span 4.
std::size_t continued_span(const std::vector<double>& knots, std::size_t degree, std::size_t count,
                           double x) {
    for (std::size_t i = degree + 1; i <= count - 1; ++i) {
        if (x < knots[i]) return i - 1;
    }
    return count - 1;
}

// What check() found: the largest distance between fit and exact offset, and whether a normal of
// the fit turned against the source surface.
struct FitCheck {
    double deviation = 0.0;
    bool folds = false;
};

// One offset job. run() fills the domain limits, then scale_, then domain_, and the order matters
// because side_flags() reads the limits and scale_. The source surface is held by reference and
// must outlive the object.
class FreeFormOffset {
public:
    FreeFormOffset(const NurbsSurface& s, double d, double tol) : s_(s), d_(d), tol_(tol) {}

    KernelResult<OffsetWall> run() {
        const auto& ku = s_.knots_u;
        const auto& kv = s_.knots_v;
        // A surface read from a file may carry knot vectors too short for its poles.
        if (s_.degree_u < 1 || s_.degree_v < 1 || s_.count_u <= s_.degree_u ||
            s_.count_v <= s_.degree_v || ku.size() < s_.count_u + s_.degree_u + 1 ||
            kv.size() < s_.count_v + s_.degree_v + 1 ||
            s_.poles.size() != s_.count_u * s_.count_v) {
            return tl::unexpected(wall_error("a free-form wall has no area to offset"));
        }
        u0_ = ku[s_.degree_u];
        u1_ = ku[s_.count_u];
        v0_ = kv[s_.degree_v];
        v1_ = kv[s_.count_v];
        // Written as negated comparisons so that limits that are not numbers are refused too.
        if (!(u1_ > u0_) || !(v1_ > v0_)) {
            return tl::unexpected(wall_error("a free-form wall has no area to offset"));
        }
        const auto [iu, iv] = nurbs_surface_interior_knots(s_);
        const auto bu = span_breaks(iu, u0_, u1_);
        const auto bv = span_breaks(iv, v0_, v1_);
        scale_ = 1.0;
        // The farthest pole from the origin, at least 1, sets the size against which lengths are
        // judged as zero.
        for (const Vec3& p : s_.poles) scale_ = std::max(scale_, length(p));
        domain_ = side_flags();
        // A direction with only one span gives few grid lines, so the first grid is denser then: 4
        // parts per span instead of 2.
        int k = std::min(bu.size(), bv.size()) - 1 == 1 ? 4 : 2;
        // Deviation is only sampled, so a quarter of the tolerance is demanded and the rest is
        // margin for what lies between the samples.
        const double target = tol_ * 0.25;
        while (true) {
            const auto us = subdivide_spans(bu, k);
            const auto vs = subdivide_spans(bv, k);
            // This bound ends the refinement. A surface of one span each way has k + 1 lines per
            // direction: k = 256 gives 257 and is tried, k = 512 gives 513 and is refused.
            if (us.size() > 400 || vs.size() > 400) {
                return tl::unexpected(
                    wall_error("a free-form wall's offset cannot be matched within the tolerance"));
            }
            std::vector<std::vector<Vec3>> S(us.size()), O(us.size());
            for (std::size_t i = 0; i < us.size(); ++i) {
                for (const double v : vs) {
                    S[i].push_back(nurbs_surface_point(s_, us[i], v));
                    O[i].push_back(exact(us[i], v));
                }
            }
            for (std::size_t i = 0; i + 1 < us.size(); ++i) {
                for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
                    // Compares a cell's area vector on the source with that of the same cell on
                    // the offset. On a wall curved at radius 5 in one direction, offsetting 4
                    // towards the centre scales the vector by about 0.2, while offsetting 6 scales
                    // it by about -0.2, which means the cell has turned over. Cells without area
                    // on the source, as at a pole, have no direction to compare and are skipped.
                    const Vec3 c = cross(S[i + 1][j] - S[i][j], S[i][j + 1] - S[i][j]);
                    const Vec3 c2 = cross(O[i + 1][j] - O[i][j], O[i][j + 1] - O[i][j]);
                    if (!(length(c) > 1e-12 * scale_ * scale_)) continue;
                    if (dot(c, c2) <= 1e-6 * length_squared(c)) return folds();
                }
            }
            auto first = fit_free_form_wall(domain_, us, vs, O);
            if (!first) return tl::unexpected(first.error());
            const FitCheck c1 = check(*first, us, vs);
            if (c1.folds) return folds();
            if (c1.deviation > target) {
                k *= 2;
                continue;
            }
            // With every side closed or a pole there is nothing to extend, and the first fit is
            // the wall.
            if (std::none_of(domain_.sides.begin(), domain_.sides.end(),
                             [](bool b) { return b; })) {
                return OffsetWall{Surface{Surface::Nurbs{std::move(*first)}}};
            }
            const auto eu = extend(us, u1_ - u0_, domain_.sides[0], domain_.sides[1]);
            const auto ev = extend(vs, v1_ - v0_, domain_.sides[2], domain_.sides[3]);
            std::vector<std::vector<Vec3>> grid(eu.size());
            for (std::size_t i = 0; i < eu.size(); ++i) {
                for (const double v : ev) {
                    // The source gives exact points only within its own domain, so points in the
                    // margin come from the first fit's end pieces.
                    const bool inside = eu[i] >= u0_ && eu[i] <= u1_ && v >= v0_ && v <= v1_;
                    grid[i].push_back(inside ? exact(eu[i], v) : continued(*first, eu[i], v));
                }
            }
            auto second = fit_free_form_wall(domain_, eu, ev, std::move(grid));
            if (!second) return tl::unexpected(second.error());
            // Measured on the original grid lines, so the margin does not count, but the refit
            // must still match the exact offset inside.
            const FitCheck c2 = check(*second, us, vs);
            if (c2.folds) return folds();
            if (c2.deviation <= target)
                return OffsetWall{Surface{Surface::Nurbs{std::move(*second)}}};
            k *= 2;
        }
    }

private:
    // Folding is reported as a successful result holding a collapse, which callers must tell apart
    // from an error.
    static KernelResult<OffsetWall> folds() {
        return OffsetWall{OffsetWall::Collapsed{"too thick: a free-form wall's offset folds over"}};
    }

    Vec3 exact(double u, double v) const {
        return nurbs_surface_point(s_, u, v) + nurbs_surface_normal(s_, u, v) * d_;
    }

    // Flags the sides that may be extended, in the order low u, high u, low v, high v. A direction
    // whose two ends coincide at nine samples is closed and keeps both flags false; otherwise a
    // side is flagged unless it is a pole. A tube closed in u with two open rims gets false,
    // false, true, true.
    FreeFormWallDomain side_flags() const {
        FreeFormWallDomain dom{{}, u0_, u1_, v0_, v1_};
        auto along = [](double a, double b, int i) { return a + (b - a) * i / 8.0; };
        bool closed_u = true, closed_v = true;
        for (int i = 0; i <= 8 && closed_u; ++i) {
            const double v = along(v0_, v1_, i);
            closed_u = distance(nurbs_surface_point(s_, u0_, v), nurbs_surface_point(s_, u1_, v)) <=
                       1e-9 * scale_;
        }
        for (int i = 0; i <= 8 && closed_v; ++i) {
            const double u = along(u0_, u1_, i);
            closed_v = distance(nurbs_surface_point(s_, u, v0_), nurbs_surface_point(s_, u, v1_)) <=
                       1e-9 * scale_;
        }
        // Whether a whole side lies in one point, judged at nine samples against its first. A
        // distance that is not a number counts as not a pole.
        auto pole = [&](bool fixed_u, double at) {
            const Vec3 first =
                fixed_u ? nurbs_surface_point(s_, at, v0_) : nurbs_surface_point(s_, u0_, at);
            for (int i = 0; i <= 8; ++i) {
                const Vec3 p = fixed_u ? nurbs_surface_point(s_, at, along(v0_, v1_, i))
                                       : nurbs_surface_point(s_, along(u0_, u1_, i), at);
                if (!(distance(p, first) <= 1e-12 * scale_)) return false;
            }
            return true;
        };
        if (!closed_u) {
            dom.sides[0] = !pole(true, u0_);
            dom.sides[1] = !pole(true, u1_);
        }
        if (!closed_v) {
            dom.sides[2] = !pole(false, v0_);
            dom.sides[3] = !pole(false, v1_);
        }
        return dom;
    }

    // Tests cell centres and the midpoints of cell edges, which lie farthest from the grid points
    // the fit was built on. Normals are compared at centres only, since these stay off the sides,
    // where a pole may leave no definite normal.
    FitCheck check(const NurbsSurface& F, const std::vector<double>& us,
                   const std::vector<double>& vs) const {
        FitCheck out;
        auto test = [&](double u, double v, bool centre) {
            if (!(u >= u0_ && u <= u1_ && v >= v0_ && v <= v1_)) return;
            const double dev = distance(nurbs_surface_point(F, u, v), exact(u, v));
            if (!std::isnan(dev)) out.deviation = std::max(out.deviation, dev);
            if (centre &&
                dot(nurbs_surface_normal(F, u, v), nurbs_surface_normal(s_, u, v)) < 0.0) {
                out.folds = true;
            }
        };
        for (std::size_t i = 0; i < us.size(); ++i) {
            for (std::size_t j = 0; j < vs.size(); ++j) {
                const bool has_u = i + 1 < us.size();
                const bool has_v = j + 1 < vs.size();
                const double mu = has_u ? (us[i] + us[i + 1]) * 0.5 : 0.0;
                const double mv = has_v ? (vs[j] + vs[j + 1]) * 0.5 : 0.0;
                if (has_u && has_v) test(mu, mv, true);
                if (has_u) test(mu, vs[j], false);
                if (has_v) test(us[i], mv, false);
            }
        }
        return out;
    }

    // Adds a margin of 2% of the width at the chosen ends, in steps no wider than the neighbouring
    // spacing but between 1 and 16 of them. Width 1 and spacing 0.008 give 0.02 / 0.008 = 2.5, so
    // 3 steps. Needs at least two values in s; the result stays in rising order.
    static std::vector<double> extend(const std::vector<double>& s, double width, bool low,
                                      bool high) {
        const double l = width * 0.02;
        auto steps = [&](double spacing) {
            const double m = std::ceil(l / spacing);
            if (!(m >= 1.0)) return 1;
            return static_cast<int>(std::min(m, 16.0));
        };
        std::vector<double> out;
        if (low) {
            const int m = steps(s[1] - s[0]);
            for (int q = m; q >= 1; --q) out.push_back(s.front() - l * q / m);
        }
        out.insert(out.end(), s.begin(), s.end());
        if (high) {
            const int m = steps(s[s.size() - 1] - s[s.size() - 2]);
            for (int q = 1; q <= m; ++q) out.push_back(s.back() + l * q / m);
        }
        return out;
    }

    // The fit's end pieces continued past its domain, the poles taken as plain points.
    static Vec3 continued(const NurbsSurface& F, double u, double v) {
        const std::size_t su = continued_span(F.knots_u, F.degree_u, F.count_u, u);
        const std::size_t sv = continued_span(F.knots_v, F.degree_v, F.count_v, v);
        Vec3 rows[8];
        // Evaluates along v first, one point for each of the degree_u + 1 pole rows that act on
        // u's span, then runs those points along u. Poles are stored row by row with v running
        // fastest, hence the offset i * F.count_v.
        for (std::size_t r = 0; r <= F.degree_u; ++r) {
            const std::size_t i = su - F.degree_u + r;
            rows[r] = de_boor_in_span(&F.poles[i * F.count_v], 1, F.knots_v, F.degree_v, sv, v);
        }
        // The rows stand at indices su - p .. su of a list the span walk reads by absolute index.
        std::vector<Vec3> column(F.count_u);
        for (std::size_t r = 0; r <= F.degree_u; ++r) column[su - F.degree_u + r] = rows[r];
        return de_boor_in_span(column.data(), 1, F.knots_u, F.degree_u, su, u);
    }

    const NurbsSurface& s_;
    double d_;
    double tol_;
    double u0_ = 0, u1_ = 0, v0_ = 0, v1_ = 0;
    double scale_ = 1.0;
    FreeFormWallDomain domain_;
};

}  // namespace

KernelResult<OffsetWall> offset_free_form_wall(const NurbsSurface& surface, double d,
                                               double tolerance) {
    return FreeFormOffset(surface, d, tolerance).run();
}

}  // namespace quillmont::anvilcrest::offset_detail
