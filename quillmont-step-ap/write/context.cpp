/*
 * Holds the parts of the writer that build no geometry. The checks on colours, frames and schema
 * entities let callers refuse input before anything is written. The context function sets up the
 * state for one file, and add_entity and add_complex are the gate to the Part 21 writer, turning
 * its errors into StepWriteError. Whatever is refused ends up as readable text through
 * step_write_error_message.
 */
#include <cmath>

#include <fmt/format.h>

#include "quillmont-step-ap/write/builders.hpp"
#include "quillmont/number_text.hpp"

namespace quillmont::step {

namespace {

// Looks only in the model's first schema, index 0, the same one that step_file_schema_name names.
// A single missing entity gives false.
bool declares_all(const express::ExpressModel& model, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (express::schema_entity(model, 0, n) == nullptr) return false;
    return true;
}

// Both ends count as valid, and NaN fails because its comparisons are false.
bool rgb_in_range(const StepRgb& c) {
    auto in = [](double v) { return v >= 0.0 && v <= 1.0; };
    return in(c.r) && in(c.g) && in(c.b);
}

}  // namespace

// Indices are printed as stored, counted from 0, so "face 0" is the first face.
std::string step_write_error_message(const StepWriteError& error) {
    using E = StepWriteError;
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            // One branch per kind of error, chosen at compile time. The final else takes what is
            // left and reads k.error, so a new kind without a branch of its own compiles only if
            // it has a member of that name that step_emit_error_message accepts.
            if constexpr (std::is_same_v<K, E::SurfaceKind>)
                return fmt::format("face {} is a {}, which AP203 cannot be written from here",
                                   k.face, k.kind);
            else if constexpr (std::is_same_v<K, E::CurveKind>)
                return fmt::format("trim {} lies on a {}, which AP203 cannot be written from here",
                                   k.trim, k.kind);
            else if constexpr (std::is_same_v<K, E::SweptGeneratrix>)
                return fmt::format(
                    "face {} is a swept surface whose generatrix is a {}, which AP203 cannot be "
                    "written from here",
                    k.face, k.kind);
            else if constexpr (std::is_same_v<K, E::InexactTrim>)
                return fmt::format(
                    "trim {} has no exact curve and is not singular (its points reach {} from "
                    "their start)",
                    k.trim, shortest_decimal(k.distance));
            else if constexpr (std::is_same_v<K, E::FaceWithoutSurface>)
                return fmt::format("face {} has no surface", k.face);
            else if constexpr (std::is_same_v<K, E::TrimWithoutEdge>)
                return fmt::format("trim {} carries no edge in space", k.trim);
            else if constexpr (std::is_same_v<K, E::DanglingIndex>)
                return fmt::format("the brep's {} index {} points at nothing", k.table, k.index);
            else if constexpr (std::is_same_v<K, E::EmptyLoop>)
                return fmt::format(
                    "loop {} of face {} has no edge to write: every one of its trims is singular",
                    k.loop, k.face);
            else if constexpr (std::is_same_v<K, E::FaceWithoutBound>)
                return fmt::format("face {} has no bound to write", k.face);
            else if constexpr (std::is_same_v<K, E::NoFace>)
                return "the brep has no face to write";
            else if constexpr (std::is_same_v<K, E::NoStyleEntities>)
                return "the solid is coloured and the schema has no STYLED_ITEM or COLOUR_RGB to "
                       "say so (AP203's first edition has none; AP242 does)";
            else if constexpr (std::is_same_v<K, E::BadColour>)
                return k.face ? fmt::format(
                                    "face {}'s colour is not three numbers in 0..1 on a face the "
                                    "brep has",
                                    *k.face)
                              : std::string("the solid's colour is not three numbers in 0..1");
            else if constexpr (std::is_same_v<K, E::BadEdgeColour>)
                return fmt::format(
                    "trim {}'s edge colour is not three numbers in 0..1 on a trim the brep has",
                    k.trim);
            else if constexpr (std::is_same_v<K, E::BadPlacement>)
                return fmt::format("placement {} {}", k.placement, k.problem);
            else if constexpr (std::is_same_v<K, E::EmptyAssembly>)
                return fmt::format("assembly '{}' places nothing", k.assembly);
            else if constexpr (std::is_same_v<K, E::AssemblyCycle>)
                return fmt::format("assembly '{}' places itself", k.assembly);
            else if constexpr (std::is_same_v<K, E::AssemblyProblem>)
                return fmt::format("assembly '{}': {}", k.assembly, k.problem);
            else if constexpr (std::is_same_v<K, E::NoKinematicEntities>)
                return "the schema has no kinematic entities, which this assembly's mechanism "
                       "needs (AP242 has them)";
            else if constexpr (std::is_same_v<K, E::MalformedSpline>)
                return fmt::format(
                    "{} has a B-spline whose pole, weight and knot counts do not fit its degree",
                    k.what);
            else
                return step_emit_error_message(k.error);
        },
        error.kind);
}

// The name that the first edition of AP203 gives its schema.
const char* default_step_schema_name() {
    return "CONFIG_CONTROL_DESIGN";
}

