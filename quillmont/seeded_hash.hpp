#pragma once
// Hashing of integer keys and byte strings with a per-process random seed, and a compact
// open-addressing table of u32 ids whose keys live with the caller. Mesh welding, display
// edges, the B-rep census and the exchange-file name and instance tables key on data that come
// from files; a seed the file cannot know keeps crafted keys from piling into one bucket.

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "quillmont-platform/random_seed.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::detail {

// Drawn once per process from the system random source.
inline std::uint64_t hash_seed() { return platform::process_random_seed(); }

// The splitmix64 finaliser: every input bit reaches every output bit.
constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

inline std::uint64_t hash_words(std::span<const std::int64_t> words) {
    std::uint64_t h = hash_seed();
    for (const std::int64_t w : words) h = mix64(h ^ static_cast<std::uint64_t>(w));
    return h;
}

inline std::uint64_t hash_word(std::uint64_t w) { return mix64(hash_seed() ^ w); }

// The same with a seed the caller keeps (a table keyed by file data holds the process seed).
inline std::uint64_t hash_u64(std::uint64_t key, std::uint64_t seed) { return mix64(key ^ seed); }

// Bytes eight at a time; the length enters first and the short tail is tagged with its size,
// so texts that differ only in trailing zero bytes hash apart.
inline std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed) {
    std::uint64_t h = seed ^ (bytes.size() * 0x9e3779b97f4a7c15ull);
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = mix64(h ^ w);
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = mix64(h ^ w ^ (std::uint64_t{n} << 59));
    }
    return h;
}

// Open addressing over u32 ids with linear probing. The table stores only each id and the
// low half of its key's hash; key equality is asked of the caller, who keeps the keys (the
// survivors of a weld, the edges of a census) in its own arrays. Grows at half load.
class IdTable {
public:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    explicit IdTable(std::size_t expected = 0) { rebuild(capacity_for(expected)); }

    std::size_t size() const { return size_; }

    // Empty again, sized as a new table for `expected` ids; storage already held is reused.
    void clear(std::size_t expected = 0) {
        rebuild(capacity_for(expected));
        size_ = 0;
    }
    // The slots held, for callers that keep a table across uses and bound its memory.
    std::size_t capacity() const { return slots_.capacity(); }

    // The id whose key matches (same_key(id) true), or kNone.
    template <class SameKey>
    std::uint32_t find(std::uint64_t hash, SameKey&& same_key) const {
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.id == kNone) return kNone;
            if (s.tag == tag && same_key(s.id)) return s.id;
        }
    }

    // Adds id under hash; the caller has checked that no id with an equal key is present.
    // Ids are u32 below 2^32 - 1: a larger one is an internal fault, never a wrapped id.
    void insert(std::uint64_t hash, std::size_t id) {
        if (id >= kNone) throw InternalFault("id table: more than 2^32 - 1 ids");
        if (2 * (size_ + 1) > slots_.size()) grow();
        place(static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(id));
        ++size_;
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t id = kNone;
    };

    static std::size_t capacity_for(std::size_t expected) {
        std::size_t c = 16;
        while (c < 2 * expected) c *= 2;
        return c;
    }

    void rebuild(std::size_t capacity) {
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }

    void place(std::uint32_t tag, std::uint32_t id) {
        std::size_t i = tag & mask_;
        while (slots_[i].id != kNone) i = (i + 1) & mask_;
        slots_[i] = Slot{tag, id};
    }

    // Positions come from the low 32 bits of the hash, which the tag keeps, so the table
    // can be rebuilt without the keys (up to 2^32 slots, more than u32 ids can fill).
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        rebuild(old.size() * 2);
        for (const Slot& s : old) {
            if (s.id != kNone) place(s.tag, s.id);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quillmont::detail
