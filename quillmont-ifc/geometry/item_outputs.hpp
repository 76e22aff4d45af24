#pragma once
// How the item converters hand flat polygons to the element's collector: moved into element
// coordinates, and remembered with the face and the styled item they came from.

#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

// Points through the transform, each ring reversed when it mirrors, the normal by the inverse
// transpose of its linear part.
PlanarPolygon transform_face_polygon(const PlanarPolygon& polygon, const Transform& transform);

void push_item_polygon(IfcItemContext& context, PlanarPolygon polygon, const Transform& transform);

// An exact planar face: its loops' points moved in place by the transform, on the plane through
// the outer polygon's first point with that polygon's Newell normal. Under a mirror that normal
// turns inwards, so the face is marked reversed.
void push_planar_face_record(IfcItemContext& context, const std::vector<Vec3>& outer,
                             std::vector<EdgeLoopRecord> loops, const Transform& transform);

// The exact faces the context collected, planar and curved, become one body among its pieces,
// so that a shell of both kinds stays one closed body. Both face lists end empty.
void finish_face_records(IfcItemContext& context);

// Appends part to an element mesh keeping its normals and uvs one per position, as readers of
// the mesh index them: the side that lacks a list the other has gets zeros for it.
void append_element_mesh(Mesh& mesh, Mesh part);

// Appends each polyline's consecutive point pairs, mapped by the transform.
void push_polyline_pairs(std::vector<Vec3>& pairs, const std::vector<std::vector<Vec3>>& lines,
                         const Transform& transform);

}  // namespace quillmont::ifc
