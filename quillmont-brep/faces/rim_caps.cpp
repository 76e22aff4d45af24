/*
 * Works in the uv plane of surfaces that close on themselves, on loops that wind round a period. A
 * single winding loop gets a cap where the ring of surface points shrinks to a point, found by
 * sampling and golden-section search on the ring's spread. Two winding loops are paired as a band,
 * whose rims are then closed, cut at a seam, optionally aligned and measured again. Restarting a
 * rim drops its last point as a repeat of the first, so closing comes before cutting. The plan's
 * indices refer to the rims as they stood at each step, so replaying it needs the same order.
 */
#include "quillmont-brep/faces/rim_caps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace rim_detail {

// Moves t by whole periods into the period that starts at lo. fmod keeps the sign of its first
// argument, hence the correction: t = -1, lo = 0, period = 6 gives -1 and then 5.
double wrap_from(double t, double lo, double period) {
    double r = std::fmod(t - lo, period);
    if (r < 0.0) r += std::fabs(period);
    return lo + r;
}

// Direction 0 means the period runs in u and 1 in v; coord reads along the period and other across
// it, which lets the band code below serve both directions.
double coord(const Point2& p, std::uint64_t direction) { return direction == 0 ? p.x : p.y; }
double other(const Point2& p, std::uint64_t direction) { return direction == 0 ? p.y : p.x; }

double positive_remainder(double x, double period) {
    double r = std::fmod(x, period);
    if (r < 0.0) r += period;
    return r;
}

// How far a loop travels along a direction and across it; the ranges are full extents, so a loop
// that doubles back has a range_c greater than |d|.
struct LoopMeasure {
    double d = 0.0;  // end-to-end span
    double s = 0.0;  // largest step
    double range_c = 0.0;
    double range_o = 0.0;
};

// The loop must not be empty. The span d keeps its sign, which later tells which way a rim runs,
// while the step s is a magnitude used as slack for loops that stop one step short of closing.
LoopMeasure measure(std::span<const Point2> loop, std::uint64_t dir) {
    LoopMeasure m;
    m.d = coord(loop.back(), dir) - coord(loop.front(), dir);
    double lo_c = coord(loop[0], dir), hi_c = lo_c, lo_o = other(loop[0], dir), hi_o = lo_o;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const double c = coord(loop[i], dir), o = other(loop[i], dir);
        lo_c = min_num(lo_c, c);
        hi_c = max_num(hi_c, c);
        lo_o = min_num(lo_o, o);
        hi_o = max_num(hi_o, o);
        if (i + 1 < loop.size()) {
            m.s = max_num(m.s, std::fabs(coord(loop[i + 1], dir) - c));
        }
    }
    m.range_c = max_num(hi_c - lo_c, 0.0);
    m.range_o = max_num(hi_o - lo_o, 0.0);
    return m;
}

double mean_other(std::span<const Point2> loop, std::uint64_t dir) {
    double sum = -0.0;
    for (const Point2& p : loop) sum += other(p, dir);
    // The divisor is at least 1, so an empty loop gives zero, not 0/0.
    return sum / static_cast<double>(std::max<std::size_t>(loop.size(), 1));
}

// The crossing fraction of segment i of the loop with the coordinate q, modulo period; none
// unless strictly inside the segment.
std::optional<double> crossing(std::span<const Point2> loop, std::size_t i, std::uint64_t dir,
                               double q, double period) {
    const double ci = coord(loop[i], dir);
    const double dc = coord(loop[i + 1], dir) - ci;
    // Written as negations so that a NaN step is refused too. A step of a whole period or more is
    // refused because the crossing would be ambiguous.
    if (!(dc != 0.0) || !(std::fabs(dc) < period)) return std::nullopt;
    // The distance to q is taken in the segment's own direction of travel, so rising and falling
    // segments share one formula. With ci = 5, dc = 2, q = 0.5 and period 6, the raw -4.5 wraps to
    // 1.5 and t is 0.75, a crossing through the seam.
    double r = std::fmod(dc > 0.0 ? q - ci : ci - q, period);
    if (r < 0.0) r += std::fabs(period);
    const double t = r / std::fabs(dc);
    // Hits at the ends are left out so that callers inserting a point here do not double an
    // existing vertex.
    if (t > 1e-9 && t < 0.999999999) return t;
    return std::nullopt;
}