// Uses the model's first schema, or the default name if the model has none.
std::string step_file_schema_name(const express::ExpressModel& model) {
    if (model.schema_count() == 0) return default_step_schema_name();
    std::string name(model.schema_name(0));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// Asks for the surface and the curve entities together, so a solid with only its faces coloured
// still needs a schema that has curve_style.
bool schema_has_style_entities(const express::ExpressModel& model) {
    return declares_all(
        model, {"colour_rgb", "curve_style", "draughting_pre_defined_curve_font",
                "fill_area_style_colour", "fill_area_style", "surface_style_fill_area",
                "surface_side_style", "surface_style_usage", "presentation_style_assignment",
                "styled_item", "mechanical_design_geometric_presentation_representation"});
}

// These are the entities that write_link_member and write_mechanism add. A further kinematic
// entity written there belongs in this list too, or its absence would show up only in the middle
// of writing.
bool schema_has_kinematic_entities(const express::ExpressModel& model) {
    return declares_all(model, {"kinematic_link", "rigid_link_representation",
                                "kinematic_link_representation_association",
                                "product_definition_relationship_kinematics",
                                "context_dependent_kinematic_link_representation",
                                "kinematic_joint", "kinematic_topology_structure"});
}

// Looks at the values and not at the list sizes: a list of 6 faces with no colour set counts as
// empty.
bool step_colours_empty(const StepColours& colours) {
    if (colours.solid) return false;
    for (const auto& c : colours.faces)
        if (c) return false;
    for (const auto& c : colours.edges)
        if (c) return false;
    return true;
}

StepWriteResult<void> step_check_solid_colours(std::uint64_t trim_count, std::uint64_t face_count,
                                               const StepColours& colours,
                                               const express::ExpressModel& model) {
    // Must come before the schema test, so that an uncoloured solid can be written with a schema
    // that has no style entities.
    if (step_colours_empty(colours)) return {};
    if (!schema_has_style_entities(model))
        return tl::unexpected(StepWriteError{StepWriteError::NoStyleEntities{}});
    // The empty optional stands for the solid's own colour; a face's colour is reported with its
    // index.
    if (colours.solid && !rgb_in_range(*colours.solid))
        return tl::unexpected(StepWriteError{StepWriteError::BadColour{std::nullopt}});
    // The list may be longer than the body has faces as long as the surplus entries are empty.
    // With 6 faces, a colour at index 6 is refused as BadColour for face 6, while an unset entry
    // there is passed over.
    for (std::uint64_t i = 0; i < colours.faces.size(); ++i) {
        if (!colours.faces[i]) continue;
        if (i >= face_count || !rgb_in_range(*colours.faces[i]))
            return tl::unexpected(StepWriteError{StepWriteError::BadColour{i}});
    }
    // The same rule for edges, which are numbered by trim and so measured against trim_count.
    for (std::uint64_t i = 0; i < colours.edges.size(); ++i) {
        if (!colours.edges[i]) continue;
        if (i >= trim_count || !rgb_in_range(*colours.edges[i]))
            return tl::unexpected(StepWriteError{StepWriteError::BadEdgeColour{i}});
    }
    return {};
}

StepWriteContext step_write_context_new(const express::ExpressModel& model,
                                        std::string schema_name) {
    StepWriteContext ctx;
    ctx.writer = part21_writer_new(model, std::move(schema_name));
    // The pool shares vertices by distance, and this is the distance it works with.
    ctx.vertex_pool = vertex_pool_new(1e-9);
    return ctx;
}

// The attributes are moved into the writer, so the caller's list is used up whether or not the add
// succeeds. On refusal the writer's error is kept whole inside Emit, for step_emit_error_message
// to phrase.
StepWriteResult<std::uint64_t> add_entity(StepWriteContext& ctx, std::string_view entity,
                                          Part21Attributes attributes) {
    auto id = step_add_entity(ctx.writer, entity, std::move(attributes));
    if (!id) return tl::unexpected(StepWriteError{StepWriteError::Emit{std::move(id.error())}});
    return *id;
}

StepWriteResult<std::uint64_t> add_complex(StepWriteContext& ctx, std::vector<Part21Part> parts) {
    auto id = step_add_complex(ctx.writer, std::move(parts));
    if (!id) return tl::unexpected(StepWriteError{StepWriteError::Emit{std::move(id.error())}});
    return *id;
}

// The origin only has to be finite; the axes must also be of unit length, perpendicular and
// right-handed, each to within 1e-6.
bool frame_is_right_handed_orthonormal(const Frame& f) {
    const Vec3 all[4] = {f.origin, f.x_axis, f.y_axis, f.z_axis};
    for (const Vec3& v : all)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    // Written as "not less than" so that a NaN or an infinity is refused: an axis with huge finite
    // components may overflow in length(), and the test then fails as it should.
    for (const Vec3* v : {&f.x_axis, &f.y_axis, &f.z_axis})
        if (!(std::fabs(length(*v) - 1.0) < 1e-6)) return false;
    if (!(std::fabs(dot(f.x_axis, f.y_axis)) < 1e-6)) return false;
    // Tests direction and handedness at once, and with them that z is perpendicular to x and y.
    // For x = (1,0,0), y = (0,1,0) and z = (0,0,-1), the cross product is (0,0,1) and the
    // difference has length 2, so the mirrored frame is refused.
    return length(cross(f.x_axis, f.y_axis) - f.z_axis) < 1e-6;
}

}  // namespace quillmont::step
