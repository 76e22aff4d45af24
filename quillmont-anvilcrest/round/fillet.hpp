#pragma once
// Fillets and chamfers of chosen edges: the edge numbers index the solid's edge list, the
// choice grows along edges that run on smoothly, straight edges and open arcs are rounded in
// one pass and full circular rims one after the other on the result.

#include <cstdint>
#include <span>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> fillet_edges(const TrimmedBrep& solid,
                                       std::span<const std::uint64_t> edges, double value,
                                       bool chamfer);
KernelResult<TrimmedBrep> fillet(const TrimmedBrep& solid, std::span<const std::uint64_t> edges,
                                 double radius);
KernelResult<TrimmedBrep> chamfer(const TrimmedBrep& solid, std::span<const std::uint64_t> edges,
                                  double distance);

}  // namespace quillmont::anvilcrest
