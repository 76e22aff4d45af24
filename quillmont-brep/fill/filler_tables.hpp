#pragma once
// Lookup tables of the filler's flip phases: unordered index pairs (loop edges, triangle edges)
// and the triangles met along each edge, in the order they were met. Only looked up, never
// walked, so no result depends on the hash seed.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-brep/fill/triangulate_rings.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::fill_detail {

// A set of unordered pairs of 64-bit words, each pair numbered in insertion order.
class PairIndex {
public:
    static constexpr std::uint32_t kNone = detail::IdTable::kNone;

    explicit PairIndex(std::size_t expected = 0) : table_(expected) { keys_.reserve(expected); }

    static std::pair<std::uint64_t, std::uint64_t> ordered(std::uint64_t a, std::uint64_t b) {
        return a < b ? std::pair{a, b} : std::pair{b, a};
    }

    // The number of the pair as given (not reordered), or kNone.
    std::uint32_t find_exact(std::uint64_t a, std::uint64_t b) const {
        return table_.find(hash(a, b), [&](std::uint32_t id) {
            return keys_[id].first == a && keys_[id].second == b;
        });
    }
    // Adds the pair as given when it is new; its number either way.
    std::uint32_t insert_exact(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t h = hash(a, b);
        const std::uint32_t found = table_.find(
            h, [&](std::uint32_t id) { return keys_[id].first == a && keys_[id].second == b; });
        if (found != kNone) return found;
        table_.insert(h, keys_.size());
        keys_.emplace_back(a, b);
        return static_cast<std::uint32_t>(keys_.size() - 1);
    }

    bool contains(std::uint64_t a, std::uint64_t b) const {
        const auto [lo, hi] = ordered(a, b);
        return find_exact(lo, hi) != kNone;
    }
    std::uint32_t insert(std::uint64_t a, std::uint64_t b) {
        const auto [lo, hi] = ordered(a, b);
        return insert_exact(lo, hi);
    }

    std::size_t size() const { return keys_.size(); }

private:
    static std::uint64_t hash(std::uint64_t a, std::uint64_t b) {
        return detail::mix64(detail::hash_word(a) ^ (b * 0x9e3779b97f4a7c15ull));
    }

    detail::IdTable table_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys_;
};

// A set of unordered pairs of point ids below a known count, each filed under its lower id:
// a lookup scans that id's few partners in one short list.
class PointPairSet {
public:
    // pairs(add) calls add(a, b) for every pair; pairs with an id at or above count are left
    // out (no lookup of ids below count can meet them).
    template <class Pairs>
    PointPairSet(std::size_t count, Pairs&& pairs) : start_(count + 1, 0) {
        pairs([&](std::uint64_t a, std::uint64_t b) {
            if (std::max(a, b) < count) ++start_[std::min(a, b) + 1];
        });
        for (std::size_t v = 0; v < count; ++v) start_[v + 1] += start_[v];
        std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
        partners_.resize(start_[count]);
        pairs([&](std::uint64_t a, std::uint64_t b) {
            if (std::max(a, b) < count) partners_[fill[std::min(a, b)]++] = std::max(a, b);
        });
    }

    bool contains(std::uint64_t a, std::uint64_t b) const {
        const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
        if (lo + 1 >= start_.size()) return false;
        for (std::uint64_t e = start_[lo]; e < start_[lo + 1]; ++e) {
            if (partners_[e] == hi) return true;
        }
        return false;
    }

private:
    std::vector<std::uint64_t> start_;
    std::vector<std::uint64_t> partners_;
};

// The loop edges loop[k] - loop[k + 1 mod length] of every loop, as unordered pairs of the
// given ids (the indices themselves, or canonical ids through `id`).
template <class Id>
PointPairSet loop_edge_set(std::span<const std::vector<std::uint64_t>> loops, std::size_t count,
                           Id&& id) {
    return PointPairSet(count, [&](auto&& add) {
        for (const auto& loop : loops) {
            const std::size_t n = loop.size();
            for (std::size_t k = 0; k < n; ++k) add(id(loop[k]), id(loop[(k + 1) % n]));
        }
    });
}

