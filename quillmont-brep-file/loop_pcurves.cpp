// The parameter curves of a loop's edge uses as Curve2ds records: the exact image on a plane, a
// cubic through the samples where one follows the edge curve, else a polyline, each refined
// against the edge curve and measured for the tolerance it asks of its edge.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/loop_pcurves.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont::brep_file {

namespace {

// A piece's deviation: from the surface point at the middle of its two (u, v) samples to the
// curve at the middle of their parameters.
double piece_deviation(const SurfaceEntry& entry, const Curve& curve, double t0, Point2 q0,
                       double t1, Point2 q1) {
    const Point2 mid = (q0 + q1) * 0.5;
    return distance(entry_point(entry, mid.x, mid.y), written_curve_point(curve, (t0 + t1) / 2.0));
}

// The largest of the deviations (those that are not NaN); 0 for none.
double largest_deviation(std::span<const double> deviations) {
    double dev = 0.0;
    for (const double d : deviations) {
        if (d > dev) dev = d;
    }
    return dev;
}

}  // namespace

double pcurve_deviation(std::span<const double> params, std::span<const Point2> uv,
                        const SurfaceEntry& entry, const Curve& curve) {
    const std::size_t n = std::min(params.size(), uv.size());
    double dev = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double d = piece_deviation(entry, curve, params[i], uv[i], params[i + 1], uv[i + 1]);
        if (d > dev) dev = d;
    }
    return dev;
}


// The largest distance between the edge curve and the parameter curve that runs linearly in the
// edge parameter between the knots (ts, uvs), lifted onto the surface. The reader checks an edge
// at points of its own choosing, so this looks inside every piece and at every break of the edge
// curve, not only at the samples the parameter curve was made from.
double linear_pcurve_gap(const SurfaceEntry& entry, const Curve& K, std::span<const double> ts,
                         std::span<const Point2> uvs) {
    const std::size_t n = std::min(ts.size(), uvs.size());
    if (n == 0) return 0.0;
    std::vector<std::pair<double, Point2>> knots;
    knots.reserve(n);
    for (std::size_t i = 0; i < n; ++i) knots.emplace_back(ts[i], uvs[i]);
    std::sort(knots.begin(), knots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const double lo = knots.front().first;
    const double hi = knots.back().first;
    const auto uv_at = [&](double t) {
        auto it = std::lower_bound(knots.begin(), knots.end(), t,
                                   [](const auto& k, double x) { return k.first < x; });
        if (it == knots.begin()) return it->second;
        if (it == knots.end()) return knots.back().second;
        const auto& [t1, q1] = *it;
        const auto& [t0, q0] = *(it - 1);
        const double s = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0;
        return q0 + (q1 - q0) * s;
    };
    std::vector<double> breaks;
    breaks.reserve(n + 2);
    for (const auto& k : knots) breaks.push_back(k.first);
    for (const double b : curve_interior_knots(K)) {
        if (b > lo && b < hi) breaks.push_back(b);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    double gap = 0.0;
    const auto check = [&](double t) {
        const Point2 q = uv_at(t);
        const double d = distance(entry_point(entry, q.x, q.y), written_curve_point(K, t));
        if (d > gap) gap = d;
    };
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int k = 0; k < 4; ++k) check(breaks[i] + (breaks[i + 1] - breaks[i]) * (k / 4.0));
    }
    check(breaks.back());
    return gap;
}

// The largest distance of the edge curve from a plane over [t0, t1], at every break of the curve
// and inside every piece: the planar image of the curve misses it by exactly that much.
double planar_pcurve_gap(const Surface::Plane& plane, const Curve& K, double t0, double t1) {
    const double lo = std::fmin(t0, t1);
    const double hi = std::fmax(t0, t1);
    std::vector<double> breaks{lo};
    for (const double b : curve_interior_knots(K)) {
        if (b > lo && b < hi) breaks.push_back(b);
    }
    breaks.push_back(hi);
    std::sort(breaks.begin(), breaks.end());
    double gap = 0.0;
    const auto check = [&](double t) {
        const double d = std::fabs(dot(plane.frame.z_axis, written_curve_point(K, t) - plane.frame.origin));
        if (d > gap) gap = d;
    };
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int k = 0; k < 4; ++k) check(breaks[i] + (breaks[i + 1] - breaks[i]) * (k / 4.0));
    }
    check(hi);
    return gap;
}


namespace {

// How far the pieces that deviate by more than `tol` do so, weighted by their span of the edge
// parameter: halving pieces that converge shrinks it, halving pieces whose curve stands off
// the surface does not.
double excess_over(std::span<const double> ts, std::span<const double> devs, double tol) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < ts.size() && i < devs.size(); ++i) {
        if (devs[i] > tol) sum += std::fabs(ts[i + 1] - ts[i]) * devs[i];
    }
    return sum;
}

}  // namespace

