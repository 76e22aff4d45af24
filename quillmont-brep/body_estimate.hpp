#pragma once
// How many triangles a body would roughly mesh into, without meshing it: the faces' boundaries
// are sampled through the same trim jobs as meshing, then each face's grid is sized.

#include <cstdint>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont {

// Saturates at the largest u64; 0 for a body without meshable faces. max_size 0: no limit.
std::uint64_t brep_triangle_estimate(const TrimmedBrep& body, double tolerance, double max_size);

}  // namespace quillmont
