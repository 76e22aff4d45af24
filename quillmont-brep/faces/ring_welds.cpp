#include "quillmont-brep/faces/face_mesher_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep/faces/face_estimate.hpp"
#include "quillmont-brep/faces/near_segment_index.hpp"
#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
#include "quillmont-brep/fill/filler_texture.hpp"
#include "quillmont-brep/fill/meshdbg.hpp"
#include "quillmont-brep/fill/normal_agreement.hpp"
#include "quillmont-brep/fill/pole_repair.hpp"
#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-platform/memory.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace face_mesher_detail {

CellKey cell_of(const Vec3& p, double s) {
    return {saturating_i64(std::floor(p.x / s)), saturating_i64(std::floor(p.y / s)),
            saturating_i64(std::floor(p.z / s))};
}

// Rounding half away from zero, as std::round does.
double reduce_period(double x, bool periodic, double period) {
    if (!periodic || !(period > 0.0)) return x;
    return x - std::round(x / period) * period;
}

std::uint64_t ring_point_count(const std::vector<std::optional<FacePiece>>& rings) {
    std::uint64_t points = 0;
    for (const auto& r : rings) {
        if (!r) continue;
        points += r->outer_points.size();
        for (const auto& h : r->hole_points) points += h.size();
    }
    return points;
}

// The ring welds look at the weld cells along every step of a ring: a step of length l
// crosses about l / 4w of them, and no more than there are occupied cells. Counted up to just
// past limit.
std::uint64_t ring_weld_work(const std::vector<std::optional<FacePiece>>& rings, double w,
                             std::uint64_t limit) {
    const std::uint64_t points = ring_point_count(rings);
    const double cell = std::max(4.0 * w, 1e-12);
    std::uint64_t work = 0;
    const auto add = [&](std::span<const Vec3> p) {
        const std::size_t n = p.size();
        for (std::size_t i = 0; n >= 3 && i < n; ++i) {
            const double l = length(p[(i + 1) % n] - p[i]);
            const double steps = std::ceil(l / cell);
            const std::uint64_t s = !(steps >= 1.0) ? 1
                                    : steps >= static_cast<double>(points)
                                        ? points
                                        : static_cast<std::uint64_t>(steps);
            work = work > limit ? work : work + s;
        }
    };
    for (const auto& r : rings) {
        if (!r) continue;
        add(r->outer_points);
        for (const auto& h : r->hole_points) add(h);
    }
    return work;
}

std::optional<std::string> refuse_fine_tolerance(const std::vector<std::optional<FacePiece>>& rings,
                                                 const std::vector<MeshFace>& faces,
                                                 double tolerance, double max_edge, double w,
                                                 std::uint64_t budget) {
    std::uint64_t triangles = 0;
    for (std::size_t f = 0; f < rings.size(); ++f) {
        if (!rings[f] || !faces[f].surface) continue;
        // A ring point is about one triangle of the fill along the boundary.
        std::uint64_t e =
            ring_grid_triangle_estimate(*faces[f].surface, rings[f]->outer, tolerance, max_edge);
        e = std::min(e, std::numeric_limits<std::uint64_t>::max() / 2) +
            rings[f]->outer_points.size();
        for (const auto& h : rings[f]->hole_points) e += h.size();
        triangles = e > std::numeric_limits<std::uint64_t>::max() - triangles
                        ? std::numeric_limits<std::uint64_t>::max()
                        : triangles + e;
    }
    // Many rings weld in many steps however coarse: the limit grows with the ring points.
    const std::uint64_t points = ring_point_count(rings);
    const std::uint64_t steps_limit = std::max(
        kRingWeldWork, points > std::numeric_limits<std::uint64_t>::max() / 2 / kRingWeldSteps
                           ? std::numeric_limits<std::uint64_t>::max() / 2
                           : points * kRingWeldSteps);
    const std::uint64_t work = ring_weld_work(rings, w, steps_limit);
    const std::uint64_t limit = budget;
    if (triangles <= limit && work <= steps_limit) return std::nullopt;
    if (triangles > limit)
        return fmt::format(
            "the tolerance {} is too fine for this body: its curved faces would "
            "mesh into about {} triangles, more than the {} one mesh may hold -- "
            "use a coarser tolerance",
            tolerance, triangles, limit);
    return fmt::format(
        "the tolerance {} is too fine for this body: welding its face boundaries "
        "would take more than {} steps -- use a coarser tolerance",
        tolerance, steps_limit);
}

