/*
 * Builds the flat list of scene nodes, whose links to one another are indices into that list.
 * NodeTableBuilder appends tree nodes first, then the remaining instances with a GlobalId, noting
 * a job for each instance that has geometry. The jobs are then sorted into shapes that several
 * elements share, which become prototypes, and single ones, which become child nodes of their
 * element. Because links are indices, the order of the steps in build is part of the result.
 */
#include "quillmont-ifc/structure/node_table.hpp"

#include <map>
#include <string>
#include <unordered_set>

#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-ifc/structure/values.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// An instance that has geometry, with the index of the node that stands for it.
struct Job {
    std::uint64_t node = 0;
    std::uint64_t instance = 0;
};

// Where GlobalId stands among each type's values, so that the walk over every instance of the
// file reads one value per instance instead of searching names.
class GlobalIdReader {
public:
    explicit GlobalIdReader(const EntityArena& arena)
        : positions_(arena.attribute_names.size(), kNone) {
        // Types without a list of names, or without a GlobalId among them, keep kNone and are
        // answered without looking at the instance's values.
        for (std::size_t t = 0; t < arena.attribute_names.size(); ++t) {
            const auto& names = arena.attribute_names[t];
            if (!names) continue;
            for (std::size_t j = 0; j < names->size(); ++j) {
                if (step::same_attribute_name((*names)[j], "GlobalId")) {
                    positions_[t] = static_cast<std::uint32_t>(j);
                    break;
                }
            }
        }
    }
    bool has_text(EntityRef entity) const {
        const step::InstanceRecord record = entity.record();
        StepValue v;
        // A complex instance is put together from several types, so no single type's position
        // applies and the attribute is searched by name.
        if (record.complex) {
            v = step::instance_attr(entity, "GlobalId");
        } else {
            if (record.type_id >= positions_.size() || positions_[record.type_id] == kNone)
                return false;
            const std::uint32_t j = positions_[record.type_id];
            // An instance may carry fewer values than its type has attributes; the check keeps the
            // index below in range.
            if (j >= record.value_count) return false;
            v = step::instance_values(entity)[j];
        }
        return v.is(StepValue::String) || v.is(StepValue::Binary) || v.is(StepValue::Enumeration);
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> positions_;
};

Transform placement_of(const EntityArena& arena, std::optional<EntityRef> entity) {
    if (!entity) return Transform::identity();
    const StepValue p = step::instance_attr(*entity, "ObjectPlacement");
    if (!p.is(StepValue::Reference)) return Transform::identity();
    return ifc_local_placement(arena, p.reference_name(), 0);
}

// A sole building wins, then a sole site if there is no building, then the first project among the
// roots, then the first root. Two buildings with one site therefore lead to the project, not the
// site, and so does a sole building that the tree does not connect. An empty tree gives none.
std::optional<std::uint64_t> display_root(const EntityArena& arena, const IfcSpatialTree& tree) {
    const step::InstanceList buildings = step::arena_instances_of_type(arena, "IFCBUILDING");
    const step::InstanceList sites = step::arena_instances_of_type(arena, "IFCSITE");
    std::optional<std::uint64_t> chosen;
    if (buildings.size() == 1) {
        chosen = spatial_index_of(tree, instance_name(buildings[0]));
    } else if (buildings.empty() && sites.size() == 1) {
        chosen = spatial_index_of(tree, instance_name(sites[0]));
    }
    if (chosen) return chosen;
    for (const std::uint64_t r : tree.roots) {
        if (step::same_name_ignoring_case(tree.nodes[r].type_name, "IfcProject")) return r;
    }
    if (!tree.roots.empty()) return tree.roots.front();
    return std::nullopt;
}

void append_related(SceneNode& node, RelatedAttributes& related, std::uint64_t instance) {
    const auto it = related.find(instance);
    if (it == related.end()) return;
    node.attributes.reserve(node.attributes.size() + it->second.size());
    // The entries are moved out and the key erased, so the first node that asks for an instance
    // takes them all.
    for (AttributeEntry& e : it->second) node.attributes.push_back(std::move(e));
    related.erase(it);
}

struct Shaped {
    Job job;
    ItemKind shape;
};

// The node table in the order its parts are appended: the spatial tree, the instances with a
// GlobalId that the tree leaves out, then the geometry nodes, shared or one per element.
class NodeTableBuilder {
public:
    // root_ and global_ids_ are computed from arena_, so arena_ must stay declared before them;
    // members are initialised in the order of declaration.
    NodeTableBuilder(const IfcNodeInputs& in, RelatedAttributes& related)
        : in_(in),
          arena_(in.arena),
          related_(related),
          root_(display_root(arena_, in.tree)),
          global_ids_(arena_) {}

