/*
 * Turns the sampled parameter loops of one face into an outer loop, its holes and the runs of
 * points that belong to edges. face_loop_values collects the domain, the periods and the
 * orientation flags, and finish_face_loops takes the loops through the stages in a fixed order. It
 * first tries to read the loops as holes in the whole domain, then gives a single winding loop a
 * partner, unwraps and closes the loops, brings the holes next to the outer loop, and last merges
 * two winding rims into one outline. The later stages compare extents, so they need the loops
 * already unwrapped. Edge runs are indices into the point lists, so they survive only while the
 * point counts still match.
 */
#include "quillmont-brep-gpu/periodic_loops.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-brep/edges/periodic_seams.hpp"
#include "quillmont-brep/faces/rim_caps.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {

FaceLoopValues face_loop_values(const Surface& surface, const BrepFace& face,
                                const TrimmedBrep& body, double /*loop_tolerance*/) {
    FaceLoopValues v;
    v.closed = surface_closed_directions(surface);
    const SurfaceDomain d = surface_domain(surface);
    v.ua = d.u0;
    v.ub = d.u1;
    v.va = d.v0;
    v.vb = d.v1;
    // The periods are domain widths and are filled in for open directions too, so code that uses
    // one has to test the closed flag first. The absolute value keeps them positive when a domain
    // runs backwards.
    v.period_u = std::fabs(d.u1 - d.u0);
    v.period_v = std::fabs(d.v1 - d.v0);
    v.analytic = surface_is_analytic(surface);
    v.wrap_u = v.closed.u && !v.analytic;
    v.wrap_v = v.closed.v && !v.analytic;
    v.reversed = face.reversed;
    v.loops_oriented = body.loops_oriented;
    return v;
}