namespace {

using MovedPoints = std::unordered_map<PointBits, Vec3, FaceKeyHash>;

// Points within d of an earlier representative snapped onto it; the points that moved, from
// their old bits to where they went.
MovedPoints snap_ring_points(std::vector<std::optional<FacePiece>>& rings, double d) {
    PointCells cells;
    // Most neighbour cells are empty: the occupancy table answers for them without a map
    // lookup.
    std::size_t ring_points = 0;
    for_each_ring_point(rings, [&](Vec3&) { ++ring_points; });
    CellOccupancy occupied(CellOccupancy::bits_for(ring_points));
    MovedPoints moved;
    for_each_ring_point(rings, [&](Vec3& p) {
        const CellKey c = cell_of(p, d);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const CellKey n{cell_step(c.x, dx), cell_step(c.y, dy), cell_step(c.z, dz)};
                    if (!occupied.maybe(n.x, n.y, n.z)) continue;
                    const auto it = cells.find(n);
                    if (it == cells.end()) continue;
                    for (const Vec3& r : it->second) {
                        if (!(length(r - p) <= d)) continue;
                        if (!(point_bits(r) == point_bits(p))) moved[point_bits(p)] = r;
                        p = r;
                        return;
                    }
                }
            }
        }
        cells[c].push_back(p);
        occupied.mark(c.x, c.y, c.z);
    });
    return moved;
}

// The straight segments with their ends where the snap moved them.
StraightSegments follow_moved_ends(const StraightSegments& straight, const MovedPoints& moved) {
    const auto unbits = [](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        return Vec3{std::bit_cast<double>(a), std::bit_cast<double>(b), std::bit_cast<double>(c)};
    };
    StraightSegments next;
    for (const SegmentKey& s : straight) {
        Vec3 a = unbits(s.bits[0], s.bits[1], s.bits[2]);
        Vec3 b = unbits(s.bits[3], s.bits[4], s.bits[5]);
        if (auto it = moved.find(point_bits(a)); it != moved.end()) a = it->second;
        if (auto it = moved.find(point_bits(b)); it != moved.end()) b = it->second;
        next.insert(segment_key(a, b));
    }
    return next;
}

// Every ring point in a grid of cell 4w.
PointCellGrid ring_point_grid(const std::vector<std::optional<FacePiece>>& rings, double w) {
    std::vector<std::span<const Vec3>> runs;
    for (const auto& r : rings) {
        if (!r) continue;
        runs.push_back(r->outer_points);
        for (const auto& h : r->hole_points) runs.push_back(h);
    }
    return PointCellGrid(std::max(4.0 * w, 1e-12), runs);
}

// Points where a ring touches itself in space but not in the parameters. The weld walks the
// same segments through the same grid: the cells found here are kept for it, within a budget
// of a few per ring point.
struct SelfTouchScan {
    const PointCellGrid& grid;
    const NearSegmentIndex& near_points;
    double w;
    std::size_t budget = 0;
    VetoedInsertions touches{};
    std::vector<Vec3> near{};
    NearCells near_cells{};

    void scan(std::span<const Point2> q, std::span<const Vec3> p, const WeldClosure& per,
              RingNearCells& keep);
    // The ring point c near segment i (a to b) touches it when it lies within w of the
    // segment's inside, clear of its ends, and is not on the segment in the parameters too.
    void note_touch(std::span<const Point2> q, std::size_t i, const Vec3& a, const Vec3& b,
                    const Vec3& ab, double ll, const Vec3& c, std::size_t j, const WeldClosure& per,
                    double uv_tol);
};

void SelfTouchScan::note_touch(std::span<const Point2> q, std::size_t i, const Vec3& a,
                               const Vec3& b, const Vec3& ab, double ll, const Vec3& c,
                               std::size_t j, const WeldClosure& per, double uv_tol) {
    const std::size_t n = q.size();
    const double s = dot(c - a, ab) / ll;
    if (!(s > 0.0 && s < 1.0)) return;
    const double dist = length(c - (a + ab * s));
    if (!(dist <= w)) return;
    const double m = std::min(length(c - a), length(c - b));
    if (m <= w || dist <= 0.02 * m) return;
    const Point2 qi = q[i], qn = q[(i + 1) % n];
    Point2 delta = q[j] - qi;
    delta.x = reduce_period(delta.x, per.closed_u, per.span_u);
    delta.y = reduce_period(delta.y, per.closed_v, per.span_v);
    const Point2 e = qn - qi;
    const double ee = e.x * e.x + e.y * e.y;
    if (ee > 0.0) {
        const double sg = (delta.x * e.x + delta.y * e.y) / ee;
        const Point2 off = delta - e * sg;
        if (sg > 0.0 && sg < 1.0 && std::hypot(off.x, off.y) <= uv_tol) return;
    }
    touches.insert({segment_key(a, b), point_bits(c)});
}

