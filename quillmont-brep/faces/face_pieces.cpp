#include "quillmont-brep/faces/face_pieces.hpp"

#include "quillmont-brep/faces/near_segment_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "quillmont-brep/faces/point_bits_index.hpp"
#include "quillmont-brep/params/stations.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace pieces_detail {

// Pinch scans recurse at most this deep below the top call.
constexpr std::uint64_t kPinchDepth = 3;

double line_width(const std::function<Vec3(double, double)>& eval, double t,
                  std::span<const double> probes) {
    const Vec3 p0 = eval(t, probes[0]);
    double w = 0.0;
    for (std::size_t k = 1; k < probes.size(); ++k) w = max_num(w, distance(eval(t, probes[k]), p0));
    return w;
}

std::uint64_t sample_count(double len, double cell) {
    const double n = std::ceil(len / cell);
    if (!(n >= 1.0)) return 1;
    if (n >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(n);
}

double cross2(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }

double& coord(Point2& p, bool v) { return v ? p.y : p.x; }
double coord(const Point2& p, bool v) { return v ? p.y : p.x; }

}  // namespace pieces_detail

std::vector<double> pinch_scan(double a, double b, double c, double d,
                               std::span<const double> breaks, double size,
                               const std::function<Vec3(double, double)>& evaluator,
                               std::uint64_t depth) {
    using pieces_detail::line_width;
    std::vector<double> out;
    const double span = b - a;
    const double lo = min_num(c, d), hi = max_num(c, d);
    if (!(span > 0.0) || !(lo < hi)) return out;
    const double k_collapse = size * 1e-9;
    const std::vector<double> probes = probe_stations(lo, hi);
    std::vector<double> stations;
    for (int k = 0; k <= 16; ++k) stations.push_back((k * span) * 0.0625 + a);
    for (double x : breaks) {
        if (a < x && x < b) stations.push_back(x);
    }
    std::stable_sort(stations.begin(), stations.end(), f64_total_less);
    std::vector<double> kept;
    for (double x : stations) {
        if (!kept.empty() && std::fabs(x - kept.back()) <= span * 1e-9) continue;
        kept.push_back(x);
    }
    std::vector<double> widths;
    bool any_wide = false;
    for (double t : kept) {
        widths.push_back(line_width(evaluator, t, probes));
        if (widths.back() > k_collapse) any_wide = true;
    }
    if (!any_wide) return out;
    const double eps = span * 1e-6;
    std::vector<double> side;
    for (std::size_t m = 1; m + 1 < kept.size(); ++m) {
        const double wm = widths[m], wl = widths[m - 1], wr = widths[m + 1];
        if (!(wm <= wl && wm <= wr && 2.0 * wm <= max_num(wl, wr))) continue;
        constexpr double r = 0.618033988749895;
        double glo = kept[m - 1], ghi = kept[m + 1];
        double x1 = ghi - (ghi - glo) * r, x2 = glo + (ghi - glo) * r;
        double f1 = line_width(evaluator, x1, probes), f2 = line_width(evaluator, x2, probes);
        for (int i = 0; i < 60; ++i) {
            if (f2 > f1) {
                ghi = x2;
                x2 = x1;
                f2 = f1;
                x1 = ghi - (ghi - glo) * r;
                f1 = line_width(evaluator, x1, probes);
            } else {
                glo = x1;
                x1 = x2;
                f1 = f2;
                x2 = glo + (ghi - glo) * r;
                f2 = line_width(evaluator, x2, probes);
            }
        }
        double v = 0.0, w = 0.0;
        if (wm <= k_collapse) {
            v = kept[m];
            w = wm;
        } else {
            v = f1 < f2 ? x1 : x2;
            w = min_num(f1, f2);
        }
        const bool accept = w <= k_collapse && a + eps < v && v < b - eps &&
                            (out.empty() || std::fabs(v - out.back()) > eps);
        if (!accept) continue;
        out.push_back(v);
        if (depth <= pieces_detail::kPinchDepth) {
            for (const auto& [s, e] : {std::pair{kept[m - 1], v}, std::pair{v, kept[m + 1]}}) {
                const std::vector<double> more = pinch_scan(s, e, c, d, breaks, size, evaluator,
                                                            depth + 1);
                side.insert(side.end(), more.begin(), more.end());
            }
        }
    }
    out.insert(out.end(), side.begin(), side.end());
    return out;
}

CellKey PointCellGrid::key_of(const Vec3& p) const {
    return {saturating_i64(std::floor(p.x / cell_)), saturating_i64(std::floor(p.y / cell_)),
            saturating_i64(std::floor(p.z / cell_))};
}

namespace pieces_detail {

// At most 2^18 bits (32 KB): stays in cache.
constexpr unsigned kOccupancyBits = 18;

// About sixteen bits a point, 2^9 to 2^kOccupancyBits in all. The tables are zeroed whole, so
// a small body does not pay for pages of bits its few cells never set.
constexpr unsigned occupancy_bits(std::size_t points) {
    unsigned bits = 9;
    while (bits < kOccupancyBits && (std::size_t{1} << bits) < 16 * points) ++bits;
    return bits;
}
// Blocks of 2^kBlockShift cells a side.
constexpr unsigned kBlockShift = 3;

}  // namespace pieces_detail