std::optional<std::size_t> first_crossing(std::span<const Point2> loop, std::uint64_t dir,
                                          double q, double period) {
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        if (crossing(loop, i, dir, q, period)) return i;
    }
    return std::nullopt;
}

// Makes vertex cut the first of a closed rim. The old closing repeat goes first, or it would end
// up in the middle; then the new first point is repeated at the end. With period 6 and cut 1, the
// coordinates 0, 2, 4, 6 become 2, 4, 0, 2, and it is the unwrap that has to make them run on
// across the old start.
void restart_at(std::vector<Point2>& rim, std::size_t cut, std::uint64_t dir, double period) {
    rim.pop_back();
    std::rotate(rim.begin(), rim.begin() + static_cast<std::ptrdiff_t>(cut), rim.end());
    rim.push_back(rim.front());
    if (period > 0.0) {
        unwrap_uv_coordinate(rim, dir == 0 ? UvCoordinate::U : UvCoordinate::V, period);
    }
}

}  // namespace rim_detail

double ring_spread_at(const RingContext& ring, double y) {
    const double lo = ring.bound_b < ring.bound_a ? ring.bound_b : ring.bound_a;
    const auto wrap = [&](double t) { return rim_detail::wrap_from(t, lo, ring.period); };
    const Vec3 p0 = ring.surface->point(wrap(ring.s0), y);
    double spread = 0.0;
    // Steps of an eighth of the span stop at seven eighths: when the span is a whole period the
    // next point would be the first again.
    for (int k = 1; k <= 7; ++k) {
        const Vec3 pk = ring.surface->point(wrap(ring.s0 + k * ring.span * 0.125), y);
        spread = max_num(spread, distance(pk, p0));
    }
    return spread;
}

double periodic_ring_spread(const RingContext& ring, double x) {
    return ring_spread_at(ring, x * ring.slope + ring.offset);
}

// Expects length to be the spread at x = 0, as build_rim_cap passes it. The value at 0 is never
// evaluated here, so length stands in for it when the bracket is judged.
std::optional<std::pair<double, double>> golden_section_min(const RingContext& ring,
                                                            double length) {
    const auto f = [&](double x) { return periodic_ring_spread(ring, x); };
    const double step = length * 0.015625;
    double fmid = f(step);
    if (!std::isfinite(fmid)) return std::nullopt;
    double lo = 0.0, mid = step, hi = 0.0;
    bool bracketed = false;
    for (int i = 0; i < 64; ++i) {
        hi = 2.0 * mid;
        const double fhi = f(hi);
        if (!std::isfinite(fhi)) return std::nullopt;
        // A bracket needs a middle below the starting spread and a far end no lower than the
        // middle. With length 8 and spread |8 - x|, the middle doubles from 0.125 to 8, where the
        // spread is 0, and the bracket is 4 to 16.
        if (fmid < length && fhi >= fmid) {
            bracketed = true;
            break;
        }
        lo = mid;
        mid = hi;
        fmid = fhi;
    }
    if (!bracketed) return std::nullopt;
    // This ratio g satisfies g * g = 1 - g, so after each shrink the surviving inner point already
    // sits where the new interval needs one, and a step costs a single new evaluation.
    constexpr double g = 0.6180339887498949;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    for (int i = 0; i < 200; ++i) {
        if (hi - lo <= 1e-14 * length) break;
        // A spread this small already counts as collapsed, so narrowing the interval further would
        // gain nothing.
        if (min_num(f1, f2) <= 1e-12 * length) break;
        if (f2 > f1) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = f(x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = f(x2);
        }
    }
    if (f1 < f2) return std::pair{x1, f1};
    return std::pair{x2, f2};
}

