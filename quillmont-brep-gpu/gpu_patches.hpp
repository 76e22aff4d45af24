#pragma once
// B-rep bodies as GPU surface patches: one patch per face, the face's surface in a form a
// shader evaluates and its trim loops in that surface's parameter plane.
//
// With QUILLMONT_SURFACE_WHY set, every refused body and skipped face writes one line to
// standard error saying why.

#include <optional>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"

namespace quillmont {

// The patches in face order, faces whose loops enclose no area left out. None when a face has
// no readable surface, a NURBS surface of degree above 7 or loops that cannot be built, and
// when no face yields a patch; never an empty list. Loops are built with a tenth of the
// tolerance; the patches store the tolerance as given.
std::optional<std::vector<GpuSurfacePatch>> brep_to_gpu_patches(const TrimmedBrep& body,
                                                                double tolerance);

}  // namespace quillmont
