#pragma once
// An IfcExtrudedAreaSolid: its profile swept along a straight vector into the element's mesh,
// edge lines and display lines.

#include "quillmont-ifc/geometry/item_dispatch.hpp"

namespace quillmont::ifc {

void convert_extruded_area_solid(IfcItemContext& context, EntityRef item,
                                 const Transform& placement);

}  // namespace quillmont::ifc
