/*
 * Runs the kernel's fillet, chamfer and take-back functions on a solid's body and turns each
 * result into a new solid. Operations that accept a tolerance check it before any kernel work
 * starts. Each kernel result then goes through finish, which wraps it under the operation's name
 * and carries colours over from the input solid.
 */
#include "quillmont-anvilcrest-abi/round_ops.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/take_back.hpp"

namespace quillmont::anvilcrest {
namespace round_ops_detail {

// NaN fails the first comparison; infinity passes it and is caught by the second.
bool tolerance_ok(double t) {
    return t > 0.0 && std::isfinite(t);
}

AbiResult<void> check_tolerance(double tolerance, std::string_view op) {
    if (tolerance_ok(tolerance)) return {};
    return abi_error(std::string(op) + ": tolerance must be positive and finite");
}

AbiResult<AbiSolid> finish(KernelResult<TrimmedBrep> result, const AbiSolid& input,
                           std::string_view op) {
    auto solid = solid_from_result(std::move(result), op);
    // A failed result holds no solid to colour, so the error must leave before carry_colours
    // dereferences it.
    if (!solid) return solid;
    carry_colours(*solid, {&input});
    return solid;
}

// Edge numbers keep their value, order and duplicates; an empty span gives an empty vector.
std::vector<std::uint64_t> widened(std::span<const std::uint32_t> edges) {
    return {edges.begin(), edges.end()};
}

}  // namespace round_ops_detail

AbiResult<AbiSolid> abi_fillet(const AbiSolid& solid, std::span<const std::uint32_t> edges,
                               double radius, double tolerance, ProgressSink& progress) {
    using namespace round_ops_detail;
    if (auto t = check_tolerance(tolerance, "fillet"); !t) return tl::unexpected(t.error());
    // Reported after the tolerance check, so a refused tolerance reports nothing. The closing 1 of
    // 1 is sent only on success; a failed fillet leaves progress at 0 of 1.
    progress.report({"rounding", 0, 1});
    auto result = finish(fillet(*solid.body, widened(edges), radius), solid, "fillet");
    if (result) progress.report({"rounding", 1, 1});
    return result;
}

AbiResult<AbiSolid> abi_chamfer(const AbiSolid& solid, std::span<const std::uint32_t> edges,
                                double distance, double tolerance) {
    using namespace round_ops_detail;
    if (auto t = check_tolerance(tolerance, "chamfer"); !t) return tl::unexpected(t.error());
    return finish(chamfer(*solid.body, widened(edges), distance), solid, "chamfer");
}

AbiResult<AbiSolid> abi_refillet(const AbiSolid& solid, std::uint32_t face, double radius,
                                 double tolerance) {
    using namespace round_ops_detail;
    if (auto t = check_tolerance(tolerance, "refillet"); !t) return tl::unexpected(t.error());
    // The take-back operations also hand merge_flush_groups to the kernel, which abi_fillet and
    // abi_chamfer do not.
    return finish(refillet(*solid.body, face, radius, flush::merge_flush_groups), solid,
                  "refillet");
}

AbiResult<AbiSolid> abi_rechamfer(const AbiSolid& solid, std::uint32_t face, double distance,
                                  double tolerance) {
    using namespace round_ops_detail;
    if (auto t = check_tolerance(tolerance, "rechamfer"); !t) return tl::unexpected(t.error());
    return finish(rechamfer(*solid.body, face, distance, flush::merge_flush_groups), solid,
                  "rechamfer");
}

AbiResult<AbiSolid> abi_unfillet(const AbiSolid& solid, std::uint32_t face) {
    using namespace round_ops_detail;
    // With no size or tolerance to check, the face number goes straight to the kernel, and its
    // refusal comes back as "unfillet: ...".
    return finish(unfillet(*solid.body, face, flush::merge_flush_groups), solid, "unfillet");
}

AbiResult<AbiSolid> abi_unchamfer(const AbiSolid& solid, std::uint32_t face) {
    using namespace round_ops_detail;
    return finish(unchamfer(*solid.body, face, flush::merge_flush_groups), solid, "unchamfer");
}

}  // namespace quillmont::anvilcrest
