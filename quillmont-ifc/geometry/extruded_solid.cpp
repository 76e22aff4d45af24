#include "quillmont-ifc/geometry/extruded_solid.hpp"

#include <cmath>

#include "quillmont-extrusion/extrusion_lines.hpp"
#include "quillmont-extrusion/extrusion_mesh.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/profile/profiles.hpp"
#include "quillmont-ifc/structure/placement.hpp"

namespace quillmont::ifc {

namespace {

using extrusion::ProfileRing;

ProfileRing ring_of(const std::vector<Vec3>& points) {
    std::vector<Point2> flat;
    flat.reserve(points.size());
    for (const Vec3& p : points) flat.push_back({p.x, p.y});
    return extrusion::polygon_to_cubic_segments(flat);
}

}  // namespace

void convert_extruded_area_solid(IfcItemContext& context, EntityRef item,
                                 const Transform& placement) {
    IfcItemCollector& out = context.collector;
    const StepValue area = step::instance_attr(item, "SweptArea");
    if (!area.is(StepValue::Reference)) {
        push_item_warning(out, item, "IfcExtrudedAreaSolid has no SweptArea");
        return;
    }
    const ProfileResult profile =
        build_ifc_profile(context.arena, area.reference_name(), context.settings);
    if (!profile) {
        if (const auto p = step::arena_resolve_id(context.arena, area.reference_name())) {
            push_item_warning(out, *p, profile.error());
        } else {
            out.warnings.push_back({std::string(), profile.error(), instance_name(item)});
        }
        return;
    }
    const double depth = step::instance_attr_number(item, "Depth").value_or(0.0);
    if (!(std::abs(depth) >= 1e-12)) {
        push_item_warning(out, item, "IfcExtrudedAreaSolid has zero Depth");
        return;
    }
    Vec3 local{0.0, 0.0, depth};
    if (const StepValue d = step::instance_attr(item, "ExtrudedDirection");
        d.is(StepValue::Reference)) {
        if (const auto dir = direction_of(context.arena, d.reference_name())) local = *dir * depth;
    }
    Transform position = Transform::identity();
    if (const StepValue p = step::instance_attr(item, "Position"); p.is(StepValue::Reference))
        position = ifc_axis2_placement(context.arena, p.reference_name());

    // The extrusion is built in the solid's own orthonormal frame and then moved by the item's
    // placement as a whole, so that a scaled or sheared mapped-item operator moves positions as
    // points and normals by the inverse transpose.
    extrusion::ExtrusionSpec spec;
    if (!profile->outer_beziers.empty()) {
        spec.outer = profile->outer_beziers;
        spec.holes = profile->inner_beziers;
    } else {
        spec.outer = ring_of(profile->outer);
        for (const auto& h : profile->holes) spec.holes.push_back(ring_of(h));
    }
    spec.frame = position;
    spec.vector = transform_direction(position, local);
    Mesh mesh = extrusion::mesh_extrusion(spec, 0.5f);
    mesh_transform(mesh, placement);
    mesh_append(out.mesh, mesh);
    if (auto edges = extrusion::extrusion_edges(spec, 1))
        push_polyline_pairs(out.edge_segments, *edges, placement);
    push_polyline_pairs(out.line_segments, extrusion::extrusion_polylines(spec, 0.5f), placement);
}

}  // namespace quillmont::ifc
