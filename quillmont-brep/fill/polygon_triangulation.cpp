/*
 * Turns an outer ring and its holes into triangles of indices into one joint point list, with the
 * coordinates never altered. Large inputs are handed over to the ring triangulation. Small ones
 * are first oriented, outer ring counter-clockwise and holes clockwise, then each hole is spliced
 * into the working ring from right to left, and the single ring that results is clipped. Splicing
 * and clipping both depend on that orientation, and a splice makes some indices occur twice in the
 * ring, which the later steps have to allow for.
 */
#include "quillmont-brep/fill/polygon_triangulation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont/fault.hpp"

namespace quillmont {

namespace {

using EarRing = std::vector<std::uint64_t>;

double ear_turn(const Point2& a, const Point2& b, const Point2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Boundary included, either orientation.
bool ear_in_closed_triangle(const Point2& s, const Point2& p1, const Point2& p2, const Point2& p3) {
    // A point is outside only if it sees two sides turning in opposite directions. Zeros count for
    // neither direction, so points on a side or corner are reported as inside.
    const double d1 = ear_turn(p1, p2, s), d2 = ear_turn(p2, p3, s), d3 = ear_turn(p3, p1, s);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// Twice the signed area by the shoelace sum, positive for a counter-clockwise ring. The unit
// square gives 2, and an empty ring gives 0.
double ear_ring_area2(const std::vector<Point2>& p, const EarRing& ring) {
    double s = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        s += cross(p[ring[i]], p[ring[(i + 1) % ring.size()]]);
    }
    return s;
}

// Joins a hole to the working ring by a bridge from its rightmost point; false when no edge of
// the ring lies to the right of that point.
bool ear_bridge(const std::vector<Point2>& p, EarRing& w, const EarRing& hole) {
    std::size_t d = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
        const Point2& s = p[hole[i]];
        const Point2& m = p[hole[d]];
        // Equal x goes to the higher point, and an exact repeat to the later one.
        if (s.x > m.x || (s.x == m.x && s.y >= m.y)) d = i;
    }
    const Point2 m = p[hole[d]];
    const std::size_t n = w.size();
    std::size_t kept = n;
    double ix = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const Point2& a = p[w[j]];
        const Point2& b = p[w[(j + 1) % n]];
        // An endpoint level with m counts as below it, so a ring vertex lying on the ray is not
        // counted twice where the ring passes through it. Horizontal edges are skipped too, which
        // keeps the division below from dividing by zero.
        if ((m.y < b.y) == (m.y < a.y)) continue;
        // For m.y = 2 and an edge from (4, 0) to (6, 4), x is 2 * (2 / 4) + 4 = 5. The bridge then
        // starts out aimed at (6, 4), the endpoint further right.
        const double x = (b.x - a.x) * ((m.y - a.y) / (b.y - a.y)) + a.x;
        if (x >= m.x && (kept == n || x < ix)) {
            kept = j;
            ix = x;
        }
    }
    if (kept == n) return false;
    const Point2& ka = p[w[kept]];
    const Point2& kb = p[w[(kept + 1) % n]];
    std::size_t best = ka.x > kb.x ? kept : (kept + 1) % n;
    const Point2 q = p[w[best]];
    const Point2 i{ix, m.y};
    // Whether the bridge from ring position j to m leaves j into the ring's inside. An earlier
    // bridge repeats ring points; of two copies only one has the bridge inside its corner, and
    // bridging from the other crosses the ring.
    const auto locally_inside = [&](std::size_t j) {
        const Point2& a = p[w[j]];
        const Point2& prev = p[w[(j + n - 1) % n]];
        const Point2& next = p[w[(j + 1) % n]];
        // At a convex corner m must lie on the inner side of both edges, while at a reflex or
        // straight corner one of them is enough. The signs assume a ring running
        // counter-clockwise.
        if (ear_turn(prev, a, next) > 0)
            return ear_turn(a, m, next) <= 0 && ear_turn(a, prev, m) <= 0;
        return ear_turn(a, m, prev) > 0 || ear_turn(a, next, m) > 0;
    };
    double best_measure = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
        if (j == best) continue;
        const Point2& s = p[w[j]];
        // Ring points inside the triangle between m, the ray's hit and the chosen endpoint could
        // block the bridge, so the one at the flattest angle from m takes over as its end.
        if (!(s.x >= m.x) || !ear_in_closed_triangle(s, m, i, q)) continue;
        // The floor on the divisor avoids 0 / 0 when s coincides with m, and gives a point
        // straight above or below m a huge measure.
        const double measure = std::fabs(s.y - m.y) / std::max(s.x - m.x, 1e-30);
        if (measure < best_measure ||
            (measure == best_measure && locally_inside(j) && !locally_inside(best))) {
            best = j;
            best_measure = measure;
        }
    }
    // The search may have settled on the wrong one of several ring entries at the same place, so
    // another entry with equal coordinates is taken if the bridge leaves it inwards.
    if (!locally_inside(best)) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j != best && p[w[j]] == p[w[best]] && locally_inside(j)) {
                best = j;
                break;
            }
        }
    }
    // Both bridge ends are entered twice, so the ring goes out along the bridge, round the hole
    // and back. With ring 0 1 2 3, best = 1, hole 4 5 6 7 and d = 2 this gives 0 1 6 7 4 5 6 1 2
    // 3.
    EarRing joined;
    joined.reserve(n + hole.size() + 2);
    joined.insert(joined.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    for (std::size_t k = 0; k < hole.size(); ++k) joined.push_back(hole[(d + k) % hole.size()]);
    joined.push_back(hole[d]);
    joined.insert(joined.end(), w.begin() + static_cast<std::ptrdiff_t>(best), w.end());
    w = std::move(joined);
    return true;
}

