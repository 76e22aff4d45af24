#include "quillmont-brep/faces/face_mesher.hpp"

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
#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/faces/side_split.hpp"
#include "quillmont-brep/faces/slits.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"
#include "quillmont-brep/fill/filler_handoff.hpp"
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

using PointCells = std::unordered_map<CellKey, std::vector<Vec3>, CellKeyHash>;

CellKey cell_of(const Vec3& p, double s) {
    return {saturating_i64(std::floor(p.x / s)), saturating_i64(std::floor(p.y / s)),
            saturating_i64(std::floor(p.z / s))};
}

// c + d without overflow: a saturated cell is its own neighbour.
std::int64_t cell_step(std::int64_t c, std::int64_t d) {
    if ((d < 0 && c == std::numeric_limits<std::int64_t>::min()) ||
        (d > 0 && c == std::numeric_limits<std::int64_t>::max()))
        return c;
    return c + d;
}

// The count in groups of three digits, as the mesher's texts write their caps (500,000).
std::string digit_groups(std::uint64_t n) {
    std::string s = fmt::format("{}", n);
    for (std::size_t k = s.size(); k > 3; k -= 3) s.insert(k - 3, 1, ',');
    return s;
}

WeldClosure periodicity(const FaceSurface& surface) {
    const SurfaceDomain d = surface.domain();
    const ClosedDirections c = surface.closed_directions();
    WeldClosure w;
    const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
    w.closed_u = c.u && std::isfinite(du) && du != 0.0;
    w.span_u = std::fabs(du);
    w.closed_v = c.v && std::isfinite(dv) && dv != 0.0;
    w.span_v = std::fabs(dv);
    return w;
}

// Rounding half away from zero, as std::round does.
double reduce_period(double x, bool periodic, double period) {
    if (!periodic || !(period > 0.0)) return x;
    return x - std::round(x / period) * period;
}

bool point_bits_less(const PointBits& a, const PointBits& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
}

std::size_t hole_pairs(const FacePiece& p) { return std::min(p.holes.size(), p.hole_points.size()); }

template <typename F>
void for_each_ring_point(std::vector<std::optional<FacePiece>>& rings, F&& f) {
    for (auto& r : rings) {
        if (!r) continue;
        for (Vec3& p : r->outer_points) f(p);
        for (auto& h : r->hole_points) {
            for (Vec3& p : h) f(p);
        }
    }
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
        near.clear();
        for (const std::uint32_t cell : near_cells) {
            const std::span<const Vec3> points = grid.points(cell);
            near.insert(near.end(), points.begin(), points.end());
        }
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
                                   double w, std::vector<std::vector<RingNearCells>>& kept) {
    SelfTouchScan touch{grid, w};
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
    std::vector<std::vector<RingNearCells>> kept(rings.size());
    const VetoedInsertions touches = find_self_touches(rings, faces, grid, w, kept);
    // Edges that meet at a point know each other. Only the welds read them: made now, they
    // take the room that the grid's building lists left.
    const EdgeLinks links(keys);
    for (std::size_t f = 0; f < rings.size(); ++f) {
        if (!rings[f]) continue;
        set_meshing_face(f);
        RingWeld weld;
        weld.grid = &grid;
        weld.weld_distance = w;
        weld.locked = &straight;
        weld.vetoed = &touches;
        weld.closure = periodicity(*faces[f].surface);
        weld.point_ids = &keys;
        weld.links = &links;
        weld.insertions = log;
        weld_face_rings(*rings[f], f, weld, kept[f], welded[f]);
    }
    set_meshing_face(std::nullopt);
}

// Pinch stations sorted and thinned to one per 1e-6 of the scanned range.
std::vector<double> thin_pinches(std::vector<double> xs, double lo, double hi) {
    if (xs.size() <= 1) return xs;
    std::sort(xs.begin(), xs.end());
    std::vector<double> out;
    for (const double x : xs) {
        if (!out.empty() && std::fabs(x - out.back()) <= 1e-6 * (hi - lo)) continue;
        out.push_back(x);
    }
    return out;
}

