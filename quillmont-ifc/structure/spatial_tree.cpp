/*
 * Builds a forest over the objects linked by five IFC relation types. read_ifc_spatial_tree walks
 * kRelations in order, turns both ends of a link into nodes through spatial_node_of, and joins
 * them unless the child already has a parent or the link would close a cycle. RootFinder keeps a
 * shortened copy of the parent links to answer the cycle test. Nodes are addressed by their
 * position in tree.nodes and not by reference, because the list grows during the walk.
 */
#include "quillmont-ifc/structure/spatial_tree.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

struct RelationType {
    std::string_view type;
    std::string_view relating;
    std::string_view related;
    IfcRelationKind kind;
};

// The order decides which parent wins, since the first link made stays: an element that is both
// aggregated under an assembly and contained in a storey keeps the assembly.
constexpr std::array<RelationType, 5> kRelations = {{
    {"IFCRELAGGREGATES", "RelatingObject", "RelatedObjects", IfcRelationKind::Decomposition},
    {"IFCRELNESTS", "RelatingObject", "RelatedObjects", IfcRelationKind::Decomposition},
    {"IFCRELCONTAINEDINSPATIALSTRUCTURE", "RelatingStructure", "RelatedElements",
     IfcRelationKind::Containment},
    {"IFCRELVOIDSELEMENT", "RelatingBuildingElement", "RelatedOpeningElement",
     IfcRelationKind::Opening},
    {"IFCRELASSIGNSTOPRODUCT", "RelatingProduct", "RelatedObjects", IfcRelationKind::Assignment},
}};

std::optional<std::string> owned_text(EntityRef entity, std::string_view name) {
    const auto text = step::instance_attr_text(entity, name);
    if (!text) return std::nullopt;
    return std::string(*text);
}

// The roots of the forest built so far, with path halving. A node that gets a parent had none,
// so it was a root; w is v or an ancestor of v exactly when w is v's root. This keeps the test
// constant-time on hostile chains of any length.
class RootFinder {
public:
    std::uint64_t root(std::uint64_t v) {
        grow(v);
        while (up_[v] != v) {
            up_[v] = up_[up_[v]];
            v = up_[v];
        }
        return v;
    }
    // child_root must still be a root: overwriting the entry of a node that has a parent would cut
    // it off from its ancestors.
    void link(std::uint64_t child_root, std::uint64_t parent) {
        grow(std::max(child_root, parent));
        up_[child_root] = parent;
    }

private:
    // A new entry points to itself, so a node not yet linked is its own root.
    void grow(std::uint64_t v) {
        while (up_.size() <= v) up_.push_back(up_.size());
    }
    std::vector<std::uint64_t> up_;
};

}  // namespace

std::uint64_t spatial_node_of(IfcSpatialTree& tree, const EntityArena& arena,
                              std::uint64_t instance) {
    if (const auto it = tree.index.find(instance); it != tree.index.end()) return it->second;
    IfcSpatialNode node;
    node.instance = instance;
    if (const auto entity = step::arena_resolve_id(arena, instance)) {
        node.type_name = std::string(step::entity_type_name(*entity));
        node.name = owned_text(*entity, "Name");
        node.long_name = owned_text(*entity, "LongName");
    } else {
        // A name that resolves to nothing still gets a node, so the objects related to it keep
        // their parent.
        node.type_name = "<missing>";
    }
    const std::uint64_t index = tree.nodes.size();
    tree.nodes.push_back(std::move(node));
    tree.index.emplace(instance, index);
    return index;
}

IfcSpatialTree read_ifc_spatial_tree(const EntityArena& arena) {
    IfcSpatialTree tree;
    std::vector<std::uint64_t> related;
    RootFinder forest;
    for (const RelationType& relation : kRelations) {
        for (const EntityRef r : step::arena_instances_of_type(arena, relation.type)) {
            const StepValue relating = step::instance_attr(r, relation.relating);
            if (!relating.is(StepValue::Reference)) continue;
            related = attr_refs(r, relation.related);
            if (related.empty()) continue;
            const std::uint64_t v = spatial_node_of(tree, arena, relating.reference_name());
            for (const std::uint64_t name : related) {
                const std::uint64_t w = spatial_node_of(tree, arena, name);
                // The root comparison proves a cycle only while w has no parent, hence the order
                // of the tests. With A already the parent of B, a link from B to A finds root(B) =
                // A and is refused; a link from a node to itself is caught the same way.
                const bool refused = tree.nodes[w].parent.has_value() || forest.root(v) == w;
                if (refused) {
                    if (relation.kind == IfcRelationKind::Decomposition ||
                        relation.kind == IfcRelationKind::Containment)
                        ++tree.refused_links;
                    continue;
                }
                tree.nodes[w].parent = v;
                forest.link(w, v);
                tree.nodes[w].relation = relation.kind;
                tree.nodes[v].children.push_back(w);
            }
        }
    }
    // Roots are known only once every relation is read. A node whose links were all refused, or
    // that was only ever a relating object, ends up here too.
    for (std::uint64_t i = 0; i < tree.nodes.size(); ++i) {
        if (!tree.nodes[i].parent) tree.roots.push_back(i);
    }
    return tree;
}

}  // namespace quillmont::ifc
