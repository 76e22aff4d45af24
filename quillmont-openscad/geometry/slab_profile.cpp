// The outline of a united straight slab, read back from the faces the booleans left on its
// bottom: how the flat shapes of an extrusion's children become one profile.
#include "quillmont-openscad/geometry/collector.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace quillmont::openscad::solids_detail {

// The faces on z = 0 of a straight slab, each turned down; none when a face is not a slab's.
std::optional<PolygonSet> slab_bottom(const PolygonSet& slab) {
    constexpr double kOnPlane = 1e-9;
    PolygonSet bottom;
    for (const csg::CsgPolygon& poly : slab) {
        bool low = true, high = true;
        for (const Vec3& q : poly.points) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
            low = low && std::fabs(q.z) <= kOnPlane;
            high = high && std::fabs(q.z - 1) <= kOnPlane;
        }
        if (low) {
            if (!(poly.plane.normal.z < 0)) return std::nullopt;
            bottom.push_back(poly);
        } else if (!high) {
            // A side face stands upright; anything else is no slab.
            if (std::fabs(poly.plane.normal.z) > 1e-9) return std::nullopt;
        }
    }
    return bottom;
}

// Reversed boundary edges, start to end.
using RingEdges = std::multimap<std::pair<double, double>, std::pair<double, double>>;

// The edges no other bottom face runs back along bound the region; seen from above the bottom
// faces turn clockwise, so each ring is walked backwards. None when more than one use of an
// edge is left over.
std::optional<RingEdges> slab_boundary(const PolygonSet& bottom) {
    using Key = std::pair<double, double>;
    std::map<std::pair<Key, Key>, long> uses;
    for (const csg::CsgPolygon& poly : bottom) {
        for (std::size_t i = 0; i < poly.points.size(); ++i) {
            const Vec3& a = poly.points[i];
            const Vec3& b = poly.points[(i + 1) % poly.points.size()];
            const Key ka{a.x, a.y}, kb{b.x, b.y};
            if (ka == kb) continue;
            if (ka < kb) {
                ++uses[{ka, kb}];
            } else {
                --uses[{kb, ka}];
            }
        }
    }
    std::multimap<Key, Key> next;  // reversed boundary edges, start to end
    for (const auto& [edge, n] : uses) {
        if (n == 0) continue;
        if (n != 1 && n != -1) return std::nullopt;
        if (n > 0) {
            next.emplace(edge.second, edge.first);
        } else {
            next.emplace(edge.first, edge.second);
        }
    }
    return next;
}

// Ring points on the straight line between their neighbours add nothing to the outline.
std::vector<Point2> without_straight_points(const std::vector<Point2>& ring) {
    std::vector<Point2> kept;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2& a = ring[(i + ring.size() - 1) % ring.size()];
        const Point2& b = ring[i];
        const Point2& c = ring[(i + 1) % ring.size()];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        const double dot = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
        const double ab = std::hypot(b.x - a.x, b.y - a.y), bc = std::hypot(c.x - b.x, c.y - b.y);
        if (dot > 0 && std::fabs(cross) <= 1e-12 * ab * bc) continue;
        kept.push_back(b);
    }
    return kept;
}

// The boundary edges chained into rings; none when a chain does not close.
std::optional<std::vector<std::vector<Point2>>> boundary_rings(RingEdges next) {
    using Key = std::pair<double, double>;
    std::vector<std::vector<Point2>> rings;
    while (!next.empty()) {
        auto it = next.begin();
        const Key start = it->first;
        std::vector<Point2> ring;
        Key at = start;
        while (true) {
            ring.push_back({at.first, at.second});
            const Key to = it->second;
            next.erase(it);
            if (to == start) break;
            it = next.find(to);
            if (it == next.end()) return std::nullopt;  // an edge chain that does not close
            at = to;
        }
        std::vector<Point2> kept = without_straight_points(ring);
        if (kept.size() >= 3) rings.push_back(std::move(kept));
    }
    return rings;
}

