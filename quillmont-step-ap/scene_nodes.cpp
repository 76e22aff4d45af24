/*
 * Gathers what the placed occurrences draw and turns them into scene nodes. build_item_tables
 * first collects body items, curves, colours and invisibility once per item or representation;
 * build_scene_nodes then walks the occurrences, makes the assembly nodes above them and adds a
 * node for each body or curve. Solids go before wireframes, and both use one chain table, so equal
 * assembly paths lead to the same assembly nodes. The per-node lists have to stay as long as the
 * node list, and each node made is recorded in a placement.
 */
#include "quillmont-step-ap/scene_nodes.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "quillmont-step-ap/wireframe.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::step {

namespace scene_nodes_detail {

// std::unique drops only neighbouring duplicates, so the sort has to come first: {7, 3, 7} becomes
// {3, 7}. The ascending order also decides which representation comes first for an item that
// several of them list.
std::vector<std::uint64_t> sorted_distinct(std::vector<std::uint64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<std::uint64_t> representations_of(std::span<const ShapeInstance> instances) {
    std::vector<std::uint64_t> ids;
    ids.reserve(instances.size());
    for (const ShapeInstance& s : instances) ids.push_back(s.representation);
    return sorted_distinct(std::move(ids));
}

NodePlacement placement_of(const ShapeInstance& s, std::uint64_t node) {
    NodePlacement p;
    // Levels run from the top down, so the last one is the direct parent; an occurrence without
    // levels leaves the parent unset.
    if (!s.levels.empty()) p.parent_representation = s.levels.back().representation;
    p.placing_relationship = s.link;
    p.representations.push_back(s.linked_representation);
    // The linked representation always comes first; the one with the geometry is added only when
    // it is a different one.
    if (s.representation != s.linked_representation) p.representations.push_back(s.representation);
    p.node = node;
    return p;
}

// Every node made gets one entry in each per-node list.
struct NodeSink {
    StepSceneNodes& out;
    // The returned index fits the other two lists only if they were as long as the node list
    // beforehand, which is what pad ensures.
    std::uint64_t push(SceneNode node, std::optional<std::uint64_t> parent,
                       std::optional<std::uint64_t> item,
                       std::optional<std::vector<BezierSegment>> curve) {
        const std::uint64_t index = push_scene_node(out.nodes, std::move(node), parent, out.roots);
        out.body_item.push_back(item);
        out.curves.push_back(std::move(curve));
        return index;
    }
    // Assembly nodes, made elsewhere, have no item and no curves.
    void pad() {
        // With two assembly nodes just made, both lists grow to length 2, so the body pushed next
        // lands at index 2 in all three. Without this its item would be stored under an assembly
        // node.
        out.body_item.resize(out.nodes.size());
        out.curves.resize(out.nodes.size());
    }
};

}  // namespace scene_nodes_detail

StepItemTables build_item_tables(const EntityArena& arena, std::span<const ShapeInstance> solids,
                                 std::span<const ShapeInstance> wireframes) {
    using namespace scene_nodes_detail;
    StepItemTables t;
    // Many occurrences may share one representation; it is listed once, so its items and curves
    // are collected once.
    t.solid_representations = representations_of(solids);
    std::vector<std::uint64_t> items;
    for (const std::uint64_t rep : t.solid_representations) {
        std::vector<BodyItem> named = representation_body_items(arena, rep);
        for (const BodyItem& b : named) items.push_back(b.item);
        t.named_items.emplace(rep, std::move(named));
    }
    t.body_items = sorted_distinct(std::move(items));
    const OccurrencePaths paths = occurrence_paths(arena);
    // Shared ownership lets the geometry functions keep this table after the item tables are gone.
    auto styled = std::make_shared<StyledColourTable>(collect_styled_colours(arena, &paths));
    t.occurrence_colours = collect_occurrence_colours(arena, paths);
    StyleTable edges;
    // Only keys that resolve to an EDGE_CURVE are taken over; the edge table stays unset when
    // there are none.
    for (const auto& [key, colour] : *styled) {
        const auto entity = arena_resolve_id(arena, key);
        if (entity && entity_type_name(*entity) == "EDGE_CURVE") edges.emplace(key, colour);
    }
    if (!edges.empty()) t.edge_colours = std::move(edges);
    t.hidden = read_step_invisibility(arena, &paths, &t.hidden_occurrences);
    for (const std::uint64_t item : t.body_items) {
        // The subscript makes an entry for every body item, so an uncoloured item has an empty
        // list.
        std::vector<Rgba>& colours = t.item_colours[item];
        if (const auto c = item_colour(arena, *styled, item)) colours.push_back(*c);
    }
    // Moves the pointer out, so the loops above that read `*styled` have to be finished.
    t.styled_colours = std::move(styled);
    t.wireframe_representations = representations_of(wireframes);
    for (const std::uint64_t rep : t.wireframe_representations)
        t.curves.emplace(rep, representation_curves(arena, rep));
    return t;
}

namespace scene_nodes_detail {

// The last colour, and any invisibility, that names this occurrence of the item.
const OccurrenceBound* bound_to(const OccurrenceBoundList& list, std::uint64_t item,
                                std::span<const std::uint64_t> links) {
    // The scan runs to the end so that a later match replaces an earlier one. The result points
    // into the list, or is null without a match.
    const OccurrenceBound* hit = nullptr;
    for (const OccurrenceBound& b : list) {
        if (b.item == item && occurrence_path_matches(links, b.path)) hit = &b;
    }
    return hit;
}

// The nodes of the solids' and wireframes' occurrences under the assembly nodes their chains
// make, and what places each.
class SceneNodeBuilder {
public:
    explicit SceneNodeBuilder(const StepItemTables& tables) : tables_(tables), sink_{out_} {}

