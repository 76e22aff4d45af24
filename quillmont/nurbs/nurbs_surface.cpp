/*
 * Evaluates rational tensor-product B-spline surfaces with de Boor's triangle in homogeneous
 * coordinates: first along v over the pole rows that reach the point, then along u over the
 * resulting row points, dividing by the weight last. Point, derivative and isocurve functions test
 * validity first, because the helpers index knots and poles unchecked. Surfaces of degree 3 or
 * less in both directions run loops fixed at compile time, others a generic path.
 * NurbsSurfacePoints keeps u factors and row points between calls, so evaluating changes its
 * state. Normals are built on the derivatives.
 */
#include "quillmont/nurbs/nurbs_surface.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "quillmont/fault.hpp"
#include "quillmont/nurbs/homogeneous.hpp"

namespace quillmont {

using nurbs_detail::homogeneous;
using nurbs_detail::kTiny;
using nurbs_detail::Packed;
using nurbs_detail::PointScratch;

namespace {

// Poles lie row by row, with i counting along u and j along v. With count_v = 4, pole (2, 1) is at
// index 2·4 + 1 = 9. The index is not checked here.
HomogeneousPoint pole_at(const NurbsSurface& s, std::uint64_t i, std::uint64_t j) {
    const std::uint64_t index = i * s.count_v + j;
    return homogeneous(s.poles[index], s.weights[index]);
}

// A NaN x fails both comparisons and comes back unchanged. With lo > hi, any other x ends at hi,
// because the second test runs last.
double clamp_into(double x, double lo, double hi) {
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

// A valid surface with its parameters clamped into the domain and their spans.
struct Located {
    // The parameters after clamping. NurbsSurfacePoints fills u with the raw value instead, which
    // works because the row pass reads just v and the two spans.
    double u;
    double v;
    // Users compute su − degree_u and sv − degree_v in unsigned arithmetic to reach the first pole
    // involved, so a span must not be below its degree.
    std::size_t su;
    std::size_t sv;
};

// Needs a surface that passed nurbs_surface_is_valid: the knot lists are read through raw pointers
// at the degree and at the count.
Located locate(const NurbsSurface& s, double u, double v) {
    const double* U = s.knots_u.data();
    const double* V = s.knots_v.data();
    u = clamp_into(u, U[s.degree_u], U[s.count_u]);
    v = clamp_into(v, V[s.degree_v], V[s.count_v]);
    // The span search takes the index of the last pole, hence count − 1; validity guarantees a
    // count of at least 2, so this cannot wrap.
    return {u, v, nurbs_detail::find_span(s.count_u - 1, s.degree_u, u, U),
            nurbs_detail::find_span(s.count_v - 1, s.degree_v, v, V)};
}

// Row pass: row point r (pole row su − p + r) is that row evaluated at v. All rows share the
// triangle's factors in v.
void row_points(const NurbsSurface& s, const Located& at, Packed* rows) {
    const std::size_t p = s.degree_u;
    const std::size_t q = s.degree_v;
    nurbs_detail::shared_triangle(
        q, at.sv, at.v, s.knots_v.data(), p + 1,
        [&](std::size_t r, Packed* h, auto d) {
            // First pole of row r within the block the triangle needs. For p = q = 2, su = 4, sv =
            // 3 and count_v = 5, row 0 starts at 2·5 + 1 = 11 and row 1 at 16.
            const std::size_t base = (at.su - p + r) * s.count_v + (at.sv - q);
            const Vec3* P = s.poles.data() + base;
            const double* W = s.weights.data() + base;
            for (std::size_t c = 0; c <= d; ++c) h[c] = nurbs_detail::pack_weighted(P[c], W[c]);
        },
        rows);
}

// The u pass over the row points: the surface point in homogeneous form.
Packed u_pass(const NurbsSurface& s, const Located& at, const Packed* rows) {
    Packed out;
    nurbs_detail::shared_triangle(
        s.degree_u, at.su, at.u, s.knots_u.data(), 1,
        [&](std::size_t, Packed* h, auto d) {
            // The triangle works on this copy, so the caller's rows stay intact and can serve a
            // second u in the same span.
            for (std::size_t r = 0; r <= d; ++r) h[r] = rows[r];
        },
        &out);
    return out;
}

// Calls f(Degree<d>{}) for d = 1, 2 or 3.
template <class F>
decltype(auto) with_small_degree(std::size_t d, F&& f) {
    using nurbs_detail::Degree;
    // Any degree other than 1 or 2 is treated as 3, so callers must have excluded 0 and degrees
    // above 3. The three calls must also return one and the same type, since the return type is
    // deduced.
    if (d == 1) return f(Degree<1>{});
    if (d == 2) return f(Degree<2>{});
    return f(Degree<3>{});
}

// The row points for degrees known at compile time: row_points with every loop laid out, so
// the rows stay in registers (the same operations, so the same bits).
template <std::size_t P, std::size_t Q>
[[gnu::always_inline]] inline std::array<Packed, P + 1> rows_of_degrees(const NurbsSurface& s,
                                                                        const Located& at,
                                                                        nurbs_detail::Degree<Q> q) {
    // The factors depend on v and its span but not on the row, so they are filled once and applied
    // to P + 1 rows.
    std::array<double, nurbs_detail::alpha_count(Q)> alpha_v;
    nurbs_detail::fill_alphas(alpha_v.data(), q, at.sv, at.v, s.knots_v.data());
    // Start of the (P + 1) × (Q + 1) block of poles that influence this point; neighbouring rows
    // of the block are count_v entries apart.
    const Vec3* poles = s.poles.data() + (at.su - P) * s.count_v + (at.sv - Q);
    const double* weights = s.weights.data() + (at.su - P) * s.count_v + (at.sv - Q);
    std::array<Packed, P + 1> rows;
    for (std::size_t r = 0; r <= P; ++r) {
        std::array<Packed, Q + 1> h;
        for (std::size_t c = 0; c <= Q; ++c) {
            h[c] = nurbs_detail::pack_weighted(poles[c], weights[c]);
        }
        nurbs_detail::apply_alphas(h.data(), q, alpha_v.data());
        // The triangle works in place and leaves its result in the last entry; the other entries
        // of h are intermediate values.
        rows[r] = h[Q];
        poles += s.count_v;
        weights += s.count_v;
    }
    return rows;
}

// u_pass over those rows, laid out likewise, and the projection.
template <std::size_t P>
[[gnu::always_inline]] inline Vec3 finish_in_u(const NurbsSurface& s, const Located& at,
                                               std::array<Packed, P + 1> rows,
                                               nurbs_detail::Degree<P> p) {
    // The rows arrive by value because the triangle overwrites them. nurbs_surface_point_pair
    // relies on this when it passes the same rows for two parameters.
    std::array<double, nurbs_detail::alpha_count(P)> alpha_u;
    nurbs_detail::fill_alphas(alpha_u.data(), p, at.su, at.u, s.knots_u.data());
    nurbs_detail::apply_alphas(rows.data(), p, alpha_u.data());
    return nurbs_detail::project(rows[P]);
}

// The p scaled differences p·(P_i − P_{i−1})/(knots[span + i] − knots[span + i − p]) of a
// direction's p + 1 triangle points (zero across coincident knots).
inline void scaled_differences(const Packed* pts, std::size_t p, std::size_t span,
                               const double* knots, Packed* diffs) {
    // For p = 2, knots 0 0 0 1 1 1 and span 2, the divisors are knots[3] − knots[1] = 1 and
    // knots[4] − knots[2] = 1, so both differences are scaled by 2.
    const double dp = static_cast<double>(p);
    for (std::size_t i = 1; i <= p; ++i) {
        const double d = knots[span + i] - knots[span + i - p];
        // A vanishing knot distance would turn the factor into infinity or NaN and spoil the whole
        // derivative. A NaN distance fails this test too and gives a zero difference.
        if (std::fabs(d) > kTiny) {
            const double f = dp / d;
            diffs[i - 1] = {f * (pts[i].xy - pts[i - 1].xy), f * (pts[i].zw - pts[i - 1].zw)};
        } else {
            diffs[i - 1] = Packed{nurbs_detail::Lanes{0.0, 0.0}, nurbs_detail::Lanes{0.0, 0.0}};
        }
    }
}

// The first partial along a direction from the p + 1 points of its de Boor triangle:
// the degree p − 1 triangle over the scaled differences, on the knots shifted by one.
HomogeneousPoint derivative_of(const Packed* pts, std::size_t p, std::size_t span, double t,
                               const double* knots) {
    // Dropping the first knot moves each index down by one, so (knots + 1)[span − 1] is still
    // knots[span] and t stays in the same interval. The result is the derivative of the
    // homogeneous point, not yet of the projected one. For p = 1 the triangle has degree 0 and the
    // single difference is the answer.
    Packed out;
    nurbs_detail::shared_triangle(
        p - 1, span - 1, t, knots + 1, 1,
        [&](std::size_t, Packed* diffs, auto) { scaled_differences(pts, p, span, knots, diffs); },
        &out);
    return nurbs_detail::unpack(out);
}

// derivative_of for a degree known at compile time, laid out in full.
template <std::size_t P>
[[gnu::always_inline]] inline HomogeneousPoint derivative_of(const Packed* pts,
                                                             nurbs_detail::Degree<P>,
                                                             std::size_t span, double t,
                                                             const double* knots) {
    // P is at least 1 here, so the array is never empty; the differences go to a separate buffer
    // and the triangle points are left unchanged.
    std::array<Packed, P> diffs;
    scaled_differences(pts, P, span, knots, diffs.data());
    std::array<double, nurbs_detail::alpha_count(P - 1)> alpha;
    nurbs_detail::fill_alphas(alpha.data(), nurbs_detail::Degree<P - 1>{}, span - 1, t,
                              knots + 1);
    nurbs_detail::apply_alphas(diffs.data(), nurbs_detail::Degree<P - 1>{}, alpha.data());
    return nurbs_detail::unpack(diffs[P - 1]);
}

// Quotient rule for S = A/w: S′ = (A′ − w′·S)/w. With A′.x = 6, w′ = 1, S.x = 2 and w = 2 this
// gives (6 − 2)/2 = 2. The caller must have ruled out a weight near zero.
Vec3 partial(const HomogeneousPoint& d, const Vec3& s, double w) {
    return Vec3{(d.x - d.w * s.x) / w, (d.y - d.w * s.y) / w, (d.z - d.w * s.z) / w};
}

// Both indices of a direction's domain exist in its knot list.
bool has_domain(std::span<const double> knots, std::uint64_t degree, std::uint64_t count) {
    // Compares instead of subtracting, so an empty list simply fails. This lets the domain and
    // interior-knot functions take surfaces that were never validated.
    return degree < knots.size() && count < knots.size();
}

// Gives the distinct break values strictly inside the domain, in list order. For degree 2, count 5
// and knots 0 0 0 0.5 0.5 1 1 1 the result is the single value 0.5.
std::vector<double> interior_of(std::span<const double> knots, std::uint64_t degree,
                                std::uint64_t count) {
    std::vector<double> kept;
    if (!has_domain(knots, degree, count)) return kept;
    const double lo = knots[degree];
    const double hi = knots[count];
    // The tolerance scales with the domain length: 1e-9 for a domain of 0 to 1, 1e-8 for 0 to 10.
    // Knots this close to an end count as the end.
    const double e = std::fabs(hi - lo) * 1e-9;
    for (const double k : knots) {
        // Only the last kept value is compared, which merges repeats in a sorted list; in an
        // unsorted list a value can appear twice. Of several nearly equal knots the first is kept,
        // and NaN knots fail the comparisons.
        if (lo + e < k && k < hi - e && (kept.empty() || std::fabs(k - kept.back()) > e)) {
            kept.push_back(k);
        }
    }
    return kept;
}

// 2^24 = 16777216 poles, for example 4096 by 4096, which is still accepted because the limit test
// is strict.
constexpr std::size_t kMaxSumPoles = std::size_t{1} << 24;

// A common nonzero weight cancels in the projection, so a curve that passes can be treated as
// non-rational. An empty list counts as uniform.
bool weights_uniform(const NurbsCurve& c) {
    if (c.weights.empty()) return true;
    const double w0 = c.weights.front();
    // max_num ignores a NaN w0: the tolerance is then 1e-12.
    const double tol = max_num(std::fabs(w0), 1.0) * 1e-12;
    for (const double w : c.weights) {
        // The tolerance is relative above 1 and absolute below: w0 = 1000 allows 1e-9, w0 = 0.5
        // allows 1e-12. Written as a negated comparison so that a NaN weight, or a NaN w0, makes
        // the answer false.
        if (!(std::fabs(w - w0) <= tol)) return false;
    }
    return true;
}

}  // namespace

NurbsSurface nurbs_surface_new(std::uint64_t degree_u, std::uint64_t degree_v,
                               std::uint64_t count_u, std::uint64_t count_v,
                               std::vector<Vec3> poles, std::optional<std::vector<double>> weights,
                               std::vector<double> knots_u, std::vector<double> knots_v) {
    NurbsSurface s;
    // Must run before the poles are moved on the next line, because the default list takes its
    // length from them. A supplied list of the wrong length is stored as it is and rejected later
    // by nurbs_surface_is_valid.
    s.weights = weights ? std::move(*weights) : std::vector<double>(poles.size(), 1.0);
    s.poles = std::move(poles);
    s.knots_u = std::move(knots_u);
    s.knots_v = std::move(knots_v);
    s.degree_u = degree_u;
    s.degree_v = degree_v;
    s.count_u = count_u;
    s.count_v = count_v;
    return s;
}

// Tests degrees, counts and list lengths only; knot order, NaN values and weight signs go
// unchecked. The evaluators rely on these length relations for their raw pointer access.
bool nurbs_surface_is_valid(const NurbsSurface& s) {
    if (s.degree_u == 0 || s.degree_v == 0) return false;
    if (s.count_u <= s.degree_u || s.count_v <= s.degree_v) return false;
    // A product that wraps around must not pass for the pole count.
    std::uint64_t total = 0;
    // For example, two counts of 2^32 would wrap to a total of 0 and match empty pole and weight
    // lists.
    if (__builtin_mul_overflow(s.count_u, s.count_v, &total)) return false;
    if (s.poles.size() != total || s.weights.size() != total) return false;
    // Both counts are now at most the pole count and exceed their degrees, so the sums below
    // cannot overflow.
    return s.knots_u.size() == s.degree_u + s.count_u + 1 &&
           s.knots_v.size() == s.degree_v + s.count_v + 1;
}

// Each direction is handled separately: one with too short a knot list keeps the default values
// while the other is still filled. With degree 2, count 4 and knots 0 0 0 0.5 1 1 1 the range is
// knots[2] = 0 to knots[4] = 1.
NurbsSurfaceDomain nurbs_surface_domain(const NurbsSurface& s) {
    NurbsSurfaceDomain d;
    if (has_domain(s.knots_u, s.degree_u, s.count_u)) {
        d.u0 = s.knots_u[s.degree_u];
        d.u1 = s.knots_u[s.count_u];
    }
    if (has_domain(s.knots_v, s.degree_v, s.count_v)) {
        d.v0 = s.knots_v[s.degree_v];
        d.v1 = s.knots_v[s.count_v];
    }
    return d;
}

Vec3 nurbs_surface_point(const NurbsSurface& s, double u, double v) {
    // locate indexes without checks, so an invalid surface has to leave here; it gives its first
    // pole, or a default point without poles.
    if (!nurbs_surface_is_valid(s)) return s.poles.empty() ? Vec3{} : s.poles.front();
    const Located at = locate(s, u, v);
    if (s.degree_u <= 3 && s.degree_v <= 3) {
        // The nested calls turn both run-time degrees into template arguments, giving nine
        // combinations of P and Q.
        return with_small_degree(s.degree_u, [&](auto p) {
            return with_small_degree(s.degree_v, [&](auto q) {
                return finish_in_u(s, at, rows_of_degrees<decltype(p)::value>(s, at, q), p);
            });
        });
    }
    PointScratch rows(s.degree_u + 1);
    row_points(s, at, rows.data());
    return nurbs_detail::project(u_pass(s, at, rows.data()));
}

// Chooses the evaluation function once from the surface's validity and degrees, so these must not
// change afterwards. For an invalid surface, or a degree above 32, evaluate_ keeps its initial
// value.
NurbsSurfacePoints::NurbsSurfacePoints(const NurbsSurface& surface) : surface_(surface) {
    if (!nurbs_surface_is_valid(surface)) return;
    if (surface.degree_u <= 3 && surface.degree_v <= 3) {
        evaluate_ = with_small_degree(surface.degree_u, [&](auto p) {
            return with_small_degree(surface.degree_v, [&](auto q) {
                return &NurbsSurfacePoints::evaluate<decltype(p)::value, decltype(q)::value>;
            });
        });
    } else if (surface.degree_u <= 32 && surface.degree_v <= 32) {
        evaluate_ = &NurbsSurfacePoints::evaluate_any;
        // Flat storage for the generic path, one block per entry: the u factors in one list, and
        // degree_u + 1 row points of four doubles in the other. For degree_u = 5 a row block holds
        // 6·4 = 24 doubles.
        any_alpha_.resize(kEntries * nurbs_detail::alpha_count(surface.degree_u));
        any_rows_.resize(kEntries * (surface.degree_u + 1) * 4);
    }
}

// Evaluates from scratch, neither reading nor filling the kept entries.
Vec3 NurbsSurfacePoints::evaluate_plain(double u, double v) {
    return nurbs_surface_point(surface_, u, v);
}

// Compares bit patterns rather than values: 0 and −0 get separate entries, and a NaN finds its own
// entry again, which == would not allow. Returns kEntries, one past the last index, when there is
// no match.
std::size_t NurbsSurfacePoints::find_u(std::uint64_t bits) const {
    for (std::size_t i = 0; i < u_count_; ++i) {
        if (in_u_[i].bits == bits) return i;
    }
    return kEntries;
}

// Row points depend on v and on which pole rows were used, hence on the span in u but not on u
// itself. Different u in one span therefore share an entry.
std::size_t NurbsSurfacePoints::find_v(std::uint64_t bits, std::size_t su) const {
    for (std::size_t i = 0; i < v_count_; ++i) {
        if (in_v_[i].bits == bits && in_v_[i].su == su) return i;
    }
    return kEntries;
}

// The entry the next new u (v) goes to: the oldest once all are in use.
std::size_t NurbsSurfacePoints::claim_u() {
    const std::size_t i = u_next_;
    // Only entries below the count are searched, so slots that were never filled cannot match. The
    // count grows to kEntries and stays there, while the next index wraps to 0.
    u_count_ = std::max(u_count_, i + 1);
    u_next_ = (i + 1) % kEntries;
    return i;
}

// Works like claim_u on its own counters. A v entry stores the span value, not the index of a u
// entry, so it stays usable after that u entry is overwritten.
std::size_t NurbsSurfacePoints::claim_v() {
    const std::size_t i = v_next_;
    v_count_ = std::max(v_count_, i + 1);
    v_next_ = (i + 1) % kEntries;
    return i;
}

// The steps of nurbs_surface_point, with the factors in u and the row points taken from the
// entries when their parameters' bits (and the span in u) match.
template <std::size_t P, std::size_t Q>
Vec3 NurbsSurfacePoints::evaluate(double u, double v) {
    using nurbs_detail::Degree;
    using nurbs_detail::Lanes;
    const NurbsSurface& s = surface_;
    const std::uint64_t ub = std::bit_cast<std::uint64_t>(u);
    const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);

