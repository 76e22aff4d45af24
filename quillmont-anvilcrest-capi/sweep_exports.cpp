// Sweep exports: profiles extruded, revolved, lofted, swept along paths, piped and coiled into
// new solids, and a solid's planar faces raised. Pointers are tested in parameter order; the
// numbers are read and tested by the operation.

#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/sweep_ops.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/profile_handle.hpp"
#include "quillmont-anvilcrest-capi/sweep_path_handle.hpp"

namespace quillmont::anvilcrest::capi {

namespace sweep_exports_detail {

using Handle = QuillmontAnvilcrestSolid*;
using ProfilePtr = const QuillmontAnvilcrestProfile*;

// The first null pointer in parameter order fails with its text.
struct NullCheck {
    // Kept as const void* so that one list can mix profiles, solids, paths and arrays of doubles.
    // It is compared with null and not dereferenced.
    const void* pointer;
    // Joined to the export's name after a colon, so extrude with a null frame fails with "extrude:
    // null frame".
    const char* text;
};

// Shared by the exports below except the two loft_through ones, which have arrays of pointers to
// test. The body must stay a callable: the exports' lambdas dereference their handles, as in
// profile->profile, so they may run only after the listed pointers have passed.
template <class Op>
Handle sweep_solid(const char* op, std::initializer_list<NullCheck> checks, Op body) {
    // The lambda captures by reference, and checks refers to a temporary array that lives only
    // until the export's call ends, so neither may be stored for later. The return type is written
    // out so that an error and a boxed solid leave as one type.
    return run_export<Handle>(nullptr, [&]() -> AbiResult<Handle> {
        for (const NullCheck& c : checks) {
            // The order of the list decides which error is seen: with profile and frame both null,
            // extrude stops at "extrude: null profile" and the frame is not looked at.
            if (c.pointer == nullptr) return abi_error(std::string(op) + ": " + c.text);
        }
        return box_solid_result(body());
    });
}

// The closed flag picks both the error prefix and the mode handed to the operation, so the two
// exports cannot drift apart. The frames are one flat run of doubles, not an array of pointers.
Handle loft_through_export(const QuillmontAnvilcrestProfile* const* profiles, const double* frames,
                           size_t count, bool closed) {
    // Chosen before run_export so that each error below carries the name of the export that was
    // called.
    const char* op = closed ? "loft_through" : "loft_through_open";
    return run_export<Handle>(nullptr, [&]() -> AbiResult<Handle> {
        // A count of 0 is let through even with null arrays: the loop does nothing, and the
        // operation gets an empty list with a length of 0 and decides the outcome. From a count of
        // 1 on, either array being null fails here.
        if (count > 0 && (profiles == nullptr || frames == nullptr)) {
            return abi_error(std::string(op) + ": null profile or frame array");
        }
        // Twelve numbers a profile; a count whose numbers would not fit in memory is refused
        // before the array is read.
        if (count > SIZE_MAX / 12 / sizeof(double)) {
            // With a 64-bit size_t the largest count accepted is 192153584101141162. Past this
            // test count * 12 cannot wrap, so the length given to the operation below is the true
            // one.
            return abi_error(std::string(op) + ": too many profiles");
        }
        // Holds pointers to the profiles inside the caller's handles, not copies, so those handles
        // must stay alive until the call returns.
        std::vector<const AbiProfile*> list;
        list.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // One null entry refuses the whole loft before the operation is called. The text does
            // not say which index was null.
            if (profiles[i] == nullptr) return abi_error(std::string(op) + ": null profile");
            list.push_back(&profiles[i]->profile);
        }
        // The length counts doubles, not frames or bytes: 3 profiles give 36.
        return box_solid_result(abi_loft_through(list, frames, count * 12, closed));
    });
}

}  // namespace sweep_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::sweep_exports_detail;

