#pragma once
// Every representation and representation item that a switched-off presentation layer with
// style covers, directly or through the representations and mapped items below it.

#include <cstdint>
#include <unordered_set>

#include "quillmont-ifc/structure/attr_readers.hpp"

namespace quillmont::ifc {

// Instance names as written in references, inserted before they are resolved.
using HiddenItems = std::unordered_set<std::uint64_t>;

// Items more than this many steps below an assigned item are neither inserted nor followed.
inline constexpr std::uint32_t kHiddenDepthLimit = 8;

HiddenItems read_hidden_layers(const EntityArena& arena);
// Inserts the name and descends into its Items and, for a mapped item, its mapped
// representation; a name already in the set is not visited again.
void hide_item(const EntityArena& arena, std::uint64_t name, std::uint32_t depth,
               HiddenItems& hidden);

}  // namespace quillmont::ifc
