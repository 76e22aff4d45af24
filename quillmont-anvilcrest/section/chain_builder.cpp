#include "quillmont-anvilcrest/section/chain_builder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::anvilcrest {

namespace {

std::int64_t total_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

double wrap_step(double d, double period) {
    d = std::fmod(d, period);
    if (d < 0.0) d += std::fabs(period);
    if (d > period / 2.0) d -= period;
    return d;
}

template <class T>
void reverse_all(std::vector<Vec3>& p, std::vector<std::uint8_t>& e, std::vector<T>& u) {
    std::reverse(p.begin(), p.end());
    std::reverse(e.begin(), e.end());
    std::reverse(u.begin(), u.end());
}

std::uint8_t approximate_of(bool grazing, const std::vector<std::uint8_t>& snapped) {
    if (grazing) return 1;
    return std::find(snapped.begin(), snapped.end(), 0) != snapped.end() ? 1 : 0;
}

// Where a spline passes one place twice (a self-crossing section such as a figure of eight),
// the nearest parameter of a point there may lie on the other pass. Each point keeps to the pass
// of the one before it when a local search from there lands on the curve within on_tol.
void follow_branch(const NurbsCurve& spline, const std::vector<Vec3>& points,
                   std::vector<double>& t, double on_tol) {
    if (spline.knots.size() <= spline.poles.size() || spline.degree >= spline.knots.size()) return;
    const double lo = spline.knots[spline.degree];
    const double hi = spline.knots[spline.poles.size()];
    const std::size_t steps = 16 * std::max<std::size_t>(spline.poles.size(), 1);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec3 from = nurbs_curve_point(spline, t[i - 1]);
        const auto [local, d2] = nurbs_curve_refine_closest(
            spline, points[i], lo, hi, steps, t[i - 1], distance_squared(from, points[i]));
        if (!(std::sqrt(d2) <= on_tol)) continue;
        const double global = distance(nurbs_curve_point(spline, t[i]), points[i]);
        // Both on the curve: the nearer pass in parameter is the one the chain runs along.
        if (global <= on_tol && std::fabs(t[i] - t[i - 1]) <= std::fabs(local - t[i - 1])) continue;
        t[i] = local;
    }
}

// Whether the spline over [t0, t1] is far longer than the polyline through the points.
bool range_overshoots(const NurbsCurve& spline, const std::vector<Vec3>& points, double t0,
                      double t1, double on_tol) {
    double along = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) along += distance(points[i - 1], points[i]);
    const std::size_t spans =
        spline.poles.size() > spline.degree ? spline.poles.size() - spline.degree : std::size_t{1};
    const std::size_t steps = std::min<std::size_t>(4096, 8 * spans);
    double curve = 0.0;
    Vec3 prev = nurbs_curve_point(spline, t0);
    for (std::size_t k = 1; k <= steps; ++k) {
        const Vec3 q = nurbs_curve_point(spline, t0 + (t1 - t0) * double(k) / double(steps));
        curve += distance(prev, q);
        prev = q;
    }
    return curve > 1.5 * along + 4.0 * on_tol;
}

}  // namespace

bool total_less(double a, double b) {
    return total_key(a) < total_key(b);
}

namespace {

// Where one chain's section chains go: every one carries the face pair, and a chain without a
// curve is marked a polyline when the whole chain's points were.
struct ChainSink {
    std::vector<SectionChain>& out;
    std::uint32_t face_a;
    std::uint32_t face_b;
    std::uint8_t approximate;

    SectionChain& push(std::vector<Vec3> pts, std::vector<std::uint8_t> bytes,
                       std::uint8_t is_closed, std::uint8_t polyline) {
        SectionChain& c = out.emplace_back();
        c.points = std::move(pts);
        c.snapped = std::move(bytes);
        c.face_a = face_a;
        c.face_b = face_b;
        c.closed = is_closed;
        c.polyline = polyline;
        return c;
    }

    void plain(std::vector<Vec3> pts, std::vector<std::uint8_t> bytes, std::uint8_t is_closed) {
        push(std::move(pts), std::move(bytes), is_closed, approximate);
    }

