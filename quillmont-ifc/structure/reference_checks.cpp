/*
 * Looks for references and attribute counts that the file's readers would pass over quietly, and
 * writes a sentence on each with what is read instead. Every check is a pass of its own over the
 * arena and shares nothing with the others but the Findings collector. The outcomes are fixed
 * text, so a changed fallback in a reader needs its sentence changed here as well.
 */
#include "quillmont-ifc/structure/reference_checks.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step/model.hpp"

namespace quillmont::ifc {

namespace {

// Keeps the first kMaxReferenceFindings sentences and only counts the rest, which bounds the
// report for a badly broken file. take() moves the list out, so it is called once, after the last
// add().
class Findings {
public:
    void add(std::string text) {
        if (out_.size() < kMaxReferenceFindings) {
            out_.push_back(std::move(text));
        } else {
            ++more_;
        }
    }
    std::vector<std::string> take() {
        // The closing sentence is pushed past the limit, so the result can hold
        // kMaxReferenceFindings + 1 strings.
        if (more_ > 0)
            out_.push_back(
                fmt::format("{} more faults of the file's references were not listed", more_));
        return std::move(out_);
    }

private:
    std::vector<std::string> out_;
    std::size_t more_ = 0;
};

// Instance names met more than once: the id index resolves each to the last instance so named.
void check_repeated_names(const EntityArena& arena, Findings& findings) {
    std::unordered_map<std::uint64_t, std::uint32_t> repeats;
    // Keeps the names in the order they were first found repeated, as iterating the unordered map
    // would give no fixed order.
    std::vector<std::uint64_t> order;
    const std::size_t n = arena.instances.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t id = arena.instances[i].id;
        const auto index = arena.id_index.find(id);
        // The instance that the index points to is the one that gets read; only the others are
        // counted. If #12 stands at positions 3, 7 and 9 and the index gives 9, then 3 and 7 make
        // repeats 2, and the sentence adds 1 back to say 3 times.
        if (index && *index == i) continue;
        if (repeats[id]++ == 0) order.push_back(id);
    }
    for (const std::uint64_t id : order)
        findings.add(fmt::format("#{} is given {} times; only the last of them is read", id,
                                 repeats[id] + 1));
}

// The reference `value` of `owner`'s attribute as the sentence it needs: none when it names an
// instance of type `wanted`.
void check_reference(const EntityArena& arena, Findings& findings, std::uint64_t owner,
                     const StepValue& value, std::string_view attribute, std::string_view wanted,
                     std::string_view outcome) {
    // A value that is no reference, an unset one included, is no finding here.
    if (!value.is(StepValue::Reference)) return;
    const std::uint64_t target = value.reference_name();
    const auto entity = step::arena_resolve_id(arena, target);
    if (!entity) {
        findings.add(fmt::format("#{}: its {} #{} names no instance; {}", owner, attribute, target,
                                 outcome));
    } else if (!wanted.empty() &&
               !step::same_name_ignoring_case(step::entity_type_name(*entity), wanted)) {
        // Reached only with a wanted type: an empty `wanted` accepts an instance of any type,
        // which suits callers that only need the reference to resolve.
        findings.add(fmt::format("#{}: its {} #{} is an {}, not an {}; {}", owner, attribute,
                                 target, step::entity_type_name(*entity), wanted, outcome));
    }
}

// The object placements other than local ones (grid and linear placements), which are read as
// the identity: one sentence per kind, not one per product.
bool is_other_object_placement(std::string_view type) {
    return step::same_name_ignoring_case(type, "IFCGRIDPLACEMENT") ||
           step::same_name_ignoring_case(type, "IFCLINEARPLACEMENT");
}

void check_products(const EntityArena& arena, Findings& findings) {
    // With so few kinds a linear search is enough, and the sentences come in the order in which
    // the kinds were first met.
    std::vector<std::pair<std::string, std::uint64_t>> other_kinds;
    for (const EntityRef product : step::arena_instances_of_kind(arena, "IfcProduct")) {
        const std::uint64_t name = instance_name(product);
        const StepValue placement = step::instance_attr(product, "ObjectPlacement");
        // Empty both for an unset placement and for one that does not resolve; check_reference
        // below tells the two apart and reports only the second.
        const auto placed = placement.is(StepValue::Reference)
                                ? step::arena_resolve_id(arena, placement.reference_name())
                                : std::nullopt;
        if (placed && is_other_object_placement(step::entity_type_name(*placed))) {
            const std::string type(step::entity_type_name(*placed));
            auto it = std::find_if(other_kinds.begin(), other_kinds.end(),
                                   [&](const auto& k) { return k.first == type; });
            if (it == other_kinds.end()) it = other_kinds.insert(other_kinds.end(), {type, 0});
            // Counted now and reported after the loop: 40 products on grid placements take one
            // finding, not 40 of the limited number.
            ++it->second;
        } else {
            check_reference(arena, findings, name, placement, "ObjectPlacement",
                            "IFCLOCALPLACEMENT", "it is placed at the origin");
        }
        const StepValue shape = step::instance_attr(product, "Representation");
        check_reference(arena, findings, name, shape, "Representation", {}, "it has no geometry");
        if (!shape.is(StepValue::Reference)) continue;
        const auto definition = step::arena_resolve_id(arena, shape.reference_name());
        // An unresolved shape was already reported by the check above, so the walk just moves on
        // to the next product.
        if (!definition) continue;
        const StepValue list = step::instance_attr(*definition, "Representations");
        if (!list.is(StepValue::List)) continue;
        for (const StepValue& r : step::arena_values(arena, list.range())) {
            check_reference(arena, findings, name, r, "representation", {},
                            "that representation is left out");
            if (!r.is(StepValue::Reference)) continue;
            const auto representation = step::arena_resolve_id(arena, r.reference_name());
            if (!representation) continue;
            const StepValue items = step::instance_attr(*representation, "Items");
            if (items.is(StepValue::Absent)) {
                findings.add(
                    fmt::format("#{}: its representation #{} is an {}, not a "
                                "representation; it is left out",
                                name, r.reference_name(), step::entity_type_name(*representation)));
                continue;
            }
            if (!items.is(StepValue::List)) continue;
            if (items.range().count == 0)
                findings.add(
                    fmt::format("#{}: its representation #{} has no items; it draws "
                                "nothing",
                                name, r.reference_name()));
            // Items are reported under the representation's number, not the product's, because
            // that is the instance whose list holds the bad reference.
            for (const StepValue& item : step::arena_values(arena, items.range()))
                check_reference(arena, findings, r.reference_name(), item, "item", {},
                                "that item is left out");
        }
    }
    // The counts are final only here. For a count of 1 the wording turns singular: "1 product is
    // placed by an ...; it stays at the origin".
    for (const auto& [type, count] : other_kinds)
        findings.add(
            fmt::format("{} {} placed by an {}, which is read as no placement; {} at "
                        "the origin",
                        count, count == 1 ? "product is" : "products are", type,
                        count == 1 ? "it stays" : "they stay"));
}

// Each chain of PlacementRelTo walked once: a chain that comes back to a placement on it is a
// cycle, named by the placement where it closes.
void check_placement_chains(const EntityArena& arena, Findings& findings) {
    // A placement missing from the map has not been visited, OnPath belongs to the walk in
    // progress, and Done was settled by an earlier one.
    enum class Seen : std::uint8_t { OnPath, Done };
    std::unordered_map<std::uint64_t, Seen> seen;
    std::vector<std::uint64_t> path;
    for (const EntityRef start : step::arena_instances_of_type(arena, "IfcLocalPlacement")) {
        path.clear();
        std::optional<EntityRef> at = start;
        while (at) {
            const std::uint64_t name = instance_name(*at);
            const auto it = seen.find(name);
            // Stopping at a known placement means each is expanded once, however many chains share
            // it: a thousand placements under one parent look at that parent's own chain a single
            // time.
            if (it != seen.end()) {
                // OnPath marks come only from the current walk, so meeting one closes a cycle.
                // With #5 relative to #6, #6 to #7 and #7 to #6, the walk from #5 reports #6;
                // later starts at #6 and #7 find Done and stay silent.
                if (it->second == Seen::OnPath)
                    findings.add(
                        fmt::format("placement #{} is placed relative to itself through "
                                    "its PlacementRelTo chain; the chain is cut",
                                    name));
                break;
            }
            seen.emplace(name, Seen::OnPath);
            path.push_back(name);
            const StepValue rel = step::instance_attr(*at, "PlacementRelTo");
            check_reference(arena, findings, name, rel, "PlacementRelTo", "IFCLOCALPLACEMENT",
                            "it is placed relative to the origin");
            // Cleared before the parent is looked up, so that a missing or non-local parent ends
            // the loop. Otherwise the same placement would come round again, be found OnPath and
            // be reported as a cycle.
            at.reset();
            if (!rel.is(StepValue::Reference)) break;
            const auto next = step::arena_resolve_id(arena, rel.reference_name());
            if (next && step::entity_type_name(*next) == "IFCLOCALPLACEMENT") at = next;
        }
        // Has to run however the walk ended: a mark left OnPath would make the next chain that
        // reaches this placement look like a cycle.
        for (const std::uint64_t name : path) seen[name] = Seen::Done;
    }
}

// Whether the reference names an instance of one of the types; an unset value passes.
bool names_one_of(const EntityArena& arena, const StepValue& value,
                  std::initializer_list<std::string_view> types) {
    if (!value.is(StepValue::Reference)) return true;
    const auto entity = step::arena_resolve_id(arena, value.reference_name());
    if (!entity) return true;  // named by check_reference where it matters
    const std::string_view type = step::entity_type_name(*entity);
    return std::any_of(types.begin(), types.end(),
                       [&](std::string_view t) { return step::same_name_ignoring_case(type, t); });
}

// The parts of the placements that their readers take as unset when they name an instance of
// another kind: a local placement's RelativePlacement, an axis placement's Location, Axis and
// RefDirection.
void check_placement_parts(const EntityArena& arena, Findings& findings) {
    // Does the work of check_reference for attributes that accept several types; `wanted` is the
    // single type named in the sentence.
    const auto check = [&](EntityRef at, std::string_view attribute,
                           std::initializer_list<std::string_view> types, std::string_view wanted,
                           std::string_view outcome) {
        const StepValue v = step::instance_attr(at, attribute);
        if (!v.is(StepValue::Reference)) return;
        if (!step::arena_resolve_id(arena, v.reference_name())) {
            findings.add(fmt::format("#{}: its {} #{} names no instance; {}", instance_name(at),
                                     attribute, v.reference_name(), outcome));
        } else if (!names_one_of(arena, v, types)) {
            findings.add(fmt::format(
                "#{}: its {} #{} is an {}, not an {}; {}", instance_name(at), attribute,
                v.reference_name(),
                step::entity_type_name(*step::arena_resolve_id(arena, v.reference_name())), wanted,
                outcome));
        }
    };
    // Both the 2D and the 3D form pass, since ifc_axis_placement reads either; the sentence names
    // only the 3D one.
    for (const EntityRef p : step::arena_instances_of_type(arena, "IfcLocalPlacement"))
        check(p, "RelativePlacement", {"IFCAXIS2PLACEMENT3D", "IFCAXIS2PLACEMENT2D"},
              "IFCAXIS2PLACEMENT3D", "it is placed at its parent's origin");
    // The same three attributes are asked of each type. Where a type lacks one, such as Axis on
    // the 2D placement, no reference comes back and the check passes.
    for (const char* type : {"IfcAxis2Placement3D", "IfcAxis2Placement2D", "IfcAxis1Placement"}) {
        for (const EntityRef p : step::arena_instances_of_type(arena, type)) {
            check(p, "Location", {"IFCCARTESIANPOINT"}, "IFCCARTESIANPOINT", "the origin is taken");
            check(p, "Axis", {"IFCDIRECTION"}, "IFCDIRECTION", "the default axis is taken");
            check(p, "RefDirection", {"IFCDIRECTION"}, "IFCDIRECTION",
                  "the default direction is taken");
        }
    }
}

// Instances written with more or fewer attributes than their type has: the missing ones read
// as unset, the extra ones are not read. One sentence per type and count.
void check_attribute_counts(const EntityArena& arena, Findings& findings) {
    struct Group {
        std::uint64_t first = 0;
        std::size_t count = 0;
    };
    // Keyed by type and by the number of values given, so one type written with two different
    // wrong counts makes two groups. The ordered map also fixes the order of the sentences.
    std::map<std::pair<std::uint32_t, std::uint32_t>, Group> groups;
    arena.instances.for_each([&](std::size_t, const step::InstanceRecord& r) {
        // Complex instances and types beyond the name table have no single expected count to
        // compare with, so they are left out.
        if (r.complex || r.type_id >= arena.attribute_names.size()) return;
        const step::AttributeNames& names = arena.attribute_names[r.type_id];
        if (!names || names->size() == r.value_count) return;
        Group& g = groups[{r.type_id, r.value_count}];
        // The count is 0 only for the first member of a group, so its number is kept as the
        // example to show.
        if (g.count++ == 0) g.first = r.id;
    });
    for (const auto& [key, g] : groups) {
        // Safe to dereference, because types without attribute names never got into a group.
        const std::size_t wanted = arena.attribute_names[key.first]->size();
        const std::uint32_t given = key.second;
        // Three IFCLOCALPLACEMENT instances with one value each, the first being #20, give "#20
        // and 2 more are each an IFCLOCALPLACEMENT of 1 attribute where the type has 2; the
        // missing ones read as unset".
        findings.add(fmt::format(
            "#{}{} {} an {} of {} attribute{} where the type has {}; {}", g.first,
            g.count > 1 ? fmt::format(" and {} more", g.count - 1) : std::string(),
            g.count > 1 ? "are each" : "is", arena.type_names[key.first], given,
            given == 1 ? "" : "s", wanted,
            given < wanted ? "the missing ones read as unset" : "the extra ones are not read"));
    }
}

}  // namespace

std::vector<std::string> check_ifc_references(const EntityArena& arena) {
    Findings findings;
    // The order of the checks decides what is listed when the limit is reached, as later findings
    // are then only counted. Repeated names come first; they also affect which instance the
    // references in the later checks resolve to.
    check_repeated_names(arena, findings);
    check_products(arena, findings);
    check_placement_chains(arena, findings);
    check_placement_parts(arena, findings);
    check_attribute_counts(arena, findings);
    return findings.take();
}

}  // namespace quillmont::ifc
