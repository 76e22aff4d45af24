#pragma once
// Solids written out: as one OCCT BRep text document, every body at the identity placement.

#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"

namespace quillmont::anvilcrest {

// The writer's refusals come back as "brep: " and its message.
AbiResult<std::string> abi_brep(const std::vector<const AbiSolid*>& solids);

}  // namespace quillmont::anvilcrest
