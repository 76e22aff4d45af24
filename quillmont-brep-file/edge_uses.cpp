// Edges of trims with an exact curve: their vertices and range, the edge shared with partner
// trims, and the trim's parameter curve sampled on the face's written surface.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/sampling.hpp"

namespace quillmont::brep_file {

namespace {

// The middle of the bracket [a, b] narrowed 40 times by golden sections towards a minimum of f.
template <class F>
double golden_minimum(double a, double b, const F& f) {
    for (int it = 0; it < 40; ++it) {
        const double m1 = a + (b - a) * 0.381966;
        const double m2 = b - (b - a) * 0.381966;
        if (f(m1) <= f(m2))
            b = m2;
        else
            a = m1;
    }
    return (a + b) / 2.0;
}

constexpr double kEdgeTwoPi = 2.0 * kPi;
constexpr std::string_view kPcurveWhat = "a parameter curve";

bool pcurve_surface_closed_u_turns(const SurfaceEntry& entry) {
    return entry.closed_u == 1 && !is_nurbs_or_extrusion(entry.written);
}

// x modulo 2π in [0, 2π), 0 when within 1e-9 of 2π.
double reduce_turn(double x) {
    double r = std::fmod(x, kEdgeTwoPi);
    if (r < 0.0) r += kEdgeTwoPi;
    if (r >= kEdgeTwoPi - 1e-9) r = 0.0;
    return r;
}

// The parameter u' a unit step away along u, inside the domain of a spline surface.
double u_step(const Surface& w, double u) {
    if (std::holds_alternative<Surface::Nurbs>(w.kind) ||
        (std::holds_alternative<Surface::Extrusion>(w.kind) &&
         std::holds_alternative<Curve::Nurbs>(std::get<Surface::Extrusion>(w.kind).curve.kind))) {
        const SurfaceDomain d = surface_domain(w);
        const double lo = std::fmin(d.u0, d.u1);
        const double hi = std::fmax(d.u0, d.u1);
        const double delta = std::fmin((hi - lo) / 2.0, 1.0);
        return hi >= u + delta ? u + delta : u - delta;
    }
    return u + 1.0;
}

// A spline may also collapse a row of constant u to one point; a step along v tells.
std::optional<double> v_step(const Surface& w, double v) {
    if (!std::holds_alternative<Surface::Nurbs>(w.kind)) return std::nullopt;
    const SurfaceDomain d = surface_domain(w);
    const double lo = std::fmin(d.v0, d.v1);
    const double hi = std::fmax(d.v0, d.v1);
    const double delta = std::fmin((hi - lo) / 2.0, 1.0);
    return hi >= v + delta ? v + delta : v - delta;
}

// A spline whose end row collapses to one point may run into that point along another line too
// (a wing's straight side reaching its tip short of the tip row): a sample there is put on the
// collapsed end row, keeping its other parameter, since that row is where the pole's degenerate
// edge runs and where the neighbouring edge's samples head.
Point2 onto_collapsed_end(const SurfaceEntry& entry, const Vec3& p, Point2 q, double pole_tol) {
    const Surface& w = entry.written;
    if (!std::holds_alternative<Surface::Nurbs>(w.kind)) return q;
    const SurfaceDomain d = surface_domain(w);
    const auto on = [&](double u, double v) {
        return distance(entry_point(entry, u, v), p) <= pole_tol;
    };
    const double reach_v = std::fabs(d.v1 - d.v0) * 1e-6;
    for (const double v : {d.v0, d.v1}) {
        if (std::fabs(q.y - v) <= reach_v || !on(q.x, v) || !on(u_step(w, q.x), v)) continue;
        q.y = v;
        return q;
    }
    return q;
}

bool total_less(double a, double b) {
    // IEEE total order of f64.
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    ia ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ia >> 63) >> 1);
    ib ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ib >> 63) >> 1);
    return ia < ib;
}

// Where a surface folds over itself, a point past the fold lies on it a second time, on the
// other sheet, and the inversion from the last sample may answer that (u, v) q: the samples then
// turn back along the other sheet. When q lies well away from the line that the samples a and b
// before it set out, the inversion from that line's continuation is taken instead if it is
// another (u, v), nearer the continuation, and on the surface at least as closely.
Point2 continued_branch(const SurfaceEntry& entry, const Vec3& p, Point2 q, Point2 a, Point2 b,
                        double ta, double tb, double t) {
    const double dt = tb - ta;
    if (!(std::fabs(dt) > 0.0)) return q;
    const double r = (t - tb) / dt;
    const Point2 ahead{b.x + (b.x - a.x) * r, b.y + (b.y - a.y) * r};
    const double reach = distance(ahead, b);
    if (!std::isfinite(reach) || !(distance(q, ahead) > 0.01 * reach)) return q;
    const auto alt = surface_uv_near(entry, p, ahead);
    if (!alt || !(distance(*alt, q) > 1e-6 * reach) ||
        !(distance(*alt, ahead) < distance(q, ahead))) {
        return q;
    }
    const double dq = distance(entry_point(entry, q.x, q.y), p);
    const double da = distance(entry_point(entry, alt->x, alt->y), p);
    return da <= std::fmax(dq, (length(p) + 1.0) * 1e-9) ? *alt : q;
}

// Where the surface passes a sample's point twice (an extrusion of a profile that runs back over
// itself), the inversion may answer the other sheet, and a neighbour's hint reaches only as far
// as its own stretch of the profile. The trim's own parameter curve at the same share of the
// trim, where it lies near the point, is refined instead, if that lies on the surface as closely.
Point2 on_own_sheet(const SurfaceEntry& entry, const OwnPcurve& own, const Vec3& p, Point2 q,
                    double share, double size) {
    if (!std::isfinite(share)) return q;
    const Vec3 at = curve_point(*own.pcurve, own.ts + (own.te - own.ts) * share);
    const Point2 c{at.x, at.y};
    if (!is_finite(c) || !(distance(c, q) > 1e-6 * (1.0 + std::hypot(c.x, c.y)))) return q;
    // The share is the curve's, not the parameter curve's: near the point is start enough.
    if (!(distance(entry_point(entry, c.x, c.y), p) <= std::fmax(size * 1e-3, 1e-7))) return q;
    const Point2 r = surface_uv_refine(entry.written, c, p);
    // Only another (u, v) for the point: the same one refined again keeps the inversion's bits.
    if (!(distance(r, q) > 1e-6 * (1.0 + std::hypot(q.x, q.y)))) return q;
    const double dq = distance(entry_point(entry, q.x, q.y), p);
    const double dr = distance(entry_point(entry, r.x, r.y), p);
    return dr <= std::fmax(dq, (length(p) + 1.0) * 1e-9) ? r : q;
}

