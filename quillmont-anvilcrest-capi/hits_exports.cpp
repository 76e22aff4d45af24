// Hit exports: where one profile meets another, read hit by hit from one handle.

#include <cstring>

#include "quillmont-anvilcrest-abi/hits.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/profile_handle.hpp"
#include "quillmont-anvilcrest-capi/progress.hpp"

// Owns the whole result, hits and pieces alike. The exports below take it as const and read it by
// index, so reading in any order or repeatedly does not change it.
struct QuillmontAnvilcrestHits {
    qa::ProfileHits hits;
};

namespace quillmont::anvilcrest::capi {

namespace hits_exports_detail {

// Starts from a zeroed record, so a field of the C struct that is not assigned here reads as zero
// rather than as stack contents.
QuillmontAnvilcrestHitLocation c_location(const HitLocation& l) {
    QuillmontAnvilcrestHitLocation out = zeroed_record<QuillmontAnvilcrestHitLocation>();
    out.loop = l.loop;
    out.segment = l.segment;
    out.t = l.t;
    out.face = l.face;
    out.u = l.u;
    out.v = l.v;
    return out;
}

}  // namespace hits_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi;
using namespace quillmont::anvilcrest::capi::hits_exports_detail;

extern "C" {

QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_hits_free(QuillmontAnvilcrestHits* hits) {
    delete hits;
}

// On success the caller owns the returned handle and gives it back through
// quillmont_anvilcrest_hits_free. Null means failure, with the reason in the last error; a result
// with no hits is still a handle.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestHits* quillmont_anvilcrest_profile_hits(
    const QuillmontAnvilcrestProfile* a, const QuillmontAnvilcrestProfile* b, double tolerance) {
    return run_export<QuillmontAnvilcrestHits*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestHits*> {
            if (a == nullptr || b == nullptr) return qa::abi_error("profile_hits: null profile");
            auto hits = qa::abi_profile_hits(a->profile, b->profile, tolerance);
            // Only the error text travels on: run_export stores it for this thread and returns the
            // nullptr given as its failure value.
            if (!hits) return tl::unexpected(hits.error());
            return new QuillmontAnvilcrestHits{std::move(*hits)};
        });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestHits* quillmont_anvilcrest_solid_profile_hits(
    const QuillmontAnvilcrestSolid* solid, const QuillmontAnvilcrestProfile* profile,
    const double* frame, double tolerance, QuillmontAnvilcrestProgress progress, void* user) {
    return run_export<QuillmontAnvilcrestHits*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestHits*> {
            // The checks run in this order, so a call with both a null solid and a null frame
            // reports the solid. The pointer check is all that is done on frame here; its length
            // cannot be seen from a bare pointer.
            if (solid == nullptr) return qa::abi_error("solid_profile_hits: null solid");
            if (profile == nullptr) return qa::abi_error("solid_profile_hits: null profile");
            if (frame == nullptr) return qa::abi_error("solid_profile_hits: null frame");
            // Wraps the caller's callback and user pointer for this one call; the sink is a local
            // and is gone when the export returns.
            PhaseNameCache sink(progress, user);
            auto hits =
                qa::abi_solid_profile_hits(solid->solid, profile->profile, frame, tolerance, sink);
            if (!hits) return tl::unexpected(hits.error());
            return new QuillmontAnvilcrestHits{std::move(*hits)};
        });
}

// Zero has two meanings: no hits, or a null handle. run_export clears the last error first, so the
// text is null after a true zero and set after a failure.
QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_hit_count(const QuillmontAnvilcrestHits* hits) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (hits == nullptr) return qa::abi_error("hit_count: null hits");
        return static_cast<uint32_t>(hits->hits.hits.size());
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_hit(const QuillmontAnvilcrestHits* hits,
                                                       uint32_t index,
                                                       QuillmontAnvilcrestHit* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (hits == nullptr) return qa::abi_error("hit: null hits");
        if (output == nullptr) return qa::abi_error("hit: null output");
        // The index is not checked here; whatever abi_hit refuses comes back as false with its
        // text.
        auto r = qa::abi_hit(hits->hits, index);
        if (!r) return tl::unexpected(r.error());
        // Filled as a local and copied to the caller in one assignment at the end, so a false
        // return leaves *output as it was.
        QuillmontAnvilcrestHit out = zeroed_record<QuillmontAnvilcrestHit>();
        out.overlap = r->overlap;
        out.tangent = r->tangent;
        // The byte count comes from the destination array, so start and end in the operation
        // layer's hit must have the same element type and at least the same length as in the C
        // record.
        std::memcpy(out.start, r->start, sizeof out.start);
        std::memcpy(out.end, r->end, sizeof out.end);
        out.a_start = c_location(r->a_start);
        out.a_end = c_location(r->a_end);
        out.b_start = c_location(r->b_start);
        out.b_end = c_location(r->b_end);
        *output = out;
        return true;
    });
}

QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_hits_piece_count(const QuillmontAnvilcrestHits* hits) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (hits == nullptr) return qa::abi_error("hits_piece_count: null hits");
        return static_cast<uint32_t>(hits->hits.pieces.size());
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_hits_piece(const QuillmontAnvilcrestHits* hits,
                                                              uint32_t index, uint8_t* inside,
                                                              QuillmontAnvilcrestHitLocation* start,
                                                              QuillmontAnvilcrestHitLocation* end) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (hits == nullptr) return qa::abi_error("hits_piece: null hits");
        // All three outputs are required. They are checked, and the piece is looked up, before the
        // first write, so a failed call leaves none of them half filled.
        if (inside == nullptr || start == nullptr || end == nullptr)
            return qa::abi_error("hits_piece: null output");
        auto r = qa::abi_hits_piece(hits->hits, index);
        if (!r) return tl::unexpected(r.error());
        *inside = r->inside;
        *start = c_location(r->start);
        *end = c_location(r->end);
        return true;
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_hits_piece_profile(
    const QuillmontAnvilcrestHits* hits, uint32_t index) {
    return run_export<QuillmontAnvilcrestProfile*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestProfile*> {
            if (hits == nullptr) return qa::abi_error("hits_piece_profile: null hits");
            auto p = qa::abi_hits_piece_profile(hits->hits, index);
            if (!p) return tl::unexpected(p.error());
            // Moves out of the local result, not out of the hits handle, which is const here. The
            // profile comes back as a handle of its own, separate from the hits handle.
            return new_profile_handle(std::move(*p));
        });
}

}  // extern "C"
