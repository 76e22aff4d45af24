/*
 * Turns a face's trim loops into one outer ring and its holes in the surface's parameter plane,
 * with matching points in space. Loops are sampled under shared edge locks, sampled again where
 * they stay open or where two trims cross, and winding rings are moved to the base period. The
 * reading then tries its cases in order: no bound, holes in the whole surface, a band of two rims,
 * rims stitched by a plan, and last a plain outer ring with holes. That order matters, since the
 * band step may append a cap to the rings and the stitching replaces them, and later steps read
 * what is left. An InternalFault thrown on the way comes back from the two readers as an error
 * string.
 */
#include "quillmont-brep/faces/loop_reading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "quillmont-brep/edges/periodic_seams.hpp"
#include "quillmont-brep/edges/uv_segment_sampling.hpp"
#include "quillmont-brep/faces/rim_caps.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/ring_untangle.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace reading_detail {

// A ring's parameter points and its space points, index by index. Code that adds, drops, reverses
// or rotates points has to treat both lists alike; some helpers also accept an empty world list
// and leave it empty.
struct Ring2 {
    std::vector<Point2> uv;
    std::vector<Vec3> world;
};

// Calling front() on an empty vector is undefined, so an empty list is raised as an InternalFault,
// which the readers turn into an error string.
template <class T>
const T& first_of(const std::vector<T>& list, const char* what) {
    if (list.empty()) throw InternalFault(std::string("read_face_loops: empty ") + what);
    return list.front();
}

// fmod keeps the sign of x - lo, so a negative remainder is lifted by one period: with lo 0 and
// period 6, x = 13 gives 1 and x = -1 gives 5. A zero period would give NaN, so callers rule it
// out first.
double wrap_period(double x, double lo, double period) {
    double r = std::fmod(x - lo, period);
    if (r < 0.0) r += period;
    return r + lo;
}

// Looks at the two ends alone: with a period of 6, a ring from 0.1 to 5.8 winds, since 5.7 is more
// than 3, even though its closing point a period on is absent. This relies on coordinates that run
// on across the seam rather than jumping back there.
bool winds(const SampledRing& r, ClosedDirections closed, const SurfaceDomain& d) {
    if (r.uv.empty()) return false;
    const Point2 f = r.uv.front(), l = r.uv.back();
    return (closed.u && std::fabs(l.x - f.x) > std::fabs(d.u1 - d.u0) * 0.5) ||
           (closed.v && std::fabs(l.y - f.y) > std::fabs(d.v1 - d.v0) * 0.5);
}

std::pair<std::vector<Point2>, std::vector<Vec3>> unzip_samples(std::vector<EdgeStation> samples) {
    std::pair<std::vector<Point2>, std::vector<Vec3>> out;
    out.first.reserve(samples.size());
    out.second.reserve(samples.size());
    for (const EdgeStation& s : samples) {
        out.first.push_back({s.u, s.v});
        out.second.push_back(s.point);
    }
    return out;
}

// Lower bounds may exceed upper ones, because read_no_bound passes the domain's ends in their own
// order; window_boundary sorts them where it needs a range.
struct Window {
    double u_lo, u_hi, v_lo, v_hi;
};

// The window's boundary along its grid stations, refined against the surface; none when it
// has no more than 2 points.
std::optional<Ring2> window_boundary(const FaceSurface& surface, const Window& w, bool wrap,
                                     std::size_t boundary_points, double tolerance,
                                     double max_edge, StationCaps& caps) {
    const ClosedDirections closed = surface.closed_directions();
    const SurfaceDomain d = surface.domain();
    // Wrapping is for a window moved off the domain, as read_holes_in_whole makes; a window equal
    // to the domain is evaluated as it stands.
    const WrapBounds ub{d.u0, d.u1, wrap && closed.u};
    const WrapBounds vb{d.v0, d.v1, wrap && closed.v};
    const auto eval = [&](Point2 q) {
        return surface.point(wrap_into_bounds(q.x, ub), wrap_into_bounds(q.y, vb));
    };
    // The natural boundary's point count is shared among four sides, so 40 points give 10 probes a
    // side. Fewer than 4 would give none, and the collapse test below reads each side's first
    // probe, hence the minimum of one.
    std::size_t m = boundary_points / 4;
    if (m == 0) m = 1;
    struct Side {
        double fixed, start;
        bool along_u;
        double end;
    };
    // The sides run round the window, each starting at the corner where the one before ends, and
    // the third and fourth run backwards. With lower bounds below upper ones this is
    // counter-clockwise, the sense of an outer ring.
    const Side sides[4] = {{w.v_lo, w.u_lo, true, w.u_hi},
                           {w.u_hi, w.v_lo, false, w.v_hi},
                           {w.v_hi, w.u_hi, true, w.u_lo},
                           {w.u_lo, w.v_hi, false, w.v_lo}};
    const auto at = [](const Side& s, double r) {
        return s.along_u ? Point2{r, s.fixed} : Point2{s.fixed, r};
    };
    std::vector<Point2> side_uv[4];
    std::vector<Vec3> side_world[4];
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < m; ++i) {
            // The side's end is left out, as the next side starts there: from 0 to 8 with m = 4
            // the probes are 0, 2, 4 and 6.
            const double r = sides[k].start + (static_cast<double>(i) * (sides[k].end - sides[k].start)) /
                                                  static_cast<double>(m);
            const Point2 q = at(sides[k], r);
            const Vec3 p = eval(q);
            side_uv[k].push_back(q);
            side_world[k].push_back(p);
            lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
            hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
        }
    }
    const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // The collapse tolerance follows the size of the probed boundary, so it means the same for
    // tiny and huge surfaces. An infinite or NaN extent gives 0, and then just exactly coinciding
    // probes count as collapsed.
    const double wt = extent >= 0.0 && std::isfinite(extent) ? 1e-6 * extent : 0.0;
    const GridStations st =
        grid_stations(surface, min_num(w.u_lo, w.u_hi), min_num(w.v_lo, w.v_hi),
                      max_num(w.u_lo, w.u_hi), max_num(w.v_lo, w.v_hi), tolerance, max_edge,
                      &caps);
    std::vector<Point2> ring;
    for (int k = 0; k < 4; ++k) {
        const Side& s = sides[k];
        bool collapsed = true;
        for (const Vec3& p : side_world[k]) {
            // Written as a negated comparison so that a NaN distance counts as not collapsed.
            if (!(distance(p, side_world[k].front()) <= wt)) collapsed = false;
        }
        // A side that shrinks to one point in space, such as the pole of a sphere, keeps its even
        // probes in place of the grid stations.
        if (collapsed) {
            ring.insert(ring.end(), side_uv[k].begin(), side_uv[k].end());
            continue;
        }
        ring.push_back(at(s, s.start));
        const double a = min_num(s.start, s.end), b = max_num(s.start, s.end);
        const std::vector<double>& list = s.along_u ? st.u : st.v;
        std::vector<double> inner;
        for (double x : list) {
            // Both ends are shut out: the start has just been pushed and the end is pushed by the
            // next side, so including either would double a corner.
            if (a < x && x < b) inner.push_back(x);
        }
        // The stations are taken in ascending order, so a side that runs downwards needs them
        // turned round to keep the ring from doubling back on itself.
        if (s.end < s.start) std::reverse(inner.begin(), inner.end());
        for (double x : inner) ring.push_back(at(s, x));
    }
    // Repeating the first point makes the fourth side's last stretch a segment like the others, so
    // it is refined too.
    ring.push_back(ring.front());
    std::vector<EdgeStation> samples;
    const double tol = max_num(tolerance, 1e-9);
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Point2 a = ring[i], b = ring[i + 1];
        if (wrap) {
            subdivide_uv_segment_in_domain(surface, ub, vb, a, eval(a), b, eval(b), tol, 8, samples);
        } else {
            subdivide_uv_segment_with(surface, a, eval(a), b, eval(b), tol, 8, samples);
        }
    }
    // The subdivision leaves a segment's end to the segment after it. The final one has none after
    // it, so its end is added here, and the boundary comes out with its first point repeated.
    samples.push_back({ring.back().x, ring.back().y, eval(ring.back())});
    auto [uv, world] = unzip_samples(std::move(samples));
    if (uv.size() <= 2) return std::nullopt;
    return Ring2{std::move(uv), std::move(world)};
}

