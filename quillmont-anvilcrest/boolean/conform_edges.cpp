#include "quillmont-anvilcrest/boolean/conform_edges.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using IdPair = std::pair<std::uint64_t, std::uint64_t>;

IdPair undirected(std::uint64_t a, std::uint64_t b) {
    return a < b ? IdPair{a, b} : IdPair{b, a};
}

// Every loop along each undirected edge, as (edge, loop) sorted: one flat list instead of a
// vector per edge. A loop that runs an edge twice is listed twice.
class EdgeOwners {
public:
    explicit EdgeOwners(const std::vector<IdLoop>& loops) {
        std::size_t total = 0;
        for (const IdLoop& loop : loops) total += loop.size();
        entries_.reserve(total);
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const IdLoop& loop = loops[i];
            for (std::size_t k = 0; k < loop.size(); ++k)
                entries_.push_back({undirected(loop[k], loop[(k + 1) % loop.size()]), i});
        }
        std::sort(entries_.begin(), entries_.end());
    }
    // The loops along e, ascending; empty when none is.
    std::span<const std::pair<IdPair, std::size_t>> along(const IdPair& e) const {
        const auto lo =
            std::lower_bound(entries_.begin(), entries_.end(), e,
                             [](const auto& x, const IdPair& k) { return x.first < k; });
        auto hi = lo;
        while (hi != entries_.end() && hi->first == e) ++hi;
        return {lo, hi};
    }

private:
    std::vector<std::pair<IdPair, std::size_t>> entries_;
};

const Vec3& point_of(std::span<const Vec3> points, std::uint64_t id) {
    if (id >= points.size())
        throw InternalFault("conform_piece_edges: a vertex id beyond the pool");
    return points[id];
}

// Per loop, its ids sorted, for membership tests without a hash set per loop.
bool holds(const std::vector<std::uint64_t>& sorted_ids, std::uint64_t id) {
    return std::binary_search(sorted_ids.begin(), sorted_ids.end(), id);
}

// Per loop, the undirected edge each planned vertex goes into, sorted by vertex.
using InsertionPlan = std::vector<std::vector<std::pair<std::uint64_t, IdPair>>>;

bool keep_insertion(const std::vector<IdLoop>& snapshot, std::size_t i, const EdgeOwners& owners,
                    const InsertionPlan& plan, const EdgeInsertion& c) {
    const IdLoop& loop = snapshot[i];
    const IdPair e = undirected(loop[c.edge], loop[(c.edge + 1) % loop.size()]);
    for (const auto& [edge, j] : owners.along(e)) {
        if (j == i) continue;
        const auto& planned = plan[j];
        const auto p = std::lower_bound(
            planned.begin(), planned.end(), c.vertex,
            [](const std::pair<std::uint64_t, IdPair>& x, std::uint64_t v) { return x.first < v; });
        if (p != planned.end() && p->first == c.vertex && p->second != e) return false;
    }
    return true;
}

// Drops consecutive repeats, then the trailing ids equal to the first (one id always stays).
void tidy_loop(IdLoop& loop) {
    loop.erase(std::unique(loop.begin(), loop.end()), loop.end());
    while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
}

}  // namespace

std::optional<std::uint64_t> cell_box_count(const CellKey& lo, const CellKey& hi) {
    std::uint64_t count = 1;
    for (int a = 0; a < 3; ++a) {
        if (hi[a] < lo[a]) return 0;
        std::int64_t span = 0;
        if (__builtin_sub_overflow(hi[a], lo[a], &span)) return std::nullopt;
        const auto width = static_cast<std::uint64_t>(span) + 1;
        if (width == 0 || __builtin_mul_overflow(count, width, &count)) return std::nullopt;
    }
    return count;
}

void cells_in_box(const CellKey& lo, const CellKey& hi, std::vector<CellKey>& out) {
    for (std::int64_t x = lo[0];; ++x) {
        for (std::int64_t y = lo[1];; ++y) {
            for (std::int64_t z = lo[2];; ++z) {
                out.push_back({x, y, z});
                if (z == hi[2]) break;
            }
            if (y == hi[1]) break;
        }
        if (x == hi[0]) break;
    }
}

std::vector<double> edge_lengths(std::span<const IdLoop> loops, std::span<const Vec3> points) {
    std::vector<double> lengths;
    for (const IdLoop& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k)
            lengths.push_back(
                distance(point_of(points, loop[(k + 1) % loop.size()]), point_of(points, loop[k])));
    }
    return lengths;
}

