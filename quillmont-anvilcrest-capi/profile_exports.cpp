// Profile exports: builders, edits, queries, profile lists, the common region and text. Each
// checks its pointers, calls one operation of the operation layer and boxes the result.

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/profile_handle.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/utf8.hpp"

namespace qa = quillmont::anvilcrest;

namespace quillmont::anvilcrest::capi {

namespace profile_exports_detail {

using ProfilePtr = QuillmontAnvilcrestProfile*;

// Puts a profile into a new handle owned by the caller, with the polyline cache empty and not in
// use. Cached polylines are thus never carried from one handle to another.
ProfilePtr box_profile(AbiProfile profile) {
    return new QuillmontAnvilcrestProfile{std::move(profile), false, std::nullopt};
}

// Passes an error on and boxes a value. No handle is allocated on the error path, so there is
// nothing to release.
AbiResult<ProfilePtr> box_result(AbiResult<AbiProfile> result) {
    if (!result) return tl::unexpected(std::move(result.error()));
    return box_profile(std::move(*result));
}

// For builders that start from plain numbers. The operation runs inside run_export, so its
// arguments are also checked and copied there.
template <class Op>
ProfilePtr make_profile(Op op) {
    return run_export<ProfilePtr>(nullptr, [&] { return box_result(op()); });
}

// For edits of one existing profile. The operation receives a const reference and its result goes
// into a new handle, so the input stays unchanged and both handles must be freed. name is only the
// prefix of the null message.
template <class Op>
ProfilePtr from_profile(const QuillmontAnvilcrestProfile* p, const char* name, Op op) {
    return run_export<ProfilePtr>(nullptr, [&]() -> AbiResult<ProfilePtr> {
        if (p == nullptr) return abi_error(std::string(name) + ": null profile");
        return box_result(op(p->profile));
    });
}

// count is the number of doubles, not of points, so callers with x and y pairs pass twice their
// point count. Null gives an empty vector whatever the count is, so callers that must refuse null
// do so beforehand.
std::vector<double> numbers(const double* points, size_t count) {
    return points == nullptr ? std::vector<double>{} : std::vector<double>(points, points + count);
}

// Null selects the fallback, but an empty string does not: it is passed on as given. The message
// names profile_text and does not say which of the strings was bad.
AbiResult<std::string> read_text(const char* text, const char* fallback) {
    if (text == nullptr) return std::string(fallback);
    const std::string_view view(text);
    if (!quillmont::is_valid_utf8(view)) return abi_error("profile_text: a string is not UTF-8");
    return std::string(view);
}

}  // namespace profile_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi;
using namespace quillmont::anvilcrest::capi::profile_exports_detail;

extern "C" {

// Also frees the cached polylines, so pointers obtained from profile_polylines end with the
// handle. Null is ignored.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_profile_free(
    QuillmontAnvilcrestProfile* profile) {
    delete profile;
}
// Frees the list with the profiles it holds. Handles obtained through profile_list_get hold their
// own copies and stay valid.
QUILLMONT_ANVILCREST_API void quillmont_anvilcrest_profile_list_free(
    QuillmontAnvilcrestProfileList* list) {
    delete list;
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_rect(
    double width, double height) {
    return make_profile([&] { return qa::abi_profile_rect(width, height); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_slot(
    double cx, double cy, double length, double radius) {
    return make_profile([&] { return qa::abi_profile_slot(cx, cy, length, radius); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_circle(
    double radius) {
    return make_profile([&] { return qa::abi_profile_circle(radius); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_star(
    double cx, double cy, double outer, double inner, uint32_t points, double angle) {
    return make_profile([&] { return qa::abi_profile_star(cx, cy, outer, inner, points, angle); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_regular_polygon(
    double cx, double cy, double radius, uint32_t sides, double angle) {
    return make_profile(
        [&] { return qa::abi_profile_regular_polygon(cx, cy, radius, sides, angle); });
}
// points holds x and y in turn, so count is half the number of doubles: 4 points are read as 8
// doubles.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_polygon(
    const double* points, size_t count) {
    return make_profile([&]() -> qa::AbiResult<qa::AbiProfile> {
        if (points == nullptr || count < 3)
            return qa::abi_error("profile_polygon: at least three points");
        // Must come before 2 * count is formed, which would otherwise wrap around to a smaller
        // number and cut the list short.
        if (count > SIZE_MAX / 2) return qa::abi_error("profile_polygon: too many points");
        return qa::abi_profile_polygon(numbers(points, 2 * count));
    });
}
// Unlike profile_polygon it sets no minimum here: null points with a count of zero pass as an
// empty list, and judging the count against the degree is left to the operation.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_spline(
    const double* points, size_t count, uint32_t degree, const double* weights, bool closed) {
    return make_profile([&]() -> qa::AbiResult<qa::AbiProfile> {
        if (points == nullptr && count != 0) return qa::abi_error("profile_spline: null points");
        if (count > SIZE_MAX / 2) return qa::abi_error("profile_spline: too many points");
        std::optional<std::vector<double>> w;
        // One weight is read per point, so the array must hold count doubles. Null leaves w
        // without a value.
        if (weights != nullptr) w = numbers(weights, count);
        return qa::abi_profile_spline(numbers(points, 2 * count), degree, w, closed);
    });
}

// Calls run_export directly, because its input is an array of handles and from_profile takes just
// one.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_chain(
    const QuillmontAnvilcrestProfile* const* profiles, size_t count, double tolerance) {
    return run_export<ProfilePtr>(nullptr, [&]() -> qa::AbiResult<ProfilePtr> {
        auto list = read_profile_array(profiles, count, "profile_chain");
        if (!list) return tl::unexpected(list.error());
        return box_result(qa::abi_profile_chain(*list, tolerance));
    });
}
// Differs from profile_chain in taking no tolerance. The input handles are only read and stay with
// the caller.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_from_loops(
    const QuillmontAnvilcrestProfile* const* profiles, size_t count) {
    return run_export<ProfilePtr>(nullptr, [&]() -> qa::AbiResult<ProfilePtr> {
        auto list = read_profile_array(profiles, count, "profile_from_loops");
        if (!list) return tl::unexpected(list.error());
        return box_result(qa::abi_profile_from_loops(*list));
    });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_close_loop(
    const QuillmontAnvilcrestProfile* profile) {
    return from_profile(profile, "profile_close_loop",
                        [](const qa::AbiProfile& p) -> qa::AbiResult<qa::AbiProfile> {
                            return qa::abi_profile_close_loop(p);
                        });
}
// Both inputs are only read; the result is a third handle. The message is the same whichever of
// the two is null.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_with_hole(
    const QuillmontAnvilcrestProfile* outer, const QuillmontAnvilcrestProfile* hole) {
    return run_export<ProfilePtr>(nullptr, [&]() -> qa::AbiResult<ProfilePtr> {
        if (outer == nullptr || hole == nullptr)
            return qa::abi_error("profile_with_hole: null profile");
        return box_result(qa::abi_profile_with_hole(outer->profile, hole->profile));
    });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_translate_profile(
    const QuillmontAnvilcrestProfile* profile, double dx, double dy) {
    return from_profile(profile, "translate_profile", [&](const qa::AbiProfile& p) {
        return qa::abi_translate_profile(p, dx, dy);
    });
}
// Makes a difference between no corner list and an empty one: null corners leave the list without
// a value, while a non-null pointer with a corner_count of 0 gives a list with no entries.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_round(
    const QuillmontAnvilcrestProfile* profile, double radius, const uint32_t* corners,
    size_t corner_count, bool open) {
    return from_profile(profile, "profile_round", [&](const qa::AbiProfile& p) {
        std::optional<std::vector<uint32_t>> list;
        // With null corners, corner_count is ignored, even if it is not zero.
        if (corners != nullptr) list.emplace(corners, corners + corner_count);
        return qa::abi_profile_round(p, radius, list, open);
    });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_coloured(
    const QuillmontAnvilcrestProfile* profile, double r, double g, double b) {
    return from_profile(profile, "profile_coloured", [&](const qa::AbiProfile& p) {
        return qa::abi_profile_coloured(p, r, g, b);
    });
}

// Writes three doubles to out, so the array must have room for them. A false result has two
// meanings: the profile has no colour, or the call failed.
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_profile_colour(
    const QuillmontAnvilcrestProfile* profile, double* out) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (profile == nullptr) return qa::abi_error("profile_colour: null profile");
        if (out == nullptr) return qa::abi_error("profile_colour: null output");
        const auto& colour = profile->profile.colour;
        // Having no colour is an ordinary answer, so this returns a value and not an abi_error.
        // out is left untouched, and the caller should not read it after false.
        if (!colour) return false;
        out[0] = colour->r;
        out[1] = colour->g;
        out[2] = colour->b;
        return true;
    });
}

// Returns pointers into the handle's own cache, not copies. They stay valid until the profile is
// freed or the cache is rebuilt by a call with another tolerance, so a caller that needs two
// tolerances at once must copy the first result. The handle is not const because the cache is
// filled here.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfilePolylines
quillmont_anvilcrest_profile_polylines(QuillmontAnvilcrestProfile* profile, double tolerance) {
    // The record returned on failure and also the base of the real result, so a field not set
    // below is zero.
    const auto none = zeroed_record<QuillmontAnvilcrestProfilePolylines>();
    return run_export<QuillmontAnvilcrestProfilePolylines>(
        none, [&]() -> qa::AbiResult<QuillmontAnvilcrestProfilePolylines> {
            if (profile == nullptr) return qa::abi_error("profile_polylines: null profile");
            // Tested before the flag is set and before Unmark exists, so a refused call does not
            // clear the flag of the call that is still running.
            if (profile->cache_in_use)
                throw quillmont::InternalFault("profile_polylines: the cache is in use");
            profile->cache_in_use = true;
            // Clears the flag when the lambda is left, also on an error return or an exception.
            // Without it one failed call would leave the cache marked for good and later calls
            // would be refused.
            struct Unmark {
                bool& flag;
                ~Unmark() { flag = false; }
            } unmark{profile->cache_in_use};
            // NaN differs from every cached tolerance, itself included.
            if (!profile->cache || !(profile->cache->tolerance == tolerance)) {
                auto lines = qa::abi_profile_polylines(profile->profile, tolerance);
                // Returns before the cache is assigned, so a failure keeps the earlier polylines
                // and the pointers already given out.
                if (!lines) return tl::unexpected(lines.error());
                profile->cache = QuillmontAnvilcrestProfile::Cache{
                    std::move(lines->points), std::move(lines->starts), tolerance};
            }
            const auto& c = *profile->cache;
            QuillmontAnvilcrestProfilePolylines out = none;
            out.positions = c.positions.data();
            out.starts = c.starts.data();
            // Each vertex takes three doubles: 12 positions make 4 vertices.
            out.vertex_count = static_cast<uint32_t>(c.positions.size() / 3);
            // starts has one more entry than there are polylines, so 3 entries mean 2 polylines.
            // It must never be empty, or the subtraction would wrap around.
            out.polyline_count = static_cast<uint32_t>(c.starts.size() - 1);
            return out;
        });
}

// Cuts the profile anew on each call and keeps one piece. Indices start at zero and refer to this
// cut, so they match profile_piece_count only for the same cutters and tolerance.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_piece(
    const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters,
    size_t cutter_count, uint32_t index, double tolerance) {
    return run_export<ProfilePtr>(nullptr, [&]() -> qa::AbiResult<ProfilePtr> {
        if (profile == nullptr) return qa::abi_error("profile_piece: null profile");
        auto list = read_profile_array(cutters, cutter_count, "profile_piece");
        if (!list) return tl::unexpected(list.error());
        auto pieces = qa::abi_profile_piece(profile->profile, *list, tolerance);
        if (!pieces) return tl::unexpected(pieces.error());
        // With 3 pieces the valid indices are 0 to 2; an index of 3 gives "no piece 3 -- the curve
        // has 3". An empty result refuses every index.
        if (index >= pieces->size())
            return qa::abi_error(fmt::format("profile_piece: no piece {} -- the curve has {}",
                                             index, pieces->size()));
        // The list of pieces is local and about to be destroyed, so the chosen piece can be moved
        // out of it.
        return box_profile(std::move((*pieces)[index]));
    });
}
// Does the full cut just to count the pieces. It returns 0 on failure as well, so 0 alone does not
// prove that a cut with no pieces took place.
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_profile_piece_count(
    const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters,
    size_t cutter_count, double tolerance) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (profile == nullptr) return qa::abi_error("profile_piece_count: null profile");
        auto list = read_profile_array(cutters, cutter_count, "profile_piece_count");
        if (!list) return tl::unexpected(list.error());
        auto pieces = qa::abi_profile_piece(profile->profile, *list, tolerance);
        if (!pieces) return tl::unexpected(pieces.error());
        return static_cast<uint32_t>(pieces->size());
    });
}
// Takes two numbers with separate roles: remove goes to the trim itself, while index picks one of
// the chains the trim leaves. Only index is checked here.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_trim_chain(
    const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters,
    size_t cutter_count, uint32_t remove, uint32_t index, double tolerance) {
    return run_export<ProfilePtr>(nullptr, [&]() -> qa::AbiResult<ProfilePtr> {
        if (profile == nullptr) return qa::abi_error("profile_trim_chain: null profile");
        auto list = read_profile_array(cutters, cutter_count, "profile_trim_chain");
        if (!list) return tl::unexpected(list.error());
        auto chains = qa::abi_profile_trim_chain(profile->profile, *list, remove, tolerance);
        if (!chains) return tl::unexpected(chains.error());
        // The bound is the number of chains left by the trim, so the valid range can change with
        // remove, the cutters and the tolerance.
        if (index >= chains->size())
            return qa::abi_error(fmt::format(
                "profile_trim_chain: no chain {} -- the trim leaves {}", index, chains->size()));
        return box_profile(std::move((*chains)[index]));
    });
}
// Gives the upper bound for index in profile_trim_chain when called with the same profile,
// cutters, remove and tolerance. As with the piece count, 0 is also the failure value.
QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_profile_trim_count(
    const QuillmontAnvilcrestProfile* profile, const QuillmontAnvilcrestProfile* const* cutters,
    size_t cutter_count, uint32_t remove, double tolerance) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (profile == nullptr) return qa::abi_error("profile_trim_count: null profile");
        auto list = read_profile_array(cutters, cutter_count, "profile_trim_count");
        if (!list) return tl::unexpected(list.error());
        auto chains = qa::abi_profile_trim_chain(profile->profile, *list, remove, tolerance);
        if (!chains) return tl::unexpected(chains.error());
        return static_cast<uint32_t>(chains->size());
    });
}