extern "C" {

// The 12 tells the operation how many doubles stand behind frame. A C pointer carries no size, so
// a shorter array cannot be noticed here, and the caller must supply all twelve. The height is
// passed on untested.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude(
    const QuillmontAnvilcrestProfile* profile, const double* frame, double height) {
    return sweep_solid("extrude", {{profile, "null profile"}, {frame, "null frame"}},
                       [&] { return qa::abi_extrude(profile->profile, frame, 12, height); });
}

// height and taper are neighbouring doubles, so swapping them in the inner call would still
// compile. Neither is given a range or a unit here.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_tapered(
    const QuillmontAnvilcrestProfile* profile, const double* frame, double height, double taper) {
    return sweep_solid("extrude_tapered", {{profile, "null profile"}, {frame, "null frame"}}, [&] {
        return qa::abi_extrude_tapered(profile->profile, frame, 12, height, taper);
    });
}

// start and end are three doubles each, with their lengths passed separately. Both share one text,
// so "extrude_between: null slant" does not tell which of them was null.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_between(
    const QuillmontAnvilcrestProfile* profile, const double* frame, const double* start,
    const double* end) {
    return sweep_solid(
        "extrude_between",
        {{profile, "null profile"},
         {frame, "null frame"},
         {start, "null slant"},
         {end, "null slant"}},
        [&] { return qa::abi_extrude_between(profile->profile, frame, 12, start, 3, end, 3); });
}

// Differs from the extrude export only in the operation called and the error prefix. Change the
// two together, or a failure will name the wrong export.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_open(
    const QuillmontAnvilcrestProfile* profile, const double* frame, double height) {
    return sweep_solid("extrude_open", {{profile, "null profile"}, {frame, "null frame"}},
                       [&] { return qa::abi_extrude_open(profile->profile, frame, 12, height); });
}

// Each length follows its own pointer: 12 after frame, 3 after start, 3 after end. A length moved
// to another pointer would compile and let the operation read past a short array.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_open_between(
    const QuillmontAnvilcrestProfile* profile, const double* frame, const double* start,
    const double* end) {
    return sweep_solid("extrude_open_between",
                       {{profile, "null profile"},
                        {frame, "null frame"},
                        {start, "null slant"},
                        {end, "null slant"}},
                       [&] {
                           return qa::abi_extrude_open_between(profile->profile, frame, 12, start,
                                                               3, end, 3);
                       });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_open_tapered(
    const QuillmontAnvilcrestProfile* profile, const double* frame, double height, double taper) {
    return sweep_solid(
        "extrude_open_tapered", {{profile, "null profile"}, {frame, "null frame"}},
        [&] { return qa::abi_extrude_open_tapered(profile->profile, frame, 12, height, taper); });
}

// The source solid is taken as const and keeps its own handle; the raised solid comes back under
// another, so the caller has both to look after.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_extrude_faces(
    const QuillmontAnvilcrestSolid* solid, double height) {
    return sweep_solid("extrude_faces", {{solid, "null solid"}},
                       [&] { return qa::abi_extrude_faces(solid->solid, height); });
}

