#pragma once
// Names compared ASCII-case-insensitively (only A-Z and a-z fold; every other byte, non-ASCII
// letters included, must be equal), hashed with a per-process seed so crafted schema names
// cannot pile into one bucket, and trimmed of Unicode white space.

#include <cstdint>
#include <string>
#include <string_view>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::express {

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline std::string ascii_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Equal length, then equal bytes with A-Z folded onto a-z.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Byte order with A-Z folded onto a-z: names sorted by it are found with ascii_iequals.
inline bool ascii_iless(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Hash and equality that fold ASCII case, so maps keyed by lower-cased names answer lookups
// in any case without a lower-cased copy of the probe.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::uint64_t h = detail::hash_seed() ^ s.size();
        std::uint64_t word = 0;
        unsigned fill = 0;
        for (const char c : s) {
            word = (word << 8) | static_cast<unsigned char>(ascii_lower(c));
            if (++fill == 8) {
                h = detail::mix64(h ^ word);
                word = 0;
                fill = 0;
            }
        }
        return static_cast<std::size_t>(detail::mix64(h ^ word ^ (std::uint64_t{fill} << 60)));
    }
};

struct NameEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return ascii_iequals(a, b); }
};

// The tree's one white-space trim, under the names the schema code uses.
using quillmont::is_unicode_space;
using quillmont::leading_space_size;
using quillmont::trailing_space_size;
using quillmont::trim_unicode_space;

// Empty when `s` is well-formed UTF-8; otherwise what is wrong and where, for example
// "invalid utf-8 sequence of 1 bytes from index 3".
std::string utf8_fault(std::string_view s);

}  // namespace quillmont::express
