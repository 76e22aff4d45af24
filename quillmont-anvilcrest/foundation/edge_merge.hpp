#pragma once
// Edge merging: the builder makes one edge per loop side, so a curved boundary sampled into
// many short sides arrives as many small edges on one space curve. Where exactly two compatible
// edges meet and the boundary runs straight on through the vertex in every face's parameter
// space, the vertex is dropped, the edges united, and their trims, point lists and straight
// parameter lines joined. A closed chain keeps two vertices, so no merged edge is a loop.

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

// Per trim: its start and end vertex id in loop direction.
using VertexPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Never fails: a body whose pairs do not match its trims comes back unchanged.
TrimmedBrep merge_edges(TrimmedBrep body, const VertexPairs& vertex_pairs);

}  // namespace quillmont::anvilcrest
