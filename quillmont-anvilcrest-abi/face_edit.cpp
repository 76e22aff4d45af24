/*
 * Runs face operations of the kernel on a solid and puts the input's colours onto the new body.
 * Operations that take a tolerance refuse an unusable one before the kernel is called.
 * solid_from_result then turns the kernel's answer into a solid or an error naming the operation,
 * and a colour step follows only on success. Where the surviving face numbers are known, colours
 * go over by number; elsewhere they are matched by geometry. Pushing several faces repeats the
 * single push, feeding each result into the next.
 */
#include "quillmont-anvilcrest-abi/face_edit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/arguments.hpp"
#include "quillmont-anvilcrest-abi/colour.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/foundation/workplane.hpp"
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_marks.hpp"
#include "quillmont-anvilcrest/offset/face_push_pull.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/offset/sheets.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/offset/thicken.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

bool tolerance_usable(double tolerance) {
    // The comparison already turns away NaN, zero and negatives; isfinite is there for positive
    // infinity, which passes the first test.
    return tolerance > 0.0 && std::isfinite(tolerance);
}

AbiResult<AbiSolid> tolerance_error(std::string_view op) {
    return abi_error(std::string(op) + ": tolerance must be positive and finite");
}

// Faces change in number and place under these operations: colours are matched by geometry.
AbiResult<AbiSolid> with_matched_colours(AbiResult<AbiSolid> result, const AbiSolid& input) {
    // A failed result has no solid to colour, so its error goes through untouched.
    if (result) carry_colours(*result, {&input});
    return result;
}

// kept lists the input's face numbers that survive, in ascending order, so colours can be carried
// by position instead of by geometry.
AbiResult<AbiSolid> with_kept_faces(AbiResult<AbiSolid> result, const AbiSolid& input,
                                    const std::vector<std::uint64_t>& kept) {
    if (result) carry_colours_kept_faces(*result, input, kept);
    return result;
}

// The pushed face moved by the distance, in the face's own colour: a second source for the
// colours, so that the faces at the pushed place keep the face's colour. None when the face has
// no colour of its own or cannot be taken out and moved.
std::optional<AbiSolid> coloured_prism(const AbiSolid& solid, std::uint32_t face, double distance) {
    const TrimmedBrep& body = *solid.body;
    // The order of these tests matters: face_colours may be shorter than the face list, so both
    // bounds are checked before the entry is read.
    if (face >= body.faces.size() || face >= solid.face_colours.size() || !solid.face_colours[face])
        return std::nullopt;
    const auto frame = face_frame_at_centroid(body, face);
    // Two layers are unwrapped here: the call can fail, and it can succeed without a frame. Either
    // way the push goes on with the solid's colours alone.
    if (!frame || !*frame) return std::nullopt;
    auto sheet = face_sheet(body, face);
    if (!sheet) return std::nullopt;
    // The move follows the frame's z axis, signed by distance: with z at (0, 0, 1) and a distance
    // of -2 the sheet shifts by (0, 0, -2).
    auto moved = translate_solid(*sheet, (**frame).z_axis * distance);
    if (!moved) return std::nullopt;
    AbiSolid prism;
    prism.body = SharedBrep::make(std::move(*moved));
    prism.colour = solid.face_colours[face];
    return prism;
}

// The curved push-pull leaves the face's neighbours split where they were flush; merging them
// goes through an intermediate solid that holds the colours while the faces are still the
// input's.
AbiResult<AbiSolid> merge_flush_keep_colours(const AbiSolid& source, AbiSolid pushed) {
    // This must come before the merge, while face numbers still agree with the source; after it,
    // pushed is the colour source for the geometric match.
    carry_colours_same_faces(pushed, source);
    auto merged = solid_from_result(flush::merge_flush(*pushed.body), "push_pull");
    if (merged) carry_colours(*merged, {&pushed});
    return merged;
}

}  // namespace

AbiResult<AbiSolid> abi_shell(const AbiSolid& solid, double thickness,
                              std::span<const std::uint32_t> open_faces, double tolerance,
                              ProgressSink& progress) {
    if (!tolerance_usable(tolerance)) return tolerance_error("shell");
    // The kernel takes 64-bit face numbers, so the host's 32-bit ones are widened into a new list.
    const std::vector<std::uint64_t> open(open_faces.begin(), open_faces.end());
    return with_matched_colours(
        solid_from_result(shell_solid(*solid.body, thickness, open, tolerance, progress), "shell"),
        solid);
}

AbiResult<AbiSolid> abi_thicken(const AbiSolid& sheet, double thickness, double tolerance,
                                ProgressSink& progress) {
    if (!tolerance_usable(tolerance)) return tolerance_error("thicken");
    return with_matched_colours(
        solid_from_result(thicken_sheet(*sheet.body, thickness, tolerance, progress), "thicken"),
        sheet);
}