PointCellGrid::PointCellGrid(double cell, std::span<const std::span<const Vec3>> runs)
    : cell_(cell) {
    const std::uint64_t seed = detail::hash_seed();
    for (std::uint64_t i = 0; i < 3; ++i) seeds_[i] = detail::mix64(seed + i);
    std::size_t given = 0;
    for (const std::span<const Vec3> run : runs) given += run.size();
    if (given >= kNone) throw InternalFault("point grid: more than 2^32 - 1 points");
    // No more cells than points, and no more blocks than cells.
    occupancy_ = CellOccupancy(pieces_detail::occupancy_bits(given));
    blocks_ = CellOccupancy(pieces_detail::occupancy_bits(given));
    // Cells are numbered as they first come, each with a chain of the points it keeps in the
    // order they came; the points are then copied out cell by cell. A ring point that two faces
    // share comes once per ring, so that the repeats would be about half the copy. A point is
    // checked against the first few of its cell only: a crowded cell may keep a repeat.
    constexpr std::size_t kChecked = 16;
    using Bits = std::array<std::uint64_t, 3>;
    const auto bits = [](const Vec3& p) {
        return Bits{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                    std::bit_cast<std::uint64_t>(p.z)};
    };
    // A ring point mostly comes twice (once per face) and a cell keeps a few: a quarter of the
    // points is about as many cells as come or more, so the table seldom grows, and grown it
    // would leave its earlier slots free beside the grid's lists, in pages that stay resident.
    table_ = detail::IdTable(given / 4);
    std::vector<const Vec3*> kept;
    std::vector<std::uint32_t> next;  // per kept point, the next one of its cell
    std::vector<std::uint32_t> head, tail, counts;
    // Sized once for every point: grown by doubling, each list would leave the pages of its
    // earlier copies behind, and room never written takes no pages.
    kept.reserve(given);
    next.reserve(given);
    head.reserve(given);
    tail.reserve(given);
    counts.reserve(given);
    for (const std::span<const Vec3> run : runs) {
        for (const Vec3& p : run) {
            const CellKey k = key_of(p);
            const std::uint64_t h = hash(k);
            // A cell's first point is kept as it comes and gives the cell's key.
            std::uint32_t c =
                table_.find(h, [&](std::uint32_t id) { return key_of(*kept[head[id]]) == k; });
            if (c == kNone) {
                table_.insert(h, head.size());
                c = static_cast<std::uint32_t>(head.size());
                head.push_back(kNone);
                tail.push_back(kNone);
                counts.push_back(0);
                occupancy_.mark(k.x, k.y, k.z);
                constexpr unsigned b = pieces_detail::kBlockShift;
                blocks_.mark(k.x >> b, k.y >> b, k.z >> b);
            }
            const Bits q = bits(p);
            bool repeat = false;
            std::size_t checked = 0;
            for (std::uint32_t at = head[c]; at != kNone && checked < kChecked && !repeat;
                 at = next[at], ++checked)
                repeat = bits(*kept[at]) == q;
            if (repeat) continue;
            const auto id = static_cast<std::uint32_t>(kept.size());
            kept.push_back(&p);
            next.push_back(kNone);
            if (tail[c] == kNone) {
                head[c] = id;
            } else {
                next[tail[c]] = id;
            }
            tail[c] = id;
            ++counts[c];
        }
    }
    std::vector<std::uint32_t>().swap(tail);
    starts_.resize(head.size() + 1);
    for (std::size_t c = 0; c < counts.size(); ++c) starts_[c + 1] = starts_[c] + counts[c];
    std::vector<std::uint32_t>().swap(counts);
    points_.reserve(kept.size());
    for (std::size_t c = 0; c < head.size(); ++c) {
        for (std::uint32_t at = head[c]; at != kNone; at = next[at]) points_.push_back(*kept[at]);
    }
}

std::uint64_t PointCellGrid::hash(const CellKey& k) const {
    return detail::mix64(seeds_[0] ^ static_cast<std::uint64_t>(k.x)) ^
           detail::mix64(seeds_[1] ^ static_cast<std::uint64_t>(k.y)) ^
           detail::mix64(seeds_[2] ^ static_cast<std::uint64_t>(k.z));
}

PointCellGrid::BlockSpan PointCellGrid::blocks_around(const CellKey& k) const {
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    constexpr unsigned b = pieces_detail::kBlockShift;
    BlockSpan s;
    const std::int64_t c[3] = {k.x, k.y, k.z};
    for (int ax = 0; ax < 3; ++ax) {
        // A saturated cell is its own neighbour.
        s.lo[ax] = (c[ax] == lo ? c[ax] : c[ax] - 1) >> b;
        s.hi[ax] = (c[ax] == hi ? c[ax] : c[ax] + 1) >> b;
    }
    return s;
}

