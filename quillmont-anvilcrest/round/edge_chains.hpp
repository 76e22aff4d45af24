#pragma once
// Rounding (or bevelling) a set of straight edges and open arcs of a solid in one pass: a band
// face per edge, closed against the face it runs into where it ends alone, joined to its
// neighbours where bands meet; every face a band touches is rebuilt with the band's rails in
// its boundary, every other face copied.

#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> round_edge_chains(const TrimmedBrep& solid,
                                            const std::vector<SolidEdge>& edges, double value,
                                            bool chamfer);

}  // namespace quillmont::anvilcrest
