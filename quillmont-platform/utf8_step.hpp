#pragma once
// One UTF-8 character at a time, header-only: the decoder that the whole tree steps with (the
// viewer links only this layer, so it lives here rather than in the core), the validity check
// over it, and its encoder.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quillmont {

inline constexpr char32_t kReplacement = 0xFFFD;

// One step of UTF-8 decoding at `i` (< bytes.size()): the code point and the bytes it took,
// or, for an ill-formed sequence, kIllFormed and the length of its maximal subpart (at least
// 1), which is what one U+FFFD replaces.
struct Utf8Step {
    static constexpr char32_t kIllFormed = 0xFFFFFFFF;
    char32_t code_point;
    std::size_t length;
};

namespace utf8_detail {
inline bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}
}  // namespace utf8_detail

inline Utf8Step utf8_step(std::string_view bytes, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const unsigned char c = p[i];
    if (c < 0x80) return {c, 1};
    // The allowed range of the second byte depends on the lead byte (no overlong forms, no
    // surrogates, nothing above U+10FFFF); later bytes are plain continuations.
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (utf8_detail::in(c, 0xC2, 0xDF)) {
        length = 2;
        cp = c & 0x1F;
    } else if (utf8_detail::in(c, 0xE0, 0xEF)) {
        length = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (utf8_detail::in(c, 0xF0, 0xF4)) {
        length = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {Utf8Step::kIllFormed, 1};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= n || !utf8_detail::in(p[i + k], k == 1 ? lo : 0x80, k == 1 ? hi : 0xBF)) {
            return {Utf8Step::kIllFormed, k};
        }
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    return {cp, length};
}

// Whether the bytes are all well-formed UTF-8, by the decoder above: the one check the whole
// tree makes.
inline bool is_valid_utf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Most exchange files are ASCII: skip eight bytes at a time while no high bit is set.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(bytes, i);
        if (step.code_point == Utf8Step::kIllFormed) return false;
        i += step.length;
    }
    return true;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace quillmont