    std::size_t iu = find_u(ub);
    if (iu == kEntries) {
        iu = claim_u();
        const double* U = s.knots_u.data();
        const double cu = clamp_into(u, U[P], U[s.count_u]);
        // The key is the raw parameter, so a hit skips clamping and the span search. Two different
        // parameters beyond the same end get separate entries with equal factors.
        in_u_[iu].bits = ub;
        in_u_[iu].su = nurbs_detail::find_span(s.count_u - 1, P, cu, U);
        nurbs_detail::fill_alphas(in_u_[iu].alpha.data(), Degree<P>{}, in_u_[iu].su, cu, U);
    }
    const InU& in_u = in_u_[iu];

    std::size_t iv = find_v(vb, in_u.su);
    std::array<Packed, P + 1> rows;
    if (iv == kEntries) {
        iv = claim_v();
        const double* V = s.knots_v.data();
        const double cv = clamp_into(v, V[Q], V[s.count_v]);
        // The raw u goes in here because rows_of_degrees reads only su, sv and v.
        const Located at{u, cv, in_u.su, nurbs_detail::find_span(s.count_v - 1, Q, cv, V)};
        rows = rows_of_degrees<P>(s, at, Degree<Q>{});
        InV& in_v = in_v_[iv];
        in_v.bits = vb;
        in_v.su = in_u.su;
        for (std::size_t r = 0; r <= P; ++r) {
            // Saved as x, y, z, w before the u triangle below overwrites rows; saving later would
            // keep intermediate values that are wrong for another u.
            in_v.rows[r] = {rows[r].xy[0], rows[r].xy[1], rows[r].zw[0], rows[r].zw[1]};
        }
    } else {
        for (std::size_t r = 0; r <= P; ++r) {
            const auto& h = in_v_[iv].rows[r];
            rows[r] = {Lanes{h[0], h[1]}, Lanes{h[2], h[3]}};
        }
    }
    nurbs_detail::apply_alphas(rows.data(), Degree<P>{}, in_u.alpha.data());
    return nurbs_detail::project(rows[P]);
}

// The generic path of nurbs_surface_point (row_points, then u_pass) with the same reuse.
Vec3 NurbsSurfacePoints::evaluate_any(double u, double v) {
    using nurbs_detail::Lanes;
    const NurbsSurface& s = surface_;
    const std::size_t p = s.degree_u;
    const std::size_t q = s.degree_v;
    const std::size_t alphas = nurbs_detail::alpha_count(p);
    const std::uint64_t ub = std::bit_cast<std::uint64_t>(u);
    const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);

