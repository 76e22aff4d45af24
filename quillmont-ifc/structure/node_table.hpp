#pragma once
// The scene nodes of an IFC file, in five groups: the spatial tree's nodes in its order, every
// other instance with a GlobalId in arena order, one prototype per shape that several elements
// share, and one geometry node per element whose shape is its own. Element nodes never show
// geometry themselves; each node may carry the instance name of the product whose geometry it
// shows (its geometry key).

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-ifc/structure/hidden_layers.hpp"
#include "quillmont-ifc/structure/node_filters.hpp"
#include "quillmont-ifc/structure/property_sets.hpp"
#include "quillmont-ifc/structure/void_relations.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::ifc {

struct IfcNodeInputs {
    const EntityArena& arena;
    const IfcSpatialTree& tree;
    const ProductMap& products;
    const InstanceSet& elements;
    const InstanceSet& spaces;
    const IfcStyleTables& styles;
    const HiddenItems& hidden;
};

struct IfcNodeTable {
    std::vector<SceneNode> nodes;
    std::vector<std::uint64_t> roots;
    std::vector<std::optional<std::uint64_t>> geometry_keys;  // one per node
    VoidRelations voids;
};

// Consumes the related attributes: entries of objects that never become nodes are dropped.
IfcNodeTable build_ifc_node_table(const IfcNodeInputs& in, RelatedAttributes related);

}  // namespace quillmont::ifc