Point2 point2_of(const Vec3& c) {
    return Point2{c.x, c.y};
}

// The surface's point at the image of the trim's own parameter curve at t.
Vec3 own_curve_image(const SurfaceEntry& entry, const OwnPcurve& own, double t) {
    const Vec3 c = curve_point(*own.pcurve, t);
    return entry_point(entry, c.x, c.y);
}

// A grid of shares along a trim's own parameter curve and their images, for the nearest start
// of each search; `refined` where its cells were halved, down to `fine` long.
struct OwnCurveGrid {
    std::vector<std::pair<double, Vec3>> grid;
    bool refined = false;
    double fine = 0.0;
};

// Where the image runs far faster than on average (the curve crossing the face in a hair of its
// range), the cells are halved until none is longer than an eighth of the average, or a local
// search from the nearest grid point would settle on another stretch of that run.
OwnCurveGrid own_curve_grid(const SurfaceEntry& entry, const OwnPcurve& own) {
    const auto image = [&](double t) { return own_curve_image(entry, own, t); };
    constexpr int kGrid = 64;
    constexpr std::size_t kGridBudget = 4096;
    std::vector<std::pair<double, Vec3>> grid;
    grid.reserve(kGrid + 1);
    for (int k = 0; k <= kGrid; ++k) {
        const double f = static_cast<double>(k) / kGrid;
        grid.emplace_back(f, image(own.ts + (own.te - own.ts) * f));
    }
    const auto cell_length = [&](std::size_t k) {
        const double f = (grid[k].first + grid[k + 1].first) / 2.0;
        const Vec3 m = image(own.ts + (own.te - own.ts) * f);
        return distance(grid[k].second, m) + distance(m, grid[k + 1].second);
    };
    double mean = 0.0;
    double longest = 0.0;
    for (std::size_t k = 0; k + 1 < grid.size(); ++k) {
        const double l = cell_length(k);
        mean += l / kGrid;
        longest = std::fmax(longest, l);
    }
    const bool refined = std::isfinite(mean) && mean > 0.0 && longest > 4.0 * mean;
    const double fine = mean / 8.0;
    if (refined) {
        for (bool split = true; split && grid.size() < kGridBudget;) {
            split = false;
            std::vector<std::pair<double, Vec3>> finer;
            finer.reserve(grid.size() * 2);
            for (std::size_t k = 0; k + 1 < grid.size(); ++k) {
                finer.push_back(grid[k]);
                if (cell_length(k) > fine && finer.size() + (grid.size() - k) < kGridBudget) {
                    const double f = (grid[k].first + grid[k + 1].first) / 2.0;
                    finer.emplace_back(f, image(own.ts + (own.te - own.ts) * f));
                    split = true;
                }
            }
            finer.push_back(grid.back());
            grid = std::move(finer);
        }
    }
    return OwnCurveGrid{std::move(grid), refined, fine};
}

// The share of the own curve whose image lies nearest p, narrowed from the grid point nearest
// it, never behind `from`.
double nearest_own_share(const SurfaceEntry& entry, const OwnPcurve& own, const OwnCurveGrid& g,
                         const Vec3& p, double from, std::size_t from_cell) {
    const std::vector<std::pair<double, Vec3>>& grid = g.grid;
    std::size_t best = 0;
    double bd = HUGE_VAL;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const double d = distance(grid[k].second, p);
        if (d < bd) {
            bd = d;
            best = k;
        }
    }
    // Such a run may pass a place more than once (out and back): of the grid points about as
    // near as the nearest, the first not behind the samples so far is taken.
    if (g.refined) {
        for (std::size_t k = from_cell > 0 ? from_cell - 1 : 0; k < grid.size(); ++k) {
            if (distance(grid[k].second, p) <= bd + g.fine) {
                best = k;
                break;
            }
        }
        while (best + 1 < grid.size() &&
               distance(grid[best + 1].second, p) < distance(grid[best].second, p)) {
            ++best;
        }
    }
    const double a = grid[best > 0 ? best - 1 : 0].first;
    const double b = grid[std::min(best + 1, grid.size() - 1)].first;
    const auto at = [&](double f) {
        return distance(own_curve_image(entry, own, own.ts + (own.te - own.ts) * f), p);
    };
    return std::fmax(from, golden_minimum(a, b, at));
}

// Between two samples such a run may go out and back or round the face: each grid point between
// their shares becomes a sample too, at the edge parameter between theirs whose point lies
// nearest its image, so the written curve follows the run and not a chord of it.
template <typename PointAt>
std::vector<Point2> dense_along_grid(const OwnPcurve& own, const OwnCurveGrid& g,
                                     std::vector<double>& params, const std::vector<Point2>& out,
                                     const std::vector<double>& shares, const PointAt& P) {
    const std::vector<std::pair<double, Vec3>>& grid = g.grid;
    const double lo = std::fmin(own.ts, own.te);
    const double hi = std::fmax(own.ts, own.te);
    std::vector<double> dense_params;
    std::vector<Point2> dense_uv;
    // Samples held at one point of the curve while the edge goes on (the search kept from going
    // back) are one sample: a piece of no length in (u, v) is a wire touching itself.
    const auto push = [&](double t, Point2 q, bool last) {
        if (dense_uv.size() >= 2 && dense_uv.back().x == q.x && dense_uv.back().y == q.y) {
            if (!last) return;
            dense_params.pop_back();
            dense_uv.pop_back();
        }
        dense_params.push_back(t);
        dense_uv.push_back(q);
    };
    std::size_t k = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        push(params[i], out[i], i + 1 == params.size());
        if (i + 1 == params.size()) break;
        while (k < grid.size() && !(grid[k].first > shares[i])) ++k;
        double reached = 0.0;  // share of the way from params[i] to params[i + 1]
        for (; k < grid.size() && grid[k].first < shares[i + 1]; ++k) {
            const Vec3 target = grid[k].second;
            const auto at = [&](double f) {
                return distance(P(params[i] + (params[i + 1] - params[i]) * f), target);
            };
            // Knots of the written curve rise strictly: a sample too near the one before it or
            // the next one is left out.
            const double gap = 1e-9;
            const double f = golden_minimum(reached, 1.0, at);
            if (!(f > reached + gap) || !(f < 1.0 - gap)) continue;
            reached = f;
            const double t = std::clamp(own.ts + (own.te - own.ts) * grid[k].first, lo, hi);
            push(params[i] + (params[i + 1] - params[i]) * reached,
                 point2_of(curve_point(*own.pcurve, t)), false);
        }
    }
    params = std::move(dense_params);
    return dense_uv;
}

