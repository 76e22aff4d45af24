#pragma once
// Which opening elements void which host elements, with the product records of the openings.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quillmont-ifc/structure/products.hpp"

namespace quillmont::ifc {

struct VoidRelations {
    // Host to its openings in relation order; names as written, not resolved.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> openings_of_host;
    std::unordered_map<std::uint64_t, IfcProductRecord> opening_products;
};

// The products are read again only when the file has a relation to read them for; a caller
// that holds them already passes them, and the openings' records are copied from there.
VoidRelations read_void_relations(
    const EntityArena& arena,
    const std::unordered_map<std::uint64_t, IfcProductRecord>* products = nullptr);

}  // namespace quillmont::ifc
