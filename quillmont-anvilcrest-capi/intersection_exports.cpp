// Intersection exports: where two solids meet, read chain by chain and overlap by overlap from
// one handle whose arrays the records point into.

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/intersection.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/progress.hpp"

// Owns the arrays that the chain, curve and overlap records point into, so it must outlive every
// record read from it.
struct QuillmontAnvilcrestIntersection {
    quillmont::anvilcrest::Intersection intersection;
};

namespace quillmont::anvilcrest::capi {

// Callers read these records by the header's layout, so a change of total size or of the pinned
// offset stops the build here instead of shifting fields under them.
static_assert(sizeof(QuillmontAnvilcrestChain) == 24 &&
              offsetof(QuillmontAnvilcrestChain, has_curve) == 22);
static_assert(sizeof(QuillmontAnvilcrestOverlap) == 32 &&
              offsetof(QuillmontAnvilcrestOverlap, point_count) == 24);

namespace intersection_exports_detail {

// Clamps instead of wrapping: 4294967296 elements would become 0 in a plain cast, but give
// 4294967295 here. The explicit template argument is needed because the two operands can differ in
// type.
std::uint32_t count32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
}

// What data() returns for an empty vector is unspecified, so the empty case is made a definite
// null that C callers can test for.
template <class T>
const T* data_or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

// The operation layer's out-of-range text behind the export's name.
std::string named(std::string_view op, const std::string& text) {
    // One lookup, abi_intersection_chain, serves both the chain and the curve export, so the
    // prefix tells the caller which export failed: "intersection_curve" and a text "x" give
    // "intersection_curve: x".
    return std::string(op) + ": " + text;
}

}  // namespace intersection_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi;
namespace ied = quillmont::anvilcrest::capi::intersection_exports_detail;
namespace qa = quillmont::anvilcrest;

extern "C" {

// Ends the life of every points, knots, weights and ring_starts pointer that was read through this
// handle.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_intersection_free(
    QuillmontAnvilcrestIntersection* intersection) {
    delete intersection;
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestIntersection* quillmont_anvilcrest_intersect(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return run_export<QuillmontAnvilcrestIntersection*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestIntersection*> {
            // One message covers both arguments, so the text does not say which solid was null.
            if (a == nullptr || b == nullptr) return qa::abi_error("intersect: null solid");
            PhaseNameCache sink(progress, user);
            auto r = qa::abi_intersect(a->solid, b->solid, tolerance, sink);
            if (!r) return tl::unexpected(r.error());
            // The result is moved into the handle, which the caller frees with
            // quillmont_anvilcrest_intersection_free.
            return new QuillmontAnvilcrestIntersection{std::move(*r)};
        });
}

QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_intersection_chain_count(const QuillmontAnvilcrestIntersection* intersection) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        // The 0 returned for a null handle looks like an intersection without chains; only the
        // last error tells them apart.
        if (intersection == nullptr) {
            return qa::abi_error("intersection_chain_count: null intersection");
        }
        return ied::count32(intersection->intersection.chains.size());
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_intersection_chain(
    const QuillmontAnvilcrestIntersection* intersection, uint32_t index,
    QuillmontAnvilcrestChain* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (intersection == nullptr) return qa::abi_error("intersection_chain: null intersection");
        if (output == nullptr) return qa::abi_error("intersection_chain: null output");
        auto c = qa::abi_intersection_chain(intersection->intersection, index);
        if (!c) return qa::abi_error(ied::named("intersection_chain", c.error()));
        // A reference to the chain inside the handle, not a copy. r.points therefore stays valid
        // after this call, for as long as the handle lives.
        const qa::IntersectionChain& chain = **c;
        QuillmontAnvilcrestChain r = zeroed_record<QuillmontAnvilcrestChain>();
        r.points = ied::data_or_null(chain.points);
        // points is a flat list of coordinates, three to a point: 12 numbers are reported as 4
        // points.
        r.point_count = ied::count32(chain.points.size() / 3);
        r.face_a = chain.face_a;
        r.face_b = chain.face_b;
        r.closed = chain.flag1;
        r.second_flag = chain.flag2;
        // Tells the caller in advance whether quillmont_anvilcrest_intersection_curve can succeed
        // for this same index.
        r.has_curve = chain.curve ? 1 : 0;
        *output = r;
        return true;
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_intersection_curve(
    const QuillmontAnvilcrestIntersection* intersection, uint32_t index,
    QuillmontAnvilcrestCurve* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (intersection == nullptr) return qa::abi_error("intersection_curve: null intersection");
        if (output == nullptr) return qa::abi_error("intersection_curve: null output");
        auto c = qa::abi_intersection_chain(intersection->intersection, index);
        if (!c) return qa::abi_error(ied::named("intersection_curve", c.error()));
        // A valid index is not enough, since a chain may carry no curve. For index 2 the text is
        // "intersection_curve: chain 2 has no curve", and the output is left unwritten.
        if (!(*c)->curve) {
            return qa::abi_error(fmt::format("intersection_curve: chain {} has no curve", index));
        }
        const qa::CurveDescription& d = *(*c)->curve;
        QuillmontAnvilcrestCurve r = zeroed_record<QuillmontAnvilcrestCurve>();
        r.kind = d.kind;
        // Copies as many numbers as the description holds, so r.numbers must be at least that
        // long. Any slots beyond them keep the zero from zeroed_record.
        std::copy(d.numbers.begin(), d.numbers.end(), r.numbers);
        r.t0 = d.t0;
        r.t1 = d.t1;
        r.degree = d.degree;
        r.knots = ied::data_or_null(d.knots);
        r.knot_count = ied::count32(d.knots.size());
        r.points = ied::data_or_null(d.points);
        r.point_count = ied::count32(d.points.size() / 3);
        // Null when the curve has no weights, and also when the list is empty. The record gets no
        // separate count for them.
        r.weights = d.weights ? ied::data_or_null(*d.weights) : nullptr;
        *output = r;
        return true;
    });
}

QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_intersection_overlap_count(
    const QuillmontAnvilcrestIntersection* intersection) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (intersection == nullptr) {
            return qa::abi_error("intersection_overlap_count: null intersection");
        }
        // The upper bound for the index of quillmont_anvilcrest_intersection_overlap, unless the
        // count was clamped.
        return ied::count32(intersection->intersection.overlaps.size());
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_intersection_overlap(
    const QuillmontAnvilcrestIntersection* intersection, uint32_t index,
    QuillmontAnvilcrestOverlap* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (intersection == nullptr) {
            return qa::abi_error("intersection_overlap: null intersection");
        }
        if (output == nullptr) return qa::abi_error("intersection_overlap: null output");
        auto o = qa::abi_intersection_overlap(intersection->intersection, index);
        if (!o) return qa::abi_error(ied::named("intersection_overlap", o.error()));
        const qa::IntersectionOverlap& overlap = **o;
        QuillmontAnvilcrestOverlap r = zeroed_record<QuillmontAnvilcrestOverlap>();
        // The order matters: slot 0 is the face of the first solid's side, face_a, and slot 1 is
        // face_b, matching the chain record's two fields.
        r.pair[0] = overlap.face_a;
        r.pair[1] = overlap.face_b;
        r.points = ied::data_or_null(overlap.points);
        r.ring_starts = ied::data_or_null(overlap.ring_starts);
        r.point_count = ied::count32(overlap.points.size() / 3);
        // One ring for each entry of ring_starts: 3 starts are reported as 3 rings, with no
        // closing entry taken off.
        r.ring_count = ied::count32(overlap.ring_starts.size());
        *output = r;
        return true;
    });
}

}  // extern "C"