    // Tree nodes must come first, since the tree's own indices are reused as node indices. Voids
    // are read before shapes are grouped, because openings decide the grouping, and prototypes
    // come before geometry nodes, because groups of one are passed on to singles_. The builder is
    // spent afterwards: its result is moved out.
    IfcNodeTable build() {
        reserve();
        add_tree_nodes();
        add_loose_nodes();
        out_.voids = read_void_relations(arena_, &in_.products);
        group_shapes();
        // One empty key for each node so far; from here on a key is pushed with each node, which
        // keeps both lists the same length.
        out_.geometry_keys.assign(nodes_.size(), std::nullopt);
        add_prototypes();
        add_geometry_nodes();
        choose_roots();
        return std::move(out_);
    }

private:
    bool geometry_element(std::uint64_t instance) const {
        return is_geometry_node(in_.products, in_.elements, in_.spaces, instance);
    }

    SceneNode base_node(std::uint64_t instance, std::optional<EntityRef> entity) {
        SceneNode node;
        // The index is the place the node will take, so the caller must push it before asking for
        // another.
        node.index = nodes_.size();
        node.id = hash_name(instance);
        node.colors = element_colour(in_.products, in_.styles, arena_, instance);
        if (entity) node.attributes = named_property_values(*entity);
        append_related(node, related_, instance);
        node.transform = placement_of(arena_, entity);
        return node;
    }

    // Room for every node at once: the table can reach millions of nodes, and a list that
    // grows holds its old and new copies together at each step.
    void reserve() {
        std::size_t rooted = 0;
        for (std::uint32_t i = 0; i < arena_.instances.size(); ++i)
            rooted += global_ids_.has_text({&arena_, i}) ? 1 : 0;
        std::size_t with_geometry = 0;
        for (const auto& [name, product] : in_.products)
            with_geometry += geometry_element(name) ? 1 : 0;
        // An estimate on the high side: a tree instance with a GlobalId is counted twice, and five
        // elements sharing one shape count five although they need a single prototype.
        nodes_.reserve(in_.tree.nodes.size() + rooted + with_geometry);
    }

    void add_tree_nodes() {
        seen_.reserve(in_.tree.nodes.size());
        for (const IfcSpatialNode& t : in_.tree.nodes) {
            seen_.insert(t.instance);
            // The size before the push is the index this node is about to get.
            if (geometry_element(t.instance)) jobs_.push_back({nodes_.size(), t.instance});
            SceneNode node = base_node(t.instance, step::arena_resolve_id(arena_, t.instance));
            // Parent and children are copied unchanged, which holds only while node i is tree node
            // i.
            node.parent = t.parent;
            node.name = node_name(t.name, t.long_name, t.instance);
            node.kind = t.type_name;
            node.children = t.children;
            nodes_.push_back(std::move(node));
        }
    }

    // Instances with a GlobalId outside the tree; those with geometry hang under the display
    // root.
    void add_loose_nodes() {
        std::vector<std::uint64_t> orphans;
        for (std::uint32_t i = 0; i < arena_.instances.size(); ++i) {
            const EntityRef entity{&arena_, i};
            const std::uint64_t instance = instance_name(entity);
            // Tree instances already have a node, and a second one would split their links and
            // attributes.
            if (seen_.contains(instance) || !global_ids_.has_text(entity)) continue;
            const bool geometry = geometry_element(instance);
            if (geometry) {
                jobs_.push_back({nodes_.size(), instance});
                orphans.push_back(nodes_.size());
            }
            SceneNode node = base_node(instance, entity);
            // Instances without geometry, such as relations, stay in the table without a parent.
            if (geometry && root_) node.parent = *root_;
            const auto name = step::instance_attr_text(entity, "Name");
            const std::string_view trimmed = name ? trimmed_text(*name) : std::string_view();
            node.name = trimmed.empty() ? hash_name(instance) : std::string(trimmed);
            node.kind = std::string(step::entity_type_name(entity));
            nodes_.push_back(std::move(node));
        }
        // The display root is a tree index and so already points at its node. Its children are
        // extended after the loop, in the order the instances stand in the arena.
        if (root_) {
            auto& children = nodes_[*root_].children;
            children.insert(children.end(), orphans.begin(), orphans.end());
        }
    }