// Each sample takes the point of the trim's own parameter curve whose image lies nearest to
// the edge's point there, never behind the sample before it.
template <typename PointAt>
std::vector<Point2> along_own_curve(const SurfaceEntry& entry, const OwnPcurve& own,
                                    std::vector<double>& params, const PointAt& P) {
    const double lo = std::fmin(own.ts, own.te);
    const double hi = std::fmax(own.ts, own.te);
    const OwnCurveGrid g = own_curve_grid(entry, own);
    std::vector<Point2> out(params.size());
    std::vector<double> shares(params.size(), 0.0);
    double from = 0.0;  // share of the parameter curve reached so far
    std::size_t from_cell = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Vec3 p = P(params[i]);
        double share = 1.0;
        if (i == 0) {
            share = 0.0;
        } else if (i + 1 < params.size()) {
            share = nearest_own_share(entry, own, g, p, from, from_cell);
        }
        from = share;
        while (from_cell + 1 < g.grid.size() && g.grid[from_cell + 1].first <= from) ++from_cell;
        const double t = std::clamp(own.ts + (own.te - own.ts) * share, lo, hi);
        out[i] = point2_of(curve_point(*own.pcurve, t));
        shares[i] = share;
    }
    if (!g.refined) return out;
    return dense_along_grid(own, g, params, out, shares, P);
}

// What the stages of a use's sampling share: the edge curve and the face's surface, the run of
// the use's parameters, and the samples with their (u, v) as they are taken and mended.
struct PcurveSampling {
    const Curve& curve;
    const SurfaceEntry& entry;
    const Surface& w;
    const double size;
    const double s0;
    const double span;
    const double pole_tol;
    const ClosedDirections closed;
    const bool spline;
    const bool periodic_v;
    std::vector<double> params{};
    std::vector<Point2> uv{};

    PcurveSampling(const Curve& curve_, const SurfaceEntry& entry_, double size_, double s0_,
                   double s1_)
        : curve(curve_),
          entry(entry_),
          w(entry_.written),
          size(size_),
          s0(s0_),
          span(s1_ - s0_),
          pole_tol(std::fmax(size_ * 1e-9, 1e-7)),
          closed(entry_closed(entry_)),
          spline(is_nurbs_or_extrusion(w)),
          periodic_v(is_periodic_v_surface(w)) {}

    Vec3 P(double t) const { return written_curve_point(curve, t); }

    void take_params(bool forward);
    WriteResult<void> invert(UvHint hint, bool continues, const OwnPcurve& own);
    Point2 first_on_seam_side(const Vec3& p, Point2 q) const;
    Point2 keep_neighbour(const Vec3& p, Point2 q, Point2 h) const;
    void back_along_fold();
    void first_on_domain_end();
    void pole_runs_take_first_off();
    bool off_own_curve(const OwnPcurve& own) const;
};

// 17 uniform parameters, and the adaptive samples of the shared curve sampler (13 even samples
// refined against 0.001 of the curve's size, then thinned), in the use's direction without
// repeats.
void PcurveSampling::take_params(bool forward) {
    const auto point = [&](double t) { return P(t); };
    params.reserve(64);
    for (int k = 0; k <= 16; ++k) params.push_back(s0 + span * k / 16.0);
    for (const ParamSample& sample : flatten_param_range(point, s0, s0 + span))
        params.push_back(sample.t);
    std::sort(params.begin(), params.end(), [forward](double a, double b) {
        return forward ? total_less(a, b) : total_less(b, a);
    });
    std::vector<double> kept;
    kept.reserve(params.size());
    const double gap = std::fabs(span) * 1e-12;
    for (const double t : params) {
        if (kept.empty() || !(std::fabs(t - kept.back()) <= gap)) kept.push_back(t);
    }
    params = std::move(kept);
}

// Each sample inverted onto the surface from the one before it (the first from the hint), kept
// on the sheet the samples before it set out on, and on the trim's own parameter curve's sheet.
WriteResult<void> PcurveSampling::invert(UvHint hint, bool continues, const OwnPcurve& own) {
    uv.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Vec3 p = P(params[i]);
        const UvHint h = i > 0 ? UvHint(uv.back()) : hint;
        auto found = surface_uv_near(entry, p, h);
        if (!found) return write_error(BrepWriteError::NotFinite{kPcurveWhat});
        Point2 q = *found;
        if (i >= 2) {
            q = continued_branch(entry, p, q, uv[i - 2], uv[i - 1], params[i - 2], params[i - 1],
                                 params[i]);
        }
        if (own.pcurve != nullptr)
            q = on_own_sheet(entry, own, p, q, (params[i] - s0) / span, size);
        if (i == 0 && !h) q = first_on_seam_side(p, q);
        if (h && (!continues || i > 0)) q = keep_neighbour(p, q, *h);
        if (spline) q = onto_collapsed_end(entry, p, q, pole_tol);
        uv.push_back(q);
    }
    return {};
}

