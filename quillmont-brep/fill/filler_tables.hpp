#pragma once
// Lookup tables of the filler's flip phases: unordered index pairs (loop edges, triangle edges)
// and the triangles met along each edge, in the order they were met. Only looked up, never
// walked, so no result depends on the hash seed.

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

// The loop edges loop[k] - loop[k + 1 mod length] of every loop, as unordered pairs of the
// given ids (the indices themselves, or canonical ids through `id`).
template <class Id>
PairIndex loop_edge_set(std::span<const std::vector<std::uint64_t>> loops, Id&& id) {
    std::size_t total = 0;
    for (const auto& loop : loops) total += loop.size();
    PairIndex set(total);
    for (const auto& loop : loops) {
        const std::size_t n = loop.size();
        for (std::size_t k = 0; k < n; ++k) set.insert(id(loop[k]), id(loop[(k + 1) % n]));
    }
    return set;
}

// For each unordered triangle edge, the triangles that have it, in list order (triangles in
// order, each with its edges (a, b), (b, c), (c, a)). Built once per pass.
class EdgeMap {
public:
    explicit EdgeMap(std::span<const IndexTriangle> triangles) : pairs_(3 * triangles.size()) {
        if (triangles.size() >= kEnd / 3) throw InternalFault("edge map: too many triangles");
        head_.reserve(3 * triangles.size());
        next_.assign(3 * triangles.size(), kEnd);
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t a = triangles[t][k];
                const std::uint64_t b = triangles[t][(k + 1) % 3];
                const std::uint32_t id = pairs_.insert(a, b);
                const std::uint32_t entry = static_cast<std::uint32_t>(3 * t + k);
                if (id == head_.size()) {
                    head_.push_back(entry);
                    tail_.push_back(entry);
                } else {
                    next_[tail_[id]] = entry;
                    tail_[id] = entry;
                }
            }
        }
    }

    // Calls visit(triangle number) for the triangles of edge a-b in list order until it
    // returns true.
    template <class Visit>
    void visit(std::uint64_t a, std::uint64_t b, Visit&& visit) const {
        const auto [lo, hi] = PairIndex::ordered(a, b);
        const std::uint32_t id = pairs_.find_exact(lo, hi);
        if (id == PairIndex::kNone) return;
        for (std::uint32_t e = head_[id]; e != kEnd; e = next_[e]) {
            if (visit(static_cast<std::size_t>(e / 3))) return;
        }
    }

private:
    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

    PairIndex pairs_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> tail_;
    std::vector<std::uint32_t> next_;
};

// Fails with an internal fault unless every corner of every triangle is below n.
void check_triangle_indices(std::span<const IndexTriangle> triangles, std::size_t n,
                            const char* where);
// Fails with an internal fault unless every loop index is below n.
void check_loop_indices(std::span<const std::vector<std::uint64_t>> loops, std::size_t n,
                        const char* where);

}  // namespace quillmont::fill_detail
