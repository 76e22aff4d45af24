#pragma once
// The round operations behind the fillet, chamfer and take-back exports: the tolerance check,
// the edge numbers widened for the kernel, and the result as a new solid that keeps the input's
// name and, where its faces survive, their colours.

#include <cstdint>
#include <span>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

AbiResult<AbiSolid> abi_fillet(const AbiSolid& solid, std::span<const std::uint32_t> edges,
                               double radius, double tolerance, ProgressSink& progress);
AbiResult<AbiSolid> abi_chamfer(const AbiSolid& solid, std::span<const std::uint32_t> edges,
                                double distance, double tolerance);
AbiResult<AbiSolid> abi_refillet(const AbiSolid& solid, std::uint32_t face, double radius,
                                 double tolerance);
AbiResult<AbiSolid> abi_rechamfer(const AbiSolid& solid, std::uint32_t face, double distance,
                                  double tolerance);
AbiResult<AbiSolid> abi_unfillet(const AbiSolid& solid, std::uint32_t face);
AbiResult<AbiSolid> abi_unchamfer(const AbiSolid& solid, std::uint32_t face);

}  // namespace quillmont::anvilcrest