// For each unordered triangle edge, the triangles that have it, in list order (triangles in
// order, each with its edges (a, b), (b, c), (c, a)). Built once per pass. Each edge is filed
// under the end that has fewer edge entries (the lower index on a tie), so a lookup scans the
// shorter of the two ends' lists and a fan round one point costs no more than its rim.
class EdgeMap {
public:
    // Files the triangles afresh, reusing the lists of the previous pass. Every corner must be
    // below point_count.
    void assign(std::span<const FillTriangle> triangles, std::size_t point_count) {
        if (triangles.size() >= kEnd / 3) throw InternalFault("edge map: too many triangles");
        if (point_count >= kEnd) throw InternalFault("edge map: too many points");
        degree_.assign(point_count, 0);
        for (const FillTriangle& t : triangles) {
            for (const std::uint64_t v : t) ++degree_[v];
        }
        start_.assign(point_count + 1, 0);
        for (const FillTriangle& t : triangles) {
            for (int k = 0; k < 3; ++k) ++start_[file_under(t[k], t[(k + 1) % 3]) + 1];
        }
        for (std::size_t v = 0; v < point_count; ++v) start_[v + 1] += start_[v];
        fill_.assign(start_.begin(), start_.end() - 1);
        entries_.resize(3 * triangles.size());
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t a = triangles[t][k], b = triangles[t][(k + 1) % 3];
                const std::uint64_t under = file_under(a, b);
                entries_[fill_[under]++] = {static_cast<std::uint32_t>(under == a ? b : a),
                                            static_cast<std::uint32_t>(t)};
            }
        }
        // Long lists (a fan round a point of high degree) are sorted by partner, then by
        // triangle, which keeps list order among a partner's triangles, for a binary search.
        for (std::size_t v = 0; v < point_count; ++v) {
            if (start_[v + 1] - start_[v] > kShortList) {
                std::sort(entries_.begin() + start_[v], entries_.begin() + start_[v + 1],
                          [](const Entry& x, const Entry& y) {
                              return x.other != y.other ? x.other < y.other
                                                        : x.triangle < y.triangle;
                          });
            }
        }
    }

    // Calls visit(triangle number) for the triangles of edge a-b in list order until it
    // returns true. Both ends must be below the point count.
    template <class Visit>
    void visit(std::uint64_t a, std::uint64_t b, Visit&& visit) const {
        const std::uint64_t under = file_under(a, b);
        const std::uint64_t other = under == a ? b : a;
        std::uint32_t e = start_[under];
        const std::uint32_t end = start_[under + 1];
        if (end - e > kShortList) {
            e = static_cast<std::uint32_t>(
                std::lower_bound(entries_.begin() + e, entries_.begin() + end, other,
                                 [](const Entry& x, std::uint64_t o) { return x.other < o; }) -
                entries_.begin());
            for (; e < end && entries_[e].other == other; ++e) {
                if (visit(std::size_t{entries_[e].triangle})) return;
            }
            return;
        }
        for (; e < end; ++e) {
            if (entries_[e].other == other && visit(std::size_t{entries_[e].triangle})) return;
        }
    }

private:
    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    static constexpr std::uint32_t kShortList = 8;

    // Point ids are below point_count, under 2^32: the partner fits in 32 bits, which halves
    // the entries, the largest table of a flip phase.
    struct Entry {
        std::uint32_t other;
        std::uint32_t triangle;
    };

    std::uint64_t file_under(std::uint64_t a, std::uint64_t b) const {
        if (degree_[a] != degree_[b]) return degree_[a] < degree_[b] ? a : b;
        return a < b ? a : b;
    }

    std::vector<std::uint32_t> degree_;
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> fill_;
    std::vector<Entry> entries_;
};

// Fails with an internal fault unless every corner of every triangle is below n.
void check_triangle_indices(std::span<const FillTriangle> triangles, std::size_t n,
                            const char* where);
// Fails with an internal fault unless every loop index is below n.
void check_loop_indices(std::span<const std::vector<std::uint64_t>> loops, std::size_t n,
                        const char* where);

}  // namespace quillmont::fill_detail
