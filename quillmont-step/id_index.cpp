/*
 * Maps instance names to their positions, in one of two layouts chosen once by IdIndex::build from
 * the instance count and the largest name. A compact set gets a table subscripted by name; a
 * scattered one gets an open-addressed hash table with linear probing. Lookups follow whichever
 * layout `dense_` records, and an index with no table finds nothing.
 */
#include "quillmont-step/id_index.hpp"

#include "quillmont-platform/random_seed.hpp"

#include <algorithm>
#include <bit>

#include "quillmont/seeded_hash.hpp"

namespace quillmont::step {

namespace {

// A dense table costs four bytes per possible name; take it only when the instances fill at
// least a quarter of it, and never beyond 64 million entries.
constexpr std::uint64_t kDenseFill = 4;
constexpr std::uint64_t kDenseLimit = 64'000'000;

}  // namespace

IdIndex IdIndex::build(const InstanceTable& instances) {
    IdIndex index;
    const std::uint64_t n = instances.size();
    std::uint64_t largest = 0;
    instances.for_each(
        [&](std::size_t, const InstanceRecord& r) { largest = std::max(largest, r.id); });

    // With 10 instances, a largest name of 40 gives a dense table of 41 entries, while 41 leads to
    // hashing with 32 slots.
    if (n >= 1 && largest <= kDenseFill * n && largest < kDenseLimit) {
        index.dense_ = true;
        index.table_.assign(largest + 1, kNone);
        instances.for_each([&](std::size_t i, const InstanceRecord& r) {
            index.table_[r.id] = static_cast<std::uint32_t>(i);
        });
        return index;
    }
    if (n == 0) return index;
    index.seed_ = platform::process_random_seed();
    // A power of two lets a mask replace the modulo. Doubling leaves at least half the slots
    // empty, and find needs an empty slot to stop at when a name is absent.
    const std::size_t slots = std::bit_ceil(static_cast<std::size_t>(n) * 2);
    index.table_.assign(slots, kNone);
    index.keys_.assign(slots, 0);
    instances.for_each([&](std::size_t i, const InstanceRecord& r) {
        index.insert_sparse(r.id, static_cast<std::uint32_t>(i));
    });
    return index;
}

void IdIndex::insert_sparse(std::uint64_t id, std::uint32_t index) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = quillmont::detail::hash_u64(id, seed_) & mask;;
         slot = (slot + 1) & mask) {
        if (table_[slot] == kNone || keys_[slot] == id) {
            keys_[slot] = id;
            table_[slot] = index;
            return;
        }
    }
}

std::optional<std::uint32_t> IdIndex::find(std::uint64_t id) const {
    if (dense_) {
        if (id < table_.size() && table_[id] != kNone) return table_[id];
        return std::nullopt;
    }
    if (table_.empty()) return std::nullopt;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = quillmont::detail::hash_u64(id, seed_) & mask;;
         slot = (slot + 1) & mask) {
        if (table_[slot] == kNone) return std::nullopt;
        if (keys_[slot] == id) return table_[slot];
    }
}

}  // namespace quillmont::step
