#pragma once
// Finding again, from the geometry alone, the round or chamfer that a picked face belongs to:
// bands, balls and rim tori of one radius, or flat bevels, corner patches and cone bevels of
// one setback. Recognition measures it, works out the sharp edges and corners it replaced, and
// has the solid rebuilt with it taken back.

#include <cstdint>
#include <string_view>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/recognition_records.hpp"

namespace quillmont::anvilcrest {

// Failures are Refillet errors whose text starts with `name` and ": ".
KernelResult<RoundTakeBack> recognise_round(const TrimmedBrep& solid, std::uint64_t face,
                                            std::string_view name, bool chamfer, bool measure_only);

}  // namespace quillmont::anvilcrest
