#pragma once
// One character of UTF-8 text. A byte that does not begin a well-formed sequence counts as a
// character of its own, so a parse over malformed bytes steps through them one at a time.

#include <cstddef>
#include <string_view>

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::peg::detail {

struct Char {
    char32_t code;     // kInvalid for a byte that begins no well-formed sequence
    std::size_t size;  // bytes, at least 1
};

inline constexpr char32_t kInvalid = 0xffffffffu;

// The character at `pos` (< text.size()), by the core's decoder.
inline Char decode(std::string_view text, std::size_t pos) {
    const Utf8Step step = utf8_step(text, pos);
    if (step.code_point == Utf8Step::kIllFormed) return {kInvalid, 1};
    return {step.code_point, step.length};
}

}  // namespace quillmont::peg::detail
