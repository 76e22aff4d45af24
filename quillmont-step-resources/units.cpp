/*
 * Works out what one unit is worth in metres or radians by following conversion-based units down
 * to an SI unit and multiplying the factors on the way. The recursive unit_factor serves both
 * kinds, with a UnitNames constant choosing between them. Context and file lookups try unit after
 * unit until one yields a factor, and representation_units combines the two levels. A file without
 * a length unit reports none, whereas one without an angle unit counts as using radians.
 */
#include "quillmont-step-resources/units.hpp"

#include <cmath>
#include <string>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::step {

double si_prefix_factor(std::string_view prefix) {
    std::string up(prefix);
    for (char& c : up) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    struct Entry {
        std::string_view name;
        double factor;
    };
    static constexpr Entry kTable[] = {
        {"EXA", 1e18},  {"PETA", 1e15},  {"TERA", 1e12},   {"GIGA", 1e9},
        {"MEGA", 1e6},  {"KILO", 1e3},   {"HECTO", 100},   {"DECA", 10},
        {"DECI", 0.1},  {"CENTI", 0.01}, {"MILLI", 1e-3},  {"MICRO", 1e-6},
        {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},
    };
    // The table's names have 3 to 5 letters, so other lengths, the empty text included, cannot
    // match. A new entry outside that range needs this test widened.
    if (up.size() < 3 || up.size() > 5) return 1.0;
    for (const Entry& e : kTable) {
        if (e.name == up) return e.factor;
    }
    return 1.0;
}

namespace {

// What tells one kind of unit from another: the part type a complex instance carries, and the
// enumeration name of the SI base unit.
struct UnitNames {
    std::string_view part;     // "LENGTH_UNIT"
    std::string_view si_name;  // "metre"
};
constexpr UnitNames kLengthNames{"LENGTH_UNIT", "metre"};
constexpr UnitNames kAngleNames{"PLANE_ANGLE_UNIT", "radian"};

std::optional<double> unit_factor(const EntityArena& arena, EntityRef unit, std::uint32_t depth,
                                  const UnitNames& names) {
    // The limit ends the recursion when conversion units refer to each other in a circle. Started
    // at 0, depths 0 to 7 are examined.
    if (depth >= 8) return std::nullopt;
    const std::vector<InstancePart> parts = instance_parts(unit);
    bool si = false;
    bool conversion = false;
    bool of_kind = false;
    // All parts are looked at before anything is decided, so their order in a complex instance
    // does not matter.
    for (const InstancePart& p : parts) {
        if (same_name_ignoring_case(p.type_name, "SI_UNIT")) si = true;
        if (same_name_ignoring_case(p.type_name, "CONVERSION_BASED_UNIT")) conversion = true;
        if (same_name_ignoring_case(p.type_name, names.part)) of_kind = true;
    }
    if (si) {
        const StepValue name = instance_attr(unit, "name");
        bool named = false;
        if (name.is(StepValue::Enumeration)) {
            if (const auto text = value_text(arena, name))
                named = same_name_ignoring_case(*text, names.si_name);
        }
        // Either sign is enough: the kind's part type, or the SI name where that part is not
        // there. With neither, this is an SI unit of another kind.
        if (!of_kind && !named) return std::nullopt;
        const StepValue prefix = instance_attr(unit, "prefix");
        // Without a readable prefix the unit is the plain base unit, worth 1.
        if (const auto text = value_text(arena, prefix)) return si_prefix_factor(*text);
        return 1.0;
    }
    // The kind is not tested for conversion units; the SI unit at the end of the chain settles it.
    // A degree asked for as a length ends at radian and so gives none.
    if (!conversion) return std::nullopt;
    const auto measure = instance_attr_ref(unit, "conversion_factor");
    if (!measure) return std::nullopt;
    const StepValue v = instance_attr(*measure, "value_component");
    std::optional<double> value;
    if (v.is(StepValue::Integer)) value = static_cast<double>(v.integer_value());
    if (v.is(StepValue::Real)) value = v.real_value();
    // The number may be wrapped in a measure type, as in LENGTH_MEASURE(25.4); the first inner
    // value is then the one used.
    if (v.is(StepValue::Typed)) {
        const auto inner = arena_values(arena, v.range());
        if (!inner.empty() && inner[0].is(StepValue::Real)) value = inner[0].real_value();
        if (!inner.empty() && inner[0].is(StepValue::Integer))
            value = static_cast<double>(inner[0].integer_value());
    }
    if (!value) return std::nullopt;
    const auto inner_unit = instance_attr_ref(*measure, "unit_component");
    if (!inner_unit) return std::nullopt;
    const auto inner = unit_factor(arena, *inner_unit, depth + 1, names);
    if (!inner) return std::nullopt;
    // An inch given as 25.4 millimetres yields 25.4 * 0.001 = 0.0254 metres.
    return *value * *inner;
}

// The first unit of a unit-assigned context that gives a factor.
std::optional<double> context_units_factor(const EntityArena& arena, EntityRef context,
                                           const UnitNames& names) {
    const StepValue units = instance_attr(context, "units");
    if (!units.is(StepValue::List)) return std::nullopt;
    for (const StepValue& v : arena_values(arena, units.range())) {
        const auto unit = value_ref(context, v);
        if (!unit) continue;
        // Units of other kinds in the same list give none and are stepped over, so the angle unit
        // may precede the length unit.
        if (const auto f = unit_factor(arena, *unit, 0, names)) return f;
    }
    return std::nullopt;
}

// A context without a usable unit does not end the search; bare unit instances are tried only
// after every context has failed. The first hit wins, so the result depends on the order in which
// instances are listed.
std::optional<double> file_factor(const EntityArena& arena, const UnitNames& names) {
    for (const EntityRef context : arena_instances_of_type(arena, "GLOBAL_UNIT_ASSIGNED_CONTEXT")) {
        if (const auto f = context_units_factor(arena, context, names)) return f;
    }
    for (const EntityRef unit : arena_instances_of_type(arena, names.part)) {
        if (const auto f = unit_factor(arena, unit, 0, names)) return f;
    }
    return std::nullopt;
}

std::optional<double> representation_factor(const EntityArena& arena, EntityRef representation,
                                            const UnitNames& names) {
    const auto context = instance_attr_ref(representation, "context_of_items");
    if (!context) return std::nullopt;
    return context_units_factor(arena, *context, names);
}

}  // namespace