bool PointCellGrid::maybe_occupied(const BlockSpan& s) const {
    if (blocks_.empty()) return true;
    for (std::int64_t x = s.lo[0]; x <= s.hi[0]; ++x) {
        for (std::int64_t y = s.lo[1]; y <= s.hi[1]; ++y) {
            for (std::int64_t z = s.lo[2]; z <= s.hi[2]; ++z) {
                if (blocks_.maybe(x, y, z)) return true;
            }
        }
    }
    return false;
}

std::uint32_t PointCellGrid::cell_of_index(std::size_t i) const {
    if (i >= points_.size()) throw InternalFault("point grid: point index outside the grid");
    const auto at = std::upper_bound(starts_.begin(), starts_.end(), i);
    return static_cast<std::uint32_t>(at - starts_.begin() - 1);
}

std::uint32_t PointCellGrid::find(const CellKey& k) const {
    if (cell_count() == 0) return kNone;
    return table_.find(hash(k), [&](std::uint32_t id) { return key(id) == k; });
}

EdgeLinks::EdgeLinks(const PointEdgeKeys& keys) {
    // The points of one edge come one after another: a repeat of the pair just listed is
    // most of what the sort would drop. The pairs are counted first and the list sized once:
    // it lives through the ring welds, where copies left by growing it would add to the peak,
    // and most pairs are distinct, so it is not cut to size either.
    const auto each_pair = [&](auto&& f) {
        std::optional<std::pair<std::uint64_t, std::uint64_t>> last;
        keys.for_each([&](const PointBits&, PointEdgeKeys::Keys list) {
            for (const std::uint64_t k : list) {
                for (const std::uint64_t o : list) {
                    const std::pair p{k, o};
                    if (last == p) continue;
                    last = p;
                    f(p);
                }
            }
        });
    };
    std::size_t count = 0;
    each_pair([&](const auto&) { ++count; });
    pairs_.reserve(count);
    each_pair([&](const auto& p) { pairs_.push_back(p); });
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
}

bool EdgeLinks::has(std::uint64_t k) const {
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<std::uint64_t, std::uint64_t>{k, 0});
    return it != pairs_.end() && it->first == k;
}

bool EdgeLinks::linked(std::uint64_t k, std::uint64_t o) const {
    return std::binary_search(pairs_.begin(), pairs_.end(), std::pair{k, o});
}

void FaceEdges::finish() {
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    pairs_.shrink_to_fit();
}

bool FaceEdges::share_face(std::uint64_t k, std::uint64_t o) const {
    if (k == o) return false;
    const auto range = [&](std::uint64_t key) {
        return std::equal_range(pairs_.begin(), pairs_.end(),
                                std::pair<std::uint64_t, std::uint32_t>{key, 0},
                                [](const auto& p, const auto& q) { return p.first < q.first; });
    };
    auto [a, a_end] = range(k);
    auto [b, b_end] = range(o);
    while (a != a_end && b != b_end) {
        if (a->second == b->second) return true;
        if (a->second < b->second) {
            ++a;
        } else {
            ++b;
        }
    }
    return false;
}

namespace {

// Whether two cell coordinates are at most one apart, without overflow.
bool within_one_cell(std::int64_t x, std::int64_t y) {
    return (x >= y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                   : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x)) <= 1;
}

bool cells_touch(const CellKey& p, const CellKey& q) {
    return within_one_cell(p.x, q.x) && within_one_cell(p.y, q.y) && within_one_cell(p.z, q.z);
}

// Sample k of the n steps from a to b.
Vec3 segment_sample(const Vec3& a, const Vec3& b, std::uint64_t k, std::uint64_t n) {
    return a + (b - a) * (static_cast<double>(k) / static_cast<double>(n));
}