std::uint64_t extreme_ring_index(std::uint64_t n, std::span<const Point2> ring,
                                 UvCoordinate coordinate, double sign, double period) {
    if (n > ring.size()) throw InternalFault("extreme_ring_index: count beyond the ring");
    const auto c = [&](std::uint64_t i) {
        return coordinate == UvCoordinate::U ? ring[i].x : ring[i].y;
    };
    std::uint64_t best = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The margin makes near ties stay with the earlier index, so rounding noise does not move
        // the start of a ring. A sign of -1 turns the search into one for the greatest coordinate.
        if (sign * c(best) - period * 1e-9 > sign * c(i)) best = i;
    }
    return best;
}

Point2 lerp_ring_point(std::span<const Point2> ring, std::uint64_t i, double x) {
    // The first test also catches the largest index, for which i + 1 would wrap to 0 and pass the
    // second.
    if (i >= ring.size() || i + 1 >= ring.size()) {
        throw InternalFault("lerp_ring_point: segment outside the ring");
    }
    return ring[i] + (ring[i + 1] - ring[i]) * x;
}

std::optional<std::vector<Point2>> build_rim_cap(const FaceSurface& surface,
                                                 std::span<const Point2> loop, bool reversed) {
    const ClosedDirections closed = surface.closed_directions();
    if (!closed.u) return std::nullopt;
    const SurfaceDomain d = surface.domain();
    const double period = std::fabs(d.u1 - d.u0);
    if (loop.empty() || d.u1 - d.u0 == 0.0) return std::nullopt;
    const double du = loop.back().x - loop.front().x;
    // A loop that winds round ends about a period from its start, one that does not ends near it;
    // half a period tells them apart.
    if (!(std::fabs(du) > 0.5 * period)) return std::nullopt;
    // Chooses the v direction in which to look for the pole: a loop running towards greater u has
    // its left side at greater v, so it looks up, and reversed or a loop running the other way
    // flips that.
    const double s = ((du > 0.0) == reversed) ? -1.0 : 1.0;
    double sum = -0.0;
    for (const Point2& p : loop) sum += p.y;
    const double vm = sum / static_cast<double>(loop.size());
    // Slope s and offset vm make position x on the context's line mean v = vm + s * x, so a
    // positive x leads away from the loop towards the sought pole.
    RingContext ring{&surface, d.u0, d.u1, period, loop.front().x, period, s, vm};
    const auto size_at = [&](double v) { return ring_spread_at(ring, v); };
    const double big_l = size_at(vm);
    if (!(big_l > 0.0) || !std::isfinite(big_l)) return std::nullopt;
    const double side = s > 0.0 ? max_num(d.v0, d.v1) : min_num(d.v0, d.v1);
    // With v closed too there is no side to stop at, so the search covers one whole v period;
    // otherwise it ends at the domain's bound on that side.
    const double span = closed.v ? std::fabs(d.v1 - d.v0) : (side - vm) * s;
    std::optional<double> cap_v;
    // The domain's own bound is tried first and with a looser limit than the searches below, 1e-6
    // against 1e-9, so a pole there is taken at the exact bound.
    if ((side - vm) * s > 0.0 && size_at(side) <= 1e-6 * big_l) cap_v = side;
    const auto f = [&](double t) { return size_at(vm + s * t); };
    if (!cap_v && span > 0.0 && std::isfinite(span)) {
        std::array<double, 65> samples{};
        bool finite = true;
        for (int i = 0; i <= 64; ++i) {
            samples[static_cast<std::size_t>(i)] = f(i * span / 64.0);
            if (!std::isfinite(samples[static_cast<std::size_t>(i)])) finite = false;
        }
        for (int i = 1; finite && i <= 63 && !cap_v; ++i) {
            const double fi = samples[static_cast<std::size_t>(i)];
            // A sample no higher than either neighbour and below the loop's own spread may hide a
            // pole between them. Each such dip is refined in turn, nearest first, and the search
            // ends at the first one that truly collapses; a mere waist is passed over.
            if (!(fi < big_l && samples[static_cast<std::size_t>(i - 1)] >= fi &&
                  samples[static_cast<std::size_t>(i + 1)] >= fi)) {
                continue;
            }
            constexpr double r = 0.6180339887498949;
            double a = (i - 1) * span / 64.0, b = (i + 1) * span / 64.0;
            double x1 = b - (b - a) * r, x2 = a + (b - a) * r;
            double f1 = f(x1), f2 = f(x2);
            for (int step = 0; step < 200 && b - a > 1e-15 * span && min_num(f1, f2) > 1e-12 * big_l;
                 ++step) {
                if (f1 < f2) {
                    b = x2;
                    x2 = x1;
                    f2 = f1;
                    x1 = b - (b - a) * r;
                    f1 = f(x1);
                } else {
                    a = x1;
                    x1 = x2;
                    f1 = f2;
                    x2 = a + (b - a) * r;
                    f2 = f(x2);
                }
            }
            const double t = f1 < f2 ? x1 : x2;
            const double ft = f1 < f2 ? f1 : f2;
            if (ft <= 1e-9 * big_l) cap_v = vm + s * t;
        }
    }
    if (!cap_v) {
        // Last resort: an open-ended search by doubling, which is not held to the domain's v
        // range.
        const auto found = golden_section_min(ring, big_l);
        if (!found || !(found->second <= 1e-9 * big_l)) return std::nullopt;
        cap_v = vm + s * found->first;
    }
    double ext = loop.front().y;
    for (const Point2& p : loop) {
        if (s * p.y > s * ext) ext = p.y;
    }
    // The loop may reach past the cap just found. If the ring is collapsed there as well, the cap
    // moves out to the loop's furthest v, so that it does not lie behind part of the loop.
    if ((ext - *cap_v) * s > 0.0 && size_at(ext) <= 1e-9 * big_l) cap_v = ext;
    const std::size_t m = std::max<std::size_t>(8, loop.size());
    std::vector<Point2> cap;
    cap.reserve(m + 1);
    const double uf = loop.front().x;
    for (std::size_t k = 0; k <= m; ++k) {
        // The cap runs against the loop. For a rising loop from u = 1 with period 8 and m = 8, the
        // cap goes 9, 8, and so on down to 1.
        const std::size_t i = du > 0.0 ? m - k : k;
        cap.push_back({uf + static_cast<double>(i) * period / static_cast<double>(m), *cap_v});
    }
    return cap;
}