AbiResult<AbiSolid> abi_merge_flush(const AbiSolid& solid) {
    return with_matched_colours(solid_from_result(flush::merge_flush(*solid.body), "merge_flush"),
                                solid);
}

AbiResult<AbiSolid> abi_push_pull(const AbiSolid& solid, std::uint32_t face, double distance,
                                  double tolerance, ProgressSink& progress) {
    if (!tolerance_usable(tolerance)) return tolerance_error("push_pull");
    const TrimmedBrep& body = *solid.body;
    // A face number past the end leaves surface null, so it counts as not curved; coloured_prism
    // then gives none and push_pull_face receives the number as it came.
    const Surface* surface =
        face < body.faces.size() ? brep_face_surface(body, body.faces[face]) : nullptr;
    const bool curved =
        surface != nullptr && (std::holds_alternative<Surface::Cylinder>(surface->kind) ||
                               std::holds_alternative<Surface::Cone>(surface->kind) ||
                               std::holds_alternative<Surface::Sphere>(surface->kind) ||
                               std::holds_alternative<Surface::Torus>(surface->kind));
    if (curved) {
        auto pushed =
            solid_from_result(flush::push_pull_curved_face(body, face, distance), "push_pull");
        // The error has to return here, because the next line dereferences pushed.
        if (!pushed) return pushed;
        return merge_flush_keep_colours(solid, std::move(*pushed));
    }
    // Built from the input before the push, since the pushed body may number its faces
    // differently. It also has to outlive the carry_colours call, which takes its address.
    const std::optional<AbiSolid> prism = coloured_prism(solid, face, distance);
    auto result = solid_from_result(
        flush::push_pull_face(body, face, distance, tolerance, progress), "push_pull");
    if (!result) return result;
    if (prism) {
        carry_colours(*result, {&solid, &*prism});
    } else {
        carry_colours(*result, {&solid});
    }
    result->name = solid.name;
    return result;
}

AbiResult<AbiSolid> abi_push_pull_faces(const AbiSolid& solid, std::span<const std::uint32_t> faces,
                                        double distance, double tolerance, ProgressSink& progress) {
    if (!tolerance_usable(tolerance)) return tolerance_error("push_pull");
    const std::vector<std::uint64_t> wide(faces.begin(), faces.end());
    // Marks are taken for all the faces up front, on the untouched input, because a push can
    // renumber or reshape faces and the host's numbers hold only for that input.
    auto marks = flush::face_marks(*solid.body, wide);
    if (!marks) return abi_error(kernel_error_message(marks.error(), "push_pull"));
    std::optional<AbiSolid> current;
    for (const flush::FaceMark& mark : *marks) {
        // The first pass works on the input and later ones on the last result. This reference
        // points into current, so it must not be used once current is reassigned at the end of the
        // pass.
        const AbiSolid& now = current ? *current : solid;
        auto face = flush::find_marked_face(mark, *now.body);
        if (!face) return abi_error(kernel_error_message(face.error(), "push_pull"));
        auto next =
            abi_push_pull(now, static_cast<std::uint32_t>(*face), distance, tolerance, progress);
        // One failed push ends the whole operation: the intermediate solid is dropped and the
        // input, being const, stays as it was.
        if (!next) return next;
        current = std::move(*next);
    }
    // Reached with no solid only if face_marks succeeded with an empty list, as each pass either
    // returns or sets current.
    if (!current) throw InternalFault("push_pull: face marks gave no face to push");
    return std::move(*current);
}

AbiResult<AbiSolid> abi_drop_faces(const AbiSolid& solid, std::span<const std::uint32_t> faces) {
    const std::vector<std::uint64_t> dropped(faces.begin(), faces.end());
    auto result = solid_from_result(drop_faces(*solid.body, dropped), "drop_faces");
    std::vector<std::uint64_t> kept;
    // Going up through the input's numbers keeps the list ascending: with five faces and 1 and 3
    // dropped, kept is 0, 2, 4. A number given twice, or one past the end, does not change it.
    for (std::uint64_t f = 0; f < solid.body->faces.size(); ++f) {
        if (std::find(dropped.begin(), dropped.end(), f) == dropped.end()) kept.push_back(f);
    }
    return with_kept_faces(std::move(result), solid, kept);
}

AbiResult<AbiSolid> abi_face_sheet(const AbiSolid& solid, std::uint32_t face) {
    // The sheet comes from one input face, so the kept list is that single number.
    return with_kept_faces(solid_from_result(face_sheet(*solid.body, face), "face_sheet"), solid,
                           {face});
}

AbiResult<AbiSolid> abi_face(const AbiProfile& profile, const double* frame, std::size_t count) {
    auto placed = read_frame(frame, count, "face");
    if (!placed) return tl::unexpected(placed.error());
    // Like the sweeps, the sheet does not take the profile's colour.
    return solid_from_result(face_from_profile(profile.profile, *placed), "face");
}

}  // namespace quillmont::anvilcrest
