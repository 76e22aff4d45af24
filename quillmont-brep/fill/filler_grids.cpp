/*
 * Answers two questions about a trial point on a face: whether it lies almost on a boundary
 * segment in scaled parameters, and whether it has landed across a nearby rim edge in space
 * although its parameters lie on the other side. Each question has its own index, built once from
 * the rings and then queried point by point. Both builders number the cells they meet, note one
 * entry per item and cell, let bucket_by_cell turn the entries into per-cell lists, and mark an
 * occupancy filter that spares queries most table lookups. A query looks at its own cell and the
 * adjacent ones, so cell sizes must stay at or above the search distance. Input an index cannot
 * handle makes the query answer false.
 */
#include "quillmont-brep/fill/filler_grids.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

namespace fill_detail {

// Builders and lookups must use the same hash, or a lookup misses cells that are there. Different
// cells may share a hash, which is why each table search also compares the stored key.
std::size_t CellKeyHash::operator()(const std::array<std::int64_t, 2>& k) const {
    return static_cast<std::size_t>(detail::hash_words(k));
}
std::size_t CellKeyHash::operator()(const std::array<std::int64_t, 3>& k) const {
    return static_cast<std::size_t>(detail::hash_words(k));
}

}  // namespace fill_detail

namespace {

// Cell side in normalised parameters, where the longer side of the box spans about 1. It must stay
// well above the near distance, because queries search just one cell to each side.
constexpr double kGridCell = 0.01;
// Square of the near distance, 1e-4 in normalised parameters, so that the test needs no square
// root.
constexpr double kNearSquared = 1e-8;
// A segment whose cell box holds more cells than this is kept in the grid's wide list.
constexpr double kMaxCellsPerSegment = 4096;
// Cell entries of a rim edge index beyond this leave the index unbuilt: only rings of corrupt
// faces come near it (ordinary rims list each edge in a few cells).
constexpr std::uint64_t kMaxRimCellEntries = std::uint64_t{1} << 26;

// floor rather than truncation keeps cells equally wide across zero: -0.005 with size 0.01 gives
// cell -1, where a plain cast would give 0 and merge it with the cell of 0.005.
std::int64_t grid_cell_of(double x, double size) {
    return saturate_cast<std::int64_t>(std::floor(x / size));
}

// Queries step to cells i - 1 and i + 1, which would overflow at either end of the integer range.
// Saturated coordinates end up there, so callers give up on such a point before stepping.
bool grid_cell_at_limit(std::int64_t i) {
    return i == std::numeric_limits<std::int64_t>::min() ||
           i == std::numeric_limits<std::int64_t>::max();
}

// Zero for an empty or single-point line, which sends filler_metric to its plain 1 / width scales.
double grid_polyline_length(std::span<const Vec3> p) {
    double len = 0;
    for (std::size_t k = 1; k < p.size(); ++k) len += distance(p[k], p[k - 1]);
    return len;
}

// Nothing is clamped: a point outside the box maps outside the 0 to 1 range, possibly to negative
// cells. Segments and queried points must both go through this mapping to be comparable.
Point2 grid_normalise(const BoundarySegmentGrid& grid, double u, double v) {
    return {(u - grid.origin.x) * grid.scale.x, (v - grid.origin.y) * grid.scale.y};
}

// Measures to the nearest point of the segment, ends included. A segment of zero length keeps t at
// 0 and is treated as the single point a.
bool grid_segment_near(const BoundarySegment& s, const Point2& p) {
    const Point2 e = s.b - s.a;
    const double ee = dot(e, e);
    const double t = ee > 0 ? clamp_num(dot(p - s.a, e) / ee, 0.0, 1.0) : 0.0;
    const Point2 off = p - s.a - e * t;
    return dot(off, off) < kNearSquared;
}

struct GridCellRange {
    std::int64_t c0, c1, r0, r1;
};

// Inclusive cell range of the segment's bounding box, not just of the cells the line crosses. A
// slanted segment is therefore listed in more cells than it touches, which costs extra tests but
// misses nothing.
GridCellRange grid_segment_cells(const BoundarySegment& s) {
    return {grid_cell_of(min_num(s.a.x, s.b.x), kGridCell),
            grid_cell_of(max_num(s.a.x, s.b.x), kGridCell),
            grid_cell_of(min_num(s.a.y, s.b.y), kGridCell),
            grid_cell_of(max_num(s.a.y, s.b.y), kGridCell)};
}

std::string rim_fold_uv(Point2 p) {
    return fmt::format("({:.6f} {:.6f})", p.x, p.y);
}
std::string rim_fold_xyz(const Vec3& p) {
    return fmt::format("({:.5f} {:.5f} {:.5f})", p.x, p.y, p.z);
}

// The central differences of the surface at (u, v): S(u + h, v) - S(u - h, v) and
// S(u, v + h) - S(u, v - h), evaluated in that order.
// Lays the entries out cell by cell: the entries before item_ends[i] (and past the previous
// item's) are item i's cells; cell c then lists its items, in item order, at
// items[starts[c], starts[c + 1]).
// Start must hold the number of entries.
template <class Start>
void bucket_by_cell(std::span<const std::uint32_t> entry_cells,
                    std::span<const std::size_t> item_ends, std::size_t cell_count,
                    std::vector<Start>& starts, std::vector<std::uint32_t>& items) {
    // A counting sort in which cursor first holds each cell's entry count and then its next write
    // position. With item 0 in cells 0 and 1 and item 1 in cell 1, entry_cells is {0, 1, 1} and
    // item_ends {2, 3}; starts becomes {0, 1, 3} and items {0, 0, 1}.
    std::vector<Start> cursor(cell_count, 0);
    for (const std::uint32_t c : entry_cells) ++cursor[c];
    starts.assign(cell_count + 1, 0);
    for (std::size_t c = 0; c < cell_count; ++c) {
        starts[c + 1] = starts[c] + cursor[c];
        cursor[c] = starts[c];
    }
    items.resize(entry_cells.size());
    // k runs on across items, so item_ends must not decrease and its last value must equal the
    // entry count. An item whose end equals the previous one has no cells and is listed nowhere.
    for (std::size_t i = 0, k = 0; i < item_ends.size(); ++i) {
        for (; k < item_ends[i]; ++k)
            items[cursor[entry_cells[k]]++] = static_cast<std::uint32_t>(i);
    }
}

// The differences are not divided by the step 2h. rim_fold_check applies that factor itself where
// it needs a derivative, and leaves it out for normals, where the length does not matter.
std::pair<Vec3, Vec3> rim_fold_differences(const FaceSurface& s, double u, double v, double h) {
    const Vec3 up = s.point(u + h, v);
    const Vec3 um = s.point(u - h, v);
    const Vec3 vp = s.point(u, v + h);
    const Vec3 vm = s.point(u, v - h);
    return {up - um, vp - vm};
}

}  // namespace

