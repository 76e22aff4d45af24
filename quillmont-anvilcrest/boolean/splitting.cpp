/*
 * Cuts a solid into pieces with a plane or a tool, and trims sheets, by setting up operands for
 * the boolean driver and sorting its results. A planar cut becomes two booleans of the body with
 * one large block, Common for the positive side and Cut for the rest; a closed tool is passed to
 * the driver directly. Each side travels as a SplitHalf, which keeps an empty side apart from a
 * real error until split_halves_to_lumps sees both. That function turns an empty side into a Split
 * error and otherwise breaks both sides into lumps, first side first.
 */
#include "quillmont-anvilcrest/boolean/splitting.hpp"

#include <cmath>
#include <string>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/working_tolerance.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

using boolean::BooleanOp;

// NothingLeft is an ordinary outcome for one side of a cut, so it becomes the empty state here.
// Every other error stays an error and ends the split later.
SplitHalf half_of(KernelResult<TrimmedBrep> result) {
    if (result) return std::move(*result);
    if (std::holds_alternative<KernelError::NothingLeft>(result.error().kind))
        return std::monostate{};
    return std::move(result.error());
}

// Gives a unit vector perpendicular to n by crossing it with a world axis that is not n's largest
// component, so the two are never parallel. For n = (0, 0, 1) the axis stays X, and the cross
// product gives (0, 1, 0).
Vec3 fallback_axis(const Vec3& n) {
    const double ax = std::abs(n.x);
    const double ay = std::abs(n.y);
    const double az = std::abs(n.z);
    Vec3 u{1, 0, 0};
    if (ax >= ay && ax >= az) {
        u = {0, 1, 0};
    } else if (ay >= az) {
        u = {0, 0, 1};
    }
    return normalize_or(cross(n, u));
}

// Null covers a missing surface, an index past the table, an empty slot and any kind other than a
// plane. The pointer reaches into body and lives only as long as its surface table does.
const Surface::Plane* plane_of(const TrimmedBrep& body, const BrepFace& face) {
    if (!face.surface || *face.surface >= body.surfaces.size() || !body.surfaces[*face.surface])
        return nullptr;
    return std::get_if<Surface::Plane>(&body.surfaces[*face.surface]->kind);
}

}  // namespace

SplitHalf split_by_half_space(const TrimmedBrep& body, const Frame& frame, int side,
                              double tolerance, ProgressSink& progress) {
    // The negated comparison also turns away NaN, which a plain test for <= 0 would let through.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        return KernelError{
            KernelError::DegenerateDimension{"split: tolerance must be positive and finite"}};
    const auto nz = try_normalize(frame.z_axis);
    if (!nz) return KernelError{KernelError::DegenerateDirection{}};
    const Vec3 n = *nz;
    if (body.faces.empty()) return KernelError{KernelError::Split{"split: the solid has no faces"}};
    // The mesh only bounds the block, which reaches far past the solid: the boolean's working
    // tolerance does, where a fine caller's tolerance would multiply its triangles.
    const Mesh mesh =
        brep_mesh_untagged(body, boolean::boolean_working_tolerance(body, body, tolerance), 0.0);
    if (mesh.positions.empty())
        return KernelError{
            KernelError::Split{"split: the solid's faces give no mesh to place the plane by"}};
    // Starting from a real vertex, not from zero, keeps the box tight for a solid far from the
    // world origin.
    Vec3 lo = mesh.positions.front();
    Vec3 hi = lo;
    for (const Vec3& p : mesh.positions) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const Vec3 c = midpoint(lo, hi);
    // For a 10 x 10 x 10 box cut through its centre, the distance term is 0 and the diagonal about
    // 17.3, so s is about 70.3. The block then reaches about 35 sideways from the centre, where
    // the solid needs under 9. The added 1 keeps the edge well above zero for a tiny solid.
    const Vec3 o = frame.origin;
    // Large enough to hold everything of the solid on the positive side wherever the origin is.
    const double s = 4.0 * (distance(c, o) + distance(lo, hi)) + 1.0;
    // The frame's x axis may be zero, slanted or parallel to n. The first line replaces a zero
    // axis, the second removes the part along n: (1, 0, 1) against n = (0, 0, 1) becomes (1, 0,
    // 0). If nothing remains, the fallback steps in again, so x, y and n end up orthonormal.
    Vec3 x = try_normalize(frame.x_axis).value_or(fallback_axis(n));
    x = try_normalize(x - n * dot(x, n)).value_or(fallback_axis(n));
    const Vec3 y = cross(n, x);
    auto block = build_cuboid(s, s, s);
    if (!block) return std::move(block.error());
    // The solid's centre dropped onto the plane. Centring the block here rather than at the
    // frame's origin keeps it over the solid when that origin is far off to the side.
    const Vec3 p = c - n * dot(c - o, n);
    // The shift of half an edge along n puts one face of the block on the cutting plane and the
    // rest on the positive side.
    auto placed = place_solid(*block, Frame{p + n * (s / 2.0), x, y, n});
    if (!placed) throw InternalFault("to_frame: " + kernel_error_display(placed.error()));
    return half_of(boolean::run_boolean(
        body, *placed, side == 0 ? BooleanOp::Common : BooleanOp::Cut, tolerance, progress));
}