// A first sample without a hint goes into the first turn; on a torus or a revolved conic whose
// profile's range it lies outside of, it is sought again from the seam's other side or the
// profile's middle.
Point2 PcurveSampling::first_on_seam_side(const Vec3& p, Point2 q) const {
    const Point2 raw = q;
    if (closed.u && !spline) q.x = reduce_turn(q.x);
    if (periodic_v) q.y = reduce_turn(q.y);
    const auto* src_rev = std::get_if<Surface::Revolution>(&entry.source.kind);
    const bool seam_side = src_rev != nullptr && (std::holds_alternative<Surface::Torus>(w.kind) ||
                                                  is_revolution_of_conic(w));
    if (!seam_side) return q;
    const Curve profile = rebase_conic_start(src_rev->profile);
    const auto [d0, d1] = written_curve_domain(profile);
    const double plo = std::fmin(d0, d1);
    const double phi = std::fmax(d0, d1);
    const double margin = (phi - plo) * 1e-9;
    const auto inside = [&](double v) { return v >= plo - margin && v <= phi + margin; };
    if (inside(q.y)) return q;
    const double d0p = distance(entry_point(entry, raw.x, raw.y), p);
    const double tau2 = std::isnan(d0p) ? d0p : 10.0 * std::fmax(d0p, (length(p) + 1.0) * 1e-9);
    const double mid = (plo + phi) / 2.0;
    const auto candidate = [&](Point2 start) -> std::optional<Point2> {
        Point2 c = surface_uv_checked(w, start, p);
        if (closed.u && !spline) c.x = reduce_turn(c.x);
        if (periodic_v) c.y = reduce_turn(c.y);
        if (inside(c.y) && distance(surface_point(w, c.x, c.y), p) <= tau2) return c;
        return std::nullopt;
    };
    if (auto c = candidate({raw.x + kPi, mid})) {
        q = *c;
    } else if (auto c2 = candidate({raw.x, mid})) {
        q = *c2;
    }
    return q;
}

// The neighbour's u is taken at a pole (any u will do there) and across a whole turn; a small
// drift is kept out, or a u picked at random at the pole is carried down the edge as far as
// pole_tol reaches and tilts it (a cone's seam from its tip).
Point2 PcurveSampling::keep_neighbour(const Vec3& p, Point2 q, Point2 h) const {
    const bool at_pole = distance(entry_point(entry, u_step(w, q.x), q.y), p) <= pole_tol;
    if ((at_pole || !(std::fabs(q.x - h.x) <= 1e-6)) &&
        distance(entry_point(entry, h.x, q.y), p) <= pole_tol) {
        q.x = h.x;
    }
    // On a collapsed row of constant u the inversion's v is arbitrary: keep the neighbour's, or
    // the edges on both sides of the pole meet at one (u, v) and the pole's degenerate edge is
    // lost.
    const auto vs = v_step(w, q.y);
    if (vs && distance(entry_point(entry, q.x, *vs), p) <= pole_tol &&
        distance(entry_point(entry, q.x, h.y), p) <= pole_tol) {
        q.y = h.y;
    }
    return q;
}

// A first sample without a hint may start on the wrong sheet of a fold; the later samples, taken
// back towards it, tell.
void PcurveSampling::back_along_fold() {
    for (std::size_t i = uv.size() >= 3 ? uv.size() - 2 : 0; i-- > 0;) {
        uv[i] = continued_branch(entry, P(params[i]), uv[i], uv[i + 2], uv[i + 1], params[i + 2],
                                 params[i + 1], params[i]);
    }
}

// A first sample at either end of a closed direction's domain takes the end the second sample
// lies nearer.
void PcurveSampling::first_on_domain_end() {
    const SurfaceDomain d = surface_domain(w);
    if (entry.closed_u == 1 && !(closed.u && !spline)) {
        const double e = std::fabs(d.u1 - d.u0) * 1e-6;
        if (std::fabs(uv[0].x - d.u0) <= e || std::fabs(uv[0].x - d.u1) <= e) {
            uv[0].x = std::fabs(uv[1].x - d.u1) < std::fabs(uv[1].x - d.u0) ? d.u1 : d.u0;
        }
    }
    const bool rev_conic =
        std::holds_alternative<Surface::Revolution>(w.kind) && is_revolution_of_conic(w);
    if (entry.closed_v == 1 && !std::holds_alternative<Surface::Torus>(w.kind) &&
        entry.v_scaled == 0 && !rev_conic) {
        const double e = std::fabs(d.v1 - d.v0) * 1e-6;
        if (std::fabs(uv[0].y - d.v0) <= e || std::fabs(uv[0].y - d.v1) <= e) {
            uv[0].y = std::fabs(uv[1].y - d.v1) < std::fabs(uv[1].y - d.v0) ? d.v1 : d.v0;
        }
    }
}

// The samples at a pole before the first one off it take that one's u (or, on a collapsed row
// of constant u, its v), where their parameter there means nothing.
void PcurveSampling::pole_runs_take_first_off() {
    std::optional<std::size_t> first_off;
    for (std::size_t i = 0; i < uv.size(); ++i) {
        const Vec3 p = P(params[i]);
        const double up = u_step(w, uv[i].x);
        if (!(distance(entry_point(entry, up, uv[i].y), p) <= pole_tol)) {
            first_off = i;
            break;
        }
    }
    if (first_off && *first_off > 0) {
        for (std::size_t i = 0; i < *first_off; ++i) uv[i].x = uv[*first_off].x;
    }
    std::optional<std::size_t> first_off_v;
    for (std::size_t i = 0; i < uv.size(); ++i) {
        const auto vs = v_step(w, uv[i].y);
        if (!vs || !(distance(entry_point(entry, uv[i].x, *vs), P(params[i])) <= pole_tol)) {
            first_off_v = i;
            break;
        }
    }
    if (first_off_v && *first_off_v > 0) {
        // Only where the row is collapsed all the way: a row that collapses only near its end (a
        // tip) would move the sample off its point.
        const double v = uv[*first_off_v].y;
        for (std::size_t i = 0; i < *first_off_v; ++i) {
            if (distance(entry_point(entry, uv[i].x, v), P(params[i])) <= pole_tol) uv[i].y = v;
        }
    }
}

// A vertex the file left far off the ends of this trim's own parameter curve (its tolerance
// bridging the gap) pulls the edge curve's ends off the surface's path: the inversions there
// turn back to the vertex's (u, v) and the wire crosses itself. The trim's own parameter curve
// is followed instead, from end to end.
bool PcurveSampling::off_own_curve(const OwnPcurve& own) const {
    if (!(own.pcurve != nullptr && uv.size() >= 2 && std::isfinite(size))) return false;
    const Vec3 a = curve_point(*own.pcurve, own.ts);
    const Vec3 b = curve_point(*own.pcurve, own.te);
    const double reach = size * 1e-4;
    const double off = std::fmax(distance(entry_point(entry, a.x, a.y), P(params.front())),
                                 distance(entry_point(entry, b.x, b.y), P(params.back())));
    return is_finite(Point2{a.x, a.y}) && is_finite(Point2{b.x, b.y}) && off > reach;
}

}  // namespace