    void attach(std::vector<Vec3> p, std::vector<std::uint8_t> b, Curve c, double t0, double t1,
                std::uint8_t cl, std::uint8_t approx) {
        SectionChain& chain = push(std::move(p), std::move(b), cl, approx);
        chain.curve = std::move(c);
        chain.t0 = t0;
        chain.t1 = t1;
    }
};

// Each point's parameter on the curve (params) and the same run unwrapped across a closed
// curve's period (u). Each parameter is found once: it serves as the next one's previous and
// again for the points kept.
struct ChainParameters {
    std::vector<double> u;
    std::vector<double> params;
};

ChainParameters chain_parameters(const ExactCurve& e, const std::vector<Vec3>& points) {
    const std::size_t n = points.size();
    std::optional<double> period;
    if (exact_curve_closed(e)) {
        const auto [lo, hi] = curve_domain(e.curve);
        period = hi - lo;
    }
    ChainParameters out{std::vector<double>(n), std::vector<double>(n)};
    std::vector<double>& u = out.u;
    double prev = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = exact_curve_param(e, points[i]);
        out.params[i] = r;
        if (i == 0) {
            u[0] = r;
            prev = r;
            continue;
        }
        u[i] = u[i - 1] + (period ? wrap_step(r - prev, *period) : r - prev);
        if (!period) u[i] = r;
        prev = r;
    }
    return out;
}

// The chain's order along the curve: each run of snapped points sorted by parameter between the
// points that hold it in place, those outside its neighbours' range dropped; on an open chain,
// every point outside the span of its two ends.
std::vector<std::optional<std::size_t>> slots_along_curve(const std::vector<double>& u,
                                                          const std::vector<std::uint8_t>& snap,
                                                          std::uint8_t closed) {
    const std::size_t n = u.size();
    const double sign = u[0] > u[n - 1] ? -1.0 : 1.0;
    std::vector<std::optional<std::size_t>> slots(n);
    for (std::size_t i = 0; i < n; ++i) slots[i] = i;
    const auto snap_at = [&](std::size_t i) { return i < snap.size() ? snap[i] : 0; };
    for (std::size_t l = 0; l < n;) {
        if (snap_at(l) != 1) {
            ++l;
            continue;
        }
        std::size_t m = l + 1;
        while (m < n && snap_at(m) != 0) ++m;
        const bool has_p = l > 0;
        const bool has_q = m < n;
        std::vector<std::pair<double, std::size_t>> keys;
        for (std::size_t i = l; i < m; ++i) {
            if (has_p && has_q) {
                const double g = (u[m] - u[l - 1]) * sign;
                const double c = (u[i] - u[l - 1]) * sign;
                if (g > c && g > 0.0 && c > 0.0) keys.emplace_back(c, i);
            } else if (has_p) {
                const double c = (u[i] - u[l - 1]) * sign;
                if (c > 0.0) keys.emplace_back(c, i);
            } else if (has_q) {
                const double c = (u[m] - u[i]) * sign;
                if (c > 0.0) keys.emplace_back(-c, i);
            } else {
                keys.emplace_back(static_cast<double>(i), i);
            }
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& x, const auto& y) { return total_less(x.first, y.first); });
        for (std::size_t i = l; i < m; ++i) slots[i].reset();
        for (std::size_t k = 0; k < keys.size(); ++k) slots[l + k] = keys[k].second;
        l = m;
    }
    if (!closed && n >= 2 && slots[0] && slots[n - 1]) {
        const std::size_t i0 = *slots[0];
        const std::size_t i1 = *slots[n - 1];
        const double span = (u[i1] - u[i0]) * sign;
        if (span > 0.0) {
            for (std::size_t p = 1; p + 1 < n; ++p) {
                if (!slots[p]) continue;
                const double c = (u[*slots[p]] - u[i0]) * sign;
                if (!(0.0 < c && c < span)) slots[p].reset();
            }
        }
    }
    return slots;
}

// The filled slots in order, without a point within dup_tol of the one kept before it (nor, on a
// closed chain, of the first).
std::vector<std::size_t> kept_slots(const std::vector<std::optional<std::size_t>>& slots,
                                    const std::vector<Vec3>& points, std::uint8_t closed,
                                    double dup_tol) {
    std::vector<std::size_t> keep;
    for (const auto& s : slots) {
        if (!s) continue;
        if (!keep.empty() && distance(points[keep.back()], points[*s]) <= dup_tol) continue;
        keep.push_back(*s);
    }
    if (closed) {
        while (keep.size() >= 2 && distance(points[keep.front()], points[keep.back()]) <= dup_tol) {
            keep.pop_back();
        }
    }
    return keep;
}

// The kept points of a chain with their snapped bytes and curve parameters, in order.
struct KeptChain {
    std::vector<Vec3> pts;
    std::vector<std::uint8_t> bytes;
    std::vector<double> params;
    std::uint8_t is_closed = 0;
};

KeptChain kept_chain(const std::vector<std::size_t>& keep, const std::vector<Vec3>& points,
                     const std::vector<std::uint8_t>& snapped, const std::vector<double>& params,
                     std::uint8_t closed) {
    KeptChain kept;
    kept.pts.reserve(keep.size());
    kept.params.reserve(keep.size());
    for (const std::size_t k : keep) {
        kept.pts.push_back(points[k]);
        kept.bytes.push_back(k < snapped.size() ? snapped[k] : 0);
        kept.params.push_back(params[k]);
    }
    kept.is_closed = closed && kept.pts.size() >= 3 ? 1 : 0;
    return kept;
}

