#pragma once
// The display name of a shape representation.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "quillmont-step/model.hpp"

namespace quillmont::step {

using KnownNames = std::unordered_map<std::uint64_t, std::string>;

// A known name, else its own name unless blank or "none", else its first named item, else
// "#" and the instance name.
std::string representation_name(const KnownNames& known, const EntityArena& arena,
                                std::uint64_t id);

}  // namespace quillmont::step