// ---------------------------------------------------------------- parameter curves

WriteResult<PcurveSamples> parameter_curve_samples(const Curve& curve, double t0, double t1,
                                                   const SurfaceEntry& entry, double size,
                                                   UvHint& hint, bool forward, bool continues,
                                                   const OwnPcurve& own) {
    PcurveSampling s(curve, entry, size, forward ? t0 : t1, forward ? t1 : t0);
    s.take_params(forward);
    const bool had_hint = hint.has_value();
    if (auto inverted = s.invert(hint, continues, own); !inverted) {
        return tl::unexpected(inverted.error());
    }
    if (!had_hint) s.back_along_fold();
    if (!had_hint && s.uv.size() >= 2) s.first_on_domain_end();
    if (!had_hint || continues) s.pole_runs_take_first_off();
    const bool own_path = s.off_own_curve(own);
    if (own_path) {
        const auto P = [&s](double t) { return s.P(t); };
        s.uv = along_own_curve(entry, own, s.params, P);
    }
    hint = s.uv.empty() ? UvHint{} : UvHint(s.uv.back());
    return PcurveSamples{std::move(s.params), std::move(s.uv), own_path};
}

Point2 closing_uv(const SurfaceEntry& entry, const Vec3& p, Point2 first, Point2 last) {
    auto found = surface_uv_near(entry, p, last);
    if (!found) return last;
    Point2 q = *found;
    const Surface& w = entry.written;
    const auto bring = [](double x, double a, double b) {
        const double lo = std::fmin(a, b) - 1e-9;
        const double hi = std::fmax(a, b) + 1e-9;
        if (!std::isfinite(x) || !std::isfinite(lo) || !std::isfinite(hi)) return x;
        // Far-off values jump by whole turns first, so the steps below stay few.
        if (x < lo - 64.0 * kEdgeTwoPi) x += std::floor((lo - x) / kEdgeTwoPi) * kEdgeTwoPi;
        if (x > hi + 64.0 * kEdgeTwoPi) x -= std::floor((x - hi) / kEdgeTwoPi) * kEdgeTwoPi;
        for (int i = 0; i < 130 && x < lo; ++i) x += kEdgeTwoPi;
        for (int i = 0; i < 130 && x > hi; ++i) x -= kEdgeTwoPi;
        return x;
    };
    if (pcurve_surface_closed_u_turns(entry)) q.x = bring(q.x, first.x, last.x);
    if (is_periodic_v_surface(w)) q.y = bring(q.y, first.y, last.y);
    return q;
}

// ---------------------------------------------------------------- real edges

bool starts_at_edge_start(const BodyWriter& w, std::uint64_t edge, const Vec3& p,
                          std::span<const Vec3> points) {
    const EdgeRecord& e = w.edges[edge];
    const Vec3 a = w.pool.points[vertex_root(w, e.start)];
    const Vec3 b = w.pool.points[vertex_root(w, e.end)];
    if (distance(a, b) <= pool_tolerance(w) && e.curve) {
        // A closed curve with a corner where it closes (a polygon's first vertex): the way out
        // of its start and the way back into it from its end are no opposite tangents, and the
        // trim goes the way its first step lies nearer to. A curve that runs out and back the
        // same way (a hairpin) has no way to tell them apart there.
        const Curve& K = *e.curve;
        const double h = std::fmax(std::fabs(e.t1 - e.t0), 1e-6) * 1e-4;
        const Vec3 out = written_curve_point(K, e.t0 + h) - written_curve_point(K, e.t0);
        const Vec3 back = written_curve_point(K, e.t1 - h) - written_curve_point(K, e.t1);
        const double lo = length(out), lb = length(back);
        std::size_t k = 1;
        while (k + 1 < points.size() && !(distance(points[k], points[0]) > pool_tolerance(w))) ++k;
        const Vec3 step = points.size() > 1 ? points[k] - points[0] : Vec3{};
        const double turn = lo > 0.0 && lb > 0.0 ? dot(out, back) / (lo * lb) : -1.0;
        if (turn > -0.99 && turn < 0.99 && length(step) > 0.0)
            return dot(step, out) / lo >= dot(step, back) / lb;
        return curve_follows_points(K, e.t0, points);
    }
    return distance(p, a) <= distance(p, b);
}

bool point_matches_curve_at(const BodyWriter& w, const Curve& curve, double t, const Vec3& p) {
    double tol = std::fmax(pool_tolerance(w), w.size * 1e-7);
    if (std::isnan(w.size * 1e-7)) tol = pool_tolerance(w);
    return distance(written_curve_point(curve, t), p) <= tol;
}

namespace {

// (x − base) modulo 2π in [0, 2π), 0 above 2π − 1e-9 or below 1e-9.
double turn_offset(double x, double base) {
    double r = std::fmod(x - base, kEdgeTwoPi);
    if (r < 0.0) r += kEdgeTwoPi;
    if (r > kEdgeTwoPi - 1e-9 || r < 1e-9) r = 0.0;
    return r;
}

// From p to the polyline through the points.
double distance_to_points(std::span<const Vec3> points, const Vec3& p) {
    double best = points.empty() ? INFINITY : distance(points.front(), p);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec3 d = points[i] - points[i - 1];
        const double len2 = length_squared(d);
        const double s = len2 > 0.0 ? std::clamp(dot(p - points[i - 1], d) / len2, 0.0, 1.0) : 0.0;
        best = std::fmin(best, distance(points[i - 1] + d * s, p));
    }
    return best;
}

bool whole_turns_apart(double a, double b) {
    const double q = (a - b) / kEdgeTwoPi;
    return std::fabs(q - std::round(q)) <= 1e-9;
}

