#include "quillmont-step-ap/skipped_content.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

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

}  // namespace

std::vector<std::string> skipped_content_diagnostics(const EntityArena& arena) {
    std::vector<std::string> out;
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