// The face cut at its pinch stations into pieces.
std::vector<FacePiece> face_pieces(const FaceSurface& surface, const FacePiece& rings,
                                   std::uint64_t face, const WeldedPoints& welded,
                                   std::uint64_t& dropped) {
    const FillerBox box = ring_box(rings.outer);
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (std::size_t k = 0; k < rings.outer.size(); ++k) {
        const Vec3 p = k < rings.outer_points.size()
                           ? rings.outer_points[k]
                           : surface.point(rings.outer[k].x, rings.outer[k].y);
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (rings.outer.empty()) size = 0.0;
    std::vector<double> rows, columns;
    if (size > 0.0 && std::isfinite(size) && !surface.is_plane()) {
        const auto [uk, vk] = surface.interior_knots();
        rows = pinch_scan(box.vmin, box.vmax, box.umin, box.umax, vk, size,
                          [&](double t, double s) { return surface.point(s, t); });
        columns = pinch_scan(box.umin, box.umax, box.vmin, box.vmax, uk, size,
                             [&](double t, double s) { return surface.point(t, s); });
        rows = thin_pinches(std::move(rows), box.vmin, box.vmax);
        columns = thin_pinches(std::move(columns), box.umin, box.umax);
    }
    const bool traced = meshdbg_face_selected();
    if (traced) {
        meshdbg_write(fmt::format(
            "[meshdbg face {}] pinches: box u {:.6f}..{:.6f} v {:.6f}..{:.6f}, size {}; rows (v) "
            "{}, columns (u) {}",
            face, box.umin, box.umax, box.vmin, box.vmax, fmt_debug(size), fmt_debug_list(rows),
            fmt_debug_list(columns)));
    }
    std::vector<FacePiece> pieces;
    if (!rows.empty() || !columns.empty()) {
        auto strips = split_face_strips(surface, rings, true, rows);
        if (!strips) {
            if (traced) {
                meshdbg_write(fmt::format(
                    "[meshdbg face {}] pinches: the row cut is not clean (a ring crosses it "
                    "other than twice, or a hole straddles it) -- meshed whole",
                    face));
            }
            pieces.push_back(rings);
        } else if (!columns.empty()) {
            for (FacePiece& strip : *strips) {
                auto cut = split_face_strips(surface, strip, false, columns);
                if (!cut) {
                    pieces.push_back(std::move(strip));
                } else {
                    for (FacePiece& p : *cut) pieces.push_back(std::move(p));
                }
            }
        } else {
            pieces = std::move(*strips);
        }
    } else {
        pieces.push_back(rings);
    }
    // Slits cut apart; a piece whose cut rings all turn against it leaves nothing.
    {
        const WeldClosure per = periodicity(surface);
        std::vector<FacePiece> split;
        for (FacePiece& p : pieces) {
            std::vector<FacePiece> got = split_piece_at_slits(std::move(p), per, welded);
            if (got.empty()) ++dropped;
            for (FacePiece& g : got) split.push_back(std::move(g));
        }
        pieces = std::move(split);
    }
    if (traced) {
        std::vector<std::uint64_t> sizes;
        for (const FacePiece& p : pieces) sizes.push_back(p.outer.size());
        meshdbg_write(fmt::format("[meshdbg face {}] pieces: {} (outer sizes {})", face,
                                  pieces.size(), fmt_debug_list(sizes)));
    }
    return pieces;
}

// Whether a ring in space encloses area: its vector area is more than 1e-6 of the square of
// its box's largest side (a ring that runs there and back along a curve encloses none).
// Measured in units of that side, so that far-flung corrupt points cannot overflow it.
bool ring_encloses_area(std::span<const Vec3> ring) {
    if (ring.size() < 3) return false;
    Vec3 lo = ring[0], hi = ring[0];
    for (const Vec3& p : ring) {
        lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
        hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
    }
    const double side = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (!(side > 0.0 && std::isfinite(side))) return false;
    const double k = 1.0 / side;
    Vec3 twice{0, 0, 0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        twice = twice + cross((ring[i] - ring[0]) * k, (ring[(i + 1) % ring.size()] - ring[0]) * k);
    }
    return 0.5 * length(twice) > 1e-6;
}

double ring_area(std::span<const Point2> r) {
    double a = 0.0;
    for (std::size_t k = 0; k < r.size(); ++k) {
        const Point2& p = r[k];
        const Point2& q = r[(k + 1) % r.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

// Length of the space polyline through point(u, v) at fixed `fixed` along the other
// direction's stations inside [lo, hi].
double iso_length(const FaceSurface& s, bool along_v, double fixed, double lo, double hi,
                  std::span<const double> stations) {
    std::vector<double> ts{lo};
    for (const double t : stations) {
        if (lo < t && t < hi) ts.push_back(t);
    }
    ts.push_back(hi);
    double len = 0.0;
    Vec3 prev = along_v ? s.point(fixed, ts[0]) : s.point(ts[0], fixed);
    for (std::size_t k = 1; k < ts.size(); ++k) {
        const Vec3 p = along_v ? s.point(fixed, ts[k]) : s.point(ts[k], fixed);
        len += length(p - prev);
        prev = p;
    }
    return std::isfinite(len) ? len : 0.0;
}

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

struct GridRouteResult {
    PieceMesh piece;
    std::size_t nu = 0, nv = 0;
    double covered_trim = 0.0, covered_box = 0.0;
    std::uint64_t capped_grid_nodes = 0;
    bool capped_stations = false;  // a station list stopped at its length or halving cap
};

namespace {

// The piece's station lists along u and v, with cells no longer than the piece is wide, refined
// to the tolerance and thinned to the grid node cap; the caps met go to `out`. None when the
// piece's outer ring has fewer than three points.
std::optional<std::pair<std::vector<double>, std::vector<double>>> piece_stations(
    const FaceSurface& surface, const FacePiece& piece, double t, double max_edge,
    const FillerBox& ob, GridRouteResult& out) {
    const SurfaceDomain dom = surface.domain();
    const auto [uk, vk] = surface.interior_knots();
    const std::vector<double> vseeds = probe_stations(dom.v0, dom.v1);
    const std::vector<double> useeds = probe_stations(dom.u0, dom.u1);
    // Bindings are captured by name: clang 14, which builds the fuzz targets, cannot capture
    // structured bindings.
    // Each list keeps the caps that its own building met.
    StationCaps caps_u, caps_v;
    const auto along_u = [&, &uk = uk](double e) {
        caps_u = {};
        return build_grid_stations(GridDirection::U, dom.u0, dom.u1, uk, e, t, vseeds, surface,
                                   &caps_u);
    };
    const auto along_v = [&, &vk = vk](double e) {
        caps_v = {};
        return build_grid_stations(GridDirection::V, dom.v0, dom.v1, vk, e, t, useeds, surface,
                                   &caps_v);
    };
    std::vector<double> us = along_u(max_edge);
    std::vector<double> vs = along_v(max_edge);
    if (piece.outer.size() < 3) return std::nullopt;
    // Cells no longer than the piece is wide keep long thin faces from turning into slivers.
    {
        double lv[3], lu[3];
        const double fr[3] = {0.25, 0.5, 0.75};
        for (int q = 0; q < 3; ++q) {
            lv[q] = iso_length(surface, true, ob.umin + (ob.umax - ob.umin) * fr[q], ob.vmin,
                               ob.vmax, vs);
            lu[q] = iso_length(surface, false, ob.vmin + (ob.vmax - ob.vmin) * fr[q], ob.umin,
                               ob.umax, us);
        }
        const double Lv = median3(lv[0], lv[1], lv[2]);
        const double Lu = median3(lu[0], lu[1], lu[2]);
        const double cap_u = (2 * t < Lv && (!(max_edge > 0.0) || Lv < max_edge)) ? Lv : max_edge;
        if (cap_u != max_edge) us = along_u(cap_u);
        const double cap_v =
            2 * t < Lu ? (!(max_edge > 0.0) ? Lu : std::min(Lu, max_edge)) : max_edge;
        if (cap_v != max_edge) vs = along_v(cap_v);
    }
    out.capped_stations =
        caps_u.list_cap || caps_u.depth_cap || caps_v.list_cap || caps_v.depth_cap;
    if (t > 0.0) refine_cell_stations(surface, us, vs, t, false, {}, {});
    {
        const std::uint64_t nodes = static_cast<std::uint64_t>(us.size()) * vs.size();
        StationCaps caps;
        std::tie(us, vs) = thin_station_grid(std::move(us), std::move(vs), &caps);
        if (caps.node_cap) out.capped_grid_nodes = nodes;
    }
    out.nu = us.size();
    out.nv = vs.size();
    return std::pair{std::move(us), std::move(vs)};
}

// The filler's points and loops of the piece's rings, every point numbered once.
struct GridRings {
    const FaceSurface& surface;
    ClosedDirections closed;
    double pu, pv;
    std::vector<Point2> points{};
    std::vector<Vec3> world{};
    std::vector<std::vector<std::uint64_t>> loops{};

    // A space point repeated around a pole is trusted only at its best-fitting occurrence and
    // at seam copies of it; the others take the surface point at their parameters, unless the
    // surface already puts them there up to rounding: a fresh evaluation would only move a
    // vertex that the neighbour face shares off its bits. Whether any point repeats.
    bool trusted_points(std::span<const Point2> q, std::span<const Vec3> p,
                        std::vector<std::uint8_t>& trusted) const {
        const std::size_t k = trusted.size();
        bool repeats = false;
        std::unordered_map<PointBits, std::size_t, FaceKeyHash> best;
        std::vector<double> dev(k);
        for (std::size_t i = 0; i < k; ++i) {
            dev[i] = length(surface.point(q[i].x, q[i].y) - p[i]);
            const auto [it, fresh] = best.try_emplace(point_bits(p[i]), i);
            if (!fresh) {
                repeats = true;
                if (dev[i] < dev[it->second]) it->second = i;
            }
        }
        if (!repeats) return false;
        for (std::size_t i = 0; i < k; ++i) {
            const std::size_t j = best[point_bits(p[i])];
            if (i == j) continue;
            const double du = std::fabs(q[i].x - q[j].x), dv = std::fabs(q[i].y - q[j].y);
            const bool seam_u = closed.u && pu != 0.0 && du > 0.5 * pu &&
                                dv <= 0.001 * std::max(pv, 1e-12) &&
                                std::fabs(du - pu) <= 0.001 * pu;
            const bool seam_v = closed.v && pv != 0.0 && dv > 0.5 * pv &&
                                du <= 0.001 * std::max(pu, 1e-12) &&
                                std::fabs(dv - pv) <= 0.001 * pv;
            const bool on_surface = dev[i] <= 1e-9 * std::max(1.0, length(p[i]));
            trusted[i] = (seam_u || seam_v || on_surface) ? 1 : 0;
        }
        return true;
    }

    void add_ring(std::span<const Point2> q, std::span<const Vec3> p) {
        if (q.size() < 3) return;
        const std::size_t k = std::min(q.size(), p.size());
        std::vector<std::uint8_t> trusted(k, 1);
        const bool repeats = trusted_points(q, p, trusted);
        std::vector<std::uint64_t> loop;
        for (std::size_t i = 0; i < q.size(); ++i) {
            loop.push_back(points.size());
            points.push_back(q[i]);
            world.push_back(i < k && (!repeats || trusted[i]) ? p[i]
                                                              : surface.point(q[i].x, q[i].y));
        }
        loops.push_back(std::move(loop));
    }
};

// The stations within the piece's box, periodic copies included and wide gaps filled, then held
// to the node cap again: filling can give each list up to twice its thinned length, and a ring
// that spans many periods repeats the stations per period, or a face stretched far in space
// fills millions of interior points.
void stations_over_piece(const FaceSurface& surface, const FillerBox& ob, std::vector<double>& us,
                         std::vector<double>& vs, GridRouteResult& out) {
    const SurfaceDomain dom = surface.domain();
    const ClosedDirections closed = surface.closed_directions();
    const auto chain = [](std::span<const double> st, double lo, double hi, double d0, double d1,
                          bool cl) {
        std::vector<double> r = periodic_stations(st, d0, d1, cl, lo, hi);
        r = interior_stations(r, lo, hi);
        return fill_stations(r, lo, hi);
    };
    us = chain(us, ob.umin, ob.umax, dom.u0, dom.u1, closed.u);
    vs = chain(vs, ob.vmin, ob.vmax, dom.v0, dom.v1, closed.v);
    const std::uint64_t nodes = static_cast<std::uint64_t>(us.size()) * vs.size();
    StationCaps caps;
    std::tie(us, vs) = thin_station_grid(std::move(us), std::move(vs), &caps);
    if (caps.node_cap && out.capped_grid_nodes == 0) out.capped_grid_nodes = nodes;
}

// Coverage figures of the trace: the triangles' area over the trim's, and their box's over the
// outer ring's.
void grid_coverage(const FacePiece& piece, const FillerBox& ob, const std::vector<Point2>& points,
                   const std::vector<IndexTriangle>& tris, GridRouteResult& out) {
    double tri_area = 0.0;
    FillerBox tb{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
    for (const auto& tr : tris) {
        const Point2 a = points[tr[0]], b = points[tr[1]], c = points[tr[2]];
        tri_area += 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        for (const Point2& p : {a, b, c}) {
            tb.umin = std::min(tb.umin, p.x);
            tb.umax = std::max(tb.umax, p.x);
            tb.vmin = std::min(tb.vmin, p.y);
            tb.vmax = std::max(tb.vmax, p.y);
        }
    }
    double trim = std::fabs(ring_area(piece.outer));
    for (std::size_t h = 0; h < hole_pairs(piece); ++h)
        trim -= std::fabs(ring_area(piece.holes[h]));
    trim = std::max(trim, 0.0);
    out.covered_trim = trim == 0.0 ? 1.0 : tri_area / trim;
    const double boxa = std::max(ob.vmax - ob.vmin, 0.0) * std::max(ob.umax - ob.umin, 0.0);
    out.covered_box = boxa == 0.0 ? 1.0 : (tb.umax - tb.umin) * (tb.vmax - tb.vmin) / boxa;
}

}  // namespace

GridRouteResult grid_route(const FaceSurface& surface, const FacePiece& piece, double t,
                           double max_edge, std::uint8_t filler_mode) {
    GridRouteResult out;
    const FillerBox ob = ring_box(piece.outer);
    auto stations = piece_stations(surface, piece, t, max_edge, ob, out);
    if (!stations) return out;
    auto& [us, vs] = *stations;
    const SurfaceDomain dom = surface.domain();
    GridRings rings{surface, surface.closed_directions(), std::fabs(dom.u1 - dom.u0),
                    std::fabs(dom.v1 - dom.v0)};
    rings.add_ring(piece.outer, piece.outer_points);
    if (rings.loops.empty()) return out;
    for (std::size_t h = 0; h < hole_pairs(piece); ++h)
        rings.add_ring(piece.holes[h], piece.hole_points[h]);
    stations_over_piece(surface, ob, us, vs, out);
    append_interior_stations(surface, rings.points, rings.world, rings.loops, ob, us, vs, t, false);
    const auto tris =
        constrained_filler(surface, rings.points, rings.world, rings.loops, ob, us, vs);
    if (tris.empty()) return out;
    if (meshdbg_face_selected()) grid_coverage(piece, ob, rings.points, tris, out);
    out.piece = assemble_piece_mesh(surface, rings.points, std::move(rings.world), tris,
                                    filler_mode, false);
    return out;
}

}  // namespace face_mesher_detail

std::uint64_t face_mesh_budget(std::uint64_t faces) {
    const std::uint64_t per =
        faces > std::numeric_limits<std::uint64_t>::max() / kFaceMeshBudgetPerFace
            ? std::numeric_limits<std::uint64_t>::max()
            : faces * kFaceMeshBudgetPerFace;
    return std::max(per, kFaceMeshBudgetFloor);
}

std::size_t mesh_bytes(const Mesh& m) {
    return m.positions.size() * sizeof(Vec3) + m.normals.size() * sizeof(Vec3) +
           m.uvs.size() * sizeof(Point2) + m.colors.size() * sizeof(Rgba) +
           m.indices.size() * sizeof(std::uint32_t);
}

namespace {

// Free heap pages are handed back for a body of kReleaseFrom or more, and during its join after
// every kReleaseStep freed: the joined lists fill fresh pages as fast as the parts free theirs,
// so that what is freed and not yet handed back adds to the join's peak. In a process that has
// held larger documents before, freed blocks lie among free pages already handed back and do
// not go to the top of the heap: what a body frees stays resident until handed back.
constexpr std::size_t kReleaseFrom = std::size_t{1} << 16;
constexpr std::size_t kReleaseStep = std::size_t{1} << 17;

}  // namespace

bool hands_heap_back(std::size_t bytes) { return bytes >= kReleaseFrom; }

Mesh join_meshes(std::vector<Mesh>& parts) {
    // The joined lists are reserved whole and filled part by part, each part freed as copied:
    // room not yet written takes no pages. The parts lie scattered among the blocks that the
    // meshing freed, so their pages stay resident once free unless handed back; for a body of
    // some size that is done before the copy and after every eighth of a megabyte freed, else
    // the joined lists would come on top of them.
    std::size_t vertices = 0, normals = 0, uvs = 0, colour_room = 0, indices = 0, bytes = 0;
    bool coloured = false;
    for (const Mesh& m : parts) {
        mesh_check_vertex_room(vertices, m.positions.size());
        vertices += m.positions.size();
        normals += m.normals.size();
        uvs += m.uvs.size();
        colour_room += std::max(m.positions.size(), m.colors.size());
        indices += m.indices.size();
        coloured = coloured || !m.colors.empty();
        bytes += mesh_bytes(m);
    }
    Mesh out;
    out.positions.reserve(vertices);
    out.normals.reserve(normals);
    out.uvs.reserve(uvs);
    if (coloured) out.colors.reserve(colour_room);
    out.indices.reserve(indices);
    const bool release = hands_heap_back(bytes);
    if (release) platform::release_free_heap();
    std::size_t freed = 0;
    for (Mesh& m : parts) {
        mesh_append(out, m);
        freed += mesh_bytes(m);
        m = Mesh{};
        if (release && freed >= kReleaseStep) {
            platform::release_free_heap();
            freed = 0;
        }
    }
    return out;
}

std::pair<double, double> piece_ratios(const FaceSurface& surface, std::span<const Point2> outer) {
    const SurfaceDomain dom = surface.domain();
    const double du = std::fabs(dom.u1 - dom.u0), dv = std::fabs(dom.v1 - dom.v0);
    double area_ratio = 0.0;
    if (du * dv > 0.0 && std::min(du, dv) >= 1e-6 * std::max({du, dv, 1e-300}))
        area_ratio = std::fabs(face_mesher_detail::ring_area(outer)) / (du * dv);
    double thick = 0.0;
    const std::size_t n = outer.size();
    if (n >= 2) {
        Point2 m{0, 0};
        for (const Point2& p : outer) m = m + p;
        m = m * (1.0 / static_cast<double>(n));
        double sxx = 0, sxy = 0, syy = 0;
        for (const Point2& p : outer) {
            const Point2 d = p - m;
            sxx += d.x * d.x;
            sxy += d.x * d.y;
            syy += d.y * d.y;
        }
        Point2 e;
        if (sxy != 0.0) {
            const double h = (sxx - syy) / 2;
            e = {std::sqrt(h * h + sxy * sxy) + (sxx + syy) / 2 - syy, sxy};
        } else {
            e = syy <= sxx ? Point2{1, 0} : Point2{0, 1};
        }
        const double le = std::hypot(e.x, e.y);
        if (std::isfinite(le) && le > 0.0) {
            e = e * (1.0 / le);
            double amin = std::numeric_limits<double>::infinity(), amax = -amin;
            double bmin = amin, bmax = -amin;
            for (const Point2& p : outer) {
                const Point2 d = p - m;
                const double a = e.x * d.x + e.y * d.y;
                const double b = d.y * e.x - d.x * e.y;
                amin = std::min(amin, a);
                amax = std::max(amax, a);
                bmin = std::min(bmin, b);
                bmax = std::max(bmax, b);
            }
            const double a = amax - amin, b = bmax - bmin;
            thick = std::min(a, b) / std::max({a, b, 1e-300});
        }
    }
    return {area_ratio, thick};
}

namespace face_mesher_detail {

// The piece weld with the ring points held apart: a ring point only joins a survivor at its
// own bits, every other vertex the nearest survivor within the tolerance (its own cell first),
// and a triangle drops when two corners join one survivor.
void weld_keeping_ring_points(Mesh& piece, double tolerance, const WeldedPoints& ring) {
    const std::size_t k = piece.positions.size();
    const double t = tolerance > 1e-12 ? tolerance : 1e-12;
    Vec3 o{};
    for (const Vec3& q : piece.positions) {
        if (is_finite(q)) {
            o = q;
            break;
        }
    }
    const auto cell_at = [&](const Vec3& p) {
        return CellKey{saturate_cast<std::int64_t>(std::round((p.x - o.x) / t)),
                       saturate_cast<std::int64_t>(std::round((p.y - o.y) / t)),
                       saturate_cast<std::int64_t>(std::round((p.z - o.z) / t))};
    };
    const bool normals_ok = piece.normals.size() == k;
    const bool uvs_ok = piece.uvs.size() == k;
    const bool colors_ok = piece.colors.size() == k;
    Mesh out;
    out.uv_tag = piece.uv_tag;
    PointCells cells;  // survivors' positions per cell
    std::unordered_map<PointBits, std::uint32_t, FaceKeyHash> survivor_at;
    std::vector<std::uint32_t> survivor_of(k);
    for (std::size_t v = 0; v < k; ++v) {
        const Vec3& p = piece.positions[v];
        std::optional<std::uint32_t> s;
        if (const auto it = survivor_at.find(point_bits(p)); it != survivor_at.end()) {
            s = it->second;
        } else if (is_finite(p) && !ring.contains(point_bits(p))) {
            const CellKey c = cell_at(p);
            double best = INFINITY;
            for (int pass = 0; pass < 2 && !s; ++pass) {
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    for (std::int64_t dy = -1; dy <= 1; ++dy) {
                        for (std::int64_t dz = -1; dz <= 1; ++dz) {
                            const bool home = dx == 0 && dy == 0 && dz == 0;
                            if (pass == 0 && !home) continue;
                            const auto it = cells.find(
                                {cell_step(c.x, dx), cell_step(c.y, dy), cell_step(c.z, dz)});
                            if (it == cells.end()) continue;
                            for (const Vec3& q : it->second) {
                                const double d = distance(p, q);
                                if (!(pass == 0 || d <= t) || !(d < best)) continue;
                                best = d;
                                s = survivor_at.at(point_bits(q));
                            }
                        }
                    }
                }
            }
        }
        if (!s) {
            s = static_cast<std::uint32_t>(out.positions.size());
            out.positions.push_back(p);
            if (normals_ok) out.normals.push_back(piece.normals[v]);
            if (uvs_ok) out.uvs.push_back(piece.uvs[v]);
            if (colors_ok) out.colors.push_back(piece.colors[v]);
            survivor_at.emplace(point_bits(p), *s);
            if (is_finite(p)) cells[cell_at(p)].push_back(p);
        }
        survivor_of[v] = *s;
    }
    for (std::size_t tri = 0; tri < piece.indices.size() / 3; ++tri) {
        std::uint32_t sv[3];
        for (int q = 0; q < 3; ++q) {
            const std::uint32_t i = piece.indices[3 * tri + q];
            if (i >= k)
                throw InternalFault("piece weld: a triangle index lies beyond the positions");
            sv[q] = survivor_of[i];
        }
        if (sv[0] != sv[1] && sv[1] != sv[2] && sv[0] != sv[2])
            out.indices.insert(out.indices.end(), {sv[0], sv[1], sv[2]});
    }
    piece = std::move(out);
}

}  // namespace face_mesher_detail

void finish_piece(Mesh& piece, bool reversed, const WeldedPoints* ring_points) {
    if (reversed) mesh_flip(piece);
    double side = 0.0;
    if (!piece.positions.empty()) {
        Vec3 lo = piece.positions[0], hi = lo;
        for (const Vec3& p : piece.positions) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        side = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    }
    // The weld writes a new piece beside the one it reads, which is kept as it was for the
    // checks below: a copy taken first would make three at once.
    Mesh before = std::move(piece);
    piece = mesh_welded(before, 1e-6 * side);
    // A ring point that a neighbour face holds too stays in that face's mesh as it is, also
    // where two of them lie closer than this weld distance (a wedge thinner than it): merged
    // away here it would open a crack.
    if (ring_points && !ring_points->empty()) {
        // Survivors keep their bits, so a held point was lost when one that the piece had
        // before the weld is no survivor's.
        PointBitsIndex held;
        for (const Vec3& p : before.positions) {
            const PointBits b = point_bits(p);
            bool fresh = false;
            if (ring_points->contains(b)) held.insert(b, fresh);
        }
        std::vector<std::uint8_t> survives(held.size(), 0);
        std::size_t surviving = 0;
        for (std::size_t v = 0; v < piece.positions.size() && surviving < held.size(); ++v) {
            const std::uint32_t id = held.find(point_bits(piece.positions[v]));
            if (id != PointBitsIndex::kNone && !survives[id]) {
                survives[id] = 1;
                ++surviving;
            }
        }
        if (surviving != held.size()) {
            piece = before;
            face_mesher_detail::weld_keeping_ring_points(piece, 1e-6 * side, *ring_points);
        }
    }
    const std::size_t welded_count = piece.positions.size();
    split_pole_normals(piece, before);
    // The passes below work on the welded piece alone.
    before = Mesh{};
    drop_degenerate_pole_triangles(piece, welded_count);
    orient_piece_sheets(piece);
    pole_vertex_adjacency_pass(piece);
}

namespace {

constexpr std::uint32_t kNoSheetTriangle = std::numeric_limits<std::uint32_t>::max();

// Each triangle side learns the one other triangle across it, or none (kNoSheetTriangle): the
// sides are bucketed by their lower vertex (a counting sort), and each bucket's few sides
// grouped by their upper vertex. Only a side that exactly two triangles use joins them.
std::vector<std::uint32_t> triangles_across(const Mesh& piece, std::size_t nt) {
    struct Use {
        std::uint32_t upper;
        std::uint32_t triangle;
        std::uint32_t side;  // 3 × triangle + the side's first corner
    };
    const auto& ix = piece.indices;
    const std::size_t nv = piece.positions.size();
    std::vector<std::uint32_t> across(3 * nt, kNoSheetTriangle);
    std::vector<std::size_t> first(nv + 1, 0);
    for (std::size_t t = 0; t < nt; ++t) {
        for (std::uint32_t e = 0; e < 3; ++e) {
            const std::uint32_t a = ix[3 * t + e], b = ix[3 * t + (e + 1) % 3];
            if (a != b) ++first[std::min(a, b) + 1];
        }
    }
    for (std::size_t v = 0; v < nv; ++v) first[v + 1] += first[v];
    std::vector<Use> uses(first[nv]);
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t t = 0; t < nt; ++t) {
            for (std::uint32_t e = 0; e < 3; ++e) {
                const std::uint32_t a = ix[3 * t + e], b = ix[3 * t + (e + 1) % 3];
                if (a != b) uses[fill[std::min(a, b)]++] = {std::max(a, b), t, 3 * t + e};
            }
        }
    }
    for (std::size_t v = 0; v < nv; ++v) {
        // Grouped by upper vertex. Only pairs are read, and a pair sets its two sides alike in
        // either order, so no order within a group counts. Most buckets hold a handful.
        if (first[v + 1] - first[v] > 16) {
            std::sort(uses.begin() + static_cast<std::ptrdiff_t>(first[v]),
                      uses.begin() + static_cast<std::ptrdiff_t>(first[v + 1]),
                      [](const Use& x, const Use& y) { return x.upper < y.upper; });
        } else {
            for (std::size_t i = first[v] + 1; i < first[v + 1]; ++i) {
                const Use u = uses[i];
                std::size_t j = i;
                for (; j > first[v] && uses[j - 1].upper > u.upper; --j) uses[j] = uses[j - 1];
                uses[j] = u;
            }
        }
        for (std::size_t lo = first[v]; lo < first[v + 1];) {
            std::size_t hi = lo + 1;
            while (hi < first[v + 1] && uses[hi].upper == uses[lo].upper) ++hi;
            if (hi - lo == 2) {
                across[uses[lo].side] = uses[lo + 1].triangle;
                across[uses[lo + 1].side] = uses[lo].triangle;
            }
            lo = hi;
        }
    }
    return across;
}

// Each triangle's sheet, numbered in the order of their first triangles.
std::vector<std::uint32_t> number_sheets(const std::vector<std::uint32_t>& across, std::size_t nt,
                                         std::size_t& sheets) {
    std::vector<std::uint32_t> sheet(nt, kNoSheetTriangle);
    std::vector<std::uint32_t> stack;
    std::uint32_t next = 0;
    for (std::uint32_t s = 0; s < nt; ++s) {
        if (sheet[s] != kNoSheetTriangle) continue;
        const std::uint32_t id = next++;
        sheet[s] = id;
        stack.assign(1, s);
        while (!stack.empty()) {
            const std::uint32_t t = stack.back();
            stack.pop_back();
            for (std::uint32_t e = 0; e < 3; ++e) {
                const std::uint32_t o = across[3 * t + e];
                if (o == kNoSheetTriangle) continue;
                if (sheet[o] == kNoSheetTriangle) {
                    sheet[o] = id;
                    stack.push_back(o);
                }
            }
        }
    }
    sheets = next;
    return sheet;
}

// How each sheet's triangles face against their vertex normals: the sum of the cosines and of
// the dot products, over the triangles not too small to tell.
struct SheetAgreement {
    std::vector<double> cos_sum, dot_sum;
    std::vector<std::uint64_t> cos_count;
};

SheetAgreement sheet_agreement(const Mesh& piece, const std::vector<std::uint32_t>& sheet,
                               std::size_t ns) {
    const std::size_t nt = sheet.size();
    SheetAgreement a{std::vector<double>(ns, 0.0), std::vector<double>(ns, 0.0),
                     std::vector<std::uint64_t>(ns, 0)};
    if (piece.normals.size() != piece.positions.size()) return a;
    std::vector<std::pair<Vec3, Vec3>> tn(nt);
    double mx = 0.0;
    for (std::uint32_t t = 0; t < nt; ++t) {
        tn[t] = triangle_normals(piece, t);
        mx = std::max(mx, length(tn[t].first));
    }
    for (std::uint32_t t = 0; t < nt; ++t) {
        const auto& [n, N] = tn[t];
        const double ln = length(n), lN2 = dot(N, N);
        if ((ln > 1e-9 * mx || ln != ln) && lN2 != 0.0) {
            a.cos_sum[sheet[t]] += dot(n, N) / (ln * std::sqrt(lN2));
            a.dot_sum[sheet[t]] += dot(n, N);
            ++a.cos_count[sheet[t]];
        }
    }
    return a;
}

// A sheet turns when its mean cosine is clearly against, or, with no clear mean, its dot
// products sum against.
std::vector<std::uint8_t> turned_sheets(const SheetAgreement& a, std::size_t ns) {
    std::vector<std::uint8_t> turned(ns, 0);
    for (std::size_t s = 0; s < ns; ++s) {
        const double mean =
            a.cos_count[s] ? a.cos_sum[s] / static_cast<double>(a.cos_count[s]) : 0.0;
        if (a.cos_count[s] > 0 && mean <= -0.1) {
            turned[s] = 1;
        } else if (a.cos_count[s] > 0 && mean >= 0.1) {
            turned[s] = 0;
        } else {
            turned[s] = a.dot_sum[s] < 0.0 ? 1 : 0;
        }
    }
    return turned;
}

void trace_sheets(const SheetAgreement& a, const std::vector<std::uint64_t>& counts,
                  const std::vector<std::uint8_t>& turned, std::size_t nt) {
    const std::size_t ns = counts.size();
    std::uint64_t turned_tris = 0;
    for (std::size_t s = 0; s < ns; ++s) {
        if (turned[s]) turned_tris += counts[s];
    }
    std::vector<std::string> means;
    for (std::size_t s = 0; s < ns; ++s) {
        means.push_back(fmt::format(
            "{:+.2f}",
            a.cos_sum[s] / static_cast<double>(std::max<std::uint64_t>(a.cos_count[s], 1))));
    }
    meshdbg_write(fmt::format(
        "[meshdbg face {}] winding: {} sheet(s) over {} triangles, counts {}, mean cosines {} "
        "(turned under -{}); {} triangles turned",
        *meshing_face(), ns, nt, fmt_debug_list(counts), fmt_debug_list(means), "0.1",
        turned_tris));
}

}  // namespace

void orient_piece_sheets(Mesh& piece) {
    const std::size_t nt = piece.indices.size() / 3;
    if (nt == 0) return;
    const std::size_t nv = piece.positions.size();
    for (const std::uint32_t i : piece.indices) {
        if (i >= nv)
            throw InternalFault("orient_piece_sheets: a triangle index lies beyond the positions");
    }
    // Sheets: triangles joined through edges that exactly two triangles use. The side buckets go
    // before the sheets are walked, and the links across sides once the sheets are numbered.
    std::size_t ns = 0;
    const std::vector<std::uint32_t> sheet = number_sheets(triangles_across(piece, nt), nt, ns);
    std::vector<std::uint64_t> counts(ns, 0);
    for (std::uint32_t t = 0; t < nt; ++t) ++counts[sheet[t]];
    const SheetAgreement agreement = sheet_agreement(piece, sheet, ns);
    const std::vector<std::uint8_t> turned = turned_sheets(agreement, ns);
    if (meshdbg_face_selected()) trace_sheets(agreement, counts, turned, nt);
    for (std::uint32_t t = 0; t < nt; ++t) {
        if (turned[sheet[t]]) std::swap(piece.indices[3 * t + 1], piece.indices[3 * t + 2]);
    }
}

namespace face_mesher_detail {

// The face's ring points that no corner of its triangles (from triangle `first` on) comes
// within reach of: a part of the face that the pieces' meshes left out.
std::size_t ring_points_unmeshed(const FacePiece& rings, const Mesh& body, std::size_t first,
                                 double reach) {
    if (!(reach > 0.0) || !std::isfinite(reach)) return 0;
    // Ring points are mostly triangle corners bit for bit; only the rest are looked up by
    // distance, and the corner grid is built only when some are left.
    PointBitsIndex ring(rings.outer_points.size());
    const auto add = [&ring](const Vec3& p) {
        bool fresh = false;
        ring.insert(point_bits(p), fresh);
    };
    for (const Vec3& p : rings.outer_points) add(p);
    for (const auto& hole : rings.hole_points) {
        for (const Vec3& p : hole) add(p);
    }
    std::vector<std::uint8_t> met(ring.size(), 0);  // by a triangle corner
    std::size_t open = ring.size();
    for (std::size_t i = 3 * first; i < body.indices.size() && open != 0; ++i) {
        const std::uint32_t id = ring.find(point_bits(body.positions.at(body.indices[i])));
        if (id != PointBitsIndex::kNone && !met[id]) {
            met[id] = 1;
            --open;
        }
    }
    if (open == 0) return 0;
    std::vector<Vec3> corner_points;
    corner_points.reserve(body.indices.size() - std::min(body.indices.size(), 3 * first));
    for (std::size_t i = 3 * first; i < body.indices.size(); ++i)
        corner_points.push_back(body.positions.at(body.indices[i]));
    const PointCellGrid corners(reach, corner_points);
    const auto reached = [&](const Vec3& p) {
        const CellKey c = corners.key_of(p);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const std::uint32_t cell =
                        corners.find({cell_step(c.x, dx), cell_step(c.y, dy), cell_step(c.z, dz)});
                    if (cell == PointCellGrid::kNone) continue;
                    for (const Vec3& q : corners.points(cell)) {
                        if (length(q - p) <= reach) return true;
                    }
                }
            }
        }
        return false;
    };
    const auto lost = [&](const Vec3& p) {
        return met[ring.find(point_bits(p))] || reached(p) ? 0 : 1;
    };
    std::size_t n = 0;
    for (const Vec3& p : rings.outer_points) n += lost(p);
    for (const auto& hole : rings.hole_points) {
        for (const Vec3& p : hole) n += lost(p);
    }
    return n;
}

}  // namespace face_mesher_detail