// A conic arc short of a whole turn whose two ends both lie within its edge's tolerance of the
// one vertex it starts and ends at (a quarter circle a ten-thousandth of the body across): the
// edge is that arc, not a whole circle. Only where the trim's points all stay on that vertex,
// so they cannot say otherwise; or where the ends lie farther off, within the tolerance of the
// vertex itself.
bool arc_within_vertex(const BodyWriter& w, const Curve& curve, std::uint64_t trim,
                       std::span<const Vec3> points) {
    const BrepTrim& t = w.body->trims[trim];
    if (!t.edge || points.empty()) return false;
    const auto it = w.body->edge_tolerances.find(*t.edge);
    if (it == w.body->edge_tolerances.end()) return false;
    const auto [d0, d1] = written_curve_domain(curve);
    if (!(d1 - d0 > 1e-9 && d1 - d0 < kEdgeTwoPi - 1e-9)) return false;
    const Vec3 a = written_curve_point(curve, d0);
    const Vec3 b = written_curve_point(curve, d1);
    const Vec3& p = points.front();
    const double ptol = pool_tolerance(w);
    if (!(distance(a, b) > ptol)) return false;
    if (distance(a, p) <= it->second && distance(b, p) <= it->second)
        return std::all_of(points.begin(), points.end(),
                           [&](const Vec3& q) { return distance(q, p) <= ptol; });
    // An arc whose gap only its vertex's tolerance bridges (a circle short of a whole turn
    // that bounds a face alone): the file bounds the face by the arc and the chord across the
    // gap, and the edge is that arc, not the whole circle.
    const auto end = w.body->trim_end_tolerances.find(trim);
    return end != w.body->trim_end_tolerances.end() && distance(a, p) <= end->second &&
           distance(b, p) <= end->second;
}

// What the stages of a real edge's use share: the trim's curve and points, its ends, their
// parameters and the way it runs along the curve, and the vertices its ends found.
struct RealEdgeStages {
    BodyWriter& w;
    const Curve& K;
    const std::uint64_t trim;
    const std::vector<Vec3>& points;
    const SurfaceEntry& entry;
    const double ptol;
    Vec3 ps;
    Vec3 pe;
    double f;
    double h;
    bool t;
    const bool conic;
    const bool one_vertex;
    const bool arc;
    const bool full;
    // Once the vertices are in: the range in the curve's direction, the surface's record and
    // the ends' vertex roots.
    double lo = 0.0;
    double hi = 0.0;
    std::uint64_t R = 0;
    std::uint64_t rs = 0;
    std::uint64_t re = 0;

    RealEdgeStages(BodyWriter& w_, const Curve& K_, std::uint64_t trim_,
                   const std::vector<Vec3>& points_, double f_, double h_,
                   const SurfaceEntry& entry_)
        : w(w_),
          K(K_),
          trim(trim_),
          points(points_),
          entry(entry_),
          ptol(pool_tolerance(w_)),
          ps(points_.front()),
          pe(points_.back()),
          f(f_),
          h(h_),
          t(curve_follows_points(K_, f_, points_)),
          conic(std::holds_alternative<Curve::Circle>(K_.kind) ||
                std::holds_alternative<Curve::Ellipse>(K_.kind)),
          one_vertex(distance(ps, pe) <= ptol),
          arc(one_vertex && conic && arc_within_vertex(w_, K_, trim_, points_)),
          full(one_vertex && !arc) {}

    void arc_range();
    void conic_range();
    void curve_range();
    void insert_vertices(bool join, std::uint64_t join_vertex);
    std::optional<std::uint64_t> keyed_edge(EdgeKey key, bool& register_key, bool& make_new);
    std::optional<std::uint64_t> edge_between_vertices();
    WriteResult<void> restart_circle(std::uint64_t chosen);
    bool record_use(std::uint64_t chosen);
    WriteResult<PcurveSamples> sample_use(std::uint64_t chosen, bool s, UvHint& hint, bool join);
};

// The trim's points tell nothing of its way: the edge runs along its curve.
void RealEdgeStages::arc_range() {
    const auto [d0, d1] = written_curve_domain(K);
    t = w.body->trims[trim].reversed == 0;
    f = t ? d0 : d1;
    h = t ? d1 : d0;
}

// A conic runs the way whose middle lies among the trim's points, or else on the face's surface,
// a whole turn where the trim closes (from a start brought into the first turn).
void RealEdgeStages::conic_range() {
    double fwd, bwd;
    if (full) {
        fwd = f + kEdgeTwoPi;
        bwd = f - kEdgeTwoPi;
    } else {
        double H = std::fmod(h - f, kEdgeTwoPi);
        if (H < 0.0) H += kEdgeTwoPi;
        if (H < 1e-9) H = kEdgeTwoPi;
        double I = std::fmod(f - h, kEdgeTwoPi);
        if (I < 0.0) I += kEdgeTwoPi;
        if (I < 1e-9) I = kEdgeTwoPi;
        fwd = f + H;
        bwd = f - I;
        const Vec3 mf = written_curve_point(K, (f + fwd) / 2.0);
        const Vec3 mb = written_curve_point(K, (f + bwd) / 2.0);
        // The trim's points tell which arc it is where one middle lies among them and the
        // other far off: the first step alone misleads on an arc shorter than the snapping
        // that moved its ends.
        const double df = distance_to_points(points, mf);
        const double db = distance_to_points(points, mb);
        if (df < 0.25 * db) {
            t = true;
        } else if (db < 0.25 * df) {
            t = false;
        } else {
            const bool M = point_on_surface(entry, mf, w.size);
            const bool N = point_on_surface(entry, mb, w.size);
            t = M ? (t || !N) : (t && !N);
        }
    }
    h = t ? fwd : bwd;
    if (full) {
        f = std::fmod(f, kEdgeTwoPi);
        if (f < 0.0) f += kEdgeTwoPi;
        if (f > kEdgeTwoPi - 1e-9 || f < 1e-9) f = 0.0;
        if (t) {
            h = f + kEdgeTwoPi;
        } else {
            h = f;
            f = f + kEdgeTwoPi;
        }
    }
}

