#include "quillmont/nurbs/bezier_conversion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmont/box_diagonal.hpp"
#include "quillmont/nurbs/homogeneous.hpp"

namespace quillmont {

using nurbs_detail::blend;
using nurbs_detail::homogeneous;

namespace {

// Bezier decomposition of a valid curve by knot insertion on its homogeneous poles: the p + 1
// control points of each polynomial span, span after span in one flat list.
std::vector<HomogeneousPoint> decompose(const NurbsCurve& c, std::size_t& segment_count) {
    const std::size_t p = c.degree;
    const std::size_t n = c.poles.size() - 1;
    const std::vector<double>& U = c.knots;
    const std::size_t m = U.size() - 1;
    const std::size_t width = p + 1;

    std::vector<HomogeneousPoint> pw(n + 1);
    for (std::size_t i = 0; i <= n; ++i) pw[i] = homogeneous(c.poles[i], c.weights[i]);

    // Every pass of the outer loop moves b by at least one knot: at most m − p spans.
    std::vector<HomogeneousPoint> q(width * 2);
    std::vector<double> alpha(p);
    auto at = [&](std::size_t segment, std::size_t k) -> HomogeneousPoint& {
        return q[segment * width + k];
    };
    std::copy(pw.begin(), pw.begin() + static_cast<std::ptrdiff_t>(width), q.begin());

    std::size_t a = p;
    std::size_t b = p + 1;
    std::size_t s = 0;
    while (b < m) {
        if (q.size() < (s + 2) * width) q.resize((s + 2) * width);
        const std::size_t b0 = b;
        while (b < m && std::fabs(U[b + 1] - U[b]) < 1e-12) ++b;
        const std::size_t r = b - b0 + 1;
        if (r < p) {
            const double numer = U[b] - U[a];
            for (std::size_t j = p; j >= r + 1; --j) {
                const double den = U[std::min(a + j, m)] - U[a];
                alpha[j - r - 1] = std::fabs(den) > 1e-12 ? numer / den : 0.0;
            }
            for (std::size_t j = 1; j <= p - r; ++j) {
                for (std::size_t k = p; k >= r + j; --k) {
                    const double al = alpha[k - r - j];
                    at(s, k) = blend(al, at(s, k), 1.0 - al, at(s, k - 1));
                }
                if (b < m) at(s + 1, p - r - j) = at(s, p);
            }
        }
        ++s;
        if (b < m) {
            // A knot of multiplicity p or more leaves nothing to carry over: the next span's
            // points are the p + 1 poles after it (a break at multiplicity p + 1 is a jump).
            for (std::size_t i = r >= p ? 0 : p - r; i <= p; ++i) {
                at(s, i) = pw[std::min(b - p + i, n)];
            }
            a = b;
            ++b;
        }
    }
    segment_count = s;
    return q;
}

// The number of spans decompose() yields, by the same walk over the knots without the points:
// spans of degree above 3 are replaced by straight pieces, so only their count is needed.
std::size_t count_segments(const NurbsCurve& c) {
    const std::vector<double>& U = c.knots;
    const std::size_t m = U.size() - 1;
    std::size_t b = c.degree + 1;
    std::size_t s = 0;
    while (b < m) {
        while (b < m && std::fabs(U[b + 1] - U[b]) < 1e-12) ++b;
        ++s;
        if (b < m) ++b;
    }
    return s;
}

// Raises a homogeneous Bezier span of degree below 3 to degree 3.
std::array<HomogeneousPoint, 4> to_cubic(const HomogeneousPoint* pts, std::size_t degree) {
    std::array<HomogeneousPoint, 4> cur{};
    std::copy(pts, pts + degree + 1, cur.begin());
    for (std::size_t q = degree; q < 3; ++q) {
        std::array<HomogeneousPoint, 4> next{};
        next[0] = cur[0];
        const double d = static_cast<double>(q + 1);
        for (std::size_t k = 1; k <= q; ++k) {
            const double f = static_cast<double>(k) / d;
            next[k] = blend(f, cur[k - 1], 1.0 - f, cur[k]);
        }
        next[q + 1] = cur[q];
        cur = next;
    }
    return cur;
}

// The point at t1 of the polynomial piece of the span that starts at t0 (degree up to 3).
Vec3 span_end_point(const NurbsCurve& c, double t0, double t1) {
    const std::size_t p = c.degree;
    // Found from the middle: knots within 1e-12 of t0 make no span of their own.
    const std::size_t k = nurbs_find_span(c.poles.size() - 1, p, (t0 + t1) * 0.5, c.knots);
    std::array<HomogeneousPoint, 4> h{};
    for (std::size_t j = 0; j <= p; ++j) {
        h[j] = homogeneous(c.poles[k - p + j], c.weights[k - p + j]);
    }
    return nurbs_detail::project(nurbs_de_boor(std::span(h.data(), p + 1), p, k, t1, c.knots));
}

void append_straight_pieces(const NurbsCurve& c, double t0, double t1,
                            std::vector<BezierSpan>& out) {
    double prev_t = t0;
    Vec3 prev = nurbs_curve_point(c, t0);
    for (int j = 1; j <= 8; ++j) {
        const double t = static_cast<double>(j) * (t1 - t0) * 0.125 + t0;
        const Vec3 p = nurbs_curve_point(c, t);
        out.push_back({straight_cubic(prev, p), prev_t, t});
        prev_t = t;
        prev = p;
    }
}

std::vector<BezierSpan> convert(const NurbsCurve& c) {
    const std::size_t p = c.degree;
    const std::size_t n = c.poles.size() - 1;
    const std::vector<double>& U = c.knots;
    const double a = U[p];
    const double b = U[n + 1];

    std::vector<double> breaks{a};
    for (std::size_t j = p + 1; j <= n + 1; ++j) {
        if (U[j] <= b + 1e-9 && U[j] - breaks.back() > 1e-12) breaks.push_back(min_num(U[j], b));
    }

    std::size_t segment_count = 0;
    std::vector<HomogeneousPoint> q;
    if (p <= 3) {
        q = decompose(c, segment_count);
    } else {
        segment_count = count_segments(c);
    }
    const std::size_t spans = std::min(breaks.size() - 1, segment_count);
    const double tau = max_num(0.001 * detail::box_diagonal(c.poles), 1e-9);

    std::vector<BezierSpan> out;
    out.reserve(spans);
    for (std::size_t i = 0; i < spans; ++i) {
        const double t0 = breaks[i];
        const double t1 = breaks[i + 1];
        if (p <= 3) {
            const auto h = to_cubic(q.data() + i * (p + 1), p);
            BezierSegment seg;
            for (std::size_t k = 0; k < 4; ++k) {
                seg.poles[k] = nurbs_detail::project(h[k]);
                seg.weights[k] = h[k].w;
            }
            bool close = true;
            for (const double u : {1.0 / 3.0, 2.0 / 3.0, 1.0}) {
                // The span's own end, as the curve approaches it from inside the span: where
                // the curve jumps at t1 its point there is the next span's start.
                const Vec3 on_curve =
                    u == 1.0 ? span_end_point(c, t0, t1) : nurbs_curve_point(c, t0 + u * (t1 - t0));
                if (!(distance(eval_rational_cubic_bezier(seg, u), on_curve) <= tau)) {
                    close = false;
                    break;
                }
            }
            if (close) {
                out.push_back({seg, t0, t1});
                continue;
            }
        }
        append_straight_pieces(c, t0, t1, out);
    }
    return out;
}

}  // namespace

std::vector<BezierSpan> nurbs_curve_to_beziers(const NurbsCurve& curve) {
    if (!nurbs_curve_is_valid(curve)) return {};
    // A clamped curve's own clamping gives none, so this happens once.
    if (const auto clamped = nurbs_curve_clamped(curve)) return convert(*clamped);
    return convert(curve);
}

std::optional<NurbsCurve> beziers_to_nurbs_curve(std::span<const BezierSpan> spans) {
    if (spans.empty()) return std::nullopt;
    std::vector<Vec3> all;
    all.reserve(spans.size() * 4);
    for (const BezierSpan& s : spans)
        all.insert(all.end(), s.segment.poles.begin(), s.segment.poles.end());
    const double gap = max_num(1e-6 * detail::box_diagonal(all), 1e-12);

    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<double> knots(4, spans.front().t0);
    poles.reserve(spans.size() * 3 + 1);
    weights.reserve(spans.size() * 3 + 1);
    knots.reserve(spans.size() * 3 + 5);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const BezierSpan& s = spans[i];
        const auto& w = s.segment.weights;
        if (!(s.t1 > s.t0)) return std::nullopt;
        if (!(w[0] > 0.0 && w[1] > 0.0 && w[2] > 0.0 && w[3] > 0.0)) return std::nullopt;
        double f = 1.0;
        if (i == 0) {
            poles.push_back(s.segment.poles[0]);
            weights.push_back(w[0]);
        } else {
            if (!(distance(s.segment.poles[0], poles.back()) <= gap)) return std::nullopt;
            if (!(std::fabs(knots.back() - s.t0) <= 1e-9 * std::fabs(s.t1 - s.t0))) {
                return std::nullopt;
            }
            f = weights.back() / w[0];
        }
        for (std::size_t k = 1; k < 4; ++k) {
            poles.push_back(s.segment.poles[k]);
            weights.push_back(w[k] * f);
        }
        knots.insert(knots.end(), 3, s.t1);
    }
    knots.push_back(spans.back().t1);
    NurbsCurve curve = nurbs_curve_new(3, std::move(poles), std::move(weights), std::move(knots));
    if (!nurbs_curve_is_valid(curve)) return std::nullopt;
    return curve;
}

}  // namespace quillmont
