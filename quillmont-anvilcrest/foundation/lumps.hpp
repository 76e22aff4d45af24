#pragma once
// The lumps of a body (its pieces that share no edge) and one body per lump.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

// Lumps ordered by their lowest face, each listing its faces in ascending order. Faces that only
// touch at a vertex are in different lumps.
std::vector<std::vector<std::uint64_t>> solid_lumps(const TrimmedBrep& body);

// One body per lump, in the order of solid_lumps; a body of at most one lump is copied whole.
std::vector<TrimmedBrep> solids_per_lump(const TrimmedBrep& body);

// A copy of the body made only of the listed faces (ascending, in range); the geometry the
// other faces used stays in the lists but nothing refers to it.
TrimmedBrep body_of_faces(const TrimmedBrep& body, std::span<const std::uint64_t> faces);

}  // namespace quillmont::anvilcrest