void SelfTouchScan::scan(std::span<const Point2> q, std::span<const Vec3> p, const WeldClosure& per,
                         RingNearCells& keep) {
    const std::size_t n = p.size();
    if (n < 3 || q.size() != n) return;
    bool keeping = budget > 0;
    if (keeping) keep.ends.reserve(n);
    std::unordered_map<PointBits, std::size_t, FaceKeyHash> index;
    for (std::size_t i = 0; i < n; ++i) index[point_bits(p[i])] = i;
    const FillerBox box = ring_box(q);
    const double uv_tol = 1e-8 * std::hypot(box.umax - box.umin, box.vmax - box.vmin);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = p[i];
        const Vec3& b = p[(i + 1) % n];
        const Vec3 ab = b - a;
        const double ll = dot(ab, ab);
        if (!(ll > w * w)) {
            if (keeping) keep.ends.push_back(static_cast<std::uint32_t>(keep.cells.size()));
            continue;
        }
        cells_near_segment(grid, a, b, near_cells);
        if (keeping && near_cells.size() <= budget) {
            budget -= near_cells.size();
            keep.cells.insert(keep.cells.end(), near_cells.begin(), near_cells.end());
            keep.ends.push_back(static_cast<std::uint32_t>(keep.cells.size()));
        } else if (keeping) {
            keeping = false;
            budget = 0;
            keep = {};
        }
        // Only a point within w of the segment can touch it.
        near_points.near(a, b, w, near_cells, near);
        for (const Vec3& c : near) {
            const auto it = index.find(point_bits(c));
            if (it == index.end()) continue;
            note_touch(q, i, a, b, ab, ll, c, it->second, per, uv_tol);
        }
    }
    // Kept for every ring of the body until the welds.
    keep.cells.shrink_to_fit();
}

// The self touches of every ring of the body, with the cells each ring's segments pass kept
// for its weld.
VetoedInsertions find_self_touches(const std::vector<std::optional<FacePiece>>& rings,
                                   const std::vector<MeshFace>& faces, const PointCellGrid& grid,
                                   const NearSegmentIndex& near, double w,
                                   std::vector<std::vector<RingNearCells>>& kept) {
    SelfTouchScan touch{grid, near, w};
    touch.budget = std::min<std::size_t>(static_cast<std::size_t>(ring_point_count(rings)) * 8,
                                         std::numeric_limits<std::uint32_t>::max());
    for (std::size_t f = 0; f < rings.size(); ++f) {
        if (!rings[f]) continue;
        const FacePiece& piece = *rings[f];
        const WeldClosure per = periodicity(*faces[f].surface);
        kept[f].resize(1 + hole_pairs(piece));
        touch.scan(piece.outer, piece.outer_points, per, kept[f][0]);
        for (std::size_t h = 0; h < hole_pairs(piece); ++h)
            touch.scan(piece.holes[h], piece.hole_points[h], per, kept[f][1 + h]);
    }
    return std::move(touch.touches);
}

// The keys that both ends of some step of each face's rings carry: the edges the face runs
// along.
FaceEdges face_edges(const std::vector<std::optional<FacePiece>>& rings,
                     const PointEdgeKeys& keys) {
    FaceEdges out;
    std::vector<std::uint64_t> at, next;
    const auto add_ring = [&](std::span<const Vec3> p, std::uint32_t f) {
        const std::size_t n = p.size();
        if (n < 2) return;
        const auto keys_of = [&](const Vec3& q, std::vector<std::uint64_t>& list) {
            list.clear();
            for (const std::uint64_t k : keys.at(point_bits(q))) list.push_back(k);
        };
        keys_of(p[0], at);
        std::optional<std::uint64_t> last;
        for (std::size_t i = 0; i < n; ++i) {
            keys_of(p[(i + 1) % n], next);
            for (const std::uint64_t k : at) {
                if (k == last || std::find(next.begin(), next.end(), k) == next.end()) continue;
                out.add(k, f);
                last = k;
            }
            at.swap(next);
        }
    };
    for (std::size_t f = 0; f < rings.size(); ++f) {
        if (!rings[f]) continue;
        const auto face = static_cast<std::uint32_t>(f);
        add_ring(rings[f]->outer_points, face);
        for (const auto& h : rings[f]->hole_points) add_ring(h, face);
    }
    out.finish();
    return out;
}

