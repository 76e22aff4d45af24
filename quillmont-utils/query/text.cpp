// Case-insensitive text comparison for queries, on the full lower-casing of both sides.

#include "quillmont-utils/query/query.hpp"

namespace quillmont::query {

namespace text_detail {

bool is_ascii(std::string_view s) {
    for (const char c : s) {
        // The cast matters where char is signed: a byte of 0x80 or more would be negative there
        // and pass as ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace text_detail

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Both sides must be ASCII before lengths may decide: the Kelvin sign takes three bytes yet
    // lower-cases to the one-byte k.
    if (text_detail::is_ascii(a) && text_detail::is_ascii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (text_detail::ascii_lower(a[i]) != text_detail::ascii_lower(b[i])) return false;
        }
        return true;
    }
    return unicode_lower(a) == unicode_lower(b);
}

}  // namespace quillmont::query