std::optional<std::vector<Point2>> natural_boundary_loop(const FaceSurface& surface) {
    const ClosedDirections closed = surface.closed_directions();
    if (!closed.u) return std::nullopt;
    const SurfaceDomain d = surface.domain();
    if (!(d.u0 < d.u1) || !(d.v0 < d.v1)) return std::nullopt;
    if (!closed.v) {
        const double size =
            max_num(max_num(distance(surface.point(d.u0, d.v0), surface.point(d.u1, d.v1)),
                            distance(surface.point(d.u0, d.v1), surface.point(d.u1, d.v0))),
                    1e-12);
        // Without closure in v, both v sides must shrink to a point. The tolerance follows the
        // longer of the two corner-to-corner distances, and the negated test below also refuses
        // NaN distances.
        const double tol = 1e-6 * size;
        for (double v : {d.v0, d.v1}) {
            const Vec3 ref = surface.point(d.u0, v);
            for (int k = 1; k <= 16; ++k) {
                if (!(distance(surface.point(d.u0 + k * (d.u1 - d.u0) / 16.0, v), ref) <= tol)) {
                    return std::nullopt;
                }
            }
        }
    }
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    std::vector<Point2> out;
    out.reserve(128);
    // Each side begins at its corner and stops one step short of the next, so no corner appears
    // twice and the last point does not repeat the first.
    for (int k = 0; k < 32; ++k) out.push_back({d.u0 + k * du / 32.0, d.v0});
    for (int k = 0; k < 32; ++k) out.push_back({d.u1, d.v0 + k * dv / 32.0});
    for (int k = 0; k < 32; ++k) out.push_back({d.u1 - k * du / 32.0, d.v1});
    for (int k = 0; k < 32; ++k) out.push_back({d.u0, d.v1 - k * dv / 32.0});
    return out;
}