    std::size_t iu = find_u(ub);
    if (iu == kEntries) {
        iu = claim_u();
        const double* U = s.knots_u.data();
        const double cu = clamp_into(u, U[p], U[s.count_u]);
        in_u_[iu].bits = ub;
        in_u_[iu].su = nurbs_detail::find_span(s.count_u - 1, p, cu, U);
        // Block iu of the flat factor list; the triangle below reads it at the same offset, on a
        // hit as well as after a fill.
        nurbs_detail::fill_alphas(any_alpha_.data() + iu * alphas, p, in_u_[iu].su, cu, U);
    }
    const std::size_t su = in_u_[iu].su;

    std::size_t iv = find_v(vb, su);
    PointScratch rows(p + 1);
    if (iv == kEntries) {
        iv = claim_v();
        const double* V = s.knots_v.data();
        const double cv = clamp_into(v, V[q], V[s.count_v]);
        row_points(s, Located{u, cv, su, nurbs_detail::find_span(s.count_v - 1, q, cv, V)},
                   rows.data());
        in_v_[iv].bits = vb;
        in_v_[iv].su = su;
        // Entry iv starts iv·(p + 1)·4 doubles in: for p = 4 and iv = 2 that is 40.
        double* kept = any_rows_.data() + iv * (p + 1) * 4;
        for (std::size_t r = 0; r <= p; ++r, kept += 4) {
            kept[0] = rows[r].xy[0];
            kept[1] = rows[r].xy[1];
            kept[2] = rows[r].zw[0];
            kept[3] = rows[r].zw[1];
        }
    } else {
        const double* kept = any_rows_.data() + iv * (p + 1) * 4;
        for (std::size_t r = 0; r <= p; ++r, kept += 4) {
            rows[r] = {Lanes{kept[0], kept[1]}, Lanes{kept[2], kept[3]}};
        }
    }
    // Runs on the local copy, so the kept row points are still unchanged for the next u.
    nurbs_detail::apply_alphas(rows.data(), p, any_alpha_.data() + iu * alphas);
    return nurbs_detail::project(rows[p]);
}

