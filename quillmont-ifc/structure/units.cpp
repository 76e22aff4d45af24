/*
 * Turns the units stated by the project into factors. unit_assignment finds the assignment,
 * read_ifc_units picks the units it needs by their UnitType, and ifc_unit_factor recurses through
 * conversion-based units, multiplying measures on the way. Whatever cannot be read is passed over,
 * so IfcUnits keeps its default factor of 1 there.
 */
#include "quillmont-ifc/structure/units.hpp"

#include <string>

#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"

namespace quillmont::ifc {

namespace {

std::optional<EntityRef> unit_assignment(const EntityArena& arena) {
    const auto first_with_units =
        [&](const step::InstanceList& list) -> std::optional<std::uint64_t> {
        for (const EntityRef e : list) {
            const StepValue v = step::instance_attr(e, "UnitsInContext");
            if (v.is(StepValue::Reference)) return v.reference_name();
        }
        return std::nullopt;
    };
    auto name = first_with_units(step::arena_instances_of_type(arena, "IFCPROJECT"));
    // Other contexts are asked only when no project holds a reference. If the project's reference
    // is there but does not resolve, the result is empty and no other context is tried.
    if (!name) name = first_with_units(step::arena_instances_of_kind(arena, "IfcContext"));
    if (!name) return std::nullopt;
    return step::arena_resolve_id(arena, *name);
}

}  // namespace

IfcUnits read_ifc_units(const EntityArena& arena) {
    IfcUnits units;
    const auto assignment = unit_assignment(arena);
    if (!assignment) return units;
    const StepValue list = step::instance_attr(*assignment, "Units");
    if (!list.is(StepValue::List)) return units;
    for (const StepValue& v : step::arena_values(arena, list.range())) {
        if (!v.is(StepValue::Reference)) continue;
        const auto unit = step::arena_resolve_id(arena, v.reference_name());
        if (!unit) continue;
        const auto type = step::instance_attr_text(*unit, "UnitType");
        if (!type || type->empty()) continue;
        if (step::same_name_ignoring_case(*type, "LENGTHUNIT")) {
            // A unit without a readable factor leaves the earlier value alone; of several readable
            // ones the last wins. The flag tells a stated metre, whose factor is 1, from the
            // default of 1.
            if (const auto f = ifc_unit_factor(arena, v.reference_name(), 0)) {
                units.length_factor = *f;
                units.length_unit_stated = true;
            }
        } else if (step::same_name_ignoring_case(*type, "PLANEANGLEUNIT")) {
            if (const auto f = ifc_unit_factor(arena, v.reference_name(), 0))
                units.plane_angle_factor = *f;
        }
    }
    return units;
}

std::optional<double> ifc_unit_factor(const EntityArena& arena, std::uint64_t unit,
                                      std::uint32_t depth) {
    if (depth > kUnitDepthLimit) return std::nullopt;
    const auto entity = step::arena_resolve_id(arena, unit);
    if (!entity) return std::nullopt;
    const std::string_view type = step::entity_type_name(*entity);
    if (type == "IFCSIUNIT") {
        const auto prefix = step::instance_attr_text(*entity, "Prefix");
        // Only the prefix is read: a metre gives 1 and a millimetre 0.001.
        return prefix ? step::si_prefix_factor(*prefix) : 1.0;
    }
    if (type == "IFCCONVERSIONBASEDUNIT" || type == "IFCCONVERSIONBASEDUNITWITHOFFSET") {
        const auto measure = step::instance_attr_ref(*entity, "ConversionFactor");
        if (!measure) return std::nullopt;
        const auto value = ifc_measure_value(*measure);
        if (!value) return std::nullopt;
        const StepValue component = step::instance_attr(*measure, "UnitComponent");
        if (component.is(StepValue::Reference)) {
            // An inch written as 25.4 of a millimetre gives 25.4 * 0.001 = 0.0254. If the
            // component has no factor, the measure stands alone, as if the component's factor were
            // 1.
            if (const auto f = ifc_unit_factor(arena, component.reference_name(), depth + 1))
                return *value * *f;
        }
        return *value;
    }
    return std::nullopt;
}

std::optional<double> ifc_measure_value(EntityRef measure) {
    const StepValue v = step::instance_attr(measure, "ValueComponent");
    if (const auto x = number_of(v)) return x;
    // A measure such as IFCLENGTHMEASURE(25.4) is a typed value whose number is the first in its
    // range; an empty range gives none.
    if (v.is(StepValue::Typed) && v.range().count > 0)
        return number_of(step::arena_values(*measure.arena, v.range().start, 1)[0]);
    return std::nullopt;
}

}  // namespace quillmont::ifc