double steps_per_turn(std::span<const Vec3> points) {
    const std::size_t n = points.size();
    if (n < 3) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const Vec3 d1 = points[k] - points[k - 1];
        const Vec3 d2 = points[k + 1] - points[k];
        const double l1 = length(d1), l2 = length(d2);
        // A segment of almost no length has no usable direction, so its corners add no angle. The
        // clamp keeps a cosine that rounding pushed past 1 from turning acos into NaN.
        if (l1 > 1e-30 && l2 > 1e-30) sum += std::acos(clamp_num(dot(d1, d2) / (l1 * l2), -1, 1));
    }
    const double mean = sum / static_cast<double>(n - 1);
    if (mean > 0) return max_num(std::floor((kPi / 12) / mean), 1.0);
    return std::numeric_limits<double>::infinity();
}

// Scales that make parameter distances roughly proportional to lengths on the surface, measured
// along the two mid-lines of the box through the given stations. With mid-lines of length 20 and
// 5, the box first spans 1 in u and 0.25 in v; the station spacing may then stretch one direction.
FillerMetric filler_metric(const FaceSurface& surface, const FillerBox& box,
                           std::span<const double> u_stations, std::span<const double> v_stations) {
    std::vector<Vec3> pu, pv;
    pu.reserve(u_stations.size());
    pv.reserve(v_stations.size());
    const double vmid = (box.vmin + box.vmax) / 2;
    const double umid = (box.umin + box.umax) / 2;
    for (const double u : u_stations) pu.push_back(surface.point(u, vmid));
    for (const double v : v_stations) pv.push_back(surface.point(umid, v));
    const double f = grid_polyline_length(pu);
    const double g = grid_polyline_length(pv);
    // The floor keeps the divisions finite when the box has collapsed in one direction.
    const double hu = max_num(std::fabs(box.umax - box.umin), 1e-12);
    const double hv = max_num(std::fabs(box.vmax - box.vmin), 1e-12);

    // The fallback maps each side of an ordinary box to 1 on its own. It stands when a mid-line
    // has no length, as with fewer than two stations, or a length that is not finite.
    FillerMetric m{1 / hu, 1 / hv, f, g};
    if (f > 0 && g > 0 && std::isfinite(f) && std::isfinite(g)) {
        const double big = max_num(f, g);
        m.scale_u = f / (big * hu);
        m.scale_v = g / (big * hv);
    }
    const double tu = steps_per_turn(pu);
    const double tv = steps_per_turn(pv);
    const auto spacing_divisor = [](std::size_t count) {
        return count <= 1 ? 1.0 : static_cast<double>(count - 1);
    };
    const double su = hu * m.scale_u / spacing_divisor(u_stations.size());
    const double sv = hv * m.scale_v / spacing_divisor(v_stations.size());
    if (su > 0 && sv > 0 && std::isfinite(su) && std::isfinite(sv)) {
        // A curving mid-line wants its stations no further apart than a few steps of the other
        // direction: stretch the other direction's scale until they are.
        const double limit_v = 2 * std::sqrt(tv) * sv;
        // The steps per turn are at least 1, so each limit is at least twice the other direction's
        // spacing and the two conditions below cannot both hold. An infinite value, from a
        // straight mid-line, makes the limit infinite and so prevents stretching.
        const double limit_u = 2 * std::sqrt(tu) * su;
        if (su > limit_v) {
            // With 11 stations each way, spans 1 and 0.25 and tv = 1, su is 0.1, sv 0.025 and
            // limit_v 0.05, so the v scale doubles and the box spans 0.5 in v.
            m.scale_v *= su / limit_v;
        } else if (sv > limit_u) {
            m.scale_u *= sv / limit_u;
        }
        // Stretching can push a side past 1. Dividing both scales by the larger span brings it
        // back to 1 and keeps their ratio, so the fixed cell size and near distance mean the same
        // for every face that gets here.
        const double e = max_num(hu * m.scale_u, hv * m.scale_v);
        if (e > 0 && std::isfinite(e)) {
            m.scale_u /= e;
            m.scale_v /= e;
        }
    }
    return m;
}

