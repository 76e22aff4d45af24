/*
 * Moves converted geometry into place and stores it in the state that an element's items share.
 * Flat polygons go straight to the collector, while exact planar faces wait in the context until
 * finish_face_records joins them with the curved ones. That call therefore has to come after the
 * last face of a body, and it transforms nothing itself.
 */
#include "quillmont-ifc/geometry/item_outputs.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "quillmont-brep/geometry_transform.hpp"

namespace quillmont::ifc {

PlanarPolygon transform_face_polygon(const PlanarPolygon& polygon, const Transform& transform) {
    PlanarPolygon out;
    const bool mirrors = transform_mirrors(transform);
    const auto ring = [&](const std::vector<Vec3>& points) {
        std::vector<Vec3> r;
        r.reserve(points.size());
        for (const Vec3& p : points) r.push_back(transform_point(transform, p));
        // A mirror turns the winding round: (0,0), (1,0), (0,1) flipped in x runs clockwise, and
        // reversing the ring makes it agree with the transformed normal again.
        if (mirrors) std::reverse(r.begin(), r.end());
        return r;
    };
    out.outer = ring(polygon.outer);
    out.holes.reserve(polygon.holes.size());
    for (const auto& h : polygon.holes) out.holes.push_back(ring(h));
    if (polygon.normal) out.normal = transform_normal(transform, *polygon.normal);
    return out;
}

void push_item_polygon(IfcItemContext& context, PlanarPolygon polygon, const Transform& transform) {
    IfcItemCollector& out = context.collector;
    if (transform == Transform::identity()) {
        out.polygons.push_back(std::move(polygon));
    } else {
        out.polygons.push_back(transform_face_polygon(polygon, transform));
    }
    // Both lists grow by one with each polygon, because opening_cutter_mesh splits polygons by
    // item only while polygon_items is as long as polygons.
    out.polygon_keys.push_back(context.current_face);
    out.polygon_items.push_back(context.current_item);
}

void push_planar_face_record(IfcItemContext& context, const std::vector<Vec3>& outer,
                             std::vector<EdgeLoopRecord> loops, const Transform& transform) {
    for (EdgeLoopRecord& loop : loops) {
        for (EdgePolyline& edge : loop.edges) {
            for (Vec3& p : edge.points) p = transform_point(transform, p);
        }
    }
    // The outline's points are placed one at a time, each once, rather than into a copy.
    const Vec3 first =
        outer.empty() ? Vec3{0.0, 0.0, 0.0} : transform_as_point(transform, outer[0]);
    // Summing over all edges copes with concave outlines and collinear points. An anticlockwise
    // unit square in z = 0 gives (0, 0, 2), twice its area along the normal.
    Vec3 n{0.0, 0.0, 0.0};
    Vec3 a = first;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const Vec3 b = i + 1 < outer.size() ? transform_as_point(transform, outer[i + 1]) : first;
        n = n +
            Vec3{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
        a = b;
    }
    const double len = length(n);
    // An empty or zero-area outline has no direction, so it gets +Z instead of a division by zero.
    n = len > 1e-30 ? n / len : Vec3{0.0, 0.0, 1.0};
    const double ax = std::abs(n.x);
    const double ay = std::abs(n.y);
    const double az = std::abs(n.z);
    // The reference axis is never the one n mostly points along, so the cross product of a unit n
    // cannot vanish. For n = (0, 0, 1) it is (1, 0, 0), giving x = (0, 1, 0) and y = (-1, 0, 0).
    const Vec3 r = (ax >= ay && ax >= az) ? Vec3{0.0, 1.0, 0.0}
                   : ay < az              ? Vec3{1.0, 0.0, 0.0}
                                          : Vec3{0.0, 0.0, 1.0};
    Vec3 x = cross(n, r);
    const double xl = length(x);
    x = xl > 1e-30 ? x / xl : Vec3{0.0, 0.0, 1.0};
    Frame frame;
    frame.origin = first;
    frame.z_axis = n;
    frame.x_axis = x;
    frame.y_axis = cross(n, x);
    context.planar_face_records.push_back(
        {std::move(loops), frame,
         transform_mirrors(transform) ? std::uint8_t{1} : std::uint8_t{0}});
}

void append_element_mesh(Mesh& mesh, Mesh part) {
    if (!mesh.normals.empty() || !part.normals.empty()) {
        // Padding must precede the append: a mesh of 4 bare positions joined by 3 with normals
        // needs 4 zeros first, or the new normals would sit at the wrong indices.
        mesh.normals.resize(mesh.positions.size(), Vec3{0.0, 0.0, 0.0});
        part.normals.resize(part.positions.size(), Vec3{0.0, 0.0, 0.0});
    }
    if (!mesh.uvs.empty() || !part.uvs.empty()) {
        if (part.uvs.empty()) part.uv_tag = mesh.uv_tag;
        mesh.uvs.resize(mesh.positions.size(), Point2{0.0, 0.0});
        part.uvs.resize(part.positions.size(), Point2{0.0, 0.0});
    }
    mesh_append(mesh, part);
}

void finish_face_records(IfcItemContext& context) {
    std::vector<PlanarFaceRecord> planar = std::move(context.planar_face_records);
    // A moved-from vector has no guaranteed content, so clearing it ensures that the next body
    // starts without these faces, even on the early returns below.
    context.planar_face_records.clear();
    std::vector<IfcFaceRecord> records = std::move(context.face_records);
    context.face_records.clear();
    if ((planar.empty() && records.empty()) || !context.brep_pieces) return;
    // The records lie in element coordinates already: each surface is its placed one (a
    // planar record's plane always is).
    for (const IfcFaceRecord& r : records) {
        if (!r.exact_surface) {
            // One face without an exact surface gives up every piece gathered so far, not just
            // this body.
            context.brep_pieces.reset();
            return;
        }
    }
    AssembledBrep assembled = assemble_face_brep(std::move(planar), std::move(records));
    BrepPiece piece;
    piece.body = std::move(assembled.body);
    context.brep_pieces->push_back(std::move(piece));
}

void push_polyline_pairs(std::vector<Vec3>& pairs, const std::vector<std::vector<Vec3>>& lines,
                         const Transform& transform) {
    for (const auto& line : lines) {
        // Writing the bound as i + 1 keeps an empty line from wrapping below zero. Three points
        // give two pairs, four entries; a single point gives none.
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            pairs.push_back(transform_point(transform, line[i]));
            pairs.push_back(transform_point(transform, line[i + 1]));
        }
    }
}

}  // namespace quillmont::ifc
