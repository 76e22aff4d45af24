#pragma once
// The display name of a shape representation.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-step/model.hpp"

namespace quillmont::step {

// The text without white space of any script at either end.
using quillmont::trim_unicode_space;
// Nothing but white space (of any script) in the text.
bool is_blank(std::string_view text);

using KnownNames = std::unordered_map<std::uint64_t, std::string>;

// A known name, else its own name unless blank or "none", else its first named item, else
// "#" and the instance name.
std::string representation_name(const KnownNames& known, const EntityArena& arena,
                                std::uint64_t id);

}  // namespace quillmont::step