BoundarySegmentGrid build_boundary_segment_grid(const FaceSurface& surface,
                                                std::span<const std::vector<Point2>> rings,
                                                const FillerBox& box,
                                                std::span<const double> u_stations,
                                                std::span<const double> v_stations) {
    const FillerMetric metric = filler_metric(surface, box, u_stations, v_stations);
    BoundarySegmentGrid grid;
    grid.origin = {box.umin, box.vmin};
    grid.scale = {metric.scale_u, metric.scale_v};
    // The cell of each entry, segment by segment; the lists are then laid out cell by cell.
    const fill_detail::CellKeyHash hash;
    std::vector<std::uint32_t> entry_cells;
    std::vector<std::size_t> segment_ends;
    for (const auto& ring : rings) {
        const std::size_t n = ring.size();
        for (std::size_t k = 0; k < n; ++k) {
            // The index wraps, so a ring's last point joins its first and the ring must not depend
            // on a repeated closing point.
            const Point2 a = grid_normalise(grid, ring[k].x, ring[k].y);
            const Point2 b = grid_normalise(grid, ring[(k + 1) % n].x, ring[(k + 1) % n].y);
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
                !std::isfinite(b.y)) {
                continue;
            }
            const BoundarySegment s{a, b};
            const GridCellRange r = grid_segment_cells(s);
            // Counted in double because the difference of two saturated cell numbers would
            // overflow a 64-bit integer.
            const double cells = (static_cast<double>(r.c1) - static_cast<double>(r.c0) + 1) *
                                 (static_cast<double>(r.r1) - static_cast<double>(r.r0) + 1);
            // A diagonal from (0.005, 0.005) to (0.705, 0.705) covers 71 × 71 = 5041 cells and
            // goes to the wide list, while one ending at 0.605 covers 3721 and is entered in the
            // grid. Wide segments make no entries; queries walk them one by one.
            if (cells > kMaxCellsPerSegment) {
                grid.wide.push_back(s);
                continue;
            }
            // kNone is what the table returns for a missing cell, and segment numbers are kept
            // below it too.
            if (grid.segments.size() >= detail::IdTable::kNone) {
                throw InternalFault("build_boundary_segment_grid: more segments than it numbers");
            }
            for (std::int64_t c = r.c0; c <= r.c1; ++c) {
                for (std::int64_t w = r.r0; w <= r.r1; ++w) {
                    const std::array<std::int64_t, 2> cell{c, w};
                    // A ring's next segment mostly starts in the cell the last one ended in.
                    if (entry_cells.empty() || grid.cell_keys[entry_cells.back()] != cell) {
                        const std::uint64_t h = hash(cell);
                        std::uint32_t id = grid.cell_table.find(
                            h, [&](std::uint32_t i) { return grid.cell_keys[i] == cell; });
                        if (id == detail::IdTable::kNone) {
                            id = static_cast<std::uint32_t>(grid.cell_keys.size());
                            grid.cell_table.insert(h, id);
                            grid.cell_keys.push_back(cell);
                        }
                        entry_cells.push_back(id);
                    } else {
                        entry_cells.push_back(entry_cells.back());
                    }
                }
            }
            // The segment and its end mark are pushed together, so a segment's number is also its
            // item number in bucket_by_cell. Skipped and wide segments push neither, which keeps
            // the two lists in step.
            grid.segments.push_back(s);
            segment_ends.push_back(entry_cells.size());
        }
    }
    bucket_by_cell(entry_cells, segment_ends, grid.cell_keys.size(), grid.cell_starts,
                   grid.cell_segments);
    // The filter is sized from the number of cells, so it can be made only once the numbering is
    // finished. Its third coordinate is always 0 here, and the query must pass the same 0.
    grid.occupancy = CellOccupancy(CellOccupancy::bits_for(grid.cell_keys.size()));
    for (const auto& cell : grid.cell_keys) grid.occupancy.mark(cell[0], cell[1], 0);
    return grid;
}