namespace face_mesher_detail {
namespace {

// What a face's pieces add up to: the pieces the cut at slits left empty and those refused as
// degenerate, their area over the domain's, and the caps their routes met.
struct FaceTally {
    std::uint64_t dropped = 0;
    std::uint64_t refused = 0;
    double face_area = 0.0;
    std::uint64_t capped_nodes = 0;
    bool capped_stations = false;
};

// The state that the stages of one face_mesher call share, in the order they fill it.
struct BodyMeshing {
    const std::vector<MeshFace>& faces;
    double tolerance;
    std::uint8_t route;
    std::uint8_t filler_mode;
    const FaceMeshOptions& options;
    FaceMeshResult result;
    std::size_t nf;
    StraightSegments straight;
    PointEdgeKeys keys;
    double size;
    double w;
    double filler_tol;
    double edge;
    std::uint64_t budget;
    bool exporting;
    std::vector<std::optional<FacePiece>> rings;
    std::vector<std::uint8_t> trimmed;
    std::vector<WeldedPoints> welded;
    std::vector<std::pair<Vec3, std::uint64_t>> log;
    // Ring points that two or more faces hold: the points a piece weld must not lose. Held
    // through all the faces' meshing, so as one sorted list rather than a node per point.
    std::vector<PointBits> shared_ring_points;
    // Each face keeps its own mesh until the body's can be built once at its size: growing the
    // body face by face holds old and new lists at once and touches about three times its size
    // in fresh pages.
    std::vector<Mesh> face_meshes;
    std::uint64_t triangles = 0;
    std::size_t meshed_bytes = 0;
    bool budget_reported = false;