// The first half's error wins when both failed. Both halves must hold a body, since a cut that
// leaves one side empty has not divided anything.
KernelResult<std::vector<TrimmedBrep>> split_halves_to_lumps(SplitHalf first, SplitHalf second,
                                                             std::string_view cutter) {
    if (auto* e = std::get_if<KernelError>(&first)) return tl::unexpected(std::move(*e));
    if (auto* e = std::get_if<KernelError>(&second)) return tl::unexpected(std::move(*e));
    if (std::holds_alternative<std::monostate>(first) ||
        std::holds_alternative<std::monostate>(second)) {
        return kernel_error(
            KernelError::Split{"split: " + std::string(cutter) +
                               " does not cross the solid -- everything is on one side of it"});
    }
    std::vector<TrimmedBrep> out = solids_per_lump(std::get<TrimmedBrep>(first));
    for (TrimmedBrep& b : solids_per_lump(std::get<TrimmedBrep>(second)))
        out.push_back(std::move(b));
    return out;
}

// The result has three outcomes: an error, success without a frame (closed solid) and success with
// a frame (flat sheet). Callers have to test the outer result before the inner optional.
KernelResult<std::optional<Frame>> tool_is_planar(const TrimmedBrep& tool) {
    const ManifoldCounts counts = brep_manifold_counts(tool);
    // Closed means that no edge is open and none is shared by more than two faces.
    if (counts.faces > 0 && counts.open_edges == 0 && counts.multi_face_edges == 0)
        return std::nullopt;
    const auto curved = [] {
        return kernel_error(
            KernelError::Split{"split: only a plane, a flat sheet or a closed solid splits a solid "
                               "-- this sheet is curved"});
    };
    if (tool.faces.empty()) return curved();
    const Surface::Plane* first = plane_of(tool, tool.faces.front());
    if (first == nullptr) return curved();
    const Vec3& na = first->frame.z_axis;
    const Vec3& oa = first->frame.origin;
    // Every face is compared with the first one only, so small deviations cannot add up from face
    // to face.
    for (std::size_t i = 1; i < tool.faces.size(); ++i) {
        const Surface::Plane* other = plane_of(tool, tool.faces[i]);
        if (other == nullptr) return curved();
        const Vec3& ob = other->frame.origin;
        // The cross product is the sine of the angle between unit axes and ignores their sign, so
        // faces pointing opposite ways still count as one plane.
        if (!(length(cross(na, other->frame.z_axis)) <= 1e-9)) return curved();
        // The allowed offset grows with the distance from the world origin, as rounding does: 1e-9
        // at the origin, 1e-7 for a plane origin 99 away.
        if (!(std::abs(dot(ob - oa, na)) <= 1e-9 * (std::fmax(length(oa), length(ob)) + 1.0)))
            return curved();
    }
    // The first face's z axis therefore decides which side counts as positive and comes first in
    // the result.
    return first->frame;
}

KernelResult<std::vector<TrimmedBrep>> split_solid_by_plane(const TrimmedBrep& body,
                                                            const Frame& frame, double tolerance,
                                                            ProgressSink& progress) {
    SplitHalf upper = split_by_half_space(body, frame, 0, tolerance, progress);
    SplitHalf lower = split_by_half_space(body, frame, 1, tolerance, progress);
    return split_halves_to_lumps(std::move(upper), std::move(lower), "the plane");
}

KernelResult<std::vector<TrimmedBrep>> split_solid_by_tool(const TrimmedBrep& body,
                                                           const TrimmedBrep& tool,
                                                           double tolerance,
                                                           ProgressSink& progress) {
    auto planar = tool_is_planar(tool);
    if (!planar) return tl::unexpected(std::move(planar.error()));
    if (*planar) return split_solid_by_plane(body, **planar, tolerance, progress);
    // Cut runs first because the outside pieces lead the returned list.
    SplitHalf outside =
        half_of(boolean::run_boolean(body, tool, BooleanOp::Cut, tolerance, progress));
    SplitHalf inside =
        half_of(boolean::run_boolean(body, tool, BooleanOp::Common, tolerance, progress));
    return split_halves_to_lumps(std::move(outside), std::move(inside), "the tool");
}

KernelResult<TrimmedBrep> trim_sheet(const TrimmedBrep& sheet, const TrimmedBrep& tool,
                                     std::uint8_t inside, double tolerance,
                                     ProgressSink& progress) {
    const std::string_view side = inside != 0 ? "inside" : "outside";
    const auto nothing = [&] {
        return kernel_error(KernelError::Trim{"trim: nothing of the sheet lies " +
                                              std::string(side) + " the tool"});
    };
    auto split = boolean::boolean_solids(sheet, tool, BooleanOp::SplitSheet, tolerance, progress);
    if (!split) {
        if (std::holds_alternative<KernelError::NothingLeft>(split.error().kind)) return nothing();
        return tl::unexpected(std::move(split.error()));
    }
    // The split marks the faces inside the tool with 1.
    std::vector<std::uint64_t> kept;
    // Both lengths bound the loop, so a face without a flag is never kept. With flags 0, 1, 1,
    // inside keeps faces 1 and 2, and outside keeps face 0.
    for (std::size_t f = 0; f < split->face_flipped.size() && f < split->solid.faces.size(); ++f) {
        if ((split->face_flipped[f] != 0) == (inside != 0)) kept.push_back(f);
    }
    if (kept.empty()) return nothing();
    return body_of_faces(split->solid, kept);
}

}  // namespace quillmont::anvilcrest
