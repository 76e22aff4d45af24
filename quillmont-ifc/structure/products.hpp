#pragma once
// The products of an IFC file that have a shape, with their placements, names and shape
// representations, and the classes of entity type that the reader treats apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

struct IfcRepresentationRecord {
    std::vector<std::uint64_t> items;  // the references of Items, in list order
    std::optional<std::string> identifier;
    std::optional<std::string> type;
    std::uint64_t instance = 0;
};

struct IfcProductRecord {
    bool has_placement = false;
    std::uint64_t placement = 0;
    std::string type_name;  // as the arena holds it
    std::vector<IfcRepresentationRecord> representations;
    std::optional<std::string> global_id;
    std::optional<std::string> name;
    std::uint64_t instance = 0;
    std::uint64_t representation = 0;  // the product definition shape
};

// One record per IfcProduct (any subtype) whose Representation is a reference, in instance
// order. Fails only when no schema is bound (empty text) or the bound schema has no IfcProduct
// (the schema's name, "<unknown>" when it has none); per-product problems give empty fields.
tl::expected<std::vector<IfcProductRecord>, std::string> read_ifc_products(
    const EntityArena& arena);

// The representations of a product definition shape's Representations list that resolve.
std::vector<IfcRepresentationRecord> read_ifc_representations(const EntityArena& arena,
                                                              step::ValueSpan representations);

// The first representation identified "body" (any case), or null.
const IfcRepresentationRecord* body_representation(const IfcProductRecord& product);

enum class IfcProductClass : std::uint8_t {
    Element = 0,
    Spatial = 1,
    Opening = 2,
    Annotation = 3,
    Virtual = 4
};

// By the type name upper-cased: spatial structure, openings and voiding features, annotations
// and grids, virtual elements; everything else (IfcSite included) is an element.
IfcProductClass ifc_product_class(std::string_view type_name);

}  // namespace quillmont::ifc
