#pragma once
// One tree over the objects of an IFC file from its decomposition, containment, opening and
// product-assignment relations: every object that takes part in one becomes a node; an object
// gets at most one parent (the first relation that links it wins) and no link closes a cycle.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

enum class IfcRelationKind : std::uint8_t {
    None = 0,
    Decomposition = 1,
    Containment = 2,
    Opening = 3,
    Assignment = 4
};

struct IfcSpatialNode {
    std::optional<std::uint64_t> parent;
    std::string type_name;  // "<missing>" when the instance name resolves to nothing
    std::vector<std::uint64_t> children;
    std::optional<std::string> name;
    std::optional<std::string> long_name;
    std::uint64_t instance = 0;
    IfcRelationKind relation = IfcRelationKind::None;
};

struct IfcSpatialTree {
    std::vector<IfcSpatialNode> nodes;
    std::vector<std::uint64_t> roots;
    std::unordered_map<std::uint64_t, std::uint64_t> index;  // instance name to node index
    std::uint64_t refused_links = 0;  // decomposition and containment links not made
};

IfcSpatialTree read_ifc_spatial_tree(const EntityArena& arena);

// The node of the instance, made (with its type and names) when it does not exist yet.
std::uint64_t spatial_node_of(IfcSpatialTree& tree, const EntityArena& arena,
                              std::uint64_t instance);

}  // namespace quillmont::ifc