void ear_clip(const std::vector<Point2>& p, EarRing w, std::vector<IndexTriangle>& out) {
    // A ring of n entries gives at most n - 2 triangles; the test keeps the unsigned subtraction
    // from wrapping on shorter rings.
    out.reserve(out.size() + (w.size() > 2 ? w.size() - 2 : 0));
    // Cuts that no ear test vouches for are kept only when they turn counter-clockwise, so that
    // no triangle comes out clockwise or flat.
    auto emit_checked = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        if (ear_turn(p[a], p[b], p[c]) > 0) out.push_back({a, b, c});
    };
    while (w.size() > 3) {
        const std::size_t n = w.size();
        bool cut = false;
        for (std::size_t u = 0; u < n && !cut; ++u) {
            const std::uint64_t prev = w[(u + n - 1) % n], cur = w[u], next = w[(u + 1) % n];
            if (!(ear_turn(p[prev], p[cur], p[next]) > 0)) continue;
            bool blocked = false;
            for (const std::uint64_t k : w) {
                // Compared by index, so the second entry of a bridged point does not block its own
                // ear. A different index at the same coordinates still does.
                if (k == prev || k == cur || k == next) continue;
                if (ear_in_closed_triangle(p[k], p[prev], p[cur], p[next])) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) continue;
            out.push_back({prev, cur, next});
            w.erase(w.begin() + static_cast<std::ptrdiff_t>(u));
            cut = true;
        }
        if (cut) continue;
        // No ear was found, as can happen with touching or crossing rings. The corner with the
        // largest turn is removed anyway, with or without a triangle, so each pass shortens the
        // ring by one and the loop ends.
        std::size_t pick = 0;
        double best = corner_turn(p, w, 0);
        for (std::size_t u = 1; u < n; ++u) {
            const double t = corner_turn(p, w, u);
            if (t >= best) {
                best = t;
                pick = u;
            }
        }
        const std::uint64_t prev = w[(pick + n - 1) % n], cur = w[pick], next = w[(pick + 1) % n];
        if (prev != next && cur != prev && cur != next) emit_checked(prev, cur, next);
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    if (w.size() == 3) emit_checked(w[0], w[1], w[2]);
}

}  // namespace

