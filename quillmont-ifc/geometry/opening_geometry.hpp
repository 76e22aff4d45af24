#pragma once
// The shape of a product converted on its own: its body representation's items (else all its
// items) into a collector, with its exact pieces handed back beside it, and an opening's shape
// under its placement for the cuts of the elements it voids.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-ifc/geometry/item_dispatch.hpp"

namespace quillmont::ifc {

// The product's placement when the settings apply placements and it has one, else the
// identity; then the length scale after it when that is not exactly 1 (NaN included).
Transform product_geometry_transform(const EntityArena& arena, const IfcProductRecord& product,
                                     const IfcCurveSettings& settings);

// The items of the first representation identified "body" (any case), else those of every
// representation, converted under the transform. The exact pieces come back beside the
// collector (none when the items gave up exact geometry or made none), not inside it.
std::pair<IfcItemCollector, std::optional<std::vector<BrepPiece>>>
product_geometry_from_representations(const EntityArena& arena,
                                      std::span<const IfcRepresentationRecord> representations,
                                      const IfcCurveSettings& settings, const Transform& transform);

// An opening's mesh geometry under product_geometry_transform; its exact pieces are dropped.
IfcItemCollector opening_geometry(const EntityArena& arena, const IfcProductRecord& product,
                                  const IfcCurveSettings& settings);

}  // namespace quillmont::ifc