namespace {

using VertexGrid = std::unordered_map<CellKey, std::vector<std::uint64_t>, BooleanKeyHash>;

// The loops' vertices filed once each in cells of size h.
VertexGrid vertex_grid(const std::vector<IdLoop>& loops, std::span<const Vec3> points, double h) {
    VertexGrid grid;
    IdSet filed;
    for (const IdLoop& loop : loops) {
        for (const std::uint64_t id : loop) {
            if (filed.insert(id).second) grid[cell_of(point_of(points, id), h)].push_back(id);
        }
    }
    return grid;
}

// The cells of the grid that may hold a point within r of the edge, in order. A short edge
// takes its box widened by r, counted through; a long one (a box face's triangle beside the fine
// rows of a crossing) takes the cells round points along it h apart, since its box can hold far
// more cells than the edge passes; failing both, the filled cells within the box are picked from
// the grid. Every way takes all cells with such a point, and the caller reads them in order, so
// the vertices it meets come in the same order whichever way was taken.
void edge_box_cells(const VertexGrid& grid, const Vec3& pa, const Vec3& pb, double r, double h,
                    std::vector<CellKey>& cells) {
    const Vec3 lo_p{std::fmin(pa.x, pb.x) - r, std::fmin(pa.y, pb.y) - r,
                    std::fmin(pa.z, pb.z) - r};
    const Vec3 hi_p{std::fmax(pa.x, pb.x) + r, std::fmax(pa.y, pb.y) + r,
                    std::fmax(pa.z, pb.z) + r};
    const CellKey lo = cell_of(lo_p, h);
    const CellKey hi = cell_of(hi_p, h);
    cells.clear();
    const auto count = cell_box_count(lo, hi);
    // A point within r of the edge lies within r + h / 2 of one of the steps' points, h apart at
    // most: the 3 x 3 x 3 cells round each step hold it (r <= h / 4).
    const double steps = std::ceil(distance(pa, pb) / h);
    const double along = 27.0 * (steps + 1.0);
    if (count && *count <= grid.size() && static_cast<double>(*count) <= along) {
        cells_in_box(lo, hi, cells);
        return;
    }
    if (steps >= 1.0 && along <= static_cast<double>(grid.size()) && r <= 0.25 * h) {
        const auto n = static_cast<std::size_t>(steps);
        const double reach = r + 0.5 * h;
        const auto clamped = [&](const Vec3& p) {
            CellKey c = cell_of(p, h);
            for (int d = 0; d < 3; ++d) c[d] = std::clamp(c[d], lo[d], hi[d]);
            return c;
        };
        for (std::size_t k = 0; k <= n; ++k) {
            const Vec3 p = pa + (pb - pa) * (static_cast<double>(k) / static_cast<double>(n));
            cells_in_box(clamped(p - Vec3{reach, reach, reach}),
                         clamped(p + Vec3{reach, reach, reach}), cells);
        }
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        return;
    }
    for (const auto& [cell, ids] : grid) {
        if (cell[0] >= lo[0] && cell[0] <= hi[0] && cell[1] >= lo[1] && cell[1] <= hi[1] &&
            cell[2] >= lo[2] && cell[2] <= hi[2])
            cells.push_back(cell);
    }
    std::sort(cells.begin(), cells.end());
}

// The loops as they stood before any insertion, each with its ids sorted.
struct LoopSnapshot {
    std::vector<IdLoop> loops;
    std::vector<std::vector<std::uint64_t>> ids;