// Gives the same points as two separate calls, but computes the row points once when both u lie in
// one span.
std::pair<Vec3, Vec3> nurbs_surface_point_pair(const NurbsSurface& s, double u0, double u1,
                                               double v) {
    if (!nurbs_surface_is_valid(s)) {
        return {nurbs_surface_point(s, u0, v), nurbs_surface_point(s, u1, v)};
    }
    const Located a = locate(s, u0, v);
    const Located b = locate(s, u1, v);
    // A different span in u means a different set of pole rows, so nothing can be shared.
    if (a.su != b.su) return {nurbs_surface_point(s, u0, v), nurbs_surface_point(s, u1, v)};
    if (s.degree_u > 3 || s.degree_v > 3) {
        PointScratch rows(s.degree_u + 1);
        row_points(s, a, rows.data());
        return {nurbs_detail::project(u_pass(s, a, rows.data())),
                nurbs_detail::project(u_pass(s, b, rows.data()))};
    }
    return with_small_degree(s.degree_u, [&](auto p) {
        return with_small_degree(s.degree_v, [&](auto q) {
            const auto rows = rows_of_degrees<decltype(p)::value>(s, a, q);
            return std::pair{finish_in_u(s, a, rows, p), finish_in_u(s, b, rows, p)};
        });
    });
}