// The polyline B-spline of a use's samples, refined against the edge curve; the record text
// and twice its final deviation.
WriteResult<std::pair<std::string, double>> polyline_pcurve_record(const SurfaceEntry& entry,
                                                                   const Curve& K,
                                                                   const TrimEdgeUse& use,
                                                                   double tol2, double tol3) {
    const std::size_t n0 = std::min(use.params.size(), use.uv.size());
    std::vector<double> ts(use.params.begin(), use.params.begin() + static_cast<std::ptrdiff_t>(n0));
    std::vector<Point2> uvs(use.uv.begin(), use.uv.begin() + static_cast<std::ptrdiff_t>(n0));
    // Each pass splits the pieces that deviate too far. The deviation of every piece is kept
    // from one pass to the next: only the halves of split pieces are measured anew.
    std::vector<double> devs;
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
        devs.push_back(piece_deviation(entry, K, ts[i], uvs[i], ts[i + 1], uvs[i + 1]));
    }
    // How far each sample's surface point stands off the edge curve. A piece lifted onto the
    // surface comes no nearer the curve than its ends do: one within the tolerance of that is
    // as near as halving brings it, and is left whole.
    std::vector<double> offs;
    offs.reserve(ts.size());
    for (std::size_t i = 0; i < ts.size(); ++i) {
        offs.push_back(
            distance(entry_point(entry, uvs[i].x, uvs[i].y), written_curve_point(K, ts[i])));
    }
    const auto settled = [&](std::size_t i) {
        return !(devs[i] > tol3) || !(devs[i] > std::fmax(offs[i], offs[i + 1]) + tol3);
    };
    double dev = largest_deviation(devs);
    double excess = excess_over(ts, devs, tol3);
    // Samples that follow the trim's own parameter curve are not refined by inversions, which
    // would lead back to the edge curve's path.
    for (int pass = 0; use.own_path == 0 && pass < 12 && dev > tol3 && ts.size() <= 4096; ++pass) {
        std::vector<double> nts;
        std::vector<Point2> nuv;
        std::vector<double> ndevs;
        std::vector<double> noffs;
        nts.reserve(ts.size() * 2);
        nuv.reserve(ts.size() * 2);
        ndevs.reserve(ts.size() * 2);
        noffs.reserve(ts.size() * 2);
        bool inserted = false;
        for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
            nts.push_back(ts[i]);
            nuv.push_back(uvs[i]);
            noffs.push_back(offs[i]);
            if (settled(i)) {
                ndevs.push_back(devs[i]);
                continue;
            }
            const double tm = (ts[i] + ts[i + 1]) / 2.0;
            const Vec3 cm = written_curve_point(K, tm);
            auto q = surface_uv_near(entry, cm, uvs[i]);
            if (!q) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
            const double u = distance(entry_point(entry, uvs[i].x, q->y), cm) > tol2 ? q->x
                                                                                    : uvs[i].x;
            const Point2 qm{u, q->y};
            nts.push_back(tm);
            nuv.push_back(qm);
            noffs.push_back(distance(entry_point(entry, qm.x, qm.y), cm));
            ndevs.push_back(piece_deviation(entry, K, ts[i], uvs[i], tm, qm));
            ndevs.push_back(piece_deviation(entry, K, tm, qm, ts[i + 1], uvs[i + 1]));
            inserted = true;
        }
        if (!ts.empty()) {
            nts.push_back(ts.back());
            nuv.push_back(uvs.back());
            noffs.push_back(offs.back());
        }
        devs = std::move(ndevs);
        offs = std::move(noffs);
        const double ndev = largest_deviation(devs);
        ts = std::move(nts);
        uvs = std::move(nuv);
        // A pass that barely lowers the largest deviation usually means refining does not help
        // (the edge curve stands off the surface). A curve whose speed changes sharply inside a
        // piece also lowers it slowly, yet the rest of the curve still converges: while far
        // above the tolerance, the passes go on while both the deviation and the excess fall.
        const double nexcess = excess_over(ts, devs, tol3);
        const bool go_on =
            inserted &&
            (ndev < 0.67 * dev || (ndev > 100.0 * tol3 && ndev < dev && nexcess < 0.67 * excess));
        excess = nexcess;
        dev = ndev;
        if (!go_on) break;
    }
    if (use.forward == 0) {
        std::reverse(ts.begin(), ts.end());
        std::reverse(uvs.begin(), uvs.end());
    }
    const std::size_t n = ts.size();
    std::string out = fmt::format("7 0 0 1 {} {}", n, n);
    for (const Point2& q : uvs) {
        if (!append_point2(out, q)) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
    }
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(' ');
        if (!append_real(out, ts[i])) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
        out += (i == 0 || i + 1 == n) ? " 2" : " 1";
    }
    return std::pair<std::string, double>{std::move(out), std::fmax(2.0 * dev, 1.2 * linear_pcurve_gap(entry, K, ts, uvs))};
}

namespace {

// A cubic through (u, v) samples at their edge parameters (ascending): each piece is the Hermite
// cubic of its two ends, with the tangent a piece leaves a sample by and the one the piece before
// arrives by kept apart, so that the cubic may turn a corner where the edge curve does (a traced
// curve's joins are only C0 or C1, and a tangent averaged across such a join keeps the pieces
// beside it from converging).
struct HermitePcurve {
    std::vector<double> ts;
    std::vector<Point2> uvs;
    std::vector<Point2> leaving;   // d(u, v) / dt at each sample, towards the next
    std::vector<Point2> arriving;  // d(u, v) / dt at each sample, from the one before

