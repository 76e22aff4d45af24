#pragma once
// The conversion of one representation item into an element's collector: the item sent by its
// type to its converter (convert_ifc_item), the kind it records, mapped items followed into
// their representation maps, and a warning for every item whose type gives no geometry here.

#include <span>
#include <string_view>

#include "quillmont-ifc/geometry/item_context.hpp"
#include "quillmont-ifc/structure/products.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {

// The kind text an item type records, or empty.
std::string_view item_kind_text(std::string_view type_name);

// The items of the product's body representation (else of all its representations), each in
// one context with that item as the current item. Never fails: problems are warnings.
IfcItemCollector convert_product_representations(const EntityArena& arena,
                                                 const IfcProductRecord& product,
                                                 const IfcCurveSettings& settings,
                                                 const Transform& transform);
// The same over a list of representations.
IfcItemCollector convert_representations(const EntityArena& arena,
                                         std::span<const IfcRepresentationRecord> representations,
                                         const IfcCurveSettings& settings,
                                         const Transform& transform);

}  // namespace quillmont::ifc