// Whether a ring is too thin to enclose a region: its extent across its main direction is under a
// millionth of the extent along it, so 2 by 1e-7 is a sliver. The main direction comes from the
// points' second moments about their mean, so a slanted line is found as well as an upright one.
// The negated test at the end makes NaN points and fully coinciding points slivers too. The list
// must not be empty, as the mean divides by its size.
bool sliver(std::span<const Point2> copy) {
    Point2 mu{0.0, 0.0};
    for (const Point2& p : copy) mu += p;
    mu = mu * (1.0 / static_cast<double>(copy.size()));
    double suu = 0.0, suv = 0.0, svv = 0.0;
    for (const Point2& p : copy) {
        suu += (p.x - mu.x) * (p.x - mu.x);
        suv += (p.x - mu.x) * (p.y - mu.y);
        svv += (p.y - mu.y) * (p.y - mu.y);
    }
    Point2 axis;
    // With no mixed moment the axes are already the main directions. The general formula would
    // fail here, since for svv at least suu it gives lambda = svv and a direction of zero length.
    if (suv == 0.0) {
        axis = suu < svv ? Point2{0.0, 1.0} : Point2{1.0, 0.0};
    } else {
        // The larger eigenvalue of the moment matrix and its eigenvector: suu = svv = 2 and suv =
        // 1 give lambda = 3 and the direction (1, 1), the diagonal.
        const double lambda =
            (suu + svv) / 2.0 + std::sqrt(((suu - svv) / 2.0) * ((suu - svv) / 2.0) + suv * suv);
        const Point2 raw{lambda - svv, suv};
        const double l = length(raw);
        if (!std::isfinite(l) || !(l * l > 0.0)) return true;
        axis = raw * (1.0 / l);
    }
    double a_lo = INFINITY, a_hi = -INFINITY, b_lo = INFINITY, b_hi = -INFINITY;
    for (const Point2& p : copy) {
        const Point2 q = p - mu;
        const double a = dot(q, axis), b = q.y * axis.x - q.x * axis.y;
        a_lo = min_num(a_lo, a);
        a_hi = max_num(a_hi, a);
        b_lo = min_num(b_lo, b);
        b_hi = max_num(b_hi, b);
    }
    const double e1 = a_hi - a_lo, e2 = b_hi - b_lo;
    return !(min_num(e1, e2) >= max_num(max_num(e1, e2), 1e-300) * 1e-6);
}

// Reads the face as the whole surface. The natural boundary serves to tell that there is one and
// how many points to probe with; the ring itself is sampled anew by window_boundary. None when the
// surface has no such boundary.
std::optional<FaceRings> read_no_bound(const FaceSurface& surface, double tolerance,
                                       double max_edge, StationCaps& caps) {
    const auto boundary = natural_boundary_loop(surface);
    if (!boundary) return std::nullopt;
    const SurfaceDomain d = surface.domain();
    auto ring = window_boundary(surface, {d.u0, d.u1, d.v0, d.v1}, false, boundary->size(),
                                tolerance, max_edge, caps);
    if (!ring) return std::nullopt;
    FaceRings out;
    out.outer_uv = std::move(ring->uv);
    out.outer_world = std::move(ring->world);
    return out;
}

// Whether all rings read as holes with no outer ring among them. If each trim carries
// body_loop_flag, a ring's sense counts: clockwise, after turning for a reversed face, is a hole.
// Otherwise the sense says nothing, and just rings of practically no area pass. A ring that winds
// round a period bounds a band rather than a hole, so it ends the test unless it closes through a
// gap.
bool all_turn_their_back(const MeshFace& face, const FaceSurface& surface,
                         const std::vector<SampledRing>& rings, ClosedDirections closed) {
    bool trusted = true;
    for (const MeshLoop& loop : face.loops) {
        for (const FaceJob* job : loop.trims) trusted = trusted && job->body_loop_flag();
    }
    const SurfaceDomain d = surface.domain();
    const double area_tol = std::fabs((d.u1 - d.u0) * (d.v1 - d.v0)) * 1e-9;
    for (const SampledRing& r : rings) {
        if (winds(r, closed, d) && !closes_through_gap(surface, closed, r.uv, r.world)) return false;
        double a = ring_signed_area(r.uv);
        if (trusted) {
            if (face.reversed) a = -a;
            if (a > area_tol) return false;
        } else if (std::fabs(a) > area_tol) {
            return false;
        }
    }
    return true;
}

// Takes the whole surface as the outer ring and cuts the rings out of it. In a closed direction
// the boundary's seam may fall anywhere, so it is put in the middle of the widest gap between the
// holes, and the holes are moved by whole periods to lie in the window that starts there. None
// when a hole leaves an open domain, spans a period, or no gap is left for the seam.
std::optional<FaceRings> read_holes_in_whole(const FaceSurface& surface,
                                             const std::vector<SampledRing>& rings,
                                             ClosedDirections closed, double tolerance,
                                             double max_edge, StationCaps& caps) {
    const SurfaceDomain d = surface.domain();
    std::vector<std::vector<Point2>> copies;
    for (const SampledRing& r : rings) copies.push_back(r.uv);
    Window w{min_num(d.u0, d.u1), max_num(d.u0, d.u1), min_num(d.v0, d.v1), max_num(d.v0, d.v1)};
    // One slack for both directions, a millionth of the two spans together: a 6 by 2 domain gives
    // 8e-6.
    const double eps = (std::fabs(d.v1 - d.v0) + std::fabs(d.u1 - d.u0)) * 1e-6;
    for (int c = 0; c < 2; ++c) {
        // References into the window, so the assignments at the end of this pass move the window
        // that window_boundary is given later.
        double& lo = c == 0 ? w.u_lo : w.v_lo;
        double& hi = c == 0 ? w.u_hi : w.v_hi;
        const double period = hi - lo;
        const bool is_closed = c == 0 ? closed.u : closed.v;
        const auto get = [c](Point2& p) -> double& { return c == 0 ? p.x : p.y; };
        // An open direction has no other copy to move a hole to, so each point must lie in the
        // domain already, give or take eps. The negated test refuses NaN points as well.
        if (!is_closed || !(period > 0.0)) {
            for (auto& copy : copies) {
                for (Point2& p : copy) {
                    if (!(get(p) >= lo - eps && get(p) <= hi + eps)) return std::nullopt;
                }
            }
            continue;
        }
        std::vector<std::pair<double, double>> intervals;
        for (auto& copy : copies) {
            if (copy.empty()) continue;
            double mn = INFINITY, mx = -INFINITY;
            for (Point2& p : copy) {
                mn = min_num(mn, get(p));
                mx = max_num(mx, get(p));
            }
            // A hole as long as the period would cross the seam wherever it was put.
            if (mx - mn > period - eps) return std::nullopt;
            // Whole periods are taken off so that the hole starts in the base period: with lo = 0
            // and period 6, a hole starting at 13 moves down by 12 and starts at 1.
            const double shift = std::floor((mn - lo) / period) * period;
            for (Point2& p : copy) get(p) -= shift;
            intervals.push_back({mn - shift, mx - shift});
        }
        if (intervals.empty()) continue;
        std::stable_sort(intervals.begin(), intervals.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        double reach = -1.7976931348623157e308;
        double best_gap = -INFINITY, best_reach = 0.0;
        // Walks the intervals by start and keeps the furthest end so far, so that an interval
        // inside a longer one opens no false gap. The last is measured to the first one's copy a
        // period on. With period 10 and intervals 1 to 3, 2 to 4 and 7 to 8 the gaps are -1, 3 and
        // 3; the earlier 3 stays, and the seam falls at 5.5.
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            reach = max_num(reach, intervals[i].second);
            const double next =
                i + 1 < intervals.size() ? intervals[i + 1].first : intervals[0].first + period;
            const double gap = next - reach;
            if (gap > best_gap) {
                best_gap = gap;
                best_reach = reach;
            }
        }
        if (!(best_gap > eps)) return std::nullopt;
        const double seam = best_reach + best_gap * 0.5;
        for (auto& copy : copies) {
            double mn = INFINITY;
            for (Point2& p : copy) mn = min_num(mn, get(p));
            // Holes that start before the seam go up one period, into the window from seam to seam
            // + period. In the example above the first two move to 11 to 13 and 12 to 14, and the
            // third stays.
            if (mn < seam - eps) {
                for (Point2& p : copy) get(p) += period;
            }
        }
        lo = seam;
        hi = seam + period;
    }
    const auto boundary = natural_boundary_loop(surface);
    if (!boundary) return std::nullopt;
    // The moved window may run past the domain's end, so this call asks for wrapping.
    auto outer = window_boundary(surface, w, true, boundary->size(), tolerance, max_edge, caps);
    if (!outer) return std::nullopt;
    FaceRings out;
    out.outer_uv = std::move(outer->uv);
    out.outer_world = std::move(outer->world);
    for (std::size_t i = 0; i < std::min(copies.size(), rings.size()); ++i) {
        // Rings that enclose next to nothing cut nothing out and are dropped. The space points are
        // taken from the rings unchanged, because a move by whole periods leaves them where they
        // are.
        if (copies[i].size() < 2 || sliver(copies[i])) continue;
        out.holes_uv.push_back(std::move(copies[i]));
        out.holes_world.push_back(rings[i].world);
    }
    return out;
}

