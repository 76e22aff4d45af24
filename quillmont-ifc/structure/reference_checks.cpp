#include "quillmont-ifc/structure/reference_checks.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step/model.hpp"

namespace quillmont::ifc {

namespace {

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
    std::vector<std::uint64_t> order;
    const std::size_t n = arena.instances.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t id = arena.instances[i].id;
        const auto index = arena.id_index.find(id);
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
    if (!value.is(StepValue::Reference)) return;
    const std::uint64_t target = value.reference_name();
    const auto entity = step::arena_resolve_id(arena, target);
    if (!entity) {
        findings.add(fmt::format("#{}: its {} #{} names no instance; {}", owner, attribute, target,
                                 outcome));
    } else if (!wanted.empty() &&
               !step::same_name_ignoring_case(step::entity_type_name(*entity), wanted)) {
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
    std::vector<std::pair<std::string, std::uint64_t>> other_kinds;
    for (const EntityRef product : step::arena_instances_of_kind(arena, "IfcProduct")) {
        const std::uint64_t name = instance_name(product);
        const StepValue placement = step::instance_attr(product, "ObjectPlacement");
        const auto placed = placement.is(StepValue::Reference)
                                ? step::arena_resolve_id(arena, placement.reference_name())
                                : std::nullopt;
        if (placed && is_other_object_placement(step::entity_type_name(*placed))) {
            const std::string type(step::entity_type_name(*placed));
            auto it = std::find_if(other_kinds.begin(), other_kinds.end(),
                                   [&](const auto& k) { return k.first == type; });
            if (it == other_kinds.end()) it = other_kinds.insert(other_kinds.end(), {type, 0});
            ++it->second;
        } else {
            check_reference(arena, findings, name, placement, "ObjectPlacement",
                            "IFCLOCALPLACEMENT", "it is placed at the origin");
        }
        const StepValue shape = step::instance_attr(product, "Representation");
        check_reference(arena, findings, name, shape, "Representation", {}, "it has no geometry");
        if (!shape.is(StepValue::Reference)) continue;
        const auto definition = step::arena_resolve_id(arena, shape.reference_name());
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
            if (!items.is(StepValue::List)) continue;
            for (const StepValue& item : step::arena_values(arena, items.range()))
                check_reference(arena, findings, r.reference_name(), item, "item", {},
                                "that item is left out");
        }
    }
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
    enum class Seen : std::uint8_t { OnPath, Done };
    std::unordered_map<std::uint64_t, Seen> seen;
    std::vector<std::uint64_t> path;
    for (const EntityRef start : step::arena_instances_of_type(arena, "IfcLocalPlacement")) {
        path.clear();
        std::optional<EntityRef> at = start;
        while (at) {
            const std::uint64_t name = instance_name(*at);
            const auto it = seen.find(name);
            if (it != seen.end()) {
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
            at.reset();
            if (!rel.is(StepValue::Reference)) break;
            const auto next = step::arena_resolve_id(arena, rel.reference_name());
            if (next && step::entity_type_name(*next) == "IFCLOCALPLACEMENT") at = next;
        }
        for (const std::uint64_t name : path) seen[name] = Seen::Done;
    }
}

}  // namespace

std::vector<std::string> check_ifc_references(const EntityArena& arena) {
    Findings findings;
    check_repeated_names(arena, findings);
    check_products(arena, findings);
    check_placement_chains(arena, findings);
    return findings.take();
}

}  // namespace quillmont::ifc
