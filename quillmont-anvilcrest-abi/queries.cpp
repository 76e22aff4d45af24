/*
 * Answers questions about the faces of a solid and returns plain numbers, a string or a face
 * index, or else an error text that starts with the operation's name. Queries that take a face
 * number pass it through check_face before it reaches the body. abi_face_ref and abi_find_face are
 * a pair: the eight numbers written by the first (kind, point, normal, size) are read in the same
 * order by the second, so a change of layout must be made in both.
 */
#include "quillmont-anvilcrest-abi/queries.hpp"

#include <cmath>

#include <fmt/format.h>

#include "quillmont-anvilcrest-abi/solid_ops.hpp"
#include "quillmont-anvilcrest/foundation/workplane.hpp"

namespace quillmont::anvilcrest {

namespace queries_detail {

// Face numbers count from 0, so one equal to the face count is refused: with 6 faces, 5 passes and
// 6 gives "face 6 of 6".
AbiResult<void> check_face(const AbiSolid& solid, std::uint32_t face, std::string_view op) {
    const std::size_t n = solid.body->faces.size();
    if (face >= n) return abi_error(fmt::format("{}: face {} of {}", op, face, n));
    return {};
}

// Indexed directly by surface_kind_index with no range check, so the order and length must follow
// the numbers that function returns.
constexpr const char* kFaceKinds[] = {"plane", "cylinder",   "cone",      "sphere", "torus",
                                      "nurbs", "revolution", "extrusion", "other"};

}  // namespace queries_detail

using namespace queries_detail;

AbiResult<std::array<double, 12>> abi_face_frame(const AbiSolid& solid, std::uint32_t face) {
    if (auto ok = check_face(solid, face, "face_frame"); !ok) return tl::unexpected(ok.error());
    auto frame = face_frame_at_centroid(*solid.body, face);
    if (!frame) return abi_error(kernel_error_message(frame.error(), "face_frame"));
    // Two layers are unwrapped: the outer one holds a kernel error, the inner one is empty when
    // the kernel succeeded but found no frame.
    if (!*frame)
        return abi_error(fmt::format("face_frame: face {} has no readable boundary", face));
    return frame_numbers(**frame);
}

AbiResult<const char*> abi_face_kind(const AbiSolid& solid, std::uint32_t face) {
    if (auto ok = check_face(solid, face, "face_kind"); !ok) return tl::unexpected(ok.error());
    const Surface* surface = brep_face_surface(*solid.body, solid.body->faces[face]);
    // A face without a surface is a valid answer, "none", and is kept apart from the "other" kind.
    if (surface == nullptr) return "none";
    return kFaceKinds[surface_kind_index(*surface)];
}

AbiResult<std::array<double, 8>> abi_face_ref(const AbiSolid& solid, std::uint32_t face) {
    if (auto ok = check_face(solid, face, "face_ref"); !ok) return tl::unexpected(ok.error());
    const auto ref = face_reference(*solid.body, face);
    if (!ref)
        return abi_error(fmt::format("face_ref: face {} has no surface or boundary to read", face));
    return std::array<double, 8>{static_cast<double>(ref->kind),
                                 ref->point.x,
                                 ref->point.y,
                                 ref->point.z,
                                 ref->normal.x,
                                 ref->normal.y,
                                 ref->normal.z,
                                 ref->size};
}

AbiResult<std::optional<std::uint64_t>> abi_find_face(const AbiSolid& solid, const double* n,
                                                      std::uint32_t hint, double tolerance) {
    for (int i = 0; i < 8; ++i) {
        // This has to come before the cast of n[0] below, since converting NaN to an integer is
        // undefined.
        if (!std::isfinite(n[i]))
            return abi_error("find_face: a face reference is eight finite numbers");
    }
    if (!(tolerance > 0.0 && std::isfinite(tolerance)))
        return abi_error("find_face: the tolerance must be positive");
    FaceRef ref;
    // Clamped because a double outside the range of the integer type has no defined conversion: -3
    // becomes 0, 5e9 becomes 4294967295, and 2.7 is cut to 2.
    ref.kind = n[0] < 0.0            ? 0u
               : n[0] > 4294967295.0 ? 4294967295u
                                     : static_cast<std::uint32_t>(n[0]);
    ref.point = {n[1], n[2], n[3]};
    ref.normal = {n[4], n[5], n[6]};
    ref.size = n[7];
    // A hint of 2147483648 or more means no preferred face; 7 is passed on as 7.
    const std::optional<std::uint64_t> preferred =
        hint < 2147483648u ? std::optional<std::uint64_t>(hint) : std::nullopt;
    return find_face_by_reference(*solid.body, ref, preferred, tolerance);
}

AbiResult<std::uint64_t> abi_select_face(const AbiSolid& solid, std::uint32_t kind,
                                         const double* direction, std::size_t direction_count,
                                         std::uint32_t value) {
    // The meaning of value depends on kind: an axis for 0 and 1, a face index for 3, and not read
    // for 2. direction is read for kind 2 alone, so it may be null for the others.
    FaceSelector s;
    switch (kind) {
        case 0:
        case 1:
            if (value >= 3) return abi_error("select_face: axis must be 0 (x), 1 (y) or 2 (z)");
            s.kind = kind == 0 ? FaceSelector::Kind::Max : FaceSelector::Kind::Min;
            s.axis = static_cast<std::uint8_t>(value);
            break;
        case 2:
            if (direction == nullptr || direction_count != 3)
                return abi_error("select_face: null direction");
            for (std::size_t i = 0; i < 3; ++i) {
                if (!std::isfinite(direction[i])) return abi_error("select_face: not finite");
            }
            s.kind = FaceSelector::Kind::Normal;
            s.direction = {direction[0], direction[1], direction[2]};
            break;
        case 3:
            s.kind = FaceSelector::Kind::Index;
            s.index = value;
            break;
        default:
            return abi_error("select_face: kind must be 0 (max), 1 (min), 2 (normal) or 3 (index)");
    }
    const auto face = select_extreme_face(*solid.body, s);
    // Unlike abi_find_face, finding no face is an error here.
    if (!face) return abi_error("select_face: no face matches");
    return *face;
}

AbiResult<AbiSolid> abi_named(const AbiSolid& solid, std::string name) {
    if (name.empty()) return abi_error("named: a name cannot be empty");
    // The copy shares the body, and its name goes into a new string, so the input keeps its own
    // name.
    AbiSolid out = share_solid(solid);
    out.name = std::make_shared<const std::string>(std::move(name));
    return out;
}

}  // namespace quillmont::anvilcrest
