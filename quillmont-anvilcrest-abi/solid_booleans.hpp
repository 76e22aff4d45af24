#pragma once
// The operations behind the boolean, split, trim and lump exports: argument checks in order, one
// kernel call, and the result as a new solid or a message that starts with the operation name.

#include <cstdint>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

// code: 0 join, 1 cut, 2 common, 3 split_sheet.
AbiResult<AbiSolid> abi_boolean(const AbiSolid& a, const AbiSolid& b, std::uint8_t code,
                                double tolerance, ProgressSink& progress, std::string_view op);
AbiResult<AbiSolid> abi_join(const AbiSolid& a, const AbiSolid& b, double tolerance,
                             ProgressSink& progress);
AbiResult<AbiSolid> abi_cut(const AbiSolid& a, const AbiSolid& b, double tolerance,
                            ProgressSink& progress);
AbiResult<AbiSolid> abi_common(const AbiSolid& a, const AbiSolid& b, double tolerance,
                               ProgressSink& progress);
AbiResult<AbiSolid> abi_split_sheet(const AbiSolid& sheet, const AbiSolid& solid, double tolerance,
                                    ProgressSink& progress);

// Every piece is one lump of the result, in the kernel's order.
AbiResult<AbiSolid> abi_split(const AbiSolid& solid, const AbiSolid& tool, double tolerance,
                              ProgressSink& progress);
AbiResult<AbiSolid> abi_split_by_plane(const AbiSolid& solid, const double* frame,
                                       std::size_t count, double tolerance, ProgressSink& progress);
AbiResult<AbiSolid> abi_trim(const AbiSolid& sheet, const AbiSolid& tool, bool inside,
                             double tolerance, ProgressSink& progress);

std::uint32_t abi_lump_count(const AbiSolid& solid);
AbiResult<AbiSolid> abi_lump(const AbiSolid& solid, std::uint32_t index);

}  // namespace quillmont::anvilcrest
