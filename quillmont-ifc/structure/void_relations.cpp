/*
 * Builds the host-to-openings map from the direct void relations, then passes each host's openings
 * down to its aggregated parts, and last attaches the openings' product records. The order
 * matters, since both later steps look up what the first collected. A failed product read still
 * returns the relations.
 */
#include "quillmont-ifc/structure/void_relations.hpp"

#include <unordered_set>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

VoidRelations read_void_relations(
    const EntityArena& arena, const std::unordered_map<std::uint64_t, IfcProductRecord>* products) {
    VoidRelations out;
    std::unordered_set<std::uint64_t> openings;
    for (const EntityRef relation : step::arena_instances_of_type(arena, "IFCRELVOIDSELEMENT")) {
        const StepValue host = step::instance_attr(relation, "RelatingBuildingElement");
        const StepValue opening = step::instance_attr(relation, "RelatedOpeningElement");
        if (!host.is(StepValue::Reference) || !opening.is(StepValue::Reference)) continue;
        out.openings_of_host[host.reference_name()].push_back(opening.reference_name());
        openings.insert(opening.reference_name());
    }
    if (openings.empty()) return out;
    // The parts an element is made of (a wall of layers, say) are voided by its openings too:
    // the element often has no body of its own, only its parts have.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inherited;
    // Wholes are tested against the direct relations alone, because pairs are applied only after
    // this loop: a part with no openings of its own hands nothing to its own parts.
    for (const EntityRef relation : step::arena_instances_of_type(arena, "IFCRELAGGREGATES")) {
        const StepValue whole = step::instance_attr(relation, "RelatingObject");
        if (!whole.is(StepValue::Reference)) continue;
        if (!out.openings_of_host.contains(whole.reference_name())) continue;
        for (const std::uint64_t part : attr_refs(relation, "RelatedObjects")) {
            // An opening listed as a part is not voided by its siblings.
            if (part != whole.reference_name() && !openings.contains(part))
                inherited.emplace_back(part, whole.reference_name());
        }
    }
    // A file whose every part inherits every opening of a large whole would multiply them out.
    std::size_t budget = std::size_t{1} << 20;
    for (const auto& [part, whole] : inherited) {
        const std::vector<std::uint64_t> from = out.openings_of_host.at(whole);
        // Spending counts openings already in the part's list too. With 1000 openings in one
        // whole, 1048 parts leave 576 of the 1048576, so the next part ends the loop and later
        // pairs inherit nothing.
        if (from.size() > budget) break;
        budget -= from.size();
        std::vector<std::uint64_t>& list = out.openings_of_host[part];
        const std::unordered_set<std::uint64_t> own(list.begin(), list.end());
        for (const std::uint64_t o : from) {
            if (!own.contains(o)) list.push_back(o);
        }
    }
    if (products != nullptr) {
        for (const std::uint64_t o : openings) {
            if (const auto it = products->find(o); it != products->end())
                out.opening_products.emplace(o, it->second);
        }
        return out;
    }
    auto records = read_ifc_products(arena);
    if (!records) return out;
    for (IfcProductRecord& p : *records) {
        // For a repeated instance name the last record wins.
        if (openings.contains(p.instance))
            out.opening_products.insert_or_assign(p.instance, std::move(p));
    }
    return out;
}

}  // namespace quillmont::ifc