// The result points into the grid's own list and is valid only while the grid lives and that list
// is unchanged. A cell that was never entered gives an empty span.
std::span<const std::uint32_t> BoundarySegmentGrid::segments_in(
    const std::array<std::int64_t, 2>& cell) const {
    if (cell_keys.empty()) return {};
    const std::uint32_t c = cell_table.find(fill_detail::CellKeyHash{}(cell),
                                            [&](std::uint32_t k) { return cell_keys[k] == cell; });
    if (c == detail::IdTable::kNone) return {};
    return {cell_segments.data() + cell_starts[c], cell_starts[c + 1] - cell_starts[c]};
}

// One ring of neighbours is enough: a segment within 1e-4 has its nearest point in this cell or an
// adjacent one, and the segment is listed in every cell of its bounding box. A segment may be met
// in several cells, which just repeats the test.
bool boundary_proximity_test(const BoundarySegmentGrid& grid, double u, double v) {
    const Point2 p = grid_normalise(grid, u, v);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    const std::int64_t i = grid_cell_of(p.x, kGridCell);
    const std::int64_t j = grid_cell_of(p.y, kGridCell);
    if (grid_cell_at_limit(i) || grid_cell_at_limit(j)) return false;
    for (std::int64_t c = i - 1; c <= i + 1; ++c) {
        for (std::int64_t w = j - 1; w <= j + 1; ++w) {
            if (!grid.occupancy.maybe(c, w, 0)) continue;
            for (const std::uint32_t s : grid.segments_in({c, w})) {
                if (grid_segment_near(grid.segments[s], p)) return true;
            }
        }
    }
    for (const BoundarySegment& s : grid.wide) {
        // The same neighbourhood test as for gridded segments, done on the cell ranges, so most
        // wide segments are dropped without a distance computation.
        const GridCellRange r = grid_segment_cells(s);
        if (r.c1 < i - 1 || r.c0 > i + 1 || r.r1 < j - 1 || r.r0 > j + 1) continue;
        if (grid_segment_near(s, p)) return true;
    }
    return false;
}