    BodyMeshing(const std::vector<MeshFace>& faces_, double tolerance_, double max_edge,
                std::uint8_t route_, std::uint8_t filler_mode_, const FaceMeshOptions& options_)
        : faces(faces_),
          tolerance(tolerance_),
          route(route_),
          filler_mode(filler_mode_),
          options(options_),
          nf(faces_.size()) {
        size = options.present ? options.size : 0.0;
        w = 0.11 * tolerance;
        filler_tol = std::max(tolerance, 1e-9);
        edge = max_edge;
        if (size > 0.0) {
            const double s = size * 0.7071067811865476;
            edge = max_edge > 0.0 ? std::min(max_edge, s) : s;
        }
        budget = face_mesh_budget(nf);
        exporting = options.present && options.export_map;
    }

    void read_loops();
    std::size_t ring_bytes() const;
    void hand_loops_back(bool hand_back);
    void weld_rings(bool hand_back);
    void gather_shared_ring_points();
    void mesh_face(std::size_t f);
    void finish_body();

private:
    void face_done(std::size_t f) const {
        if (options.release_face) options.release_face(f);
    }
    bool face_named(std::size_t f) const {
        return std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                           [&](const FaceMeshDiagnostic& d) { return d.face == f; });
    }
    PieceMesh route_piece(std::size_t f, const FacePiece& piece, bool traced,
                          std::uint64_t& capped_nodes, bool& capped_stations) const;
    void finish_face_piece(std::size_t f, const FacePiece& piece, PieceMesh& pm, Mesh& face_mesh,
                           bool& first_piece);
    bool passed_over(std::size_t f, bool traced);
    void mesh_pieces(std::size_t f, const std::vector<FacePiece>& pieces, bool traced,
                     FaceTally& tally, Mesh& face_mesh);
    void tell_face_outcome(std::size_t f, std::size_t made, std::size_t pieces,
                           const FaceTally& tally, const Mesh& face_mesh);
    void keep_face_mesh(Mesh& face_mesh);
};

// Every face's loops read into rings, the faces' diagnostics kept.
void BodyMeshing::read_loops() {
    const LoopReadingState state{&result.edge_locks, &straight, &keys};
    rings.resize(nf);
    trimmed.assign(nf, 0);
    for (std::size_t f = 0; f < nf; ++f) {
        set_meshing_face(f);
        trimmed[f] = std::any_of(faces[f].loops.begin(), faces[f].loops.end(),
                                 [](const MeshLoop& l) { return !l.trims.empty(); });
        if (!faces[f].surface) continue;
        auto read = read_face_loops(faces[f], *faces[f].surface, tolerance, state, size);
        if (!read) {
            result.diagnostics.push_back({f, read.error()});
            continue;
        }
        if (!*read) continue;
        FaceRings& fr = **read;
        for (std::string& d : fr.diagnostics) result.diagnostics.push_back({f, std::move(d)});
        rings[f] = FacePiece{std::move(fr.outer_uv), std::move(fr.outer_world),
                             std::move(fr.holes_uv), std::move(fr.holes_world)};
        // Every face's rings are held until the welds, which the reading's room to spare would
        // only add to.
        FacePiece& held = *rings[f];
        held.outer.shrink_to_fit();
        held.outer_points.shrink_to_fit();
        for (auto& h : held.holes) h.shrink_to_fit();
        for (auto& h : held.hole_points) h.shrink_to_fit();
    }
    set_meshing_face(std::nullopt);
}

std::size_t BodyMeshing::ring_bytes() const {
    std::size_t bytes = 0;
    for (const auto& r : rings) {
        if (!r) continue;
        bytes += r->outer_points.size() * (sizeof(Vec3) + sizeof(Point2));
        for (const auto& h : r->hole_points) bytes += h.size() * (sizeof(Vec3) + sizeof(Point2));
    }
    return bytes;
}

// The faces' loops are not read from here on: the caller takes back the trims and the edge
// locks.
void BodyMeshing::hand_loops_back(bool hand_back) {
    if (options.release_trims) options.release_trims();
    if (options.take_edge_locks) {
        options.take_edge_locks(std::move(result.edge_locks));
        result.edge_locks.clear();
    }
    // The trim jobs and their samples went just now, in blocks among the rings; the ring
    // preparation's grid and cells would come on top of their pages. The rings were read among
    // those blocks and would keep many of their pages resident: copied into the freed blocks
    // first, they leave their old places free with the trims' and more whole pages go back.
    if (hand_back) {
        for (auto& r : rings) {
            if (r) *r = FacePiece{r->outer, r->outer_points, r->holes, r->hole_points};
        }
        platform::release_free_heap();
    }
}

void BodyMeshing::weld_rings(bool hand_back) {
    welded.resize(nf);
    prepare_rings(rings, faces, w, straight, keys, welded, exporting ? &log : nullptr, hand_back);
    // Only the loop reading and the ring preparation read these; the keys go on to the export.
    StraightSegments().swap(straight);
    if (!exporting) keys = PointEdgeKeys();
    // So do the grid, the cells and the keys, where the table of the shared ring points would
    // not fit.
    if (hand_back) platform::release_free_heap();
}

void BodyMeshing::gather_shared_ring_points() {
    // Each distinct ring point once, where the rings hold it (they stay put here), with the
    // first face that holds it.
    struct FirstFace {
        const Vec3* point;
        std::size_t face;  // kShared once a second face holds it
    };
    constexpr std::size_t kShared = std::numeric_limits<std::size_t>::max();
    std::size_t count = 0;
    for_each_ring_point(rings, [&](Vec3&) { ++count; });
    std::vector<FirstFace> first_face;
    first_face.reserve(count);
    detail::IdTable table(count);
    const FaceKeyHash hash;
    std::size_t shared = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        if (!rings[f]) continue;
        const auto note = [&](const Vec3& p) {
            const PointBits bits = point_bits(p);
            const std::uint64_t h = hash(bits);
            const std::uint32_t id = table.find(
                h, [&](std::uint32_t i) { return point_bits(*first_face[i].point) == bits; });
            if (id == detail::IdTable::kNone) {
                table.insert(h, first_face.size());
                first_face.push_back({&p, f});
            } else if (first_face[id].face != f && first_face[id].face != kShared) {
                first_face[id].face = kShared;
                ++shared;
            }
        };
        for (const Vec3& p : rings[f]->outer_points) note(p);
        for (const auto& h : rings[f]->hole_points) {
            for (const Vec3& p : h) note(p);
        }
    }
    shared_ring_points.reserve(shared);
    for (const FirstFace& e : first_face) {
        if (e.face == kShared) shared_ring_points.push_back(point_bits(*e.point));
    }
    std::sort(shared_ring_points.begin(), shared_ring_points.end(), point_bits_less);
}

