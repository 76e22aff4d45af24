/*
 * Turns the faces, shells and indexed face sets of an IFC model into drawn geometry and, while
 * context.brep_pieces is set, into exact face records beside it. A shell is walked face by face; a
 * face's bounds are read into point rings and edge polylines, the outer one is put first, and the
 * face is then meshed on its curved surface or handed on as a flat polygon. The optional
 * brep_pieces is the state they share: geometry that gets no exact record resets it, and later
 * faces then skip their records. Face sets go straight to polygons or triangles and so give up the
 * exact form once they draw something.
 */
#include "quillmont-ifc/geometry/faces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/geometry_transform.hpp"
#include "quillmont-express/names.hpp"
#include "quillmont-extrusion/detail_tolerance.hpp"
#include "quillmont-extrusion/extrusion_brep.hpp"
#include "quillmont-ifc/curves/curve_points.hpp"
#include "quillmont-ifc/geometry/item_outputs.hpp"
#include "quillmont-ifc/geometry/surfaces.hpp"
#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-platform/saturate_cast.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// Follows edge to vertex to point by name; a link that is not a reference, or a vertex that does
// not resolve, gives none.
std::optional<Vec3> vertex_point(const EntityArena& arena, EntityRef edge, std::string_view name) {
    const StepValue v = step::instance_attr(edge, name);
    if (!v.is(StepValue::Reference)) return std::nullopt;
    const auto vertex = step::arena_resolve_id(arena, v.reference_name());
    if (!vertex) return std::nullopt;
    const StepValue g = step::instance_attr(*vertex, "VertexGeometry");
    if (!g.is(StepValue::Reference)) return std::nullopt;
    return ifc_point(arena, g.reference_name());
}

// Start comes before end, but an unreadable vertex is left out, so a list of one does not tell
// which end it holds. Callers must test for size 2 before using the positions.
std::vector<Vec3> edge_end_points(const EntityArena& arena, EntityRef edge) {
    const auto start = vertex_point(arena, edge, "EdgeStart");
    const auto end = vertex_point(arena, edge, "EdgeEnd");
    std::vector<Vec3> out;
    if (start) out.push_back(*start);
    if (end) out.push_back(*end);
    return out;
}

