#pragma once
// Seeded hashes for the tables keyed by file data (type names, instance names). The seed is
// drawn once per process from the system random source, so a hostile file cannot aim for
// collisions.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmont::step::detail {

inline std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ULL;
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ULL;
    x ^= x >> 32;
    return x;
}

inline std::uint64_t hash_u64(std::uint64_t key, std::uint64_t seed) { return mix64(key ^ seed); }

inline std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t seed) {
    std::uint64_t h = seed ^ (bytes.size() * 0x9e3779b97f4a7c15ULL);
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

}  // namespace quillmont::step::detail