// A piece on its route: the filler for a flat piece or when every piece goes there, else the
// station grid where the surface wants one, the constrained filler when the grid gives nothing
// or the surface is not grid-meshable.
PieceMesh BodyMeshing::route_piece(std::size_t f, const FacePiece& piece, bool traced,
                                   std::uint64_t& capped_nodes, bool& capped_stations) const {
    const FaceSurface& surface = *faces[f].surface;
    std::vector<std::vector<Point2>> uv_rings{piece.outer};
    std::vector<FillerRing> holes;
    for (std::size_t h = 0; h < hole_pairs(piece); ++h) {
        uv_rings.push_back(piece.holes[h]);
        holes.push_back({piece.holes[h], piece.hole_points[h]});
    }
    const bool flat = face_normals_agree(surface, uv_rings, 0.9993);
    const FillerRing outer{piece.outer, piece.outer_points};
    PieceMesh pm;
    if (route != 0 || flat) {
        pm = filler_handoff(surface, outer, holes, filler_tol, flat, false, filler_mode, size);
        if (traced)
            meshdbg_write(fmt::format(
                "[meshdbg face {}] route: {} filler, {} vertices {} triangles", f,
                flat ? "flat" : "simple", pm.mesh.positions.size(), pm.mesh.indices.size() / 3));
    } else if (surface.wants_grid()) {
        GridRouteResult g = grid_route(surface, piece, tolerance, edge, filler_mode);
        capped_nodes = std::max(capped_nodes, g.capped_grid_nodes);
        capped_stations = capped_stations || g.capped_stations;
        if (!g.piece.mesh.indices.empty()) {
            pm = std::move(g.piece);
            if (traced)
                meshdbg_write(fmt::format(
                    "[meshdbg face {}] route: grid, {} x {} stations, {} vertices {} "
                    "triangles, covered {:.4f} of the trim's parametric area, {:.4f} of "
                    "its box",
                    f, g.nu, g.nv, pm.mesh.positions.size(), pm.mesh.indices.size() / 3,
                    g.covered_trim, g.covered_box));
        } else {
            pm = filler_handoff(surface, outer, holes, filler_tol, false, true, filler_mode, size);
            if (traced)
                meshdbg_write(
                    fmt::format("[meshdbg face {}] route: grid came back empty, simple filler: {} "
                                "vertices {} triangles",
                                f, pm.mesh.positions.size(), pm.mesh.indices.size() / 3));
        }
    } else {
        pm = filler_handoff(surface, outer, holes, filler_tol, false, true, filler_mode, size);
        if (traced)
            meshdbg_write(
                fmt::format("[meshdbg face {}] route: constrained filler (not grid-meshable), {} "
                            "vertices {} triangles",
                            f, pm.mesh.positions.size(), pm.mesh.indices.size() / 3));
    }
    capped_nodes = std::max(capped_nodes, pm.capped_grid_nodes);
    capped_stations = capped_stations || pm.capped_stations;
    return pm;
}