// Looks at the first m points only, which lets the caller hide a repeated closing point. On a tie
// the lowest index wins, and index 0 comes back when m is 0.
std::size_t nearest(const std::vector<Vec3>& c, std::size_t m, const Vec3& p) {
    std::size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < m; ++k) {
        const double d = distance(c[k], p);
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

// One loop in two forms: the polygon is the single ring used for drawing, while the edges keep
// each polyline whole with its key for the exact body. Both must run in the same direction, so
// whatever turns one has to turn the other.
struct Bound {
    std::vector<Vec3> polygon;
    bool outer = false;
    std::vector<EdgePolyline> edges;  // the exact loop, edge by edge
};

// Length of the summed Newell normal, which is twice the area of a flat ring: the unit square in z
// = 0 gives (0, 0, 2), so 2. Taking the length drops the sign, so loops wound either way compare
// by size alone.
double newell_length(const std::vector<Vec3>& ring) {
    Vec3 n{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec3& a = ring[i];
        const Vec3& b = ring[(i + 1) % ring.size()];
        n += Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
    }
    return length(n);
}

// The edge instance an edge-loop entry names and whether it runs backwards.
std::optional<std::pair<std::uint64_t, bool>> loop_edge(const EntityArena& arena,
                                                        const StepValue& entry) {
    if (entry.is(StepValue::Reference)) {
        const auto e = step::arena_resolve_id(arena, entry.reference_name());
        if (!e) return std::nullopt;
        if (step::entity_type_name(*e) != "IFCORIENTEDEDGE")
            return std::pair{entry.reference_name(), false};
        const StepValue inner = step::instance_attr(*e, "EdgeElement");
        // The name returned is that of the underlying edge, not of the oriented edge around it. It
        // becomes the edge key, so two faces that walk the same edge in opposite directions still
        // get equal keys.
        const std::uint64_t edge =
            inner.is(StepValue::Reference) ? inner.reference_name() : entry.reference_name();
        return std::pair{edge, is_logical_false(step::instance_attr(*e, "Orientation"))};
    }
    // An oriented edge written inline has no instance to ask by attribute name, so its values are
    // read by position: the edge element at 2, the orientation at 3. With only three values it
    // counts as forward.
    if (entry.is(StepValue::Typed) &&
        express::ascii_iequals(arena.type_names[entry.type_id()], "IFCORIENTEDEDGE")) {
        const step::ValueSpan v = step::arena_values(arena, entry.range());
        if (v.size() >= 3 && v[2].is(StepValue::Reference))
            return std::pair{v[2].reference_name(), v.size() >= 4 && is_logical_false(v[3])};
    }
    return std::nullopt;
}

// Gives none when the loop cannot be resolved, is of an unsupported type or has fewer than three
// points left; convert_ifc_face then goes on with the face's other bounds.
std::optional<Bound> read_bound(IfcItemContext& context, EntityRef bound) {
    const EntityArena& arena = context.arena;
    Bound out;
    out.outer = express::ascii_iequals(step::entity_type_name(bound), "IFCFACEOUTERBOUND");
    const StepValue loop_ref = step::instance_attr(bound, "Bound");
    if (!loop_ref.is(StepValue::Reference)) return std::nullopt;
    const auto loop = step::arena_resolve_id(arena, loop_ref.reference_name());
    if (!loop) return std::nullopt;
    const std::string_view type = step::entity_type_name(*loop);
    if (type == "IFCPOLYLOOP") {
        const std::vector<std::uint64_t> refs = attr_refs(*loop, "Polygon");
        out.polygon.reserve(refs.size());
        for (const std::uint64_t p : refs) {
            // A point that cannot be read is dropped and the ring closes over the gap; the loop is
            // lost only if fewer than three points remain.
            if (const auto q = ifc_point(arena, p)) out.polygon.push_back(*q);
        }
        // One edge for the whole loop, closed on its first point unless the file repeats it.
        EdgePolyline edge;
        edge.points.reserve(out.polygon.size() + 1);
        edge.points.assign(out.polygon.begin(), out.polygon.end());
        if (!edge.points.empty() && !(edge.points.back() == edge.points.front()))
            edge.points.push_back(edge.points.front());
        // The edge key stays empty here, and that is what marks the loop as a poly loop for the
        // later welding in share_polyline_edges.
        out.edges.push_back(std::move(edge));
    } else if (type == "IFCEDGELOOP") {
        const StepValue list = step::instance_attr(*loop, "EdgeList");
        std::vector<StepValue> entries;
        if (list.is(StepValue::List)) {
            for (const StepValue& e : step::arena_values(arena, list.range())) entries.push_back(e);
        } else if (!list.is(StepValue::Absent) && !list.is(StepValue::Unset)) {
            // A lone value in place of a list is taken as a list of one edge.
            entries.push_back(list);
        }
        for (const StepValue& entry : entries) {
            const auto edge = loop_edge(arena, entry);
            if (!edge) continue;
            std::vector<Vec3> points = ifc_edge_points(context, edge->first, edge->second);
            if (points.size() < 2) continue;
            // Neighbouring edges both carry the point where they meet, so the ring is gathered
            // through push_distinct, while the edge records below keep their full lists.
            for (const Vec3& p : points) push_distinct(out.polygon, p);
            out.edges.push_back({std::move(points), edge->first});
        }
        // The last edge ends where the first began, and the polygon is kept as an open ring. Three
        // points whose last equals the first shrink to two here and are then refused by the size
        // test below, so that test has to come after this step.
        if (out.polygon.size() > 2 && distance(out.polygon.back(), out.polygon.front()) <= 1e-9)
            out.polygon.pop_back();
    } else {
        push_item_warning(context.collector, *loop, unsupported_item_reason(type));
        return std::nullopt;
    }
    if (out.polygon.size() <= 2) return std::nullopt;
    // Turning a loop takes all three reversals. Edges AB, BC, CA first become CA, BC, AB in order,
    // and reversing each one's points then gives AC, CB, BA, which again run end to start. Without
    // the last step the polylines would no longer join up.
    if (is_logical_false(step::instance_attr(bound, "Orientation"))) {
        std::reverse(out.polygon.begin(), out.polygon.end());
        std::reverse(out.edges.begin(), out.edges.end());
        for (EdgePolyline& e : out.edges) std::reverse(e.points.begin(), e.points.end());
    }
    return out;
}

std::vector<Vec3> coord_ring(const std::vector<Vec3>& points, const StepValue& indices,
                             const EntityArena& arena) {
    return indexed_points(points, indices, arena);
}

// Reasons attached to a face whose surface could not be converted. The face is still drawn, from
// its bounds, as a flat polygon.
constexpr std::string_view kTorusText =
    "surface not read, so the face is drawn flat: IfcToroidalSurface is defined in "
    "IFC4 ADD2 and later, so a file using it needs IFC4_ADD2_TC1, IFC4X1 or newer "
    "registered -- an earlier IFC4 or IFC2X3 will not do";
constexpr std::string_view kSurfaceText =
    "surface not read, so the face is drawn flat rather than on the surface: either "
    "the entity is not implemented or the bound schema does not define it";

// A face without a surface, or on a plane, is planar; its exact face is its outer polygon's
// plane.
bool on_plane(const IfcItemContext& context, EntityRef face) {
    const StepValue surface = step::instance_attr(face, "FaceSurface");
    if (!surface.is(StepValue::Reference)) return true;
    const auto s = step::arena_resolve_id(context.arena, surface.reference_name());
    // A reference that resolves to nothing counts as no surface, so mesh_curved_face is called
    // only for a face whose surface instance exists.
    return !s || express::ascii_iequals(step::entity_type_name(*s), "IFCPLANE");
}

// A face on a curved surface meshed on that surface by the filler, its bounds (outer first)
// as the trims, and kept as an exact face on the placed surface; false when the face is to be
// drawn flat instead (a surface that cannot be read or placed, or a filler that gives nothing).
bool mesh_curved_face(IfcItemContext& context, EntityRef face, const std::vector<Bound>& bounds,
                      const Transform& transform) {
    // The reference name is taken without a check of the value's kind: the caller has already
    // ruled out a missing surface through on_plane.
    const StepValue surface = step::instance_attr(face, "FaceSurface");
    const auto s = step::arena_resolve_id(context.arena, surface.reference_name());
    if (!s) return false;
    const std::string_view type = step::entity_type_name(*s);
    // Converting once without placement tells two failures apart: a surface that cannot be read at
    // all gets a warning, while one that reads but does not survive the transform makes the face
    // flat without one.
    const auto local =
        convert_ifc_surface(context.arena, surface.reference_name(), Transform::identity());
    if (!local) {
        push_item_warning(context.collector, face,
                          type == "IFCTOROIDALSURFACE" ? kTorusText : kSurfaceText);
        return false;
    }
    const auto placed = convert_ifc_surface(context.arena, surface.reference_name(), transform);
    if (!placed) return false;
    TrimmedBrep body;
    std::vector<extrusion::LoopInput> loops;
    // Inverted start values, so the first point sets both corners of the box. Each bound read has
    // at least three points, so the box is filled when its size is taken.
    Vec3 lo{1e300, 1e300, 1e300};
    Vec3 hi = -lo;
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        extrusion::LoopInput loop;
        // Position alone decides outer or inner here, which relies on the caller having swapped
        // the outer bound to the front.
        loop.kind = k == 0 ? 0 : 1;
        for (const Vec3& p : bounds[k].polygon) {
            const Vec3 q = transform_point(transform, p);
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            loop.points.push_back(q);
        }
        // A trim's point list is walked from end to end: the loop closes on its first point.
        if (!loop.points.empty()) loop.points.push_back(loop.points.front());
        loops.push_back(std::move(loop));
    }
    const bool reversed = is_logical_false(step::instance_attr(face, "SameSense"));
    extrusion::push_sampled_face(body, *placed, loops, reversed);
    // The box diagonal, 5 for a face 3 by 4, scales the meshing tolerance to the face. The floor
    // keeps a face shrunk to a point from giving a size of zero.
    const double size = std::max(length(hi - lo), 1e-9);
    BrepMesh mesh =
        mesh_brep_default_filler(body, extrusion::tolerance_for_detail(0.5f, size), 0.0);
    // Leaving before the collector or the records are touched matters: the caller draws the face
    // flat after a false, and a part already appended would be drawn twice.
    if (mesh.mesh.indices.empty()) return false;
    append_element_mesh(context.collector.mesh, mesh.mesh);
    // The record is built from the edge polylines rather than the polygon meshed above, because
    // only they carry the edge keys by which neighbouring faces share edges.
    if (context.brep_pieces) {
        IfcFaceRecord record;
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            EdgeLoopRecord loop;
            loop.kind = k == 0 ? 0 : 1;
            for (const EdgePolyline& e : bounds[k].edges)
                loop.edges.push_back({transform_points(e.points, transform), e.edge_key});
            record.loops.push_back(std::move(loop));
        }
        record.surface = *placed;
        // The loops were moved into element coordinates above, so the surface in the loops'
        // coordinates and the placed surface are one and the same here.
        record.exact_surface = *placed;
        record.reversed = reversed ? 1 : 0;
        context.face_records.push_back(std::move(record));
    }
    return true;
}

}  // namespace

