/*
 * Builds a primitive solid as a mesh and adds it to the element's mesh. The item's own Position
 * places the shape while it is built; the transform handed in by the caller then moves the
 * finished mesh. A missing dimension leaves a warning and no mesh. Once a primitive is meshed, the
 * context's exact pieces are made absent.
 */
#include "quillmont-ifc/geometry/csg_primitives.hpp"

#include <array>

#include "quillmont-csg/primitives.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

constexpr std::uint64_t kRoundSegments = 48;

std::optional<Mesh> primitive_mesh(IfcItemCollector& out, EntityRef item,
                                   const csg::CsgPlacement& at) {
    const std::string_view type = step::entity_type_name(item);
    const auto dim = [&](std::string_view name) { return step::instance_attr_number(item, name); };
    const auto missing = [&](std::string_view message) -> std::optional<Mesh> {
        push_item_warning(out, item, message);
        return std::nullopt;
    };
    const auto take = [&](tl::expected<Mesh, csg::CsgError> m) -> std::optional<Mesh> {
        if (!m) return std::nullopt;
        return std::move(*m);
    };
    if (type == "IFCBLOCK") {
        const auto x = dim("XLength");
        const auto y = dim("YLength");
        const auto z = dim("ZLength");
        if (!x || !y || !z) return missing("IfcBlock is missing a dimension");
        return csg::csg_box(at, *x, *y, *z);
    }
    if (type == "IFCSPHERE") {
        const auto r = dim("Radius");
        if (!r) return missing("IfcSphere has no Radius");
        return take(csg::csg_sphere(at.origin, *r, kRoundSegments));
    }
    if (type == "IFCRIGHTCIRCULARCONE") {
        const auto h = dim("Height");
        const auto r = dim("BottomRadius");
        if (!h || !r) return missing("IfcRightCircularCone is missing a dimension");
        return take(csg::csg_frustum(at, *h, *r, 0.0, kRoundSegments));
    }
    if (type == "IFCRIGHTCIRCULARCYLINDER") {
        const auto h = dim("Height");
        const auto r = dim("Radius");
        if (!h || !r) return missing("IfcRightCircularCylinder is missing a dimension");
        return take(csg::csg_cylinder(at, *h, *r, kRoundSegments));
    }
    // Whatever type the tests above did not match is read as a pyramid, so a further primitive
    // needs its own branch before this point.
    const auto x = dim("XLength");
    const auto y = dim("YLength");
    const auto h = dim("Height");
    if (!x || !y || !h) return missing("IfcRectangularPyramid is missing a dimension");
    const Vec3 o = at.origin;
    // Points 0 to 3 go round the base from the origin corner and point 4 is the apex over the
    // base's centre: lengths 4 and 2 with height 3 put it at (2, 1, 3) in the placement's axes.
    const std::array<Vec3, 5> points = {o, o + at.x * *x, o + at.x * *x + at.y * *y, o + at.y * *y,
                                        o + at.x * (*x / 2) + at.y * (*y / 2) + at.z * *h};
    // With positive dimensions and right-handed axes, each face runs counter-clockwise seen from
    // outside, which is why the base is listed against the order of its points.
    const std::vector<std::vector<std::uint64_t>> faces = {
        {0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    return csg::polyhedron_mesh(points, faces, true);
}

}  // namespace

void convert_csg_primitive(IfcItemContext& context, EntityRef item, const Transform& transform) {
    // Stays the identity when Position is absent or not a reference, which builds the primitive at
    // the item's own origin.
    Transform placement = Transform::identity();
    if (const StepValue p = step::instance_attr(item, "Position"); p.is(StepValue::Reference))
        placement = ifc_axis_placement(context.arena, p.reference_name());
    const csg::CsgPlacement at{placement.origin, placement.x, placement.y, placement.z};
    if (const auto mesh = primitive_mesh(context.collector, item, at)) {
        // Primitives are meshed only: the element keeps no exact body.
        context.brep_pieces.reset();
        append_element_mesh(context.collector.mesh, csg::transform_mesh(*mesh, transform));
    }
}

}  // namespace quillmont::ifc