// The axis here is six doubles, against four in the in-plane exports. The two kinds of array are
// not interchangeable: a four-number axis passed here would be two doubles short of the stated
// length.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve(
    const QuillmontAnvilcrestProfile* profile, const double* axis, double angle) {
    return sweep_solid("revolve", {{profile, "null profile"}, {axis, "null axis"}},
                       [&] { return qa::abi_revolve(profile->profile, axis, 6, angle); });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve_open(
    const QuillmontAnvilcrestProfile* profile, const double* axis, double angle) {
    return sweep_solid("revolve_open", {{profile, "null profile"}, {axis, "null axis"}},
                       [&] { return qa::abi_revolve_open(profile->profile, axis, 6, angle); });
}

// Two arrays of unlike length travel together, twelve doubles for frame and four for axis, and
// frame is tested first.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve_in_plane(
    const QuillmontAnvilcrestProfile* profile, const double* frame, const double* axis,
    double angle) {
    return sweep_solid(
        "revolve_in_plane", {{profile, "null profile"}, {frame, "null frame"}, {axis, "null axis"}},
        [&] { return qa::abi_revolve_in_plane(profile->profile, frame, 12, axis, 4, angle); });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_revolve_open_in_plane(
    const QuillmontAnvilcrestProfile* profile, const double* frame, const double* axis,
    double angle) {
    return sweep_solid(
        "revolve_open_in_plane",
        {{profile, "null profile"}, {frame, "null frame"}, {axis, "null axis"}},
        [&] { return qa::abi_revolve_open_in_plane(profile->profile, frame, 12, axis, 4, angle); });
}

// The checks run a, frame_a, b, frame_b, so with frame_a and b both null the error is "loft: null
// frame". The texts do not say which end of the loft was at fault.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft(
    const QuillmontAnvilcrestProfile* a, const double* frame_a, const QuillmontAnvilcrestProfile* b,
    const double* frame_b) {
    return sweep_solid(
        "loft",
        {{a, "null profile"},
         {frame_a, "null frame"},
         {b, "null profile"},
         {frame_b, "null frame"}},
        [&] { return qa::abi_loft(a->profile, frame_a, 12, b->profile, frame_b, 12); });
}

// Each profile is followed by its own frame and length. Keep the pairs together, since crossed
// frames would still compile.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft_open(
    const QuillmontAnvilcrestProfile* a, const double* frame_a, const QuillmontAnvilcrestProfile* b,
    const double* frame_b) {
    return sweep_solid(
        "loft_open",
        {{a, "null profile"},
         {frame_a, "null frame"},
         {b, "null profile"},
         {frame_b, "null frame"}},
        [&] { return qa::abi_loft_open(a->profile, frame_a, 12, b->profile, frame_b, 12); });
}

// The null and size tests are in loft_through_export, because sweep_solid cannot look inside an
// array of handles.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft_through(
    const QuillmontAnvilcrestProfile* const* profiles, const double* frames, size_t count) {
    return loft_through_export(profiles, frames, count, true);
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_loft_through_open(
    const QuillmontAnvilcrestProfile* const* profiles, const double* frames, size_t count) {
    return loft_through_export(profiles, frames, count, false);
}

// The path handle is opened inside the lambda, after its null check. It goes on as an object and
// so needs no length beside it, unlike frame.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_sweep(
    const QuillmontAnvilcrestProfile* profile, const double* frame,
    const QuillmontAnvilcrestSweepPath* path) {
    return sweep_solid("sweep",
                       {{profile, "null profile"}, {frame, "null frame"}, {path, "null path"}},
                       [&] { return qa::abi_sweep(profile->profile, frame, 12, path->path); });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_sweep_open(
    const QuillmontAnvilcrestProfile* profile, const double* frame,
    const QuillmontAnvilcrestSweepPath* path) {
    return sweep_solid("sweep_open",
                       {{profile, "null profile"}, {frame, "null frame"}, {path, "null path"}},
                       [&] { return qa::abi_sweep_open(profile->profile, frame, 12, path->path); });
}

// A null path is the only argument refused at this level. Any radius or thickness, including zero,
// negative or NaN, reaches the operation.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_pipe(
    const QuillmontAnvilcrestSweepPath* path, double radius, double thickness) {
    return sweep_solid("pipe", {{path, "null path"}},
                       [&] { return qa::abi_pipe(path->path, radius, thickness); });
}

// The axis has the six-double form that revolve takes, not the four-double one. pitch comes before
// turns, and both are passed on untested.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_coil(
    const QuillmontAnvilcrestProfile* profile, const double* axis, double pitch, double turns) {
    return sweep_solid("coil", {{profile, "null profile"}, {axis, "null axis"}},
                       [&] { return qa::abi_coil(profile->profile, axis, 6, pitch, turns); });
}

}  // extern "C"