// The first sample, within the window where the segment crosses the cell's box of five cells,
// whose cell touches the cell; none when the segment misses the box or no sample does.
std::optional<std::uint64_t> first_sample_near_cell(const PointCellGrid& grid, const Vec3& a,
                                                    const Vec3& b, std::uint64_t n,
                                                    const CellKey& key) {
    const double c = grid.cell();
    double t0 = 0.0, t1 = 1.0;
    // In floating point: a cell saturated at the integer limits must not overflow.
    const double lo[3] = {(static_cast<double>(key.x) - 2) * c,
                          (static_cast<double>(key.y) - 2) * c,
                          (static_cast<double>(key.z) - 2) * c};
    const double hi[3] = {(static_cast<double>(key.x) + 3) * c,
                          (static_cast<double>(key.y) + 3) * c,
                          (static_cast<double>(key.z) + 3) * c};
    const double pa[3] = {a.x, a.y, a.z}, pd[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    for (int ax = 0; ax < 3; ++ax) {
        if (pd[ax] == 0.0) {
            if (pa[ax] < lo[ax] || pa[ax] > hi[ax]) return std::nullopt;
            continue;
        }
        double s0 = (lo[ax] - pa[ax]) / pd[ax], s1 = (hi[ax] - pa[ax]) / pd[ax];
        if (s0 > s1) std::swap(s0, s1);
        t0 = max_num(t0, s0);
        t1 = min_num(t1, s1);
        if (!(t0 <= t1)) return std::nullopt;
    }
    const double w0 = std::floor(t0 * static_cast<double>(n)) - 2.0;
    const double w1 = std::ceil(t1 * static_cast<double>(n)) + 2.0;
    // The window's ends stay below 2^63 before they become integers: n near 2^64 (a corrupt
    // point) rounds up as a double, and a cast past the range is undefined.
    const double last = std::min(static_cast<double>(n), 9.2e18);
    const std::uint64_t from = w0 > 0.0 ? static_cast<std::uint64_t>(std::min(w0, last)) : 0;
    std::uint64_t to = w1 < last ? static_cast<std::uint64_t>(w1) : n;
    // A cell's box spans five cells, so the segment crosses it within about 13 samples; only a
    // cell saturated at the integer limits (a corrupt point) has a wider window.
    to = std::min(to, from + 16);
    for (std::uint64_t k = from; k <= to; ++k) {
        if (cells_touch(grid.key_of(segment_sample(a, b, k, n)), key)) return k;
    }
    return std::nullopt;
}

// With fewer occupied cells than samples, each cell is tried against the segment; the cells
// go to sink in the order of the first sample near each (then of their keys), the order of the
// walk along the samples.
template <class Sink>
void each_cell_by_cell(const PointCellGrid& grid, const Vec3& a, const Vec3& b, std::uint64_t n,
                       Sink&& sink) {
    struct Record {
        std::uint64_t sample;
        CellKey key;
        std::uint32_t cell;
    };
    std::vector<Record> records;
    for (std::uint32_t cell = 0; cell < grid.cell_count(); ++cell) {
        const CellKey& key = grid.key(cell);
        if (const auto k = first_sample_near_cell(grid, a, b, n, key))
            records.push_back({*k, key, cell});
    }
    std::sort(records.begin(), records.end(), [](const Record& p, const Record& q) {
        return std::tie(p.sample, p.key.x, p.key.y, p.key.z) <
               std::tie(q.sample, q.key.x, q.key.y, q.key.z);
    });
    for (const Record& r : records) sink(r.cell);
}

// Cells next to the previous sample cell were listed with it, so only the cells that come into
// reach are looked up: the first occurrences keep the order of a full 27-cell walk, with fewer
// repeats. Samples whose neighbour blocks hold no point are passed over: most of a long segment
// crosses empty space.
template <class Sink>
void each_cell_by_sample(const PointCellGrid& grid, const Vec3& a, const Vec3& b, std::uint64_t n,
                         Sink&& sink) {
    // The 27 neighbours are walked in the order dx, dy, dz (each -1, 0, 1); their coordinates,
    // whether each lies next to the previous cell and each share of the occupancy hash are
    // worked out once per axis.
    const auto step = [](std::int64_t c, std::int64_t d) {
        constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
        return (d < 0 && c == lo) || (d > 0 && c == hi) ? c : c + d;
    };
    CellKey previous;
    PointCellGrid::BlockSpan span;
    bool span_occupied = false;
    for (std::uint64_t k = 0; k <= n; ++k) {
        const CellKey key = grid.key_of(segment_sample(a, b, k, n));
        if (k > 0 && key == previous) continue;
        // Neighbouring samples mostly share their blocks.
        const PointCellGrid::BlockSpan around = grid.blocks_around(key);
        if (k == 0 || !(around == span)) {
            span = around;
            span_occupied = grid.maybe_occupied(span);
        }
        if (span_occupied) {
            std::int64_t xs[3], ys[3], zs[3];
            bool near_x[3], near_y[3], near_z[3];
            std::uint64_t hx[3], hy[3], hz[3];
            for (int d = 0; d < 3; ++d) {
                xs[d] = step(key.x, d - 1);
                ys[d] = step(key.y, d - 1);
                zs[d] = step(key.z, d - 1);
                near_x[d] = k > 0 && within_one_cell(xs[d], previous.x);
                near_y[d] = k > 0 && within_one_cell(ys[d], previous.y);
                near_z[d] = k > 0 && within_one_cell(zs[d], previous.z);
                hx[d] = CellOccupancy::share_x(xs[d]);
                hy[d] = CellOccupancy::share_y(ys[d]);
                hz[d] = CellOccupancy::share_z(zs[d]);
            }
            for (int ix = 0; ix < 3; ++ix) {
                for (int iy = 0; iy < 3; ++iy) {
                    for (int iz = 0; iz < 3; ++iz) {
                        if (near_x[ix] && near_y[iy] && near_z[iz]) continue;
                        if (!grid.occupancy().maybe_shares(hx[ix] ^ hy[iy] ^ hz[iz])) continue;
                        const std::uint32_t cell = grid.find({xs[ix], ys[iy], zs[iz]});
                        if (cell != PointCellGrid::kNone) sink(cell);
                    }
                }
            }
        }
        previous = key;
        if (k == std::numeric_limits<std::uint64_t>::max()) break;
    }
}

// Hands each occupied cell within one cell of the segment to sink, in the order of
// points_near_segment.
template <class Sink>
void each_cell_near_segment(const PointCellGrid& grid, const Vec3& a, const Vec3& b, Sink&& sink) {
    const std::uint64_t n = pieces_detail::sample_count(length(b - a), grid.cell());
    if (grid.cell_count() < n)
        each_cell_by_cell(grid, a, b, n, sink);
    else
        each_cell_by_sample(grid, a, b, n, sink);
}

}  // namespace