    void fit_tangents() {
        const std::size_t n = ts.size();
        leaving.assign(n, Point2{0.0, 0.0});
        if (n < 2) {
            arriving = leaving;
            return;
        }
        const auto slope = [&](std::size_t i) { return (uvs[i + 1] - uvs[i]) * (1.0 / (ts[i + 1] - ts[i])); };
        if (n == 2) {
            leaving[0] = leaving[1] = slope(0);
            arriving = leaving;
            return;
        }
        // Second order at every sample: the tangent of the parabola through three samples.
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double h0 = ts[i] - ts[i - 1];
            const double h1 = ts[i + 1] - ts[i];
            leaving[i] = (slope(i - 1) * h1 + slope(i) * h0) * (1.0 / (h0 + h1));
        }
        const auto end = [&](std::size_t a, std::size_t b, std::size_t c) {
            // The parabola's tangent at sample a, with b and c the next two away from it.
            const double h0 = ts[b] - ts[a];
            const double h1 = ts[c] - ts[b];
            const Point2 s0 = (uvs[b] - uvs[a]) * (1.0 / h0);
            const Point2 s1 = (uvs[c] - uvs[b]) * (1.0 / h1);
            return s0 + (s0 - s1) * (h0 / (h0 + h1));
        };
        leaving[0] = end(0, 1, 2);
        leaving[n - 1] = end(n - 1, n - 2, n - 3);
        arriving = leaving;
    }

    // The tangents the edge curve's own direction gives at a sample, where the surface is
    // regular there: the curve's derivative on each side of it (one-sided differences of second
    // order) expressed in the surface's partial derivatives (central differences). They depend on
    // the sample alone, so a refinement keeps those of the samples it had.
    struct CurveTangents {
        bool known = false;  // worked out for this sample
        bool regular = false;
        Point2 leaving;
        Point2 arriving;
    };
    std::vector<CurveTangents> followed;  // per sample, as far as worked out

    CurveTangents curve_tangents(const SurfaceEntry& entry, const Curve& K, std::size_t i) const {
        CurveTangents out;
        out.known = true;
        const double span = ts.back() - ts.front();
        const double dt = span * 1e-6;
        // The written surface's domain, bounds only where it does not close on itself.
        const SurfaceDomain dom = surface_domain(entry.written);
        const bool nurbs = std::holds_alternative<Surface::Nurbs>(entry.written.kind);
        const double lo_u = nurbs ? std::fmin(dom.u0, dom.u1) : -std::numeric_limits<double>::infinity();
        const double hi_u = nurbs ? std::fmax(dom.u0, dom.u1) : std::numeric_limits<double>::infinity();
        const double lo_v = nurbs ? std::fmin(dom.v0, dom.v1) : -std::numeric_limits<double>::infinity();
        const double hi_v = nurbs ? std::fmax(dom.v0, dom.v1) : std::numeric_limits<double>::infinity();
        const auto P = [&](double t) { return written_curve_point(K, t); };
        const double t = ts[i];
        const Vec3 p = P(t);
        const Vec3 ahead = (P(t + dt) * 4.0 - p * 3.0 - P(t + 2.0 * dt)) * (1.0 / (2.0 * dt));
        const Vec3 behind = (p * 3.0 - P(t - dt) * 4.0 + P(t - 2.0 * dt)) * (1.0 / (2.0 * dt));
        const Point2 q = uvs[i];
        const double h = 1e-6;
        // Differences stay inside a bounded domain: a spline runs on past its ends as its
        // end pieces' polynomials do, which is not the surface.
        const auto side = [&](double x, double lo, double hi, double& a0, double& a1) {
            a0 = x - h;
            a1 = x + h;
            if (std::isfinite(lo) && a0 < lo) a0 = x, a1 = x + 2.0 * h;
            if (std::isfinite(hi) && a1 > hi) a0 = x - 2.0 * h, a1 = x;
        };
        double u0, u1, v0, v1;
        side(q.x, lo_u, hi_u, u0, u1);
        side(q.y, lo_v, hi_v, v0, v1);
        const Vec3 su =
            (entry_point(entry, u1, q.y) - entry_point(entry, u0, q.y)) * (1.0 / (u1 - u0));
        const Vec3 sv =
            (entry_point(entry, q.x, v1) - entry_point(entry, q.x, v0)) * (1.0 / (v1 - v0));
        const double a = dot(su, su);
        const double b = dot(su, sv);
        const double c = dot(sv, sv);
        const double det = a * c - b * b;
        // Near a pole or an apex the partials lose their rank: the neighbours' tangent stays.
        if (!(det > 1e-6 * a * c) || !(a > 0.0) || !(c > 0.0)) return out;
        const auto in_uv = [&](const Vec3& d) {
            const double ru = dot(su, d);
            const double rv = dot(sv, d);
            return Point2{(c * ru - b * rv) / det, (a * rv - b * ru) / det};
        };
        out.leaving = in_uv(ahead);
        out.arriving = in_uv(behind);
        out.regular = is_finite(out.leaving) && is_finite(out.arriving);
        return out;
    }