namespace {

// The rings' edges whose ends both have points, in ring order; the largest extent of their
// start points in space (0 for none).
double gather_rim_edges(RimEdgeIndex& index, std::span<const Point2> points,
                        std::span<const Vec3> space,
                        std::span<const std::vector<std::uint64_t>> ring_indices) {
    // Ring indices with no point in both lists drop their edges instead of raising a fault.
    const std::size_t limit = std::min(points.size(), space.size());
    // Starting from NaN relies on min_num and max_num returning the other operand when one is NaN;
    // with a plain comparison that keeps the NaN, the extent would never become a number.
    Vec3 lo{kNan, kNan, kNan}, hi{kNan, kNan, kNan};
    for (const auto& ring : ring_indices) {
        const std::size_t n = ring.size();
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t a = ring[j], b = ring[(j + 1) % n];
            if (a >= limit || b >= limit) continue;
            index.edges.push_back({points[a], points[b], space[a], space[b]});
            const Vec3& p = space[a];
            lo = {min_num(lo.x, p.x), min_num(lo.y, p.y), min_num(lo.z, p.z)};
            hi = {max_num(hi.x, p.x), max_num(hi.y, p.y), max_num(hi.z, p.z)};
        }
    }
    if (index.edges.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw InternalFault("build_rim_edge_index: more edges than the index can number");
    }
    return index.edges.empty() ? 0.0 : max_num(max_num(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
}

// Each edge's steps of half a cell, and the entries they may make in all; none past the cap.
std::optional<std::uint64_t> rim_edge_divisions(const RimEdgeIndex& index,
                                                std::vector<std::uint64_t>& divisions) {
    divisions.resize(index.edges.size());
    std::uint64_t entries = 0;
    for (std::size_t e = 0; e < index.edges.size(); ++e) {
        const RimEdge& edge = index.edges[e];
        const double len = distance(edge.end_point, edge.start_point);
        // Samples at most half a cell apart put one within a quarter cell of each point of the
        // edge. A query point within half the tolerance, which is at most half a cell, is then
        // within three quarters of a cell of a sample, so an adjacent cell lists the edge. With
        // cell size 0.1, a length of 0.32 gives 7 steps. The minimum of 1 keeps the later division
        // by the count defined.
        divisions[e] = std::max<std::uint64_t>(
            1, saturate_cast<std::uint64_t>(std::ceil(len / (index.cell_size / 2))));
        // Steps may have saturated at the largest integer, where adding 1 would wrap to 0 and hide
        // the overrun. Capping each edge first keeps the sum exact enough for the test below.
        entries += std::min<std::uint64_t>(divisions[e], kMaxRimCellEntries) + 1;
        if (entries > kMaxRimCellEntries) return std::nullopt;
    }
    return entries;
}

// Stores the differences and squared lengths that each query would otherwise recompute per
// candidate edge. It must run before enter_rim_cells, which reads the chords to sample the edges.
void fill_rim_chords(RimEdgeIndex& index) {
    index.chords.resize(index.edges.size());
    for (std::size_t e = 0; e < index.edges.size(); ++e) {
        const RimEdge& edge = index.edges[e];
        RimEdgeIndex::Chord& c = index.chords[e];
        c.d = edge.end_point - edge.start_point;
        c.dd = dot(c.d, c.d);
        c.e = edge.end - edge.start;
        c.ee = dot(c.e, c.e);
    }
}

// The cell of each entry, edge by edge (each cell once per edge, cells numbered as first met);
// edge_ends[e] is where edge e's entries end.
void enter_rim_cells(RimEdgeIndex& index, const std::vector<std::uint64_t>& divisions,
                     std::uint64_t entries, std::vector<std::uint32_t>& entry_cells,
                     std::vector<std::size_t>& edge_ends) {
    const fill_detail::CellKeyHash hash;
    std::vector<std::uint32_t> last_edge;
    // Every entry may open a cell; the entries are counted above, so the lists and the table
    // are sized once rather than grown (a step of half a cell opens about one cell in two).
    entry_cells.reserve(entries);
    last_edge.reserve(entries / 2 + 1);
    index.cell_keys.reserve(entries / 2 + 1);
    index.cell_table = detail::IdTable(entries / 2 + 1);
    edge_ends.resize(index.edges.size());
    for (std::size_t e = 0; e < index.edges.size(); ++e) {
        const auto id = static_cast<std::uint32_t>(e);
        // Edges that are tiny against the rim's extent get no cells, so queries never choose them.
        // Their end mark is still set below, which keeps the following edges' numbers right.
        if (std::sqrt(index.chords[e].dd) > index.min_edge_length) {
            const Vec3 a = index.edges[e].start_point;
            const Vec3 d = index.chords[e].d;
            const double n = static_cast<double>(divisions[e]);
            std::array<std::int64_t, 3> previous{};
            for (std::uint64_t f = 0; f <= divisions[e]; ++f) {
                const Vec3 p = a + d * (static_cast<double>(f) / n);
                const std::array<std::int64_t, 3> cell{grid_cell_of(p.x, index.cell_size),
                                                       grid_cell_of(p.y, index.cell_size),
                                                       grid_cell_of(p.z, index.cell_size)};
                // Consecutive samples often share a cell, and comparing with the previous one
                // saves a table search. At f == 0 the previous cell is just a zero placeholder and
                // must not be compared, or an edge starting in cell (0, 0, 0) would lose it.
                if (f == 0 || cell != previous) {
                    const std::uint64_t h = hash(cell);
                    std::uint32_t c = index.cell_table.find(
                        h, [&](std::uint32_t k) { return index.cell_keys[k] == cell; });
                    if (c == detail::IdTable::kNone) {
                        c = static_cast<std::uint32_t>(index.cell_keys.size());
                        index.cell_table.insert(h, c);
                        index.cell_keys.push_back(cell);
                        // last_edge grows in step with cell_keys and holds the last edge entered
                        // for each cell; kNone means none yet. Edges are handled one after
                        // another, so this one number is enough to stop an edge from being listed
                        // twice in a cell.
                        last_edge.push_back(detail::IdTable::kNone);
                    }
                    if (last_edge[c] != id) {
                        last_edge[c] = id;
                        entry_cells.push_back(c);
                    }
                }
                previous = cell;
            }
        }
        edge_ends[e] = entry_cells.size();
    }
}

}  // namespace

RimEdgeIndex build_rim_edge_index(const FaceSurface& surface, std::span<const Point2> points,
                                  std::span<const Vec3> space,
                                  std::span<const std::vector<std::uint64_t>> ring_indices,
                                  const FillerBox& box, double tolerance) {
    RimEdgeIndex index;
    // Only the address is kept, so the surface must outlive the index.
    index.surface = &surface;
    const double extent = gather_rim_edges(index, points, space, ring_indices);
    index.half_tolerance = tolerance * 0.5;
    index.min_edge_length = 1e-6 * extent;
    index.parameter_span =
        max_num(std::fabs(box.umax - box.umin) + std::fabs(box.vmax - box.vmin), 1e-12);
    // Without a positive finite tolerance, a finite extent and at least one edge there is nothing
    // sensible to search. The index is then returned with built unset, and rim_fold_check answers
    // false for every point.
    const bool usable = index.half_tolerance > 0 && std::isfinite(index.half_tolerance) &&
                        std::isfinite(extent) && !index.edges.empty();
    if (!usable) return index;
    // At least the tolerance, so that adjacent cells cover the search distance, and at least
    // 1/4096 of the extent, so that a tiny tolerance does not produce endless cells. Extent 1000
    // with tolerance 0.01 gives cells of about 0.244, and an edge 250 long takes 2048 steps.
    index.cell_size = max_num(tolerance, extent / 4096);

    std::vector<std::uint64_t> divisions;
    const std::optional<std::uint64_t> entries = rim_edge_divisions(index, divisions);
    if (!entries) return index;
    fill_rim_chords(index);
    std::vector<std::uint32_t> entry_cells;
    std::vector<std::size_t> edge_ends;
    enter_rim_cells(index, divisions, *entries, entry_cells, edge_ends);
    // The lists are laid out cell by cell.
    bucket_by_cell(entry_cells, edge_ends, index.cell_keys.size(), index.cell_starts,
                   index.cell_edges);
    // The building lists go first, so that the copy that cuts the keys to size does not
    // stack on them.
    std::vector<std::uint32_t>().swap(entry_cells);
    std::vector<std::size_t>().swap(edge_ends);
    std::vector<std::uint64_t>().swap(divisions);
    index.cell_keys.shrink_to_fit();
    index.occupancy = CellOccupancy(CellOccupancy::bits_for(index.cell_keys.size()));
    for (const auto& cell : index.cell_keys) index.occupancy.mark(cell[0], cell[1], cell[2]);
    // Set last, after the lists and the filter are complete, since queries take it as leave to
    // read them.
    index.built = true;
    return index;
}

// An edge is listed at most once per cell but usually in several neighbouring cells, so a caller
// walking a neighbourhood can meet it again. The span points into the index and lives no longer
// than its lists.
std::span<const std::uint32_t> RimEdgeIndex::edges_in(
    const std::array<std::int64_t, 3>& cell) const {
    if (cell_keys.empty()) return {};
    const std::uint32_t c = cell_table.find(fill_detail::CellKeyHash{}(cell),
                                            [&](std::uint32_t k) { return cell_keys[k] == cell; });
    if (c == detail::IdTable::kNone) return {};
    return {cell_edges.data() + cell_starts[c], cell_starts[c + 1] - cell_starts[c]};
}

// Finds the rim edge that passes within half the tolerance of the point in space and is nearest to
// it in the parameters. It then answers true only if the surface is regular enough near that edge
// to compare sides and the point lies on opposite sides of the edge in space and in the
// parameters.
bool rim_fold_check(const RimEdgeIndex& index, double u, double v, const Vec3& point,
                    std::optional<std::uint64_t> trace_face) {
    if (!index.built || index.surface == nullptr) return false;
    const std::int64_t ix = grid_cell_of(point.x, index.cell_size);
    const std::int64_t iy = grid_cell_of(point.y, index.cell_size);
    const std::int64_t iz = grid_cell_of(point.z, index.cell_size);
    if (grid_cell_at_limit(ix) || grid_cell_at_limit(iy) || grid_cell_at_limit(iz)) return false;

    const Point2 st{u, v};
    const RimEdge* chosen = nullptr;
    double best = 0;
    for (std::int64_t x = ix - 1; x <= ix + 1; ++x) {
        for (std::int64_t y = iy - 1; y <= iy + 1; ++y) {
            for (std::int64_t z = iz - 1; z <= iz + 1; ++z) {
                if (!index.occupancy.maybe(x, y, z)) continue;
                for (const std::uint32_t e : index.edges_in({x, y, z})) {
                    if (e >= index.edges.size()) {
                        throw InternalFault("rim_fold_check: cell lists an edge beyond the index");
                    }
                    const RimEdge& edge = index.edges[e];
                    const RimEdgeIndex::Chord& chord = index.chords[e];
                    const Vec3 d = chord.d;
                    const double dd = chord.dd;
                    const double t =
                        dd > 0 ? clamp_num(dot(point - edge.start_point, d) / dd, 0.0, 1.0) : 0.0;
                    // Written as a negated comparison so that a NaN distance also skips the edge.
                    if (!(distance(edge.start_point + d * t, point) < index.half_tolerance))
                        continue;
                    // The foot in the parameters is computed separately from the foot in space,
                    // since equal fractions of the two chords need not correspond. Ranking by
                    // parameter distance picks the edge the station belongs to when several rims
                    // pass close together in space.
                    const Point2 pe = chord.e;
                    const double ee = chord.ee;
                    const double s =
                        ee > 0 ? clamp_num(dot(st - edge.start, pe) / ee, 0.0, 1.0) : 0.0;
                    const Point2 off = edge.start + pe * s - st;
                    const double q = dot(off, off);
                    if (chosen == nullptr || q < best) {
                        chosen = &edge;
                        best = q;
                    }
                }
            }
        }
    }
    if (chosen == nullptr) return false;

    const FaceSurface& surface = *index.surface;
    const double h = index.parameter_span * 1e-6;
    const Point2 e = chosen->end - chosen->start;
    const Vec3 d = chosen->end_point - chosen->start_point;
    const auto [du, dv] = rim_fold_differences(surface, u, v, h);
    // The edge's parameter step carried through the surface's derivatives at the station, with 0.5
    // / h completing the central differences. For S = (2u, v, 0) and a step of (0.1, 0), du is
    // (4h, 0, 0) and the image (0.2, 0, 0), exactly the chord.
    const Vec3 image = (du * e.x + dv * e.y) * (0.5 / h);
    // If this prediction misses the real chord by more than half its length, the surface bends or
    // stretches too much here for a side test against a straight chord to mean anything.
    if (distance(image, d) > 0.5 * length(d)) return false;

    const double ee = dot(e, e);
    const double r = ee > 0 ? clamp_num(dot(st - chosen->start, e) / ee, 0.0, 1.0) : 0.0;
    const Point2 foot = chosen->start + e * r;
    const auto [fu, fv] = rim_fold_differences(surface, foot.x, foot.y, h);
    // Normals at the station and at the foot on the edge. A vanishing or NaN normal, as at a pole,
    // gives no side to compare, and the negated tests below reject both cases.
    const Vec3 n = cross(du, dv);
    const Vec3 nf = cross(fu, fv);
    const double ln = length(n), lnf = length(nf);
    if (!(ln > 1e-30) || !(lnf > 1e-30)) return false;
    // The normals may differ by at most 15 degrees; beyond that the two ends of the comparison no
    // longer share an orientation.
    if (dot(n / ln, nf / lnf) < 0.9659258262890683) return false;

    // Signed sides of the same edge, first in the parameters and then in space seen along the
    // surface normal; they agree on a surface that does not fold. For S = (u, v, 0) and an edge
    // along u, a station 0.1 above it gives a positive first value; if its point lies at y =
    // -0.001 the second is negative and the check answers true. Lying exactly on the edge gives 0
    // and answers false.
    const double side_uv = e.x * (v - chosen->start.y) - e.y * (u - chosen->start.x);
    const double side_xyz = dot(n, cross(d, point - chosen->start_point));
    if (!(side_uv * side_xyz < 0)) return false;
    // Tracing has no influence on the answer. The line is formatted first and handed over in a
    // single write.
    if (trace_face) {
        const std::string line = fmt::format(
            "[meshdbg face {}] rim fold: station {} at {} refused, past the chord {} -- {} ({} -- "
            "{} in the parameters)\n",
            *trace_face, rim_fold_uv(st), rim_fold_xyz(point), rim_fold_xyz(chosen->start_point),
            rim_fold_xyz(chosen->end_point), rim_fold_uv(chosen->start), rim_fold_uv(chosen->end));
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return true;
}

}  // namespace quillmont
