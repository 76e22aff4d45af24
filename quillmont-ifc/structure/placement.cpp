/*
 * Turns the placement instances of the arena into transforms, reading attributes by name and
 * following each reference by lookup. The two file-local readers give a direction or a point with
 * its fallback, and axis placements and transformation operators build their frames from them. A
 * local placement recurses into its parent before it reads its own axis placement, then composes
 * the two.
 */
#include "quillmont-ifc/structure/placement.hpp"

#include <cmath>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// An unset attribute, one that is no reference and one whose direction cannot be read all end in
// the same fallback, so callers cannot tell these cases apart.
Vec3 direction_or(const EntityArena& arena, EntityRef entity, std::string_view name,
                  const Vec3& fallback) {
    const StepValue v = step::instance_attr(entity, name);
    if (!v.is(StepValue::Reference)) return fallback;
    return direction_of(arena, v.reference_name()).value_or(fallback);
}

Vec3 location_of(const EntityArena& arena, EntityRef entity, std::string_view name) {
    const StepValue v = step::instance_attr(entity, name);
    if (!v.is(StepValue::Reference)) return {0.0, 0.0, 0.0};
    return ifc_point(arena, v.reference_name()).value_or(Vec3{0.0, 0.0, 0.0});
}

}  // namespace

std::optional<Vec3> ifc_point(const EntityArena& arena, std::uint64_t name) {
    const auto entity = step::arena_resolve_id(arena, name);
    if (!entity) return std::nullopt;
    const StepValue v = step::instance_attr(*entity, "Coordinates");
    // An empty list gives no point rather than the origin, which leaves the choice of a default to
    // the caller.
    if (!v.is(StepValue::List) || v.range().count == 0) return std::nullopt;
    const step::ValueSpan items = step::arena_values(arena, v.range());
    double c[3] = {0.0, 0.0, 0.0};
    // Short lists keep their zeros: (4, 5) gives {4, 5, 0}.
    for (std::size_t k = 0; k < 3 && k < items.size(); ++k)
        c[k] = number_of(items[k]).value_or(0.0);
    return Vec3{c[0], c[1], c[2]};
}

Transform ifc_axis_placement(const EntityArena& arena, std::uint64_t placement) {
    const auto entity = step::arena_resolve_id(arena, placement);
    if (!entity) return Transform::identity();
    const Vec3 origin = location_of(arena, *entity, "Location");
    const std::string_view type = step::entity_type_name(*entity);
    if (type == "IFCAXIS2PLACEMENT3D") {
        const Vec3 z = direction_or(arena, *entity, "Axis", {0.0, 0.0, 1.0});
        const Vec3 x = direction_or(arena, *entity, "RefDirection", {1.0, 0.0, 0.0});
        return axis_placement_frame(z, x, origin);
    }
    // The 2D form has no Axis to read, so z stays +Z and the frame can only turn within the plane.
    if (type == "IFCAXIS2PLACEMENT2D") {
        const Vec3 x = direction_or(arena, *entity, "RefDirection", {1.0, 0.0, 0.0});
        return axis_placement_frame({0.0, 0.0, 1.0}, x, origin);
    }
    return Transform::translation(origin);
}

bool ifc_operator_scales_usable(const EntityArena& arena, std::uint64_t name) {
    const auto entity = step::arena_resolve_id(arena, name);
    if (!entity) return true;
    for (const char* attribute : {"Scale", "Scale2", "Scale3"}) {
        const auto v = step::instance_attr_number(*entity, attribute);
        // An attribute without a number is skipped, as the operator has a default for it. isnormal
        // also refuses infinities and NaN, and abs puts -2 under the same bound as 2.
        if (v && !(std::isnormal(*v) && std::abs(*v) <= kIfcModelReach)) return false;
    }
    return true;
}

Transform ifc_transformation_operator_3d(const EntityArena& arena, std::uint64_t name) {
    const auto entity = step::arena_resolve_id(arena, name);
    if (!entity) return Transform::identity();
    const Vec3 origin = location_of(arena, *entity, "LocalOrigin");
    const Vec3 x = direction_or(arena, *entity, "Axis1", {1.0, 0.0, 0.0});
    Vec3 z{0.0, 0.0, 1.0};
    // A referenced Axis3 wins even when it cannot be read: z is then +Z and Axis2 is not
    // consulted.
    if (const StepValue a3 = step::instance_attr(*entity, "Axis3"); a3.is(StepValue::Reference)) {
        z = direction_of(arena, a3.reference_name()).value_or(Vec3{0.0, 0.0, 1.0});
    } else if (const StepValue a2 = step::instance_attr(*entity, "Axis2");
               a2.is(StepValue::Reference)) {
        if (const auto y = direction_of(arena, a2.reference_name())) {
            const Vec3 c = cross(x, *y);
            const double len = length(c);
            // Parallel x and Axis2 have a cross product of about zero length; z then stays +Z
            // instead of being divided by it.
            if (len >= 1e-30) z = c / len;
        }
    }
    Transform t = axis_placement_frame(z, x, origin);
    const double scale = step::instance_attr_number(*entity, "Scale").value_or(1.0);
    // Scale stands in for whichever of the other two is unset: Scale 2 and Scale2 3 without Scale3
    // give 2, 3, 2.
    double scale2 = scale;
    double scale3 = scale;
    if (step::entity_type_name(*entity) == "IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM") {
        scale2 = step::instance_attr_number(*entity, "Scale2").value_or(scale);
        scale3 = step::instance_attr_number(*entity, "Scale3").value_or(scale);
    }
    // Scaling comes after the frame is built and touches only the axes, so LocalOrigin is never
    // multiplied by it.
    t.x = t.x * scale;
    t.y = t.y * scale2;
    t.z = t.z * scale3;
    return t;
}

Transform ifc_local_placement(const EntityArena& arena, std::uint64_t placement,
                              std::uint32_t depth) {
    // Tested before the lookup: from depth 0, at most 64 placements (depths 0 to 63) contribute.
    if (depth >= kPlacementDepthLimit) return Transform::identity();
    const auto entity = step::arena_resolve_id(arena, placement);
    if (!entity || step::entity_type_name(*entity) != "IFCLOCALPLACEMENT")
        return Transform::identity();
    Transform parent = Transform::identity();
    if (const StepValue rel = step::instance_attr(*entity, "PlacementRelTo");
        rel.is(StepValue::Reference))
        parent = ifc_local_placement(arena, rel.reference_name(), depth + 1);
    Transform local = Transform::identity();
    if (const StepValue rp = step::instance_attr(*entity, "RelativePlacement");
        rp.is(StepValue::Reference))
        local = ifc_axis_placement(arena, rp.reference_name());
    // The order matters: under a parent at (10, 0, 0) turned 90 degrees about Z, a local origin of
    // (1, 0, 0) belongs at (10, 1, 0), not at (11, 0, 0).
    return compose_transforms(parent, local);
}

}  // namespace quillmont::ifc