// Whether every kept point lies within on_tol of the curve; a spline's closest point is the
// curve at the parameter already found.
bool kept_points_fit(const ExactCurve& e, const KeptChain& kept, double on_tol) {
    const std::size_t m = kept.pts.size();
    if (m < 2) return false;
    const bool by_param = e.spline && std::holds_alternative<Curve::Nurbs>(e.curve.kind);
    for (std::size_t i = 0; i < m; ++i) {
        const Vec3 on = by_param ? nurbs_curve_point(e.spline->curve, kept.params[i])
                                 : exact_curve_closest_point(e, kept.pts[i]);
        if (distance(kept.pts[i], on) > on_tol) return false;
    }
    return true;
}

void attach_line(ChainSink& sink, const ExactCurve& e, KeptChain kept, double dup_tol) {
    if (kept.is_closed) {
        sink.plain(std::move(kept.pts), std::move(kept.bytes), kept.is_closed);
        return;
    }
    const Vec3 f0 = exact_curve_closest_point(e, kept.pts.front());
    const Vec3 f1 = exact_curve_closest_point(e, kept.pts.back());
    if (!(distance(f1, f0) > dup_tol)) {
        sink.plain(std::move(kept.pts), std::move(kept.bytes), 0);
        return;
    }
    sink.attach(std::move(kept.pts), std::move(kept.bytes), Curve{Curve::Line{f0, f1}}, 0.0, 1.0, 0,
                sink.approximate);
}

// A circle or ellipse: the points turned to run forward, over the whole turn when closed.
void attach_conic(ChainSink& sink, const ExactCurve& e, KeptChain kept) {
    const std::size_t m = kept.pts.size();
    std::vector<double>& a = kept.params;
    double turn = 0.0;
    const std::size_t steps = kept.is_closed ? m : m - 1;
    for (std::size_t i = 1; i <= steps; ++i) turn += wrap_step(a[i % m] - a[i - 1], kSectionTwoPi);
    if (kept.is_closed && std::fabs(std::fabs(turn) - kSectionTwoPi) > kPi) {
        sink.plain(std::move(kept.pts), std::move(kept.bytes), kept.is_closed);
        return;
    }
    if (turn < 0.0) reverse_all(kept.pts, kept.bytes, a);
    double t0 = 0.0, t1 = 0.0;
    if (kept.is_closed) {
        t0 = curve_domain(e.curve).first;
        t1 = t0 + kSectionTwoPi;
    } else {
        t0 = a[0];
        double d = std::fmod(a[m - 1] - t0, kSectionTwoPi);
        if (d < 0.0) d += kSectionTwoPi;
        t1 = d < 1e-9 && std::fabs(turn) > kPi ? t0 + kSectionTwoPi : t0 + d;
    }
    sink.attach(std::move(kept.pts), std::move(kept.bytes), e.curve, t0, t1, kept.is_closed,
                sink.approximate);
}

// A spline chain's pieces go through one gate: an open piece whose range runs much longer than
// its points took an end's parameter on another pass of the curve, and keeps its points
// without the curve.
struct SplinePieces {
    ChainSink& sink;
    const ExactCurve& e;
    const NurbsCurve& spline;
    double on_tol;

    void piece(std::vector<Vec3> p, std::vector<std::uint8_t> b, double t0, double t1,
               std::uint8_t approx) {
        if (range_overshoots(spline, p, t0, t1, on_tol)) {
            sink.plain(std::move(p), std::move(b), 0);
            return;
        }
        sink.attach(std::move(p), std::move(b), e.curve, t0, t1, 0, approx);
    }
};