    // Where the surface is regular, the tangents the edge curve's own direction gives; with
    // them a piece follows the curve to the fourth order of its length. `followed` holds those
    // worked out already, for the samples a refinement kept (unknown for those it added).
    void follow_curve(const SurfaceEntry& entry, const Curve& K) {
        const std::size_t n = ts.size();
        if (n < 2) return;
        followed.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!followed[i].known) followed[i] = curve_tangents(entry, K, i);
            if (followed[i].regular) {
                leaving[i] = followed[i].leaving;
                arriving[i] = followed[i].arriving;
            }
        }
        keep_iso_lines();
    }

    // A run of samples at one u (or one v), a seam or a closing row, stays on it exactly: the
    // tangents there have no component across it.
    void keep_iso_lines() {
        const std::size_t n = ts.size();
        for (std::size_t i = 0; i < n; ++i) {
            bool same_x = true;
            bool same_y = true;
            bool any = false;
            for (const std::size_t j : {i - 1, i + 1}) {
                if (j >= n) continue;  // i - 1 wraps past the start
                any = true;
                same_x = same_x && uvs[j].x == uvs[i].x;
                same_y = same_y && uvs[j].y == uvs[i].y;
            }
            if (!any) continue;
            if (same_x) leaving[i].x = arriving[i].x = 0.0;
            if (same_y) leaving[i].y = arriving[i].y = 0.0;
        }
    }

    // The inner poles inside a spline surface's domain: past its ends the surface is its end
    // pieces' polynomials run on, and a curve of poles out there leaves the face. A tangent
    // reaching past an end loses the part across it, its pole then lying on the end.
    void keep_poles_inside(const SurfaceEntry& entry) {
        if (!std::holds_alternative<Surface::Nurbs>(entry.written.kind)) return;
        const SurfaceDomain dom = surface_domain(entry.written);
        const auto inside = [](double base, double& slope, double reach, double a, double b) {
            const double lo = std::fmin(a, b);
            const double hi = std::fmax(a, b);
            if (!(base >= lo && base <= hi) || !(reach > 0.0)) return;
            const double pole = base + slope * reach;
            if (pole > hi) slope = (hi - base) / reach;
            if (pole < lo) slope = (lo - base) / reach;
        };
        for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
            const double h = (ts[i + 1] - ts[i]) / 3.0;
            inside(uvs[i].x, leaving[i].x, h, dom.u0, dom.u1);
            inside(uvs[i].y, leaving[i].y, h, dom.v0, dom.v1);
            // The pole before sample i + 1 lies behind it along the arriving tangent.
            double back_x = -arriving[i + 1].x;
            double back_y = -arriving[i + 1].y;
            inside(uvs[i + 1].x, back_x, h, dom.u0, dom.u1);
            inside(uvs[i + 1].y, back_y, h, dom.v0, dom.v1);
            arriving[i + 1] = Point2{-back_x, -back_y};
        }
    }

    // The two inner Bezier poles of piece i.
    std::pair<Point2, Point2> inner_poles(std::size_t i) const {
        const double h = ts[i + 1] - ts[i];
        return {uvs[i] + leaving[i] * (h / 3.0), uvs[i + 1] - arriving[i + 1] * (h / 3.0)};
    }

    // Whether piece i moves in (u, v) while its ends lie within `reach` of each other on the
    // surface.
    bool hair_piece(const SurfaceEntry& entry, std::size_t i, double reach) const {
        const Point2 a = uvs[i];
        const Point2 b = uvs[i + 1];
        if (!(distance(a, b) > 0.0)) return false;
        return distance(entry_point(entry, a.x, a.y), entry_point(entry, b.x, b.y)) <= reach;
    }

    // Piece i's two tangents shortened alike, where they reach past each other along its chord
    // (the speeds at its two ends far apart), so that it runs along the chord once.
    void fit_along_chord(std::size_t i) {
        const Point2 chord = uvs[i + 1] - uvs[i];
        const double len2 = chord.x * chord.x + chord.y * chord.y;
        if (!(len2 > 0.0)) return;
        const double h = ts[i + 1] - ts[i];
        const double a = (leaving[i].x * chord.x + leaving[i].y * chord.y) * (h / 3.0) / len2;
        const double b = (arriving[i + 1].x * chord.x + arriving[i + 1].y * chord.y) * (h / 3.0) / len2;
        if (!(a >= 0.0) || !(b >= 0.0) || !(a + b > 1.0)) return;
        const double f = 0.999 / (a + b);
        leaving[i] = leaving[i] * f;
        arriving[i + 1] = arriving[i + 1] * f;
    }

    // Whether piece i runs on along its chord without turning back: its Bezier poles advance
    // along the chord in order, so it can neither loop nor cross itself. A tangent far too long
    // for its piece (beside a join of the edge curve where its speed leaps) breaks this.
    bool advances(std::size_t i) const {
        const Point2 chord = uvs[i + 1] - uvs[i];
        const double len2 = chord.x * chord.x + chord.y * chord.y;
        const double scale = 1.0 + std::fmax(std::hypot(uvs[i].x, uvs[i].y), std::hypot(uvs[i + 1].x, uvs[i + 1].y));
        if (!(len2 > 1e-24 * scale * scale)) return true;  // a piece that stands still (a pole)
        const auto [b1, b2] = inner_poles(i);
        const auto along = [&](const Point2& p) {
            const Point2 d = p - uvs[i];
            return (d.x * chord.x + d.y * chord.y) / len2;
        };
        const double s1 = along(b1);
        const double s2 = along(b2);
        return s1 >= 0.0 && s1 <= s2 && s2 <= 1.0;
    }

    // The (u, v) of piece i (ts[i] .. ts[i + 1]) at t.
    Point2 piece_at(std::size_t i, double t) const {
        const double h = ts[i + 1] - ts[i];
        const double s = h > 0.0 ? (t - ts[i]) / h : 0.0;
        const double s2 = s * s;
        const double s3 = s2 * s;
        return uvs[i] * (2 * s3 - 3 * s2 + 1) + leaving[i] * (h * (s3 - 2 * s2 + s)) +
               uvs[i + 1] * (-2 * s3 + 3 * s2) + arriving[i + 1] * (h * (s3 - s2));
    }

    Point2 at(double t) const {
        const auto it = std::upper_bound(ts.begin(), ts.end(), t);
        std::size_t i = it == ts.begin() ? 0 : static_cast<std::size_t>(it - ts.begin()) - 1;
        if (i + 1 >= ts.size()) i = ts.size() - 2;
        return piece_at(i, t);
    }
};