// Any other curve: a closed one runs over its domain; ends that disagree with the direction
// move to the domain's end they match, and a nearly closed or hooked curve takes the direction
// its inner points give.
void RealEdgeStages::curve_range() {
    const auto [d0, d1] = written_curve_domain(K);
    const bool closed_curve =
        full && distance(written_curve_point(K, d0), written_curve_point(K, d1)) <= ptol;
    if (closed_curve) {
        f = t ? d0 : d1;
        h = t ? d1 : d0;
        ps = written_curve_point(K, d0);
        pe = ps;
    } else if ((t && f > h) || (!t && f <= h)) {
        if (t) {
            if (point_matches_curve_at(w, K, d1, pe)) {
                h = d1;
            } else if (point_matches_curve_at(w, K, d0, ps)) {
                f = d0;
            }
        } else {
            if (point_matches_curve_at(w, K, d0, pe)) {
                h = d0;
            } else if (point_matches_curve_at(w, K, d1, ps)) {
                f = d1;
            }
        }
    }
    // A trim around a surface that closes only within a small gap ends a little off its start:
    // its end matches the curve's start as well, and the edge would be empty. It runs over the
    // whole curve, between its own two ends.
    const double gap = distance(ps, pe);
    double spread = 0.0;
    for (const Vec3& p : points) spread = std::fmax(spread, distance(p, ps));
    const double near = 2.0 * gap + ptol;
    const bool nearly_closed =
        !full && spread > 100.0 * gap &&
        distance(written_curve_point(K, (f + h) / 2.0), ps) <= near &&
        distance(written_curve_point(K, d0), written_curve_point(K, d1)) <= near;
    if (nearly_closed) {
        // The direction from points well inside the trim: at its ends the curve's parameter is
        // ambiguous.
        const auto qa = written_curve_parameter(K, points[points.size() / 4], trim);
        const auto qb = written_curve_parameter(K, points[points.size() * 3 / 4], trim);
        if (qa && qb && *qa != *qb) t = *qa < *qb;
        f = t ? d0 : d1;
        h = t ? d1 : d0;
    }
    // A curve that hooks back at its end leaves there the other way its trim runs: when the
    // ends still disagree with the direction and a middle point lies between them, the
    // parameters of the points decide.
    if (!nearly_closed && !closed_curve && points.size() >= 3 && (t ? f > h : f < h)) {
        const auto mid = written_curve_parameter(K, points[points.size() / 2], trim);
        if (mid && std::fmin(f, h) < *mid && *mid < std::fmax(f, h)) t = f < h;
    }
}

// The ends' vertices, the start joined to the vertex a run of singular trims before it left.
void RealEdgeStages::insert_vertices(bool join, std::uint64_t join_vertex) {
    lo = t ? f : h;
    hi = t ? h : f;
    R = entry.record;
    const std::uint64_t vs = insert_vertex(w, ps, distance(written_curve_point(K, f), ps));
    const std::uint64_t ve = insert_vertex(w, pe, distance(written_curve_point(K, h), pe));
    if (join) join_vertices(w, vs, join_vertex);
    rs = vertex_root(w, vs);
    re = vertex_root(w, ve);
}

// The edge a partner trim of the same key made (a conic's over the same range in whole turns),
// its vertices joined to this use's ends; none, and a new edge unregistered under the key,
// where this surface's use of it in the same direction is taken already.
std::optional<std::uint64_t> RealEdgeStages::keyed_edge(EdgeKey key, bool& register_key,
                                                        bool& make_new) {
    const auto it = w.edge_keys.find(key);
    if (it == w.edge_keys.end() || it->second.empty()) return std::nullopt;
    std::optional<std::uint64_t> found;
    for (const std::uint64_t idx : it->second) {
        const EdgeRecord& e = w.edges[idx];
        if (!conic) {
            found = idx;
            break;
        }
        const bool turns = whole_turns_apart(e.t0, lo) && whole_turns_apart(e.t1, hi);
        const bool both_full =
            std::fabs(e.t1 - e.t0 - kEdgeTwoPi) < 1e-9 && std::fabs(hi - lo - kEdgeTwoPi) < 1e-9;
        if (turns || both_full) {
            found = idx;
            break;
        }
    }
    if (!found) return std::nullopt;
    const bool s = arc ? t : starts_at_edge_start(w, *found, ps, points);
    const EdgeRecord& e = w.edges[*found];
    const bool used =
        std::find(e.uses.begin(), e.uses.end(),
                  std::pair<std::uint64_t, std::uint8_t>{R, s ? 1 : 0}) != e.uses.end();
    if (used) {
        make_new = true;
        register_key = false;
        return std::nullopt;
    }
    const Vec3 a = w.pool.points[vertex_root(w, e.start)];
    const Vec3 b = w.pool.points[vertex_root(w, e.end)];
    const std::uint64_t es = e.start;
    const std::uint64_t ee = e.end;
    // A whole circle that another use started elsewhere: joining this use's start to that
    // vertex would weld two points of the rim into one. Its vertex is moved here below while
    // its range may still move, else this use takes it as it is.
    const bool elsewhere =
        full && conic && vertex_root(w, es) == vertex_root(w, ee) && distance(ps, a) > ptol;
    if (!elsewhere && distance(ps, b) < distance(ps, a)) {
        join_vertices(w, rs, ee);
        join_vertices(w, re, es);
    } else if (!elsewhere) {
        join_vertices(w, rs, es);
        join_vertices(w, re, ee);
    }
    return found;
}

// An edge of this surface's record between the same two vertices whose curve passes this
// range's middle within its own range.
std::optional<std::uint64_t> RealEdgeStages::edge_between_vertices() {
    const Vec3 m = written_curve_point(K, (f + h) / 2.0);
    const double tol = std::fmax(w.size * 1e-7, 1e-7);
    const auto on_record = w.record_edges.find(R);
    const std::span<const std::uint64_t> candidates =
        on_record != w.record_edges.end() ? std::span<const std::uint64_t>(on_record->second)
                                          : std::span<const std::uint64_t>();
    for (const std::uint64_t idx : candidates) {
        const EdgeRecord& e = w.edges[idx];
        if (!e.curve) continue;
        const std::uint64_t a = vertex_root(w, e.start);
        const std::uint64_t b = vertex_root(w, e.end);
        if (!((a == rs && b == re) || (a == re && b == rs))) continue;
        auto sr = written_curve_parameter(*e.curve, m, trim);
        if (!sr) continue;
        double s = *sr;
        if (std::holds_alternative<Curve::Circle>(e.curve->kind) ||
            std::holds_alternative<Curve::Ellipse>(e.curve->kind)) {
            double r = std::fmod(s - e.t0, kEdgeTwoPi);
            if (r < 0.0) r += kEdgeTwoPi;
            s = e.t0 + r;
        }
        if (distance(written_curve_point(*e.curve, s), m) <= tol && e.t0 - 1e-9 <= s &&
            s <= e.t1 + 1e-9) {
            return idx;
        }
    }
    return std::nullopt;
}

