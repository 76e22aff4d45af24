/*
 * Turns the piece loops of one face group into closed boundary rings of vertex ids. outline_pieces
 * first changes the loops themselves (edges conformed, doubled loops dropped, short doubled edges
 * collapsed), then indexes their edges and walks those that have a single owner, thinning each
 * ring that closes. The edge index is a snapshot, so it is rebuilt after a change to the loops,
 * and the loops stay untouched while BoundaryChase refers to them. One set of visited edges serves
 * all chases of a call, which keeps a boundary edge from being walked twice. Diagnostic lines are
 * written only when bool_why_on() holds.
 */
#include "quillmont-anvilcrest/boolean/outline.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/conform_edges.hpp"
#include "quillmont-anvilcrest/boolean/why_lines.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using Directed = std::pair<std::uint64_t, std::uint64_t>;

// The first id is hashed before the second is mixed in, so (3, 7) and (7, 3) are not bound to
// collide as they would under a plain xor of the two ids.
struct DirectedHash {
    BooleanKeyHash h;
    std::size_t operator()(const Directed& p) const { return h(h(p.first) ^ p.second); }
};

using DirectedSet = std::unordered_set<Directed, DirectedHash>;

// (7, 3) and (3, 7) both give {3, 7}, so the two senses of an edge compare equal.
Directed unordered_edge(std::uint64_t a, std::uint64_t b) {
    return a < b ? Directed{a, b} : Directed{b, a};
}

// Point lookups in this code go through here, so an id past the pool throws instead of reading out
// of bounds. The reference is into the caller's storage.
const Vec3& pool_point(std::span<const Vec3> points, std::uint64_t id) {
    if (id >= points.size()) throw InternalFault("outline_pieces: a vertex id beyond the pool");
    return points[id];
}

// The edges of a set of loops, sorted, each with the loops that run it (ascending, a loop once
// per time it runs the edge): flat arrays in place of a map of vectors. Directed, or with both
// senses of an edge as one (keyed by its lower id first).
enum class EdgeSense : std::uint8_t { Directed, Unordered };

// Copies ids and loop numbers out of the loops, so later changes to the loops do not show in it.
// Loops {1,2,3} and {1,2,4}, directed, give five keys from (1,2) to (4,1), starts 0,2,3,4,5,6, and
// owners 0 and 1 for (1,2).
class LoopEdges {
public:
    explicit LoopEdges(const std::vector<IdLoop>& loops, EdgeSense sense = EdgeSense::Directed) {
        std::vector<std::pair<Directed, std::size_t>> entries;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const IdLoop& loop = loops[i];
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const std::uint64_t a = loop[k];
                // The modulo closes the loop: {4,7,9} ends with edge (9,4), stored as (4,9) when
                // unordered.
                const std::uint64_t b = loop[(k + 1) % loop.size()];
                entries.push_back({sense == EdgeSense::Unordered ? unordered_edge(a, b)
                                                                 : Directed{a, b},
                                   i});
            }
        }
        // Sorting by edge and then by loop number brings equal edges together for the grouping
        // below and leaves the owners of each edge ascending.
        std::sort(entries.begin(), entries.end());
        owners_.reserve(entries.size());
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (e == 0 || entries[e].first != entries[e - 1].first) {
                keys_.push_back(entries[e].first);
                starts_.push_back(e);
            }
            owners_.push_back(entries[e].second);
        }
        // The closing entry lets runs() read starts_[index + 1] for the last key too. Without
        // loops it is the sole entry.
        starts_.push_back(entries.size());
    }
    std::size_t size() const { return keys_.size(); }
    const Directed& key(std::size_t index) const { return keys_[index]; }
    // The index of an edge the loops run; an internal fault for any other.
    std::size_t index(const Directed& e) const {
        // The binary search relies on keys_ being ascending. In an unordered index the caller must
        // put the lower id first, or the edge is not found.
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), e);
        if (it == keys_.end() || *it != e)
            throw InternalFault("outline_pieces: an edge missing from its loops");
        return static_cast<std::size_t>(it - keys_.begin());
    }
    std::size_t runs(std::size_t index) const { return starts_[index + 1] - starts_[index]; }
    std::span<const std::size_t> owners(std::size_t index) const {
        return std::span<const std::size_t>(owners_).subspan(starts_[index], runs(index));
    }