// An open chain along a closed spline that crosses the seam once: the part before the seam and
// the part after, each ending at the seam's point.
void attach_across_seam(SplinePieces& pieces, std::vector<Vec3> pts,
                        std::vector<std::uint8_t> bytes, const std::vector<double>& t,
                        std::size_t k, bool grazing, double dup_tol) {
    ChainSink& sink = pieces.sink;
    const NurbsCurve& spline = pieces.spline;
    const std::size_t m = pts.size();
    const double t_lo = spline.knots[spline.degree];
    const double t_hi = spline.knots[spline.poles.size()];
    const Vec3 seam = nurbs_curve_point(spline, t_lo);
    std::vector<Vec3> p1(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(k + 1));
    std::vector<std::uint8_t> b1(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k + 1));
    if (!(distance(seam, p1.back()) <= dup_tol)) {
        p1.push_back(seam);
        b1.push_back(1);
    }
    std::vector<Vec3> p2(pts.begin() + static_cast<std::ptrdiff_t>(k + 1), pts.end());
    std::vector<std::uint8_t> b2(bytes.begin() + static_cast<std::ptrdiff_t>(k + 1), bytes.end());
    if (p2.empty() || !(distance(seam, p2.front()) <= dup_tol)) {
        p2.insert(p2.begin(), seam);
        b2.insert(b2.begin(), 1);
    }
    const std::size_t before = sink.out.size();
    const double first_t = t[0];
    const double last_t = t[m - 1];
    if (p1.size() >= 2 && first_t < t_hi) {
        const std::uint8_t ap = approximate_of(grazing, b1);
        pieces.piece(std::move(p1), std::move(b1), first_t, t_hi, ap);
    }
    if (p2.size() >= 2 && t_lo < last_t) {
        const std::uint8_t ap = approximate_of(grazing, b2);
        pieces.piece(std::move(p2), std::move(b2), t_lo, last_t, ap);
    }
    // Both parts too short for a curve: the chain's points still describe the section.
    if (sink.out.size() == before) sink.plain(std::move(pts), std::move(bytes), 0);
}

void attach_spline(ChainSink& sink, const ExactCurve& e, const NurbsCurve& spline, KeptChain kept,
                   bool grazing, double on_tol, double dup_tol) {
    std::vector<Vec3>& pts = kept.pts;
    std::vector<std::uint8_t>& bytes = kept.bytes;
    std::vector<double>& t = kept.params;
    const std::size_t m = pts.size();
    const std::uint8_t is_closed = kept.is_closed;
    SplinePieces pieces{sink, e, spline, on_tol};
    follow_branch(spline, pts, t, on_tol);
    const bool degenerate =
        spline.knots.size() <= spline.poles.size() || spline.degree >= spline.knots.size();
    if (degenerate) {
        sink.plain(std::move(pts), std::move(bytes), is_closed);
        return;
    }
    const double t_lo = spline.knots[spline.degree];
    const double t_hi = spline.knots[spline.poles.size()];
    if (!exact_curve_closed(e)) {
        if (is_closed) {
            sink.plain(std::move(pts), std::move(bytes), is_closed);
            return;
        }
        if (t[m - 1] < t[0]) reverse_all(pts, bytes, t);
        const double a0 = t[0], a1 = t[m - 1];
        pieces.piece(std::move(pts), std::move(bytes), a0, a1, sink.approximate);
        return;
    }
    const double span = t_hi - t_lo;
    const double travel = periodic_travel(is_closed ? m : m - 1, t, m, span);
    if (is_closed) {
        // A closed chain round one loop of a curve that passes a point twice (a lobe of a
        // figure of eight) can read as a whole turn where its closing step crosses to the
        // other pass; the whole curve would be twice as long as its points.
        if (std::fabs(std::fabs(travel) - span) > span * 0.5 ||
            range_overshoots(spline, pts, t_lo, t_hi, on_tol)) {
            sink.plain(std::move(pts), std::move(bytes), is_closed);
            return;
        }
        if (travel < 0.0) reverse_all(pts, bytes, t);
        sink.attach(std::move(pts), std::move(bytes), e.curve, t_lo, t_hi, 1, sink.approximate);
        return;
    }
    if (travel < 0.0) reverse_all(pts, bytes, t);
    std::size_t cur = 0;
    const std::optional<std::size_t> k = next_parameter_wrap(cur, m - 1, t, span);
    if (!k) {
        const double a0 = t[0], a1 = t[m - 1];
        pieces.piece(std::move(pts), std::move(bytes), a0, a1, sink.approximate);
        return;
    }
    attach_across_seam(pieces, std::move(pts), std::move(bytes), t, *k, grazing, dup_tol);
}

}  // namespace

void build_section_chains(std::vector<SectionChain>& out, std::uint32_t face_a,
                          std::uint32_t face_b, std::vector<Vec3> points,
                          std::vector<std::uint8_t> snapped, std::vector<std::uint8_t> snap,
                          std::uint8_t closed, bool grazing, const ExactCurve* curve, double on_tol,
                          double dup_tol) {
    ChainSink sink{out, face_a, face_b, approximate_of(grazing, snapped)};
    if (!curve || points.empty()) {
        sink.plain(std::move(points), std::move(snapped), closed);
        return;
    }
    const ExactCurve& e = *curve;
    for (std::size_t i = 0; i < points.size() && i < snap.size(); ++i) {
        if (snap[i]) points[i] = exact_curve_closest_point(e, points[i]);
    }
    const ChainParameters along = chain_parameters(e, points);
    const std::vector<std::size_t> keep =
        kept_slots(slots_along_curve(along.u, snap, closed), points, closed, dup_tol);
    KeptChain kept = kept_chain(keep, points, snapped, along.params, closed);
    if (!kept_points_fit(e, kept, on_tol)) {
        sink.plain(std::move(kept.pts), std::move(kept.bytes), kept.is_closed);
        return;
    }
    if (std::holds_alternative<Curve::Line>(e.curve.kind)) {
        attach_line(sink, e, std::move(kept), dup_tol);
    } else if (std::holds_alternative<Curve::Circle>(e.curve.kind) ||
               std::holds_alternative<Curve::Ellipse>(e.curve.kind)) {
        attach_conic(sink, e, std::move(kept));
    } else if (const auto* nc = std::get_if<Curve::Nurbs>(&e.curve.kind)) {
        attach_spline(sink, e, nc->curve, std::move(kept), grazing, on_tol, dup_tol);
    } else {
        sink.plain(std::move(kept.pts), std::move(kept.bytes), kept.is_closed);
    }
}

