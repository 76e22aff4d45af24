#include "quillmont-ifc/structure/void_relations.hpp"

#include <unordered_set>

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
        if (openings.contains(p.instance))
            out.opening_products.insert_or_assign(p.instance, std::move(p));
    }
    return out;
}

}  // namespace quillmont::ifc