namespace periodic_loops_detail {

// Axis 0 is u, kept in x, and axis 1 is v, kept in y, so one loop body can serve both directions.
// This overload returns a reference, which lets callers shift a coordinate in place.
double& coord(Point2& p, int axis) { return axis == 0 ? p.x : p.y; }
double coord(const Point2& p, int axis) { return axis == 0 ? p.x : p.y; }

// Halves go away from zero: 0.5 gives 1 and -0.5 gives -1.
double round_half_away(double x) { return std::round(x); }

PeriodParams params_of(const FaceLoopValues& v) {
    return {static_cast<std::uint8_t>(v.closed.u), v.period_u, static_cast<std::uint8_t>(v.closed.v),
            v.period_v};
}

// Unwrapped loops may run past the domain, so closed coordinates are brought back into it before
// the surface is evaluated.
Vec3 wrapped_point(const Surface& s, ClosedDirections closed, Point2 p) {
    const Point2 w = wrap_uv_into_domain(s, closed.u, closed.v, p.x, p.y);
    return surface_point(s, w.x, w.y);
}

// Shoelace sum, positive for a counterclockwise loop. The last point connects back to the first
// through the modulo, so the list need not repeat its start. The unit square from (0, 0) sums 0 +
// 1 + 1 + 0 = 2 and gives 1; an empty list gives 0.
double signed_area(const std::vector<Point2>& pts) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point2& a = pts[i];
        const Point2& b = pts[(i + 1) % pts.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2.0;
}

// An empty list returns (infinity, -infinity), whose width is negative infinity and so fails the
// tests for a positive width.
std::pair<double, double> extent(const std::vector<Point2>& pts, int axis) {
    double lo = INFINITY, hi = -INFINITY;
    for (const Point2& p : pts) {
        lo = min_num(lo, coord(p, axis));
        hi = max_num(hi, coord(p, axis));
    }
    return {lo, hi};
}

void shift(std::vector<Point2>& pts, int axis, double by) {
    for (Point2& p : pts) coord(p, axis) += by;
}

// The tolerance of the seam tests: relative to the loops' size in space.
double repair_tolerance(const Surface& s, ClosedDirections closed,
                        const std::vector<const std::vector<Point2>*>& loops) {
    // Takes the smaller of two bounds: 1e-9 of the largest distance from the origin (counted as at
    // least 1) and 1e-6 of the diagonal of the loops' box. A loop 1e-4 across near the origin gets
    // 1e-10 from the second bound instead of 1e-9.
    double m = 0.0;
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    bool any = false;
    for (const auto* loop : loops) {
        for (const Point2& p : *loop) {
            const Vec3 q = wrapped_point(s, closed, p);
            m = max_num(m, length(q));
            lo = {min_num(lo.x, q.x), min_num(lo.y, q.y), min_num(lo.z, q.z)};
            hi = {max_num(hi.x, q.x), max_num(hi.y, q.y), max_num(hi.z, q.z)};
            any = true;
        }
    }
    // Without points the diagonal counts as 0 and so does the tolerance, which leaves only exact
    // coincidence as a match.
    const double d = any ? distance(lo, hi) : 0.0;
    const double first = max_num(m, 1.0) * 1e-9;
    const double t = std::fmin(first, d * 1e-6);
    return std::isnan(t) ? first : t;
}

void update_spans(std::vector<PatchEdgeSpan>& spans, std::uint64_t loop_index, std::uint64_t q,
                  std::uint64_t n) {
    // Corrects the runs of one loop after a point was inserted at index q; n is the loop's point
    // count before the insertion. Runs may wrap past the end of the list.
    for (PatchEdgeSpan& s : spans) {
        if (s.loop_index != loop_index) continue;
        if (s.count >= 2) {
            const auto sn = static_cast<std::int64_t>(n);
            // f is how far into the run the point before the new one lies, counted round the loop.
            // With n = 5 and a run of 3 from index 3 (points 3, 4, 0), inserting at 4 gives f = 0,
            // below 2, so the run grows to 4. Inserting at 1 gives f = 2, so the run keeps its
            // length and only its start moves to 4.
            std::int64_t f = (sn - 1 + static_cast<std::int64_t>(q) - static_cast<std::int64_t>(s.start)) % sn;
            if (f < 0) f += sn;
            const bool grow = static_cast<std::uint64_t>(f) < s.count - 1;
            if (s.start >= q) ++s.start;
            if (grow) ++s.count;
        } else if (s.start >= q) {
            ++s.start;
        }
    }
}

// Largest gap between sorted intervals on a period; (start, end) of it.
std::pair<double, double> largest_gap(std::vector<std::pair<double, double>> iv, double period) {
    // Sorting lets one pass track the furthest end reached so far, and the last interval is
    // measured against the first one a period later. With period 10, (0, 1) and (2, 3) leave gaps
    // of 1 and 7, so the answer is (3, 10), whose end may pass the period. Ties keep the earlier
    // gap. Overlapping intervals can yield a negative gap and an empty list yields (0, 0), so the
    // caller has to check the width.
    std::sort(iv.begin(), iv.end());
    double reach = -INFINITY;
    std::pair<double, double> best{0.0, 0.0};
    double best_len = -INFINITY;
    for (std::size_t i = 0; i < iv.size(); ++i) {
        reach = max_num(reach, iv[i].second);
        const double next = i + 1 < iv.size() ? iv[i + 1].first : iv[0].first + period;
        if (next - reach > best_len) {
            best_len = next - reach;
            best = {reach, next};
        }
    }
    return best;
}

// The whole parameter domain as the outer loop, the face's loops all holes in it.
std::optional<FaceLoops> holes_only(const FaceLoopValues& v, const Surface& surface,
                                    const std::vector<SampledLoop>& loops) {
    // a0 is the area below which a loop counts as a sliver, w the slack for comparing coordinates.
    // A domain 4 by 2 gives a0 = 8e-9 and w = 6e-6.
    const double a0 = std::fabs(v.ub - v.ua) * std::fabs(v.vb - v.va) * 1e-9;
    const double w = (std::fabs(v.ub - v.ua) + std::fabs(v.vb - v.va)) * 1e-6;
    for (const SampledLoop& l : loops) {
        const Point2 f = l.points.front(), e = l.points.back();
        // Ends more than half a period apart mean the loop runs around the surface, and such a
        // loop is no hole.
        if (v.closed.u && std::fabs(e.x - f.x) > v.period_u / 2.0) return std::nullopt;
        if (v.closed.v && std::fabs(e.y - f.y) > v.period_v / 2.0) return std::nullopt;
        double area = signed_area(l.points);
        // Positive area after these corrections means the loop encloses the face, so it is an
        // outer loop and this reading is refused. When the body's loops carry no orientation the
        // sign says nothing, and a loop with real area is refused whichever way it runs.
        if (v.reversed) area = -area;
        if (v.loops_oriented == 0) area = std::fabs(area);
        if (area > a0) return std::nullopt;
    }
    const PlainFaceSurface face_surface(surface);
    std::optional<std::vector<Point2>> boundary = natural_boundary_loop(face_surface);
    if (!boundary) return std::nullopt;
    std::vector<Point2>& r = *boundary;
    std::vector<std::vector<Point2>> holes;
    std::vector<const std::vector<Point2>*> small;
    for (const SampledLoop& l : loops) {
        // Slivers are left out of the result, but they still influence where the seam of the
        // boundary goes.
        if (std::fabs(signed_area(l.points)) > a0) {
            holes.push_back(l.points);
        } else {
            small.push_back(&l.points);
        }
    }
    for (int axis = 0; axis < 2; ++axis) {
        const bool closed = axis == 0 ? v.closed.u : v.closed.v;
        const double period = axis == 0 ? v.period_u : v.period_v;
        if (!closed || !(period > 0.0)) continue;
        const double lo = axis == 0 ? min_num(v.ua, v.ub) : min_num(v.va, v.vb);
        const double hi = axis == 0 ? max_num(v.ua, v.ub) : max_num(v.va, v.vb);
        // These surfaces evaluate only inside their domain, so the boundary cannot be slid along
        // to meet a hole that sticks out.
        if (!v.analytic) {
            for (const auto& h : holes) {
                for (const Point2& p : h) {
                    if (!(coord(p, axis) >= lo - w && coord(p, axis) <= hi + w)) return std::nullopt;
                }
            }
        } else if (holes.empty()) {
            double slo = INFINITY, shi = -INFINITY;
            for (const auto* s : small) {
                const auto [a, b] = extent(*s, axis);
                slo = min_num(slo, a);
                shi = max_num(shi, b);
            }
            // With slivers only, the boundary is slid to start at their lowest coordinate,
            // provided that together they are narrower than one period.
            if (!small.empty() && period > shi - slo) {
                shift(r, axis, slo - extent(r, axis).first);
            }
        } else {
            std::vector<std::pair<double, double>> intervals;
            for (auto& h : holes) {
                const auto [a, b] = extent(h, axis);
                // A hole that spans nearly the whole period leaves no room for a seam.
                if (!(b - a < period - w)) return std::nullopt;
                // Brings the hole's start into [lo, lo + period). With lo = 0 and period 10, a
                // start of 23 has k = 2 and becomes 3, and a start of -4 has k = -1 and becomes 6.
                const double k = std::floor((a - lo) / period);
                shift(h, axis, -k * period);
                intervals.push_back({a - k * period, b - k * period});
            }
            const auto [gs, ge] = largest_gap(intervals, period);
            if (!(ge - gs > w)) return std::nullopt;
            // The seam goes to the middle of the widest free gap, so it cuts no hole. A hole over
            // u 0.5 to 0.8 with period 2 pi leaves the gap 0.8 to 6.78 and puts the seam at about
            // 3.79.
            double s = (gs + ge) / 2.0;
            for (const auto* sl : small) {
                double m = extent(*sl, axis).first;
                m -= std::floor((m - lo) / period) * period;
                bool found = false;
                // A sliver lying within the gap takes the seam instead. Both copies are tried
                // because the gap may reach beyond the first period.
                for (double cand : {m, m + period}) {
                    if (cand > gs + w && cand < ge - w) {
                        s = cand;
                        found = true;
                        break;
                    }
                }
                if (found) break;
            }
            for (auto& h : holes) {
                // Holes below the seam go up one period, so that they fall inside the boundary
                // that now starts at s. The hole at 0.5 to 0.8 moves to about 6.78 to 7.08.
                if (extent(h, axis).first < s - w) shift(h, axis, period);
            }
            shift(r, axis, s - extent(r, axis).first);
        }
    }
    // The edge runs stay empty because the outer loop is the domain's boundary and not built from
    // the face's trims.
    return FaceLoops{std::move(r), std::move(holes), {}};
}

bool winds(const std::vector<Point2>& pts, const FaceLoopValues& v) {
    if (pts.empty()) return false;
    const Point2 f = pts.front(), e = pts.back();
    return (v.closed.u && std::fabs(e.x - f.x) > v.period_u / 2.0) ||
           (v.closed.v && std::fabs(e.y - f.y) > v.period_v / 2.0);
}

// A single loop that winds once around: the line along the pole it runs to closes the face.
void close_single_winding(const FaceLoopValues& v, const Surface& surface,
                          std::vector<SampledLoop>& loops) {
    // Rehearses the repair on a copy. If the loop winds before it and no longer does after it, the
    // later repair will close the loop by itself and a cap would be one loop too many. Otherwise
    // the cap is appended as a second loop, for the band stages to join with the rim.
    std::vector<Point2> unwrapped = loops[0].points;
    unwrap_loop_in_place(unwrapped, params_of(v));
    std::vector<Point2> repaired = unwrapped;
    const double tol = repair_tolerance(surface, v.closed, {&unwrapped});
    close_periodic_loop(repaired, params_of(v), surface, tol, nullptr);
    if (winds(unwrapped, v) && !winds(repaired, v)) return;
    const PlainFaceSurface face_surface(surface);
    auto cap = build_rim_cap(face_surface, loops[0].points, v.reversed != 0);
    if (!cap) return;
    SampledLoop extra;
    extra.points = std::move(*cap);
    extra.kind = 3;
    loops.push_back(std::move(extra));
}

// Two loops that each run once around a closed direction become the rectangle between them.
void band_rectangle(const FaceLoopValues& v, std::vector<Point2>& outer,
                    std::vector<std::vector<Point2>>& holes) {
    // Looks along each axis for exactly two loops that are flat lines in that direction and nearly
    // equal in length.
    for (int axis = 0; axis < 2; ++axis) {
        const int other = 1 - axis;
        std::vector<std::vector<Point2>*> all{&outer};
        for (auto& h : holes) all.push_back(&h);
        std::vector<std::size_t> slivers;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto [a, b] = extent(*all[i], axis);
            const auto [c, d] = extent(*all[i], other);
            if (b - a > 0.0 && d - c <= (b - a) * 1e-6) slivers.push_back(i);
        }
        if (slivers.size() != 2) continue;
        auto [lo, hi] = extent(*all[slivers[0]], axis);
        const auto [lo2, hi2] = extent(*all[slivers[1]], axis);
        const double e1 = hi - lo, e2 = hi2 - lo2;
        if (!(std::fabs(e1 - e2) <= 1e-6 * std::fabs(e1))) continue;
        const double dlo = axis == 0 ? v.ua : v.va, dhi = axis == 0 ? v.ub : v.vb;
        const double length_d = dhi - dlo;
        // A rim that covers at least 99.9 percent of the domain is stretched to its exact ends, so
        // sampling shortfall leaves no slit at the seam.
        if (!v.analytic && length_d != 0.0 && e1 >= 0.999 * std::fabs(length_d)) {
            lo = min_num(dlo, dhi);
            hi = max_num(dlo, dhi);
        }
        const bool closed = axis == 0 ? v.closed.u : v.closed.v;
        const double period = axis == 0 ? v.period_u : v.period_v;
        bool seam = false;
        // A rim longer than half the period is taken as a full turn, and its width becomes exactly
        // one period further down.
        if (closed && period > 0.0 && hi - lo > period / 2.0) {
            std::vector<std::pair<double, double>> intervals;
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (i == slivers[0] || i == slivers[1]) continue;
                intervals.push_back(extent(*all[i], axis));
            }
            if (auto s = free_seam_position(intervals, period)) {
                // Picks the copy of the free position nearest to the old start. With period 6.28,
                // lo = -3.14 and a free position of 6, the rounding gives -1 and lo becomes -0.28.
                lo = *s + period * round_half_away((lo - *s) / period);
                seam = true;
            }
            hi = lo + period;
        }
        const std::vector<Point2>& first = *all[slivers[0]];
        double c1 = coord(first.front(), other);
        double c2 = coord(all[slivers[1]]->front(), other);
        // Two rims on the same level enclose nothing, so the loops stay as they are for this axis.
        if (std::fabs(c1 - c2) <= (hi - lo) * 1e-9) continue;
        const bool other_closed = other == 0 ? v.closed.u : v.closed.v;
        const double dd = other == 0 ? v.ub - v.ua : v.vb - v.va;
        if (other_closed && dd > 0.0) {
            // On a surface closed both ways two bands fit between the rims, and the running
            // direction of the first rim picks one. The face lies on its left, which is towards
            // larger v for a rim running up u but towards smaller u for one running up v; a
            // reversed face swaps the side.
            double s = coord(first[first.size() / 2], axis) >= coord(first.front(), axis) ? 1.0 : -1.0;
            if (axis == 1) s = -s;
            if (v.reversed) s = -s;
            // Measures the distance from the first rim to the second on the chosen side, within
            // one period. For levels 0.5 and 1.5 with dd = 2 pi, s = 1 gives m = 1 and c2 = 1.5; s
            // = -1 gives m = 5.28 and c2 = -4.78, the same circle reached the other way round.
            double m = std::fmod(s * (c2 - c1), dd);
            if (m < 0.0) m += dd;
            c2 = c1 + s * m;
        }
        std::vector<Point2> rect;
        if (axis == 0) {
            rect = {{lo, c1}, {hi, c1}, {hi, c2}, {lo, c2}};
        } else {
            rect = {{c1, lo}, {c1, hi}, {c2, hi}, {c2, lo}};
        }
        // The remaining loops are moved out before outer and holes are overwritten, because the
        // pointers in all lead into those two.
        std::vector<std::vector<Point2>> rest;
        for (std::size_t i = 1; i < all.size(); ++i) {
            if (i != slivers[0] && i != slivers[1]) rest.push_back(std::move(*all[i]));
        }
        outer = std::move(rect);
        holes = std::move(rest);
        // A moved seam can leave the other loops a period away from the new rectangle.
        if (seam) {
            for (auto& h : holes) {
                shift_polyline_near(outer, h, axis == 0 ? UvCoordinate::U : UvCoordinate::V, hi - lo);
            }
        }
    }
}

