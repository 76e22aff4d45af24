#include "quillmont-brep-file/spline_origins.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/point_inversion.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::brep_file {

namespace {

// Where a loop's points lie along u, unwrapped: each step taken the short way round. Its lowest
// and highest value; none for a loop that goes round, reaches a pole or has a point that gives
// no parameter.
struct LoopStretch {
    double lo = 0.0;
    double hi = 0.0;
};

std::optional<LoopStretch> loop_stretch(const TrimmedBrep& body, const BrepLoop& loop,
                                        const Surface& surface, double period, double reach) {
    std::vector<double> cs;
    const SurfaceDomain d = surface_domain(surface);
    const double u_hi = std::fmax(d.u0, d.u1);
    // Each point from its neighbour's (u, v), where Newton from there brings it onto the
    // surface: the steps between neighbours are what counts, not which copy of u a search finds.
    std::optional<Point2> hint;
    for (const std::uint64_t t : loop.trims) {
        for (const Vec3& p : trim_points_in_order(body, t)) {
            const Point2 q =
                hint && is_finite(*hint)
                    ? surface_uv_of_point_near_hint(surface, p, *hint, (length(p) + 1.0) * 1e-5)
                    : surface_uv_of_point_unhinted(surface, p);
            hint = q;
            if (!std::isfinite(q.x)) return std::nullopt;
            // At a pole u means nothing: the loop may leave it at any u. A quarter turn on
            // from the last quarter wraps round, as a spline ends at its closing line.
            double across = q.x + period / 4.0;
            if (across > u_hi) across -= period;
            if (distance(surface_point(surface, across, q.y), p) <= reach) return std::nullopt;
            cs.push_back(q.x);
        }
    }
    if (cs.size() < 3) return std::nullopt;
    const auto short_step = [period](double from, double to) {
        double step = std::fmod(to - from, period);
        if (step > period / 2) step -= period;
        if (step <= -period / 2) step += period;
        return step;
    };
    LoopStretch out{cs[0], cs[0]};
    double at = cs[0];
    for (std::size_t i = 1; i < cs.size(); ++i) {
        at += short_step(cs[i - 1], cs[i]);
        out.lo = std::fmin(out.lo, at);
        out.hi = std::fmax(out.hi, at);
    }
    at += short_step(cs.back(), cs.front());
    if (!(std::fabs(at - cs[0]) < period / 2)) return std::nullopt;  // it goes round
    return out;
}

// The new origin for a face whose loops stretch over `stretches` along a closed u of domain
// [c0, c0 + period] with knots `knots`: none when no loop crosses the domain's ends or
// the loops leave no stretch free. Inside the widest free stretch, the interior knot of the
// highest multiplicity in its middle half (no knot to insert, the rows only turned), else its
// middle.
std::optional<double> free_origin(const std::vector<LoopStretch>& stretches, double c0,
                                  double period, const std::vector<double>& knots, double slack) {
    const bool crosses = std::any_of(stretches.begin(), stretches.end(), [&](const LoopStretch& s) {
        const double k = std::ceil((s.lo + slack - c0) / period);
        return c0 + k * period < s.hi - slack;
    });
    if (!crosses) return std::nullopt;
    // Each stretch as an arc from a start in [c0, c0 + period), and its copies a turn either way
    // (the first of every three); a free stretch starts where an arc ends.
    std::vector<LoopStretch> arcs;
    for (const LoopStretch& s : stretches) {
        if (!(s.hi - s.lo < period - slack)) return std::nullopt;
        const double start = s.lo - std::floor((s.lo - c0) / period) * period;
        for (const double k : {0.0, -1.0, 1.0}) {
            arcs.push_back({start + k * period, start + k * period + (s.hi - s.lo)});
        }
    }
    double best_from = 0.0, best_width = 0.0;
    for (std::size_t i = 0; i < arcs.size(); i += 3) {
        const double from = arcs[i].hi;
        const bool covered = std::any_of(arcs.begin(), arcs.end(), [&](const LoopStretch& b) {
            return b.lo < from + slack && from < b.hi - slack;
        });
        if (covered) continue;
        double to = from + period;
        for (const LoopStretch& b : arcs) {
            if (b.lo >= from - slack) to = std::fmin(to, b.lo);
        }
        if (to - from > best_width) {
            best_width = to - from;
            best_from = from;
        }
    }
    if (!(best_width > 2.0 * slack)) return std::nullopt;
    // A knot keeps its own value, so that it is found again among the knots.
    std::optional<double> knot, knot_value;
    std::size_t knot_mult = 0;
    const double mid = best_from + best_width / 2.0;
    for (std::size_t i = 0; i < knots.size();) {
        std::size_t j = i;
        while (j < knots.size() && knots[j] == knots[i]) ++j;
        const double x = knots[i];
        for (const double k : {-1.0, 0.0, 1.0}) {
            const double y = x + k * period;
            const bool inner = x > c0 && x < c0 + period;
            if (inner && std::fabs(y - mid) <= best_width / 4.0 &&
                (j - i > knot_mult ||
                 (j - i == knot_mult && std::fabs(y - mid) < std::fabs(*knot - mid)))) {
                knot = y;
                knot_value = x;
                knot_mult = j - i;
            }
        }
        i = j;
    }
    if (knot_value) return *knot_value;
    return mid - std::floor((mid - c0) / period) * period;
}

// The same surface with u and v exchanged (of a valid surface): the v case is the u case on
// this.
NurbsSurface transposed(const NurbsSurface& s) {
    NurbsSurface t;
    t.degree_u = s.degree_v;
    t.degree_v = s.degree_u;
    t.count_u = s.count_v;
    t.count_v = s.count_u;
    t.knots_u = s.knots_v;
    t.knots_v = s.knots_u;
    t.poles.resize(s.poles.size());
    t.weights.resize(s.weights.size());
    for (std::size_t i = 0; i < s.count_u; ++i) {
        for (std::size_t j = 0; j < s.count_v; ++j) {
            t.poles[j * s.count_u + i] = s.poles[i * s.count_v + j];
            t.weights[j * s.count_u + i] = s.weights[i * s.count_v + j];
        }
    }
    return t;
}

}  // namespace