ChainPiece chain_piece_whole(std::uint64_t n, std::optional<std::uint64_t> curve) {
    ChainPiece piece;
    piece.curve = curve;
    piece.positions.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) piece.positions[i] = i;
    piece.flags.assign(n, 0);
    return piece;
}

void merge_chain_pieces(std::uint8_t closed, std::vector<ChainPiece>& pieces) {
    std::size_t j = 0;
    while (pieces.size() > 1 && j < pieces.size()) {
        const bool last = j + 1 == pieces.size();
        if (last && !closed) break;
        const std::size_t next = last ? 0 : j + 1;
        if (pieces[j].curve != pieces[next].curve) {
            ++j;
            continue;
        }
        ChainPiece& into = pieces[j];
        ChainPiece& from = pieces[next];
        into.positions.insert(into.positions.end(), from.positions.begin() + 1,
                              from.positions.end());
        into.flags.insert(into.flags.end(), from.flags.begin() + 1, from.flags.end());
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(next));
        if (next == 0) --j;
    }
}

namespace {

// A run takes over a stray's points (flagged 1) after its own, then ends at `end` (flagged 0).
void append_taken(ChainPiece& run, const std::vector<std::uint64_t>& taken,
                  std::optional<std::uint64_t> end) {
    for (const std::uint64_t i : taken) {
        run.positions.push_back(i);
        run.flags.push_back(1);
    }
    if (end) {
        run.positions.push_back(*end);
        run.flags.push_back(0);
    }
}

// A run starts at `start` (flagged 0), then takes over a stray's points (flagged 1) before its
// own.
void prepend_taken(ChainPiece& run, std::optional<std::uint64_t> start,
                   const std::vector<std::uint64_t>& taken) {
    std::vector<std::uint64_t> positions;
    std::vector<std::uint8_t> flags;
    if (start) {
        positions.push_back(*start);
        flags.push_back(0);
    }
    for (const std::uint64_t i : taken) {
        positions.push_back(i);
        flags.push_back(1);
    }
    positions.insert(positions.end(), run.positions.begin(), run.positions.end());
    flags.insert(flags.end(), run.flags.begin(), run.flags.end());
    run.positions = std::move(positions);
    run.flags = std::move(flags);
}

struct Fitter {
    SnappedChain& chain;
    std::span<const ExactCurve> curves;
    const Surface& sa;
    const Surface& sb;
    double tol;
    double dup_tol;
    std::size_t n = 0;
    std::size_t m = 0;
    bool loop = false;
    std::vector<double> sines;
    std::vector<double> allowance;
    std::vector<double> reach;
    std::vector<double> d;  // n rows of m
    std::vector<std::pair<Vec3, std::uint8_t>> added;
    std::vector<SectionChain> out;

    double dist(std::size_t i, std::size_t j) const { return d[i * m + j]; }

    std::optional<std::uint64_t> best_fit(std::span<const std::uint64_t> indices) const {
        std::optional<std::uint64_t> best;
        double best_sum = 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            double sum = 0.0;
            bool ok = true;
            for (const std::uint64_t i : indices) {
                if (i >= n) continue;
                if (!(dist(i, j) <= allowance[i])) {
                    ok = false;
                    break;
                }
                sum += dist(i, j);
            }
            if (ok && (!best || sum < best_sum)) {
                best = j;
                best_sum = sum;
            }
        }
        return best;
    }

    std::size_t nearest(std::size_t i) const {
        std::size_t w = 0;
        for (std::size_t j = 1; j < m; ++j) {
            if (dist(i, j) < dist(i, w)) w = j;
        }
        return w;
    }