double corner_turn(std::span<const Point2> points, std::span<const std::uint64_t> ring,
                   std::size_t position) {
    const std::size_t n = ring.size();
    // Checked first because the modulo below would divide by zero on an empty ring.
    if (n == 0 || position >= n) throw InternalFault("corner_turn outside its ring");
    const std::uint64_t ia = ring[(position + n - 1) % n], ib = ring[position],
                        ic = ring[(position + 1) % n];
    if (ia >= points.size() || ib >= points.size() || ic >= points.size()) {
        throw InternalFault("corner_turn index beyond the point list");
    }
    const Point2 &prev = points[ia], &cur = points[ib], &next = points[ic];
    return (cur.x - prev.x) * (next.y - prev.y) - (cur.y - prev.y) * (next.x - prev.x);
}

std::vector<IndexTriangle> triangulate_polygon(std::span<const Point2> outer,
                                               std::span<const std::vector<Point2>> holes) {
    if (outer.size() < 3) return {};
    std::vector<Point2> p(outer.begin(), outer.end());
    EarRing ring(outer.size());
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = i;
    std::vector<EarRing> kept;
    for (const std::vector<Point2>& h : holes) {
        // Skipped before numbering: with 4 outer points, a hole of 2 and a hole of 3, the second
        // hole gets indices 4 to 6. Whoever maps the triangles back to vertices must skip the same
        // holes.
        if (h.size() < 3) continue;
        EarRing r;
        for (const Point2& q : h) {
            r.push_back(p.size());
            p.push_back(q);
        }
        kept.push_back(std::move(r));
    }

    // Counts the outer ring and kept holes before bridging adds repeats, so 256 points are still
    // clipped and 257 are not.
    if (p.size() > kEarClippingLimit) {
        // Holes that no ray from their rightmost point could join are left out, as the bridging
        // leaves them out: here, those whose rightmost point is not inside the outer ring.
        std::vector<Point2> rightmost;
        rightmost.reserve(kept.size());
        for (const EarRing& h : kept) {
            std::size_t d = 0;
            for (std::size_t i = 1; i < h.size(); ++i) {
                const Point2& s = p[h[i]];
                if (s.x > p[h[d]].x || (s.x == p[h[d]].x && s.y >= p[h[d]].y)) d = i;
            }
            rightmost.push_back(p[h[d]]);
        }
        // The flags are read in the order of kept, one for each hole.
        const std::vector<std::uint8_t> inside = points_in_ring(outer, rightmost);
        std::vector<std::vector<std::uint64_t>> rings;
        rings.push_back(std::move(ring));
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (inside[k]) rings.push_back(std::move(kept[k]));
        }
        const std::vector<FillTriangle> tris = triangulate_rings(p, rings);
        std::vector<IndexTriangle> out;
        out.reserve(tris.size());
        for (const FillTriangle& t : tris) out.push_back({t[0], t[1], t[2]});
        return out;
    }

    if (ear_ring_area2(p, ring) < 0) std::reverse(ring.begin(), ring.end());
    for (EarRing& h : kept) {
        if (ear_ring_area2(p, h) > 0) std::reverse(h.begin(), h.end());
    }
    // Holes reaching furthest right are joined first, so that a hole further left can bridge to
    // them as part of the ring. With rightmost x of 4 and 9, the hole at 9 goes first; ties keep
    // input order.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        double mx = -std::numeric_limits<double>::infinity();
        for (const std::uint64_t i : kept[k]) mx = std::fmax(mx, p[i].x);
        order.emplace_back(mx, k);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // A hole that finds no edge to its right leaves the ring unchanged, and the result is ignored:
    // that hole is simply not cut out.
    for (const auto& entry : order) ear_bridge(p, ring, kept[entry.second]);

    std::vector<IndexTriangle> out;
    ear_clip(p, std::move(ring), out);
    return out;
}

}  // namespace quillmont
