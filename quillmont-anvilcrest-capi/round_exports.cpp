// Fillet, chamfer and take-back exports: the handle and index-array checks, then one operation
// each. The edge numbers are copied before the call, so the host may reuse its array at once.

#include <vector>

#include "quillmont-anvilcrest-abi/round_ops.hpp"
#include "quillmont-anvilcrest-capi/frame.hpp"
#include "quillmont-anvilcrest-capi/progress.hpp"

namespace qa = quillmont::anvilcrest;
namespace qac = quillmont::anvilcrest::capi;

namespace quillmont::anvilcrest::capi::round_exports_detail {

using Handle = QuillmontAnvilcrestSolid*;

// Gives a host six operations that round or bevel a solid or undo that, each returning a handle to
// the result or null on failure. They all go through on_solid, which refuses a null solid and runs
// the operation inside run_export. Fillet and chamfer work on a list of edges, read first by
// read_edges, where a count of 0 is an empty list even with a null pointer; the other four take a
// single face number. Only fillet reports progress, through a sink that lives as long as its call.
AbiResult<std::vector<std::uint32_t>> read_edges(const std::uint32_t* edges, std::size_t count,
                                                 std::string_view op) {
    if (count == 0) return std::vector<std::uint32_t>{};
    if (edges == nullptr) return abi_error(std::string(op) + ": null index array");
    // The count is in elements, not bytes: a count of 3 over 4, 7, 9 copies those three numbers,
    // so it must not exceed the length of the array.
    return std::vector<std::uint32_t>(edges, edges + count);
}

// The operation runs only once the handle is known to be non-null, so the lambdas below use the
// solid without testing it again.
template <class Op>
Handle on_solid(const QuillmontAnvilcrestSolid* solid, std::string_view op, Op call) {
    return run_export<Handle>(nullptr, [&]() -> AbiResult<Handle> {
        if (solid == nullptr) return abi_error(std::string(op) + ": null solid");
        return box_solid_result(call(solid->solid));
    });
}

}  // namespace quillmont::anvilcrest::capi::round_exports_detail

using namespace quillmont::anvilcrest::capi::round_exports_detail;

extern "C" {

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_fillet(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* edges, size_t count, double radius,
    double tolerance, QuillmontAnvilcrestProgress progress, void* user) {
    return on_solid(solid, "fillet", [&](const qa::AbiSolid& s) -> qa::AbiResult<qa::AbiSolid> {
        auto list = read_edges(edges, count, "fillet");
        if (!list) return tl::unexpected(list.error());
        // A null progress is fine, as the sink's report then returns at once. The sink owns the
        // stage names given to the callback, so it must outlive abi_fillet, and the host must not
        // keep those pointers after the export returns.
        qac::PhaseNameCache sink(progress, user);
        return qa::abi_fillet(s, *list, radius, tolerance, sink);
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_chamfer(
    const QuillmontAnvilcrestSolid* solid, const uint32_t* edges, size_t count, double distance,
    double tolerance) {
    return on_solid(solid, "chamfer", [&](const qa::AbiSolid& s) -> qa::AbiResult<qa::AbiSolid> {
        auto list = read_edges(edges, count, "chamfer");
        if (!list) return tl::unexpected(list.error());
        // An empty edge list gets this far too; whether it is an error is left to abi_chamfer.
        return qa::abi_chamfer(s, *list, distance, tolerance);
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_refillet(
    const QuillmontAnvilcrestSolid* solid, uint32_t face, double radius, double tolerance) {
    return on_solid(solid, "refillet", [&](const qa::AbiSolid& s) {
        // The face and radius go on unchecked, so any refusal of them comes from abi_refillet as
        // an error result.
        return qa::abi_refillet(s, face, radius, tolerance);
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_rechamfer(
    const QuillmontAnvilcrestSolid* solid, uint32_t face, double distance, double tolerance) {
    return on_solid(solid, "rechamfer", [&](const qa::AbiSolid& s) {
        return qa::abi_rechamfer(s, face, distance, tolerance);
    });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_unfillet(
    const QuillmontAnvilcrestSolid* solid, uint32_t face) {
    return on_solid(solid, "unfillet",
                    [&](const qa::AbiSolid& s) { return qa::abi_unfillet(s, face); });
}

QUILLMONT_ANVILCREST_API QuillmontAnvilcrestSolid* quillmont_anvilcrest_unchamfer(
    const QuillmontAnvilcrestSolid* solid, uint32_t face) {
    return on_solid(solid, "unchamfer",
                    [&](const qa::AbiSolid& s) { return qa::abi_unchamfer(s, face); });
}

}  // extern "C"