Point2 swap_xy(Point2 p) { return {p.y, p.x}; }

void unwrap_x(std::vector<Point2>& pts, double period) {
    unwrap_uv_coordinate(pts, UvCoordinate::U, period);
}

// Makes a rim run towards growing x and end one period past its start. With period 10, points at
// 9, 5 and 1 become 1, 5 and 9, and a closing point is added at 11 with the first point's y and
// space point. The factor just under one keeps a rim that already ends a full period on from being
// closed twice. It takes an unwrapped rim with the closed direction in x.
Ring2 orient_rim_forward(double period, std::vector<Point2> uv, std::vector<Vec3> world) {
    if (!uv.empty() && uv.back().x < uv.front().x) {
        std::reverse(uv.begin(), uv.end());
        std::reverse(world.begin(), world.end());
    }
    if (!uv.empty() && uv.back().x - uv.front().x < 0.999999999 * period) {
        uv.push_back({uv.front().x + period, uv.front().y});
        if (!world.empty()) world.push_back(world.front());
    }
    return {std::move(uv), std::move(world)};
}

// An empty list gives 0 rather than NaN, as the count is held to at least 1.
double mean_x(const std::vector<Point2>& pts) {
    double s = 0.0;
    for (const Point2& p : pts) s += p.x;
    return s / static_cast<double>(std::max<std::size_t>(pts.size(), 1));
}
double mean_y(const std::vector<Point2>& pts) {
    double s = 0.0;
    for (const Point2& p : pts) s += p.y;
    return s / static_cast<double>(std::max<std::size_t>(pts.size(), 1));
}

// The stations strictly between a segment's two ends, as ring points.
Ring2 interior_ring(const std::vector<EdgeStation>& samples) {
    Ring2 out;
    if (samples.size() <= 2) return out;
    for (std::size_t i = 1; i + 1 < samples.size(); ++i) {
        out.uv.push_back({samples[i].u, samples[i].v});
        out.world.push_back(samples[i].point);
    }
    return out;
}

// The interior points of the band-coordinate segment p–q refined on the surface.
Ring2 band_connector(const FaceSurface& surface, bool along_v, double period, Point2 p, Point2 q,
                     double tolerance) {
    const SurfaceDomain d = surface.domain();
    const PeriodicSegmentSurface ctx{period, along_v, d.v0, d.v1, d.u0, d.u1, &surface};
    const double lo = along_v ? min_num(d.v0, d.v1) : min_num(d.u0, d.u1);
    // Band points carry the closed direction in x whichever parameter that is, so for a band along
    // v they go to the surface as (b.y, x). The wrap is needed because rims run on past the end of
    // the base period.
    const auto eval = [&](Point2 b) {
        const double x = period > 0.0 ? wrap_period(b.x, lo, period) : b.x;
        return along_v ? surface.point(b.y, x) : surface.point(x, b.y);
    };
    std::vector<EdgeStation> samples;
    subdivide_uv_segment_periodic(ctx, p, eval(p), q, eval(q), max_num(tolerance, 1e-9), 8,
                                  samples);
    samples.push_back({q.x, q.y, eval(q)});
    return interior_ring(samples);
}

