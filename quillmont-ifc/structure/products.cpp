/*
 * Copies the products that have a shape out of the arena into plain records, and sorts entity
 * types into classes by name. Each product is followed to its definition shape, whose
 * Representations list goes through read_ifc_representations; body_representation then picks from
 * the finished record. Records refer to other instances by number, so whoever uses a placement or
 * an item has to resolve it in the arena again.
 */
#include "quillmont-ifc/structure/products.hpp"

#include <array>

#include "quillmont-express/model.hpp"
#include "quillmont-step-resources/placement.hpp"

namespace quillmont::ifc {

namespace {

// Makes an owned copy, so the record's texts do not depend on the arena's storage.
std::optional<std::string> attr_text(EntityRef entity, std::string_view name) {
    const auto text = step::instance_attr_text(entity, name);
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Shifts only a to z, by 32 ('c', 99, becomes 'C', 67); other bytes pass unchanged and no locale
// plays a part.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

}  // namespace

std::vector<IfcRepresentationRecord> read_ifc_representations(const EntityArena& arena,
                                                              step::ValueSpan representations) {
    std::vector<IfcRepresentationRecord> out;
    out.reserve(representations.size());
    for (const StepValue& v : representations) {
        // Skipped entries leave no gap, so a position in the result need not match the position in
        // the list; the record's instance field tells which representation it is.
        if (!v.is(StepValue::Reference)) continue;
        const auto rep = step::arena_resolve_id(arena, v.reference_name());
        if (!rep) continue;
        IfcRepresentationRecord record;
        record.identifier = attr_text(*rep, "RepresentationIdentifier");
        record.type = attr_text(*rep, "RepresentationType");
        const StepValue items = step::instance_attr(*rep, "Items");
        // Without an Items list the record is still kept, with no items.
        if (items.is(StepValue::List)) {
            for (const StepValue& e : step::arena_values(arena, items.range())) {
                if (e.is(StepValue::Reference)) record.items.push_back(e.reference_name());
            }
        }
        record.instance = v.reference_name();
        out.push_back(std::move(record));
    }
    return out;
}

tl::expected<std::vector<IfcProductRecord>, std::string> read_ifc_products(
    const EntityArena& arena) {
    if (!arena.schema) return tl::unexpected(std::string());
    // An error here lets the caller tell an unsuitable schema from a file without products, which
    // gives an empty list.
    if (!arena.schema->find_entity(0, "IfcProduct"))
        return tl::unexpected(arena.schema_name.value_or("<unknown>"));
    std::vector<IfcProductRecord> out;
    for (const EntityRef product : step::arena_instances_of_kind(arena, "IfcProduct")) {
        const StepValue representation = step::instance_attr(product, "Representation");
        if (!representation.is(StepValue::Reference)) continue;
        IfcProductRecord record;
        record.type_name = std::string(step::entity_type_name(product));
        record.global_id = attr_text(product, "GlobalId");
        record.name = attr_text(product, "Name");
        const StepValue placement = step::instance_attr(product, "ObjectPlacement");
        if (placement.is(StepValue::Reference)) {
            // The flag is what tells a placement from none, as the number stays 0 otherwise. The
            // reference is not resolved here, so it may name no instance.
            record.has_placement = true;
            record.placement = placement.reference_name();
        }
        // When the shape does not resolve, the product is still recorded, with its representation
        // number set and its list of representations empty.
        if (const auto shape = step::arena_resolve_id(arena, representation.reference_name())) {
            const StepValue list = step::instance_attr(*shape, "Representations");
            if (list.is(StepValue::List))
                record.representations =
                    read_ifc_representations(arena, step::arena_values(arena, list.range()));
        }
        record.instance = instance_name(product);
        record.representation = representation.reference_name();
        out.push_back(std::move(record));
    }
    return out;
}

// The pointer leads into the product's own vector, so it holds only while that product lives and
// its representations are not changed.
const IfcRepresentationRecord* body_representation(const IfcProductRecord& product) {
    for (const IfcRepresentationRecord& r : product.representations) {
        if (r.identifier && step::same_name_ignoring_case(*r.identifier, "body")) return &r;
    }
    return nullptr;
}

// Names are compared whole, without a walk up the schema: IfcSpace becomes IFCSPACE and is
// Spatial, but a subtype that is not listed is an Element. A type that needs other treatment must
// therefore be named here itself.
IfcProductClass ifc_product_class(std::string_view type_name) {
    const std::string name = upper_ascii(type_name);
    static constexpr std::array<std::string_view, 6> kSpatial = {"IFCSPACE",
                                                                 "IFCBUILDING",
                                                                 "IFCBUILDINGSTOREY",
                                                                 "IFCSPATIALZONE",
                                                                 "IFCEXTERNALSPATIALELEMENT",
                                                                 "IFCSPATIALSTRUCTUREELEMENT"};
    for (const std::string_view s : kSpatial) {
        if (name == s) return IfcProductClass::Spatial;
    }
    if (name == "IFCOPENINGELEMENT" || name == "IFCOPENINGSTANDARDCASE" ||
        name == "IFCVOIDINGFEATURE")
        return IfcProductClass::Opening;
    if (name == "IFCANNOTATION" || name == "IFCGRID") return IfcProductClass::Annotation;
    if (name == "IFCVIRTUALELEMENT") return IfcProductClass::Virtual;
    return IfcProductClass::Element;
}

}  // namespace quillmont::ifc