// Samples the edge's curve and cuts it to the stretch between the two vertices, running from start
// to end unless reverse is set. The result is empty when the edge does not resolve and may hold a
// single point when only one vertex can be read, so callers check for at least two.
std::vector<Vec3> ifc_edge_points(const IfcItemContext& context, std::uint64_t edge_name,
                                  bool reverse) {
    const EntityArena& arena = context.arena;
    const auto edge = step::arena_resolve_id(arena, edge_name);
    if (!edge) return {};
    std::vector<Vec3> out;
    const std::vector<Vec3> ends = edge_end_points(arena, *edge);
    const StepValue geometry = step::instance_attr(*edge, "EdgeGeometry");
    // Starting out as an error sends an edge without geometry down the same path as a curve that
    // fails to sample: the straight line between its vertices.
    CurvePoints curve = tl::unexpected(std::string_view());
    if (geometry.is(StepValue::Reference))
        curve = ifc_curve_points(arena, geometry.reference_name(), context.settings, 0);
    if (!curve || curve->size() < 2) {
        out = ends;
    } else {
        const std::vector<Vec3>& c = *curve;
        const bool same_sense = !is_logical_false(step::instance_attr(*edge, "SameSense"));
        if (ends.size() == 2) {
            const std::size_t n = c.size();
            const bool closed = n > 2 && distance(c.back(), c.front()) <= 1e-9;
            // On a closed curve the last sample repeats the first. Leaving it out of the search
            // gives each place one index and lets the walk below wrap by modulo m.
            const std::size_t m = closed ? n - 1 : n;
            const std::size_t i = nearest(c, m, ends[0]);
            const std::size_t j = nearest(c, m, ends[1]);
            // Both ends fall on one sample, as for a full circle with a single vertex. The whole
            // sampled curve is then the edge; the walk below would stop after one point.
            if (i == j) {
                out = c;
            } else if (closed) {
                // Two arcs join the ends of a closed curve, and the sense picks one. With m = 8, i
                // = 6 and j = 1, the same sense gives 6, 7, 0, 1 and the opposite gives 6, 5, 4,
                // 3, 2, 1. Adding m before subtracting keeps the unsigned index from wrapping
                // below zero at k = 0.
                for (std::size_t k = i;; k = same_sense ? (k + 1) % m : (k + m - 1) % m) {
                    out.push_back(c[k]);
                    if (k == j) break;
                }
            } else {
                // An open curve has only one stretch between the ends, so the vertices alone
                // settle the direction: i = 5 and j = 2 take samples 2 to 5 and turn them to run 5
                // to 2. The ends are the samples nearest the vertices, not the vertex points
                // themselves.
                out.assign(c.begin() + std::min(i, j), c.begin() + std::max(i, j) + 1);
                if (j < i) std::reverse(out.begin(), out.end());
            }
        } else {
            // Without both vertices there is nothing to cut at, so the whole curve is used and its
            // direction comes from SameSense.
            out = c;
            if (!same_sense) std::reverse(out.begin(), out.end());
        }
    }
    // This is the loop's direction over the edge, separate from the curve's sense handled above,
    // and it applies to the straight fallback too.
    if (reverse) std::reverse(out.begin(), out.end());
    return out;
}