// How far piece i of the cubic, lifted onto the surface, strays from the edge curve: at a
// quarter, the middle and three quarters of the piece.
double hermite_piece_deviation(const SurfaceEntry& entry, const Curve& K, const HermitePcurve& c,
                               std::size_t i) {
    double dev = 0.0;
    for (const double f : {0.25, 0.5, 0.75}) {
        const double t = c.ts[i] + (c.ts[i + 1] - c.ts[i]) * f;
        const Point2 q = c.piece_at(i, t);
        const double d = distance(entry_point(entry, q.x, q.y), written_curve_point(K, t));
        if (!(d <= dev)) dev = d;
    }
    return dev;
}

// A traced curve's end spans may be far shorter than their neighbours while as long in the edge
// parameter; a cubic piece there, a hair long in (u, v), is taken by a reader's check of the wire
// for the edge crossing itself, where a polyline's segment is not. The runs of such pieces at the
// curve's ends stay, and `end_reach` says how far from each end they run, for the vertex there
// to take them in. Any other is merged into its neighbour, or shares the two pieces' parameters
// evenly with it, where the result still follows the edge curve within `tol` and runs along its
// chord; false when one cannot be.
bool merge_hair_pieces(const SurfaceEntry& entry, const Curve& K, HermitePcurve& c, double tol2,
                       double tol, std::pair<double, double>& end_reach) {
    // Piece i of a candidate, its tangents fitted along its chord, within tol of the curve.
    const auto sound = [&](HermitePcurve& h, std::size_t i) {
        h.fit_along_chord(i);
        if (h.hair_piece(entry, i, tol) || !h.advances(i)) return false;
        for (int k = 1; k < 16; ++k) {
            const double t = h.ts[i] + (h.ts[i + 1] - h.ts[i]) * (k / 16.0);
            const Point2 q = h.piece_at(i, t);
            if (!(distance(entry_point(entry, q.x, q.y), written_curve_point(K, t)) <= tol)) return false;
        }
        return true;
    };
    // The reader's check passes over what lies within a vertex's tolerance.
    const auto point = [&](std::size_t k) { return entry_point(entry, c.uvs[k].x, c.uvs[k].y); };
    std::size_t first = 0;
    while (first + 1 < c.ts.size() && c.hair_piece(entry, first, tol)) ++first;
    if (first + 1 >= c.ts.size()) return false;
    std::size_t last = c.ts.size() - 1;
    while (last > first && c.hair_piece(entry, last - 1, tol)) --last;
    end_reach = {distance(point(0), point(first)), distance(point(c.ts.size() - 1), point(last))};
    const std::size_t tail = c.ts.size() - 1 - last;
    for (std::size_t i = first; i + 1 + tail < c.ts.size();) {
        if (c.ts.size() < 3 || !c.hair_piece(entry, i, tol)) {
            ++i;
            continue;
        }
        // The sample shared with the neighbour (the one after the piece, or before it at the
        // curve's end) goes, or moves to the middle of the two pieces' parameters.
        const std::size_t drop = i + 2 < c.ts.size() ? i + 1 : i;
        const std::size_t piece = drop == i + 1 ? i : i - 1;
        HermitePcurve merged = c;
        const auto at = [](auto& v, std::size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
        merged.ts.erase(at(merged.ts, drop));
        merged.uvs.erase(at(merged.uvs, drop));
        merged.leaving.erase(at(merged.leaving, drop));
        merged.arriving.erase(at(merged.arriving, drop));
        if (drop < merged.followed.size()) merged.followed.erase(at(merged.followed, drop));
        if (sound(merged, piece)) {
            c = std::move(merged);
            i = piece;
            continue;
        }
        HermitePcurve moved = c;
        const double tm = (c.ts[piece] + c.ts[piece + 2]) / 2.0;
        const Vec3 cm = written_curve_point(K, tm);
        const Point2 from = c.uvs[piece];
        auto q = surface_uv_near(entry, cm, from);
        if (!q) return false;
        moved.ts[drop] = tm;
        moved.uvs[drop] = Point2{distance(entry_point(entry, from.x, q->y), cm) > tol2 ? q->x : from.x, q->y};
        if (drop < moved.followed.size()) moved.followed[drop] = {};
        moved.fit_tangents();
        moved.follow_curve(entry, K);
        if (!sound(moved, piece) || !sound(moved, piece + 1)) return false;
        c = std::move(moved);
        i = piece;
    }
    return true;
}

// The largest distance between the edge curve and the cubic lifted onto the surface, inside every
// piece and at every break of the edge curve (the reader checks an edge at points of its own).
double hermite_pcurve_gap(const SurfaceEntry& entry, const Curve& K, const HermitePcurve& c) {
    std::vector<double> breaks = c.ts;
    const double lo = c.ts.front();
    const double hi = c.ts.back();
    for (const double b : curve_interior_knots(K)) {
        if (b > lo && b < hi) breaks.push_back(b);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    double gap = 0.0;
    const auto check = [&](double t) {
        const Point2 q = c.at(t);
        const double d = distance(entry_point(entry, q.x, q.y), written_curve_point(K, t));
        if (!(d <= gap)) gap = d;
    };
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        for (int k = 0; k < 8; ++k) check(breaks[i] + (breaks[i + 1] - breaks[i]) * (k / 8.0));
    }
    check(breaks.back());
    return gap;
}

// A use's samples as the points of a cubic in the edge curve's direction; false where their
// parameters do not rise strictly or are too few for one.
bool hermite_from_use(const TrimEdgeUse& use, HermitePcurve& c) {
    const std::size_t n0 = std::min(use.params.size(), use.uv.size());
    c.ts.assign(use.params.begin(), use.params.begin() + static_cast<std::ptrdiff_t>(n0));
    c.uvs.assign(use.uv.begin(), use.uv.begin() + static_cast<std::ptrdiff_t>(n0));
    if (use.forward == 0) {
        std::reverse(c.ts.begin(), c.ts.end());
        std::reverse(c.uvs.begin(), c.uvs.end());
    }
    for (std::size_t i = 0; i + 1 < c.ts.size(); ++i) {
        if (!(c.ts[i + 1] > c.ts[i])) return false;
    }
    return c.ts.size() >= 3;
}

// The edge curve's joins become samples too: a piece then never has a join inside it, where its
// curve may turn a corner that a cubic follows only by splitting down to it.
template <class Lift>
WriteResult<void> add_hermite_joins(const SurfaceEntry& entry, const Curve& K, HermitePcurve& c,
                                    double tol2, const Lift& lifted) {
    const double lo = c.ts.front();
    const double hi = c.ts.back();
    const double gap = (hi - lo) * 1e-9;
    std::vector<double> joins;
    for (const double k : curve_interior_knots(K)) {
        if (k > lo + gap && k < hi - gap) joins.push_back(k);
    }
    std::sort(joins.begin(), joins.end());
    if (joins.empty()) return {};
    std::vector<double> nts;
    std::vector<Point2> nuv;
    nts.reserve(c.ts.size() + joins.size());
    nuv.reserve(c.ts.size() + joins.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < c.ts.size(); ++i) {
        while (i > 0 && j < joins.size() && joins[j] < c.ts[i]) {
            const double t = joins[j++];
            if (!(t - nts.back() > gap) || !(c.ts[i] - t > gap)) continue;
            const Vec3 p = written_curve_point(K, t);
            auto q = surface_uv_near(entry, p, nuv.back());
            if (!q) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
            const double u =
                distance(entry_point(entry, nuv.back().x, q->y), p) > tol2 ? q->x : nuv.back().x;
            nts.push_back(t);
            nuv.push_back(lifted(Point2{u, q->y}, p));
        }
        nts.push_back(c.ts[i]);
        nuv.push_back(c.uvs[i]);
    }
    c.ts = std::move(nts);
    c.uvs = std::move(nuv);
    return {};
}

// A piece of the cubic as its deviation was measured: its ends, their tangents, the deviation.
struct MeasuredPiece {
    bool known = false;
    double t0 = 0.0, t1 = 0.0;
    Point2 q0, q1, leaving, arriving;
    double deviation = 0.0;

    static MeasuredPiece of(const HermitePcurve& c, std::size_t i) {
        return {true,         c.ts[i],      c.ts[i + 1],       c.uvs[i],
                c.uvs[i + 1], c.leaving[i], c.arriving[i + 1], 0.0};
    }
    bool same_piece(const MeasuredPiece& o) const {
        const auto same = [](Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; };
        return known && o.known && t0 == o.t0 && t1 == o.t1 && same(q0, o.q0) && same(q1, o.q1) &&
               same(leaving, o.leaving) && same(arriving, o.arriving);
    }
};

// Pieces that stray from the edge curve, or do not advance, are halved pass by pass; whether
// every piece came within the tolerance. A piece whose curve turns a corner inside it converges
// only as fast as the piece shrinks: more passes than a polyline's, each splitting only the
// pieces that still stray.
template <class Lift>
WriteResult<bool> refine_hermite_pieces(const SurfaceEntry& entry, const Curve& K, HermitePcurve& c,
                                        double tol2, double tol3, const Lift& lifted) {
    // The deviation of each piece as last measured, with what it was measured from: a piece
    // that a pass leaves whole keeps it while its ends and their tangents stay the same.
    std::vector<MeasuredPiece> measured;
    for (int pass = 0; pass < 40 && c.ts.size() <= 4096; ++pass) {
        std::vector<double> nts;
        std::vector<Point2> nuv;
        std::vector<HermitePcurve::CurveTangents> nfollowed;
        nts.reserve(c.ts.size() * 2);
        nuv.reserve(c.ts.size() * 2);
        nfollowed.reserve(c.ts.size() * 2);
        c.followed.resize(c.ts.size());
        measured.resize(c.ts.size() - 1);
        std::vector<MeasuredPiece> nmeasured;
        nmeasured.reserve(c.ts.size() * 2);
        bool inserted = false;
        for (std::size_t i = 0; i + 1 < c.ts.size(); ++i) {
            nts.push_back(c.ts[i]);
            nuv.push_back(c.uvs[i]);
            nfollowed.push_back(c.followed[i]);
            const MeasuredPiece now = MeasuredPiece::of(c, i);
            if (!measured[i].same_piece(now)) {
                measured[i] = now;
                measured[i].deviation = hermite_piece_deviation(entry, K, c, i);
            }
            // A piece comes no nearer the edge curve than its ends stand off it (a traced curve
            // fitted a few tenths of the tolerance off a sphere): within the tolerance of that
            // it is as near as halving brings it.
            const auto stand_off = [&](std::size_t k) {
                return distance(entry_point(entry, c.uvs[k].x, c.uvs[k].y),
                                written_curve_point(K, c.ts[k]));
            };
            const bool near = !(measured[i].deviation > tol3) ||
                              !(measured[i].deviation >
                                std::fmax(stand_off(i), stand_off(i + 1)) + tol3);
            if (near && c.advances(i)) {
                nmeasured.push_back(measured[i]);
                continue;
            }
            nmeasured.emplace_back();
            nmeasured.emplace_back();
            const double tm = (c.ts[i] + c.ts[i + 1]) / 2.0;
            const Vec3 cm = written_curve_point(K, tm);
            auto q = surface_uv_near(entry, cm, c.uvs[i]);
            if (!q) return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat});
            const double u =
                distance(entry_point(entry, c.uvs[i].x, q->y), cm) > tol2 ? q->x : c.uvs[i].x;
            const Point2 qm = lifted(Point2{u, q->y}, cm);
            // Where the edge curve stands off the surface farther than the cubic may, no piece
            // beside the sample comes within it however often it is halved: the pieces only
            // close in on that distance, thousands of inversions later.
            if (!(distance(entry_point(entry, qm.x, qm.y), cm) <= 2.0 * tol3)) return false;
            nts.push_back(tm);
            nuv.push_back(qm);
            nfollowed.emplace_back();
            inserted = true;
        }
        nts.push_back(c.ts.back());
        nuv.push_back(c.uvs.back());
        nfollowed.push_back(c.followed.back());
        if (!inserted) return true;
        c.ts = std::move(nts);
        c.uvs = std::move(nuv);
        c.followed = std::move(nfollowed);
        measured = std::move(nmeasured);
        c.fit_tangents();
        c.follow_curve(entry, K);
    }
    return false;
}