    void emit(const ChainPiece& piece, std::uint8_t closed) {
        std::vector<Vec3> pts;
        std::vector<std::uint8_t> exact, snap;
        std::vector<std::uint64_t> chain_points;
        for (std::size_t k = 0; k < piece.positions.size(); ++k) {
            const std::uint64_t p = piece.positions[k];
            if (p >= n) {
                const auto& [point, byte] = added.at(p - n);
                pts.push_back(point);
                exact.push_back(byte);
                snap.push_back(0);
                continue;
            }
            chain_points.push_back(p);
            const std::uint8_t f = k < piece.flags.size() ? piece.flags[k] : 0;
            const bool boundary = !chain.closed && ((p == 0 && !chain.start_curves.empty()) ||
                                                    (p + 1 == n && !chain.end_curves.empty()));
            pts.push_back(chain.points[p]);
            const std::uint8_t s = chain.snapped[p];
            exact.push_back(boundary ? s : (f ? 0 : s));
            snap.push_back(boundary ? 0 : (f ? 1 : static_cast<std::uint8_t>(1 - s)));
        }
        const std::size_t mid = piece.positions.size() / 2;
        const bool grazing = mid < chain_points.size() && sines[chain_points[mid]] < 0.05;
        const ExactCurve* curve = piece.curve ? &curves[*piece.curve] : nullptr;
        build_section_chains(out, chain.face_a, chain.face_b, std::move(pts), std::move(exact),
                             std::move(snap), closed, grazing, curve, tol, dup_tol);
    }

    void snap_run_ends(ChainPiece& piece) {
        if (loop || !piece.curve || piece.positions.empty()) return;
        for (int which = 0; which < 2; ++which) {
            const std::size_t at = which == 0 ? 0 : piece.positions.size() - 1;
            const std::uint64_t index = piece.positions[at];
            const bool start = index == 0 && !chain.start_curves.empty();
            const bool end = index + 1 == n && !chain.end_curves.empty();
            if (!start && !end) continue;
            const auto e = end_curve_meeting_point(chain, allowance, sa, sb, sines, tol, curves,
                                                   index, *piece.curve);
            if (!e) continue;
            added.push_back(*e);
            piece.positions[at] = n + added.size() - 1;
            piece.flags[at] = 0;
        }
    }

    bool has_pred(std::size_t i) const { return loop || i > 0; }
    bool has_succ(std::size_t i) const { return loop || i + 1 < n; }
    std::size_t pred(std::size_t i) const { return i == 0 ? n - 1 : i - 1; }
    std::size_t succ(std::size_t i) const { return i + 1 == n ? 0 : i + 1; }

    void measure();
    std::set<std::size_t> run_breaks() const;
    std::vector<ChainPiece> runs_between(const std::set<std::size_t>& breaks) const;
    bool gives_away(const ChainPiece& run, std::optional<std::uint64_t> pc,
                    std::optional<std::uint64_t> nc) const;
    bool hand_to_both(std::vector<ChainPiece>& runs, const ChainPiece& run,
                      const std::vector<std::uint64_t>& inner, std::size_t prev, std::size_t next,
                      std::uint64_t pc, std::uint64_t nc);
    bool hand_over_one_stray(std::vector<ChainPiece>& runs,
                             std::set<std::vector<std::uint64_t>>& treated);
    void meet_neighbour_curves(std::vector<ChainPiece>& runs);
    std::vector<SectionChain> run();
};

// Each point's sine between the surfaces, how far it may stand off a curve that it follows
// (allowance) or that a neighbour hands it to (reach), and its distance to every curve.
void Fitter::measure() {
    n = chain.points.size();
    m = curves.size();
    loop = chain.closed != 0;
    sines = chain_sines(chain, sa, sb);
    allowance.resize(n);
    reach.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        allowance[i] = std::fmax(tol, 2.0 * tol / std::fmax(sines[i], 0.25));
        reach[i] = chain_gap_allowance(chain, sa, sb, tol, sines, i);
    }
    d.resize(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            d[i * m + j] =
                distance(chain.points[i], exact_curve_closest_point(curves[j], chain.points[i]));
        }
    }
}

// Where the chain is cut into runs: where the nearest curve changes (at the point nearer both),
// at a local lowest sine of a shallow meeting, and where points start or stop being snapped.
// An open chain's ends are no breaks.
std::set<std::size_t> Fitter::run_breaks() const {
    std::set<std::size_t> breaks;
    for (std::size_t i = 0; i < n; ++i) {
        if (!has_pred(i) || n < 2) continue;
        const std::size_t h = pred(i);
        const std::size_t w = nearest(h);
        const std::size_t v = nearest(i);
        if (w == v) continue;
        const double here = std::fmax(dist(i, w), dist(i, v));
        const double there = std::fmax(dist(h, w), dist(h, v));
        breaks.insert(here < there ? i : h);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!has_pred(i) || !has_succ(i) || n < 3) continue;
        const double s = sines[i];
        if (!(s < 0.3 && s <= sines[pred(i)] && s < sines[succ(i)])) continue;
        bool lowest = true;
        for (std::size_t k = 2; k <= 4 && lowest; ++k) {
            if (neighbour_below(i, sines, loop, s, k)) lowest = false;
        }
        if (lowest) breaks.insert(i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!has_pred(i) || n < 2) continue;
        const std::size_t h = pred(i);
        if (chain.snapped[h] && !chain.snapped[i]) breaks.insert(h);
        if (!chain.snapped[h] && chain.snapped[i]) breaks.insert(i);
    }
    if (!loop) {
        breaks.erase(0);
        breaks.erase(n - 1);
    }
    return breaks;
}

