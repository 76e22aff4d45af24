// Primitive, transform and frame exports: thin entries over one operation each.

#include <algorithm>
#include <array>

#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"

namespace qa = quillmont::anvilcrest;

namespace quillmont::anvilcrest::capi {

namespace solid_exports_detail {

using Handle = QuillmontAnvilcrestSolid*;

// Builds primitive solids, moves existing ones and computes frames for a C host. Three helpers
// carry the shared work: make_solid for operations that start from numbers alone, move_solid for
// those that need a solid, and write_numbers for those that fill an array of doubles. Each runs
// the given operation inside run_export, with null or false as the failure value. The host's
// arrays come without a length, so the sizes fixed in the exports are a contract: 12 doubles for a
// frame, 6 for an axis and 3 for a slant.
template <class Op>
Handle make_solid(Op op) {
    return run_export<Handle>(nullptr, [&] { return box_solid_result(op()); });
}

// Takes the solid as const and hands out the operation's result as a separate handle. The name
// serves only as the prefix of the null solid error.
template <class Op>
Handle move_solid(const QuillmontAnvilcrestSolid* solid, std::string_view name, Op op) {
    return run_export<Handle>(nullptr, [&]() -> AbiResult<Handle> {
        if (solid == nullptr) return abi_error(std::string(name) + ": null solid");
        return box_solid_result(op(solid->solid));
    });
}

// The output pointer is not tested here: op has to refuse a null one itself, before it returns
// numbers. How many doubles are copied follows from the size of the array that op returns.
template <std::size_t N, class Op>
bool write_numbers(double* output, Op op) {
    return run_export<bool>(false, [&]() -> AbiResult<bool> {
        auto numbers = op();
        // Leaving before the copy keeps the host's array unchanged when the operation fails.
        if (!numbers) return tl::unexpected(numbers.error());
        std::copy(numbers->begin(), numbers->end(), output);
        return true;
    });
}

}  // namespace solid_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::solid_exports_detail;

extern "C" {

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cuboid(double x, double y,
                                                                               double z) {
    // Sizes are passed on as given, here and in the other primitives; a zero or negative one is
    // for the abi function to judge.
    return make_solid([&] { return qa::abi_cuboid(x, y, z); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_wedge(double x, double y,
                                                                              double z,
                                                                              double top_x) {
    return make_solid([&] { return qa::abi_wedge(x, y, z, top_x); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cylinder(double r,
                                                                                 double h) {
    return make_solid([&] { return qa::abi_cylinder(r, h); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cone(double r, double h) {
    return make_solid([&] { return qa::abi_cone(r, h); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_sphere(double r) {
    return make_solid([&] { return qa::abi_sphere(r); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_torus(double major,
                                                                              double minor) {
    return make_solid([&] { return qa::abi_torus(major, minor); });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_place(
    const QuillmontAnvilcrestSolid* solid, const double* frame) {
    // The return type is spelled out because the lambda returns either an error or a solid result,
    // and a lambda cannot deduce one type from two different ones. Translate and scaled have a
    // single return and need no such type.
    return move_solid(solid, "place", [&](const qa::AbiSolid& s) -> qa::AbiResult<qa::AbiSolid> {
        if (frame == nullptr) return qa::abi_error("place: null frame");
        // The 12 is the length told to abi_place, not something measured, so a shorter host array
        // would be read past its end.
        return qa::abi_place(s, frame, 12);
    });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_translate(
    const QuillmontAnvilcrestSolid* solid, double dx, double dy, double dz) {
    return move_solid(solid, "translate",
                      [&](const qa::AbiSolid& s) { return qa::abi_translate(s, dx, dy, dz); });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_rotate(
    const QuillmontAnvilcrestSolid* solid, const double* axis, double angle) {
    return move_solid(solid, "rotate", [&](const qa::AbiSolid& s) -> qa::AbiResult<qa::AbiSolid> {
        // Runs after the null solid test in move_solid, so when both pointers are null the error
        // is about the solid.
        if (axis == nullptr) return qa::abi_error("rotate: null axis");
        // The axis is one run of 6 doubles, with the angle passed separately.
        return qa::abi_rotate(s, axis, 6, angle);
    });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_mirror(
    const QuillmontAnvilcrestSolid* solid, const double* frame) {
    return move_solid(solid, "mirror", [&](const qa::AbiSolid& s) -> qa::AbiResult<qa::AbiSolid> {
        if (frame == nullptr) return qa::abi_error("mirror: null frame");
        // Takes a frame of the same 12 doubles as place, so one host array can serve both.
        return qa::abi_mirror(s, frame, 12);
    });
}
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_scaled(
    const QuillmontAnvilcrestSolid* solid, double factor) {
    return move_solid(solid, "scaled",
                      [&](const qa::AbiSolid& s) { return qa::abi_scaled(s, factor); });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_frame_through(const double* p, const double* q,
                                                                 const double* r, double* output) {
    return write_numbers<12>(output, [&]() -> qa::AbiResult<std::array<double, 12>> {
        // One message covers all three points, so it does not say which of them was null.
        if (p == nullptr || q == nullptr || r == nullptr)
            return qa::abi_error("frame_through: null point");
        // This is the test that write_numbers relies on; without it the copy would write through a
        // null pointer. It also comes before the computation, so no work is done for a result with
        // nowhere to go.
        if (output == nullptr) return qa::abi_error("frame_through: null output");
        return qa::abi_frame_through(p, q, r);
    });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_frame_midplane(const double* a, const double* b,
                                                                  double* output) {
    return write_numbers<12>(output, [&]() -> qa::AbiResult<std::array<double, 12>> {
        if (a == nullptr || b == nullptr) return qa::abi_error("frame_midplane: null frame");
        if (output == nullptr) return qa::abi_error("frame_midplane: null output");
        // Two frames go in and one comes out, and output needs room for 12 doubles. The result is
        // held in a separate array until the copy, so output may be the same array as a or b.
        return qa::abi_frame_midplane(a, b);
    });
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_slant_of_plane(const double* frame,
                                                                  const double* point,
                                                                  const double* normal,
                                                                  double* output) {
    // Only 3 doubles are written here, unlike the 12 of the two frame exports above.
    return write_numbers<3>(output, [&]() -> qa::AbiResult<std::array<double, 3>> {
        if (frame == nullptr) return qa::abi_error("slant_of_plane: null frame");
        // A null normal is reported with the same text as a null point.
        if (point == nullptr || normal == nullptr)
            return qa::abi_error("slant_of_plane: null point");
        if (output == nullptr) return qa::abi_error("slant_of_plane: null output");
        return qa::abi_slant_of_plane(frame, point, normal);
    });
}

}  // extern "C"