    // Elements with openings keep a geometry node of their own (their cut shape is theirs);
    // the others are grouped by what their shape is made of (body_shape_key).
    void group_shapes() {
        for (const Job& job : jobs_) {
            // at() cannot miss here: a job is noted only for instances that is_geometry_node found
            // in the products.
            ItemKind shape = body_item_kind(arena_, in_.products.at(job.instance));
            const auto openings = out_.voids.openings_of_host.find(job.instance);
            // A host listed with no openings is treated like one that is not listed, and may share
            // its shape.
            if (openings != out_.voids.openings_of_host.end() && !openings->second.empty()) {
                singles_.push_back({job, std::move(shape)});
            } else {
                groups_[body_shape_key(arena_, in_.products.at(job.instance))].push_back(
                    {job, std::move(shape)});
            }
        }
    }

    // One prototype per group of two or more, named after the first item its shape comes
    // from; a group of one is a single after all.
    void add_prototypes() {
        for (auto& group : groups_) {
            std::vector<Shaped>& members = group.second;
            // Elements moved over here follow those with openings in singles_, and get an ordinary
            // geometry node.
            if (members.size() == 1) {
                singles_.push_back(std::move(members.front()));
                continue;
            }
            const ItemKind& shape = members.front().shape;
            SceneNode prototype;
            prototype.index = nodes_.size();
            prototype.id = hash_name(shape.instance);
            prototype.name = prototype.id;
            prototype.kind = shape.type_name;
            prototype.has_geometry = 1;
            bool all_spaces = true;
            for (const Shaped& m : members) {
                // Members keep their own node and placement and point at the shared shape: three
                // columns with equal keys give one prototype and three nodes with instance_of set.
                nodes_[m.job.node].instance_of = prototype.index;
                all_spaces = all_spaces && in_.spaces.contains(m.job.instance);
            }
            // One member that is not a space is enough to keep the prototype visible, unless the
            // shape itself is hidden; hiding is looked up for the first member's shape.
            prototype.visible = (in_.hidden.contains(shape.instance) || all_spaces) ? 0 : 1;
            // The first member stands for the group, so its representation is the one converted by
            // the element jobs.
            out_.geometry_keys.push_back(members.front().job.instance);
            nodes_.push_back(std::move(prototype));
        }
    }

    void add_geometry_nodes() {
        for (const Shaped& s : singles_) {
            SceneNode geometry;
            geometry.index = nodes_.size();
            geometry.parent = s.job.node;
            // Selecting the geometry selects the element it belongs to, not this helper node.
            geometry.select_as = s.job.node;
            geometry.id = hash_name(s.shape.instance);
            geometry.name = geometry.id;
            geometry.kind = s.shape.type_name;
            geometry.colors = element_colour(in_.products, in_.styles, arena_, s.job.instance);
            geometry.transform = nodes_[s.job.node].transform;
            geometry.has_geometry = 1;
            geometry.visible =
                (in_.hidden.contains(s.shape.instance) || in_.spaces.contains(s.job.instance)) ? 0
                                                                                               : 1;
            // The link is set on both sides, here and in geometry.parent, and both must agree.
            nodes_[s.job.node].children.push_back(geometry.index);
            out_.geometry_keys.push_back(s.job.instance);
            nodes_.push_back(std::move(geometry));
        }
    }

    // A project among the roots becomes the sole root, and other roots stay in the table without
    // being listed. Without one, all roots of the tree are taken, possibly none.
    void choose_roots() {
        for (const std::uint64_t r : in_.tree.roots) {
            if (nodes_[r].kind == "IFCPROJECT") {
                out_.roots = {r};
                break;
            }
        }
        if (out_.roots.empty()) out_.roots = in_.tree.roots;
    }

    const IfcNodeInputs& in_;
    const EntityArena& arena_;
    RelatedAttributes& related_;
    IfcNodeTable out_;
    // An alias into out_, which must therefore be declared before it.
    std::vector<SceneNode>& nodes_ = out_.nodes;
    const std::optional<std::uint64_t> root_;
    const GlobalIdReader global_ids_;
    std::unordered_set<std::uint64_t> seen_;
    std::vector<Job> jobs_;
    std::vector<Shaped> singles_;
    // An ordered map, so prototypes are numbered by key and not by the order of a hash table.
    std::map<std::string, std::vector<Shaped>> groups_;
};

}  // namespace

// The related attributes are taken by value because the builder empties them as it goes; it refers
// to both parameters, which outlive it.
IfcNodeTable build_ifc_node_table(const IfcNodeInputs& in, RelatedAttributes related) {
    return NodeTableBuilder(in, related).build();
}

}  // namespace quillmont::ifc