// Rings turning counter-clockwise are outlines, the others holes, each in the smallest outline
// around it; none when a hole lies in no outline.
std::optional<std::vector<ScadFlatPolygon>> nest_slab_rings(
    std::vector<std::vector<Point2>> rings) {
    std::vector<ScadFlatPolygon> out;
    std::vector<double> areas;
    std::vector<std::vector<Point2>> holes;
    for (std::vector<Point2>& ring : rings) {
        const double a = sweep_detail_area(ring);
        if (a > 0) {
            out.push_back(ScadFlatPolygon{std::move(ring), {}});
            areas.push_back(a);
        } else if (a < 0) {
            holes.push_back(std::move(ring));
        }
    }
    const auto inside = [](const std::vector<Point2>& ring, const Point2& q) {
        bool in = false;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const Point2& a = ring[i];
            const Point2& b = ring[j];
            if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) {
                in = !in;
            }
        }
        return in;
    };
    // The outlines by the left side of their boxes: a hole looks only at those whose box may
    // hold it, not at every outline of the shape.
    struct Box {
        double x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    boxes.reserve(out.size());
    double widest = 0;
    for (const ScadFlatPolygon& p : out) {
        Box b{p.outer[0].x, p.outer[0].x, p.outer[0].y, p.outer[0].y};
        for (const Point2& q : p.outer) {
            b = {std::min(b.x0, q.x), std::max(b.x1, q.x), std::min(b.y0, q.y),
                 std::max(b.y1, q.y)};
        }
        widest = std::max(widest, b.x1 - b.x0);
        boxes.push_back(b);
    }
    std::vector<std::size_t> by_left(out.size());
    for (std::size_t k = 0; k < by_left.size(); ++k) by_left[k] = k;
    std::sort(by_left.begin(), by_left.end(),
              [&](std::size_t a, std::size_t b) { return boxes[a].x0 < boxes[b].x0; });
    for (std::vector<Point2>& hole : holes) {
        // A point just inside the hole's first edge, on the side the hole keeps open.
        const Point2& a = hole[0];
        const Point2& b = hole[1];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const Point2 probe{(a.x + b.x) / 2 + (b.y - a.y) / len * 1e-7 * len,
                           (a.y + b.y) / 2 - (b.x - a.x) / len * 1e-7 * len};
        std::optional<std::size_t> best;
        auto end = std::upper_bound(by_left.begin(), by_left.end(), probe.x,
                                    [&](double x, std::size_t k) { return x < boxes[k].x0; });
        for (auto it = end; it != by_left.begin();) {
            const std::size_t k = *--it;
            const Box& box = boxes[k];
            if (box.x0 < probe.x - widest) break;
            if (probe.x > box.x1 || probe.y < box.y0 || probe.y > box.y1) continue;
            if (!inside(out[k].outer, probe)) continue;
            if (!best || areas[k] < areas[*best]) best = k;
        }
        if (!best) return std::nullopt;
        out[*best].holes.push_back(std::move(hole));
    }
    return out;
}

// The outline of a united straight slab between z = 0 and z = 1 (the faces on z = 0 that the
// booleans left), as rings with holes; none when the set holds anything but such a slab.
std::optional<std::vector<ScadFlatPolygon>> slab_profile(const PolygonSet& slab) {
    std::optional<PolygonSet> bottom = slab_bottom(slab);
    if (!bottom) return std::nullopt;
    if (bottom->empty()) return std::vector<ScadFlatPolygon>{};
    for (csg::CsgPolygon& poly : *bottom) {
        for (Vec3& q : poly.points) q.z = 0;
    }
    weld_polygons(*bottom);
    const std::optional<RingEdges> edges = slab_boundary(*bottom);
    if (!edges) return std::nullopt;
    std::optional<std::vector<std::vector<Point2>>> rings = boundary_rings(*edges);
    if (!rings) return std::nullopt;
    return nest_slab_rings(std::move(*rings));
}

}  // namespace quillmont::openscad::solids_detail