// A routed piece split at long sides, finished with the shared ring points it holds kept, and
// added to the face's mesh.
void BodyMeshing::finish_face_piece(std::size_t f, const FacePiece& piece, PieceMesh& pm,
                                    Mesh& face_mesh, bool& first_piece) {
    if (size > 0.0) split_long_piece_sides(*faces[f].surface, pm, size);
    // The (u, v) of the points serve the side splits alone; the weld renumbers them.
    std::vector<Point2>().swap(pm.params);
    WeldedPoints ring_points;
    const auto hold = [&](const Vec3& p) {
        const PointBits b = point_bits(p);
        if (std::binary_search(shared_ring_points.begin(), shared_ring_points.end(), b,
                               point_bits_less))
            ring_points.insert(b);
    };
    for (const Vec3& p : piece.outer_points) hold(p);
    for (const auto& h : piece.hole_points) {
        for (const Vec3& p : h) hold(p);
    }
    finish_piece(pm.mesh, faces[f].reversed != 0, &ring_points);
    if (pm.textured) result.textured = true;
    if (first_piece)
        face_mesh = std::move(pm.mesh);
    else
        mesh_append(face_mesh, pm.mesh);
    first_piece = false;
}

// What a meshed face tells: the caps it met, ring points its triangles do not reach, and why it
// gave no triangles.
void BodyMeshing::tell_face_outcome(std::size_t f, std::size_t made, std::size_t pieces,
                                    const FaceTally& tally, const Mesh& face_mesh) {
    const std::uint64_t refused = tally.refused, dropped = tally.dropped;
    const double face_area = tally.face_area;
    const std::uint64_t capped_nodes = tally.capped_nodes;
    const bool capped_stations = tally.capped_stations;
    if (capped_nodes != 0) {
        result.diagnostics.push_back(
            {f, fmt::format("station grid of {} nodes thinned to about {} (the grid node cap)",
                            capped_nodes, digit_groups(kGridNodeCap))});
    }
    if (capped_stations) {
        // One line per face, also when its loop reading met the same caps.
        const std::string cause = kStationCapsCause;
        const bool told = std::any_of(
            result.diagnostics.begin(), result.diagnostics.end(),
            [&](const FaceMeshDiagnostic& d) { return d.face == f && d.cause == cause; });
        if (!told) result.diagnostics.push_back({f, cause});
    }
    if (made != 0 && refused == 0 && dropped == 0) {
        // Rings that cross or fold within the tolerance can leave the filler's parity a
        // region short; the triangles then end before the face's boundary does.
        std::size_t ring_points = rings[f]->outer_points.size();
        for (const auto& h : rings[f]->hole_points) ring_points += h.size();
        if (const std::size_t lost = ring_points_unmeshed(*rings[f], face_mesh, 0, tolerance);
            lost != 0) {
            result.diagnostics.push_back(
                {f, fmt::format("{} of the face's {} ring points lie farther than the "
                                "tolerance from every triangle: part of the face is not "
                                "meshed",
                                lost, ring_points)});
        }
    }
    if (made == 0 && face_area > 0.0 && refused < pieces) {
        result.diagnostics.push_back({f, "no route gave triangles for the face's rings"});
    } else if (made == 0 && refused != 0 && refused == pieces) {
        result.diagnostics.push_back(
            {f, fmt::format("every piece ({}) was refused as degenerate: its rings enclose "
                            "no area in the parameters or in space",
                            refused)});
    }
    if (made == 0 && !face_named(f))
        result.diagnostics.push_back(
            {f, fmt::format("the face's rings gave {} piece(s) to mesh and no triangles", pieces)});
}

