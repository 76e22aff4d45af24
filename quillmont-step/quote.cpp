/*
 * Builds quoted text for messages: both entry points write the surrounding quotes themselves and
 * hand each code point to append_escaped, which writes a short escape, the character itself or a
 * hex escape.
 */
#include "quillmont-step/quote.hpp"

#include <fmt/format.h>

#include "quillmont/utf8.hpp"

namespace quillmont::step {

namespace {

// Controls, format characters, separators, private use and noncharacters do not print.
bool prints(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == 0xAD || c == 0x061C || c == 0x180E || c == 0xFEFF) return false;
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) {
        return false;
    }
    // The mask drops the plane, so the last test catches the final two code points of every plane,
    // such as U+FFFE and U+1FFFF.
    if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF0 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE) return false;
    if (c >= 0xE0000) return false;  // tags, variation selectors supplement, private use planes
    return true;
}

void append_escaped(std::string& out, char32_t c, char quote) {
    switch (c) {
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\0': out += "\\0"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    // Only the quote in use is escaped: an apostrophe stays plain inside double quotes.
    if (c == static_cast<char32_t>(quote)) {
        out.push_back('\\');
        out.push_back(quote);
    } else if (prints(c)) {
        append_utf8(out, c);
    } else {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text, i);
        // Text handed here is valid UTF-8; a stray byte would show as U+FFFD.
        append_escaped(out, step.code_point == Utf8Step::kIllFormed ? kReplacement : step.code_point, '"');
        i += step.length;
    }
    out.push_back('"');
}

void append_quoted_char(std::string& out, char32_t c) {
    out.push_back('\'');
    append_escaped(out, c, '\'');
    out.push_back('\'');
}

}  // namespace quillmont::step