// The two rings as one band ring along u (then v), or none.
std::optional<FaceRings> two_ring_band(const MeshFace& face, const FaceSurface& surface,
                                       const std::vector<SampledRing>& rings,
                                       ClosedDirections closed, double tolerance) {
    const SurfaceDomain d = surface.domain();
    // Each direction is tried in full, u before v; a failed condition goes on to the next
    // direction, so none comes back after both have failed.
    for (int dir = 0; dir < 2; ++dir) {
        const bool along_v = dir == 1;
        const double period = along_v ? std::fabs(d.v1 - d.v0) : std::fabs(d.u1 - d.u0);
        const double py = along_v ? d.u1 - d.u0 : d.v1 - d.v0;
        if (period == 0.0 || !(along_v ? closed.v : closed.u)) continue;
        const bool closed_across = along_v ? closed.u : closed.v;
        std::vector<Point2> copy[2];
        double w[2];
        for (int j = 0; j < 2; ++j) {
            copy[j] = rings[static_cast<std::size_t>(j)].uv;
            if (along_v) {
                // With the closed direction moved into x, everything below serves both directions
                // alike; the finished ring is swapped back at the end.
                for (Point2& p : copy[j]) p = swap_xy(p);
            }
            unwrap_x(copy[j], period);
            w[j] = copy[j].empty() ? 0.0 : copy[j].back().x - copy[j].front().x;
        }
        // Both rings must run round the period. A ring that comes back to its own start is a hole
        // or an outer ring, not a rim.
        if (std::fabs(w[0]) <= period * 0.5 || std::fabs(w[1]) <= period * 0.5) continue;
        int a_index = 0;
        // Rim a is the one with the band above it. Across an open direction that is the rim with
        // the lower mean y.
        if (!closed_across) {
            a_index = mean_y(copy[1]) < mean_y(copy[0]) ? 1 : 0;
        } else {
            // On a surface closed both ways, such as a torus, neither rim is the lower, so their
            // senses decide, and they must run opposite ways. An unreversed face banded along u
            // takes the rim running forward as a; a reversed face or a band along v takes the
            // other, and the two together cancel out.
            if ((w[0] > 0.0) == (w[1] > 0.0)) continue;
            const bool s = ((face.reversed != 0) == along_v) != (w[0] > 0.0);
            a_index = s ? 1 : 0;
        }
        const int b_index = 1 - a_index;
        Ring2 a = orient_rim_forward(period, copy[a_index],
                                     rings[static_cast<std::size_t>(a_index)].world);
        Ring2 b = orient_rim_forward(period, copy[b_index],
                                     rings[static_cast<std::size_t>(b_index)].world);
        // Rim b is made to start at its point nearest rim a's start, measured round the period,
        // which keeps the connectors short. With period 10, a start at 0.5 and a point at 9.8 are
        // 0.7 apart, not 9.3.
        if (!a.uv.empty() && b.uv.size() > 2) {
            const double advance = b.uv.back().x - b.uv.front().x;
            // A rim closed a period on repeats its first point at the end, so that repeat is not
            // offered as a start.
            const std::size_t last = advance < 0.999999999 * period ? b.uv.size() - 1
                                                                     : b.uv.size() - 2;
            std::size_t best_k = 0;
            double best = INFINITY;
            for (std::size_t k = 0; k <= last; ++k) {
                double m = std::fmod(b.uv[k].x - a.uv[0].x, period);
                if (m < 0.0) m += period;
                const double dist = min_num(m, period - m);
                if (dist < best) {
                    best = dist;
                    best_k = k;
                }
            }
            if (best_k > 0) {
                // The closing repeat has to go before the rotation, or it would end up as a
                // doubled point in the middle of the rim. It is made again from the new start
                // below.
                if (advance >= 0.999999999 * period) {
                    b.uv.pop_back();
                    if (!b.world.empty()) b.world.pop_back();
                }
                std::rotate(b.uv.begin(), b.uv.begin() + static_cast<std::ptrdiff_t>(best_k),
                            b.uv.end());
                if (best_k < b.world.size()) {
                    std::rotate(b.world.begin(),
                                b.world.begin() + static_cast<std::ptrdiff_t>(best_k),
                                b.world.end());
                }
                // After the rotation x falls back by a period where the old end meets the old
                // start; unwrapping makes it run on again.
                if (b.uv.size() > 1 && period > 0.0) unwrap_x(b.uv, period);
                b.uv.push_back({b.uv.front().x + period, b.uv.front().y});
                if (!b.world.empty()) b.world.push_back(b.world.front());
            }
        }
        // Whole periods bring b alongside a: with period 10 and means of 5 for a and 24 for b, k
        // is -2 and b's mean becomes 4.
        const double k = std::round((mean_x(a.uv) - mean_x(b.uv)) / period);
        if (k != 0.0) {
            for (Point2& p : b.uv) p.x += k * period;
        }
        if (closed_across && py != 0.0) {
            // In a direction that closes too, b goes to the copy less than one period above a:
            // with period 6 and means of 1 for a and -2 for b, k2 is -1 and b's mean becomes 4.
            // The choice of a counts on the band lying above it.
            const double k2 = std::floor((mean_y(b.uv) - mean_y(a.uv)) / std::fabs(py));
            for (Point2& p : b.uv) p.y -= k2 * std::fabs(py);
        }
        // Rims that still touch or cross after these shifts cannot bound a band in this direction.
        if (period_loops_interfere(a.uv, b.uv, period)) continue;
        if (a.uv.empty() || b.uv.empty()) continue;
        // The ring runs along a, across to b's end, back along b and down to a's start, so this
        // connector joins the two ends and the next one the two starts. Connectors leave out their
        // own end points, which the rims already supply.
        const Ring2 c1 = band_connector(surface, along_v, period, a.uv.back(), b.uv.back(), tolerance);
        const Ring2 c2 =
            band_connector(surface, along_v, period, b.uv.front(), a.uv.front(), tolerance);
        FaceRings out;
        auto& uv = out.outer_uv;
        auto& world = out.outer_world;
        uv.insert(uv.end(), a.uv.begin(), a.uv.end());
        world.insert(world.end(), a.world.begin(), a.world.end());
        uv.insert(uv.end(), c1.uv.begin(), c1.uv.end());
        world.insert(world.end(), c1.world.begin(), c1.world.end());
        uv.insert(uv.end(), b.uv.rbegin(), b.uv.rend());
        world.insert(world.end(), b.world.rbegin(), b.world.rend());
        uv.insert(uv.end(), c2.uv.begin(), c2.uv.end());
        world.insert(world.end(), c2.world.begin(), c2.world.end());
        if (along_v) {
            for (Point2& p : uv) p = swap_xy(p);
        }
        if (uv.size() < 3) continue;
        return out;
    }
    return std::nullopt;
}

// The surface with its two parameters swapped, so that the cap of a rim round u serves a rim
// round v: only what build_rim_cap asks is answered.
class SwappedFaceSurface final : public FaceSurface {
public:
    explicit SwappedFaceSurface(const FaceSurface& surface) : surface_(surface) {}
    Vec3 point(double u, double v) const override { return surface_.point(v, u); }
    // Swapping the parameters reverses the cross product of the surface's two tangents, so the
    // normal has to turn with it.
    Vec3 normal(double u, double v) const override { return surface_.normal(v, u) * -1.0; }
    std::optional<SurfacePartials> partials(double, double) const override { return std::nullopt; }
    bool is_plane() const override { return surface_.is_plane(); }
    ClosedDirections closed_directions() const override {
        const ClosedDirections c = surface_.closed_directions();
        return {c.v, c.u};
    }
    SurfaceDomain domain() const override {
        const SurfaceDomain d = surface_.domain();
        return {d.v0, d.v1, d.u0, d.u1};
    }
    bool wants_grid() const override { return false; }
    std::pair<std::vector<double>, std::vector<double>> interior_knots() const override {
        auto [u, v] = surface_.interior_knots();
        return {std::move(v), std::move(u)};
    }

private:
    // Borrowed, so the wrapped surface must outlive this object; here it is made as a temporary
    // for one call.
    const FaceSurface& surface_;
};

// A rim's cap appended as an Inner ring, and two rings read as a band when they form one. A
// surface closed in v alone (a spline cone whose circles run along v) has its rims round v
// capped as the rims round u of the same surface with its parameters swapped; the swap turns
// the parameter plane over, so the face's sense is turned too.
std::optional<FaceRings> rims_caps_and_bands(const MeshFace& face, const FaceSurface& surface,
                                             std::vector<SampledRing>& rings,
                                             ClosedDirections closed, double tolerance) {
    const SurfaceDomain d = surface.domain();
    // Rims are sought along v just when u is open. A surface closed both ways has its rims sought
    // along u.
    const bool along_v = !closed.u && closed.v;
    const double period = along_v ? std::fabs(d.v1 - d.v0) : std::fabs(d.u1 - d.u0);
    const auto across = [along_v](Point2 p) { return along_v ? p.y : p.x; };
    std::vector<std::size_t> rims;
    if (!rings.empty() && (closed.u || closed.v)) {
        for (std::size_t i = 0; i < rings.size(); ++i) {
            const SampledRing& r = rings[i];
            if (period != 0.0 && r.uv.size() >= 2 &&
                std::fabs(across(r.uv.back()) - across(r.uv.front())) > period * 0.5 &&
                !closes_through_gap(surface, closed, r.uv, r.world)) {
                rims.push_back(i);
            }
        }
    }
    // A single rim bounds nothing by itself, so the far side is closed with a cap. Two rims
    // already bound a band and need none.
    if (rims.size() == 1) {
        std::optional<std::vector<Point2>> cap;
        if (along_v) {
            std::vector<Point2> swapped(rings[rims[0]].uv);
            for (Point2& p : swapped) p = swap_xy(p);
            cap = build_rim_cap(SwappedFaceSurface(surface), swapped, face.reversed == 0);
            if (cap) {
                for (Point2& p : *cap) p = swap_xy(p);
            }
        } else {
            cap = build_rim_cap(surface, rings[rims[0]].uv, face.reversed != 0);
        }
        if (cap) {
            if (cap->empty()) throw InternalFault("read_face_loops: a rim cap without points");
            SampledRing ring;
            ring.kind = LoopKind::Inner;
            ring.uv = *cap;
            const double lo = along_v ? min_num(d.v0, d.v1) : min_num(d.u0, d.u1);
            // The cap's parameters stay unwrapped so that they line up with the rim; wrapping
            // applies to the evaluation alone.
            for (const Point2& p : *cap) {
                ring.world.push_back(along_v ? surface.point(p.x, wrap_period(p.y, lo, period))
                                             : surface.point(wrap_period(p.x, lo, period), p.y));
            }
            // The added ring stays in the caller's list even when no band comes of it. A face with
            // one rim and nothing else now has two rings and is tried as a band; with a hole as
            // well it has three and goes on to stitch_rims.
            rings.push_back(std::move(ring));
        }
    }
    if (rings.size() != 2) return std::nullopt;
    return two_ring_band(face, surface, rings, closed, tolerance);
}

