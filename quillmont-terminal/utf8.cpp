/*
 * Decodes UTF-8 leniently by stepping through a string one sequence at a time. The step function
 * wraps the shared decoder and turns its ill-formed marker into U+FFFD plus a validity flag; the
 * other string functions advance by the length it returns. They stop before the input is empty, as
 * the step needs at least one byte.
 */
#include "quillmont-terminal/utf8.hpp"

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::viewer {

std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

Utf8Step utf8_step(std::string_view bytes) {
    // The tree's one header-only decoder: one rule for what is well formed in both libraries.
    const quillmont::Utf8Step step = quillmont::utf8_step(bytes, 0);
    if (step.code_point == quillmont::Utf8Step::kIllFormed) {
        return {kReplacementCharacter, step.length, false};
    }
    return {step.code_point, step.length, true};
}

std::optional<char32_t> utf8_single_character(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const Utf8Step step = utf8_step(bytes);
    // The length test rejects trailing bytes: "ab" decodes a valid 'a' of length 1, but 1 is not
    // 2.
    if (!step.valid || step.length != bytes.size()) return std::nullopt;
    return step.character;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Step step = utf8_step(bytes);
        if (step.valid) {
            out.append(bytes.substr(0, step.length));
        } else {
            append_utf8(out, kReplacementCharacter);
        }
        bytes.remove_prefix(step.length);
    }
    return out;
}

std::string_view utf8_first_characters(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t count = 0; count < n && end < text.size(); ++count) {
        // Whole steps are added, so the cut never splits a sequence; with n above the character
        // count the whole text is returned.
        end += utf8_step(text.substr(end)).length;
    }
    return text.substr(0, end);
}

std::size_t utf8_character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += utf8_step(text.substr(i)).length) ++count;
    return count;
}

}  // namespace quillmont::viewer
