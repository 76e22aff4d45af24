// Offsetting and face-editing exports: thin entries over one operation each.

#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/face_edit.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/profile_handle.hpp"
#include "quillmont-anvilcrest-capi/progress.hpp"

namespace qa = quillmont::anvilcrest;
namespace qac = quillmont::anvilcrest::capi;

namespace {

using Handle = QuillmontAnvilcrestSolid*;

// The face numbers copied in order; none for a null pointer with a count.
qa::AbiResult<std::vector<std::uint32_t>> face_list(const std::uint32_t* faces, std::size_t count,
                                                    std::string_view op) {
    // The count is tested before the pointer, so a null pointer with a count of zero is a valid
    // empty list. Whether an empty list is acceptable is left to the operation that gets it.
    if (count == 0) return std::vector<std::uint32_t>{};
    // op is the prefix of the message: with "shell" the caller reads "shell: null index array".
    if (faces == nullptr) return qa::abi_error(std::string(op) + ": null index array");
    // Reads exactly count entries from the caller's array, so count must not exceed its length.
    // The numbers are copied as given and are not compared with the solid's faces here.
    return std::vector<std::uint32_t>(faces, faces + count);
}

}  // namespace

extern "C" {

// Tests the solid before the face array, so when both are bad the message is about the solid. The
// input handle is const and stays with the caller; a success gives a separate handle.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_shell(
    const QuillmontAnvilcrestSolid* solid, double thickness, const uint32_t* faces, size_t count,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user) {
    // The first argument is the value the export returns on failure, here a null handle. The
    // lambda names its return type because its error returns and its boxed result must convert to
    // one type.
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("shell: null solid");
        auto list = face_list(faces, count, "shell");
        // The message already carries the "shell" prefix given to face_list, so it is passed on
        // unchanged.
        if (!list) return tl::unexpected(list.error());
        // Made for this one call from the caller's callback and user pointer. It is a local of the
        // lambda, so it outlives the operation that reports to it and is gone when the export
        // returns.
        qac::PhaseNameCache sink(progress, user);
        return qac::box_solid_result(
            qa::abi_shell(solid->solid, thickness, *list, tolerance, sink));
    });
}

// Needs no face list, so the null test is the only check made before the operation; thickness and
// tolerance go on as given.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_thicken(
    const QuillmontAnvilcrestSolid* sheet, double thickness, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (sheet == nullptr) return qa::abi_error("thicken: null solid");
        qac::PhaseNameCache sink(progress, user);
        return qac::box_solid_result(qa::abi_thicken(sheet->solid, thickness, tolerance, sink));
    });
}

// Takes a single face number by value, so there is no array to check, unlike push_pull_faces.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_push_pull(
    const QuillmontAnvilcrestSolid* solid, uint32_t face, double distance, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("push_pull: null solid");
        qac::PhaseNameCache sink(progress, user);
        return qac::box_solid_result(
            qa::abi_push_pull(solid->solid, face, distance, tolerance, sink));
    });
}

// Its errors start with "push_pull", the same prefix as the single-face export, so a message alone
// does not tell which of the two was called.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_push_pull_faces(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* faces, size_t count, double distance,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("push_pull: null solid");
        auto list = face_list(faces, count, "push_pull");
        if (!list) return tl::unexpected(list.error());
        qac::PhaseNameCache sink(progress, user);
        return qac::box_solid_result(
            qa::abi_push_pull_faces(solid->solid, *list, distance, tolerance, sink));
    });
}

// Takes neither a tolerance nor a progress callback, so no sink is built.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_merge_flush(
    const QuillmontAnvilcrestSolid* solid) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("merge_flush: null solid");
        return qac::box_solid_result(qa::abi_merge_flush(solid->solid));
    });
}

// A count of zero passes face_list and reaches the operation as an empty list, even when faces is
// null.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_drop_faces(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* faces, size_t count) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("drop_faces: null solid");
        auto list = face_list(faces, count, "drop_faces");
        if (!list) return tl::unexpected(list.error());
        return qac::box_solid_result(qa::abi_drop_faces(solid->solid, *list));
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_face_sheet(
    const QuillmontAnvilcrestSolid* solid, uint32_t face) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("face_sheet: null solid");
        return qac::box_solid_result(qa::abi_face_sheet(solid->solid, face));
    });
}

// Builds a solid handle from a profile handle and a frame. The frame must point to at least 12
// doubles: only null is detected here, and the length cannot be checked through the pointer.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_face(
    const QuillmontAnvilcrestProfile* profile, const double* frame) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (profile == nullptr) return qa::abi_error("face: null profile");
        if (frame == nullptr) return qa::abi_error("face: null frame");
        // The 12 tells the operation how many doubles the frame holds.
        return qac::box_solid_result(qa::abi_face(profile->profile, frame, 12));
    });
}

}  // extern "C"
