/*
 * Works out the colours of items and objects, then picks one for a product.
 * read_ifc_styles_materials fills both tables in passes whose order matters: styled items, colours
 * of materials, objects associated with those materials, and objects that take the colour of their
 * type. product_colour reads the finished tables through item_colour, which follows mapped items,
 * and turns to the object colour last. Parts that are missing or do not resolve are skipped, so an
 * empty result means that no colour was found. The recursive walks carry a depth that ends cycles.
 */
#include "quillmont-ifc/structure/styles.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "quillmont-ifc/structure/products.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

float component(EntityRef entity, std::string_view name) {
    return static_cast<float>(step::instance_attr_number(entity, name).value_or(0.0));
}

// Transparency may be written as a typed ratio as well as a bare number.
float transparency_of(EntityRef entity) {
    const StepValue v = step::instance_attr(entity, "Transparency");
    std::optional<double> t = number_of(v);
    // The number of a typed ratio is the first value in its range; the count is tested first
    // because an empty range has no value to read.
    if (!t && v.is(StepValue::Typed) && v.range().count > 0)
        t = number_of(step::arena_values(*entity.arena, v.range().start, 1)[0]);
    const double x = t.value_or(0.0);
    // Written as a negated test so that NaN also gives 0. A value of 1.7 becomes 1 below, and -0.2
    // becomes 0 here.
    if (!(x > 0.0)) return 0.0f;
    return static_cast<float>(std::min(x, 1.0));
}

}  // namespace

std::optional<StyleColour> style_colour(const EntityArena& arena, std::uint64_t style,
                                        std::uint32_t depth) {
    // Callers start at 0, so depths 0 to 7 are read and depth 8 gives up.
    if (depth > kStyleDepthLimit) return std::nullopt;
    const auto entity = step::arena_resolve_id(arena, style);
    if (!entity) return std::nullopt;
    const std::string_view type = step::entity_type_name(*entity);
    if (type == "IFCSURFACESTYLE") {
        for (const std::uint64_t s : attr_refs(*entity, "Styles")) {
            const auto element = step::arena_resolve_id(arena, s);
            // An element that does not resolve, is of another type or has no colour does not end
            // the search; the first one that passes all three tests supplies both the colour and
            // the transparency.
            if (!element) continue;
            const std::string_view t = step::entity_type_name(*element);
            if (t != "IFCSURFACESTYLERENDERING" && t != "IFCSURFACESTYLESHADING") continue;
            const auto colour = step::instance_attr_ref(*element, "SurfaceColour");
            if (!colour) continue;
            return StyleColour{component(*colour, "Red"), component(*colour, "Green"),
                               component(*colour, "Blue"), transparency_of(*element)};
        }
        return std::nullopt;
    }
    if (type == "IFCPRESENTATIONSTYLEASSIGNMENT") {
        for (const std::uint64_t s : attr_refs(*entity, "Styles")) {
            if (auto c = style_colour(arena, s, depth + 1)) return c;
        }
    }
    return std::nullopt;
}

