#pragma once
// The BRep text writer entry: a scene's bodies (or surface patches), placed as the scene
// places their nodes, written as one OCCT BRep text document.

#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep-file/merge.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/scene/scene.hpp"

namespace quillmont::brep_file {

// One face per patch with a usable loop; trims carry their points in space and, where they
// have extent, a degree-1 NURBS curve through them. Never fails; the body may have no face.
TrimmedBrep body_from_patches(const std::vector<GpuSurfacePatch>& patches);

// Appends the point list (p, p) and a trim on it without curve or key; the trim's index.
std::uint64_t add_singular_trim(TrimmedBrep& body, const Vec3& p);

// The document text of every node that keeps surfaces, or the first refusal. A node with a
// body is written from the body itself (its edge curves, parameter curves and tolerances), and
// traced into surface patches at its edge-building tolerance only where the writer refuses the
// body as it is; a body that can be written neither way fails the whole write, naming its own
// refusal. A node without a body is written from its surface patches. With a total, the write
// sets it to the faces it is about to write and `done` to 0 first, and raises the total by the
// faces of a second round should it need one, so `done` only rises.
WriteResult<std::string> write_brep_document(const Scene& scene, const WriteProgress& progress = {},
                                             std::atomic<std::uint64_t>* total = nullptr);

// The scene saved as a .brep file: the text goes to a temporary file beside the target, which
// replaces the target only once it is complete, so a refused or failed save leaves an existing
// file as it was. The failure is one sentence: the writer's refusal, or the display text of the
// write error of the path.
tl::expected<void, std::string> save_brep_scene(const Scene& scene, const std::string& path,
                                                const WriteProgress& progress = {},
                                                std::atomic<std::uint64_t>* total = nullptr);

}  // namespace quillmont::brep_file