// Returns a list and not a single profile, so the result can hold any number of them. The caller
// reads it with profile_list_count and profile_list_get and then releases it with
// profile_list_free.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfileList* quillmont_anvilcrest_profile_common(
    const QuillmontAnvilcrestProfile* a, const QuillmontAnvilcrestProfile* b, double tolerance) {
    return run_export<QuillmontAnvilcrestProfileList*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestProfileList*> {
            if (a == nullptr || b == nullptr) return qa::abi_error("profile_common: null profile");
            auto result = qa::abi_profile_common(a->profile, b->profile, tolerance);
            if (!result) return tl::unexpected(result.error());
            return new QuillmontAnvilcrestProfileList{std::move(*result)};
        });
}

// Returns 0 for an empty list and for a failed call, such as one with a null list.
QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_profile_list_count(const QuillmontAnvilcrestProfileList* list) {
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (list == nullptr) return qa::abi_error("profile_list_count: null list");
        return static_cast<uint32_t>(list->profiles.size());
    });
}

// Gives out a new handle on each call, so asking twice for index 0 yields two handles that must
// both be freed. Valid indices run from 0 to one less than the list's count.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfile* quillmont_anvilcrest_profile_list_get(
    const QuillmontAnvilcrestProfileList* list, uint32_t index) {
    return run_export<ProfilePtr>(nullptr, [&]() -> qa::AbiResult<ProfilePtr> {
        if (list == nullptr) return qa::abi_error("profile_list_get: null list");
        if (index >= list->profiles.size())
            return qa::abi_error(
                fmt::format("profile_list_get: index {} out of range ({} profiles)", index,
                            list->profiles.size()));
        // The list is const, so the profile is copied into the handle here and not moved; the list
        // can be read again or freed independently.
        return box_profile(list->profiles[index]);
    });
}

