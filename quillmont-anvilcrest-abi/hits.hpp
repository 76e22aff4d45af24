#pragma once
// Hit results as the host reads them: the kernel's hit records converted into flat records with
// a location on each side, kept behind one handle with the pieces (of a profile against a
// solid) and read item by item.

#include <cstdint>
#include <vector>

#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/profile/profile_hits.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

// On a profile: loop, segment and t, face -1. On a solid: face, u and v, loop = segment = -1.
struct HitLocation {
    std::int32_t loop = -1;
    std::int32_t segment = -1;
    double t = 0.0;
    std::int32_t face = -1;
    double u = 0.0;
    double v = 0.0;
};

struct HitRecord {
    std::uint8_t overlap = 0;
    std::uint8_t tangent = 0;
    double start[3] = {0, 0, 0};
    double end[3] = {0, 0, 0};
    HitLocation a_start, a_end, b_start, b_end;
};

struct PieceRecord {
    std::uint8_t inside = 0;
    HitLocation start, end;
};

struct ProfileHits {
    std::vector<HitRecord> hits;
    std::vector<PieceRecord> pieces;
    std::vector<HitPiece> kernel_pieces;
};

std::vector<HitRecord> convert_hits(const std::vector<CurveHit>& hits);
AbiResult<ProfileHits> abi_profile_hits(const AbiProfile& a, const AbiProfile& b, double tolerance);
// frame: 12 numbers (origin, x, y and z axes).
AbiResult<ProfileHits> abi_solid_profile_hits(const AbiSolid& solid, const AbiProfile& profile,
                                              const double* frame, double tolerance,
                                              ProgressSink& progress);
AbiResult<HitRecord> abi_hit(const ProfileHits& hits, std::uint32_t index);
AbiResult<PieceRecord> abi_hits_piece(const ProfileHits& hits, std::uint32_t index);
AbiResult<AbiProfile> abi_hits_piece_profile(const ProfileHits& hits, std::uint32_t index);

}  // namespace quillmont::anvilcrest
