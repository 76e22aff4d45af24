/*
 * Finds a schema's name by walking a string_view over the text, dropping blanks and comments from
 * its front until a word is left. That word must be `schema` in some case, and the identifier
 * after it is copied out. Nothing past the name is looked at, so `SCHEMA s` with a broken body
 * still gives `s`.
 */
#include "quillmont-express/schema_name.hpp"

#include "quillmont-express/names.hpp"

namespace quillmont::express {

namespace {

void skip_space(std::string_view& s) {
    while (const std::size_t n = leading_space_size(s)) s.remove_prefix(n);
}

bool is_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<std::string> scan_express_schema_name(std::string_view s) {
    for (;;) {
        skip_space(s);
        if (s.empty()) return std::nullopt;
        if (s.size() < 2) break;
        if (s.starts_with("(*")) {
            // Comments do not nest: the first closing mark ends this one.
            const std::size_t close = s.find("*)", 2);
            if (close == std::string_view::npos) return std::nullopt;
            s.remove_prefix(close + 2);
            continue;
        }
        if (s.starts_with("--")) {
            const std::size_t lf = s.find('\n');
            if (lf == std::string_view::npos) return std::nullopt;
            s.remove_prefix(lf + 1);
            continue;
        }
        break;
    }
    // The first word runs up to white space, which must follow it.
    std::size_t end = 0;
    while (end < s.size() && leading_space_size(s.substr(end)) == 0) ++end;
    // A word that reaches the end of the text leaves no room for a name after it.
    if (end == s.size()) return std::nullopt;
    if (!ascii_iequals(s.substr(0, end), "schema")) return std::nullopt;
    s.remove_prefix(end);
    skip_space(s);
    std::size_t n = 0;
    while (n < s.size() && is_id_char(s[n])) ++n;
    if (n == 0) return std::nullopt;
    return std::string(s.substr(0, n));
}

}  // namespace quillmont::express