    StepSceneNodes build(std::span<const ShapeInstance> solids,
                         std::span<const ShapeInstance> wireframes) {
        for (const ShapeInstance& s : solids) {
            const auto parent = parent_of(s);
            // An occurrence without levels has no parent, which differs from the full marker, so
            // it goes on and becomes a root. The full marker ends the walk, and later occurrences
            // are left out.
            if (parent == kAssemblyNodesFull) break;
            const auto named = tables_.named_items.find(s.representation);
            if (named != tables_.named_items.end() && !named->second.empty()) {
                add_body_items(s, parent, named->second);
            } else {
                add_bodiless(s, parent);
            }
        }
        for (const ShapeInstance& s : wireframes) {
            // Once the solids have hit the node limit, no wireframe is placed either.
            if (out_.diagnostic) break;
            const auto parent = parent_of(s);
            if (parent == kAssemblyNodesFull) break;
            add_curves(s, parent);
        }
        // Assembly nodes get their placements last, so the placements are not in node order; each
        // one names its node.
        for (const AssemblyChainNode& made : chains_.made) {
            NodePlacement p;
            p.parent_representation = made.above_representation;
            p.placing_relationship = made.link;
            p.representations.push_back(made.representation);
            p.node = made.node;
            out_.placements.push_back(std::move(p));
        }
        // Moves the result out, so a builder is good for one call of build.
        return std::move(out_);
    }

private:
    bool hidden(std::uint64_t id) const { return tables_.hidden.contains(id); }

    std::optional<std::uint64_t> parent_of(const ShapeInstance& s) {
        const auto parent = ensure_assembly_path(s.levels, out_.nodes, out_.roots, chains_);
        if (parent == kAssemblyNodesFull && !out_.diagnostic) {
            out_.diagnostic = fmt::format(
                "the product structure makes more than {} assembly nodes; the occurrences past "
                "them are left out",
                kMaxAssemblyNodes);
        }
        // ensure_assembly_path appends straight to the node list, so the other per-node lists have
        // to catch up before anything is pushed.
        sink_.pad();
        return parent;
    }

