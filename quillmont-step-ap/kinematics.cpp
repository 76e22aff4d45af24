/*
 * Turns the kinematic links and joints of a STEP model into scene links, which carry the tree
 * nodes that show their geometry, and joints between those links. Control enters at
 * read_step_kinematics, which first gathers each link's shape entries, then has LinkNodeFinder
 * match every entry against the node placements, and last resolves joint ends through the link
 * positions recorded on the way. Links must therefore be finished before joints. Data that cannot
 * be matched is reported through the caller's warning list while reading goes on, and pairs,
 * ranges, mechanism states and motion sequences lead to a single warning.
 */
#include "quillmont-step-ap/kinematics.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "quillmont-step-ap/products.hpp"

namespace quillmont::step {

namespace kinematics_detail {

// Yields the name held by a reference attribute, and none for a value of another kind. The target
// isn't looked up, so a caller that needs the entity must still resolve the name and handle
// failure.
std::optional<std::uint64_t> ref_of(EntityRef entity, std::string_view name) {
    const StepValue v = instance_attr(entity, name);
    if (!v.is(StepValue::Reference)) return std::nullopt;
    return v.reference_name();
}

// Sorting by instance name makes the result independent of the order in which the arena lists its
// instances; link positions and the order of joints and warnings rest on it.
std::vector<std::uint64_t> sorted_ids(const EntityArena& arena, std::string_view type) {
    std::vector<std::uint64_t> ids;
    for (const EntityRef e : arena_instances_of_type(arena, type)) ids.push_back(e.record().id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An entity that doesn't resolve and one without a name text both give an empty string, so a
// warning about such a link reads "link ''".
std::string name_of(const EntityArena& arena, std::uint64_t id) {
    const auto entity = arena_resolve_id(arena, id);
    if (!entity) return {};
    const auto text = instance_attr_text(*entity, "name");
    return text ? std::string(*text) : std::string{};
}

// Drops every candidate that has another candidate among its ancestors; ascending.
std::vector<std::uint64_t> top_most(std::span<const SceneNode> nodes,
                                    std::vector<std::uint64_t> candidates) {
    // Example: with parents 5→2→1→0 and candidates {5, 1, 5}, sorting and unique leave {1, 5}.
    // Node 1 climbs to 0 and is kept; node 5 climbs past 2, which is no candidate, reaches 1 and
    // is dropped, so {1} remains.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const std::unordered_set<std::uint64_t> set(candidates.begin(), candidates.end());
    std::vector<std::uint64_t> kept;
    for (const std::uint64_t c : candidates) {
        bool covered = false;
        // A candidate outside the node span has no parent to climb to and is kept.
        std::optional<std::uint64_t> up = c < nodes.size() ? nodes[c].parent : std::nullopt;
        // Parents come from the node pass; the bound keeps a broken chain from looping.
        for (std::size_t steps = 0; up && *up < nodes.size() && steps <= nodes.size(); ++steps) {
            if (set.contains(*up)) {
                covered = true;
                break;
            }
            up = nodes[*up].parent;
        }
        if (!covered) kept.push_back(c);
    }
    return kept;
}

}  // namespace kinematics_detail

// Compares the whole text, so two links that share a name and a problem produce one warning. The
// search is linear over all warnings so far, including those the caller already had in the list.
void push_warning_once(std::vector<std::string>& warnings, std::string text) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end())
        warnings.push_back(std::move(text));
}

namespace kinematics_detail {

// One shape of one link. Without an occurrence, the representation alone has to identify the
// nodes.
struct ShapeEntry {
    std::uint64_t representation = 0;
    std::optional<std::uint64_t> occurrence;
};

// Each link's shapes: the representation its association names, and the usage occurrence
// the association is tied to, where one is.
std::unordered_map<std::uint64_t, std::vector<ShapeEntry>> link_shape_entries(
    const EntityArena& arena) {
    // Filled completely before the associations are visited, because the second loop looks its
    // occurrences up here by the association's instance name. If several instances tie the same
    // association, the last one visited wins.
    std::unordered_map<std::uint64_t, std::uint64_t> occurrence_of_association;
    for (const EntityRef c :
         arena_instances_of_type(arena, "CONTEXT_DEPENDENT_KINEMATIC_LINK_REPRESENTATION")) {
        const auto association = ref_of(c, "representation_relation");
        const auto relation = instance_attr_ref(c, "represented_product_relation");
        // The relation must both be written as a reference and yield an entity before its
        // definition is read.
        if (!association || !ref_of(c, "represented_product_relation") || !relation) continue;
        if (const auto occurrence = ref_of(*relation, "definition"))
            occurrence_of_association[*association] = *occurrence;
    }
    std::unordered_map<std::uint64_t, std::vector<ShapeEntry>> entries_of_link;
    for (const EntityRef a :
         arena_instances_of_type(arena, "KINEMATIC_LINK_REPRESENTATION_ASSOCIATION")) {
        const auto rep_1 = ref_of(a, "rep_1");
        const auto rep_2 = ref_of(a, "rep_2");
        if (!rep_1 || !rep_2) continue;
        const auto link_rep = arena_resolve_id(arena, *rep_1);
        if (!link_rep) continue;
        const auto link = ref_of(*link_rep, "represented_link");
        if (!link) continue;
        // An association without a known occurrence still makes an entry; it is then matched with
        // less to go on.
        ShapeEntry entry{*rep_2, std::nullopt};
        if (const auto o = occurrence_of_association.find(a.record().id);
            o != occurrence_of_association.end())
            entry.occurrence = o->second;
        entries_of_link[*link].push_back(entry);
    }
    return entries_of_link;
}

// The nodes a link's shapes stand for, found through the placements the tree was laid out with.
struct LinkNodeFinder {
    // The arena, nodes, placements and warnings are borrowed, so the finder must not outlive what
    // it was built from.
    const EntityArena& arena;
    std::span<const SceneNode> nodes;
    std::span<const NodePlacement> placements;
    std::vector<std::string>& warnings;
    std::unordered_map<std::uint64_t, std::uint64_t> placing_of_occurrence;
    ShapeDefinitionMap shapes;

