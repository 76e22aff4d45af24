/*
 * Tries the sources of a name from most to least specific and ends with one built from the id
 * alone, so the result is never empty.
 */
#include "quillmont-step-resources/representation_name.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "quillmont-step-resources/placement.hpp"
#include "quillmont/utf8.hpp"

namespace quillmont::step {

bool is_blank(std::string_view text) {
    return trim_unicode_space(text).empty();
}

std::string representation_name(const KnownNames& known, const EntityArena& arena,
                                std::uint64_t id) {
    // A known name is returned as given, without the blank and "none" tests applied to the
    // representation's own name.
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
    // Reached also when the id resolves to no instance: 42 gives "#42".
    return fmt::format("#{}", id);
}

}  // namespace quillmont::step
