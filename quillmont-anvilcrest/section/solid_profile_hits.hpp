#pragma once
// Where a profile placed in space by a frame meets a solid: points where its curves cross or
// touch a face, stretches where a curve lies on a face, and, on a closed manifold solid, the
// pieces into which those places cut the profile, each inside or outside the solid. Candidates
// come from the solid's mesh; every hit is located on the exact face surface. Reports the
// stages "mesh", "cull", "hits" and "pieces".

#include <cstdint>
#include <optional>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/profile/profile_hits.hpp"
#include "quillmont-brep/stage_progress.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

// Errors: DegenerateDimension (tolerance), Intersect (no faces, meshes to nothing),
// DegenerateProfile (no segments), InvalidSegment (a spline that does not evaluate).
KernelResult<HitsResult> solid_profile_hits(const TrimmedBrep& body, const Profile& profile,
                                            const Frame& frame, double tolerance,
                                            ProgressSink& progress);

// Piece index as a profile of its own (no holes); none past the pieces.
std::optional<Profile> hits_piece_profile(const HitsResult& result, std::uint64_t index);

}  // namespace quillmont::anvilcrest
