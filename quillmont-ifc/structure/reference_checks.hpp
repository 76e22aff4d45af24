#pragma once
// Faults of a file's structure that the reading otherwise passes over in silence: instance
// names given twice, products whose placement or shape names no instance or an instance of
// another kind, representations without items, local placements placed relative to themselves,
// placements whose parts are of another kind, and instances written with more or fewer attributes
// than their type has. The reading goes on as before (the later of two instances is the one read, a
// placement that is not a local placement is the identity, a cycle ends at the depth limit, a
// missing attribute is unset); these say so.

#include <string>
#include <vector>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

// Each finding once, in instance order; at most kMaxReferenceFindings of them and then one
// sentence with the count of the rest.
inline constexpr std::size_t kMaxReferenceFindings = 64;
std::vector<std::string> check_ifc_references(const EntityArena& arena);

}  // namespace quillmont::ifc