std::vector<std::uint64_t> ring_sizes(const FacePiece& piece) {
    std::vector<std::uint64_t> sizes{piece.outer.size()};
    for (std::size_t h = 0; h < hole_pairs(piece); ++h) sizes.push_back(piece.holes[h].size());
    return sizes;
}

void trace_ring_weld(std::size_t f, const FacePiece& piece,
                     const std::vector<std::uint64_t>& before, std::size_t welded, double w) {
    meshdbg_write(fmt::format(
        "[meshdbg face {}] weld: rings {} -> {} (outer first), {} points welded in on "
        "this face, intruder tolerance {}",
        f, fmt_debug_list(before), fmt_debug_list(ring_sizes(piece)), welded, fmt_debug(w)));
    meshdbg_ring_dump("outer after the weld", piece.outer, piece.outer_points);
    for (std::size_t h = 0; h < hole_pairs(piece); ++h) {
        meshdbg_ring_dump(fmt::format("hole {} after the weld", h), piece.holes[h],
                          piece.hole_points[h]);
    }
}

// The points of neighbour rings welded into each ring of face f; the face's kept cells go once
// used.
void weld_face_rings(FacePiece& piece, std::size_t f, RingWeld weld,
                     std::vector<RingNearCells>& kept, WeldedPoints& welded) {
    const std::vector<std::uint64_t> before = ring_sizes(piece);
    const auto add = [&](const WeldedPoints& got) { welded.insert(got.begin(), got.end()); };
    weld.near_cells = &kept[0];
    add(weld_ring(piece.outer, piece.outer_points, weld));
    for (std::size_t h = 0; h < hole_pairs(piece); ++h) {
        weld.near_cells = &kept[1 + h];
        add(weld_ring(piece.holes[h], piece.hole_points[h], weld));
    }
    std::vector<RingNearCells>().swap(kept);
    if (meshdbg_face_selected())
        trace_ring_weld(f, piece, before, welded.size(), weld.weld_distance);
}

}  // namespace

// Snap, re-key, ring point grid, self touches, neighbour keys and the ring welds.
void prepare_rings(std::vector<std::optional<FacePiece>>& rings, const std::vector<MeshFace>& faces,
                   double w, StraightSegments& straight, PointEdgeKeys& keys,
                   std::vector<WeldedPoints>& welded,
                   std::vector<std::pair<Vec3, std::uint64_t>>* log, bool hand_back) {
    {
        const MovedPoints moved = snap_ring_points(rings, std::max(w * 1e-6, 1e-300));
        // The points that moved are known by their new bits, and straight segments follow
        // their ends.
        for (const auto& [from, to] : moved) keys.move_keys(from, point_bits(to));
        if (!moved.empty()) straight = follow_moved_ends(straight, moved);
    }
    // The snap's cells lie in small blocks that the grid's lists would not reuse.
    if (hand_back) platform::release_free_heap();
    const PointCellGrid grid = ring_point_grid(rings, w);
    const NearSegmentIndex near(grid);
    std::vector<std::vector<RingNearCells>> kept(rings.size());
    const VetoedInsertions touches = find_self_touches(rings, faces, grid, near, w, kept);
    // Edges that meet at a point know each other. Only the welds read them: made now, they
    // take the room that the grid's building lists left.
    const EdgeLinks links(keys);
    const FaceEdges edges = face_edges(rings, keys);
    for (std::size_t f = 0; f < rings.size(); ++f) {
        if (!rings[f]) continue;
        set_meshing_face(f);
        RingWeld weld;
        weld.grid = &grid;
        weld.near_index = &near;
        weld.weld_distance = w;
        weld.locked = &straight;
        weld.vetoed = &touches;
        weld.closure = periodicity(*faces[f].surface);
        weld.point_ids = &keys;
        weld.links = &links;
        weld.face_edges = &edges;
        weld.insertions = log;
        weld_face_rings(*rings[f], f, weld, kept[f], welded[f]);
    }
    set_meshing_face(std::nullopt);
}

}  // namespace face_mesher_detail

}  // namespace quillmont