    // A node per body item of the occurrence, coloured and hidden as the occurrence's own
    // styling says.
    void add_body_items(const ShapeInstance& s, std::optional<std::uint64_t> parent,
                        const std::vector<BodyItem>& items) {
        // The path is worked out only when some styling is tied to an occurrence; an empty path
        // skips both lookups below.
        const std::vector<std::uint64_t> links =
            tables_.occurrence_colours.empty() && tables_.hidden_occurrences.empty()
                ? std::vector<std::uint64_t>{}
                : occurrence_link_path(s);
        for (const BodyItem& item : items) {
            SceneNode node;
            node.id = fmt::format("#{}", item.item);
            // A product's name stays on every body it holds; the items' own names serve
            // only an occurrence without one.
            node.name = items.size() == 1 || !s.name.empty() ? s.name : item.name;
            node.kind = "part";
            if (const auto c = tables_.item_colours.find(item.item);
                c != tables_.item_colours.end())
                node.colors = c->second;
            node.attributes = s.attributes;
            node.transform = s.transform;
            node.has_geometry = 1;
            // This is the styling shared by all occurrences: hiding the item or its whole
            // representation hides the node.
            node.visible = !hidden(item.item) && !hidden(s.representation);
            // Styling of this one occurrence comes second. Its colour replaces the item's colours,
            // while its invisibility can only hide a node, never show one that is already hidden.
            if (!links.empty()) {
                if (const auto* b = bound_to(tables_.occurrence_colours, item.item, links))
                    node.colors = {*b->colour};
                if (bound_to(tables_.hidden_occurrences, item.item, links)) node.visible = 0;
            }
            const std::uint64_t index =
                sink_.push(std::move(node), parent, item.item, std::nullopt);
            out_.placements.push_back(placement_of(s, index));
        }
    }

    // An occurrence with no body item still stands in the tree, drawing nothing.
    void add_bodiless(const ShapeInstance& s, std::optional<std::uint64_t> parent) {
        SceneNode node;
        node.id = fmt::format("#{}", s.representation);
        node.name = s.name;
        node.kind = "part";
        node.attributes = s.attributes;
        node.transform = s.transform;
        node.visible = !hidden(s.representation);
        const std::uint64_t index = sink_.push(std::move(node), parent, std::nullopt, std::nullopt);
        out_.placements.push_back(placement_of(s, index));
    }

    void add_curves(const ShapeInstance& s, std::optional<std::uint64_t> parent) {
        const auto curves = tables_.curves.find(s.representation);
        if (curves == tables_.curves.end()) return;
        for (const auto& [curve, segments] : curves->second) {
            // A curve that gave no segments makes no node, but it still counts for the naming
            // below: with two curves, one of them empty, the other is called "curve #" and its
            // number, not the occurrence's name.
            if (segments.empty()) continue;
            SceneNode node;
            node.id = fmt::format("#{}", curve);
            node.name = curves->second.size() == 1 ? s.name : fmt::format("curve #{}", curve);
            node.kind = "curve";
            if (tables_.styled_colours) {
                const auto c = tables_.styled_colours->find(curve);
                if (c != tables_.styled_colours->end()) node.colors.push_back(c->second);
            }
            node.transform = s.transform;
            node.has_geometry = 1;
            node.visible = !hidden(curve) && !hidden(s.representation);
            // The segments are copied, since the table is only read here and other occurrences of
            // the representation need them too. No body item is set, so no body geometry is
            // attached to the node.
            const std::uint64_t index = sink_.push(std::move(node), parent, std::nullopt, segments);
            out_.placements.push_back(placement_of(s, index));
        }
    }

    const StepItemTables& tables_;
    // `sink_` holds a reference to this member, so a copied or moved builder would go on writing
    // into the old one's result.
    StepSceneNodes out_;
    NodeSink sink_;
    AssemblyChainTable chains_;
};

}  // namespace scene_nodes_detail

// The builder is a temporary that refers to the tables only during this call; the result owns its
// lists.
StepSceneNodes build_scene_nodes(const StepItemTables& tables,
                                 std::span<const ShapeInstance> solids,
                                 std::span<const ShapeInstance> wireframes) {
    return scene_nodes_detail::SceneNodeBuilder(tables).build(solids, wireframes);
}

}  // namespace quillmont::step