std::optional<BandRims> period_band_rims(std::span<const std::vector<Point2>> loops,
                                         double period_u, double period_v) {
    using namespace rim_detail;
    for (std::uint64_t dir = 0; dir < 2; ++dir) {
        const double h = dir == 0 ? period_u : period_v;
        const bool valid = h > 0.0 && std::isfinite(h);
        std::vector<std::size_t> candidates;
        std::vector<LoopMeasure> measures;
        for (std::size_t l = 0; l < loops.size(); ++l) {
            if (loops[l].empty()) continue;
            const LoopMeasure m = measure(loops[l], dir);
            const double ad = std::fabs(m.d);
            // The slack of two steps admits rims without a closing repeat: twelve points 30 apart
            // span 330, and the missing 30 is within 60. Without a usable period, a loop qualifies
            // by running nearly straight through its own range.
            bool ok = valid ? std::fabs(ad - h) <= 2.0 * m.s + 1e-6 * h &&
                                  m.range_c <= ad + 0.5 * h
                            : 2.0 * m.s < ad && ad >= 0.999999999 * max_num(m.range_c - m.s, 0.0);
            const Point2& f = loops[l].front();
            const Point2& b = loops[l].back();
            // A true rim comes back to the same height across the band; a loop that ends at
            // another height is not one.
            ok = ok && std::fabs(other(b, dir) - other(f, dir)) <= 1e-4 * max_num(m.range_o, ad);
            if (ok) {
                candidates.push_back(l);
                measures.push_back(m);
            }
        }
        // Exactly two rims make a band; with more or fewer, this direction is given up and the
        // next is tried.
        if (candidates.size() != 2) continue;
        const LoopMeasure& ma = measures[0];
        const LoopMeasure& mb = measures[1];
        if (!(std::fabs(std::fabs(ma.d) - std::fabs(mb.d)) <=
              1e-6 * std::fabs(ma.d) + 2.0 * max_num(ma.s, mb.s))) {
            continue;
        }
        const std::vector<Point2>& a = loops[candidates[0]];
        const std::vector<Point2>& b = loops[candidates[1]];
        const double a_end = ma.d >= 0.0 ? coord(a.back(), dir) : coord(a.front(), dir);
        const double b_end = mb.d > 0.0 ? coord(b.back(), dir) : coord(b.front(), dir);
        const double w = max_num(std::fabs(ma.d), std::fabs(mb.d));
        // Whole periods only, so B's points stay the same points of the surface. With w = 10, ends
        // at 20 and 1 give round(1.9) = 2 and a shift of 20.
        double shift = std::round((a_end - b_end) / w) * w;
        std::uint64_t rotation = 0;
        if (b.size() >= 3) {
            const std::size_t len = b.size();
            const auto position = [&](std::size_t l) { return mb.d > 0.0 ? len - 1 - l : l; };
            const auto dist = [&](std::size_t l) {
                const double r = positive_remainder(coord(b[position(l)], dir) - (a_end - shift), w);
                return min_num(r, w - r);
            };
            double best = dist(0);
            // The last position is left out, as on a closed rim it repeats the first. The strict
            // comparison keeps the smallest rotation among equals.
            for (std::size_t l = 1; l + 2 <= len; ++l) {
                const double dl = dist(l);
                if (dl < best) {
                    best = dl;
                    rotation = l;
                }
            }
            if (rotation != 0) {
                shift = std::round((a_end - coord(b[position(rotation)], dir)) / w) * w;
            }
        }
        // Rims at the same mean height enclose no width, so they are not taken as a band.
        if (std::fabs(mean_other(a, dir) - mean_other(b, dir)) <= 1e-9 * w) continue;
        return BandRims{dir,    candidates[0], candidates[1], rotation, w,
                        shift,  ma.d < 0.0,    mb.d > 0.0};
    }
    return std::nullopt;
}

