#pragma once
// Rounding (or bevelling) a full circular edge between a plane cap and a cylinder or cone wall:
// a torus (or cone) band all the way round, the cap cut back to a new circle and the wall's rim
// points moved to theirs. The rim's faces are found again by geometry on the current solid, so
// earlier rims may have renumbered them.

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> round_rim(const TrimmedBrep& solid, const SolidEdge& rim, double value,
                                    bool chamfer);

}  // namespace quillmont::anvilcrest
