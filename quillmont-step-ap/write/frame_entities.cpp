// Units, representation and application contexts, and the product chain around the geometry.

#include "quillmont-step-ap/write/builders.hpp"

namespace quillmont::step {

namespace {

// Writes the instances that surround the geometry in a STEP file: units with their uncertainty,
// the representation context, the application contexts and the product chain. The ids from
// step_units feed step_representation_context, and the pair from step_application_context feeds
// step_product, whose shape id the caller ties to a representation. Attributes refer to other
// instances by id, so a referenced instance is added before the one that points at it. The
// functions share no state but ctx. An error from an add call goes straight back to the caller,
// and nothing here removes the instances added before it.
Part21Attributes si_unit_attributes(std::optional<std::string> prefix, std::string name) {
    Part21Attributes a;
    // A unit without a prefix, such as METRE, leaves the pair out instead of passing an empty
    // enumeration value.
    if (prefix) a.emplace_back("prefix", p21_enum(std::move(*prefix)));
    a.emplace_back("name", p21_enum(std::move(name)));
    return a;
}

// An SI unit's dimensions follow from its name, so the schema redeclares the inherited attribute
// as derived and the file must carry the derived marker there, not a reference. The inch in
// step_units is no SI unit and therefore spells its exponents out.
Part21Attributes derived_dimensions() {
    Part21Attributes a;
    a.emplace_back("dimensions", p21_derived());
    return a;
}

// Part 21 wants the parts of a complex instance in alphabetical order: length_unit, named_unit,
// si_unit. The other add_complex calls in this file keep that order too, so put a new part in its
// sorted place.
StepWriteResult<std::uint64_t> metric_length(StepWriteContext& ctx, bool milli) {
    std::vector<Part21Part> parts;
    parts.emplace_back("length_unit", Part21Attributes{});
    parts.emplace_back("named_unit", derived_dimensions());
    parts.emplace_back(
        "si_unit",
        si_unit_attributes(milli ? std::optional<std::string>("MILLI") : std::nullopt, "METRE"));
    return add_complex(ctx, std::move(parts));
}

}  // namespace

// Code 0 gives METRE, 1 gives MILLI METRE, and any other value, say 2, gives an inch defined as
// 25.4 millimetres. The length must be settled first because the uncertainty at the end refers to
// it. The ids are returned only once all four are set.
StepWriteResult<UnitIds> step_units(StepWriteContext& ctx, std::uint8_t unit) {
    UnitIds ids;
    if (unit == 0 || unit == 1) {
        auto length = metric_length(ctx, unit == 1);
        if (!length) return tl::unexpected(std::move(length.error()));
        ids.length = *length;
    } else {
        // This millimetre is just the base of the conversion. Its id is not returned, so the
        // context lists the inch as its length unit.
        auto mm = metric_length(ctx, true);
        if (!mm) return tl::unexpected(std::move(mm.error()));
        Part21Attributes dims;
        // An exponent of 1 for length and 0 for the other six marks the unit as a pure length.
        dims.emplace_back("length_exponent", p21_real(1.0));
        for (const char* n : {"mass_exponent", "time_exponent", "electric_current_exponent",
                              "thermodynamic_temperature_exponent", "amount_of_substance_exponent",
                              "luminous_intensity_exponent"})
            dims.emplace_back(n, p21_real(0.0));
        auto exponents = add_entity(ctx, "dimensional_exponents", std::move(dims));
        if (!exponents) return tl::unexpected(std::move(exponents.error()));
        Part21Attributes factor;
        // The value is a select type in STEP, so it needs the LENGTH_MEASURE wrapper to tell a
        // reader which kind of measure the bare number is.
        factor.emplace_back("value_component", p21_typed("LENGTH_MEASURE", p21_real(25.4)));
        factor.emplace_back("unit_component", p21_ref(*mm));
        auto measure = add_entity(ctx, "length_measure_with_unit", std::move(factor));
        if (!measure) return tl::unexpected(std::move(measure.error()));
        std::vector<Part21Part> parts;
        Part21Attributes conv;
        conv.emplace_back("name", p21_string("INCH"));
        conv.emplace_back("conversion_factor", p21_ref(*measure));
        parts.emplace_back("conversion_based_unit", std::move(conv));
        parts.emplace_back("length_unit", Part21Attributes{});
        Part21Attributes named;
        named.emplace_back("dimensions", p21_ref(*exponents));
        parts.emplace_back("named_unit", std::move(named));
        auto inch = add_complex(ctx, std::move(parts));
        if (!inch) return tl::unexpected(std::move(inch.error()));
        ids.length = *inch;
    }
    {
        // Angles are in radians whatever the length unit is, and a reader takes angular curve
        // parameters in this unit.
        std::vector<Part21Part> parts;
        parts.emplace_back("named_unit", derived_dimensions());
        parts.emplace_back("plane_angle_unit", Part21Attributes{});
        parts.emplace_back("si_unit", si_unit_attributes(std::nullopt, "RADIAN"));
        auto id = add_complex(ctx, std::move(parts));
        if (!id) return tl::unexpected(std::move(id.error()));
        ids.plane_angle = *id;
    }
    {
        // Sorted order puts si_unit before solid_angle_unit, while in the radian above it comes
        // last.
        std::vector<Part21Part> parts;
        parts.emplace_back("named_unit", derived_dimensions());
        parts.emplace_back("si_unit", si_unit_attributes(std::nullopt, "STERADIAN"));
        parts.emplace_back("solid_angle_unit", Part21Attributes{});
        auto id = add_complex(ctx, std::move(parts));
        if (!id) return tl::unexpected(std::move(id.error()));
        ids.solid_angle = *id;
    }
    // The bound is counted in the file's own length unit: 1e-6 means a millionth of a metre for
    // code 0, but a millionth of a millimetre for code 1.
    Part21Attributes u;
    u.emplace_back("value_component", p21_typed("LENGTH_MEASURE", p21_real(1e-6)));
    u.emplace_back("unit_component", p21_ref(ids.length));
    u.emplace_back("name", p21_string("distance_accuracy_value"));
    u.emplace_back("description",
                   p21_string("Maximum model space distance between geometric entities at "
                              "asserted connectivities"));
    auto id = add_entity(ctx, "uncertainty_measure_with_unit", std::move(u));
    if (!id) return tl::unexpected(std::move(id.error()));
    ids.uncertainty = *id;
    return ids;
}

// Joins four context types in one complex instance, so that geometry pointing at its id gets
// dimension, tolerance and units together. The dimension of 3 matches the three coordinates
// written for points.
StepWriteResult<std::uint64_t> step_representation_context(StepWriteContext& ctx,
                                                           const UnitIds& units,
                                                           std::string_view identifier) {
    std::vector<Part21Part> parts;
    Part21Attributes g;
    g.emplace_back("coordinate_space_dimension", p21_integer(3));
    parts.emplace_back("geometric_representation_context", std::move(g));
    Part21Attributes un;
    un.emplace_back("uncertainty", p21_list({p21_ref(units.uncertainty)}));
    parts.emplace_back("global_uncertainty_assigned_context", std::move(un));
    Part21Attributes gu;
    // The units form a set in the schema, so a reader tells them apart by their types and not by
    // position.
    gu.emplace_back("units", p21_list({p21_ref(units.length), p21_ref(units.plane_angle),
                                       p21_ref(units.solid_angle)}));
    parts.emplace_back("global_unit_assigned_context", std::move(gu));
    Part21Attributes r;
    r.emplace_back("context_identifier", p21_string(std::string(identifier)));
    r.emplace_back("context_type", p21_string("3D"));
    parts.emplace_back("representation_context", std::move(r));
    return add_complex(ctx, std::move(parts));
}

// Returns the mechanical context first and the design context second. Both are plain integers, so
// a swapped pair would still compile and would put the wrong context on the product.
StepWriteResult<std::pair<std::uint64_t, std::uint64_t>> step_application_context(
    StepWriteContext& ctx) {
    Part21Attributes a;
    a.emplace_back("application",
                   p21_string("configuration controlled 3d designs of mechanical parts and "
                              "assemblies"));
    auto app = add_entity(ctx, "application_context", std::move(a));
    if (!app) return tl::unexpected(std::move(app.error()));
    Part21Attributes p;
    p.emplace_back("status", p21_string("international standard"));
    p.emplace_back("application_interpreted_model_schema_name",
                   p21_string("config_control_design"));
    p.emplace_back("application_protocol_year", p21_integer(1994));
    p.emplace_back("application", p21_ref(*app));
    // Nothing refers to the protocol definition by id, since it points at the application context
    // itself. Only its success matters here.
    if (auto id = add_entity(ctx, "application_protocol_definition", std::move(p)); !id)
        return tl::unexpected(std::move(id.error()));
    Part21Attributes m;
    m.emplace_back("name", p21_string(""));
    m.emplace_back("frame_of_reference", p21_ref(*app));
    m.emplace_back("discipline_type", p21_string("mechanical"));
    auto mech = add_entity(ctx, "mechanical_context", std::move(m));
    if (!mech) return tl::unexpected(std::move(mech.error()));
    Part21Attributes d;
    d.emplace_back("name", p21_string("part definition"));
    d.emplace_back("frame_of_reference", p21_ref(*app));
    d.emplace_back("life_cycle_stage", p21_string("design"));
    auto design = add_entity(ctx, "design_context", std::move(d));
    if (!design) return tl::unexpected(std::move(design.error()));
    return std::pair{*mech, *design};
}

// Builds the chain product, formation, definition, shape, each link referring to the one before.
// It returns the definition and the shape; the shape is what a shape_definition_representation
// points at.
StepWriteResult<std::pair<std::uint64_t, std::uint64_t>> step_product(
    StepWriteContext& ctx, std::uint64_t mechanical, std::uint64_t design, std::string_view id,
    std::string_view name, std::string_view category) {
    Part21Attributes p;
    p.emplace_back("id", p21_string(std::string(id)));
    p.emplace_back("name", p21_string(std::string(name)));
    p.emplace_back("description", p21_string(""));
    p.emplace_back("frame_of_reference", p21_list({p21_ref(mechanical)}));
    auto product = add_entity(ctx, "product", std::move(p));
    if (!product) return tl::unexpected(std::move(product.error()));
    // The category points at the product and not the other way round, so its id is dropped after
    // the check.
    Part21Attributes c;
    c.emplace_back("name", p21_string(std::string(category)));
    c.emplace_back("products", p21_list({p21_ref(*product)}));
    if (auto r = add_entity(ctx, "product_related_product_category", std::move(c)); !r)
        return tl::unexpected(std::move(r.error()));
    Part21Attributes f;
    f.emplace_back("id", p21_string("1"));
    f.emplace_back("description", p21_string(""));
    f.emplace_back("of_product", p21_ref(*product));
    f.emplace_back("make_or_buy", p21_enum("NOT_KNOWN"));
    auto formation =
        add_entity(ctx, "product_definition_formation_with_specified_source", std::move(f));
    if (!formation) return tl::unexpected(std::move(formation.error()));
    Part21Attributes d;
    d.emplace_back("id", p21_string("design"));
    d.emplace_back("description", p21_string(""));
    d.emplace_back("formation", p21_ref(*formation));
    // The definition takes the single design context, while the product above takes the mechanical
    // one inside a list.
    d.emplace_back("frame_of_reference", p21_ref(design));
    auto definition = add_entity(ctx, "product_definition", std::move(d));
    if (!definition) return tl::unexpected(std::move(definition.error()));
    Part21Attributes s;
    s.emplace_back("name", p21_string(""));
    s.emplace_back("description", p21_string(""));
    s.emplace_back("definition", p21_ref(*definition));
    auto shape = add_entity(ctx, "product_definition_shape", std::move(s));
    if (!shape) return tl::unexpected(std::move(shape.error()));
    return std::pair{*definition, *shape};
}

}  // namespace quillmont::step
