#pragma once
// An IfcExtrudedAreaSolid: its profile swept along a straight vector into the element's mesh,
// edge lines and display lines.

#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

void convert_extruded_area_solid(IfcItemContext& context, EntityRef item,
                                 const Transform& placement);

// An IfcExtrudedAreaSolidTapered: its two profiles joined point by point along the vector, as
// polygons; profiles whose outlines differ in their points are refused with a warning. It has
// no exact body.
void convert_tapered_extrusion(IfcItemContext& context, EntityRef item, const Transform& placement);

}  // namespace quillmont::ifc
