#pragma once
// Where the boundaries of two solids meet: the intersection as chains of points (with their
// exact curve where one is known) and the regions where a face of one lies on a face of the
// other. Both bodies are meshed, near triangle pairs sorted by face pair, each face pair culled
// (cross, overlap or nothing), crossing pairs traced into chains, the chains snapped onto the
// exact surfaces and finally given their curves; each stage reports its progress.

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/section/chain_builder.hpp"
#include "quillmont-anvilcrest/section/meshed_solid.hpp"
#include "quillmont-brep/stage_progress.hpp"
#include "quillmont-brep/trimmed_brep.hpp"

namespace quillmont::anvilcrest {

struct SectionOverlap {
    std::vector<std::vector<Vec3>> rings;  // a's face's boundary runs first, then b's
    std::uint32_t face_a = 0;
    std::uint32_t face_b = 0;
};

struct SectionResult {
    std::vector<SectionChain> chains;
    std::vector<SectionOverlap> overlaps;
};

// 1e-9 × the larger root-box diagonal of the two meshes: the welding distance beside the
// caller's tolerance.
double model_epsilon_of(const MeshedSolid& a, const MeshedSolid& b);

KernelResult<SectionResult> intersect_solids(const TrimmedBrep& a, const TrimmedBrep& b,
                                             double tolerance, ProgressSink& progress);

}  // namespace quillmont::anvilcrest