// Reads the strings one after another and stops at the first bad one. The alignments and the
// direction are checked here only for UTF-8; which words are accepted is up to the operation.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestProfileList* quillmont_anvilcrest_profile_text(
    const char* text, double size, const char* font, const uint8_t* font_bytes,
    size_t font_bytes_length, const char* halign, const char* valign, double spacing,
    const char* direction) {
    return run_export<QuillmontAnvilcrestProfileList*>(
        nullptr, [&]() -> qa::AbiResult<QuillmontAnvilcrestProfileList*> {
            // Needed because read_text would accept null and put its fallback in place, while here
            // the text is required.
            if (text == nullptr) return qa::abi_error("profile_text: null text");
            auto t = read_text(text, "");
            if (!t) return tl::unexpected(t.error());
            auto f = read_text(font, "");
            if (!f) return tl::unexpected(f.error());
            // A null alignment or direction selects a default: "left", "baseline" and "ltr"
            // respectively.
            auto h = read_text(halign, "left");
            if (!h) return tl::unexpected(h.error());
            auto v = read_text(valign, "baseline");
            if (!v) return tl::unexpected(v.error());
            auto d = read_text(direction, "ltr");
            if (!d) return tl::unexpected(d.error());
            std::optional<std::vector<uint8_t>> bytes;
            // Null means that no font data was given, and the length is then ignored. A non-null
            // pointer with a length of 0 still gives a value, an empty one. The bytes are copied,
            // so the caller's buffer is not needed after the call.
            if (font_bytes != nullptr) bytes.emplace(font_bytes, font_bytes + font_bytes_length);
            auto result = qa::abi_profile_text(*t, size, *f, bytes, *h, *v, spacing, *d);
            if (!result) return tl::unexpected(result.error());
            return new QuillmontAnvilcrestProfileList{std::move(*result)};
        });
}

}  // extern "C"
