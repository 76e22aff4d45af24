/*
 * Answers the node table's questions about a single instance by lookups in maps and sets built
 * beforehand; nothing here changes them.
 */
#include "quillmont-ifc/structure/node_filters.hpp"

#include <algorithm>

namespace quillmont::ifc {

bool is_geometry_node(const ProductMap& products, const InstanceSet& elements,
                      const InstanceSet& spaces, std::uint64_t instance) {
    return products.contains(instance) &&
           (elements.contains(instance) || spaces.contains(instance));
}

Rgba style_rgba(const StyleColour& colour) {
    const float alpha = 1.0f - colour.transparency;
    // Transparency 0.25 gives alpha 0.75, 1.5 gives 0 and -0.5 gives 1. NaN fails the comparison
    // and also gives 0.
    return Rgba{colour.red, colour.green, colour.blue, alpha > 0.0f ? std::min(alpha, 1.0f) : 0.0f};
}

std::vector<Rgba> element_colour(const ProductMap& products, const IfcStyleTables& tables,
                                 const EntityArena& arena, std::uint64_t instance) {
    const auto product = products.find(instance);
    if (product == products.end()) return {};
    const auto colour = product_colour(tables, arena, product->second);
    if (!colour) return {};
    return {style_rgba(*colour)};
}

std::optional<std::uint64_t> spatial_index_of(const IfcSpatialTree& tree, std::uint64_t instance) {
    const auto it = tree.index.find(instance);
    if (it == tree.index.end()) return std::nullopt;
    const std::uint64_t i = it->second;
    // The index is used unchecked, so the tree's index map must hold positions inside tree.nodes.
    // A node with neither parent nor root status hangs outside the displayed tree and counts as
    // not found.
    if (tree.nodes[i].parent) return i;
    if (std::find(tree.roots.begin(), tree.roots.end(), i) != tree.roots.end()) return i;
    return std::nullopt;
}

}  // namespace quillmont::ifc
