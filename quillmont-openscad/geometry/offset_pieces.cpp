// The offset of a polygon whose offset rings would cross themselves or each other (a slot
// that closes as the shape grows, a neck that parts as it shrinks): the shape united with, or
// cut by, the bands its edges sweep and the joins at its corners, on straight slabs.
#include "quillmont-openscad/geometry/collector.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmont::openscad::solids_detail {

namespace {

// Some two thousand corners' bands and joins: a few seconds of booleans.
constexpr std::uint64_t kScadMaxOffsetPieces = 4000;

Point2 unit_of(const Point2& v) {
    const double l = std::hypot(v.x, v.y);
    return l > 0 ? Point2{v.x / l, v.y / l} : Point2{0, 0};
}

Point2 turned(const Point2& v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Rings turned so that the side to grow into lies on their right: outer rings clockwise
// and holes counter-clockwise for a shrink, the other way round for a growth.
std::vector<std::vector<Point2>> rings_growing_right(const ScadFlatPolygon& p, bool grow) {
    std::vector<std::vector<Point2>> rings;
    const auto add = [&](const std::vector<Point2>& ring, bool outer) {
        std::vector<Point2> kept;
        for (const Point2& q : ring) {
            if (kept.empty() || std::hypot(q.x - kept.back().x, q.y - kept.back().y) > 1e-12)
                kept.push_back(q);
        }
        while (kept.size() > 1 &&
               std::hypot(kept.back().x - kept.front().x, kept.back().y - kept.front().y) <= 1e-12)
            kept.pop_back();
        if (kept.size() < 3) return;
        // Growing, the interior lies left of an outer ring walked counter-clockwise.
        const bool counter_clockwise = sweep_detail_area(kept) > 0;
        if (counter_clockwise != (outer == grow)) std::reverse(kept.begin(), kept.end());
        rings.push_back(std::move(kept));
    };
    add(p.outer, true);
    for (const auto& hole : p.holes) add(hole, false);
    return rings;
}

}  // namespace

ScadFlatShape ScadGeometryCollector::offset_by_pieces(const ScadFlatPolygon& polygon,
                                                      double distance,
                                                      const sweep::OffsetStyle& style,
                                                      const ScadPlacement& placement) {
    const bool grow = distance > 0;
    const double d = std::fabs(distance);
    std::vector<ScadFlatPolygon> pieces;
    const auto piece = [&](std::vector<Point2> ring) {
        const double a = sweep_detail_area(ring);
        if (!(std::fabs(a) > 1e-18)) return;
        if (a < 0) std::reverse(ring.begin(), ring.end());
        pieces.push_back(ScadFlatPolygon{std::move(ring), {}});
    };
    for (const std::vector<Point2>& ring : rings_growing_right(polygon, grow)) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point2& v = ring[i];
            const Point2& before = ring[(i + n - 1) % n];
            const Point2& after = ring[(i + 1) % n];
            const Point2 e_in = unit_of(v - before);
            const Point2 e_out = unit_of(after - v);
            const Point2 n_in{e_in.y, -e_in.x};
            const Point2 n_out{e_out.y, -e_out.x};
            // The band the edge from v sweeps.
            piece({v, v + d * n_out, after + d * n_out, after});
            // A corner that turns away from the side grown into leaves a gap to fill.
            const double t = cross(e_in, e_out);
            if (!(t > 0)) continue;
            const double turn = std::atan2(t, dot(e_in, e_out));
            std::vector<Point2> join{v, v + d * n_in};
            if (style.join == 0) {
                const double per_turn =
                    static_cast<double>(std::max<std::uint64_t>(style.param, 3));
                const double step = 2 * std::numbers::pi / per_turn;
                const auto steps = std::max<std::int64_t>(
                    std::llround(per_turn * turn / (2 * std::numbers::pi)), 1);
                for (std::int64_t j = 1; j < steps; ++j) {
                    join.push_back(v + d * turned(n_in, static_cast<double>(j) * step));
                }
            } else if (style.join == 1 || style.join == 3) {
                const double limit = style.join == 1 ? std::bit_cast<double>(style.param) : 0.0;
                const Point2 mitre = v + (d / (1 + dot(n_in, n_out))) * (n_in + n_out);
                if (std::hypot(mitre.x - v.x, mitre.y - v.y) <= d * limit) {
                    join.push_back(mitre);
                } else {
                    const double run = d * std::tan(turn / 4);
                    join.push_back(v + d * n_in + run * e_in);
                    join.push_back(v + d * n_out - run * e_out);
                }
            }
            join.push_back(v + d * n_out);
            piece(std::move(join));
        }
    }
    // Each piece is a slab of the booleans; past the read's share the polygon is left out.
    offset_pieces_ += pieces.size();
    if (offset_pieces_ > kScadMaxOffsetPieces) {
        add_scad_warning(fmt::format(
            "offset of a polygon of {} points whose offset crosses itself: more than the {} "
            "pieces a read may rebuild such offsets from",
            polygon.outer.size(), kScadMaxOffsetPieces));
        return std::nullopt;
    }
    ScadPlacement slab = slab_placement(placement);
    Solid base = extrude_scad_flat_polygon(polygon, slab);
    if (error || !base) return std::nullopt;
    std::vector<PolygonSet> parts;
    for (const ScadFlatPolygon& p : pieces) {
        Solid s = extrude_scad_flat_polygon(p, slab);
        if (error) return std::nullopt;
        if (s && !s->empty()) parts.push_back(std::move(*s));
    }
    Solid result;
    if (grow) {
        parts.push_back(std::move(*base));
        result = unite(std::move(parts));
    } else {
        Solid cut = unite(std::move(parts));
        if (error) return std::nullopt;
        result = cut ? boolean(std::move(*base), std::move(*cut), CsgOp::Difference) : base;
    }
    if (error || !result) return std::nullopt;
    return slab_profile(*result);
}

}  // namespace quillmont::openscad::solids_detail
