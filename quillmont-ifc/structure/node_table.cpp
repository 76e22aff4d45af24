#include "quillmont-ifc/structure/node_table.hpp"

#include <map>
#include <string>
#include <unordered_set>

#include "quillmont-ifc/structure/placement.hpp"
#include "quillmont-ifc/structure/values.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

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
        if (record.complex) {
            v = step::instance_attr(entity, "GlobalId");
        } else {
            if (record.type_id >= positions_.size() || positions_[record.type_id] == kNone)
                return false;
            const std::uint32_t j = positions_[record.type_id];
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
    for (AttributeEntry& e : it->second) node.attributes.push_back(std::move(e));
    related.erase(it);
}

}  // namespace

IfcNodeTable build_ifc_node_table(const IfcNodeInputs& in, RelatedAttributes related) {
    const EntityArena& arena = in.arena;
    IfcNodeTable out;
    std::vector<SceneNode>& nodes = out.nodes;
    const std::optional<std::uint64_t> root = display_root(arena, in.tree);

    std::unordered_set<std::uint64_t> seen;
    seen.reserve(in.tree.nodes.size());
    std::vector<Job> jobs;
    std::vector<std::uint64_t> orphans;
    const auto geometry_element = [&](std::uint64_t instance) {
        return is_geometry_node(in.products, in.elements, in.spaces, instance);
    };
    const auto base_node = [&](std::uint64_t instance, std::optional<EntityRef> entity) {
        SceneNode node;
        node.index = nodes.size();
        node.id = hash_name(instance);
        node.colors = element_colour(in.products, in.styles, arena, instance);
        if (entity) node.attributes = named_property_values(*entity);
        append_related(node, related, instance);
        node.transform = placement_of(arena, entity);
        return node;
    };

    // Room for every node at once: the table can reach millions of nodes, and a list that grows
    // holds its old and new copies together at each step.
    const GlobalIdReader global_ids(arena);
    std::size_t rooted = 0;
    for (std::uint32_t i = 0; i < arena.instances.size(); ++i) rooted += global_ids.has_text({&arena, i}) ? 1 : 0;
    std::size_t with_geometry = 0;
    for (const auto& [name, product] : in.products) with_geometry += geometry_element(name) ? 1 : 0;
    nodes.reserve(in.tree.nodes.size() + rooted + with_geometry);
    for (const IfcSpatialNode& t : in.tree.nodes) {
        seen.insert(t.instance);
        if (geometry_element(t.instance)) jobs.push_back({nodes.size(), t.instance});
        SceneNode node = base_node(t.instance, step::arena_resolve_id(arena, t.instance));
        node.parent = t.parent;
        node.name = node_name(t.name, t.long_name, t.instance);
        node.kind = t.type_name;
        node.children = t.children;
        nodes.push_back(std::move(node));
    }

    for (std::uint32_t i = 0; i < arena.instances.size(); ++i) {
        const EntityRef entity{&arena, i};
        const std::uint64_t instance = instance_name(entity);
        if (seen.contains(instance) || !global_ids.has_text(entity)) continue;
        const bool geometry = geometry_element(instance);
        if (geometry) {
            jobs.push_back({nodes.size(), instance});
            orphans.push_back(nodes.size());
        }
        SceneNode node = base_node(instance, entity);
        if (geometry && root) node.parent = *root;
        const auto name = step::instance_attr_text(entity, "Name");
        const std::string_view trimmed = name ? trimmed_text(*name) : std::string_view();
        node.name = trimmed.empty() ? hash_name(instance) : std::string(trimmed);
        node.kind = std::string(step::entity_type_name(entity));
        nodes.push_back(std::move(node));
    }
    if (root) {
        auto& children = nodes[*root].children;
        children.insert(children.end(), orphans.begin(), orphans.end());
    }

    out.voids = read_void_relations(arena, &in.products);

    // Elements with openings keep a geometry node of their own (their cut shape is theirs);
    // the others are grouped by what their shape is made of (body_shape_key); a prototype is
    // named after the first item its shape comes from.
    struct Shaped {
        Job job;
        ItemKind shape;
    };
    std::vector<Shaped> singles;
    std::map<std::string, std::vector<Shaped>> groups;
    for (const Job& job : jobs) {
        ItemKind shape = body_item_kind(arena, in.products.at(job.instance));
        const auto openings = out.voids.openings_of_host.find(job.instance);
        if (openings != out.voids.openings_of_host.end() && !openings->second.empty()) {
            singles.push_back({job, std::move(shape)});
        } else {
            groups[body_shape_key(arena, in.products.at(job.instance))].push_back(
                {job, std::move(shape)});
        }
    }

    out.geometry_keys.assign(nodes.size(), std::nullopt);
    for (auto& group : groups) {
        std::vector<Shaped>& members = group.second;
        if (members.size() == 1) {
            singles.push_back(std::move(members.front()));
            continue;
        }
        const ItemKind& shape = members.front().shape;
        SceneNode prototype;
        prototype.index = nodes.size();
        prototype.id = hash_name(shape.instance);
        prototype.name = prototype.id;
        prototype.kind = shape.type_name;
        prototype.has_geometry = 1;
        bool all_spaces = true;
        for (const Shaped& m : members) {
            nodes[m.job.node].instance_of = prototype.index;
            all_spaces = all_spaces && in.spaces.contains(m.job.instance);
        }
        prototype.visible = (in.hidden.contains(shape.instance) || all_spaces) ? 0 : 1;
        out.geometry_keys.push_back(members.front().job.instance);
        nodes.push_back(std::move(prototype));
    }

    for (const Shaped& s : singles) {
        SceneNode geometry;
        geometry.index = nodes.size();
        geometry.parent = s.job.node;
        geometry.select_as = s.job.node;
        geometry.id = hash_name(s.shape.instance);
        geometry.name = geometry.id;
        geometry.kind = s.shape.type_name;
        geometry.colors = element_colour(in.products, in.styles, arena, s.job.instance);
        geometry.transform = nodes[s.job.node].transform;
        geometry.has_geometry = 1;
        geometry.visible =
            (in.hidden.contains(s.shape.instance) || in.spaces.contains(s.job.instance)) ? 0 : 1;
        nodes[s.job.node].children.push_back(geometry.index);
        out.geometry_keys.push_back(s.job.instance);
        nodes.push_back(std::move(geometry));
    }

    for (const std::uint64_t r : in.tree.roots) {
        if (nodes[r].kind == "IFCPROJECT") {
            out.roots = {r};
            break;
        }
    }
    if (out.roots.empty()) out.roots = in.tree.roots;
    return out;
}

}  // namespace quillmont::ifc
