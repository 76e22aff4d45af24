// Face and solid query exports.

#include <algorithm>
#include <cstring>

#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest-abi/display_mesh.hpp"
#include "quillmont-anvilcrest-abi/queries.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/utf8.hpp"

namespace qa = quillmont::anvilcrest;

namespace quillmont::anvilcrest::capi {

namespace query_exports_detail {

// Answers a host's questions about a solid through plain C functions, and makes named or coloured
// solids from a given one. Each export runs its work as a lambda inside run_export, whose first
// argument is the value to return on failure. The lambda refuses a null solid, then reads the
// handle or passes it to the abi layer and turns the result into C values. Outputs are written
// only after that step has succeeded, so a failed call leaves them untouched. The manifold counts
// are 64-bit and are held at 4294967295 instead of wrapping round.
std::uint32_t clamp32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

// op is only the prefix of the error text; read decides which box is computed. The solid is not
// const because read takes it by plain reference and is free to change it.
bool bounds_export(QuillmontAnvilcrestSolid* solid, double tolerance, double* min, double* max,
                   std::string_view op, AbiResult<Box> (*read)(AbiSolid&, double)) {
    return run_export<bool>(false, [&]() -> AbiResult<bool> {
        if (solid == nullptr) return abi_error(std::string(op) + ": null solid");
        if (min == nullptr || max == nullptr) return abi_error(std::string(op) + ": null output");
        auto box = read(solid->solid, tolerance);
        if (!box) return tl::unexpected(box.error());
        // The host's arrays carry no length, so min and max must each have room for a whole corner
        // of the box.
        std::copy(box->min.begin(), box->min.end(), min);
        std::copy(box->max.begin(), box->max.end(), max);
        return true;
    });
}

// A missing colour is a plain false with output left alone, not an error.
bool write_colour(const std::optional<Rgb>& c, double* output) {
    if (!c) return false;
    output[0] = c->r;
    output[1] = c->g;
    output[2] = c->b;
    return true;
}

}  // namespace query_exports_detail

}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::query_exports_detail;
using qac::run_export;
using Handle = QuillmontAnvilcrestSolid*;

extern "C" {

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_bounds(QuillmontAnvilcrestSolid* solid,
                                                          double tolerance, double* min,
                                                          double* max) {
    return bounds_export(solid, tolerance, min, max, "bounds", qa::abi_bounds);
}
QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_bounds64(QuillmontAnvilcrestSolid* solid,
                                                            double tolerance, double* min,
                                                            double* max) {
    // Only the reader and the error prefix differ from the export above, so a change in
    // bounds_export affects both.
    return bounds_export(solid, tolerance, min, max, "bounds64", qa::abi_bounds64);
}

QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_face_count(const QuillmontAnvilcrestSolid* solid) {
    // The result 0 stands for a null solid as well as for a body without faces, so the number
    // alone does not tell them apart.
    return run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("face_count: null solid");
        return static_cast<uint32_t>(solid->solid.body->faces.size());
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_face_frame(const QuillmontAnvilcrestSolid* solid,
                                                              uint32_t face, double* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("face_frame: null solid");
        auto frame = qa::abi_face_frame(solid->solid, face);
        if (!frame) return tl::unexpected(frame.error());
        // The output is tested after the face has been read, so a bad face together with a null
        // output reports the error about the face.
        if (output == nullptr) return qa::abi_error("face_frame: null output");
        std::copy(frame->begin(), frame->end(), output);
        return true;
    });
}

QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_face_kind(
    const QuillmontAnvilcrestSolid* solid, uint32_t face) {
    return run_export<const char*>(nullptr, [&]() -> qa::AbiResult<const char*> {
        if (solid == nullptr) return qa::abi_error("face_kind: null solid");
        // The text pointer is handed on without a copy, so it has to point at text that outlives
        // this call.
        return qa::abi_face_kind(solid->solid, face);
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_face_ref(const QuillmontAnvilcrestSolid* solid,
                                                            uint32_t face, double* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("face_ref: null solid");
        auto ref = qa::abi_face_ref(solid->solid, face);
        if (!ref) return tl::unexpected(ref.error());
        if (output == nullptr) return qa::abi_error("face_ref: null output");
        std::copy(ref->begin(), ref->end(), output);
        return true;
    });
}

QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_find_face(const QuillmontAnvilcrestSolid* solid, const double* reference,
                               uint32_t hint, double tolerance) {
    // Failure needs a value of its own here, because finding no face is a valid answer: 0xFFFFFFFE
    // means the call failed, 0xFFFFFFFF that nothing matched.
    return run_export<uint32_t>(0xFFFFFFFEu, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("find_face: null solid");
        if (reference == nullptr) return qa::abi_error("find_face: null reference");
        auto found = qa::abi_find_face(solid->solid, reference, hint, tolerance);
        if (!found) return tl::unexpected(found.error());
        // The outer star opens the result, the inner one the optional in it. A match on face 7
        // returns 7; an empty optional returns 4294967295.
        return *found ? static_cast<uint32_t>(**found) : 0xFFFFFFFFu;
    });
}