void convert_ifc_face(IfcItemContext& context, std::uint64_t face_name,
                      const Transform& transform) {
    const auto face = step::arena_resolve_id(context.arena, face_name);
    if (!face) return;
    // The previous value is put back at the end, so the caller's current face survives this call.
    // A return added between here and there would have to restore it as well.
    const std::optional<std::uint64_t> outer_face = context.current_face;
    context.current_face = face_name;
    std::vector<Bound> bounds;
    for (const std::uint64_t b : attr_refs(*face, "Bounds")) {
        const auto bound = step::arena_resolve_id(context.arena, b);
        if (!bound) continue;
        if (auto read = read_bound(context, *bound)) bounds.push_back(std::move(*read));
    }
    if (!bounds.empty()) {
        // The list's size stands for "none found yet"; the first bound marked as outer ends the
        // search.
        std::size_t outer = bounds.size();
        for (std::size_t k = 0; k < bounds.size() && outer == bounds.size(); ++k) {
            if (bounds[k].outer) outer = k;
        }
        // With no bound marked as outer, the largest ring is taken: squares of area 4 and 1
        // measure 8 and 2, so the first wins. Starting from -1 lets even a ring of zero area be
        // chosen, and on a tie the later one is kept.
        if (outer == bounds.size()) {
            double best = -1.0;
            for (std::size_t k = 0; k < bounds.size(); ++k) {
                const double a = newell_length(bounds[k].polygon);
                if (a >= best) {
                    best = a;
                    outer = k;
                }
            }
        }
        // From here on index 0 is the outer bound; the curved mesher, the loop kinds and the holes
        // below all count on it.
        std::swap(bounds[0], bounds[outer]);
        const bool planar = on_plane(context, *face);
        if (planar || !mesh_curved_face(context, *face, bounds, transform)) {
            if (!planar) {
                // The face lies on a curved surface but is about to be drawn flat, so an exact
                // body would not match it. The exact form is given up, and faces converted after
                // this one add no records.
                context.brep_pieces.reset();
            } else if (context.brep_pieces) {
                std::vector<EdgeLoopRecord> loops;
                // Only the edges are moved out here. The outer polygon is still read by the call
                // below and is moved into the drawn polygon after that, so the two steps cannot
                // change places.
                for (std::size_t k = 0; k < bounds.size(); ++k)
                    loops.push_back(
                        {std::move(bounds[k].edges), k == 0 ? std::uint8_t{0} : std::uint8_t{1}});
                push_planar_face_record(context, bounds[0].polygon, std::move(loops), transform);
            }
            PlanarPolygon polygon;
            polygon.outer = std::move(bounds[0].polygon);
            for (std::size_t k = 1; k < bounds.size(); ++k)
                polygon.holes.push_back(std::move(bounds[k].polygon));
            push_item_polygon(context, std::move(polygon), transform);
        }
    }
    context.current_face = outer_face;
}

