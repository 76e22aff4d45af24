#include "quillmont-anvilcrest-abi/face_edit.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/offset/thicken.hpp"

namespace quillmont::anvilcrest {
namespace {

bool tolerance_usable(double tolerance) {
    return tolerance > 0.0 && std::isfinite(tolerance);
}

AbiResult<AbiSolid> tolerance_error(std::string_view op) {
    return abi_error(std::string(op) + ": tolerance must be positive and finite");
}

// Faces change in number and place under these operations; what they keep in any case is the
// name and the solid's own colours.
AbiResult<AbiSolid> with_name(AbiResult<AbiSolid> result, const AbiSolid& input) {
    if (!result) return result;
    carry_colours_same_faces(*result, input);
    if (!result->colour) result->colour = input.colour;
    if (!result->edge_colour) result->edge_colour = input.edge_colour;
    return result;
}

}  // namespace

AbiResult<AbiSolid> abi_shell(const AbiSolid& solid, double thickness,
                              std::span<const std::uint32_t> open_faces, double tolerance,
                              ProgressSink& progress) {
    if (!tolerance_usable(tolerance)) return tolerance_error("shell");
    const std::vector<std::uint64_t> open(open_faces.begin(), open_faces.end());
    return with_name(
        solid_from_result(shell_solid(*solid.body, thickness, open, tolerance, progress), "shell"),
        solid);
}

AbiResult<AbiSolid> abi_thicken(const AbiSolid& sheet, double thickness, double tolerance,
                                ProgressSink& progress) {
    if (!tolerance_usable(tolerance)) return tolerance_error("thicken");
    return with_name(
        solid_from_result(thicken_sheet(*sheet.body, thickness, tolerance, progress), "thicken"),
        sheet);
}

AbiResult<AbiSolid> abi_merge_flush(const AbiSolid& solid) {
    return with_name(solid_from_result(merge_flush(*solid.body), "merge_flush"), solid);
}

}  // namespace quillmont::anvilcrest
