#pragma once
// The CSG primitives of IFC (block, sphere, cone, cylinder, rectangular pyramid) as meshes.

#include "quillmont-ifc/geometry/item_context.hpp"

namespace quillmont::ifc {

void convert_csg_primitive(IfcItemContext& context, EntityRef item, const Transform& transform);

}  // namespace quillmont::ifc