private:
    // Distinct edges, ascending; a key's position is the index the other methods take.
    std::vector<Directed> keys_;
    // Where each key's run begins in owners_, with one entry more than keys_.
    std::vector<std::size_t> starts_;
    // Loop numbers, one per run of an edge. The spans owners() returns point in here and last no
    // longer than this object.
    std::vector<std::size_t> owners_;
};

// The greatest distance between two of the loop's vertices, 5 for a 3 by 4 rectangle and 0 for
// fewer than two vertices. It compares all pairs, so its cost grows with the square of the loop's
// length.
double loop_size(const IdLoop& loop, std::span<const Vec3> points) {
    double size = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        for (std::size_t j = i + 1; j < loop.size(); ++j)
            size =
                std::fmax(size, distance(pool_point(points, loop[i]), pool_point(points, loop[j])));
    }
    return size;
}

// Of two pieces along one directed edge the larger stays (the later on equal size); a small
// piece stays only when none of its edges is doubled.
std::vector<IdLoop> drop_overlaps(std::vector<IdLoop> loops, std::span<const Vec3> points,
                                  double d) {
    // Directed, because neighbours that run their common edge in opposite senses are not doubled;
    // two runs in the same sense are.
    const LoopEdges edges(loops);
    std::vector<std::uint64_t> counts(edges.size());
    // These counts fall as loops are dropped, while the index and its owner lists stay as built.
    for (std::size_t e = 0; e < edges.size(); ++e) counts[e] = edges.runs(e);
    std::vector<double> sizes;
    sizes.reserve(loops.size());
    for (const IdLoop& loop : loops) sizes.push_back(loop_size(loop, points));
    std::vector<IdLoop> kept;
    std::vector<std::size_t> at;
    // Order matters, as each drop lowers the counts later loops see. Of two identical loops 0 and
    // 1 above d, loop 0 yields to the later one and is dropped, the counts go from 2 to 1, and
    // loop 1 is kept.
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const IdLoop& loop = loops[i];
        at.clear();
        for (std::size_t k = 0; k < loop.size(); ++k)
            at.push_back(edges.index({loop[k], loop[(k + 1) % loop.size()]}));
        bool judge = true;
        // A loop larger than d is judged only if a still doubled edge has another owner that is
        // larger, or equal and later. Loops up to d are judged without comparing sizes.
        if (sizes[i] > d) {
            judge = false;
            for (std::size_t k = 0; k < loop.size() && !judge; ++k) {
                if (counts[at[k]] <= 1) continue;
                for (const std::size_t j : edges.owners(at[k])) {
                    if (j != i && (sizes[j] > sizes[i] || (sizes[j] == sizes[i] && i < j)))
                        judge = true;
                }
            }
        }
        bool doubled = false;
        if (judge) {
            // One doubled edge is enough to drop a judged loop.
            for (std::size_t k = 0; k < loop.size(); ++k) doubled = doubled || counts[at[k]] > 1;
        }
        if (doubled) {
            // Gives back the loop's own runs, so a partner left alone on these edges is no longer
            // doubled. A loop subtracts only what it added, so no count passes below zero.
            for (std::size_t k = 0; k < loop.size(); ++k) --counts[at[k]];
        } else {
            kept.push_back(loop);
        }
    }
    return kept;
}

