#pragma once
// IfcSurfaceCurveSweptAreaSolid and IfcFixedReferenceSweptAreaSolid: a profile swept along its
// directrix curve into the element's mesh.

#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

void convert_swept_area_solid(IfcItemContext& context, EntityRef item, const Transform& placement);

}  // namespace quillmont::ifc
