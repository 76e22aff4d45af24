/*
 * Turns the kernel's hits, whose targets are variants, into flat records and hands them out by
 * index. Two entry points fill a ProfileHits, one for profile against profile and one for profile
 * against solid, and both go through convert_hits. The accessors at the end only check the index
 * and copy from that stored result, so nothing is computed again.
 */
#include "quillmont-anvilcrest-abi/hits.hpp"

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/section/solid_profile_hits.hpp"

namespace quillmont::anvilcrest {

namespace {

// Loop and segment numbers past i32 read as the largest i32: no profile a host can build has
// that many, and the record's field is signed.
std::int32_t narrow(std::uint64_t n) {
    // The limit itself passes unchanged, and 3000000000 comes out as 2147483647 instead of
    // wrapping to a negative number, which could be taken for the -1 that means "not on a
    // profile".
    return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(n);
}

HitLocation on_profile(const LoopPosition& p) {
    return HitLocation{narrow(p.loop), narrow(p.segment), p.t, -1, 0.0, 0.0};
}

// Exactly one side of the location is filled; the -1 values on the other tell the reader which
// kind of target it was.
HitLocation location_of(const HitTarget& target) {
    return std::visit(Overloaded{[](const HitTarget::OnProfile& p) { return on_profile(p.at); },
                                 [](const HitTarget::OnSolid& s) {
                                     return HitLocation{
                                         -1, -1, 0.0, static_cast<std::int32_t>(s.face), s.u, s.v};
                                 }},
                      target.kind);
}

}  // namespace

// Records keep the order of the kernel's hits, so an index into one list is valid for the other.
std::vector<HitRecord> convert_hits(const std::vector<CurveHit>& hits) {
    std::vector<HitRecord> out;
    out.reserve(hits.size());
    for (const CurveHit& h : hits) {
        HitRecord r;
        if (const auto* p = std::get_if<CurveHit::Point>(&h.kind)) {
            // A point hit is written as an overlap of no length: start equals end on both sides,
            // so a reader can use the same fields for either kind.
            r.overlap = 0;
            r.tangent = p->touch;
            for (int k = 0; k < 3; ++k) r.start[k] = r.end[k] = p->point[k];
            r.a_start = r.a_end = on_profile(p->at);
            r.b_start = r.b_end = location_of(p->target);
        } else {
            // std::get throws if the kind is neither a point nor an overlap. tangent keeps its
            // default of 0 for overlaps.
            const auto& o = std::get<CurveHit::Overlap>(h.kind);
            r.overlap = 1;
            for (int k = 0; k < 3; ++k) r.start[k] = o.start[k], r.end[k] = o.end[k];
            r.a_start = on_profile(o.from);
            r.a_end = on_profile(o.to);
            r.b_start = location_of(o.start_target);
            r.b_end = location_of(o.end_target);
        }
        out.push_back(r);
    }
    return out;
}

AbiResult<ProfileHits> abi_profile_hits(const AbiProfile& a, const AbiProfile& b,
                                        double tolerance) {
    // Both profiles are checked before the kernel sees a coordinate.
    if (!profile_is_finite(a.profile) || !profile_is_finite(b.profile))
        return abi_error("profile_hits: a profile is not finite");
    auto hits = profile_hits(a.profile, b.profile, tolerance);
    if (!hits) return abi_error(kernel_error_display(hits.error()));
    // Both piece lists stay empty for two profiles, so the piece accessors report every index as
    // out of range, with 0 pieces.
    return ProfileHits{convert_hits(*hits), {}, {}};
}

AbiResult<ProfileHits> abi_solid_profile_hits(const AbiSolid& solid, const AbiProfile& profile,
                                              const double* frame, double tolerance,
                                              ProgressSink& progress) {
    auto placed = read_frame(frame, 12, "solid_profile_hits");
    if (!placed) return tl::unexpected(placed.error());
    auto result = solid_profile_hits(*solid.body, profile.profile, *placed, tolerance, progress);
    if (!result) return abi_error(kernel_error_message(result.error(), "solid_profile_hits"));
    ProfileHits out;
    out.hits = convert_hits(result->hits);
    out.pieces.reserve(result->pieces.size());
    for (const HitPiece& piece : result->pieces)
        out.pieces.push_back(
            PieceRecord{piece.inside, on_profile(piece.from), on_profile(piece.to)});
    // Moved only after the loop above has read the pieces. Both lists share one numbering, so an
    // index names the same piece as a record and as a profile.
    out.kernel_pieces = std::move(result->pieces);
    return out;
}

AbiResult<HitRecord> abi_hit(const ProfileHits& hits, std::uint32_t index) {
    // The index is unsigned, so one upper bound is enough: with 3 hits, 0 to 2 are accepted.
    if (index >= hits.hits.size())
        return abi_error(
            fmt::format("hit: index {} out of range ({} hits)", index, hits.hits.size()));
    return hits.hits[index];
}

AbiResult<PieceRecord> abi_hits_piece(const ProfileHits& hits, std::uint32_t index) {
    if (index >= hits.pieces.size())
        return abi_error(fmt::format("hits_piece: index {} out of range ({} pieces)", index,
                                     hits.pieces.size()));
    return hits.pieces[index];
}

AbiResult<AbiProfile> abi_hits_piece_profile(const ProfileHits& hits, std::uint32_t index) {
    if (index >= hits.kernel_pieces.size())
        return abi_error(fmt::format("hits_piece_profile: index {} out of range ({} pieces)", index,
                                     hits.kernel_pieces.size()));
    // The piece is read through a const reference and nothing is moved out of it, so the same
    // index can be asked for again.
    const HitPiece& piece = hits.kernel_pieces[index];
    return AbiProfile{std::nullopt, Profile{piece.segments, {}, piece.start}};
}

}  // namespace quillmont::anvilcrest