std::optional<NurbsSurface> nurbs_surface_with_u_origin(const NurbsSurface& s, double x) {
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    const std::size_t p = s.degree_u;
    const std::size_t n = s.count_u;
    const std::size_t m = s.count_v;
    const std::vector<double>& U = s.knots_u;
    for (std::size_t i = 0; i < p; ++i) {
        if (U[i] != U[p] || U[n + 1 + i] != U[n]) return std::nullopt;  // not clamped
    }
    const double c0 = U[p], c1 = U[n], period = c1 - c0;
    if (!(x > c0 && x < c1) || !std::isfinite(period)) return std::nullopt;
    // The first and last rows must be the same for the old ends to join.
    double extent = 0.0;
    for (std::size_t k = 0; k < s.poles.size(); ++k) {
        const Vec3& q = s.poles[k];
        extent =
            std::fmax(extent, std::fmax(std::fabs(q.x), std::fmax(std::fabs(q.y), std::fabs(q.z))));
    }
    const double same = std::fmax(extent, 1.0) * 1e-12;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t a = j, b = (n - 1) * m + j;
        if (!(distance(s.poles[a], s.poles[b]) <= same) ||
            !(std::fabs(s.weights[a] - s.weights[b]) <= 1e-12 * std::fabs(s.weights[a])))
            return std::nullopt;
    }
    std::size_t mult = 0;
    for (const double k : U) mult += k == x ? 1 : 0;
    const std::size_t inserts = mult >= p ? 0 : p - mult;
    std::vector<double> knots;
    std::vector<std::vector<HomogeneousPoint>> columns(m);
    for (std::size_t j = 0; j < m; ++j) {
        std::vector<HomogeneousPoint>& q = columns[j];
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& P = s.poles[i * m + j];
            const double w = s.weights[i * m + j];
            q.push_back({P.x * w, P.y * w, P.z * w, w});
        }
        std::vector<double> k = U;
        for (std::size_t r = 0; r < inserts; ++r) {
            if (!nurbs_insert_knot(p, x, k, q)) return std::nullopt;
        }
        knots = std::move(k);
    }
    const std::size_t n2 = columns[0].size();
    const bool turned_only = inserts == 0;
    // The copies of x are knots[at .. at + p - 1]; the curve passes through pole at - 1 there.
    const auto first_x = std::find(knots.begin(), knots.end(), x);
    const std::size_t at = static_cast<std::size_t>(first_x - knots.begin());
    if (at < p + 1 || at + p > n2) return std::nullopt;
    NurbsSurface out;
    out.degree_u = s.degree_u;
    out.degree_v = s.degree_v;
    out.count_u = n2;
    out.count_v = m;
    out.knots_v = s.knots_v;
    out.knots_u.assign(p + 1, x);
    out.knots_u.insert(out.knots_u.end(), knots.begin() + static_cast<std::ptrdiff_t>(at + p),
                       knots.begin() + static_cast<std::ptrdiff_t>(n2));
    out.knots_u.insert(out.knots_u.end(), p, c1);
    for (std::size_t i = p + 1; i < at; ++i) out.knots_u.push_back(knots[i] + period);
    out.knots_u.insert(out.knots_u.end(), p + 1, x + period);
    out.poles.resize(n2 * m);
    out.weights.resize(n2 * m);
    for (std::size_t j = 0; j < m; ++j) {
        const std::vector<HomogeneousPoint>& q = columns[j];
        for (std::size_t i = 0; i < n2; ++i) {
            // Poles from x to the old end, then those after the old start (the old first pole
            // is the old last one).
            const std::size_t from = i + at - 1 < n2 ? i + at - 1 : i + at - n2;
            if (turned_only) {
                // The rows only turned: the poles as they were, to the bit.
                out.poles[i * m + j] = s.poles[from * m + j];
                out.weights[i * m + j] = s.weights[from * m + j];
                continue;
            }
            const HomogeneousPoint& h = q[from];
            out.poles[i * m + j] = {h.x / h.w, h.y / h.w, h.z / h.w};
            out.weights[i * m + j] = h.w;
        }
    }
    if (!nurbs_surface_is_valid(out)) return std::nullopt;
    return out;
}

