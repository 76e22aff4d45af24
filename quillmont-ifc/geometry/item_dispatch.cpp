/*
 * Turns an element's representation items into one collector. convert_representations chooses the
 * representations, then for each top-level item opens a vertex run, marks the lists, converts, and
 * takes the item back if it reaches too far. convert_ifc_item picks the converter by exact type
 * name and comes back to itself for the root of a CSG solid and, through convert_mapped_item, for
 * the children of a mapped item; context.depth bounds both kinds of nesting together. The
 * converters share one context, so the current item, the depth and the runs have to be restored on
 * the way out.
 */
#include "quillmont-ifc/geometry/item_dispatch.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmont-ifc/geometry/boolean_results.hpp"
#include "quillmont-ifc/geometry/csg_primitives.hpp"
#include "quillmont-ifc/geometry/extruded_solid.hpp"
#include "quillmont-ifc/geometry/faces.hpp"
#include "quillmont-ifc/geometry/feature_edges.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/geometry/swept_area_solid.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

struct NamedText {
    std::string_view type;
    std::string_view text;
};

// The collector keeps views of these texts, so they must stay literals. A type without a row is
// still converted but adds no kind: a mapped item has none, while its children add theirs.
constexpr std::array<NamedText, 33> kKinds = {{
    {"IFCFACE", "brep"},
    {"IFCFACESURFACE", "brep"},
    {"IFCADVANCEDFACE", "brep"},
    {"IFCOPENSHELL", "brep"},
    {"IFCCLOSEDSHELL", "brep"},
    {"IFCCONNECTEDFACESET", "brep"},
    {"IFCFACETEDBREP", "brep"},
    {"IFCADVANCEDBREP", "brep"},
    {"IFCFACEBASEDSURFACEMODEL", "brep"},
    {"IFCSHELLBASEDSURFACEMODEL", "brep"},
    {"IFCPOLYGONALFACESET", "mesh"},
    {"IFCTRIANGULATEDFACESET", "mesh"},
    {"IFCBLOCK", "CSG primitive"},
    {"IFCSPHERE", "CSG primitive"},
    {"IFCRIGHTCIRCULARCONE", "CSG primitive"},
    {"IFCRIGHTCIRCULARCYLINDER", "CSG primitive"},
    {"IFCRECTANGULARPYRAMID", "CSG primitive"},
    {"IFCCSGSOLID", "CSG"},
    {"IFCBOOLEANRESULT", "CSG"},
    {"IFCBOOLEANCLIPPINGRESULT", "CSG"},
    {"IFCSWEPTDISKSOLID", "swept"},
    {"IFCSURFACECURVESWEPTAREASOLID", "swept"},
    {"IFCEXTRUDEDAREASOLID", "extrusion"},
    {"IFCEXTRUDEDAREASOLIDTAPERED", "extrusion"},
    {"IFCREVOLVEDAREASOLID", "revolution"},
    {"", ""},
}};

// Decides only which converter is called; the kind shown for a primitive is a separate row in
// kKinds.
bool is_csg_primitive(std::string_view type) {
    return type == "IFCBLOCK" || type == "IFCSPHERE" || type == "IFCRIGHTCIRCULARCONE" ||
           type == "IFCRIGHTCIRCULARCYLINDER" || type == "IFCRECTANGULARPYRAMID";
}

// The item whose conversion starts now: its polygons and the mesh vertices from here on are
// its own, for their colours.
void enter_item(IfcItemContext& context, std::optional<std::uint64_t> item) {
    context.current_item = item;
    auto& runs = context.collector.mesh_item_runs;
    const std::size_t start = context.collector.mesh.positions.size();
    // No vertex was added since the last run began, so that run is empty and is taken over, which
    // keeps the run starts strictly increasing. Example: item 10 opens run (0, 10), its mapped
    // child 11 starts at once and turns it into (0, 11); after 24 vertices the return to item 10
    // appends (24, 10).
    if (!runs.empty() && runs.back().first == start) {
        runs.back().second = item;
    } else {
        runs.emplace_back(start, item);
    }
}

