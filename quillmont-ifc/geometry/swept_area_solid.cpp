/*
 * Sweeps a profile along a directrix and stores the result as a mesh with end cap polygons and,
 * while the element still has exact pieces, as planar face records too. convert_swept_area_solid
 * reads the attributes in turn, and each failure returns with a warning before any geometry is
 * added. The sweep is computed in the item's own coordinates, and one combined transform then
 * takes its output to the element.
 */
#include "quillmont-ifc/geometry/swept_area_solid.hpp"

#include <algorithm>

#include "quillmont-ifc/curves/curve_points.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/geometry/surfaces.hpp"
#include "quillmont-ifc/profile/profiles.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-ifc/sweep/directrix_sweep.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// A warning on the entity the name resolves to, else on the item with an empty type name.
void warn_on(IfcItemContext& context, std::uint64_t name, EntityRef item,
             std::string_view message) {
    if (const auto e = step::arena_resolve_id(context.arena, name)) {
        push_item_warning(context.collector, *e, message);
    } else {
        context.collector.warnings.push_back({std::string(), message, instance_name(item)});
    }
}

// Unit normal of the polygon through the points, the last joined back to the first, by Newell's
// sum over the edges. The square (0,0,0), (1,0,0), (1,1,0), (0,1,0) sums to (0,0,2), hence +z.
// Points on one line sum to zero, which leaves the result to normalize_or.
Vec3 newell_normal(const std::vector<Vec3>& r) {
    Vec3 n{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < r.size(); ++i) {
        const Vec3& a = r[i];
        const Vec3& b = r[(i + 1) % r.size()];
        n += Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    return normalize_or(n);
}

// A closed ring as one edge of a loop.
EdgeLoopRecord ring_loop(std::vector<Vec3> ring, std::uint8_t kind) {
    // The edge is a polyline, so the first point is repeated to close it; front() may not be
    // called on an empty ring.
    if (!ring.empty()) ring.push_back(ring.front());
    EdgeLoopRecord loop;
    loop.edges.push_back({std::move(ring), std::nullopt});
    loop.kind = kind;
    return loop;
}

// A polygonal section's sweep is exact: every side is a flat quad and the caps are flat. The
// start cap's rings wind about the directrix, so they are turned to face back along it.
void push_sweep_faces(IfcItemContext& context, const SweptSolid& swept,
                      const Transform& to_element) {
    for (const auto& q : swept.side_quads) {
        if (q[0] == q[1]) continue;  // a section edge of no length
        std::vector<Vec3> ring(q.begin(), q.end());
        std::vector<EdgeLoopRecord> loops;
        loops.push_back(ring_loop(ring, 0));
        push_planar_face_record(context, ring, std::move(loops), to_element);
    }
    // Reversing the points flips the ring's normal. The holes turn together with the outer ring,
    // so their winding relative to it stays as it was.
    const auto cap = [&](const PlanarPolygon& p, bool turn) {
        const auto turned = [&](std::vector<Vec3> r) {
            if (turn) std::reverse(r.begin(), r.end());
            return r;
        };
        const std::vector<Vec3> outer = turned(p.outer);
        std::vector<EdgeLoopRecord> loops;
        loops.push_back(ring_loop(outer, 0));
        for (const auto& h : p.holes) loops.push_back(ring_loop(turned(h), 1));
        push_planar_face_record(context, outer, std::move(loops), to_element);
    };
    if (swept.closed) return;
    cap(swept.start_cap, true);
    cap(swept.end_cap, false);
}

}  // namespace

void convert_swept_area_solid(IfcItemContext& context, EntityRef item, const Transform& placement) {
    IfcItemCollector& out = context.collector;
    const StepValue area = step::instance_attr(item, "SweptArea");
    if (!area.is(StepValue::Reference)) {
        push_item_warning(out, item, "swept area solid has no SweptArea");
        return;
    }
    const ProfileResult profile =
        build_ifc_profile(context.arena, area.reference_name(), context.settings);
    if (!profile) return warn_on(context, area.reference_name(), item, profile.error());
    const StepValue directrix_ref = step::instance_attr(item, "Directrix");
    if (!directrix_ref.is(StepValue::Reference)) {
        push_item_warning(out, item, "swept area solid has no Directrix");
        return;
    }
    const CurvePoints directrix =
        ifc_curve_points(context.arena, directrix_ref.reference_name(), context.settings, 0);
    if (!directrix)
        return warn_on(context, directrix_ref.reference_name(), item, directrix.error());
    std::optional<Vec3> reference;
    if (const StepValue f = step::instance_attr(item, "FixedReference"); f.is(StepValue::Reference))
        reference = direction_of(context.arena, f.reference_name());
    // FixedReference wins, and the surface is tried only without it. It is converted under the
    // identity because the reference must stay in the coordinates of the directrix; a surface that
    // is no plane gives no reference.
    if (const StepValue s = step::instance_attr(item, "ReferenceSurface");
        !reference && s.is(StepValue::Reference)) {
        if (const auto surface =
                convert_ifc_surface(context.arena, s.reference_name(), Transform::identity())) {
            if (const auto* plane = std::get_if<Surface::Plane>(&surface->kind))
                reference = plane->frame.z_axis;
        }
    }
    // Last resort: the normal of the directrix's own plane.
    if (!reference) reference = newell_normal(*directrix);
    Transform position = Transform::identity();
    if (const StepValue p = step::instance_attr(item, "Position"); p.is(StepValue::Reference))
        position = ifc_axis_placement(context.arena, p.reference_name());
    auto swept = sweep_profile(profile->outer, profile->holes, *directrix, *reference);
    if (!swept) {
        push_item_warning(out, item,
                          "swept area solid has no sweep to make: a directrix of one point, or "
                          "one that doubles back");
        return;
    }
    // Position is applied first, placement second: with a Position 1 up and a placement scaling by
    // 0.001, a point at z = 2 goes to 3 and then to 0.003.
    const Transform to_element = compose_transforms(placement, position);
    if (!profile->outer_beziers.empty()) {
        // Curved sections are swept as flattened rings: the element keeps no exact body.
        context.brep_pieces.reset();
    } else if (context.brep_pieces) {
        // An element whose pieces are already gone gets the mesh only. This call reads the caps,
        // so it has to come before they are moved out below.
        push_sweep_faces(context, *swept, to_element);
    }
    // The sides are mapped here because append_element_mesh takes no transform; the caps hand
    // theirs to push_item_polygon.
    mesh_transform(swept->sides, to_element);
    append_element_mesh(out.mesh, std::move(swept->sides));
    if (swept->closed) return;
    push_item_polygon(context, std::move(swept->start_cap), to_element);
    push_item_polygon(context, std::move(swept->end_cap), to_element);
}

}  // namespace quillmont::ifc
