#pragma once
// One character of UTF-8 text. A byte that does not begin a well-formed sequence counts as a
// character of its own, so a parse over malformed bytes steps through them one at a time.

#include <cstddef>
#include <string_view>

namespace quillmont::peg::detail {

struct Char {
    char32_t code;     // kInvalid for a byte that begins no well-formed sequence
    std::size_t size;  // bytes, at least 1
};

inline constexpr char32_t kInvalid = 0xffffffffu;

inline bool is_continuation(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

// The character at `pos` (< text.size()).
inline Char decode(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t size = 0;
    char32_t code = 0;
    char32_t min = 0;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        size = 2, code = b0 & 0x1f, min = 0x80;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        size = 3, code = b0 & 0x0f, min = 0x800;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        size = 4, code = b0 & 0x07, min = 0x10000;
    } else {
        return {kInvalid, 1};
    }
    if (text.size() - pos < size) return {kInvalid, 1};
    for (std::size_t i = 1; i < size; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(b)) return {kInvalid, 1};
        code = (code << 6) | (b & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {kInvalid, 1};
    return {code, size};
}

}  // namespace quillmont::peg::detail
