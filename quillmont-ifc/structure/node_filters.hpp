#pragma once
// Lookups the node table makes per instance: whether it gets a geometry job, its colour list,
// and its index in the spatial tree.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmont-ifc/structure/products.hpp"
#include "quillmont-ifc/structure/spatial_tree.hpp"
#include "quillmont-ifc/structure/styles.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::ifc {

using ProductMap = std::unordered_map<std::uint64_t, IfcProductRecord>;
using InstanceSet = std::unordered_set<std::uint64_t>;

// In the products map and in the element set or the space set.
bool is_geometry_node(const ProductMap& products, const InstanceSet& elements,
                      const InstanceSet& spaces, std::uint64_t instance);
// The colour with alpha 1 - transparency, clamped to [0, 1].
Rgba style_rgba(const StyleColour& colour);
// The product's colour with alpha 1 - transparency, clamped to [0, 1]; empty when none.
std::vector<Rgba> element_colour(const ProductMap& products, const IfcStyleTables& tables,
                                 const EntityArena& arena, std::uint64_t instance);
// The tree node of the instance when it has a parent or is a root.
std::optional<std::uint64_t> spatial_index_of(const IfcSpatialTree& tree, std::uint64_t instance);

}  // namespace quillmont::ifc
