#include "quillmont-step-ap/skipped_content.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::step {

namespace {

struct CountedKind {
    std::string_view entity;  // counted with its subtypes
    std::string_view noun;
};

struct SkippedContent {
    std::string_view what;
    std::array<CountedKind, 3> kinds;
};

// Tessellated curves and points are left out of the shapes: they draw annotations, which are
// counted as such.
constexpr std::array<SkippedContent, 3> kSkipped = {{
    {"tessellated geometry",
     {{{"TESSELLATED_SOLID", "solid"},
       {"TESSELLATED_SHELL", "shell"},
       {"TESSELLATED_SURFACE_SET", "surface set"}}}},
    {"finite-element analysis model",
     {{{"NODE_REPRESENTATION", "node"}, {"ELEMENT_REPRESENTATION", "element"}, {}}}},
    {"annotations",
     {{{"ANNOTATION_OCCURRENCE", "annotation occurrence"},
       {"DRAUGHTING_CALLOUT", "draughting callout"},
       {}}}},
}};

// The lists of items, shells and faces that the shape walks follow; an instance that lists
// itself is met again on its own path, and that entry adds nothing.
struct SelfList {
    std::string_view entity;  // with its subtypes
    std::string_view attribute;
};
constexpr std::array<SelfList, 4> kSelfLists = {{
    {"SHELL_BASED_SURFACE_MODEL", "sbsm_boundary"},
    {"CONNECTED_FACE_SET", "cfs_faces"},
    {"GEOMETRIC_SET", "elements"},
    {"BREP_WITH_VOIDS", "voids"},
}};

// "#1, #2, #3 and 4 more" of the first few names.
std::string some_names(const std::vector<std::uint64_t>& names) {
    constexpr std::size_t kShown = 3;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        text += fmt::format("{}#{}", i == 0 ? "" : ", ", names[i]);
    if (names.size() > kShown) text += fmt::format(" and {} more", names.size() - kShown);
    return text;
}

// Representations whose items are not a list (written * or $) and instances that list
// themselves: the shape walks pass over both without a word.
void add_misfit_lists(const EntityArena& arena, std::vector<std::string>& out) {
    std::vector<std::uint64_t> no_items;
    for (const EntityRef r : arena_instances_of_kind(arena, "REPRESENTATION")) {
        const StepValue items = instance_attr(r, "items");
        if (items.is(StepValue::Derived) || items.is(StepValue::Unset))
            no_items.push_back(r.record().id);
    }
    if (!no_items.empty())
        out.push_back(
            fmt::format("{} representation{} ({}) {} no list of items (written * or $): {} nothing",
                        no_items.size(), no_items.size() == 1 ? "" : "s", some_names(no_items),
                        no_items.size() == 1 ? "has" : "have",
                        no_items.size() == 1 ? "it draws" : "they draw"));
    for (const SelfList& list : kSelfLists) {
        std::vector<std::uint64_t> selves;
        for (const EntityRef e : arena_instances_of_kind(arena, list.entity)) {
            const std::uint64_t id = e.record().id;
            for (const std::uint64_t member : reference_ids(attr_list(e, list.attribute))) {
                if (member != id) continue;
                selves.push_back(id);
                break;
            }
        }
        if (selves.size() == 1)
            out.push_back(
                fmt::format("#{} (a {}) lists itself among its {}: that entry adds "
                            "nothing",
                            selves[0], list.entity, list.attribute));
        else if (!selves.empty())
            out.push_back(
                fmt::format("{} (each a {}) list themselves among their {}: those "
                            "entries add nothing",
                            some_names(selves), list.entity, list.attribute));
    }
}

}  // namespace

std::vector<std::string> skipped_content_diagnostics(const EntityArena& arena) {
    std::vector<std::string> out;
    add_misfit_lists(arena, out);
    for (const SkippedContent& content : kSkipped) {
        std::string counts;
        for (const CountedKind& kind : content.kinds) {
            if (kind.entity.empty()) continue;
            const std::size_t n = arena_instances_of_kind(arena, kind.entity).size();
            if (n == 0) continue;
            if (!counts.empty()) counts += ", ";
            counts += fmt::format("{} {}{}", n, kind.noun, n == 1 ? "" : "s");
        }
        if (!counts.empty())
            out.push_back(
                fmt::format("{} not read ({}): no geometry is made of it", content.what, counts));
    }
    return out;
}

}  // namespace quillmont::step
