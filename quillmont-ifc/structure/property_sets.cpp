/*
 * Goes through the relations that attach definitions to objects, turns each definition into a list
 * of named values and copies that list to its related objects. Property sets and quantity sets
 * share collect_entries and differ only in the list attribute and the converter handed to it.
 * Items that do not resolve, have no name or do not convert are left out without a message.
 */
#include "quillmont-ifc/structure/property_sets.hpp"

#include <array>
#include <string>
#include <string_view>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// Ties a quantity's entity type to the attribute that holds its number. Another kind of quantity
// needs a row in kQuantities and a larger array size.
struct QuantityType {
    std::string_view type;
    std::string_view value;
};

constexpr std::array<QuantityType, 6> kQuantities = {{
    {"IFCQUANTITYLENGTH", "LengthValue"},
    {"IFCQUANTITYAREA", "AreaValue"},
    {"IFCQUANTITYVOLUME", "VolumeValue"},
    {"IFCQUANTITYCOUNT", "CountValue"},
    {"IFCQUANTITYWEIGHT", "WeightValue"},
    {"IFCQUANTITYTIME", "TimeValue"},
}};

// No value means that collect_entries drops the property, which is also what happens to types not
// tested here.
std::optional<AttributeValue> property_value(EntityRef property) {
    const EntityArena& arena = *property.arena;
    const std::string_view type = step::entity_type_name(property);
    if (type == "IFCPROPERTYSINGLEVALUE") {
        const StepValue v = step::instance_attr(property, "NominalValue");
        // An unset NominalValue gives no entry at all, rather than an entry with an empty value.
        if (v.is(StepValue::Absent)) return std::nullopt;
        return ifc_property_value(arena, v);
    }
    if (type == "IFCPROPERTYLISTVALUE")
        return list_attribute_value(arena, step::instance_attr(property, "ListValues"));
    if (type == "IFCPROPERTYENUMERATEDVALUE")
        return list_attribute_value(arena, step::instance_attr(property, "EnumerationValues"));
    if (type == "IFCPROPERTYTABLEVALUE") {
        const StepValue defining = step::instance_attr(property, "DefiningValues");
        const StepValue defined = step::instance_attr(property, "DefinedValues");
        // A table is read only when both columns are lists, since the values are handed on in
        // pairs.
        if (!defining.is(StepValue::List) || !defined.is(StepValue::List)) return std::nullopt;
        return AttributeValue{AttributeValue::List{
            paired_property_values(arena, step::arena_values(arena, defining.range()),
                                   step::arena_values(arena, defined.range()))}};
    }
    return std::nullopt;
}

std::optional<AttributeValue> quantity_value(EntityRef quantity) {
    const std::string_view type = step::entity_type_name(quantity);
    for (const QuantityType& q : kQuantities) {
        if (type != q.type) continue;
        const StepValue v = step::instance_attr(quantity, q.value);
        if (v.is(StepValue::Absent)) return std::nullopt;
        return ifc_property_value(*quantity.arena, v);
    }
    return std::nullopt;
}

// Set "Pset_WallCommon" and property "IsExternal" give "Pset_WallCommon.IsExternal", 15 + 1 + 10 =
// 26 characters; an empty set name gives plain "IsExternal" without a leading dot.
std::string entry_key(std::string_view set, std::string_view property) {
    if (set.empty()) return std::string(property);
    std::string key;
    key.reserve(set.size() + 1 + property.size());
    key.append(set).append(".").append(property);
    return key;
}

// Appends (key, value) for every item of the list attribute that resolves, has a Name text
// and a value that converts.
template <typename ValueOf>
void collect_entries(EntityRef definition, std::string_view list_name, std::string_view set_name,
                     ValueOf value_of, std::vector<AttributeEntry>& out) {
    const EntityArena& arena = *definition.arena;
    const StepValue list = step::instance_attr(definition, list_name);
    // A definition that lacks this list adds nothing, which lets the caller try both HasProperties
    // and Quantities on it without asking for its type.
    if (!list.is(StepValue::List)) return;
    for (const StepValue& e : step::arena_values(arena, list.range())) {
        if (!e.is(StepValue::Reference)) continue;
        const auto item = step::arena_resolve_id(arena, e.reference_name());
        if (!item) continue;
        const auto name = step::instance_attr_text(*item, "Name");
        if (!name) continue;
        auto value = value_of(*item);
        if (!value) continue;
        out.emplace_back(entry_key(set_name, *name), std::move(*value));
    }
}

}  // namespace

RelatedAttributes read_ifc_property_sets(const EntityArena& arena) {
    RelatedAttributes related;
    std::vector<AttributeEntry> entries;
    for (const EntityRef relation :
         step::arena_instances_of_type(arena, "IFCRELDEFINESBYPROPERTIES")) {
        const auto definition = step::instance_attr_ref(relation, "RelatingPropertyDefinition");
        if (!definition) continue;
        const std::string_view set_name =
            step::instance_attr_text(*definition, "Name").value_or(std::string_view());
        // The vector is reused across relations; without this clear, one definition's values would
        // also reach the objects of the next.
        entries.clear();
        collect_entries(*definition, "HasProperties", set_name, property_value, entries);
        collect_entries(*definition, "Quantities", set_name, quantity_value, entries);
        // Leaving before the map is touched keeps objects without values from getting an empty
        // list.
        if (entries.empty()) continue;
        const StepValue objects = step::instance_attr(relation, "RelatedObjects");
        if (!objects.is(StepValue::List)) continue;
        for (const StepValue& o : step::arena_values(arena, objects.range())) {
            if (!o.is(StepValue::Reference)) continue;
            // Creates the object's list on first use and otherwise extends it. The reference is
            // not resolved, so a key may name no instance. Each object gets its own copy: 3
            // entries on 2 objects make 6.
            std::vector<AttributeEntry>& list = related[o.reference_name()];
            list.insert(list.end(), entries.begin(), entries.end());
        }
    }
    return related;
}

}  // namespace quillmont::ifc