namespace rim_detail {
namespace {

// The two rims being edited for the plan, along the band's direction dir over the period h.
struct BandEdit {
    const BandRims& rims;
    std::uint64_t dir;
    double h;
    std::vector<Point2> rim_a;
    std::vector<Point2> rim_b;
    BandPlan& plan;

    Point2 shifted(Point2 p, double by) const {
        if (dir == 0) {
            p.x += by;
        } else {
            p.y += by;
        }
        return p;
    }

    // A rim whose ends do not lie a period apart is closed by its first point a period on.
    void close_rims() {
        for (auto [index, rim] : {std::pair{rims.rim_a, &rim_a}, std::pair{rims.rim_b, &rim_b}}) {
            if (rim->empty()) continue;
            // For h = 360, a rim 0, 90, 180, 270 spans 270 and gains 360; one falling from 360 to
            // 90 gains 0.
            const double d = coord(rim->back(), dir) - coord(rim->front(), dir);
            if (std::fabs(std::fabs(d) - h) > 1e-9 * h) {
                const double sign = std::isnan(d) ? kNan : (d < 0.0 ? -1.0 : 1.0);
                const Point2 p = shifted(rim->front(), sign * h);
                rim->push_back(p);
                plan.closing_points.push_back({index, p});
            }
        }
    }

    // Rim a restarts at the point nearest the free seam q; where that point lies over a hole,
    // both rims take a point where they cross q and rim a restarts there.
    void cut_at_seam(double q, const std::vector<std::pair<double, double>>& holes);
    // With align, rim a starts at its extreme point when nothing cut it, and rim b takes a
    // point where it crosses rim a's end.
    void align_rims();
};

void BandEdit::cut_at_seam(double q, const std::vector<std::pair<double, double>>& holes) {
    const auto mod_dist = [&](double c) {
        double r = std::fmod(c - q, h);
        if (r < 0.0) r += std::fabs(h);
        return min_num(r, h - r);
    };
    double m = std::numeric_limits<double>::infinity();
    // The closing repeat is not considered, here or below, so the cut index stays valid once
    // restart_at removes that point.
    for (std::size_t i = 0; i + 1 < rim_a.size(); ++i)
        m = min_num(m, mod_dist(coord(rim_a[i], dir)));
    std::size_t cut = 0;
    for (std::size_t i = 0; i + 1 < rim_a.size(); ++i) {
        if (mod_dist(coord(rim_a[i], dir)) <= m + 1e-9 * h) {
            cut = i;
            break;
        }
    }
    const double cc = coord(rim_a[cut], dir);
    bool in_hole = false;
    for (const auto& [lo, hi] : holes) {
        double r = std::fmod(cc - lo, h);
        if (r < 0.0) r += h;
        // Both bounds are exclusive: a vertex level with the edge of a hole is still allowed as
        // the cut.
        if (0.0 < r && r < hi - lo) in_hole = true;
    }
    if (in_hole) {
        const auto ia = first_crossing(rim_a, dir, q, h);
        const auto ib = first_crossing(rim_b, dir, q, h);
        // Unless both rims can take a point at q, neither is touched and the nearest vertex
        // remains the cut.
        if (ia && ib) {
            const double ta = *crossing(rim_a, *ia, dir, q, h);
            const double tb = *crossing(rim_b, *ib, dir, q, h);
            // Both fractions are read before either insertion, and the recorded segments are those
            // before it. The new point lands at index ia + 1, which becomes the cut.
            rim_a.insert(rim_a.begin() + static_cast<std::ptrdiff_t>(*ia) + 1,
                         lerp_ring_point(rim_a, *ia, ta));
            rim_b.insert(rim_b.begin() + static_cast<std::ptrdiff_t>(*ib) + 1,
                         lerp_ring_point(rim_b, *ib, tb));
            plan.seam_points.push_back({rims.rim_a, *ia, ta});
            plan.seam_points.push_back({rims.rim_b, *ib, tb});
            cut = *ia + 1;
        }
    }
    if (cut != 0) {
        restart_at(rim_a, cut, dir, h);
        plan.cut = cut;
    }
}

void BandEdit::align_rims() {
    if (plan.cut == 0 && plan.seam_points.empty()) {
        const double sign =
            ((coord(rim_a.front(), dir) < coord(rim_a.back(), dir)) != rims.a_reversed) ? 1.0
                                                                                        : -1.0;
        const std::uint64_t e = extreme_ring_index(
            rim_a.size() - 1, rim_a, dir == 0 ? UvCoordinate::U : UvCoordinate::V, sign, h);
        if (e != 0) {
            restart_at(rim_a, e, dir, h);
            plan.cut = e;
        }
    }
    const double c = coord(rims.a_reversed ? rim_a.front() : rim_a.back(), dir);
    // No crossing is reported when rim b already has a vertex at this coordinate, and then nothing
    // needs inserting. The segment recorded counts any seam point that rim b took earlier.
    if (const auto k = first_crossing(rim_b, dir, c, h)) {
        const double t = *crossing(rim_b, *k, dir, c, h);
        rim_b.insert(rim_b.begin() + static_cast<std::ptrdiff_t>(*k) + 1,
                     lerp_ring_point(rim_b, *k, t));
        plan.seam_points.push_back({rims.rim_b, *k, t});
    }
}

// The span along dir of every loop but the rims (an empty loop spans nothing).
std::vector<std::pair<double, double>> hole_spans(std::span<const std::vector<Point2>> loops,
                                                  const BandRims& rims, std::uint64_t dir) {
    std::vector<std::pair<double, double>> holes;
    for (std::size_t l = 0; l < loops.size(); ++l) {
        if (l == rims.rim_a || l == rims.rim_b) continue;
        if (loops[l].empty()) {
            // A reversed pair keeps one entry for this loop, and since its hi - lo is negative the
            // test in cut_at_seam can never find a vertex inside it.
            holes.push_back({std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()});
            continue;
        }
        double lo = coord(loops[l][0], dir), hi = lo;
        for (const Point2& p : loops[l]) {
            lo = min_num(lo, coord(p, dir));
            hi = max_num(hi, coord(p, dir));
        }
        holes.push_back({lo, hi});
    }
    return holes;
}

}  // namespace
}  // namespace rim_detail