void rotate_left_closed(std::vector<Point2>& l, std::uint64_t k, int axis, double period) {
    if (l.empty()) return;
    // Expects a list whose last point repeats the first. The repeat is dropped, the rest rotated
    // and the new first point repeated, then coordinates are unwrapped again. With period 6 and k
    // = 1, the values 0, 2, 4, 6 become 2, 4, 0, 2 and then 2, 4, 6, 8.
    l.pop_back();
    if (l.empty()) return;
    std::rotate(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(k % l.size()), l.end());
    l.push_back(l.front());
    if (period > 0.0) {
        for (std::size_t i = 1; i < l.size(); ++i) {
            coord(l[i], axis) -= period * round_half_away((coord(l[i], axis) - coord(l[i - 1], axis)) / period);
        }
    }
}

// Two loops joined into one along a seam cut that crosses no other loop.
void seam_cut(const FaceLoopValues& v, std::vector<Point2>& outer,
              std::vector<std::vector<Point2>>& holes) {
    // Works on copies until the plan has been applied in full, so an early return leaves outer and
    // holes untouched.
    std::vector<std::vector<Point2>> loops{outer};
    loops.insert(loops.end(), holes.begin(), holes.end());
    const std::optional<BandPlan> plan = band_cut_plan(
        loops, v.closed.u ? v.ub - v.ua : 0.0, v.closed.v ? v.vb - v.va : 0.0, v.analytic);
    if (!plan) return;
    const BandRims& band = plan->band;
    if (band.rim_a >= loops.size() || band.rim_b >= loops.size() || band.rim_a == band.rim_b) return;
    std::vector<Point2> l1 = loops[band.rim_a];
    std::vector<Point2> l2 = loops[band.rim_b];
    // Closing points go in before the seam points. A segment number is read against the list as it
    // stands at that moment, so the order of the plan's entries matters.
    for (const auto& [i, p] : plan->closing_points) (i == band.rim_a ? l1 : l2).push_back(p);
    for (const BandSeamPoint& s : plan->seam_points) {
        std::vector<Point2>& l = s.loop == band.rim_a ? l1 : l2;
        if (s.segment + 1 >= l.size()) return;
        const Point2 a = l[s.segment], b = l[s.segment + 1];
        l.insert(l.begin() + static_cast<std::ptrdiff_t>(s.segment) + 1, a + (b - a) * s.t);
    }
    const int axis = band.direction == 0 ? 0 : 1;
    // The order counts: the first rim is rotated before it is reversed, while the second is
    // reversed first, so its rotation refers to the reversed sequence.
    if (plan->cut != 0) rotate_left_closed(l1, plan->cut, axis, band.period);
    if (band.a_reversed) std::reverse(l1.begin(), l1.end());
    if (band.b_forward) std::reverse(l2.begin(), l2.end());
    if (band.rotation != 0) rotate_left_closed(l2, band.rotation, axis, band.period);
    shift(l2, axis, band.shift);
    // Laid end to end, the rims are linked by two edges: from the end of the first to the start of
    // the second, and from there back through the implied closing edge.
    std::vector<Point2> joined = std::move(l1);
    joined.insert(joined.end(), l2.begin(), l2.end());
    // Holes are the loops after the outer one: remove the larger index first.
    const std::uint64_t hi = std::max(band.rim_a, band.rim_b), lo = std::min(band.rim_a, band.rim_b);
    loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(hi));
    loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(lo));
    outer = std::move(joined);
    holes = std::move(loops);
    // Rotating the first rim unwrapped it from a new start, so the holes have to be brought near
    // the outline again.
    if (plan->cut != 0) {
        for (auto& h : holes) {
            shift_polyline_near(outer, h, axis == 0 ? UvCoordinate::U : UvCoordinate::V, band.period);
        }
    }
}

}  // namespace periodic_loops_detail