void collapse_short_doubles(std::vector<IdLoop>& loops, std::span<const Vec3> points, double d,
                            const FixedVertices& fixed) {
    // One edge is collapsed per pass and the index is then rebuilt, since merging two ids renames
    // edges and can double others. A merge takes one id out of all loops, so the passes come to an
    // end.
    for (;;) {
        // In ascending order.
        std::vector<Directed> doubled;
        {
            const LoopEdges edges(loops);
            for (std::size_t e = 0; e < edges.size(); ++e) {
                if (edges.runs(e) >= 2) doubled.push_back(edges.key(e));
            }
        }
        // The doubled edges are ascending, so the lowest qualifying pair is taken and the result
        // is the same from run to run.
        std::optional<Directed> pick;
        for (const Directed& e : doubled) {
            // An edge between two fixed vertices stays however short it is, because one of them
            // would have to go.
            if (distance(pool_point(points, e.first), pool_point(points, e.second)) <= d &&
                !(is_fixed_vertex(fixed, e.first) && is_fixed_vertex(fixed, e.second))) {
                pick = e;
                break;
            }
        }
        if (!pick) return;
        const auto [a, b] = *pick;
        // The lower id a survives unless b alone is fixed: for (5, 9), 9 survives if only it is
        // fixed, otherwise 5.
        const bool keep_b = !is_fixed_vertex(fixed, a) && is_fixed_vertex(fixed, b);
        const std::uint64_t kept = keep_b ? b : a;
        const std::uint64_t gone = keep_b ? a : b;
        for (IdLoop& loop : loops) {
            std::replace(loop.begin(), loop.end(), gone, kept);
            // Renaming can leave equal ids side by side. unique removes those within the list, and
            // the loop after it those across the wrap: {5,2,9} with 9 renamed to 5 becomes
            // {5,2,5}, then {5,2}.
            loop.erase(std::unique(loop.begin(), loop.end()), loop.end());
            while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
        }
        // A loop collapsed to fewer than three vertices bounds no area and would add false edges
        // to the next index.
        std::erase_if(loops, [](const IdLoop& l) { return l.size() < 3; });
    }
}

std::string vertex_list_text(const IdLoop& loop, std::span<const Vec3> points) {
    std::string s = "[";
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const Vec3& p = pool_point(points, loop[k]);
        s += fmt::format("{}\"v{}({:.5f},{:.5f},{:.5f})\"", k == 0 ? "" : ", ", loop[k], p.x, p.y,
                         p.z);
    }
    return s + "]";
}

std::string id_list_text(std::span<const std::size_t> ids) {
    std::string s = "[";
    for (std::size_t k = 0; k < ids.size(); ++k)
        s += fmt::format("{}{}", k == 0 ? "" : ", ", ids[k]);
    return s + "]";
}

// Thins a closed ring: vertices that lie within r of the line through their neighbours (or
// between neighbours within r of each other) go, the least deviating first, never a pinned one.
void thin_ring(OutlineRing& ring, std::span<const Vec3> points, double r, const IdSet& pinned) {
    // Works in rounds, each dropping at least one vertex and measuring afresh on the ring left by
    // the last. A triangle is returned as it is.
    while (ring.size() >= 4) {
        const std::size_t n = ring.size();
        // An empty entry marks a vertex that must stay this round.
        std::vector<std::optional<double>> dev(n);
        for (std::size_t k = 0; k < n; ++k) {
            if (pinned.contains(ring[k])) continue;
            const Vec3& a = pool_point(points, ring[(k + n - 1) % n]);
            const Vec3& b = pool_point(points, ring[(k + 1) % n]);
            const Vec3& x = pool_point(points, ring[k]);
            const double ll = distance_squared(a, b);
            // Neighbours this close give no usable line, and if they coincide the division by ll
            // below would be by zero. Deviation 0 puts the vertex among the first to go.
            if (ll <= r * r) {
                dev[k] = 0.0;
                continue;
            }
            const double t = dot(x - a, b - a) / ll;
            // t is the foot of the vertex on the segment between its neighbours. With neighbours
            // at x = 0 and 10, a vertex at (4, 0.001) has t = 0.4 and deviation 0.001; one at x =
            // 12 has t = 1.2 and stays although it is on the line.
            if (t >= 0.0 && t <= 1.0) {
                const double dv = distance(x, a + (b - a) * t);
                if (dv <= r) dev[k] = dv;
            }
        }
        std::vector<std::size_t> picks;
        for (std::size_t k = 0; k < n; ++k) {
            if (!dev[k]) continue;
            // Only a vertex lower than both its candidate neighbours goes, so two adjacent ones
            // never leave in the same round and the line each was measured against still stands.
            // Ties fall to the lower index: equal deviations at 4, 5 and 6 drop just 4.
            bool lowest = true;
            for (const std::size_t j : {(k + n - 1) % n, (k + 1) % n}) {
                if (dev[j] && !(std::pair{*dev[k], k} < std::pair{*dev[j], j})) lowest = false;
            }
            if (lowest) picks.push_back(k);
        }
        if (picks.empty()) return;
        // Keeps at least three vertices: with four and picks 0 and 2, only 0 goes.
        picks.resize(std::min(n - 3, picks.size()));
        std::vector<bool> drop(n, false);
        for (const std::size_t k : picks) drop[k] = true;
        OutlineRing kept;
        for (std::size_t k = 0; k < n; ++k) {
            if (!drop[k]) kept.push_back(ring[k]);
        }
        ring = std::move(kept);
    }
}

}  // namespace

