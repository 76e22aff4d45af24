#pragma once
// The face-editing operations behind the shell, thicken and merge-flush exports: the operation
// tolerance checked first, the kernel call, the result as a new solid with the input's name and
// the colours carried by geometry.

#include <cstdint>
#include <span>

#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

AbiResult<AbiSolid> abi_shell(const AbiSolid& solid, double thickness,
                              std::span<const std::uint32_t> open_faces, double tolerance,
                              ProgressSink& progress);
AbiResult<AbiSolid> abi_thicken(const AbiSolid& sheet, double thickness, double tolerance,
                                ProgressSink& progress);
// Never fails: a solid with nothing to merge comes back with its faces and colours.
AbiResult<AbiSolid> abi_merge_flush(const AbiSolid& solid);

// A face on a cylinder, cone, sphere or torus changes its radius and the flush faces are merged;
// any other face is raised into a prism joined to the solid or cut from it.
AbiResult<AbiSolid> abi_push_pull(const AbiSolid& solid, std::uint32_t face, double distance,
                                  double tolerance, ProgressSink& progress);
// The faces one after another, each found again by its geometry in the solid before it.
AbiResult<AbiSolid> abi_push_pull_faces(const AbiSolid& solid, std::span<const std::uint32_t> faces,
                                        double distance, double tolerance, ProgressSink& progress);

// The kept faces keep their colours, in order.
AbiResult<AbiSolid> abi_drop_faces(const AbiSolid& solid, std::span<const std::uint32_t> faces);
AbiResult<AbiSolid> abi_face_sheet(const AbiSolid& solid, std::uint32_t face);
// A planar one-face sheet of the profile placed by frame (12 numbers), uncoloured.
AbiResult<AbiSolid> abi_face(const AbiProfile& profile, const double* frame, std::size_t count);

}  // namespace quillmont::anvilcrest