// The runs from break to break (sharing their break points), each with the curve that fits it
// best, neighbours on one curve merged.
std::vector<ChainPiece> Fitter::runs_between(const std::set<std::size_t>& breaks) const {
    const std::vector<std::size_t> b(breaks.begin(), breaks.end());
    std::vector<ChainPiece> runs;
    const auto make_run = [&](std::size_t from, std::size_t to) {
        ChainPiece r;
        for (std::size_t i = from;; i = succ(i)) {
            r.positions.push_back(i);
            if (i == to && r.positions.size() > 1) break;
            if (r.positions.size() > n + 1) break;
        }
        r.flags.assign(r.positions.size(), 0);
        r.curve = best_fit(r.positions);
        runs.push_back(std::move(r));
    };
    if (loop) {
        for (std::size_t k = 0; k < b.size(); ++k) make_run(b[k], b[(k + 1) % b.size()]);
    } else {
        make_run(0, b.front());
        for (std::size_t k = 0; k + 1 < b.size(); ++k) make_run(b[k], b[k + 1]);
        make_run(b.back(), n - 1);
    }
    merge_chain_pieces(chain.closed, runs);
    return runs;
}

// Whether a run is a stray its neighbours take over: a run on no curve whose every point one of
// its neighbours' curves reaches, or a run between two neighbours on one other curve that
// reaches all of it.
bool Fitter::gives_away(const ChainPiece& run, std::optional<std::uint64_t> pc,
                        std::optional<std::uint64_t> nc) const {
    if (!run.curve && (pc || nc)) {
        for (const std::uint64_t i : run.positions) {
            if (i >= n) continue;
            const bool by_prev = pc && dist(i, *pc) <= reach[i];
            const bool by_next = nc && dist(i, *nc) <= reach[i];
            if (!by_prev && !by_next) return false;
        }
        return true;
    }
    if (run.curve && pc && nc && *pc == *nc && *run.curve != *pc) {
        for (const std::uint64_t i : run.positions) {
            if (i < n && !(dist(i, *pc) <= reach[i])) return false;
        }
        return true;
    }
    return false;
}

// A stray between two runs on different curves: its inner points go to the curve each is
// nearer, and both neighbours end at the point where their curves meet near the stray's point
// nearest both. False where the curves meet nowhere near it.
bool Fitter::hand_to_both(std::vector<ChainPiece>& runs, const ChainPiece& run,
                          const std::vector<std::uint64_t>& inner, std::size_t prev,
                          std::size_t next, std::uint64_t pc, std::uint64_t nc) {
    std::optional<std::uint64_t> split;
    double split_value = 0.0;
    for (const std::uint64_t i : run.positions) {
        if (i >= n) continue;
        const double v = std::fmax(dist(i, pc), dist(i, nc));
        if (!split || v < split_value) {
            split = i;
            split_value = v;
        }
    }
    const std::optional<Vec3> j =
        split ? curves_meeting_point(curves, pc, nc, tol, chain.points[*split], reach[*split])
              : std::nullopt;
    if (!j) return false;
    added.emplace_back(*j, 1);
    const std::uint64_t joint = n + added.size() - 1;
    std::vector<std::uint64_t> to_prev, to_next;
    for (const std::uint64_t i : inner) {
        if (i >= n) continue;
        (dist(i, nc) >= dist(i, pc) ? to_prev : to_next).push_back(i);
    }
    append_taken(runs[prev], to_prev, joint);
    prepend_taken(runs[next], joint, to_next);
    return true;
}