// Converts the children of the mapped representation under the item's transform combined with the
// target and origin of the mapping. The early returns come before the depth is raised and before a
// child is entered, so they leave the context as it was.
void convert_mapped_item(IfcItemContext& context, EntityRef item, const Transform& transform) {
    IfcItemCollector& out = context.collector;
    // A representation can map itself through a chain of items, and this limit ends such a cycle.
    // With a limit of 2, mapped items at depths 0 and 1 are expanded and one at depth 2 is refused
    // with a warning.
    if (context.depth >= context.settings.mapped_depth_limit) {
        push_item_warning(out, item, "mapped representations nested too deeply");
        return;
    }
    const StepValue source_ref = step::instance_attr(item, "MappingSource");
    if (!source_ref.is(StepValue::Reference)) {
        push_item_warning(out, item, "IfcMappedItem has no MappingSource");
        return;
    }
    const auto source = step::arena_resolve_id(context.arena, source_ref.reference_name());
    if (!source) {
        push_item_warning(out, item, "IfcMappedItem MappingSource is dangling");
        return;
    }
    // Origin and target both stay the identity when their attribute is not a reference, so the
    // item is then drawn without that part of the mapping.
    Transform origin = Transform::identity();
    if (const StepValue o = step::instance_attr(*source, "MappingOrigin");
        o.is(StepValue::Reference))
        origin = ifc_axis_placement(context.arena, o.reference_name());
    Transform target = Transform::identity();
    if (const StepValue t = step::instance_attr(item, "MappingTarget");
        t.is(StepValue::Reference)) {
        // Tested before the operator is built, so that an unusable scale costs the item a warning
        // and its coordinates are never computed with it.
        if (!ifc_operator_scales_usable(context.arena, t.reference_name())) {
            push_item_warning(out, item,
                              "IfcMappedItem's MappingTarget has a scale that is not a normal "
                              "number within 1e100; the item is not drawn");
            return;
        }
        target = ifc_transformation_operator_3d(context.arena, t.reference_name());
    }
    const Transform inner = compose_transforms(compose_transforms(transform, target), origin);
    const StepValue representation_ref = step::instance_attr(*source, "MappedRepresentation");
    if (!representation_ref.is(StepValue::Reference)) {
        push_item_warning(out, item, "IfcRepresentationMap has no MappedRepresentation");
        return;
    }
    const auto representation =
        step::arena_resolve_id(context.arena, representation_ref.reference_name());
    if (!representation) return;
    // enter_item replaces current_item for each child, so the outer one is kept here and entered
    // again after the loop. Without that, whatever the outer item adds next would take the last
    // child's colour.
    const std::optional<std::uint64_t> outer_item = context.current_item;
    ++context.depth;
    for (const std::uint64_t child : attr_refs(*representation, "Items")) {
        // Entering each child gives its polygons and vertices the child's own number, so that the
        // children of one definition can have different colours.
        enter_item(context, child);
        convert_ifc_item(context, child, inner);
    }
    enter_item(context, outer_item);
    --context.depth;
}

constexpr std::string_view kItemOutOfReach =
    "the item reaches farther than 1e100 from the origin, or to a point that is not a finite "
    "number; it is not drawn";

// Where the collector's lists stood before an item, so that what the item added can be checked
// and taken back.
struct ItemMark {
    std::size_t polygons, positions, indices, edges, lines, face_polygons, runs;
    std::size_t planar_records, face_records, pieces;
};

// The braces fill ItemMark by position, so the order here must follow its declaration. Pieces
// count as 0 when the element has no exact bodies; drop_item then has no list to cut.
ItemMark mark_item(const IfcItemContext& context) {
    const IfcItemCollector& c = context.collector;
    return {c.polygons.size(),           c.mesh.positions.size(),
            c.mesh.indices.size(),       c.edge_segments.size(),
            c.line_segments.size(),      c.face_polygons.size(),
            c.mesh_item_runs.size(),     context.planar_face_records.size(),
            context.face_records.size(), context.brep_pieces ? context.brep_pieces->size() : 0};
}

// The bound holds for each coordinate, not for the distance, and the limit itself still passes. An
// infinite coordinate fails as a NaN does.
bool near_origin(const Vec3& p) {
    return std::abs(p.x) <= kIfcModelReach && std::abs(p.y) <= kIfcModelReach &&
           std::abs(p.z) <= kIfcModelReach;
}

// from must not be greater than the list's length, so a list may not shrink between the mark and
// this test.
template <class Points>
bool all_near(const Points& points, std::size_t from = 0) {
    return std::all_of(points.begin() + static_cast<std::ptrdiff_t>(from), points.end(),
                       near_origin);
}

bool polygons_near(const std::vector<PlanarPolygon>& polygons, std::size_t from) {
    return std::all_of(polygons.begin() + static_cast<std::ptrdiff_t>(from), polygons.end(),
                       [](const PlanarPolygon& p) {
                           return all_near(p.outer) &&
                                  std::all_of(p.holes.begin(), p.holes.end(),
                                              [](const auto& h) { return all_near(h); });
                       });
}

// Whether everything drawn since the mark lies within kIfcModelReach (NaN fails the test).
bool item_within_reach(const IfcItemContext& context, const ItemMark& mark) {
    const IfcItemCollector& c = context.collector;
    return polygons_near(c.polygons, mark.polygons) &&
           polygons_near(c.face_polygons, mark.face_polygons) &&
           all_near(c.mesh.positions, mark.positions) && all_near(c.edge_segments, mark.edges) &&
           all_near(c.line_segments, mark.lines);
}