// A whole conic whose range may still move starts at this use's start where it started
// elsewhere.
WriteResult<void> RealEdgeStages::restart_circle(std::uint64_t chosen) {
    EdgeRecord* e = &w.edges[chosen];
    if (!(full && e->range_movable == 1 && conic &&
          distance(w.pool.points[vertex_root(w, e->start)], ps) > ptol)) {
        return {};
    }
    auto sr = written_curve_parameter(K, ps, trim);
    if (!sr) return tl::unexpected(sr.error());
    const double S = e->t0 + turn_offset(*sr, e->t0);
    const std::uint64_t v = insert_vertex(w, ps, distance(written_curve_point(K, S), ps));
    e = &w.edges[chosen];
    e->t1 = e->t1 - e->t0 + S;
    e->t0 = S;
    e->start = v;
    e->end = v;
    return {};
}

// The edge takes this surface's use in its direction, and the surface's record lists the edge;
// gives whether the use runs along the edge.
bool RealEdgeStages::record_use(std::uint64_t chosen) {
    const bool s = arc ? t : starts_at_edge_start(w, chosen, ps, points);
    EdgeRecord* e = &w.edges[chosen];
    e->uses.emplace_back(R, s ? 1 : 0);
    std::vector<std::uint64_t>& on_record = w.record_edges[R];
    if (const auto at = std::lower_bound(on_record.begin(), on_record.end(), chosen);
        at == on_record.end() || *at != chosen) {
        on_record.insert(at, chosen);
    }
    return s;
}

// The use's samples in (u, v) along the edge's curve; the hint passed on to the next use, and
// the vertices widened over a gap to the trim's own parameter curve where the samples follow it.
WriteResult<PcurveSamples> RealEdgeStages::sample_use(std::uint64_t chosen, bool s, UvHint& hint,
                                                      bool join) {
    const EdgeRecord* e = &w.edges[chosen];
    const Curve edge_curve = *e->curve;
    const double et0 = e->t0;
    const double et1 = e->t1;
    // On a surface closed in neither direction the trim's own parameter curve, where the body
    // has one, keeps the samples on its sheet. So it does on a spline periodic or closed in a
    // direction, whose written parameters are its own: a point near the seam inverts to either
    // side of it, and a face narrower than its vertex tolerances ends off its own curves.
    OwnPcurve own;
    const BrepTrim& bt = w.body->trims[trim];
    const bool own_parameters = (entry.closed_u == 0 && entry.closed_v == 0) ||
                                std::holds_alternative<Surface::Nurbs>(entry.written.kind);
    if (own_parameters && entry.v_scaled == 0) {
        own.pcurve = brep_pcurve(*w.body, bt.pcurve);
        own.ts = bt.reversed != 0 ? bt.t1 : bt.t0;
        own.te = bt.reversed != 0 ? bt.t0 : bt.t1;
    }
    auto samples = parameter_curve_samples(edge_curve, et0, et1, entry, w.size, hint, s, join, own);
    if (!samples) return tl::unexpected(samples.error());
    // A closed edge on its own parameter curve ends where that curve does, which the next trim
    // starts from, not at its vertex's inversion.
    if (full && !samples->own_path) {
        if (!samples->uv.empty())
            hint = closing_uv(entry, pe, samples->uv.front(), samples->uv.back());
    }
    if (samples->own_path && !samples->uv.empty()) {
        // The vertex covers the gap to the parameter curve's ends.
        for (const auto& [v, q] :
             {std::pair{rs, samples->uv.front()}, std::pair{re, samples->uv.back()}}) {
            const std::uint64_t r = vertex_root(w, v);
            const double d = distance(entry_point(entry, q.x, q.y), w.pool.points[r]);
            const double candidate = d * 1.01 + w.size * 1e-9;
            if (candidate > w.vertex_tolerances[r]) w.vertex_tolerances[r] = candidate;
        }
    }
    return samples;
}

}  // namespace

WriteResult<TrimEdgeUse> write_real_edge(BodyWriter& w, std::uint64_t surface_key,
                                         std::uint64_t trim, std::uint64_t curve_index, EdgeKey key,
                                         std::vector<Vec3> points, UvHint& hint, bool join,
                                         std::uint64_t join_vertex) {
    if (curve_index >= w.body->space_curves.size()) {
        return write_error(BrepWriteError::DanglingIndex{curve_index, "curve3d"});
    }
    const Curve K = curve_basis(w.body->space_curves[curve_index]);
    auto fr = written_curve_parameter(K, points.front(), trim);
    if (!fr) return tl::unexpected(fr.error());
    auto hr = written_curve_parameter(K, points.back(), trim);
    if (!hr) return tl::unexpected(hr.error());
    RealEdgeStages edge(w, K, trim, points, *fr, *hr, surface_entry(w, surface_key));
    if (edge.arc) {
        edge.arc_range();
    } else if (edge.conic) {
        edge.conic_range();
    } else {
        edge.curve_range();
    }
    edge.insert_vertices(join, join_vertex);

    bool register_key = true;
    bool make_new = false;
    std::optional<std::uint64_t> chosen = edge.keyed_edge(key, register_key, make_new);
    if (!chosen && !make_new) chosen = edge.edge_between_vertices();
    if (!chosen) {
        auto made = add_edge_with_curve(w, K, curve_index, trim, edge.t, edge.rs, edge.re, edge.lo,
                                        edge.hi);
        if (!made) return tl::unexpected(made.error());
        chosen = *made;
        if (register_key) edge_key_list(w, key).push_back(*made);
    }
    if (auto restarted = edge.restart_circle(*chosen); !restarted) {
        return tl::unexpected(restarted.error());
    }
    const bool s = edge.record_use(*chosen);
    auto samples = edge.sample_use(*chosen, s, hint, join);
    if (!samples) return tl::unexpected(samples.error());
    TrimEdgeUse use;
    use.params = std::move(samples->params);
    use.uv = std::move(samples->uv);
    use.edge = *chosen;
    use.end_point = edge.pe;
    use.forward = s ? 1 : 0;
    use.closed = edge.full ? 1 : 0;
    use.own_path = samples->own_path ? 1 : 0;
    return use;
}

}  // namespace quillmont::brep_file
