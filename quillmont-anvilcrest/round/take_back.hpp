#pragma once
// Taking a round or chamfer back (unfillet, unchamfer) or making it again at another size
// (refillet, rechamfer), starting from one face of it: recognition finds and removes it, and
// the restored sharp edges, found again in the new solid's edge list, are rounded again.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/recognition_records.hpp"

namespace quillmont::anvilcrest {

// The merge of flush faces run on the taken-back solid (none: nothing merged). It lives in the
// face-editing layer above this one, which hands it in; without it the faces that meet flush
// again stay apart.
using FlushMerge = std::function<std::optional<TrimmedBrep>(const TrimmedBrep&)>;

KernelResult<TrimmedBrep> refillet(const TrimmedBrep& solid, std::uint64_t face, double radius,
                                   const FlushMerge& merge = {});
KernelResult<TrimmedBrep> unfillet(const TrimmedBrep& solid, std::uint64_t face,
                                   const FlushMerge& merge = {});
KernelResult<TrimmedBrep> rechamfer(const TrimmedBrep& solid, std::uint64_t face, double distance,
                                    const FlushMerge& merge = {});
KernelResult<TrimmedBrep> unchamfer(const TrimmedBrep& solid, std::uint64_t face,
                                    const FlushMerge& merge = {});

// The edge numbers, ascending, of the edges that lie on one of the restored circles, or on a
// restored line within the stretch its band ran along: an edge that merely lies on the same
// line elsewhere on the solid never bordered the round and is left alone.
std::vector<std::uint64_t> find_edges_on_carriers(const TrimmedBrep& solid,
                                                  const RoundTakeBack& taken);

}  // namespace quillmont::anvilcrest
