#pragma once
// Face-based items: faces with poly loops or edge loops, shells of faces, polygonal and
// triangulated face sets. Each face becomes a flat polygon of the element's mesh.

#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

// One edge's points in loop direction: its curve between its vertices, or the vertices alone.
std::vector<Vec3> ifc_edge_points(const IfcItemContext& context, std::uint64_t edge, bool reverse);

void convert_ifc_face(IfcItemContext& context, std::uint64_t face, const Transform& transform);
void convert_ifc_shell(IfcItemContext& context, std::uint64_t shell, const Transform& transform);
void convert_polygonal_face_set(IfcItemContext& context, EntityRef item,
                                const Transform& transform);
void convert_triangulated_face_set(IfcItemContext& context, EntityRef item,
                                   const Transform& transform);

}  // namespace quillmont::ifc