void points_near_segment(const PointCellGrid& grid, const Vec3& a, const Vec3& b,
                         std::vector<Vec3>& out) {
    out.clear();
    each_cell_near_segment(grid, a, b, [&](std::uint32_t cell) {
        const std::span<const Vec3> points = grid.points(cell);
        out.insert(out.end(), points.begin(), points.end());
    });
}

void cells_near_segment(const PointCellGrid& grid, const Vec3& a, const Vec3& b, NearCells& out) {
    out.clear();
    each_cell_near_segment(grid, a, b, [&out](std::uint32_t cell) { out.push_back(cell); });
}

namespace {

// Point ids from the edge keys: none when the weld has no keys or the point none.
std::optional<PointEdgeKeys::Keys> weld_point_ids(const RingWeld& weld, const Vec3& p) {
    if (!weld.point_ids) return std::nullopt;
    const PointEdgeKeys::Keys keys = weld.point_ids->at(point_bits(p));
    if (keys.empty()) return std::nullopt;
    return keys;
}

struct WeldAccepted {
    double t;
    double d;
    Vec3 p;
};

// The state of one ring's weld: the ring as given, its own points and turn, and the ring
// being built with the points welded in.
struct RingWelder {
    const std::vector<Point2>& uv;
    const std::vector<Vec3>& world;
    const RingWeld& weld;
    std::size_t n;
    double a;
    double a2;
    double eps;
    PointBitsIndex own;
    std::vector<std::size_t> own_at{};  // the last ring position of each point
    bool ccw = false;
    std::vector<Point2> new_uv{};
    std::vector<Vec3> new_world{};
    std::vector<Vec3> candidates{};
    NearCells cells{};
    PointBitsIndex seen{};  // the segment's candidates so far
    WeldedPoints welded{};

    RingWelder(const std::vector<Point2>& uv_, const std::vector<Vec3>& world_,
               const RingWeld& weld_)
        : uv(uv_),
          world(world_),
          weld(weld_),
          n(world_.size()),
          a(weld_.weld_distance),
          a2(a * a),
          eps(max_num(1e-6 * a, 1e-300)),
          own(n) {
        using pieces_detail::cross2;
        for (std::size_t i = 0; i < n; ++i) {
            bool fresh = false;
            const std::uint32_t id = own.insert(point_bits(world[i]), fresh);
            if (fresh) {
                own_at.push_back(i);
            } else {
                own_at[id] = i;
            }
        }
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s += cross2(uv[i], uv[(i + 1) % n]);
        ccw = s >= 0.0;
        new_uv.reserve(n);
        new_world.reserve(n);
    }