// Fixed means pinned, a mesh corner of either operand, or counted more than once in group_counts.
// An id absent from the counts is treated as not shared.
bool is_fixed_vertex(const FixedVertices& fixed, std::uint64_t id) {
    if (fixed.pinned.contains(id) || fixed.mesh_corners[0].contains(id) ||
        fixed.mesh_corners[1].contains(id))
        return true;
    const auto it = fixed.group_counts.find(id);
    return it != fixed.group_counts.end() && it->second > 1;
}

namespace {

// Follows the boundary edges (those of one loop) round the pieces: from a vertex, along its
// loop, across edges shared by two loops into the other, until the next boundary edge.
struct BoundaryChase {
    const std::vector<IdLoop>& loops;
    const LoopEdges& owners;  // by unordered edge
    std::span<const Vec3> points;
    // Boundary edges already walked, in the direction their loop runs them. Edges of a failed
    // chase stay in it, so they do not start another.
    DirectedSet visited;

    std::span<const std::size_t> owners_of(std::uint64_t a, std::uint64_t b) const {
        return owners.owners(owners.index(unordered_edge(a, b)));
    }

    // From v in loop q, moves v over the next boundary edge not chased before; false where
    // there is none (v leaves q's loop, or an edge lies on three or more loops).
    bool advance(std::uint64_t& v, std::size_t& q) {
        // Each visit tries one loop around v, so the bound stops a walk that would circle among
        // shared edges without meeting a boundary.
        for (std::size_t visits = 0; visits < loops.size(); ++visits) {
            const IdLoop& lq = loops[q];
            const auto at = std::find(lq.begin(), lq.end(), v);
            if (at == lq.end()) return false;
            const std::uint64_t w = *(at + 1 == lq.end() ? lq.begin() : at + 1);
            const std::span<const std::size_t> on = owners_of(v, w);
            if (on.size() == 1) {
                // A boundary edge met a second time breaks the chase, which keeps rings from
                // sharing edges.
                if (!visited.insert({v, w}).second) return false;
                v = w;
                return true;
            }
            if (on.size() == 2) {
                // Crosses into the other owner with v unchanged. For loops {1,2,3} and {3,2,4}, a
                // chase from edge 1-2 finds 2-3 shared, moves to the second loop and goes on to 4;
                // the closed ring is {1,2,4,3}.
                q = on[0] == q ? on[1] : on[0];
                continue;
            }
            if (bool_why_on()) {
                write_diagnostic_line(fmt::format(
                    "[bool-why] edge ({}, {}) is on {} rings: {} - {}", v, w, on.size(),
                    to_string(pool_point(points, v)), to_string(pool_point(points, w))));
                for (const std::size_t o : on) {
                    write_diagnostic_line(fmt::format("[bool-why]   ring {}: {}", o,
                                                      vertex_list_text(loops[o], points)));
                }
            }
            return false;
        }
        return false;
    }

    // The ring chased from the boundary edge u-v of loop p; closed when it came back to u
    // within one step per edge.
    bool chase(std::size_t p, std::uint64_t u, std::uint64_t v, OutlineRing& ring) {
        ring = {u};
        visited.insert({u, v});
        std::size_t q = p;
        // Every successful step marks a new boundary edge, so a chase cannot need more steps than
        // there are edges.
        const std::size_t limit = owners.size() + 1;
        for (std::size_t steps = 0; steps < limit; ++steps) {
            if (v == u) return true;
            // Added before advancing, so a broken ring ends at the vertex where the chase stuck,
            // which report_broken reads. The test above comes first and keeps u from appearing
            // twice.
            ring.push_back(v);
            if (!advance(v, q)) return false;
        }
        return false;
    }