namespace {

// The partials from the point A and the derivatives Au, Av of its homogeneous form.
std::pair<Vec3, Vec3> partials_from(const HomogeneousPoint& A, const HomogeneousPoint& Au,
                                    const HomogeneousPoint& Av) {
    // Divides by A.w unchecked; both callers first return none when its magnitude is not above
    // kTiny.
    const Vec3 S{A.x / A.w, A.y / A.w, A.z / A.w};
    return {partial(Au, S, A.w), partial(Av, S, A.w)};
}

// nurbs_surface_derivs for degrees known at compile time: the row points, the point, the
// column points and both differences triangles with every loop laid out.
template <std::size_t P, std::size_t Q>
std::optional<std::pair<Vec3, Vec3>> derivs_of_degrees(const NurbsSurface& s, const Located& at) {
    using nurbs_detail::Degree;
    const std::array<Packed, P + 1> rows = rows_of_degrees<P>(s, at, Degree<Q>{});
    std::array<double, nurbs_detail::alpha_count(P)> alpha_u;
    nurbs_detail::fill_alphas(alpha_u.data(), Degree<P>{}, at.su, at.u, s.knots_u.data());
    // A copy, because the derivative in u below needs the row points as they were before the
    // triangle.
    std::array<Packed, P + 1> point = rows;
    nurbs_detail::apply_alphas(point.data(), Degree<P>{}, alpha_u.data());
    // Column point c is pole column sv − Q + c evaluated at u. Differencing the columns along v
    // gives the derivative in v, as differencing the rows gives the one in u.
    std::array<Packed, Q + 1> columns;
    const std::size_t first = (at.su - P) * s.count_v + (at.sv - Q);
    for (std::size_t c = 0; c <= Q; ++c) {
        std::array<Packed, P + 1> h;
        for (std::size_t r = 0; r <= P; ++r) {
            const std::size_t index = first + r * s.count_v + c;
            h[r] = nurbs_detail::pack_weighted(s.poles[index], s.weights[index]);
        }
        nurbs_detail::apply_alphas(h.data(), Degree<P>{}, alpha_u.data());
        columns[c] = h[P];
    }
    const HomogeneousPoint A = nurbs_detail::unpack(point[P]);
    // The negated form also catches a NaN weight.
    if (!(std::fabs(A.w) > kTiny)) return std::nullopt;
    return partials_from(
        A, derivative_of(rows.data(), Degree<P>{}, at.su, at.u, s.knots_u.data()),
        derivative_of(columns.data(), Degree<Q>{}, at.sv, at.v, s.knots_v.data()));
}

}  // namespace