// The straight segment p–q refined on the surface, without its two ends.
Ring2 segment_interior_samples(const FaceSurface& surface, Point2 p, Point2 q, double tolerance) {
    const ClosedDirections closed = surface.closed_directions();
    const SurfaceDomain d = surface.domain();
    // Joining segments may run outside the domain in a closed direction, because the rims they
    // join have been unwrapped and shifted.
    const WrapBounds ub{d.u0, d.u1, closed.u}, vb{d.v0, d.v1, closed.v};
    const auto eval = [&](Point2 b) {
        return surface.point(wrap_into_bounds(b.x, ub), wrap_into_bounds(b.y, vb));
    };
    std::vector<EdgeStation> samples;
    subdivide_uv_segment_in_domain(surface, ub, vb, p, eval(p), q, eval(q),
                                   max_num(tolerance, 1e-9), 8, samples);
    samples.push_back({q.x, q.y, eval(q)});
    return interior_ring(samples);
}

double& coord(Point2& p, int c) { return c == 0 ? p.x : p.y; }
double coord(const Point2& p, int c) { return c == 0 ? p.x : p.y; }

// Rotates a list whose last entry repeats its first: the repeat is dropped, the rest rotated and
// the new first entry repeated, so A, B, C, A by 1 becomes B, C, A, B. On parameter points this
// loses the period between start and end, so band_ring unwraps them afterwards.
template <class T>
void rotate_closed(std::vector<T>& list, std::size_t by) {
    if (list.empty()) return;
    list.pop_back();
    if (list.empty()) throw InternalFault("read_face_loops: a rim of one point rotated");
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(by % list.size()),
                list.end());
    list.push_back(list.front());
}

namespace {

// A ring whose ends lie more than half a period apart along coordinate c, short of a whole
// one, is closed by its first point a period on; whether its ends lay that far apart.
bool close_over_period(Ring2& rec, int c, double period) {
    const double delta = coord(rec.uv.back(), c) - coord(rec.uv.front(), c);
    if (period * 0.5 < std::fabs(delta) && std::fabs(delta) < period * 0.999999999) {
        Point2 p = rec.uv.front();
        // The closing point goes the way the ring runs: with period 6, a ring from 6 down to 0.5
        // closes at 0, and one from 0 up to 5.5 closes at 6.
        coord(p, c) += (delta < 0.0 ? -1.0 : 1.0) * period;
        rec.uv.push_back(p);
        if (!rec.world.empty()) rec.world.push_back(rec.world.front());
    }
    return period * 0.5 < std::fabs(delta);
}

// Where a ring that runs once round the period spans more than a period and a step along c,
// the start that leaves it narrowest with the points before it a period on; 0 for none.
std::size_t narrowest_start(const Ring2& rec, int c, double period) {
    const std::size_t n = rec.uv.size();
    double step = 0.0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        step = max_num(step, std::fabs(coord(rec.uv[i + 1], c) - coord(rec.uv[i], c)));
    }
    std::vector<double> xs;
    for (std::size_t i = 0; i + 1 < n; ++i) xs.push_back(coord(rec.uv[i], c));
    const auto [mn, mx] = std::minmax_element(xs.begin(), xs.end());
    const double range = *mx - *mn;
    // With period 6 and a longest step of 0.5, a ring spanning 6.4 keeps its start, as that is
    // still within 6.5.
    if (!(period + step < range)) return 0;
    std::size_t best_k = 0;
    double best = range;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        double hi = -INFINITY, lo = INFINITY;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double x = i < k ? xs[i] + period : xs[i];
            hi = max_num(hi, x);
            lo = min_num(lo, x);
        }
        if (hi - lo < best) {
            best = hi - lo;
            best_k = k;
        }
    }
    return best_k;
}

// The ring started at k, the points before k a period on, closed at k's point a period on.
Ring2 ring_started_at(const Ring2& rec, int c, double period, std::size_t k) {
    const std::size_t n = rec.uv.size();
    Ring2 cut;
    for (std::size_t i = k; i + 1 < n; ++i) {
        cut.uv.push_back(rec.uv[i]);
        cut.world.push_back(rec.world[i]);
    }
    for (std::size_t i = 0; i < k; ++i) {
        Point2 p = rec.uv[i];
        coord(p, c) += period;
        cut.uv.push_back(p);
        cut.world.push_back(rec.world[i]);
    }
    Point2 close = rec.uv[k];
    coord(close, c) += period;
    cut.uv.push_back(close);
    cut.world.push_back(rec.world[k]);
    return cut;
}

// Each ring closed over the periods it runs round, and started where it spans least.
void close_rings_over_periods(std::vector<Ring2>& records, double pu, double pv) {
    for (Ring2& rec : records) {
        for (int c = 0; c < 2; ++c) {
            const double period = c == 0 ? pu : pv;
            if (!(period > 0.0) || rec.uv.empty()) continue;
            const bool far_ends = close_over_period(rec, c, period);
            const std::size_t n = rec.uv.size();
            const double delta2 = coord(rec.uv.back(), c) - coord(rec.uv.front(), c);
            // A new start is sought just for a ring closed to exactly one period, with its space
            // points in step. The two helpers index both lists together and leave out the last
            // point as a repeat of the first, which holds for no other ring.
            if (!far_ends || n <= 3 || rec.world.size() != n || !std::isfinite(period) ||
                !(std::fabs(std::fabs(delta2) - period) <= period * 1e-9)) {
                continue;
            }
            const std::size_t best_k = narrowest_start(rec, c, period);
            if (best_k == 0) continue;
            rec = ring_started_at(rec, c, period, best_k);
        }
    }
}

// Indices from a plan are checked here before use. The reference lasts just until the list of
// records grows or shrinks.
Ring2& plan_record(std::vector<Ring2>& records, std::uint64_t i) {
    if (i >= records.size()) throw InternalFault("read_face_loops: a plan index outside the rings");
    return records[i];
}

// The plan's closing points appended to their rings and its seam points put into theirs.
void apply_band_points(std::vector<Ring2>& records, const BandPlan& plan) {
    // Closing points go in first, since a seam point on a closing segment passes the range test
    // below only once that segment exists. The closing point is a copy of the ring's start a
    // period on, so in space it takes the first point.
    for (const auto& [i, p] : plan.closing_points) {
        Ring2& rec = plan_record(records, i);
        rec.uv.push_back(p);
        rec.world.push_back(first_of(rec.world, "ring closed by a plan"));
    }
    for (const BandSeamPoint& s : plan.seam_points) {
        Ring2& rec = plan_record(records, s.loop);
        if (s.segment + 1 >= rec.uv.size() || s.segment + 1 >= rec.world.size()) {
            throw InternalFault("read_face_loops: a plan segment outside its ring");
        }
        // The ends are copied before the insertions, which may move the vector's storage. The new
        // point is interpolated both in parameters and in space, so t = 0.25 between 0 and 8 gives
        // 2, and its space point lies on the chord. Each insertion pushes later segments up by
        // one, so a following index is read against the ring as it then stands.
        const Point2 a = rec.uv[s.segment], b = rec.uv[s.segment + 1];
        const Vec3 pa = rec.world[s.segment], pb = rec.world[s.segment + 1];
        rec.uv.insert(rec.uv.begin() + static_cast<std::ptrdiff_t>(s.segment) + 1, a + (b - a) * s.t);
        rec.world.insert(rec.world.begin() + static_cast<std::ptrdiff_t>(s.segment) + 1,
                         pa + (pb - pa) * s.t);
    }
}

