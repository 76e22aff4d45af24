#pragma once
// Distinct points by their bits, numbered in the order they first come: flat lists under an id
// table, with no node per point. For the sets of points that a face's rings and meshes are
// checked against, where the callers keep what they need per point in arrays by number.

#include <cstdint>
#include <vector>

#include "quillmont-brep/faces/edge_lock.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont {

class PointBitsIndex {
public:
    static constexpr std::uint32_t kNone = detail::IdTable::kNone;

    explicit PointBitsIndex(std::size_t expected = 0) : table_(expected) {}

    // Empty again, sized for `expected` points; storage already held is reused.
    void clear(std::size_t expected) {
        table_.clear(expected);
        keys_.clear();
    }

    std::size_t size() const { return keys_.size(); }

    // The number of b, or kNone.
    std::uint32_t find(const PointBits& b) const { return find(b, hash_(b)); }

    // The number of b, which is added when new (`fresh` says whether it was).
    std::uint32_t insert(const PointBits& b, bool& fresh) {
        const std::uint64_t h = hash_(b);
        const std::uint32_t found = find(b, h);
        fresh = found == kNone;
        if (!fresh) return found;
        table_.insert(h, keys_.size());
        keys_.push_back(b);
        return static_cast<std::uint32_t>(keys_.size() - 1);
    }

private:
    std::uint32_t find(const PointBits& b, std::uint64_t h) const {
        return table_.find(h, [&](std::uint32_t id) { return keys_[id] == b; });
    }

    FaceKeyHash hash_;
    detail::IdTable table_;
    std::vector<PointBits> keys_;
};

}  // namespace quillmont