// The cubic as a Curve2ds record: Bezier pieces sharing their end poles, each inner knot three
// times.
WriteResult<std::string> hermite_record_text(const HermitePcurve& c) {
    const std::size_t n = c.ts.size();
    std::string out = fmt::format("7 0 0 3 {} {}", 3 * n - 2, n);
    const auto fail = [] { return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat}); };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto [b1, b2] = c.inner_poles(i);
        if (!append_point2(out, c.uvs[i]) || !append_point2(out, b1) || !append_point2(out, b2)) {
            return fail();
        }
    }
    if (!append_point2(out, c.uvs.back())) return fail();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(' ');
        if (!append_real(out, c.ts[i])) return fail();
        out += (i == 0 || i + 1 == n) ? " 4" : " 3";
    }
    return out;
}

}  // namespace

// The parameter curve of a use as a cubic B-spline through its samples (C1 but where the edge
// curve turns a corner), refined where a piece strays from the edge curve; the record text and
// its gap from the edge curve, and in `end_reach` how far from each end hair-long pieces run. A
// cubic needs a small fraction of the pieces a polyline needs for the same gap, and a reader
// that integrates over the face piece by piece (Open CASCADE's adaptive volume) stays accurate
// with few pieces: a sphere's face bounded by a circle as a polyline of 1824 pieces integrated
// 3e-4 too large. None when the samples do not make a cubic within the tolerance.
WriteResult<std::optional<std::pair<std::string, double>>> cubic_pcurve_record(
    const SurfaceEntry& entry, const Curve& K, const TrimEdgeUse& use, double tol2, double tol3,
    std::pair<double, double>& end_reach) {
    using Record = std::optional<std::pair<std::string, double>>;
    HermitePcurve c;
    if (!hermite_from_use(use, c)) return Record{};
    // Samples added below keep to the side of a closing line the edge leaves it by.
    const ClosingLines lines(entry);
    const bool leaves_line = use.own_path == 0 && lines.left_by(c.uvs);
    const auto lifted = [&](Point2 q, const Vec3& p) {
        return leaves_line ? lines.beside(entry, q, p, tol2) : q;
    };
    if (auto joined = add_hermite_joins(entry, K, c, tol2, lifted); !joined) {
        return tl::unexpected(joined.error());
    }
    c.fit_tangents();
    c.follow_curve(entry, K);
    auto within = refine_hermite_pieces(entry, K, c, tol2, tol3, lifted);
    if (!within) return tl::unexpected(within.error());
    if (!*within || !merge_hair_pieces(entry, K, c, tol2, tol3, end_reach)) return Record{};
    c.keep_poles_inside(entry);
    const double gap = hermite_pcurve_gap(entry, K, c);
    if (!(gap <= 4.0 * tol3)) return Record{};
    auto out = hermite_record_text(c);
    if (!out) return tl::unexpected(out.error());
    return Record{std::pair{std::move(*out), 1.2 * gap}};
}