// The band's two rims as one ring: rim a (cut where the plan says), then rim b turned, rotated
// and shifted to follow it, each joined to the next by samples along the segment between.
Ring2 band_ring(const FaceSurface& surface, std::vector<Ring2>& records, const BandPlan& plan,
                double tolerance) {
    const BandRims& band = plan.band;
    const int axis = band.direction == 0 ? 0 : 1;
    const double period = band.period;
    const auto unwrap_axis = [&](std::vector<Point2>& pts) {
        if (period > 0.0 && pts.size() > 1) {
            unwrap_uv_coordinate(pts, axis == 0 ? UvCoordinate::U : UvCoordinate::V, period);
        }
    };
    // Stitching replaces two separate records by one, which a band of a single rim would break.
    if (band.rim_a == band.rim_b) throw InternalFault("read_face_loops: a band of one rim");
    if (plan.cut != 0) {
        Ring2& first = plan_record(records, band.rim_a);
        rotate_closed(first.uv, plan.cut);
        rotate_closed(first.world, plan.cut);
        // The rotation puts the old start after the old end, where the coordinate jumps by a
        // period; unwrapping removes the jump.
        unwrap_axis(first.uv);
    }
    Ring2 a = plan_record(records, band.rim_a);
    Ring2 b = plan_record(records, band.rim_b);
    // The order counts: the plan's rotation is applied to the rim as already turned, and the shift
    // to the rim as already rotated and unwrapped. Working on copies leaves the records as they
    // are through these steps.
    if (band.a_reversed) {
        std::reverse(a.uv.begin(), a.uv.end());
        std::reverse(a.world.begin(), a.world.end());
    }
    if (band.b_forward) {
        std::reverse(b.uv.begin(), b.uv.end());
        std::reverse(b.world.begin(), b.world.end());
    }
    if (band.rotation != 0) {
        rotate_closed(b.uv, band.rotation);
        rotate_closed(b.world, band.rotation);
        if (b.uv.size() >= 2) unwrap_axis(b.uv);
    }
    if (!b.uv.empty()) {
        for (Point2& p : b.uv) coord(p, axis) += band.shift;
    }
    Ring2 ring;
    ring.uv = a.uv;
    ring.world = a.world;
    if (!a.uv.empty() && !b.uv.empty()) {
        const Ring2 c = segment_interior_samples(surface, a.uv.back(), b.uv.front(), tolerance);
        ring.uv.insert(ring.uv.end(), c.uv.begin(), c.uv.end());
        ring.world.insert(ring.world.end(), c.world.begin(), c.world.end());
    }
    ring.uv.insert(ring.uv.end(), b.uv.begin(), b.uv.end());
    ring.world.insert(ring.world.end(), b.world.begin(), b.world.end());
    if (!b.uv.empty()) {
        // The last stretch runs back to the ring's first point, which is not repeated, so this
        // ring is closed implicitly.
        const Ring2 c = segment_interior_samples(surface, b.uv.back(),
                                                 first_of(ring.uv, "band ring"), tolerance);
        ring.uv.insert(ring.uv.end(), c.uv.begin(), c.uv.end());
        ring.world.insert(ring.world.end(), c.world.begin(), c.world.end());
    }
    return ring;
}

}  // namespace

// Rings with winding rims stitched into a band ring; false when no plan is found.
bool stitch_rims(const FaceSurface& surface, std::vector<SampledRing>& rings,
                 ClosedDirections closed, double tolerance) {
    const SurfaceDomain d = surface.domain();
    for (const SampledRing& r : rings) {
        if (r.kind != LoopKind::Outer) continue;
        // An outer ring that does not wind already bounds the face, so there is nothing to stitch.
        if (!winds(r, closed, d) || closes_through_gap(surface, closed, r.uv, r.world))
            return false;
    }
    std::vector<Ring2> records;
    // The work is done on copies, so the caller's rings stay untouched when no plan is found.
    for (const SampledRing& r : rings) records.push_back({r.uv, r.world});
    // A period of 0 marks an open direction, which close_rings_over_periods passes over.
    const double pu = closed.u ? std::fabs(d.u1 - d.u0) : 0.0;
    const double pv = closed.v ? std::fabs(d.v1 - d.v0) : 0.0;
    close_rings_over_periods(records, pu, pv);
    std::vector<std::vector<Point2>> loops;
    for (const Ring2& rec : records) loops.push_back(rec.uv);
    const std::optional<BandPlan> plan = band_cut_plan(loops, pu, pv, false);
    if (!plan) return false;
    apply_band_points(records, *plan);
    Ring2 ring = band_ring(surface, records, *plan, tolerance);
    // The two rims give way to the ring they make together.
    const BandRims& band = plan->band;
    // The higher index is erased first: taking out 1 before 3 would move the second rim to 2, and
    // the wrong ring would go.
    const std::uint64_t hi = std::max(band.rim_a, band.rim_b), lo = std::min(band.rim_a, band.rim_b);
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(hi));
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(lo));
    records.push_back(std::move(ring));
    rings.clear();
    for (Ring2& rec : records) {
        // The rings lose their kinds, so outer_and_holes chooses the outer one by area.
        rings.push_back({std::move(rec.uv), LoopKind::Unknown, std::move(rec.world)});
    }
    return true;
}

// Takes the first ring marked Outer, or else the one of largest area, and moves the others by
// whole periods to lie within it. It moves the outer ring out of the caller's list, so the rings
// are not to be read afterwards. None when there are no rings or the outer one has fewer than
// three points.
std::optional<FaceRings> outer_and_holes(const FaceSurface& surface,
                                         std::vector<SampledRing>& rings) {
    if (rings.empty()) return std::nullopt;
    std::size_t outer = rings.size();
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].kind == LoopKind::Outer) {
            outer = i;
            break;
        }
    }
    if (outer == rings.size()) {
        double best = -1.0;
        for (std::size_t i = 0; i < rings.size(); ++i) {
            const double a = std::fabs(ring_signed_area(rings[i].uv));
            // Among equal areas the later ring wins. A NaN area fails the comparison and is passed
            // over; if all are NaN, the first ring is taken below.
            if (a >= best || outer == rings.size()) {
                if (a >= best || std::isnan(best)) {
                    best = a;
                    outer = i;
                }
            }
        }
        if (outer == rings.size()) outer = 0;
    }
    FaceRings out;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (i == outer) continue;
        out.holes_uv.push_back(rings[i].uv);
        out.holes_world.push_back(rings[i].world);
    }
    const ClosedDirections closed = surface.closed_directions();
    const SurfaceDomain d = surface.domain();
    const std::vector<Point2>& ring = rings[outer].uv;
    for (int c = 0; c < 2; ++c) {
        const bool is_closed = c == 0 ? closed.u : closed.v;
        const double period = c == 0 ? std::fabs(d.u1 - d.u0) : std::fabs(d.v1 - d.v0);
        if (!is_closed || out.holes_uv.empty() || ring.empty() || !std::isfinite(period) ||
            !(period > 0.0)) {
            continue;
        }
        double omin = INFINITY, omax = -INFINITY;
        for (const Point2& p : ring) {
            omin = min_num(omin, coord(p, c));
            omax = max_num(omax, coord(p, c));
        }
        for (auto& hole : out.holes_uv) {
            if (hole.empty()) continue;
            double mean = 0.0;
            for (const Point2& p : hole) mean += coord(p, c);
            mean /= static_cast<double>(hole.size());
            // The hole goes to the copy whose mean is nearest the middle of the outer ring's
            // range: with period 6, an outer range of 4 to 9 and a hole mean of 1, k is round(5.5
            // / 6) = 1 and the mean becomes 7. Its space points need no change.
            double k = std::round(((omin + omax) * 0.5 - mean) / period);
            // An outer ring longer than a period can hold more than one copy of the hole within
            // its range, so nearness to the middle no longer settles which copy lies inside.
            if (omax - omin > period) {
                k = enclosing_period_shift(ring, hole, c == 0 ? UvCoordinate::U : UvCoordinate::V,
                                           period, k);
            }
            if (k != 0.0) {
                for (Point2& p : hole) coord(p, c) += k * period;
            }
        }
    }
    if (rings[outer].uv.size() < 3) return std::nullopt;
    out.outer_uv = std::move(rings[outer].uv);
    out.outer_world = std::move(rings[outer].world);
    return out;
}

}  // namespace reading_detail