void BodyMeshing::keep_face_mesh(Mesh& face_mesh) {
    if (face_mesh == Mesh{}) return;
    // The welds and passes leave the lists with room to spare; held until the join, the room
    // of every face would add up.
    face_mesh.positions.shrink_to_fit();
    face_mesh.normals.shrink_to_fit();
    face_mesh.uvs.shrink_to_fit();
    face_mesh.colors.shrink_to_fit();
    face_mesh.indices.shrink_to_fit();
    face_meshes.push_back(std::move(face_mesh));
    // A face of some size leaves its working set (the filler's and the grid's lists) free
    // among the blocks still held, where the next faces' would not all fit; it is handed back
    // once the faces meshed since the last time make a body of some size.
    meshed_bytes += mesh_bytes(face_meshes.back());
    if (hands_heap_back(meshed_bytes)) {
        platform::release_free_heap();
        meshed_bytes = 0;
    }
}

// One face: cut into pieces, each piece routed and finished into the face's mesh, which is
// kept for the join.
// A face without rings is passed over; a trimmed one is told as a hole in the mesh.
bool BodyMeshing::passed_over(std::size_t f, bool traced) {
    if (!rings[f]) {
        if (traced)
            meshdbg_write(fmt::format("[meshdbg face {}] route: no rings -- nothing meshed", f));
        result.face_triangles.push_back(0);
        // Loops that give no ring leave a hole where the face should be.
        const bool named = face_named(f);
        if (trimmed[f] && faces[f].surface && !named)
            result.diagnostics.push_back({f, "the face's loops gave no rings: nothing meshed"});
        face_done(f);
        return true;
    }
    return false;
}