// The exact image of an edge curve in a plane's (u, v).
WriteResult<std::optional<std::string>> planar_pcurve_record(const Surface::Plane& plane,
                                                             const Curve& K) {
    const Frame& f = plane.frame;
    const auto image = [&](const Vec3& p) {
        return Point2{dot(f.x_axis, p - f.origin), dot(f.y_axis, p - f.origin)};
    };
    const auto dimage = [&](const Vec3& d) { return Point2{dot(f.x_axis, d), dot(f.y_axis, d)}; };
    std::string out;
    const auto fail = [] { return write_error(BrepWriteError::NotFinite{kLoopPcurveWhat}); };
    // A conic's image keeps its record only where the conic's plane is the plane's (its axes
    // stay unit and square): one that stands off it at an angle (an edge a hair long that a
    // boolean handed from a neighbour's face) has an image of other axes, and takes a fit.
    const auto square_image = [&](const Frame& c) {
        const Point2 x = dimage(c.x_axis);
        const Point2 y = dimage(c.y_axis);
        return std::fabs(length(x) - 1.0) <= 1e-9 && std::fabs(length(y) - 1.0) <= 1e-9 &&
               std::fabs(dot(x, y)) <= 1e-9;
    };
    if (const auto* c = std::get_if<Curve::Circle>(&K.kind); c && !square_image(c->frame))
        return std::optional<std::string>{};
    if (const auto* e = std::get_if<Curve::Ellipse>(&K.kind); e && !square_image(e->frame))
        return std::optional<std::string>{};
    if (const auto* l = std::get_if<Curve::Line>(&K.kind)) {
        const Vec3 d = l->end - l->start;
        const double len = length(d);
        const Vec3 dir = len > 1e-30 ? d / len : Vec3{1.0, 0.0, 0.0};
        out = "1";
        if (!append_point2(out, image(l->start)) || !append_point2(out, dimage(dir))) return fail();
        return out;
    }
    if (const auto* c = std::get_if<Curve::Circle>(&K.kind)) {
        out = "2";
        if (!append_point2(out, image(c->frame.origin)) || !append_point2(out, dimage(c->frame.x_axis)) ||
            !append_point2(out, dimage(c->frame.y_axis))) {
            return fail();
        }
        out.push_back(' ');
        if (!append_real(out, c->radius)) return fail();
        return out;
    }
    if (const auto* e = std::get_if<Curve::Ellipse>(&K.kind)) {
        out = "3";
        if (!append_point2(out, image(e->frame.origin)) || !append_point2(out, dimage(e->frame.x_axis)) ||
            !append_point2(out, dimage(e->frame.y_axis))) {
            return fail();
        }
        out.push_back(' ');
        if (!append_real(out, e->a)) return fail();
        out.push_back(' ');
        if (!append_real(out, e->b)) return fail();
        return out;
    }
    if (const auto* nb = std::get_if<Curve::Nurbs>(&K.kind)) {
        const NurbsCurve& c = nb->curve;
        bool rational = false;
        for (const double w : c.weights) {
            if (w != 1.0) rational = true;
        }
        auto knots = knots_text(c.knots, kLoopPcurveWhat);
        if (!knots) return tl::unexpected(knots.error());
        out = fmt::format("7 {} 0 {} {} {}", rational ? 1 : 0, c.degree, c.poles.size(), knots->count);
        const std::size_t n = std::min(c.poles.size(), c.weights.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!append_point2(out, image(c.poles[i]))) return fail();
            if (rational) {
                out.push_back(' ');
                if (!append_real(out, c.weights[i])) return fail();
            }
        }
        out += knots->text;
        return out;
    }
    return std::optional<std::string>{};
}

}  // namespace quillmont::brep_file
