#pragma once
// Push-pull of one face along its outward normal: a planar face's sheet is raised into a prism
// that is joined to the solid (positive distance) or cut from it, a face on a cylinder, cone,
// sphere or torus changes its radius; the faces that came out flush are merged afterwards.

#include <cstdint>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/stage_progress.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest::flush {

KernelResult<TrimmedBrep> push_pull_face(const TrimmedBrep& body, std::uint64_t face,
                                         double distance, double tolerance, ProgressSink& progress);

}  // namespace quillmont::anvilcrest::flush
