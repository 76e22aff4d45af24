#include "quillmont-step-ap/styling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "quillmont-step-ap/faces.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/representation_name.hpp"

namespace quillmont::step {

namespace styling_detail {

struct NamedColour {
    std::string_view name;
    float r, g, b;
};
constexpr std::array<NamedColour, 8> kPredefinedColours = {{{"red", 1, 0, 0},
                                                            {"green", 0, 1, 0},
                                                            {"blue", 0, 0, 1},
                                                            {"yellow", 1, 1, 0},
                                                            {"magenta", 1, 0, 1},
                                                            {"cyan", 0, 1, 1},
                                                            {"black", 0, 0, 0},
                                                            {"white", 1, 1, 1}}};

std::string trimmed_lower(std::string_view s) {
    std::string out(trim_unicode_space(s));
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    return out;
}

std::optional<StyleColour> predefined_colour(const EntityArena& arena, EntityRef entity) {
    for (const StepValue& v : instance_values(entity)) {
        const auto text = value_text(arena, v);
        if (!text) continue;
        const std::string name = trimmed_lower(*text);
        for (const NamedColour& c : kPredefinedColours) {
            if (c.name == name) return StyleColour{c.r, c.g, c.b, 1.0f};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Styles of the curves drawn on a surface (its boundary, silhouette, parameter lines...): the
// colour of edges, never that of the surface or the body.
bool is_surface_curve_style(std::string_view type) {
    return type == "SURFACE_STYLE_BOUNDARY" || type == "SURFACE_STYLE_SILHOUETTE" ||
           type == "SURFACE_STYLE_SEGMENTATION_CURVE" || type == "SURFACE_STYLE_CONTROL_GRID" ||
           type == "SURFACE_STYLE_PARAMETER_LINE";
}

bool is_styled_item(std::string_view type) {
    return type == "STYLED_ITEM" || type == "OVER_RIDING_STYLED_ITEM";
}

// Calls visit for every instance the search goes on to from `entity`, in attribute and list
// order, until visit returns a value: list elements only for styled items (never their
// geometry), lists and direct references for the rest.
template <typename Visit>
auto walk_style_children(const EntityArena& arena, EntityRef entity, Visit&& visit)
    -> decltype(visit(entity)) {
    const bool lists_only = is_styled_item(entity_type_name(entity));
    for (const StepValue& v : instance_values(entity)) {
        if (v.is(StepValue::List)) {
            for (const StepValue& e : arena_values(arena, v.range())) {
                if (!e.is(StepValue::Reference)) continue;
                if (const auto child = arena_resolve_id(arena, e.reference_name())) {
                    if (auto r = visit(*child)) return r;
                }
            }
        } else if (!lists_only && v.is(StepValue::Reference)) {
            if (const auto child = arena_resolve_id(arena, v.reference_name())) {
                if (auto r = visit(*child)) return r;
            }
        }
    }
    return std::nullopt;
}

// The faces an oriented face stands for: itself, then the face it orients.
std::optional<std::uint64_t> oriented_face_element(const EntityArena& arena, std::uint64_t face) {
    const auto entity = arena_resolve_id(arena, face);
    if (!entity || entity_type_name(*entity) != "ORIENTED_FACE") return std::nullopt;
    const StepValue element = instance_attr(*entity, "face_element");
    if (!element.is(StepValue::Reference)) return std::nullopt;
    return element.reference_name();
}

bool same_colour(const StyleColour& a, const StyleColour& b) {
    return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f &&
           std::fabs(a.b - b.b) < 1e-4f && std::fabs(a.a - b.a) < 1e-4f;
}

}  // namespace styling_detail

std::vector<double> collect_numbers(ValueSpan values) {
    std::vector<double> out;
    for (const StepValue& v : values) {
        if (v.is(StepValue::Integer))
            out.push_back(static_cast<double>(v.integer_value()));
        else if (v.is(StepValue::Real))
            out.push_back(v.real_value());
    }
    return out;
}

StyleColour colour_from_last_three(std::span<const double> numbers) {
    const std::size_t n = numbers.size();
    return {static_cast<float>(numbers[n - 3]), static_cast<float>(numbers[n - 2]),
            static_cast<float>(numbers[n - 1]), 1.0f};
}

std::optional<StyleColour> find_style_colour(const EntityArena& arena, EntityRef entity,
                                             std::uint32_t depth, VisitedSet& visited) {
    if (depth > kStyleDepthLimit) return std::nullopt;
    if (!visited.insert(entity.record().id).second) return std::nullopt;
    const std::string_view type = entity_type_name(entity);
    if (type == "COLOUR_RGB") {
        const std::vector<double> numbers = collect_numbers(instance_values(entity));
        if (numbers.size() < 3) return std::nullopt;
        return colour_from_last_three(numbers);
    }
    if (type == "PRE_DEFINED_ITEM" || type == "PRE_DEFINED_COLOUR" ||
        type == "DRAUGHTING_PRE_DEFINED_COLOUR")
        return styling_detail::predefined_colour(arena, entity);
    if (styling_detail::is_surface_curve_style(type)) return std::nullopt;
    return styling_detail::walk_style_children(arena, entity, [&](EntityRef child) {
        return find_style_colour(arena, child, depth + 1, visited);
    });
}

std::optional<float> find_style_transparency(const EntityArena& arena, EntityRef entity,
                                             std::uint32_t depth, VisitedSet& visited) {
    if (depth > kStyleDepthLimit) return std::nullopt;
    if (!visited.insert(entity.record().id).second) return std::nullopt;
    if (entity_type_name(entity) == "SURFACE_STYLE_TRANSPARENT") {
        for (const StepValue& v : instance_values(entity)) {
            if (v.is(StepValue::Real)) return static_cast<float>(v.real_value());
            if (v.is(StepValue::Integer)) return static_cast<float>(v.integer_value());
        }
        return std::nullopt;
    }
    return styling_detail::walk_style_children(arena, entity, [&](EntityRef child) {
        return find_style_transparency(arena, child, depth + 1, visited);
    });
}

std::optional<std::uint64_t> styled_item_referent(bool item_is_reference, std::uint64_t item,
                                                  EntityRef styled_item) {
    if (item_is_reference) return item;
    const auto values = instance_values(styled_item);
    for (std::size_t k = values.size(); k-- > 0;) {
        const StepValue v = values[k];
        if (v.is(StepValue::Reference)) return v.reference_name();
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint64_t>> styled_item_occurrence(const EntityArena& arena,
                                                                 EntityRef styled_item,
                                                                 const OccurrencePaths& paths) {
    if (paths.empty()) return std::nullopt;
    for (const std::uint64_t style : reference_ids(attr_list(styled_item, "styles"))) {
        const auto entity = arena_resolve_id(arena, style);
        if (!entity || entity_type_name(*entity) != "PRESENTATION_STYLE_BY_CONTEXT") continue;
        const StepValue context = instance_attr(*entity, "style_context");
        if (!context.is(StepValue::Reference)) continue;
        if (const auto path = paths.find(context.reference_name()); path != paths.end())
            return path->second;
    }
    return std::nullopt;
}

namespace styling_detail {

// Calls visit(item, colour, styled item) for every styled item with a colour, styled items
// first and over-riding ones after.
template <typename Visit>
void for_each_styled_colour(const EntityArena& arena, Visit&& visit) {
    for (const std::string_view type : {"STYLED_ITEM", "OVER_RIDING_STYLED_ITEM"}) {
        for (const EntityRef styled : arena_instances_of_type(arena, type)) {
            const StepValue item = instance_attr(styled, "item");
            const bool is_ref = item.is(StepValue::Reference);
            const auto key =
                styled_item_referent(is_ref, is_ref ? item.reference_name() : 0, styled);
            if (!key) continue;
            VisitedSet visited;
            auto colour = find_style_colour(arena, styled, 0, visited);
            if (!colour) continue;
            VisitedSet seen;
            if (const auto t = find_style_transparency(arena, styled, 0, seen))
                colour->a = std::min(1.0f, std::max(0.0f, 1.0f - *t));
            visit(*key, *colour, styled);
        }
    }
}

}  // namespace styling_detail

StyledColourTable collect_styled_colours(const EntityArena& arena, const OccurrencePaths* paths) {
    StyledColourTable table;
    styling_detail::for_each_styled_colour(
        arena, [&](std::uint64_t item, const StyleColour& colour, EntityRef styled) {
            if (paths && styled_item_occurrence(arena, styled, *paths)) return;
            table.insert_or_assign(item, colour);
        });
    return table;
}

OccurrenceBoundList collect_occurrence_colours(const EntityArena& arena,
                                               const OccurrencePaths& paths) {
    OccurrenceBoundList out;
    if (paths.empty()) return out;
    styling_detail::for_each_styled_colour(
        arena, [&](std::uint64_t item, const StyleColour& colour, EntityRef styled) {
            if (auto path = styled_item_occurrence(arena, styled, paths))
                out.push_back({item, std::move(*path), colour});
        });
    return out;
}

std::optional<StyleColour> face_colour(const EntityArena& arena, const StyledColourTable& table,
                                       std::uint64_t face) {
    if (const auto it = table.find(face); it != table.end()) return it->second;
    // Styles name the face itself; a shell may reach it through an oriented face.
    if (const auto element = styling_detail::oriented_face_element(arena, face)) {
        if (const auto e = table.find(*element); e != table.end()) return e->second;
    }
    return std::nullopt;
}

std::optional<StyleColour> item_colour(const EntityArena& arena, const StyledColourTable& table,
                                       std::uint64_t item) {
    // The item's own style is its colour, however many faces over-ride it: what the faces
    // carry is theirs, and the mesh shows the item's colour on every face without one.
    if (const auto it = table.find(item); it != table.end()) return it->second;
    std::vector<FaceRecord> faces;
    collect_face_records(arena, item, Transform::identity(), 0, faces);
    std::vector<std::pair<StyleColour, std::uint64_t>> tallies;
    for (const FaceRecord& f : faces) {
        const std::optional<StyleColour> colour = face_colour(arena, table, f.face);
        if (!colour) continue;
        const auto hit = std::find_if(tallies.begin(), tallies.end(), [&](const auto& t) {
            return styling_detail::same_colour(t.first, *colour);
        });
        if (hit != tallies.end())
            ++hit->second;
        else
            tallies.emplace_back(*colour, 1);
    }
    if (tallies.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t k = 1; k < tallies.size(); ++k) {
        if (tallies[k].second >= tallies[best].second) best = k;
    }
    return tallies[best].first;
}

void expand_invisible_item(const EntityArena& arena, const StepValue& value, std::uint32_t depth,
                           VisitedSet& visited, HiddenItemSet& hidden, const OccurrencePaths* paths,
                           OccurrenceBoundList* occurrences) {
    if (depth > kInvisibilityDepthLimit) return;
    if (value.is(StepValue::List)) {
        for (const StepValue& e : arena_values(arena, value.range()))
            expand_invisible_item(arena, e, depth + 1, visited, hidden, paths, occurrences);
        return;
    }
    if (!value.is(StepValue::Reference)) return;
    const std::uint64_t name = value.reference_name();
    if (!visited.insert(name).second) return;
    const auto entity = arena_resolve_id(arena, name);
    if (!entity) return;
    const std::string_view type = entity_type_name(*entity);
    if (type == "STYLED_ITEM" || type == "OVER_RIDING_STYLED_ITEM") {
        const StepValue item = instance_attr(*entity, "item");
        const bool is_ref = item.is(StepValue::Reference);
        const auto target =
            styled_item_referent(is_ref, is_ref ? item.reference_name() : 0, *entity);
        if (!target) return;
        if (paths && occurrences) {
            if (auto path = styled_item_occurrence(arena, *entity, *paths)) {
                occurrences->push_back({*target, std::move(*path), std::nullopt});
                return;
            }
        }
        hidden.insert(*target);
        return;
    }
    if (type == "PRESENTATION_LAYER_ASSIGNMENT" ||
        type == "PRESENTATION_LAYER_WITH_ASSOCIATED_STYLE") {
        StepValue assigned = instance_attr(*entity, "assigned_items");
        if (assigned.is(StepValue::Absent)) {
            const auto values = instance_values(*entity);
            const auto list = std::find_if(values.begin(), values.end(), [](const StepValue& v) {
                return v.is(StepValue::List);
            });
            if (list == values.end()) return;
            assigned = *list;
        }
        expand_invisible_item(arena, assigned, depth + 1, visited, hidden, paths, occurrences);
        return;
    }
    hidden.insert(name);
}

HiddenItemSet read_step_invisibility(const EntityArena& arena, const OccurrencePaths* paths,
                                     OccurrenceBoundList* occurrences) {
    HiddenItemSet hidden;
    for (const std::string_view type :
         {"INVISIBILITY", "CONTEXT_DEPENDENT_INVISIBILITY", "CONTEXT_INDEPENDENT_INVISIBILITY"}) {
        for (const EntityRef entity : arena_instances_of_type(arena, type)) {
            StepValue items = instance_attr(entity, "invisible_items");
            if (items.is(StepValue::Absent)) {
                const auto values = instance_values(entity);
                if (values.empty()) continue;
                items = values.front();
            }
            VisitedSet visited;
            expand_invisible_item(arena, items, 0, visited, hidden, paths, occurrences);
        }
    }
    return hidden;
}

}  // namespace quillmont::step
