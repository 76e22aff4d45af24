/*
 * Runs booleans, splits and trims on solids and takes single lumps out of them. The kernel's
 * outcome goes through solid_from_result, which gives a new solid or an error, and colours are
 * carried over from the inputs only when there is a solid. The four booleans meet in abi_boolean,
 * while the two splits meet in split_result_solids, which packs their pieces into one body.
 * abi_lump indexes the same solid_lumps list that abi_lump_count measures.
 */
#include "quillmont-anvilcrest-abi/solid_booleans.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/splitting.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"

namespace quillmont::anvilcrest {
namespace {

AbiResult<void> check_tolerance(double tolerance, std::string_view op) {
    // The negated comparison also refuses NaN, since NaN > 0.0 is false; isfinite is then needed
    // for positive infinity.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        return abi_error(fmt::format("{}: tolerance must be positive and finite", op));
    return {};
}

AbiResult<AbiSolid> split_result_solids(KernelResult<std::vector<TrimmedBrep>> pieces,
                                        std::string_view op,
                                        const std::vector<const AbiSolid*>& sources) {
    if (!pieces) return abi_error(kernel_error_message(pieces.error(), op));
    TrimmedBrep body = trimmed_brep_new();
    // Pieces are appended in the kernel's order, which fixes the lump order a caller sees; each
    // one is moved from, so the list is spent after this loop.
    for (TrimmedBrep& piece : *pieces) append_solid(body, std::move(piece));
    auto solid = solid_from_result(std::move(body), op);
    if (solid) carry_colours(*solid, sources);
    return solid;
}

}  // namespace

// The code picks the operation and op only names it in messages, so a wrapper that changes one
// must change the other. The cast is direct, so the codes 0 to 3 used below have to match the
// values of boolean::BooleanOp.
AbiResult<AbiSolid> abi_boolean(const AbiSolid& a, const AbiSolid& b, std::uint8_t code,
                                double tolerance, ProgressSink& progress, std::string_view op) {
    if (auto ok = check_tolerance(tolerance, op); !ok) return tl::unexpected(ok.error());
    auto solid = solid_from_result(
        boolean::run_boolean(*a.body, *b.body, static_cast<boolean::BooleanOp>(code), tolerance,
                             progress),
        op);
    if (solid) carry_colours(*solid, {&a, &b});
    return solid;
}

AbiResult<AbiSolid> abi_join(const AbiSolid& a, const AbiSolid& b, double tolerance,
                             ProgressSink& progress) {
    return abi_boolean(a, b, 0, tolerance, progress, "join");
}
AbiResult<AbiSolid> abi_cut(const AbiSolid& a, const AbiSolid& b, double tolerance,
                            ProgressSink& progress) {
    return abi_boolean(a, b, 1, tolerance, progress, "cut");
}
AbiResult<AbiSolid> abi_common(const AbiSolid& a, const AbiSolid& b, double tolerance,
                               ProgressSink& progress) {
    return abi_boolean(a, b, 2, tolerance, progress, "common");
}
AbiResult<AbiSolid> abi_split_sheet(const AbiSolid& sheet, const AbiSolid& solid, double tolerance,
                                    ProgressSink& progress) {
    return abi_boolean(sheet, solid, 3, tolerance, progress, "split_sheet");
}

AbiResult<AbiSolid> abi_split(const AbiSolid& solid, const AbiSolid& tool, double tolerance,
                              ProgressSink& progress) {
    if (auto ok = check_tolerance(tolerance, "split"); !ok) return tl::unexpected(ok.error());
    return split_result_solids(split_solid_by_tool(*solid.body, *tool.body, tolerance, progress),
                               "split", {&solid, &tool});
}

AbiResult<AbiSolid> abi_split_by_plane(const AbiSolid& solid, const double* frame,
                                       std::size_t count, double tolerance,
                                       ProgressSink& progress) {
    // The frame is read before the tolerance is checked, so when both are bad the caller hears
    // about the frame.
    auto f = read_frame(frame, count, "split_by_plane");
    if (!f) return tl::unexpected(f.error());
    if (auto ok = check_tolerance(tolerance, "split_by_plane"); !ok)
        return tl::unexpected(ok.error());
    return split_result_solids(split_solid_by_plane(*solid.body, *f, tolerance, progress),
                               "split_by_plane", {&solid});
}

AbiResult<AbiSolid> abi_trim(const AbiSolid& sheet, const AbiSolid& tool, bool inside,
                             double tolerance, ProgressSink& progress) {
    if (auto ok = check_tolerance(tolerance, "trim"); !ok) return tl::unexpected(ok.error());
    auto solid = solid_from_result(
        trim_sheet(*sheet.body, *tool.body, inside ? 1 : 0, tolerance, progress), "trim");
    // Only the sheet is a colour source here; unlike in abi_boolean, the tool's colours are not
    // passed on.
    if (solid) carry_colours(*solid, {&sheet});
    return solid;
}

std::uint32_t abi_lump_count(const AbiSolid& solid) {
    // The count is clamped because a plain narrowing would wrap: 4294967296 lumps would come out
    // as 0.
    const std::size_t n = solid_lumps(*solid.body).size();
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

AbiResult<AbiSolid> abi_lump(const AbiSolid& solid, std::uint32_t index) {
    const auto lumps = solid_lumps(*solid.body);
    const std::size_t n = lumps.size();
    // Indexes start at 0, so with 3 lumps index 3 is refused with the range 0 to 2. With no lumps
    // every index is refused, and the test on n keeps n - 1 from wrapping to a huge number in the
    // message.
    if (index >= n)
        return abi_error(fmt::format("lump: no body {} -- the solid has {} (0 to {})", index, n,
                                     n == 0 ? 0 : n - 1));
    // A single lump is the whole solid, so it is shared rather than rebuilt from its faces, and
    // the colours carry over face for face.
    if (n == 1) {
        AbiSolid out = share_solid(solid);
        carry_colours_same_faces(out, solid);
        return out;
    }
    auto out = solid_from_result(body_of_faces(*solid.body, lumps[index]), "lump");
    // The face list that built the body also tells which colours to keep, so both calls must be
    // given the same entry.
    if (out) carry_colours_kept_faces(*out, solid, lumps[index]);
    return out;
}

}  // namespace quillmont::anvilcrest