// Only ever shortens. A list already at or below the size is left alone, which suits optional
// vertex arrays such as normals or colours that may be empty.
template <class List>
void cut_back(List& list, std::size_t size) {
    if (list.size() > size)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
}

// Takes back the item's geometry together with its exact records and pieces, so that
// finish_face_records and the element's bodies hold nothing of an item that is not drawn. Kinds
// and warnings stay. Exact bodies that were given up during the item are not brought back.
void drop_item(IfcItemContext& context, const ItemMark& mark) {
    IfcItemCollector& c = context.collector;
    cut_back(c.polygons, mark.polygons);
    cut_back(c.polygon_keys, mark.polygons);
    cut_back(c.polygon_items, mark.polygons);
    cut_back(c.mesh.positions, mark.positions);
    cut_back(c.mesh.normals, mark.positions);
    cut_back(c.mesh.uvs, mark.positions);
    cut_back(c.mesh.colors, mark.positions);
    cut_back(c.mesh.indices, mark.indices);
    cut_back(c.edge_segments, mark.edges);
    cut_back(c.line_segments, mark.lines);
    cut_back(c.face_polygons, mark.face_polygons);
    // The run opened for the item itself lies before the mark and remains, starting now at the end
    // of the mesh; the next enter_item finds it empty and takes it over.
    cut_back(c.mesh_item_runs, mark.runs);
    cut_back(context.planar_face_records, mark.planar_records);
    cut_back(context.face_records, mark.face_records);
    if (context.brep_pieces) cut_back(*context.brep_pieces, mark.pieces);
}

}  // namespace

std::string_view item_kind_text(std::string_view type_name) {
    for (const NamedText& k : kKinds) {
        if (!k.type.empty() && k.type == type_name) return k.text;
    }
    return {};
}

// A problem with an item becomes a warning and the function returns normally, so the caller goes
// on with the next item. It neither enters the item nor checks its reach; that is left to the
// callers.
void convert_ifc_item(IfcItemContext& context, std::uint64_t item, const Transform& transform) {
    IfcItemCollector& out = context.collector;
    const auto entity = step::arena_resolve_id(context.arena, item);
    if (!entity) {
        out.warnings.push_back({std::string(), "dangling reference: no such instance", item});
        return;
    }
    const std::string_view type = step::entity_type_name(*entity);
    // Noted before the conversion, so an item without a converter still counts:
    // IFCREVOLVEDAREASOLID adds "revolution" here and then ends in the last branch with a warning.
    if (const std::string_view kind = item_kind_text(type); !kind.empty()) {
        if (std::find(out.kinds.begin(), out.kinds.end(), kind) == out.kinds.end())
            out.kinds.push_back(kind);
    }
    if (type == "IFCMAPPEDITEM") {
        convert_mapped_item(context, *entity, transform);
    } else if (type == "IFCCSGSOLID") {
        const StepValue root = step::instance_attr(*entity, "TreeRootExpression");
        if (!root.is(StepValue::Reference)) {
            push_item_warning(out, *entity, "IfcCsgSolid has no TreeRootExpression");
        } else if (context.depth >= context.settings.mapped_depth_limit) {
            // A CSG solid is not meant to hold another, but a file may make one hold itself.
            push_item_warning(out, *entity, "CSG solids nested too deeply");
        } else {
            ++context.depth;
            // The root is converted without enter_item, so its geometry keeps the CSG solid as its
            // item and takes that item's colour.
            convert_ifc_item(context, root.reference_name(), transform);
            --context.depth;
        }
    } else if (type == "IFCEXTRUDEDAREASOLID") {
        convert_extruded_area_solid(context, *entity, transform);
    } else if (type == "IFCEXTRUDEDAREASOLIDTAPERED") {
        convert_tapered_extrusion(context, *entity, transform);
    } else if (type == "IFCSURFACECURVESWEPTAREASOLID" ||
               type == "IFCFIXEDREFERENCESWEPTAREASOLID") {
        convert_swept_area_solid(context, *entity, transform);
    } else if (type == "IFCPOLYGONALFACESET") {
        convert_polygonal_face_set(context, *entity, transform);
    } else if (type == "IFCTRIANGULATEDFACESET") {
        convert_triangulated_face_set(context, *entity, transform);
    } else if (type == "IFCFACE" || type == "IFCFACESURFACE" || type == "IFCADVANCEDFACE") {
        convert_ifc_face(context, item, transform);
    } else if (type == "IFCOPENSHELL" || type == "IFCCLOSEDSHELL" ||
               type == "IFCCONNECTEDFACESET") {
        convert_ifc_shell(context, item, transform);
    } else if (type == "IFCFACETEDBREP" || type == "IFCADVANCEDBREP") {
        const StepValue outer = step::instance_attr(*entity, "Outer");
        if (outer.is(StepValue::Reference)) {
            convert_ifc_shell(context, outer.reference_name(), transform);
        } else {
            push_item_warning(out, *entity, "a B-rep has no Outer shell");
        }
    } else if (type == "IFCFACETEDBREPWITHVOIDS" || type == "IFCADVANCEDBREPWITHVOIDS") {
        const StepValue outer = step::instance_attr(*entity, "Outer");
        if (outer.is(StepValue::Reference))
            convert_ifc_shell(context, outer.reference_name(), transform);
        // The outer shell is drawn in either case; the warning is added only if Voids lists at
        // least one reference.
        if (!attr_refs(*entity, "Voids").empty()) push_item_warning(out, *entity, kBrepVoidsText);
    } else if (type == "IFCFACEBASEDSURFACEMODEL") {
        for (const std::uint64_t s : attr_refs(*entity, "FbsmFaces"))
            convert_ifc_shell(context, s, transform);
    } else if (type == "IFCSHELLBASEDSURFACEMODEL") {
        for (const std::uint64_t s : attr_refs(*entity, "SbsmBoundary"))
            convert_ifc_shell(context, s, transform);
    } else if (is_csg_primitive(type)) {
        convert_csg_primitive(context, *entity, transform);
    } else if (type == "IFCBOOLEANRESULT" || type == "IFCBOOLEANCLIPPINGRESULT") {
        convert_ifc_boolean(context, *entity, transform);
    } else {
        push_item_warning(out, *entity, unsupported_item_reason(type));
    }
}

