#pragma once
// Per-polygon colours of an element: the colours its faces get from their styled items or from
// styles of their own. An element is meshed with per-vertex colours only when these differ, or
// when a face is styled directly.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "quillmont-ifc/geometry/item_collector.hpp"
#include "quillmont-ifc/structure/styles.hpp"

namespace quillmont::ifc {

struct IfcMeshColours {
    std::unordered_map<std::uint64_t, Rgba> items;  // polygon key to its colour
    std::optional<Rgba> element;                    // for polygons without one, else white
    // Item to its colour, for the polygons without a key and the runs of the collector's mesh.
    std::unordered_map<std::uint64_t, Rgba> mesh_items;
};

// The colours of the collector's keyed polygons; none when the plain mesh will do.
std::optional<IfcMeshColours> item_colour_map(const IfcItemCollector& collector,
                                              const IfcStyleTables& tables,
                                              const EntityArena& arena,
                                              std::optional<Rgba> element);

}  // namespace quillmont::ifc
