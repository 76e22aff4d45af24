#pragma once
// UTF-8 as the viewer reads it from hosts and terminals: lossy decoding (each invalid
// sequence, taken as its maximal prefix of a valid one, becomes U+FFFD), single characters
// and character counts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::viewer {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length of the UTF-8 sequence that a lead byte starts (1 for anything else), as the
// input decoder counts it: 0xC0-0xDF 2, 0xE0-0xEF 3, 0xF0-0xF7 4.
std::size_t utf8_sequence_length(unsigned char lead);

// The character the bytes form when they are exactly one valid UTF-8 sequence.
std::optional<char32_t> utf8_single_character(std::string_view bytes);

// Decodes one character at the start of bytes (not empty): the character and the bytes it
// took, or U+FFFD and the length of the invalid prefix.
struct Utf8Step {
    char32_t character;
    std::size_t length;
    bool valid;
};
Utf8Step utf8_step(std::string_view bytes);

using quillmont::is_valid_utf8;

// Valid UTF-8 with U+FFFD in place of each invalid sequence.
std::string utf8_lossy(std::string_view bytes);

// The shared header-only encoder.
using quillmont::append_utf8;

// The first n characters of valid UTF-8 text, and the number of characters it holds.
std::string_view utf8_first_characters(std::string_view text, std::size_t n);
std::size_t utf8_character_count(std::string_view text);

}  // namespace quillmont::viewer