// Returns the partial in u first and the partial in v second; none for an invalid surface or a
// vanishing weight at the point.
std::optional<std::pair<Vec3, Vec3>> nurbs_surface_derivs(const NurbsSurface& s, double u,
                                                          double v) {
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    const std::size_t p = s.degree_u;
    const std::size_t q = s.degree_v;
    const Located at = locate(s, u, v);
    if (p <= 3 && q <= 3) {
        return with_small_degree(p, [&](auto dp) {
            return with_small_degree(q, [&](auto dq) {
                return derivs_of_degrees<decltype(dp)::value, decltype(dq)::value>(s, at);
            });
        });
    }

    PointScratch rows(p + 1);
    row_points(s, at, rows.data());

    // The point (from the row points) and the column points C_0 … C_q all run the triangle in
    // u at (su, u): out[0] is the point, out[1 + c] column point c.
    PointScratch out(q + 2);
    // The q + 2 triangles share one set of factors in u. For q = 4 there are six: the point in
    // out[0] and the columns in out[1] to out[5].
    nurbs_detail::shared_triangle(
        p, at.su, at.u, s.knots_u.data(), q + 2,
        [&](std::size_t i, Packed* h, auto d) {
            if (i == 0) {
                for (std::size_t r = 0; r <= d; ++r) h[r] = rows[r];
                return;
            }
            // Triangle i belongs to column point i − 1, because triangle 0 is taken by the point.
            const std::size_t column = at.sv - q + (i - 1);
            for (std::size_t r = 0; r <= d; ++r) {
                const std::size_t index = (at.su - p + r) * s.count_v + column;
                h[r] = nurbs_detail::pack_weighted(s.poles[index], s.weights[index]);
            }
        },
        out.data());
    const HomogeneousPoint A = nurbs_detail::unpack(out[0]);
    if (!(std::fabs(A.w) > kTiny)) return std::nullopt;
    const HomogeneousPoint Au = derivative_of(rows.data(), p, at.su, at.u, s.knots_u.data());
    // Skips out[0], the point itself, so that the q + 1 column points are read.
    const HomogeneousPoint Av = derivative_of(out.data() + 1, q, at.sv, at.v, s.knots_v.data());

    return partials_from(A, Au, Av);
}