std::optional<double> length_unit_factor(const EntityArena& arena, EntityRef unit,
                                         std::uint32_t depth) {
    return unit_factor(arena, unit, depth, kLengthNames);
}

std::optional<double> plane_angle_unit_factor(const EntityArena& arena, EntityRef unit,
                                              std::uint32_t depth) {
    return unit_factor(arena, unit, depth, kAngleNames);
}

std::optional<double> file_length_factor(const EntityArena& arena) {
    return file_factor(arena, kLengthNames);
}

double file_plane_angle_factor(const EntityArena& arena) {
    return file_factor(arena, kAngleNames).value_or(1.0);
}

std::optional<double> context_length_factor(const EntityArena& arena, EntityRef representation) {
    return representation_factor(arena, representation, kLengthNames);
}

std::optional<double> context_plane_angle_factor(const EntityArena& arena,
                                                 EntityRef representation) {
    return representation_factor(arena, representation, kAngleNames);
}

RepresentationUnits representation_units(const EntityArena& arena, EntityRef representation) {
    // Both file factors are searched for again on each call; a caller with many representations
    // can work them out once and use the other overload.
    return representation_units(arena, representation, file_length_factor(arena),
                                file_plane_angle_factor(arena));
}

RepresentationUnits representation_units(const EntityArena& arena, EntityRef representation,
                                         std::optional<double> file, double file_angle) {
    RepresentationUnits units;
    // The angle factor is absolute, in radians per unit, while length_scale below is a ratio to
    // the file's unit.
    units.angle_factor = context_plane_angle_factor(arena, representation).value_or(file_angle);
    const auto own = context_length_factor(arena, representation);
    // Both factors must be known and positive and their ratio finite, or the scale stays 1. Inches
    // in a millimetre file give 0.0254 / 0.001 = 25.4. A ratio within 1e-12 of 1 is rounding
    // noise, and leaving the scale at exactly 1 hides it.
    if (own && file && *own > 0.0 && *file > 0.0 && std::isfinite(*own / *file) &&
        std::fabs(*own / *file - 1.0) >= 1e-12) {
        units.length_scale = *own / *file;
    }
    return units;
}

Transform scale_transform(double scale) {
    // The last vector is the offset; being zero, it makes the origin the fixed point of the
    // scaling.
    return {{scale, 0.0, 0.0}, {0.0, scale, 0.0}, {0.0, 0.0, scale}, {0.0, 0.0, 0.0}};
}

}  // namespace quillmont::step
