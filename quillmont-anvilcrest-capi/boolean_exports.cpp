// Boolean, split, trim and lump exports: pointer checks in order, the host's progress callback
// as a sink built fresh for each call, one operation each.

#include <string>
#include <string_view>

#include "quillmont-anvilcrest-abi/solid_booleans.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/progress.hpp"

namespace qa = quillmont::anvilcrest;
namespace qac = quillmont::anvilcrest::capi;

namespace quillmont::anvilcrest::capi {
namespace boolean_exports_detail {

using Handle = QuillmontAnvilcrestSolid*;

// Shared frame of the exports that take two solids. It checks the handles, builds the progress
// sink, runs op on the solids inside them and has box_solid_result turn the outcome into a handle.
// The name is used only for the null message, so it should match the prefix that the operation
// puts on its own errors.
template <class Op>
Handle two_solids(const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b,
                  std::string_view name, QuillmontAnvilcrestProgress progress, void* user, Op op) {
    return run_export<Handle>(nullptr, [&]() -> AbiResult<Handle> {
        // One message serves both operands, for example "join: null solid". The check comes before
        // the sink is built and before either handle is read.
        if (a == nullptr || b == nullptr) return abi_error(std::string(name) + ": null solid");
        // The sink lives on this stack frame and is passed by reference, so op must not keep hold
        // of it after returning.
        PhaseNameCache sink(progress, user);
        return box_solid_result(op(a->solid, b->solid, sink));
    });
}

}  // namespace boolean_exports_detail
}  // namespace quillmont::anvilcrest::capi

using namespace quillmont::anvilcrest::capi::boolean_exports_detail;

extern "C" {

// The lambda may capture tolerance by reference because two_solids runs it before this function
// returns. The other exports built on the helper rely on the same thing.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_join(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return two_solids(a, b, "join", progress, user, [&](const auto& x, const auto& y, auto& sink) {
        return qa::abi_join(x, y, tolerance, sink);
    });
}

// The operands reach abi_cut in the order given, a first. Keep that order, because a difference
// changes when its operands are swapped.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_cut(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return two_solids(a, b, "cut", progress, user, [&](const auto& x, const auto& y, auto& sink) {
        return qa::abi_cut(x, y, tolerance, sink);
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_common(
    const QuillmontAnvilcrestSolid* a, const QuillmontAnvilcrestSolid* b, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return two_solids(a, b, "common", progress, user,
                      [&](const auto& x, const auto& y, auto& sink) {
                          return qa::abi_common(x, y, tolerance, sink);
                      });
}

// Sheets and solids share one handle type, so a swapped pair passes the pointer check here and is
// left for abi_split_sheet to judge.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_split_sheet(
    const QuillmontAnvilcrestSolid* sheet, const QuillmontAnvilcrestSolid* solid, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return two_solids(sheet, solid, "split_sheet", progress, user,
                      [&](const auto& x, const auto& y, auto& sink) {
                          return qa::abi_split_sheet(x, y, tolerance, sink);
                      });
}

// A null tool is also reported as "split: null solid", since the helper does not tell the operands
// apart.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_split(
    const QuillmontAnvilcrestSolid* solid, const QuillmontAnvilcrestSolid* tool, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return two_solids(solid, tool, "split", progress, user,
                      [&](const auto& x, const auto& y, auto& sink) {
                          return qa::abi_split(x, y, tolerance, sink);
                      });
}

// Does not go through two_solids because its second operand is a frame. It repeats the same steps
// by hand: null checks, then the sink, then the operation and the boxed result.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_split_by_plane(
    const QuillmontAnvilcrestSolid* solid, const double* frame, double tolerance,
    QuillmontAnvilcrestProgress progress, void* user) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        // The solid is checked first, so a call with both pointers null reports the solid.
        if (solid == nullptr) return qa::abi_error("split_by_plane: null solid");
        if (frame == nullptr) return qa::abi_error("split_by_plane: null frame");
        qac::PhaseNameCache sink(progress, user);
        // The 12 states the length for the host, whose pointer carries none; fewer than twelve
        // doubles would be read past their end.
        return qac::box_solid_result(
            qa::abi_split_by_plane(solid->solid, frame, 12, tolerance, sink));
    });
}

// The helper hands its callable just the two solids and the sink, so inside, like tolerance, gets
// to abi_trim through the capture.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_trim(
    const QuillmontAnvilcrestSolid* sheet, const QuillmontAnvilcrestSolid* tool, bool inside,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user) {
    return two_solids(sheet, tool, "trim", progress, user,
                      [&](const auto& x, const auto& y, auto& sink) {
                          return qa::abi_trim(x, y, inside, tolerance, sink);
                      });
}

// Failure also returns 0, so a zero by itself does not tell a null handle from a count of zero.
QUILLMONT_ANVILCREST_API uint32_t
quillmont_anvilcrest_lump_count(const QuillmontAnvilcrestSolid* solid) {
    return qac::run_export<uint32_t>(0, [&]() -> qa::AbiResult<uint32_t> {
        if (solid == nullptr) return qa::abi_error("lump_count: null solid");
        return qa::abi_lump_count(solid->solid);
    });
}

// The index is not compared with the lump count here; abi_lump receives it as given and its error,
// if there is one, becomes a null handle. There is no progress callback, so no sink is built.
QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_lump(
    const QuillmontAnvilcrestSolid* solid, uint32_t index) {
    return qac::run_export<Handle>(nullptr, [&]() -> qa::AbiResult<Handle> {
        if (solid == nullptr) return qa::abi_error("lump: null solid");
        return qac::box_solid_result(qa::abi_lump(solid->solid, index));
    });
}

}  // extern "C"