// Finds the first stray not treated before and hands its points to its neighbours; false when
// none is left. A stray whose neighbours' curves meet nowhere near stays, marked treated.
bool Fitter::hand_over_one_stray(std::vector<ChainPiece>& runs,
                                 std::set<std::vector<std::uint64_t>>& treated) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (treated.contains(runs[r].positions)) continue;
        const bool wraps = loop && runs.size() >= 2;
        const std::optional<std::size_t> prev =
            r > 0 ? std::optional<std::size_t>(r - 1)
                  : (wraps ? std::optional<std::size_t>(runs.size() - 1) : std::nullopt);
        const std::optional<std::size_t> next =
            r + 1 < runs.size() ? std::optional<std::size_t>(r + 1)
                                : (wraps ? std::optional<std::size_t>(0) : std::nullopt);
        const ChainPiece& R = runs[r];
        const auto curve_of = [&](std::optional<std::size_t> k) {
            return k ? runs[*k].curve : std::nullopt;
        };
        const auto pc = curve_of(prev);
        const auto nc = curve_of(next);
        if (!gives_away(R, pc, nc)) continue;
        treated.insert(R.positions);
        std::vector<std::uint64_t> inner(R.positions.begin() + (prev ? 1 : 0),
                                         R.positions.end() - (next ? 1 : 0));
        if (pc && nc && *pc != *nc) {
            if (!hand_to_both(runs, R, inner, *prev, *next, *pc, *nc)) return true;
        } else if (pc) {
            append_taken(runs[*prev], inner,
                         next ? std::optional<std::uint64_t>(R.positions.back()) : std::nullopt);
        } else {
            prepend_taken(runs[*next],
                          prev ? std::optional<std::uint64_t>(R.positions.front()) : std::nullopt,
                          inner);
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(r));
        merge_chain_pieces(chain.closed, runs);
        return true;
    }
    return false;
}

// Neighbouring runs on different curves share the point where their curves meet near their
// shared point, in place of it; an open chain's ends at boundary curves stay.
void Fitter::meet_neighbour_curves(std::vector<ChainPiece>& runs) {
    const std::size_t pairs = loop ? runs.size() : (runs.empty() ? 0 : runs.size() - 1);
    for (std::size_t k = 0; k < pairs && runs.size() >= 2; ++k) {
        ChainPiece& first = runs[k];
        ChainPiece& second = runs[(k + 1) % runs.size()];
        if (!first.curve || !second.curve || *first.curve == *second.curve) continue;
        const std::uint64_t i = first.positions.back();
        if (i >= n) continue;
        if (!loop && ((i == 0 && !chain.start_curves.empty()) ||
                      (i + 1 == n && !chain.end_curves.empty()))) {
            continue;
        }
        const auto j = curves_meeting_point(curves, *first.curve, *second.curve, tol,
                                            chain.points[i], reach[i]);
        if (!j) continue;
        added.emplace_back(*j, 1);
        first.positions.back() = n + added.size() - 1;
        second.positions.front() = n + added.size() - 1;
    }
}

std::vector<SectionChain> Fitter::run() {
    measure();
    if (m == 0 || n == 0) {
        emit(chain_piece_whole(n, std::nullopt), chain.closed);
        return std::move(out);
    }
    {
        ChainPiece whole = chain_piece_whole(n, std::nullopt);
        if (const auto c = best_fit(whole.positions)) {
            whole.curve = c;
            snap_run_ends(whole);
            emit(whole, chain.closed);
            return std::move(out);
        }
    }
    const std::set<std::size_t> breaks = run_breaks();
    if (breaks.empty()) {
        emit(chain_piece_whole(n, std::nullopt), chain.closed);
        return std::move(out);
    }
    std::vector<ChainPiece> runs = runs_between(breaks);
    std::set<std::vector<std::uint64_t>> treated;
    while (hand_over_one_stray(runs, treated)) {
    }
    meet_neighbour_curves(runs);
    if (runs.size() == 1 && loop) {
        ChainPiece& only = runs.front();
        if (only.positions.size() > 1) {
            only.positions.pop_back();
            only.flags.pop_back();
        }
        emit(only, 1);
        return std::move(out);
    }
    for (ChainPiece& r : runs) {
        snap_run_ends(r);
        emit(r, 0);
    }
    return std::move(out);
}

}  // namespace

std::vector<SectionChain> fit_crossing_to_curves(const TrimmedBrep& body_a,
                                                 const TrimmedBrep& body_b, SnappedChain chain,
                                                 std::span<const ExactCurve> curves,
                                                 double tolerance, double dup_tol) {
    const Surface* sa = section_face_surface(body_a, chain.face_a);
    const Surface* sb = section_face_surface(body_b, chain.face_b);
    if (!sa || !sb) {
        SectionChain c;
        c.points = std::move(chain.points);
        c.snapped = std::move(chain.snapped);
        c.face_a = chain.face_a;
        c.face_b = chain.face_b;
        c.closed = chain.closed;
        c.polyline = 1;
        return {std::move(c)};
    }
    Fitter fitter{chain, curves, *sa, *sb, tolerance, dup_tol, 0, 0, false, {}, {}, {}, {}, {}, {}};
    return fitter.run();
}

}  // namespace quillmont::anvilcrest