void convert_ifc_shell(IfcItemContext& context, std::uint64_t shell, const Transform& transform) {
    const auto entity = step::arena_resolve_id(context.arena, shell);
    if (!entity) return;
    const std::vector<std::uint64_t> faces = attr_refs(*entity, "CfsFaces");
    // A shell of many faces would otherwise move its records, and hold them twice, each time
    // their list grows. Room is taken only for faces that name an instance, and for no more
    // than the file has instances: a list naming one face over and over grows as it goes.
    if (context.brep_pieces) {
        std::size_t named = 0;
        for (const std::uint64_t f : faces)
            named += step::arena_resolve_id(context.arena, f) ? 1 : 0;
        named = std::min(named, context.arena.instances.size());
        auto& records = context.planar_face_records;
        // Taking at least double the capacity keeps many small shells from reallocating one by
        // one: 90 records held in room for 100, plus 20 named, ask for 200 rather than 110.
        if (records.size() + named > records.capacity())
            records.reserve(std::max(records.size() + named, 2 * records.capacity()));
    }
    for (const std::uint64_t f : faces) convert_ifc_face(context, f, transform);
}

void convert_polygonal_face_set(IfcItemContext& context, EntityRef item,
                                const Transform& transform) {
    const EntityArena& arena = context.arena;
    const StepValue coords = step::instance_attr(item, "Coordinates");
    const auto points = coords.is(StepValue::Reference)
                            ? ifc_point_list(arena, coords.reference_name())
                            : std::nullopt;
    // Without points no face can be built, so the item ends with a warning and the exact pieces
    // are left untouched.
    if (!points) {
        push_item_warning(context.collector, item,
                          "IfcPolygonalFaceSet has unreadable Coordinates");
        return;
    }
    for (const std::uint64_t f : attr_refs(item, "Faces")) {
        const auto face = step::arena_resolve_id(arena, f);
        if (!face) continue;
        const StepValue index = step::instance_attr(*face, "CoordIndex");
        if (!index.is(StepValue::List)) continue;
        PlanarPolygon polygon;
        polygon.outer = coord_ring(*points, index, arena);
        // A face whose outer ring has fewer than three points is dropped with its holes, whereas a
        // hole that short is dropped alone further down and the face stays, filled across it.
        if (polygon.outer.size() <= 2) continue;
        if (const StepValue inner = step::instance_attr(*face, "InnerCoordIndices");
            inner.is(StepValue::List)) {
            for (const StepValue& h : step::arena_values(arena, inner.range())) {
                if (!h.is(StepValue::List)) continue;
                std::vector<Vec3> hole = coord_ring(*points, h, arena);
                if (hole.size() > 2) polygon.holes.push_back(std::move(hole));
            }
        }
        push_item_polygon(context, std::move(polygon), transform);
        // No exact record is made for these faces, so the pieces would lack what was just drawn. A
        // set in which no face gets this far leaves them in place.
        context.brep_pieces.reset();
    }
}

