#pragma once
// Property sets and element quantities attached through IfcRelDefinesByProperties, as
// attribute entries "Set.Property" filed under each related object.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quillmont-ifc/structure/values.hpp"

namespace quillmont::ifc {

// Entries are appended in relation order, never merged: two relations that give an object the
// same key give it two entries.
using RelatedAttributes = std::unordered_map<std::uint64_t, std::vector<AttributeEntry>>;

RelatedAttributes read_ifc_property_sets(const EntityArena& arena);

}  // namespace quillmont::ifc