    LinkNodeFinder(const EntityArena& a, std::span<const SceneNode> n,
                   std::span<const NodePlacement> p, std::vector<std::string>& w)
        : arena(a), nodes(n), placements(p), warnings(w), shapes(shape_definition_map(a)) {
        // Maps each usage occurrence to the relationship that places it, the same key that
        // NodePlacement carries as placing_relationship. This lets find tell two placements of one
        // shape apart.
        for (const EntityRef c :
             arena_instances_of_type(arena, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION")) {
            const auto relationship = ref_of(c, "representation_relation");
            const auto relation = instance_attr_ref(c, "represented_product_relation");
            if (!relationship || !ref_of(c, "represented_product_relation") || !relation) continue;
            if (const auto occurrence = ref_of(*relation, "definition"))
                placing_of_occurrence[*occurrence] = *relationship;
        }
    }

    // The top-most nodes that show the representation and that accept takes.
    template <class Accept>
    std::vector<std::uint64_t> showing(std::uint64_t rep, Accept&& accept) const {
        std::vector<std::uint64_t> found;
        for (const NodePlacement& p : placements) {
            const bool shows = std::find(p.representations.begin(), p.representations.end(), rep) !=
                               p.representations.end();
            if (shows && accept(p)) found.push_back(p.node);
        }
        // A representation can be shown by a node and again by one below it; keeping the upper one
        // stops the same geometry from being listed twice for the entry.
        return top_most(nodes, std::move(found));
    }

    // By the relationship that places the entry's occurrence, else under a representation of
    // the assembly that uses it, else (with a warning) by its shape alone.
    std::vector<std::uint64_t> find(const ShapeEntry& e, const std::string& link_name) {
        std::vector<std::uint64_t> found;
        if (e.occurrence) {
            if (const auto s = placing_of_occurrence.find(*e.occurrence);
                s != placing_of_occurrence.end()) {
                found = showing(e.representation, [&](const NodePlacement& p) {
                    return p.placing_relationship == s->second;
                });
            }
        }
        // Points into shapes, which find doesn't change, so the pointer stays valid for the call.
        // It stays null when there is no occurrence, or its parent is unknown or has no shapes.
        const std::vector<std::uint64_t>* filter = nullptr;
        if (e.occurrence) {
            if (const auto o = arena_resolve_id(arena, *e.occurrence)) {
                if (const auto parent = ref_of(*o, "relating_product_definition")) {
                    const auto it = shapes.find(*parent);
                    if (it != shapes.end() && !it->second.empty()) filter = &it->second;
                }
            }
        }
        // With a null filter this pass already accepts every node showing the representation. That
        // is why the last pass below runs only when a filter was set.
        if (found.empty()) {
            found = showing(e.representation, [&](const NodePlacement& p) {
                if (!filter) return true;
                return p.parent_representation &&
                       std::find(filter->begin(), filter->end(), *p.parent_representation) !=
                           filter->end();
            });
        }
        // Example: a part is placed in assemblies A and B, and the occurrence belongs to an
        // assembly C with shapes but no matching node. Both earlier passes find nothing, so the
        // nodes under A and B are both taken, and the warning tells that the choice is ambiguous.
        if (found.empty() && filter) {
            found = showing(e.representation, [](const NodePlacement&) { return true; });
            if (!found.empty())
                push_warning_once(
                    warnings, fmt::format("kinematics: link '{}' names a placement that is not in "
                                          "the tree; resolved by its shape alone",
                                          link_name));
        }
        return found;
    }
};

}  // namespace kinematics_detail

StepKinematics read_step_kinematics(const EntityArena& arena, std::span<const SceneNode> nodes,
                                    std::span<const NodePlacement> placements,
                                    std::vector<std::string>& warnings) {
    using namespace kinematics_detail;
    StepKinematics out;
    // Worked out before the early return, so that a model holding only such data still gets the
    // warning at the end.
    const bool unread = !arena_instances_of_kind(arena, "KINEMATIC_PAIR").empty() ||
                        arena_count_of_type(arena, "MECHANISM_STATE_REPRESENTATION") > 0 ||
                        arena_count_of_type(arena, "INTERPOLATED_CONFIGURATION_REPRESENTATION") > 0;
    if (!unread && arena_count_of_type(arena, "KINEMATIC_LINK") == 0 &&
        arena_count_of_type(arena, "KINEMATIC_JOINT") == 0)
        return out;

    const auto entries_of_link = link_shape_entries(arena);
    LinkNodeFinder finder(arena, nodes, placements, warnings);
    std::unordered_map<std::uint64_t, std::uint64_t> link_index;
    for (const std::uint64_t link : sorted_ids(arena, "KINEMATIC_LINK")) {
        // The position is taken before the push, so it equals the link's index in out.links. For
        // links #40 and #12, #12 gets 0 and #40 gets 1.
        link_index.emplace(link, out.links.size());
        SceneLink scene_link;
        scene_link.name = name_of(arena, link);
        if (const auto entries = entries_of_link.find(link); entries != entries_of_link.end()) {
            for (const ShapeEntry& e : entries->second) {
                const std::vector<std::uint64_t> found = finder.find(e, scene_link.name);
                scene_link.nodes.insert(scene_link.nodes.end(), found.begin(), found.end());
            }
        }
        // Several entries may find the same node, hence the unique. The top-most rule was applied
        // per entry only, so a node and one of its descendants can both remain here when they come
        // from different entries.
        std::sort(scene_link.nodes.begin(), scene_link.nodes.end());
        scene_link.nodes.erase(std::unique(scene_link.nodes.begin(), scene_link.nodes.end()),
                               scene_link.nodes.end());
        // A link without nodes is still pushed. Skipping it would shift the later links away from
        // the positions stored in link_index.
        if (scene_link.nodes.empty())
            push_warning_once(
                warnings, fmt::format("kinematics: link '{}' names no geometry that is in the tree",
                                      scene_link.name));
        out.links.push_back(std::move(scene_link));
    }
    for (const std::uint64_t joint : sorted_ids(arena, "KINEMATIC_JOINT")) {
        const std::string name = name_of(arena, joint);
        const auto start = linked_node_of(arena, joint, link_index, "edge_start");
        const auto end = linked_node_of(arena, joint, link_index, "edge_end");
        // Both ends are needed; otherwise the joint is left out and only a warning remains, so
        // out.joints can be shorter than the list of joint instances.
        if (start && end) {
            out.joints.push_back({name, *start, *end});
        } else {
            push_warning_once(
                warnings,
                fmt::format(
                    "kinematics: joint '{}' connects something that is not a kinematic link",
                    name));
        }
    }
    if (unread)
        push_warning_once(warnings,
                          "kinematics: pairs, ranges, mechanism states and motion sequences are "
                          "present but not read");
    return out;
}

}  // namespace quillmont::step