std::optional<NurbsSurface> nurbs_surface_with_v_origin(const NurbsSurface& s, double x) {
    if (!nurbs_surface_is_valid(s)) return std::nullopt;
    auto moved = nurbs_surface_with_u_origin(transposed(s), x);
    if (!moved) return std::nullopt;
    return transposed(*moved);
}

void move_spline_origins(TrimmedBrep& body, double size) {
    const double reach = std::fmax(size * 1e-9, 1e-12);
    const double pole_reach = std::fmax(size * 1e-6, 1e-9);
    for (BrepFace& face : body.faces) {
        const Surface* s = brep_face_surface(body, face);
        const auto* n = s != nullptr ? std::get_if<Surface::Nurbs>(&s->kind) : nullptr;
        if (n == nullptr || face.loops.empty() || !nurbs_surface_is_valid(n->surface)) continue;
        // One closed direction only; along v the surface is taken transposed, so that the
        // stretches, the origin and the rewrite are all along u.
        const ClosedDirections closed = surface_closed_directions(*s);
        if (closed.u == closed.v) continue;
        Surface work;
        work.kind = Surface::Nurbs{closed.u ? n->surface : transposed(n->surface)};
        const NurbsSurface& w = std::get<Surface::Nurbs>(work.kind).surface;
        const SurfaceDomain d = surface_domain(work);
        const double c0 = d.u0;
        const double period = d.u1 - d.u0;
        if (!(period > 0.0) || !std::isfinite(period)) continue;
        std::vector<LoopStretch> stretches;
        bool usable = true;
        for (const std::uint64_t l : face.loops) {
            const BrepLoop* loop = brep_loop(body, l);
            const auto st = loop != nullptr ? loop_stretch(body, *loop, work, period, pole_reach)
                                            : std::nullopt;
            if (!st) {
                usable = false;
                break;
            }
            stretches.push_back(*st);
        }
        if (!usable) continue;
        const auto x = free_origin(stretches, c0, period, w.knots_u, period * 1e-9);
        if (!x) continue;
        auto moved = nurbs_surface_with_u_origin(w, *x);
        if (!moved) continue;
        // The same points: the stretch before x comes a period later.
        const double probe_u = c0 + (*x - c0) / 2.0;
        const double probe_v = (d.v0 + d.v1) / 2.0;
        if (!(distance(nurbs_surface_point(*moved, probe_u + period, probe_v),
                       surface_point(work, probe_u, probe_v)) <= reach))
            continue;
        if (closed.v) *moved = transposed(*moved);
        Surface turned;
        turned.kind = Surface::Nurbs{std::move(*moved)};
        body.surfaces.emplace_back(std::move(turned));
        face.surface = body.surfaces.size() - 1;
        // The face's parameter curves belong to the old parametrisation.
        for (const std::uint64_t l : face.loops) {
            for (const std::uint64_t t : body.loops[l].trims) {
                if (t < body.trims.size()) body.trims[t].pcurve.reset();
            }
        }
    }
}

}  // namespace quillmont::brep_file