std::optional<Vec3> nurbs_surface_cross_normal(const NurbsSurface& s, double u, double v) {
    const auto d = nurbs_surface_derivs(s, u, v);
    if (!d) return std::nullopt;
    const double lu = length(d->first);
    const double lv = length(d->second);
    // None when one partial is negligible beside the other, as at a collapsed edge: lengths 1 and
    // 1e-10 fail since 1e-9 ≥ 1e-10. Two zero partials fail as well, because the test includes
    // equality.
    if (max_num(lu, lv) * 1e-9 >= min_num(lu, lv)) return std::nullopt;
    const Vec3 n = cross(d->first, d->second);
    const double ln = length(n);
    // The cross product's length is lu·lv times the sine of the angle, so this rejects nearly
    // parallel partials. For lengths 2 and 3 the limit is 6e-9.
    if (lu * 1e-9 * lv >= ln) return std::nullopt;
    // Guards the division below; a NaN length also ends here.
    if (!(ln > kNormalizeEpsilon)) return std::nullopt;
    return n / ln;
}

// Tries three things in turn: the normal at the point, the normal at one of eight close
// neighbours, and the cross product of finite differences.
Vec3 nurbs_surface_normal(const NurbsSurface& s, double u, double v) {
    if (const auto n = nurbs_surface_cross_normal(s, u, v)) return *n;

    const NurbsSurfaceDomain d = nurbs_surface_domain(s);
    // A small fraction of the domain; the added 1e-9 keeps the step positive when the domain has
    // zero length. For a domain of 0 to 1 it is 1.0001e-5.
    const double hu = (d.u1 - d.u0) * 1e-5 + 1e-9;
    const double hv = (d.v1 - d.v0) * 1e-5 + 1e-9;
    // The first success wins, so the order matters: neighbours in v come first, then those in u,
    // then the diagonals.
    const double offsets[8][2] = {{0, 1}, {0, -1},  {1, 0},  {-1, 0},
                                  {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& o : offsets) {
        const double uu = clamp_into(u + o[0] * hu, d.u0, d.u1);
        const double vv = clamp_into(v + o[1] * hv, d.v0, d.v1);
        // At a domain edge clamping can bring the neighbour back to the start, where the normal
        // has already failed.
        if (uu == u && vv == v) continue;
        if (const auto n = nurbs_surface_cross_normal(s, uu, vv)) return *n;
    }

    // At an edge one side is clamped and the difference becomes one-sided. It is not divided by
    // the step, since only the direction of the cross product is used.
    const Vec3 du = nurbs_surface_point(s, std::fmin(u + hu, d.u1), v) -
                    nurbs_surface_point(s, std::fmax(u - hu, d.u0), v);
    const Vec3 dv = nurbs_surface_point(s, u, std::fmin(v + hv, d.v1)) -
                    nurbs_surface_point(s, u, std::fmax(v - hv, d.v0));
    return normalize_or(cross(du, dv));
}

std::optional<NurbsCurve> nurbs_surface_isocurve(const NurbsSurface& s, std::optional<double> u,
                                                 std::optional<double> v) {
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    // Exactly one parameter must be given; both or neither gives none.
    if (u.has_value() == v.has_value()) return std::nullopt;
    NurbsCurve curve;
    if (u) {
        const double t = clamp_into(*u, s.knots_u[s.degree_u], s.knots_u[s.count_u]);
        // Fixing u collapses each of the count_v pole columns to one pole, so the curve runs along
        // v and takes that direction's degree and knots. The other branch mirrors this.
        auto [poles, weights] = nurbs_surface_eval_with(s, t, s.degree_u, s.count_u, s.knots_u,
                                                        s.count_v, nurbs_surface_pole_u);
        curve = nurbs_curve_new(s.degree_v, std::move(poles), std::move(weights), s.knots_v);
    } else {
        const double t = clamp_into(*v, s.knots_v[s.degree_v], s.knots_v[s.count_v]);
        auto [poles, weights] = nurbs_surface_eval_with(s, t, s.degree_v, s.count_v, s.knots_v,
                                                        s.count_u, nurbs_surface_pole_v);
        curve = nurbs_curve_new(s.degree_u, std::move(poles), std::move(weights), s.knots_u);
    }
    if (!nurbs_curve_is_valid(curve)) return std::nullopt;
    return curve;
}

// The interior knots in u come first, then those in v; a direction whose knot list is too short
// gives an empty list.
std::pair<std::vector<double>, std::vector<double>> nurbs_surface_interior_knots(
    const NurbsSurface& s) {
    return {interior_of(s.knots_u, s.degree_u, s.count_u),
            interior_of(s.knots_v, s.degree_v, s.count_v)};
}

// Builds the surface A(u) + offset + B(v), with a along u and b along v. Varying weights are
// refused because a single weight per pole pair would not reproduce that sum.
std::optional<NurbsSurface> nurbs_sum_surface(const NurbsCurve& a, const NurbsCurve& b,
                                              const Vec3& offset) {
    if (!weights_uniform(a) || !weights_uniform(b)) return std::nullopt;
    // The result is valid exactly when both curves' degrees, pole and knot counts are; test that
    // before building the product of the pole lists, and refuse a product beyond
    // kMaxSumPoles (two long curves from a file would otherwise ask for unbounded memory).
    const auto shape_ok = [](const NurbsCurve& c) {
        // Weight counts are left out because the result gets new weights of 1.0. The pole test
        // comes before the sum for the knot count.
        return c.degree > 0 && c.poles.size() > c.degree &&
               c.knots.size() == c.poles.size() + c.degree + 1;
    };
    if (!shape_ok(a) || !shape_ok(b)) return std::nullopt;
    std::size_t count = 0;
    if (__builtin_mul_overflow(a.poles.size(), b.poles.size(), &count) || count > kMaxSumPoles) {
        return std::nullopt;
    }
    std::vector<Vec3> poles;
    poles.reserve(count);
    for (const Vec3& pa : a.poles) {
        // The outer loop over a makes its index the row, matching pole_at. With 2 poles in a and 3
        // in b, pole (1, 2) lands at index 5.
        for (const Vec3& pb : b.poles) poles.push_back(pa + offset + pb);
    }
    NurbsSurface s = nurbs_surface_new(a.degree, b.degree, a.poles.size(), b.poles.size(),
                                       std::move(poles), std::nullopt, a.knots, b.knots);
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    return s;
}

// k counts along the direction being evaluated and h selects the output pole; here k is the u
// index. nurbs_surface_pole_v swaps the two.
HomogeneousPoint nurbs_surface_pole_u(const NurbsSurface& s, std::uint64_t k, std::uint64_t h) {
    return pole_at(s, k, h);
}

HomogeneousPoint nurbs_surface_pole_v(const NurbsSurface& s, std::uint64_t k, std::uint64_t h) {
    return pole_at(s, h, k);
}

// Collapses one direction at t: p, n and knots describe that direction, and m is the pole count of
// the other. Returns m projected poles with their weights. n must be at least 1 so that n − 1 does
// not wrap.
std::pair<std::vector<Vec3>, std::vector<double>> nurbs_surface_eval_with(
    const NurbsSurface& s, double t, std::uint64_t p, std::uint64_t n,
    std::span<const double> knots, std::uint64_t m, NurbsPoleAccessor accessor) {
    const std::size_t span = nurbs_find_span(n - 1, p, t, knots);
    // The triangle for this span needs knots up to index span + p, which the span search alone
    // does not guarantee. With p = 3, span 3 and 8 knots, index 6 is in range.
    if (span + p >= knots.size()) {
        throw InternalFault("nurbs_surface_eval_with: the knot vector is too short");
    }
    std::pair<std::vector<Vec3>, std::vector<double>> out;
    out.first.reserve(m);
    out.second.reserve(m);
    nurbs_detail::shared_triangle(
        p, span, t, knots.data(), m,
        [&](std::size_t h, Packed* pts, auto d) {
            for (std::size_t r = 0; r <= d; ++r) {
                // The accessor hides which direction is collapsed, so one function serves
                // isocurves in both u and v.
                pts[r] = nurbs_detail::pack(accessor(s, span - p + r, h));
            }
        },
        [&](std::size_t, const Packed& e) {
            // The pole is stored after division and its weight separately, the form NurbsCurve
            // holds. Appending relies on the results arriving in order of h.
            out.first.push_back(nurbs_detail::project(e));
            out.second.push_back(e.zw[1]);
        });
    return out;
}

}  // namespace quillmont
