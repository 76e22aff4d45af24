#pragma once
// Taking a round or chamfer back (unfillet, unchamfer) or making it again at another size
// (refillet, rechamfer), starting from one face of it: recognition finds and removes it, and
// the restored sharp edges, found again in the new solid's edge list, are rounded again.

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/recognition_records.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> refillet(const TrimmedBrep& solid, std::uint64_t face, double radius);
KernelResult<TrimmedBrep> unfillet(const TrimmedBrep& solid, std::uint64_t face);
KernelResult<TrimmedBrep> rechamfer(const TrimmedBrep& solid, std::uint64_t face, double distance);
KernelResult<TrimmedBrep> unchamfer(const TrimmedBrep& solid, std::uint64_t face);

// The edge numbers, ascending, of the edges that lie on one of the restored circles, or on a
// restored line within the stretch its band ran along: an edge that merely lies on the same
// line elsewhere on the solid never bordered the round and is left alone.
std::vector<std::uint64_t> find_edges_on_carriers(const TrimmedBrep& solid,
                                                  const RoundTakeBack& taken);

}  // namespace quillmont::anvilcrest
