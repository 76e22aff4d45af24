/*
 * Reads a text object's record into plain text, a height and a frame. The record is three nested
 * chunks, text, annotation and content, and enter_3dm_chunk steps into each one and past its
 * version. The content is read first, then the annotation's cursor goes on behind it to the plane,
 * so the reads must keep this order. The rich text goes through a small RTF scanner that keeps
 * words, line breaks and tabs.
 */
#include "quillmont-rhino3dm/archive/text_record.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-platform/unicode_space.hpp"

namespace quillmont::rhino3dm {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Leading space is allowed before the braced form only; a bare \rtf has to be the very start of
// the text.
bool is_rich(std::string_view text) {
    std::string_view rest = text;
    while (const std::size_t n = leading_space_size(rest)) rest.remove_prefix(n);
    if (rest.starts_with("{\\rtf")) return true;
    return text.starts_with("\\rtf");
}

// Destinations whose content is not text.
bool starts_skipping(std::string_view word) {
    return word == "fonttbl" || word == "colortbl" || word == "pgdsctbl" || word == "generator" ||
           word == "stylesheet";
}

}  // namespace

// `c` moves past the whole chunk while the returned cursor stays inside it, so the caller can go
// on with what follows. The version is read but not checked.
Read3dm<Cursor3dm> enter_3dm_chunk(Cursor3dm& c, std::string_view label) {
    TRY_3DM(chunk, c.read_chunk());
    if (!*chunk) return parse_failure(fmt::format("{} ends before it begins", label));
    Cursor3dm inside = c.sub_cursor(**chunk);
    TRY_3DM(version, inside.read_chunk_version());
    return inside;
}

// For example, "{\rtf1{\fonttbl{\f0 Arial;}}\b Hi\par}" gives "Hi": the font table is skipped at
// depth 2, \b and its space go, and the newline of \par is trimmed at the end.
std::string rich_text_to_plain(std::string_view s) {
    if (!is_rich(s)) return std::string(s);
    std::string out;
    std::size_t depth = 0;
    bool skipping = false;
    std::size_t skip_depth = 0;
    const auto skip_from_here = [&] {
        // The outermost skipped group decides where skipping ends, so a destination nested in it
        // must not change the depth.
        if (!skipping) skipping = true, skip_depth = depth;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '{') {
            ++depth, ++i;
        } else if (c == '}') {
            // Compared before the depth goes down, because skip_depth was taken inside the group
            // that closes here.
            if (skipping && depth == skip_depth) skipping = false;
            // A closing brace too many leaves the depth at 0 instead of wrapping it round.
            if (depth > 0) --depth;
            ++i;
        } else if (c != '\\') {
            if (!skipping) out.push_back(c);
            ++i;
        } else if (i + 1 >= s.size()) {
            ++i;
        } else if (const char n = s[i + 1]; n == '\\' || n == '{' || n == '}') {
            if (!skipping) out.push_back(n);
            i += 2;
        } else if (is_letter(n)) {
            std::size_t j = i + 1;
            while (j < s.size() && is_letter(s[j])) ++j;
            const std::string_view word = s.substr(i + 1, j - i - 1);
            // A control word may carry a signed number and one space that ends it. In "\fs20 A"
            // all of "\fs20 " goes and the scan resumes at the A; a second space would be text.
            if (j < s.size() && s[j] == '-') ++j;
            while (j < s.size() && is_digit(s[j])) ++j;
            if (j < s.size() && s[j] == ' ') ++j;
            i = j;
            if (starts_skipping(word)) {
                skip_from_here();
            } else if (!skipping) {
                if (word == "par" || word == "line") out.push_back('\n');
                if (word == "tab") out.push_back('\t');
            }
        } else if (n == '-' || is_digit(n)) {
            std::size_t j = i + 2;
            while (j < s.size() && is_digit(s[j])) ++j;
            if (j < s.size() && s[j] == ' ') ++j;
            i = j;
        } else {
            // A control symbol: its character is read again as text, but for the asterisk,
            // which starts a destination to pass over.
            ++i;
            if (n == '*') {
                skip_from_here();
                ++i;
            }
        }
    }
    return std::string(trim_unicode_space(out));
}

Read3dm<Text3dm> read_3dm_text(Cursor3dm data) {
    TRY_3DM(text_chunk, enter_3dm_chunk(data, "an ON_Text"));
    TRY_3DM(annotation, enter_3dm_chunk(*text_chunk, "an annotation"));
    TRY_3DM(content, enter_3dm_chunk(*annotation, "a text content"));
    TRY_3DM(rich, content->read_string());
    if (auto ok = content->skip(152); !ok) return tl::unexpected(ok.error());
    // Not passed on as a failure: a height that cannot be read, or is not above 0, becomes 1.
    const auto stored_height = content->read_f64();
    Text3dm out;
    out.text = rich_text_to_plain(*rich);
    // The id is not used; reading it brings the cursor to the plane's origin.
    TRY_3DM(id, annotation->read_uuid());
    TRY_3DM(origin, annotation->read_point3());
    TRY_3DM(x, annotation->read_point3());
    TRY_3DM(y, annotation->read_point3());
    TRY_3DM(z, annotation->read_point3());
    if (auto ok = annotation->skip(32); !ok) return tl::unexpected(ok.error());
    const auto v = [](const std::array<double, 3>& p) { return Vec3{p[0], p[1], p[2]}; };
    out.frame = Transform{v(*x), v(*y), v(*z), v(*origin)};
    out.height = stored_height && *stored_height > 0.0 ? *stored_height : 1.0;
    return out;
}

}  // namespace quillmont::rhino3dm