    explicit LoopSnapshot(const std::vector<IdLoop>& from) : loops(from), ids(from.size()) {
        for (std::size_t i = 0; i < loops.size(); ++i) {
            ids[i] = loops[i];
            std::sort(ids[i].begin(), ids[i].end());
        }
    }
};

// The vertices of other loops (and not of a loop along the same edge) that lie within r of the
// inside of one of loop i's edges longer than r, nearest first, each vertex once. cells is
// scratch space that the calls share.
std::vector<EdgeInsertion> loop_insertions(const LoopSnapshot& snap, std::size_t i,
                                           const VertexGrid& grid, const EdgeOwners& owners,
                                           std::span<const Vec3> points, double r, double h,
                                           std::vector<CellKey>& cells) {
    const IdLoop& loop = snap.loops[i];
    std::vector<EdgeInsertion> found;
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const std::uint64_t a = loop[k];
        const std::uint64_t b = loop[(k + 1) % loop.size()];
        const Vec3& pa = point_of(points, a);
        const Vec3& pb = point_of(points, b);
        const double ll = distance_squared(pa, pb);
        if (ll <= r * r) continue;
        edge_box_cells(grid, pa, pb, r, h, cells);
        const auto edge_owners = owners.along(undirected(a, b));
        for (const CellKey& cell : cells) {
            const auto it = grid.find(cell);
            if (it == grid.end()) continue;
            for (const std::uint64_t w : it->second) {
                if (holds(snap.ids[i], w)) continue;
                bool on_owner = false;
                for (const auto& [edge, j] : edge_owners)
                    on_owner = on_owner || holds(snap.ids[j], w);
                if (on_owner) continue;
                const Vec3& pw = point_of(points, w);
                if (distance(pw, pa) <= r || distance(pw, pb) <= r) continue;
                const double t = dot(pw - pa, pb - pa) / ll;
                if (!(t > 0.0 && t < 1.0)) continue;
                const double d = distance(pw, pa + (pb - pa) * t);
                if (!(d <= r)) continue;
                found.push_back({k, t, w, d});
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& x, const auto& y) { return x.distance < y.distance; });
    IdSet seen;
    std::erase_if(found, [&](const EdgeInsertion& c) { return !seen.insert(c.vertex).second; });
    return found;
}

// A loop's candidates name each vertex once.
InsertionPlan insertion_plan(const LoopSnapshot& snap,
                             const std::vector<std::vector<EdgeInsertion>>& candidates) {
    InsertionPlan plan(snap.loops.size());
    for (std::size_t i = 0; i < snap.loops.size(); ++i) {
        const IdLoop& loop = snap.loops[i];
        for (const EdgeInsertion& c : candidates[i])
            plan[i].push_back(
                {c.vertex, undirected(loop[c.edge], loop[(c.edge + 1) % loop.size()])});
        std::sort(plan[i].begin(), plan[i].end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    return plan;
}

// Each loop rewritten with the insertions that no other loop along the edge plans elsewhere,
// in order along each edge; per loop, the vertices it gained.
std::vector<IdSet> insert_accepted(std::vector<IdLoop>& loops, const LoopSnapshot& snap,
                                   const std::vector<std::vector<EdgeInsertion>>& candidates,
                                   const EdgeOwners& owners, const InsertionPlan& plan) {
    std::vector<IdSet> inserted(snap.loops.size());
    for (std::size_t i = 0; i < snap.loops.size(); ++i) {
        std::vector<EdgeInsertion> accepted;
        for (const EdgeInsertion& c : candidates[i]) {
            if (keep_insertion(snap.loops, i, owners, plan, c)) accepted.push_back(c);
        }
        if (accepted.empty()) continue;
        std::stable_sort(accepted.begin(), accepted.end(), [](const auto& x, const auto& y) {
            return x.edge != y.edge ? x.edge < y.edge : x.t < y.t;
        });
        IdLoop rewritten;
        std::size_t next = 0;
        for (std::size_t k = 0; k < snap.loops[i].size(); ++k) {
            rewritten.push_back(snap.loops[i][k]);
            for (; next < accepted.size() && accepted[next].edge == k; ++next) {
                if (accepted[next].vertex != rewritten.back())
                    rewritten.push_back(accepted[next].vertex);
            }
        }
        tidy_loop(rewritten);
        loops[i] = std::move(rewritten);
        for (const EdgeInsertion& c : accepted) {
            if (!holds(snap.ids[i], c.vertex)) inserted[i].insert(c.vertex);
        }
    }
    return inserted;
}

// Withdraws a run of inserted vertices that leaves a loop's edge from g to the run's next
// vertex along another loop, until none is left.
void withdraw_stray_insertions(std::vector<IdLoop>& loops, std::vector<IdSet>& inserted) {
    std::optional<EdgeOwners> owners;
    for (bool changed = true; changed;) {
        changed = false;
        owners.emplace(loops);
        for (std::size_t m = 0; m < loops.size(); ++m) {
            IdLoop& loop = loops[m];
            const std::size_t len = loop.size();
            if (len < 4 || inserted[m].empty()) continue;
            bool withdrawn = false;
            for (std::size_t s = 0; s < len && !withdrawn; ++s) {
                const std::uint64_t g = loop[s];
                for (std::size_t run = 1; run + 3 <= len; ++run) {
                    if (!inserted[m].contains(loop[(s + run) % len])) break;
                    const std::uint64_t n = loop[(s + run + 1) % len];
                    if (n == g) continue;
                    const auto along = owners->along(undirected(g, n));
                    if (std::all_of(along.begin(), along.end(),
                                    [&](const auto& o) { return o.second == m; }))
                        continue;
                    std::vector<bool> drop(len, false);
                    for (std::size_t q = 1; q <= run; ++q) {
                        drop[(s + q) % len] = true;
                        inserted[m].erase(loop[(s + q) % len]);
                    }
                    IdLoop kept;
                    for (std::size_t q = 0; q < len; ++q) {
                        if (!drop[q]) kept.push_back(loop[q]);
                    }
                    loop = std::move(kept);
                    withdrawn = true;
                    changed = true;
                    break;
                }
            }
        }
    }
}

}  // namespace

void conform_piece_edges(std::vector<IdLoop>& loops, std::span<const Vec3> points, double r) {
    std::vector<double> lengths = edge_lengths(loops, points);
    if (lengths.empty()) return;
    // NaN lengths order last, so the median is taken from a total order.
    const auto before = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
    const auto mid = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), mid, lengths.end(), before);
    const double h = std::fmax(*mid, 4.0 * r);

    const EdgeOwners owners(loops);
    const VertexGrid grid = vertex_grid(loops, points, h);
    const LoopSnapshot snap(loops);
    std::vector<std::vector<EdgeInsertion>> candidates(snap.loops.size());
    std::vector<CellKey> cells;
    for (std::size_t i = 0; i < snap.loops.size(); ++i) {
        candidates[i] = loop_insertions(snap, i, grid, owners, points, r, h, cells);
    }
    const InsertionPlan plan = insertion_plan(snap, candidates);
    std::vector<IdSet> inserted = insert_accepted(loops, snap, candidates, owners, plan);
    withdraw_stray_insertions(loops, inserted);
}

}  // namespace quillmont::anvilcrest::boolean
