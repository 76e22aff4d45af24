#pragma once
// A solid split in two by a plane or a tool, and a sheet trimmed by a closed solid, through the
// boolean driver: a plane (or a flat sheet, which stands for its whole plane) cuts with a block
// that covers one side of it, a closed tool cuts the solid into the parts outside and inside it.
// The pieces come back one body per lump, the positive side (or the outside) first.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/stage_progress.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

// One side of a cut: an error, nothing (the side is empty) or its body.
using SplitHalf = std::variant<KernelError, std::monostate, TrimmedBrep>;

// Side 0 keeps the part the frame's z axis points to, side 1 the rest.
SplitHalf split_by_half_space(const TrimmedBrep& body, const Frame& frame, int side,
                              double tolerance, ProgressSink& progress);

KernelResult<std::vector<TrimmedBrep>> split_halves_to_lumps(SplitHalf first, SplitHalf second,
                                                             std::string_view cutter);

// None for a closed solid; the plane of a flat tool; an error for a curved or empty sheet.
KernelResult<std::optional<Frame>> tool_is_planar(const TrimmedBrep& tool);

KernelResult<std::vector<TrimmedBrep>> split_solid_by_plane(const TrimmedBrep& body,
                                                            const Frame& frame, double tolerance,
                                                            ProgressSink& progress);

KernelResult<std::vector<TrimmedBrep>> split_solid_by_tool(const TrimmedBrep& body,
                                                           const TrimmedBrep& tool,
                                                           double tolerance,
                                                           ProgressSink& progress);

// The faces of the sheet inside the tool (inside not 0) or outside it.
KernelResult<TrimmedBrep> trim_sheet(const TrimmedBrep& sheet, const TrimmedBrep& tool,
                                     std::uint8_t inside, double tolerance, ProgressSink& progress);

}  // namespace quillmont::anvilcrest
