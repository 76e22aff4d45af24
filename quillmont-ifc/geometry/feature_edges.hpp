#pragma once
// The element's feature edges from its polygons: an edge that only one polygon has, or where
// the first two polygons that share it meet at more than about 15 degrees.

#include "quillmont-ifc/geometry/item_collector.hpp"

namespace quillmont::ifc {

// Appends the feature edges to the collector's feature_lines, as point pairs in the order the
// edges were first met.
void collect_feature_edges(IfcItemCollector& collector);

}  // namespace quillmont::ifc
