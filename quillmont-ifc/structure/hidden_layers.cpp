/*
 * Gathers the names covered by switched-off layers, walking depth first from each layer's assigned
 * items. All layers share one set, which is both the result and the record of what was visited.
 */
#include "quillmont-ifc/structure/hidden_layers.hpp"

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

void hide_item(const EntityArena& arena, std::uint64_t name, std::uint32_t depth,
               HiddenItems& hidden) {
    if (depth > kHiddenDepthLimit) return;
    // Marking the name before descending ends reference cycles and keeps shared items from being
    // walked twice.
    if (!hidden.insert(name).second) return;
    const auto entity = step::arena_resolve_id(arena, name);
    if (!entity) return;
    for (const std::uint64_t item : attr_refs_at(*entity, "Items", 3))
        hide_item(arena, item, depth + 1, hidden);
    // A mapped item holds its shape indirectly, through the representation of its mapping source,
    // so Items alone would not reach it.
    if (!step::same_name_ignoring_case(step::entity_type_name(*entity), "IfcMappedItem")) return;
    const auto source = step::instance_attr_ref(*entity, "MappingSource");
    if (!source) return;
    const StepValue representation = step::instance_attr(*source, "MappedRepresentation");
    if (representation.is(StepValue::Reference))
        hide_item(arena, representation.reference_name(), depth + 1, hidden);
}

HiddenItems read_hidden_layers(const EntityArena& arena) {
    HiddenItems hidden;
    for (const EntityRef layer :
         step::arena_instances_of_type(arena, "IFCPRESENTATIONLAYERWITHSTYLE")) {
        StepValue on = step::instance_attr(layer, "LayerOn");
        // LayerOn is the fifth value of the entity, hence index 4 when the name is not found.
        if (on.is(StepValue::Absent)) {
            const step::ValueSpan values = step::instance_values(layer);
            if (values.size() > 4) on = values[4];
        }
        if (!step::logical_is_false(on)) continue;
        for (const std::uint64_t item : attr_refs_at(layer, "AssignedItems", 2))
            hide_item(arena, item, 0, hidden);
    }
    return hidden;
}

}  // namespace quillmont::ifc