// The shoelace sum, positive for a counter-clockwise ring: a unit square gives 1, and -1 when run
// the other way. The last point is joined to the first, so a repeated closing point adds nothing,
// and an empty ring gives 0.
double ring_signed_area(std::span<const Point2> ring) {
    double sum = 0.0;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& a = ring[i];
        const Point2& b = ring[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum * 0.5;
}

// Whether a ring whose ends lie apart in the parameter plane still closes in space without going
// round the surface. Its ends must meet in space, and the surface at the middle of the parameter
// gap must lie at that same point, as when the gap runs along a pole. On a true rim round a
// cylinder the middle of the gap lies on the far side, so it fails. An empty list gives false.
bool closes_through_gap(const FaceSurface& surface, ClosedDirections closed,
                        std::span<const Point2> uv, std::span<const Vec3> world) {
    if (uv.empty() || world.empty()) return false;
    double h = 0.0;
    Vec3 lo = world[0], hi = world[0];
    for (const Vec3& p : world) {
        h = max_num(h, length(p));
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    const double d = length(hi - lo) * 1e-6;
    const double near = max_num(h, 1.0) * 1e-9;
    // The tighter of a bound from the distance to the origin, which allows for rounding, and one
    // from the ring's own size: a furthest point at 50 and a box diagonal of 0.01 give 5e-8 and
    // 1e-8, so 1e-8 holds. This keeps a small ring far from the origin from passing as closed.
    const double tol = std::isnan(d) ? near : std::fmin(near, d);
    if (!(distance(world.front(), world.back()) <= tol)) return false;
    Point2 mid = (uv.front() + uv.back()) * 0.5;
    const SurfaceDomain dom = surface.domain();
    if (closed.u && dom.u1 != dom.u0) {
        mid.x = reading_detail::wrap_period(mid.x, min_num(dom.u0, dom.u1), std::fabs(dom.u1 - dom.u0));
    }
    if (closed.v && dom.v1 != dom.v0) {
        mid.y = reading_detail::wrap_period(mid.y, min_num(dom.v0, dom.v1), std::fabs(dom.v1 - dom.v0));
    }
    return distance(surface.point(mid.x, mid.y), world.front()) <= tol;
}

namespace {

// A ring sampled again takes its trims' points anew: the locks it set go first.
void unseed(EdgeLocks& locks, const LoopRing& ring) {
    for (std::uint64_t key : ring.locked_keys) locks.erase(key);
}

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> ring_crossings(
    const LoopRing& ring) {
    std::vector<std::uint64_t> order(ring.uv.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    return loop_crossings(order, ring.uv);
}

// Two trims a hair apart (the thin strip between two fillets of nearly the same radius) cross
// once their chords sag past each other, and the filler's even-odd rule then drops the region
// between them. Two trims whose segments cross are sampled again at half their tolerance until
// the ring crosses nowhere. A ring that crosses only within one trim, or only where no finer
// tolerance moves a point (straight trims, points adopted from a neighbour face), or that still
// crosses after the last halving, is left to the filler: it is then sampled as it first was.
void refine_crossing_trims(LoopRing& ring, const MeshLoop& loop, const FaceSurface& surface,
                           double tolerance, const std::optional<Point2>& seed,
                           const LoopReadingState& state, double max_edge) {
    constexpr int kHalvings = 6;
    // A thin strip needs a few more points where its trims meet; a ring that keeps growing under
    // halving is tangled, not thin, and would only multiply its points. Rings past the bound are
    // left as read: the crossing search costs hundreds of bytes a segment.
    constexpr std::size_t kGrowth = 4;
    constexpr std::size_t kMaxRing = std::size_t{1} << 16;
    // Growth is measured against the first sampling: a ring of 200 points is given up once it
    // passes 800.
    const std::size_t first_size = ring.uv.size();
    if (!ring.closed || first_size > kMaxRing) return;
    auto crossings = ring_crossings(ring);
    if (!crossings || crossings->empty()) return;
    EdgeLocks& locks = *state.locks;
    std::vector<double> scales(loop.trims.size(), 1.0);
    bool uncrossed = false;
    int resamplings = 0;
    for (int round = 0; round < kHalvings; ++round) {
        std::vector<std::uint8_t> halve(loop.trims.size(), 0);
        const std::size_t n = ring.uv.size();
        // A segment belongs to the trim of its end point; the remainder gives the closing segment,
        // n - 1, the trim of point 0.
        const auto trim_of = [&](std::size_t segment) {
            return ring.segment_trims[(segment + 1) % n];
        };
        // A finer tolerance moves just the trims whose points this ring set itself, which are
        // those without an edge key or with a key in its locked_keys. Straight trims gain nothing
        // from more points.
        const auto note = [&](std::uint32_t t) {
            const FaceJob& job = *loop.trims[t];
            const std::optional<std::uint64_t> key = job.edge_key();
            const bool own = !key || std::find(ring.locked_keys.begin(), ring.locked_keys.end(),
                                               *key) != ring.locked_keys.end();
            if (own && !job.is_straight()) halve[t] = 1;
        };
        for (const auto& [a, b] : *crossings) {
            if (trim_of(a) == trim_of(b)) continue;
            note(trim_of(a));
            note(trim_of(b));
        }
        // With nothing left to halve another sampling would give the same ring. In the first round
        // the ring and its locks are still as they came and are kept.
        if (std::find(halve.begin(), halve.end(), 1) == halve.end()) break;
        // Halvings add up per trim: one that crosses in three rounds stands at 0.125, while a trim
        // that crosses nothing keeps its scale.
        for (std::size_t t = 0; t < scales.size(); ++t) scales[t] *= halve[t] ? 0.5 : 1.0;
        // The locks have to go before the new sampling, or the ring would take back its own old
        // points and the finer scale would change nothing.
        unseed(locks, ring);
        ring = sample_loop_ring(loop.trims, surface, tolerance, locks, seed, *state.straight,
                                *state.point_keys, max_edge, scales);
        ++resamplings;
        if (!ring.closed || ring.uv.size() > std::min(kGrowth * first_size, kMaxRing)) break;
        crossings = ring_crossings(ring);
        if (!crossings) break;
        if (crossings->empty()) {
            uncrossed = true;
            break;
        }
    }
    if (resamplings == 0) return;
    if (meshdbg_face_selected()) {
        meshdbg_write(fmt::format("[meshdbg face {}] crossing trims: {} at scales {}",
                                  meshing_face().value_or(0),
                                  uncrossed ? "refined" : "left crossing",
                                  fmt_debug_list(scales)));
    }
    if (uncrossed) return;
    // The finer points are given up for good, so their locks go too, and sampling at the plain
    // tolerance sets locks that match the ring handed back.
    unseed(locks, ring);
    ring = sample_loop_ring(loop.trims, surface, tolerance, locks, seed, *state.straight,
                            *state.point_keys, max_edge);
}

}  // namespace

SampledLoops sample_face_loops(const MeshFace& face, const FaceSurface& surface, double tolerance,
                               const LoopReadingState& state, double max_edge) {
    SampledLoops out;
    const double tol = tolerance * 0.25;
    EdgeLocks& locks = *state.locks;
    for (const MeshLoop& loop : face.loops) {
        const std::optional<Point2> empty;
        std::optional<Point2> seed = empty;
        LoopRing s = sample_loop_ring(loop.trims, surface, tol, locks, empty, *state.straight,
                                      *state.point_keys, max_edge);
        // A trim cut short at its station cap makes a ring that no other sampling would mend
        // and that welds and fills at a cost past any budget: the face goes, and its
        // neighbours sample the shared edges on their own.
        std::uint64_t cut = 0;
        for (const FaceJob* job : loop.trims) cut = std::max(cut, job->stations_cut());
        if (cut > 0) {
            unseed(locks, s);
            out.refused = fmt::format(
                "a trim of the face would sample to more than {} stations at the tolerance {}, "
                "far more than the body's size asks for -- its parameter curve likely runs "
                "outside its surface's domain; the face is not meshed",
                cut, fmt_debug(tol));
            return out;
        }
        if (!s.closed) {
            unseed(locks, s);
            std::optional<Point2> lap = empty;
            // The stations are thrown away: this pass is run for what it leaves in lap, which then
            // seeds the second sampling of the loop.
            for (const FaceJob* job : loop.trims) (void)job->boundary_stations(tol, lap);
            LoopRing s2 = sample_loop_ring(loop.trims, surface, tol, locks, lap, *state.straight,
                                           *state.point_keys, max_edge);
            if (s2.closed) {
                s = std::move(s2);
                // The seed is kept so that refine_crossing_trims samples from the same start and
                // the ring still closes.
                seed = lap;
            } else {
                unseed(locks, s2);
                // The second try has replaced the first one's locks, so the ring is sampled once
                // more from no seed to bring ring and locks back in step.
                s = sample_loop_ring(loop.trims, surface, tol, locks, empty, *state.straight,
                                     *state.point_keys, max_edge);
                if (!s.closed) ++out.unclosed_loops;
            }
        }
        if (loop.kind != LoopKind::Slit)
            refine_crossing_trims(s, loop, surface, tol, seed, state, max_edge);
        out.capped = out.capped || s.capped;
        // Slits are sampled, which sets their edge locks, but they bound no region and give no
        // ring.
        if (loop.kind == LoopKind::Slit) continue;
        if (s.uv.size() < 3) {
            // A loop too short for a ring still counts as a bound, so the face is not taken for
            // the whole surface.
            if (!s.uv.empty()) out.produced_point = true;
            continue;
        }
        out.produced_point = true;
        out.rings.push_back({std::move(s.uv), loop.kind, std::move(s.points)});
    }
    const ClosedDirections closed = surface.closed_directions();
    for (int c = 0; c < 2; ++c) {
        const SurfaceDomain d = surface.domain();
        const double span = c == 0 ? d.u1 - d.u0 : d.v1 - d.v0;
        if (!(c == 0 ? closed.u : closed.v) || !std::isfinite(span) || span == 0.0) continue;
        const double period = std::fabs(span);
        const double a = c == 0 ? d.u0 : d.v0, b = c == 0 ? d.u1 : d.v1;
        const double lo = std::isnan(min_num(a, b)) ? a : std::min(a, b);
        for (SampledRing& r : out.rings) {
            if (r.uv.empty()) continue;
            const double first = reading_detail::coord(r.uv.front(), c);
            const double last = reading_detail::coord(r.uv.back(), c);
            // Just rings that wind are moved here; other rings are placed later against the outer
            // ring or the window.
            if (!(std::fabs(last - first) > period * 0.5)) continue;
            double m = INFINITY;
            for (const Point2& p : r.uv) m = min_num(m, reading_detail::coord(p, c));
            // The small addition counts a start a hair short of a period's end as being on it:
            // with lo = 0 and period 6, a least value of 5.9999999 gives k = 1 and moves to just
            // under 0 instead of staying near 6.
            const double k = std::floor((m - lo) / period + 1e-6);
            if (std::isfinite(k) && k != 0.0) {
                for (Point2& p : r.uv) reading_detail::coord(p, c) -= k * period;
            }
        }
    }
    return out;
}

// Samples and reads in one go. There are three outcomes: rings, an empty value when the loops
// bound nothing that can be read, and an error string for a refused face or an internal fault. The
// catch here covers the sampling; the reading catches its own faults.
tl::expected<std::optional<FaceRings>, std::string> read_face_loops(const MeshFace& face,
                                                                    const FaceSurface& surface,
                                                                    double tolerance,
                                                                    const LoopReadingState& state,
                                                                    double max_edge) {
    try {
        return read_sampled_face_loops(face, surface,
                                       sample_face_loops(face, surface, tolerance, state, max_edge),
                                       tolerance, max_edge);
    } catch (const InternalFault& fault) {
        return tl::unexpected(std::string("face loops: ") + fault.what());
    }
}

tl::expected<std::optional<FaceRings>, std::string> read_sampled_face_loops(
    const MeshFace& face, const FaceSurface& surface, SampledLoops sampled, double tolerance,
    double max_edge) {
    using namespace reading_detail;
    if (sampled.refused) return tl::unexpected(std::move(*sampled.refused));
    try {
        const ClosedDirections closed = surface.closed_directions();
        std::vector<SampledRing>& rings = sampled.rings;
        StationCaps caps;
        // Adds the notes on reached caps to a successful result. It must be called after the
        // reading, since caps is filled along the way, and it keeps what an earlier failed attempt
        // recorded.
        const auto noted = [&](std::optional<FaceRings> r) {
            if (r && sampled.capped) {
                r->diagnostics.push_back("edge samples stopped at 10,000 pieces per segment");
            }
            if (r && (caps.list_cap || caps.depth_cap)) {
                r->diagnostics.push_back(kStationCapsCause);
            }
            return r;
        };
        // If the surface has no natural boundary this falls through with no rings, and the later
        // steps end in an empty value.
        if (!sampled.produced_point) {
            if (auto whole = read_no_bound(surface, tolerance, max_edge, caps)) return noted(whole);
        }
        // Comes before the rim and outer ring steps, which would take one of the holes for the
        // outer ring.
        if (!rings.empty() && all_turn_their_back(face, surface, rings, closed)) {
            if (auto whole =
                    read_holes_in_whole(surface, rings, closed, tolerance, max_edge, caps)) {
                return noted(whole);
            }
        }
        if (auto band = rims_caps_and_bands(face, surface, rings, closed, tolerance)) {
            return noted(band);
        }
        // The result can be ignored: on false the rings are as they were, and on true they hold
        // the stitched ring, and outer_and_holes reads either.
        if (rings.size() > 2) stitch_rims(surface, rings, closed, tolerance);
        return noted(outer_and_holes(surface, rings));
    } catch (const InternalFault& fault) {
        return tl::unexpected(std::string("face loops: ") + fault.what());
    }
}

// The face keeps pointers to the surface and to the jobs inside the given loops, so both must
// outlive it, and the job lists must not grow or move meanwhile.
MeshFace mesh_face_of(const TrimJobFace& jobs, const FaceSurface& surface, std::uint8_t reversed) {
    MeshFace face;
    face.surface = &surface;
    face.reversed = reversed;
    for (const TrimJobLoop& loop : jobs.loops) {
        MeshLoop out;
        out.kind = loop.kind;
        for (const TrimJob& job : loop.jobs) out.trims.push_back(&job);
        face.loops.push_back(std::move(out));
    }
    return face;
}

}  // namespace quillmont
