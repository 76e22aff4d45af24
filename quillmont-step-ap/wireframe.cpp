/*
 * Turns the curves of a representation into Bezier segments listed under each curve's instance id.
 * representation_curves gathers the ids, converts each curve and passes it to curve_segments,
 * which cuts it to its trims. Whatever cannot be resolved or converted is left out without an
 * error, so an empty result does not tell a missing representation from one without curves.
 */
#include "quillmont-step-ap/wireframe.hpp"

#include "quillmont-step-ap/curves.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"
#include "quillmont/curve_beziers.hpp"

namespace quillmont::step {

namespace {

bool wire_is_closed_conic(const Curve& c) {
    return std::holds_alternative<Curve::Circle>(c.kind) ||
           std::holds_alternative<Curve::Ellipse>(c.kind);
}

std::vector<BezierSegment> curve_segments(const EntityArena& arena, EntityRef element,
                                          const Curve& read, double angle_factor) {
    const Curve& innermost = curve_basis(read);
    const bool closed = wire_is_closed_conic(innermost);
    // Trims on a conic are angles in the file's unit, other parameters are not: in degrees, 90 on
    // a circle becomes about 1.5708, while 90 on a line stays 90.
    const double f = closed ? angle_factor : 1.0;
    const auto trimmed = find_trimmed_curve(element);
    if (trimmed) {
        const auto t1 = read_parameter_value(*trimmed, "trim_1");
        const auto t2 = read_parameter_value(*trimmed, "trim_2");
        if (t1 && t2) {
            const bool same = !attr_is_false(*trimmed, "sense_agreement");
            const Curve* basis = &read;
            // Trim parameters count along the basis curve, so one trimmed wrapper is taken off
            // before points are evaluated.
            if (const auto* w = std::get_if<Curve::Trimmed>(&read.kind);
                w != nullptr && w->basis.get() != nullptr) {
                basis = w->basis.get();
            }
            if (closed) {
                // A closed conic runs from trim_1 to trim_2: its own way round with the sense
                // agreement (through the seam when it must), the other way against it.
                const Vec3 p = curve_point(*basis, *t1 * f);
                const Vec3 q = curve_point(*basis, *t2 * f);
                return oriented_curve_beziers(*basis, p, q, same);
            }
            // Against the sense the ends swap: trims 5 and 2 give a = 2 and b = 5. The last
            // argument below follows the order of a and b, not the sense.
            const double a = same ? *t1 : *t2;
            const double b = same ? *t2 : *t1;
            const Vec3 p = curve_point(*basis, a * f);
            const Vec3 q = curve_point(*basis, b * f);
            return oriented_curve_beziers(*basis, p, q, b * f >= a * f);
        }
    }
    // Reached when either trim lacks a parameter value, or the element is not a trimmed curve.
    if (const auto ends = trim_points(arena, element)) {
        // The trimmed wrapper's sense turns the direction round on the way to its basis.
        return oriented_curve_beziers(read, ends->first, ends->second, true);
    }
    return curve_to_beziers(read);
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::vector<BezierSegment>>> representation_curves(
    const EntityArena& arena, std::uint64_t representation) {
    std::vector<std::pair<std::uint64_t, std::vector<BezierSegment>>> out;
    const auto rep = arena_resolve_id(arena, representation);
    if (!rep) return out;
    const StepValue items = instance_attr(*rep, "items");
    if (!items.is(StepValue::List)) return out;
    const RepresentationUnits units = representation_units(arena, *rep);
    for (const StepValue& v : arena_values(arena, items.range())) {
        const auto item = value_ref(*rep, v);
        if (!item) continue;
        std::vector<std::uint64_t> curves;
        const std::string_view type = entity_type_name(*item);
        if (type == "GEOMETRIC_SET" || type == "GEOMETRIC_CURVE_SET") {
            // Sets are opened one level deep, and their elements keep their own ids rather than
            // the set's.
            curves = reference_ids(attr_list(*item, "elements"));
        } else {
            // Any other item is tried as a curve itself; a solid, for example, fails the
            // conversion below and is skipped.
            curves.push_back(item->record().id);
        }
        for (const std::uint64_t id : curves) {
            const auto curve = arena_resolve_id(arena, id);
            if (!curve) continue;
            auto read = convert_step_curve(arena, *curve, units.angle_factor);
            if (!read) continue;
            std::vector<BezierSegment> segments =
                curve_segments(arena, *curve, *read, units.angle_factor);
            if (!segments.empty()) out.emplace_back(id, std::move(segments));
        }
    }
    return out;
}

}  // namespace quillmont::step