void unwrap_loop_in_place(std::vector<Point2>& points, const PeriodParams& params) {
    if (points.size() < 2) return;
    // Moves each point by whole periods until it is within half a period of the one before. The
    // first point stays, and going forward matters because the predecessor must be settled
    // already. With period 6.28, a step from 6.2 to 0.1 becomes 6.2 to 6.38. The step from last
    // back to first is not touched, so a winding loop still ends a period away.
    for (std::size_t i = 1; i < points.size(); ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            const bool closed = axis == 0 ? params.closed_u : params.closed_v;
            const double p = axis == 0 ? params.period_u : params.period_v;
            if (!closed || !(p > 0.0) || !std::isfinite(p)) continue;
            double& x = periodic_loops_detail::coord(points[i], axis);
            const double prev = periodic_loops_detail::coord(points[i - 1], axis);
            if (!std::isfinite(x) || !std::isfinite(prev)) continue;
            x -= p * std::round((x - prev) / p);
        }
    }
}

// The midpoint is tested because two parameter points one turn apart coincide in space. On a unit
// cylinder u = 0 and u = 2 pi have distance 0, but their midpoint is 2 away, so the step counts as
// long. At a pole all three coincide and the step is short.
bool seam_step_is_short(const Surface& surface, ClosedDirections closed, double tolerance,
                        Point2 a, Point2 b) {
    using periodic_loops_detail::wrapped_point;
    const Vec3 pa = wrapped_point(surface, closed, a);
    const Vec3 pb = wrapped_point(surface, closed, b);
    const Vec3 pm = wrapped_point(surface, closed, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
    return distance(pb, pa) <= tolerance && distance(pm, pa) <= tolerance;
}

std::vector<std::uint64_t> close_periodic_loop(std::vector<Point2>& points,
                                               const PeriodParams& params, const Surface& surface,
                                               double tolerance,
                                               std::vector<std::uint8_t>* vertex_flags) {
    using periodic_loops_detail::coord;
    // Closes an unwrapped loop whose ends lie whole periods apart by hiding the jump where it has
    // no length in space. Returns the indices of inserted points, each valid at the time of its
    // insertion, so that the caller can replay them on the edge runs.
    std::vector<std::uint64_t> inserted;
    if (points.size() < 3) return inserted;
    const ClosedDirections closed{params.closed_u != 0, params.closed_v != 0};
    for (int axis = 0; axis < 2; ++axis) {
        const bool is_closed = axis == 0 ? params.closed_u : params.closed_v;
        const double period = axis == 0 ? params.period_u : params.period_v;
        if (!is_closed || !(period > 0.0) || !std::isfinite(period)) continue;
        const std::size_t n = points.size();
        // d is the number of whole periods from the last point to the first; 0 means the loop
        // already closes in this direction.
        const double d = std::round((coord(points.front(), axis) - coord(points.back(), axis)) / period);
        if (d == 0.0 || std::isnan(d)) continue;
        if (seam_step_is_short(surface, closed, tolerance, points.back(), points.front())) continue;
        const auto moved = [&](Point2 p) {
            coord(p, axis) += d * period;
            return p;
        };
        std::optional<std::size_t> at;
        // Looks for a step that stays short in space even when its end moves by d periods. Points
        // flagged 1 are passed over at first and considered only in the second search.
        for (std::size_t pos = 1; pos < n && !at; ++pos) {
            if (vertex_flags && pos < vertex_flags->size() && (*vertex_flags)[pos] == 1) continue;
            if (seam_step_is_short(surface, closed, tolerance, points[pos - 1], moved(points[pos]))) at = pos;
        }
        for (std::size_t pos = 1; pos < n && !at; ++pos) {
            if (seam_step_is_short(surface, closed, tolerance, points[pos - 1], moved(points[pos]))) at = pos;
        }
        if (at) {
            for (std::size_t i = *at; i < n; ++i) points[i] = moved(points[i]);
            continue;
        }
        // No existing step can hide the jump, so a point is sought where the whole period
        // collapses to one place, with both neighbours on the same coordinate. The negated
        // comparisons also reject NaN.
        for (std::size_t j = 1; j + 1 < n; ++j) {
            const double c = coord(points[j], axis);
            if (!(std::fabs(c - coord(points[j - 1], axis)) <= period * 1e-9) ||
                !(std::fabs(c - coord(points[j + 1], axis)) <= period * 1e-9)) {
                continue;
            }
            const Vec3 base = periodic_loops_detail::wrapped_point(surface, closed, points[j]);
            bool pole = true;
            for (double f : {0.25, 0.5, 0.75}) {
                Point2 q = points[j];
                coord(q, axis) += period * f;
                if (!(distance(periodic_loops_detail::wrapped_point(surface, closed, q), base) <= tolerance)) {
                    pole = false;
                    break;
                }
            }
            if (!pole) continue;
            // Doubles the pole point and moves the copy with everything after it, so the jump
            // happens between two points that are one in space.
            points.insert(points.begin() + static_cast<std::ptrdiff_t>(j) + 1, points[j]);
            inserted.push_back(j + 1);
            for (std::size_t i = j + 1; i < points.size(); ++i) points[i] = moved(points[i]);
            // The flags are indexed by point and no longer line up after the insertion; when
            // empty, they exclude nothing for the second axis.
            if (vertex_flags) vertex_flags->clear();
            break;
        }
    }
    return inserted;
}

std::optional<FaceLoops> finish_face_loops(const FaceLoopValues& v, const Surface& surface,
                                           std::vector<SampledLoop> loops, bool degenerate) {
    using namespace periodic_loops_detail;
    const bool any_closed = v.closed.u || v.closed.v;
    if (loops.empty()) {
        // An empty result and no result differ: a degenerate face without loops gives empty loops,
        // while a boundary that cannot be built gives none.
        if (degenerate) return FaceLoops{};
        const PlainFaceSurface face_surface(surface);
        auto boundary = natural_boundary_loop(face_surface);
        if (!boundary) return std::nullopt;
        return FaceLoops{std::move(*boundary), {}, {}};
    }
    if (!degenerate) {
        if (auto whole = holes_only(v, surface, loops)) return whole;
    }
    // Has to come before the counts are taken below, so that an added cap is counted as a loop.
    if (loops.size() == 1 && any_closed) close_single_winding(v, surface, loops);

    std::vector<PatchEdgeSpan> spans;
    std::vector<std::uint64_t> lengths;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        for (const SampledLoop::Span& s : loops[i].spans) spans.push_back({s.edge_key, i, s.start, s.count});
        lengths.push_back(loops[i].points.size());
    }
    // The first loop is taken as the outer one by position; loop i after it becomes hole i - 1,
    // while the edge runs keep the number i.
    std::vector<Point2> outer = std::move(loops[0].points);
    std::vector<std::vector<Point2>> holes;
    for (std::size_t i = 1; i < loops.size(); ++i) holes.push_back(std::move(loops[i].points));

    if (any_closed) {
        std::vector<const std::vector<Point2>*> all{&outer};
        for (const auto& h : holes) all.push_back(&h);
        const double tol = repair_tolerance(surface, v.closed, all);
        const PeriodParams params = params_of(v);
        const auto repair = [&](std::vector<Point2>& pts, std::vector<std::uint8_t>& flags,
                                std::uint64_t index) {
            unwrap_loop_in_place(pts, params);
            const std::vector<std::uint64_t> added = close_periodic_loop(pts, params, surface, tol, &flags);
            // Starts from the point count before the insertions and raises it by one per replayed
            // point, as update_spans expects the count just before each.
            std::uint64_t n = pts.size() - added.size();
            for (std::uint64_t q : added) update_spans(spans, index, q, n++);
            lengths[index] = pts.size();
        };
        repair(outer, loops[0].vertex_flags, 0);
        for (std::size_t i = 0; i < holes.size(); ++i) {
            repair(holes[i], loops[i + 1].vertex_flags, i + 1);
            if (v.closed.u) shift_polyline_near(outer, holes[i], UvCoordinate::U, v.period_u);
            if (v.closed.v) shift_polyline_near(outer, holes[i], UvCoordinate::V, v.period_v);
        }
    }
    if (!v.analytic) {
        for (int axis = 0; axis < 2; ++axis) {
            const bool closed = axis == 0 ? v.closed.u : v.closed.v;
            const double a = axis == 0 ? v.ua : v.va, b = axis == 0 ? v.ub : v.vb;
            const double period = axis == 0 ? v.period_u : v.period_v;
            if (!closed || b - a == 0.0) continue;
            const auto [lo, hi] = extent(outer, axis);
            const double s = outer.empty() ? kNan : lo + hi;
            // Shifts everything by whole periods so the outer loop is centred on the domain as
            // closely as possible. For the domain 0 to 10 and a loop over 12 to 18, (10 - 30) / 2
            // / 10 = -1 moves it to 2 to 8. The isnormal test skips zero as well as the NaN of an
            // empty loop.
            const double k = std::round((a + b - s) * 0.5 / period);
            if (std::isnormal(k)) {
                shift(outer, axis, k * period);
                for (auto& h : holes) shift(h, axis, k * period);
            }
        }
    }
    if (any_closed) {
        band_rectangle(v, outer, holes);
        seam_cut(v, outer, holes);
    }
    // If the number of loops or the points in one of them changed without being recorded, the run
    // indices no longer hold and all runs are dropped.
    bool same = lengths.size() == holes.size() + 1 && lengths[0] == outer.size();
    for (std::size_t i = 0; same && i < holes.size(); ++i) same = lengths[i + 1] == holes[i].size();
    if (!same) spans.clear();
    return FaceLoops{std::move(outer), std::move(holes), std::move(spans)};
}

}  // namespace quillmont