    // Needs a ring with at least one vertex, which chase ensures by starting it with u.
    void report_broken(std::uint64_t u, const OutlineRing& ring) const {
        const std::uint64_t last = ring.back();
        std::string edges = "[";
        bool first = true;
        for (std::size_t k = 0; k < owners.size(); ++k) {
            const Directed& e = owners.key(k);
            if (e.first != last && e.second != last) continue;
            edges += fmt::format("{}(({}, {}), {})", first ? "" : ", ", e.first, e.second,
                                 id_list_text(owners.owners(k)));
            first = false;
        }
        write_diagnostic_line(
            fmt::format("[bool-why] chase from {} broke after {} at {} {}; edges there (by rings) "
                        "{}]",
                        u, ring.size(), last, to_string(pool_point(points, last)), edges));
    }
};

// Boundary edges are counted from the index but ring lengths after thinning, so the lengths may
// add up to less than the count.
void report_rings(const std::vector<IdLoop>& loops, const LoopEdges& owners,
                  const std::vector<OutlineRing>& rings) {
    std::size_t boundary_count = 0;
    for (std::size_t k = 0; k < owners.size(); ++k) boundary_count += owners.runs(k) == 1 ? 1 : 0;
    std::string lengths = "[";
    for (std::size_t k = 0; k < rings.size(); ++k)
        lengths += fmt::format("{}{}", k == 0 ? "" : ", ", rings[k].size());
    write_diagnostic_line(fmt::format("[bool-why] {} rings, {} boundary edges, loops of {} points",
                                      loops.size(), boundary_count, lengths + "]"));
}

}  // namespace

std::vector<OutlineRing> outline_pieces(std::vector<IdLoop> loops, std::span<const Vec3> points,
                                        double r, const FixedVertices& fixed,
                                        std::size_t* failed_chases) {
    // The limit for both a small piece and a short doubled edge: r = 1e-5 gives d = 1e-3.
    const double d = 100.0 * r;
    // Conforming comes first because the later steps match edges by their vertex ids, so pieces
    // must already meet edge to edge.
    conform_piece_edges(loops, points, r);
    loops = drop_overlaps(std::move(loops), points, d);
    collapse_short_doubles(loops, points, d, fixed);

    // Built once the loops have their final form. The chase holds references to both, so neither
    // may change from here on.
    const LoopEdges owners(loops, EdgeSense::Unordered);
    BoundaryChase chase{loops, owners, points, {}};
    std::vector<OutlineRing> rings;
    for (std::size_t p = 0; p < loops.size(); ++p) {
        for (std::size_t k = 0; k < loops[p].size(); ++k) {
            const std::uint64_t u = loops[p][k];
            const std::uint64_t v = loops[p][(k + 1) % loops[p].size()];
            // Starts only from an edge with one owner that no earlier chase walked; holes are
            // found the same way, as boundary edges still unvisited.
            if (chase.owners_of(u, v).size() != 1 || chase.visited.contains({u, v})) continue;
            OutlineRing ring;
            if (!chase.chase(p, u, v, ring)) {
                // Adds to the caller's count without resetting it, so one counter can serve
                // several groups.
                if (failed_chases != nullptr) ++*failed_chases;
                if (bool_why_on()) chase.report_broken(u, ring);
                continue;
            }
            if (ring.size() < 3) continue;
            // Thinning spares only the pinned ids, a narrower set than is_fixed_vertex protects
            // from collapsing.
            thin_ring(ring, points, r, fixed.pinned);
            rings.push_back(std::move(ring));
        }
    }
    std::erase_if(rings, [](const OutlineRing& ring) { return ring.size() < 3; });
    if (bool_why_on()) report_rings(loops, owners, rings);
    return rings;
}

}  // namespace quillmont::anvilcrest::boolean