// The pieces meshed in turn into the face's mesh, until the budget is met; a piece whose rings
// enclose no area is refused.
void BodyMeshing::mesh_pieces(std::size_t f, const std::vector<FacePiece>& pieces, bool traced,
                              FaceTally& tally, Mesh& face_mesh) {
    const FaceSurface& surface = *faces[f].surface;
    bool first_piece = true;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const FacePiece& piece = pieces[k];
        // A face cut into thousands of pieces (a ring over many periods) meets the budget
        // within itself; the faces after it are told by the check in mesh_face.
        if (triangles + face_mesh.indices.size() / 3 >= budget) {
            result.diagnostics.push_back(
                {f, fmt::format("triangle budget of {} reached within the face: {} of its {} "
                                "pieces are not meshed",
                                budget, pieces.size() - k, pieces.size())});
            break;
        }
        const auto [area_ratio, thick] = piece_ratios(surface, piece.outer);
        tally.face_area += area_ratio;
        if (traced) {
            meshdbg_write(
                fmt::format("[meshdbg face {}] piece: outer {} pts, {} holes, area / domain {} "
                            "(degenerate under {}), thick / long {} (degenerate under {})",
                            f, piece.outer.size(), piece.holes.size(), fmt_debug(area_ratio),
                            fmt_debug(1e-10), fmt_debug(thick), fmt_debug(1e-6)));
        }
        // Thin in the parameters is not thin in space on every surface: a nearly flat cone
        // spans its annulus within a v range of a few millionths.
        if (area_ratio < 1e-10 && thick < 1e-6 && !ring_encloses_area(piece.outer_points)) {
            if (traced)
                meshdbg_write(fmt::format("[meshdbg face {}] route: refused as degenerate", f));
            ++result.degenerate_pieces;
            ++tally.refused;
            continue;
        }
        PieceMesh pm = route_piece(f, piece, traced, tally.capped_nodes, tally.capped_stations);
        finish_face_piece(f, piece, pm, face_mesh, first_piece);
    }
}

// One face: cut into pieces, each piece routed and finished into the face's mesh, which is
// kept for the join.
void BodyMeshing::mesh_face(std::size_t f) {
    if (triangles >= budget) {
        result.face_triangles.push_back(0);
        // A silently short mesh would pass for a whole one.
        if (!budget_reported) {
            result.diagnostics.push_back(
                {f, fmt::format("triangle budget of {} reached: this face and the {} after "
                                "it are not meshed",
                                budget, nf - f - 1)});
            budget_reported = true;
        }
        face_done(f);
        return;
    }
    set_meshing_face(f);
    const bool traced = meshdbg_face_selected();
    if (passed_over(f, traced)) return;
    FaceTally tally;
    const std::vector<FacePiece> pieces =
        face_pieces(*faces[f].surface, *rings[f], f, welded[f], tally.dropped);
    if (tally.dropped != 0) {
        result.diagnostics.push_back(
            {f, fmt::format("{} piece(s) left nothing after the cut at slits: every cut ring "
                            "turns against the outer ring",
                            tally.dropped)});
    }
    Mesh face_mesh;
    mesh_pieces(f, pieces, traced, tally, face_mesh);
    const std::size_t made = face_mesh.indices.size() / 3;
    triangles += made;
    result.face_triangles.push_back(static_cast<std::uint32_t>(made));
    tell_face_outcome(f, made, pieces.size(), tally, face_mesh);
    keep_face_mesh(face_mesh);
    rings[f].reset();
    WeldedPoints().swap(welded[f]);
    face_done(f);
}

// The faces' meshes joined into the body's, folds taken out at the poles, and the export map
// handed over.
void BodyMeshing::finish_body() {
    std::vector<std::optional<FacePiece>>().swap(rings);
    std::vector<WeldedPoints>().swap(welded);
    std::vector<PointBits>().swap(shared_ring_points);
    // `faces` is not read from here on.
    if (options.release_faces) options.release_faces();
    result.mesh = join_meshes(face_meshes);
    std::vector<Mesh>().swap(face_meshes);
    Mesh& body = result.mesh;
    const std::vector<std::uint32_t> before_poles = result.face_triangles;
    pole_mesh_pass(body, result.face_triangles);
    for (std::size_t f = 0; f < result.face_triangles.size(); ++f) {
        if (before_poles[f] != 0 && result.face_triangles[f] == 0)
            result.diagnostics.push_back(
                {f, fmt::format("all {} triangles of the face lay back to back in pairs and were "
                                "taken out as folds",
                                before_poles[f])});
    }
    // The pass may leave its triangles with room to spare; the body's mesh is kept as long as
    // its document.
    body.indices.shrink_to_fit();
    // The pass's working set and the room of the last parts joined go back before the
    // orientation pass, which works on top of the body's mesh.
    if (hands_heap_back(mesh_bytes(body))) platform::release_free_heap();

    if (exporting) {
        *options.export_map = std::move(keys);
        for (const auto& [p, k] : log) options.export_map->add(point_bits(p), k);
    }
}

}  // namespace
}  // namespace face_mesher_detail

FaceMeshResult face_mesher(const std::vector<MeshFace>& faces, double tolerance, double max_edge,
                           std::uint8_t route, std::uint8_t filler_mode,
                           const FaceMeshOptions& options) {
    using namespace face_mesher_detail;
    BodyMeshing m(faces, tolerance, max_edge, route, filler_mode, options);
    m.read_loops();
    const std::size_t ring_bytes = m.ring_bytes();
    // A tolerance far finer than the body's curves meshes into more triangles, and welds rings
    // whose steps cross more weld cells, than any call can hold: refused here, before the welds
    // and grids, with what it would take.
    if (const auto refused =
            refuse_fine_tolerance(m.rings, faces, tolerance, m.edge, m.w, m.budget)) {
        m.result.diagnostics.push_back({0, *refused});
        m.result.face_triangles.assign(m.nf, 0);
        return std::move(m.result);
    }
    const bool hand_back = hands_heap_back(ring_bytes);
    m.hand_loops_back(hand_back);
    m.weld_rings(hand_back);
    m.gather_shared_ring_points();
    if (options.rings_welded) options.rings_welded();
    for (std::size_t f = 0; f < m.nf; ++f) m.mesh_face(f);
    set_meshing_face(std::nullopt);
    m.finish_body();
    return std::move(m.result);
}

}  // namespace quillmont
