/*
 * Picks a readable name for a representation, falling back step by step to its instance number,
 * and supplies the blank test this needs. Blankness is judged by Unicode code points, so a name
 * made only of no-break or ideographic spaces counts as blank too.
 */
#include "quillmont-step-ap/representation_name.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "quillmont-step-ap/placement.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::step {

namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point that starts at `at` (UTF-8) and its length; a broken sequence is its byte.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    // The lead byte gives the length; a stray continuation byte (0x80 to 0xBF) or a lead from 0xF8
    // up counts as one byte, as does a sequence cut off by the end of the text.
    std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    if (at + n > s.size()) n = 1;
    if (n == 1) return {lead, 1};
    // Keeps the payload bits of the lead. For E2 80 83 the mask is 0x0F, which leaves 2, and the
    // two following bytes make it 0x2003, a space.
    char32_t c = lead & (0x7Fu >> n);
    for (std::size_t k = at + 1; k < at + n; ++k) {
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3Fu);
    }
    return {c, n};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    // Inner spaces stay: " a b " gives begin 1 and end 4, hence "a b". The result is a view into
    // the caller's text.
    std::optional<std::size_t> begin;
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = code_point_at(text, i);
        if (!is_unicode_space(c)) {
            if (!begin) begin = i;
            end = i + n;
        }
        i += n;
    }
    return begin ? text.substr(*begin, end - *begin) : std::string_view{};
}

bool is_blank(std::string_view text) {
    return trim_unicode_space(text).empty();
}

std::string representation_name(const KnownNames& known, const EntityArena& arena,
                                std::uint64_t id) {
    if (const auto it = known.find(id); it != known.end() && !it->second.empty()) return it->second;
    if (const auto rep = arena_resolve_id(arena, id)) {
        const auto name = instance_attr_text(*rep, "name");
        if (name && !is_blank(*name) && !same_name_ignoring_case(*name, "none"))
            return std::string(*name);
        for (const StepValue& v : attr_list(*rep, "items")) {
            // Entries of the list that do not resolve to an instance are passed over.
            const auto item = value_ref(*rep, v);
            if (!item) continue;
            const auto item_name = instance_attr_text(*item, "name");
            if (item_name && !is_blank(*item_name)) return std::string(*item_name);
        }
    }
    return fmt::format("#{}", id);
}

}  // namespace quillmont::step
