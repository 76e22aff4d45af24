#include "quillmont-step-ap/representation_name.hpp"

#include <fmt/format.h>

#include "quillmont-step-ap/placement.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::step {

namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Nothing but whitespace (of any script) in the text.
bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0 && i + 3 < text.size()) {
            c = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                (text[i + 3] & 0x3Fu);
            n = 4;
        } else if (b >= 0xE0 && i + 2 < text.size()) {
            c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            n = 3;
        } else if (b >= 0xC0 && i + 1 < text.size()) {
            c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            n = 2;
        }
        if (!is_unicode_space(c)) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string representation_name(const KnownNames& known, const EntityArena& arena,
                                std::uint64_t id) {
    if (const auto it = known.find(id); it != known.end() && !it->second.empty()) return it->second;
    if (const auto rep = arena_resolve_id(arena, id)) {
        const auto name = instance_attr_text(*rep, "name");
        if (name && !is_blank(*name) && !same_name_ignoring_case(*name, "none"))
            return std::string(*name);
        for (const StepValue& v : attr_list(*rep, "items")) {
            const auto item = value_ref(*rep, v);
            if (!item) continue;
            const auto item_name = instance_attr_text(*item, "name");
            if (item_name && !is_blank(*item_name)) return std::string(*item_name);
        }
    }
    return fmt::format("#{}", id);
}

}  // namespace quillmont::step