// The element number is set afterwards because convert_representations knows no product and leaves
// it at 0.
IfcItemCollector convert_product_representations(const EntityArena& arena,
                                                 const IfcProductRecord& product,
                                                 const IfcCurveSettings& settings,
                                                 const Transform& transform) {
    IfcItemCollector collector =
        convert_representations(arena, product.representations, settings, transform);
    collector.element = product.instance;
    return collector;
}

// Gives each call its own collector, context and budget, so one element's work does not count
// against another's.
IfcItemCollector convert_representations(const EntityArena& arena,
                                         std::span<const IfcRepresentationRecord> representations,
                                         const IfcCurveSettings& settings,
                                         const Transform& transform) {
    IfcItemCollector collector;
    // Filled by position in the order of IfcItemContext's members, so a member inserted there must
    // be added here too. The context refers to the collector, which therefore has to outlive it.
    IfcItemContext context{std::nullopt, std::nullopt, arena,
                           settings,     collector,    0,
                           {},           {},           std::vector<BrepPiece>{}};
    // The element's booleans share one budget, stopped by the host's cancel.
    IfcBooleanBudget budget;
    budget.mesh_work.cancel = settings.cancel;
    // The context holds only a pointer to the budget, which lives on this stack frame until the
    // last item is converted.
    context.boolean_budget = &budget;
    const auto convert = [&](const IfcRepresentationRecord& r) {
        for (const std::uint64_t item : r.items) {
            // Must come before mark_item: the run it opens then counts as present before the item
            // and survives drop_item.
            enter_item(context, item);
            const ItemMark mark = mark_item(context);
            convert_ifc_item(context, item, transform);
            if (item_within_reach(context, mark)) continue;
            drop_item(context, mark);
            if (const auto e = step::arena_resolve_id(arena, item))
                push_item_warning(collector, *e, kItemOutOfReach);
        }
    };
    // If a representation is named body, in any letter case, the first such one is converted
    // alone. An element with Axis and Body gives only the Body's items, and one without a Body
    // gives the items of all its representations.
    const auto body = std::find_if(
        representations.begin(), representations.end(), [](const IfcRepresentationRecord& r) {
            return r.identifier && step::same_name_ignoring_case(*r.identifier, "body");
        });
    if (body != representations.end()) {
        convert(*body);
    } else {
        for (const IfcRepresentationRecord& r : representations) convert(r);
    }
    // Runs after the last item, because until then drop_item may still take face records back, and
    // before the pieces are moved out of the context.
    finish_face_records(context);
    // An empty list is left as none in the collector, where none means that the element has no
    // exact geometry.
    if (context.brep_pieces && !context.brep_pieces->empty())
        collector.brep_pieces = std::move(context.brep_pieces);
    // Comes last, when the collector holds the final polygons, mesh and exact pieces.
    collect_feature_edges(collector);
    return collector;
}

}  // namespace quillmont::ifc