QUILLMONT_ANVILCREST_API uint32_t quillmont_anvilcrest_select_face(
    const QuillmontAnvilcrestSolid* solid, uint32_t kind, const double* direction, uint32_t value) {
    // 0xFFFFFFFF means failure here, while in find_face it means no match; callers must not share
    // one test for both.
    return run_export<uint32_t>(0xFFFFFFFFu, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("select_face: null solid");
        // The direction counts as three numbers only for kind 2 with a non-null pointer. In every
        // other case the length is 0, which tells abi_select_face that there is nothing to read
        // behind the pointer.
        const std::size_t count = kind == 2 && direction != nullptr ? 3 : 0;
        auto face = qa::abi_select_face(solid->solid, kind, direction, count, value);
        if (!face) return tl::unexpected(face.error());
        return static_cast<uint32_t>(*face);
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_manifold(const QuillmontAnvilcrestSolid* solid,
                                                            QuillmontAnvilcrestManifold* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("manifold: null solid");
        if (output == nullptr) return qa::abi_error("manifold: null output");
        const auto c = quillmont::brep_manifold_counts(*solid->solid.body);
        // Filled as a local and copied out whole at the end, so the host never sees a half-written
        // struct.
        QuillmontAnvilcrestManifold m;
        m.faces = clamp32(c.faces);
        m.edges = clamp32(c.edges);
        m.vertices = clamp32(c.vertices);
        m.open_edges = clamp32(c.open_edges);
        m.overshared_edges = clamp32(c.multi_face_edges);
        m.pinch_vertices = clamp32(c.pinch_vertices);
        // Testing the clamped counts is sound, since clamping never turns a non-zero count into 0.
        // Open edges do not matter here: an open sheet can still be manifold.
        m.manifold = m.overshared_edges == 0 && m.pinch_vertices == 0 ? 1 : 0;
        // The face test keeps an empty body from passing as closed, as all its bad counts are 0
        // too. With 6 faces and no bad counts both flags are 1; with 5 faces and 4 open edges
        // manifold stays 1 and closed is 0.
        m.closed = m.manifold == 1 && m.open_edges == 0 && m.faces > 0 ? 1 : 0;
        *output = m;
        return true;
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_named(
    const QuillmontAnvilcrestSolid* solid, const char* name) {
    return run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("named: null solid");
        if (name == nullptr) return qa::abi_error("named: null name");
        // Must stay after the null test, because checking the encoding means reading the text.
        if (!quillmont::is_valid_utf8(name)) return qa::abi_error("named: name is not UTF-8");
        return qac::box_solid_result(qa::abi_named(solid->solid, name));
    });
}

QUILLMONT_ANVILCREST_API const char* quillmont_anvilcrest_solid_name(
    const QuillmontAnvilcrestSolid* solid) {
    return run_export<const char*>(nullptr, [&]() -> qa::AbiResult<const char*> {
        if (solid == nullptr) return qa::abi_error("solid_name: null solid");
        // The pointer leads into the string held by the handle, so it is good only while that
        // string lives unchanged. An unnamed solid gives null, just as a null solid does.
        return solid->name ? solid->name->c_str() : nullptr;
    });
}

QUILLMONT_ANVILCREST_API bool quillmont_anvilcrest_colour(const QuillmontAnvilcrestSolid* solid,
                                                          int32_t face, double* output) {
    return run_export<bool>(false, [&]() -> qa::AbiResult<bool> {
        if (solid == nullptr) return qa::abi_error("colour: null solid");
        if (output == nullptr) return qa::abi_error("colour: null output");
        // The face number is signed and goes on as it is; a negative one is not refused at this
        // level.
        auto c = qa::abi_colour(solid->solid, face);
        if (!c) return tl::unexpected(c.error());
        // The result holds an optional: having no colour returns false just as an error does, but
        // without going through the error path.
        return write_colour(*c, output);
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_coloured(
    const QuillmontAnvilcrestSolid* solid, int32_t face, double r, double g, double b) {
    return run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("coloured: null solid");
        // The channels are passed on without a range check here, so abi_coloured decides which
        // values are accepted.
        return qac::box_solid_result(qa::abi_coloured(solid->solid, face, r, g, b));
    });
}

}  // extern "C"