    void weld_segment(std::size_t i);

private:
    void gather_candidates(std::size_t i, const Vec3& A, const Vec3& B);
    std::optional<std::uint64_t> shared_edge(const Vec3& A, const Vec3& B) const;
    bool inside_turn(std::size_t i, std::size_t j, const Vec3& A, const Vec3& B,
                     const Vec3& p) const;
    void insert_accepted(std::size_t i, std::size_t j, const Vec3& A,
                         std::vector<WeldAccepted>& accepted, double len,
                         std::optional<std::uint64_t> shared);
};

// The grid's points near segment i, from the cells kept for it when there are; with an index,
// only those within the weld distance (the others could not go in).
void RingWelder::gather_candidates(std::size_t i, const Vec3& A, const Vec3& B) {
    if (weld.grid && weld.near_cells && weld.near_cells->ends.size() == n) {
        const RingNearCells& kept = *weld.near_cells;
        const std::size_t from = i == 0 ? 0 : kept.ends[i - 1];
        if (weld.near_index) {
            const std::span<const std::uint32_t> listed(kept.cells.data() + from,
                                                        kept.ends[i] - from);
            weld.near_index->near(A, B, a, listed, candidates);
            return;
        }
        candidates.clear();
        for (std::size_t c = from; c < kept.ends[i]; ++c) {
            const std::span<const Vec3> points = weld.grid->points(kept.cells[c]);
            candidates.insert(candidates.end(), points.begin(), points.end());
        }
    } else if (weld.grid && weld.near_index) {
        cells_near_segment(*weld.grid, A, B, cells);
        weld.near_index->near(A, B, a, cells, candidates);
    } else if (weld.grid) {
        points_near_segment(*weld.grid, A, B, candidates);
    }
}

// The first edge key that both ends of the segment carry.
std::optional<std::uint64_t> RingWelder::shared_edge(const Vec3& A, const Vec3& B) const {
    if (const auto ia = weld_point_ids(weld, A)) {
        if (const auto ib = weld_point_ids(weld, B)) {
            for (std::uint64_t id : *ia) {
                if (std::find(ib->begin(), ib->end(), id) != ib->end()) return id;
            }
        }
    }
    return std::nullopt;
}

// Whether a point of the ring's own may go in on segment i to j: off the segment's inside in
// the parameters, the shorter arc between the segment and it must hug the segment.
bool RingWelder::inside_turn(std::size_t i, std::size_t j, const Vec3& A, const Vec3& B,
                             const Vec3& p) const {
    using pieces_detail::cross2;
    const std::uint32_t at = own.find(point_bits(p));
    if (at == PointBitsIndex::kNone) return true;
    const std::size_t k = own_at[at];
    if (k >= uv.size()) throw InternalFault("weld_ring: ring point outside the ring");
    const double c = cross2(uv[j] - uv[i], uv[k] - uv[i]);
    // On the segment's line in the parameters is not inside: a side along one isoline that
    // crosses itself in space (a surface that curls over) has its later points there, far
    // along the ring.
    if (ccw ? c > 0.0 : c < 0.0) return true;
    const std::size_t forward = (k + n - j) % n;  // points strictly B..P
    const std::size_t backward = (i + n - k) % n;
    std::size_t from = 0, count = 0;
    if (forward < backward) {
        from = (j + 1) % n;
        count = forward == 0 ? 0 : forward - 1;
    } else {
        from = (k + 1) % n;
        count = backward == 0 ? 0 : backward - 1;
    }
    bool hugs = true;
    for (std::size_t q = 0; q < count && hugs; ++q) {
        hugs = point_segment_distance(world[(from + q) % n], A, B) <= a;
    }
    return hugs;
}

// The accepted points in along the segment, those that share a place along it (within eps)
// at the first one's parameter, each farther than a from the one before.
void RingWelder::insert_accepted(std::size_t i, std::size_t j, const Vec3& A,
                                 std::vector<WeldAccepted>& accepted, double len,
                                 std::optional<std::uint64_t> shared) {
    const auto bin = [&](double x) { return saturating_i64(std::floor(x / eps)); };
    std::stable_sort(accepted.begin(), accepted.end(),
                     [&](const WeldAccepted& p, const WeldAccepted& q) {
                         const auto bp = bin(p.t * len), bq = bin(q.t * len);
                         if (bp != bq) return bp < bq;
                         return bin(p.d) < bin(q.d);
                     });
    Vec3 prev = A;
    std::int64_t bin_of_first = 0;
    double tau = 0.0;
    bool have_bin = false;
    for (const WeldAccepted& c : accepted) {
        const std::int64_t b = bin(c.t * len);
        if (!have_bin || b != bin_of_first) {
            bin_of_first = b;
            tau = c.t;
            have_bin = true;
        }
        if (distance(c.p, prev) <= a) continue;
        new_uv.push_back(uv[i] + (uv[j] - uv[i]) * tau);
        new_world.push_back(c.p);
        welded.insert(point_bits(c.p));
        if (weld.insertions && shared) weld.insertions->push_back({c.p, *shared});
        prev = c.p;
    }
}

// Segment i's start, then the known points that lie on it.
void RingWelder::weld_segment(std::size_t i) {
    const std::size_t j = (i + 1) % n;
    const Vec3 A = world[i], B = world[j];
    new_uv.push_back(uv[i]);
    new_world.push_back(A);
    const Vec3 ab = B - A;
    const double len2 = dot(ab, ab);
    if (len2 <= a2) return;
    gather_candidates(i, A, B);
    seen.clear(candidates.size());
    const SegmentKey key = segment_key(A, B);
    const bool locked = weld.locked && weld.locked->count(key);
    const double limit = locked ? 0.001 * a : a;
    const std::optional<std::uint64_t> shared = shared_edge(A, B);
    const bool linking = shared && weld.links && weld.links->has(*shared);
    std::vector<WeldAccepted> accepted;
    const double len = std::sqrt(len2);
    for (const Vec3& p : candidates) {
        // Where it lies first: a repeat of a point lies where it does, so the look-ups that
        // follow are spent on the few that could go in.
        const double t = dot(p - A, ab) / len2;
        if (!(t > 0.0 && t < 1.0)) continue;
        const double d = length(p - (A + ab * t));
        if (d > limit || distance(p, A) <= a || distance(p, B) <= a) continue;
        bool fresh = false;
        seen.insert(point_bits(p), fresh);
        if (!fresh) continue;
        if (weld.vetoed && weld.vetoed->count({key, point_bits(p)})) continue;
        if (linking && d > 0.001 * a) {
            if (const auto ids = weld_point_ids(weld, p)) {
                bool linked = false;
                // Two edges of one face keep apart however close they come (a wedge whose
                // walls lie 5e-6 rad apart): a face that took one's points onto the other would
                // leave the rim of the face they bound.
                for (std::uint64_t id : *ids) {
                    linked =
                        linked || (weld.links->linked(*shared, id) &&
                                   !(weld.face_edges && weld.face_edges->share_face(*shared, id)));
                }
                if (!linked) continue;
            }
        }
        if (!inside_turn(i, j, A, B, p)) continue;
        accepted.push_back({t, d, p});
    }
    insert_accepted(i, j, A, accepted, len, shared);
}

struct RingFold {
    std::size_t len = 0, e0 = 0, e1 = 0;
    bool inner = true;
};

// The longest out-and-back run of the ring between two visits of one point (len 0 when none),
// inside the two visits or round the ring's end; across a closed direction, the run's two
// sides must lie within half a period of each other.
RingFold longest_ring_fold(const std::vector<Point2>& new_uv, const std::vector<Vec3>& new_world,
                           const WeldClosure& closure) {
    const std::size_t m_all = new_world.size();
    PointBitsIndex seen_at(m_all);
    std::vector<std::size_t> latest;  // the last position of each point so far
    RingFold best;
    const auto is_fold = [&](std::size_t start, std::size_t len) {
        for (std::size_t k = 0; k < len / 2; ++k) {
            const std::size_t p = (start + k) % m_all, q = (start + len - 1 - k) % m_all;
            if (!(point_bits(new_world[p]) == point_bits(new_world[q]))) return false;
            if (closure.closed_u &&
                !(std::fabs(new_uv[p].x - new_uv[q].x) < closure.span_u * 0.5)) {
                return false;
            }
            if (closure.closed_v &&
                !(std::fabs(new_uv[p].y - new_uv[q].y) < closure.span_v * 0.5)) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t e1 = 0; e1 < m_all; ++e1) {
        bool fresh = false;
        const std::uint32_t id = seen_at.insert(point_bits(new_world[e1]), fresh);
        if (fresh) {
            latest.push_back(e1);
        } else {
            const std::size_t e0 = latest[id];
            const std::size_t inner = e1 - e0 + 1;
            const std::size_t outer = m_all - e1 + e0 + 1;
            if (inner > 2 && inner < m_all && inner > best.len && is_fold(e0, inner))
                best = {inner, e0, e1, true};
            if (outer > 2 && outer < m_all && outer > best.len && is_fold(e1, outer))
                best = {outer, e0, e1, false};
        }
        latest[id] = e1;
    }
    return best;
}

// Out-and-back folds cut out, longest first, while the ring keeps more than three points.
void remove_ring_folds(std::vector<Point2>& new_uv, std::vector<Vec3>& new_world,
                       const WeldClosure& closure) {
    while (new_world.size() > 3 && new_uv.size() == new_world.size()) {
        const std::size_t m_all = new_world.size();
        const RingFold best = longest_ring_fold(new_uv, new_world, closure);
        if (best.len == 0) break;
        if (best.e1 >= m_all || best.e0 >= best.e1)
            throw InternalFault("weld_ring: fold outside the ring");
        const auto e0 = static_cast<std::ptrdiff_t>(best.e0);
        const auto e1 = static_cast<std::ptrdiff_t>(best.e1);
        if (best.inner) {
            new_uv.erase(new_uv.begin() + e0 + 1, new_uv.begin() + e1 + 1);
            new_world.erase(new_world.begin() + e0 + 1, new_world.begin() + e1 + 1);
        } else {
            new_uv = std::vector<Point2>(new_uv.begin() + e0 + 1, new_uv.begin() + e1 + 1);
            new_world = std::vector<Vec3>(new_world.begin() + e0 + 1, new_world.begin() + e1 + 1);
        }
    }
}

}  // namespace

WeldedPoints weld_ring(std::vector<Point2>& uv, std::vector<Vec3>& world, const RingWeld& weld) {
    const std::size_t n = world.size();
    if (n <= 2 || uv.size() != n) return WeldedPoints{};
    RingWelder welder(uv, world, weld);
    for (std::size_t i = 0; i < n; ++i) welder.weld_segment(i);
    remove_ring_folds(welder.new_uv, welder.new_world, weld.closure);
    // The ring is held until its face is meshed; points welded in leave room to spare.
    welder.new_uv.shrink_to_fit();
    welder.new_world.shrink_to_fit();
    uv = std::move(welder.new_uv);
    world = std::move(welder.new_world);
    return std::move(welder.welded);
}

std::pair<std::vector<Point2>, std::vector<Vec3>> clip_ring_to_line(
    const FaceSurface& surface, std::span<const Point2> ring, std::span<const Vec3> points,
    bool cut_v, double c, bool keep_high) {
    using pieces_detail::coord;
    std::pair<std::vector<Point2>, std::vector<Vec3>> out;
    auto& [uv, world] = out;
    const auto inside = [&](const Point2& p) {
        const double x = coord(p, cut_v);
        return x == c || (keep_high ? x > c : x < c);
    };
    // Bindings are captured by name: clang 14 cannot capture structured bindings.
    const auto emit = [&, &uv = uv, &world = world](Point2 p, const Vec3& w) {
        if (!uv.empty() && uv.back() == p) return;
        uv.push_back(p);
        world.push_back(w);
    };
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Point2& p = ring[k];
        const Point2& q = ring[(k + 1) % n];
        const bool in_p = inside(p), in_q = inside(q);
        if (in_p) emit(p, k < points.size() ? points[k] : surface.point(p.x, p.y));
        if (in_p != in_q) {
            const double a = coord(p, cut_v) - c, b = coord(q, cut_v) - c;
            const double t = a / (a - b);
            Point2 x = p + (q - p) * t;
            coord(x, cut_v) = c;
            emit(x, surface.point(x.x, x.y));
        }
    }
    if (uv.size() >= 2 && uv.back() == uv.front()) {
        uv.pop_back();
        world.pop_back();
    }
    return out;
}

