#pragma once
// The Unicode White_Space property and the trim by it, header-only beside the decoder it
// steps with, for every module that trims names, options and queries alike. An ill-formed
// sequence is never white space, so a trim stops at it.

#include <cstddef>
#include <string_view>

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont {

constexpr bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Bytes of the white-space character at the start of `s`; 0 when it starts with anything else
// or is empty.
inline std::size_t leading_space_size(std::string_view s) {
    if (s.empty()) return 0;
    const Utf8Step step = utf8_step(s, 0);
    return step.code_point != Utf8Step::kIllFormed && is_unicode_space(step.code_point)
               ? step.length
               : 0;
}

// Bytes of the white-space character at the end of `s`, or 0.
inline std::size_t trailing_space_size(std::string_view s) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = s.size();
    while (start > 0 && s.size() - start < 4) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    if (start == s.size()) return 0;
    const Utf8Step step = utf8_step(s, start);
    const bool whole = step.code_point != Utf8Step::kIllFormed && start + step.length == s.size();
    return whole && is_unicode_space(step.code_point) ? step.length : 0;
}

// `s` without white space at either end.
inline std::string_view trim_unicode_space(std::string_view s) {
    while (const std::size_t n = leading_space_size(s)) s.remove_prefix(n);
    while (const std::size_t n = trailing_space_size(s)) s.remove_suffix(n);
    return s;
}

}  // namespace quillmont