// Each style starts again at depth 0, so a deep or cyclic first style does not use up the depth of
// the next.
std::optional<StyleColour> styled_item_colour(EntityRef styled_item) {
    for (const std::uint64_t s : attr_refs(styled_item, "Styles")) {
        if (auto c = style_colour(*styled_item.arena, s, 0)) return c;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> material_of_select(const EntityArena& arena, std::uint64_t select,
                                                std::uint32_t depth) {
    if (depth > kStyleDepthLimit) return std::nullopt;
    const auto entity = step::arena_resolve_id(arena, select);
    if (!entity) return std::nullopt;
    // The result is the instance name of the material itself, which is the key under which its
    // colour is stored.
    if (step::entity_type_name(*entity) == "IFCMATERIAL") return select;
    // One list of attributes serves all the kinds of select, so no kind needs a branch of its own.
    // A layer set usage goes through ForLayerSet to the set, through MaterialLayers to a layer and
    // through Material to the material, which is reached at depth 3.
    static constexpr std::array<std::string_view, 8> kAttributes = {
        "Material",      "ForLayerSet",      "MaterialLayers",       "Materials",
        "ForProfileSet", "MaterialProfiles", "MaterialConstituents", "ForProfileEndSet"};
    for (const std::string_view name : kAttributes) {
        for (const std::uint64_t r : attr_refs(*entity, name)) {
            if (auto m = material_of_select(arena, r, depth + 1)) return m;
        }
    }
    return std::nullopt;
}

IfcStyleTables read_ifc_styles_materials(const EntityArena& arena) {
    IfcStyleTables tables;
    for (const EntityRef styled : step::arena_instances_of_type(arena, "IFCSTYLEDITEM")) {
        const auto colour = styled_item_colour(styled);
        if (!colour) continue;
        const StepValue item = step::instance_attr(styled, "Item");
        // When several coloured styled items name the same item, the last one read wins.
        if (item.is(StepValue::Reference)) tables.item_colours[item.reference_name()] = *colour;
    }

    // Colours by material name, needed only while the tables are filled. It must be complete
    // before the associations are read, as they look their material up here.
    std::unordered_map<std::uint64_t, StyleColour> materials;
    for (const EntityRef definition :
         step::arena_instances_of_type(arena, "IFCMATERIALDEFINITIONREPRESENTATION")) {
        const StepValue material = step::instance_attr(definition, "RepresentedMaterial");
        if (!material.is(StepValue::Reference)) continue;
        for (const std::uint64_t r : attr_refs(definition, "Representations")) {
            const auto representation = step::arena_resolve_id(arena, r);
            if (!representation) continue;
            bool found = false;
            for (const std::uint64_t i : attr_refs(*representation, "Items")) {
                const auto item = step::arena_resolve_id(arena, i);
                if (!item) continue;
                for (const std::uint64_t s : attr_refs(*item, "Styles")) {
                    if (const auto c = style_colour(arena, s, 0)) {
                        materials[material.reference_name()] = *c;
                        found = true;
                        break;
                    }
                }
                // This leaves the items of one representation only. Within a representation the
                // first colour counts, but a later representation with a colour replaces that of
                // an earlier one.
                if (found) break;
            }
        }
    }

    for (const EntityRef association :
         step::arena_instances_of_type(arena, "IFCRELASSOCIATESMATERIAL")) {
        const StepValue relating = step::instance_attr(association, "RelatingMaterial");
        if (!relating.is(StepValue::Reference)) continue;
        const auto material = material_of_select(arena, relating.reference_name(), 0);
        // Only the first material reached is looked up: if the first layer's material has no
        // colour, the association gives none, even when a later layer's material has one.
        if (!material) continue;
        const auto colour = materials.find(*material);
        if (colour == materials.end()) continue;
        for (const std::uint64_t object : attr_refs(association, "RelatedObjects"))
            tables.object_colours[object] = colour->second;
    }

    // Must follow the associations, because a type object gets its colour there like any other
    // object. try_emplace then leaves an object's own material colour in place, and of several
    // coloured types the first one read wins.
    for (const EntityRef typing : step::arena_instances_of_type(arena, "IFCRELDEFINESBYTYPE")) {
        const StepValue type = step::instance_attr(typing, "RelatingType");
        if (!type.is(StepValue::Reference)) continue;
        const auto colour = tables.object_colours.find(type.reference_name());
        if (colour == tables.object_colours.end()) continue;
        const StyleColour c = colour->second;  // the insertions below may move the entry
        for (const std::uint64_t object : attr_refs(typing, "RelatedObjects"))
            tables.object_colours.try_emplace(object, c);
    }
    return tables;
}

std::optional<StyleColour> item_colour(const IfcStyleTables& tables, const EntityArena& arena,
                                       std::uint64_t item, std::uint32_t depth) {
    if (depth > kStyleDepthLimit) return std::nullopt;
    // The table comes before the map, so a style on the mapped item itself overrides the styles of
    // the items inside its map.
    if (const auto it = tables.item_colours.find(item); it != tables.item_colours.end())
        return it->second;
    const auto entity = step::arena_resolve_id(arena, item);
    if (!entity || !step::same_name_ignoring_case(step::entity_type_name(*entity), "IFCMAPPEDITEM"))
        return std::nullopt;
    const auto source = step::instance_attr_ref(*entity, "MappingSource");
    if (!source) return std::nullopt;
    const auto representation = step::instance_attr_ref(*source, "MappedRepresentation");
    if (!representation) return std::nullopt;
    // The inner items go through the same lookup, so a map that contains further mapped items is
    // followed until the depth limit.
    for (const std::uint64_t inner : attr_refs(*representation, "Items")) {
        if (auto c = item_colour(tables, arena, inner, depth + 1)) return c;
    }
    return std::nullopt;
}

std::optional<StyleColour> product_colour(const IfcStyleTables& tables, const EntityArena& arena,
                                          const IfcProductRecord& product) {
    const auto search = [&](const IfcRepresentationRecord& r) -> std::optional<StyleColour> {
        for (const std::uint64_t item : r.items) {
            if (auto c = item_colour(tables, arena, item, 0)) return c;
        }
        return std::nullopt;
    };
    // When there is a body representation the others are not searched, even if none of its items
    // has a colour; the product then falls through to its object colour.
    if (const IfcRepresentationRecord* body = body_representation(product)) {
        if (auto c = search(*body)) return c;
    } else {
        for (const IfcRepresentationRecord& r : product.representations) {
            if (auto c = search(r)) return c;
        }
    }
    if (const auto it = tables.object_colours.find(product.instance);
        it != tables.object_colours.end())
        return it->second;
    return std::nullopt;
}

}  // namespace quillmont::ifc