std::optional<BandPlan> band_cut_plan(std::span<const std::vector<Point2>> loops, double period_u,
                                      double period_v, bool align) {
    using namespace rim_detail;
    const std::optional<BandRims> rims = period_band_rims(loops, period_u, period_v);
    if (!rims) return std::nullopt;
    const std::uint64_t dir = rims->direction;
    const double h0 = dir == 1 ? period_v : period_u;
    BandPlan plan;
    plan.band = *rims;
    BandEdit edit{*rims, dir, h0, loops[rims->rim_a], loops[rims->rim_b], plan};
    if (h0 > 0.0 && std::isfinite(h0)) {
        edit.close_rims();
    } else {
        // With no usable period the measured span of the rims stands in for it, and no closing
        // points are added.
        edit.h = rims->period;
    }
    const double h = edit.h;
    const std::vector<std::pair<double, double>> holes = hole_spans(loops, *rims, dir);
    const std::optional<double> seam = free_seam_position(holes, h);
    if (seam && !edit.rim_a.empty()) edit.cut_at_seam(*seam, holes);
    if (align && h > 0.0 && std::isfinite(h) && edit.rim_a.size() > 2) edit.align_rims();
    // Without edits the first measurement of the band still holds.
    if (plan.closing_points.empty() && plan.seam_points.empty() && plan.cut == 0) return plan;
    // The edited rims make the band again: its rims' turns, rotation and shift come from them.
    std::vector<std::vector<Point2>> edited(loops.begin(), loops.end());
    edited[rims->rim_a] = std::move(edit.rim_a);
    edited[rims->rim_b] = std::move(edit.rim_b);
    const std::optional<BandRims> again = period_band_rims(edited, period_u, period_v);
    // The edited loops have to pass the same tests as the originals; if they no longer form a
    // band, the edits are discarded with the plan.
    if (!again) return std::nullopt;
    plan.band = *again;
    return plan;
}

}  // namespace quillmont