void convert_triangulated_face_set(IfcItemContext& context, EntityRef item,
                                   const Transform& transform) {
    const EntityArena& arena = context.arena;
    const StepValue coords = step::instance_attr(item, "Coordinates");
    const auto points = coords.is(StepValue::Reference)
                            ? ifc_point_list(arena, coords.reference_name())
                            : std::nullopt;
    if (!points) {
        push_item_warning(context.collector, item,
                          "IfcTriangulatedFaceSet has unreadable Coordinates");
        return;
    }
    const StepValue index = step::instance_attr(item, "CoordIndex");
    if (!index.is(StepValue::List)) {
        push_item_warning(context.collector, item, "IfcTriangulatedFaceSet has no CoordIndex");
        return;
    }
    // Each triangle gets three vertices of its own with the triangle's normal, so the faces shade
    // flat and corners are not shared between neighbours.
    Mesh mesh;
    for (const StepValue& t : step::arena_values(arena, index.range())) {
        if (!t.is(StepValue::List)) continue;
        std::uint64_t k[3];
        std::size_t found = 0;
        for (const StepValue& v : step::arena_values(arena, t.range())) {
            const auto x = number_of(v);
            if (!x) continue;
            // File indices count from 1, so 1 becomes 0. Numbers past the third are counted but
            // not stored, which makes a longer entry use its first three.
            if (found < 3) k[found] = saturate_cast<std::uint64_t>(*x) - 1;  // 0 wraps: skipped
            ++found;
        }
        // The count is tested first because slots of k that were never filled hold no value; the
        // short circuit keeps them from being read.
        if (found < 3 || k[0] >= points->size() || k[1] >= points->size() || k[2] >= points->size())
            continue;
        const Vec3 p0 = (*points)[k[0]];
        const Vec3 p1 = (*points)[k[1]];
        const Vec3 p2 = (*points)[k[2]];
        // The direction follows the order of the corners, and it is taken in the item's own
        // coordinates; the transform after the loop carries points and normals together.
        const Vec3 n = normalize_or(cross(p1 - p0, p2 - p0));
        const std::uint32_t a = mesh_push_vertex(mesh, p0, n, 0.0, 0.0);
        const std::uint32_t b = mesh_push_vertex(mesh, p1, n, 0.0, 0.0);
        const std::uint32_t c = mesh_push_vertex(mesh, p2, n, 0.0, 0.0);
        mesh_push_triangle(mesh, a, b, c);
    }
    mesh_transform(mesh, transform);
    // This has to be asked before the next line moves the mesh away. A set with no usable triangle
    // draws nothing and keeps the exact pieces.
    if (!mesh.indices.empty()) context.brep_pieces.reset();
    append_element_mesh(context.collector.mesh, std::move(mesh));
}

}  // namespace quillmont::ifc