std::optional<std::vector<FacePiece>> split_face_strips(const FaceSurface& surface,
                                                        const FacePiece& piece, bool cut_v,
                                                        std::span<const double> cuts) {
    using pieces_detail::coord;
    double mn = INFINITY, mx = -INFINITY;
    for (const Point2& p : piece.outer) {
        mn = min_num(mn, coord(p, cut_v));
        mx = max_num(mx, coord(p, cut_v));
    }
    const double dd = 1e-9 * std::fabs(mx - mn);
    std::vector<double> sorted(cuts.begin(), cuts.end());
    std::stable_sort(sorted.begin(), sorted.end(), f64_total_less);
    for (double c : sorted) {
        std::vector<bool> signs;
        for (const Point2& p : piece.outer) {
            const double x = coord(p, cut_v) - c;
            if (std::fabs(x) > dd) signs.push_back(x > 0.0);
        }
        if (signs.empty()) return std::nullopt;
        std::size_t changes = 0;
        for (std::size_t i = 0; i < signs.size(); ++i) {
            if (signs[i] != signs[(i + 1) % signs.size()]) ++changes;
        }
        if (changes != 2) return std::nullopt;
        for (const auto& hole : piece.holes) {
            bool above = false, below = false;
            for (const Point2& p : hole) {
                above = above || coord(p, cut_v) - c > dd;
                below = below || coord(p, cut_v) - c < -dd;
            }
            if (above && below) return std::nullopt;
        }
    }
    std::vector<FacePiece> strips;
    for (std::size_t s = 0; s <= sorted.size(); ++s) {
        // Plain flags and values: an optional here reads as maybe uninitialised at -O3.
        const bool has_low = s > 0, has_high = s < sorted.size();
        const double low = has_low ? sorted[s - 1] : 0.0;
        const double high = has_high ? sorted[s] : 0.0;
        std::pair<std::vector<Point2>, std::vector<Vec3>> ring{piece.outer, piece.outer_points};
        if (has_low) ring = clip_ring_to_line(surface, ring.first, ring.second, cut_v, low, true);
        if (has_high) ring = clip_ring_to_line(surface, ring.first, ring.second, cut_v, high, false);
        if (ring.first.size() < 3) continue;
        FacePiece strip;
        strip.outer = std::move(ring.first);
        strip.outer_points = std::move(ring.second);
        for (std::size_t h = 0; h < std::min(piece.holes.size(), piece.hole_points.size()); ++h) {
            bool fits = true;
            for (const Point2& p : piece.holes[h]) {
                if (has_low && !(coord(p, cut_v) >= low - dd)) fits = false;
                if (has_high && !(coord(p, cut_v) <= high + dd)) fits = false;
            }
            if (!fits) continue;
            strip.holes.push_back(piece.holes[h]);
            strip.hole_points.push_back(piece.hole_points[h]);
        }
        strips.push_back(std::move(strip));
    }
    return strips;
}

std::pair<Vec3, Vec3> triangle_normals(const Mesh& mesh, std::uint64_t t) {
    if (t >= mesh.indices.size() / 3) throw InternalFault("triangle_normals: triangle outside the mesh");
    const std::uint32_t i0 = mesh.indices[3 * t], i1 = mesh.indices[3 * t + 1],
                        i2 = mesh.indices[3 * t + 2];
    const std::size_t n = std::min(mesh.positions.size(), mesh.normals.size());
    if (i0 >= n || i1 >= n || i2 >= n) throw InternalFault("triangle_normals: vertex outside the mesh");
    const Vec3 c = cross(mesh.positions[i1] - mesh.positions[i0], mesh.positions[i2] - mesh.positions[i0]);
    return {c, mesh.normals[i0] + mesh.normals[i1] + mesh.normals[i2]};
}

}  // namespace quillmont
