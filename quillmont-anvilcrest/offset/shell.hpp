#pragma once
// Shell: a closed solid hollowed to a wall thickness. Every face keeps its skin and gains a
// wall, its surface offset by the thickness into the material (positive) or out of it
// (negative); listed faces are opened instead and get a rim between their old boundary and the
// line where the neighbouring walls cut their surface. A face whose wall the thickness
// swallows (a fillet of smaller radius) collapses: it keeps its skin without a wall, and its
// neighbours' walls are made to meet past it.
//
// Thicken runs the same stages (offsetting, snapping, facing) and shares the helpers below.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/offset/face_loops.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> shell_solid(const TrimmedBrep& body, double thickness,
                                      std::span<const std::uint64_t> open_faces, double tolerance,
                                      ProgressSink& progress);

namespace offset_detail {

// Where a face ends up on its wall: the foot on its surface where it has no offset, else the
// point's image on the offset wall.
using LocateOnWall = std::function<std::optional<Vec3>(std::uint64_t face, const Vec3& point)>;

// The walls at a vertex without the free-form walls that land on an earlier one's point.
std::vector<std::uint64_t> distinct_walls_at_vertex(
    std::span<const std::uint64_t> faces, const std::function<bool(std::uint64_t)>& free_form,
    const LocateOnWall& locate, const Vec3& origin, double tolerance);

bool point_on_walls(std::span<const Surface* const> walls, const Vec3& point, double tolerance);
Vec3 meet_walls(Vec3 point, std::span<const Surface* const> walls, double tolerance);

std::size_t count_distinct_points(std::span<const Vec3> points, double d);
double polygon_signed_area(std::span<const Point2> uv);

// "a plane", "a cylinder", ... for the labels of faces in messages.
std::string_view surface_label(const Surface& surface);

// A wall's loops: the moved points without swallowed vertices, runs of marked points (at
// re-solved vertices or collapsed faces) within the weld merged into one point.
struct WallLoops {
    std::vector<std::vector<Vec3>> points;
    std::vector<CurveSlots> curves;
};
WallLoops wall_loops_of_face(std::uint64_t face, const FaceLoops& loops,
                             const std::vector<std::vector<std::vector<Vec3>>>& moved,
                             const std::vector<std::vector<CurveSlots>>& snapped,
                             const std::unordered_set<std::uint64_t>& swallowed,
                             const std::function<bool(std::uint64_t)>& marked, double weld);

// The (u, v) of a NURBS face's wall loops on the wall, where the face's loops match them point
// for point: each wall point inverted onto the wall from the face's own (u, v) of its point. A
// wall point does not keep its face point's (u, v): where walls meet, a corner moves along the
// wall too, and the face's (u, v) would trim the wall along the face's outline instead of the
// wall's. None when a point does not land within the tolerance.
std::optional<std::vector<std::vector<Point2>>> reuse_face_params(
    const Surface& input, const std::vector<std::optional<std::vector<Point2>>>& params,
    const WallLoops& walls, const Surface& wall, double tolerance);

// Whether some straight edge of the loop, between two vertices `settled` accepts, runs against
// its input edge once moved: walls that crossed each other (a thickness past half a face's
// width) place every corner mirrored, which keeps the loop's turning sense but not its edges'.
bool straight_edge_turns_back(const WallLoop& loop, const std::vector<Vec3>& moved,
                              const std::vector<Curve>& curves,
                              const std::function<bool(std::uint64_t)>& settled);

// The builder's body without merging edges.
TrimmedBrep finish_unmerged(SolidBuilder&& builder);

// What a shell and a thicken fill in the same stages: each face's surface and its signed
// distance to its wall, the loops over shared vertex ids, each vertex placed on its walls, the
// loops moved there, and the builder with the snapped edge curves of the walls.
struct OffsetRun {
    OffsetRun(const TrimmedBrep& solid, double wall_thickness, double tolerance)
        : body(solid),
          thickness(wall_thickness),
          T(tolerance),
          weld(tolerance * 1e-4),
          n(solid.faces.size()),
          builder(weld) {}

    const TrimmedBrep& body;
    const double thickness;
    const double T;
    const double weld;
    const std::size_t n;

    std::vector<Surface> input;
    std::vector<double> dist;
    FaceLoops fl;
    std::vector<Vec3> placed;
    std::vector<std::vector<std::vector<Vec3>>> moved;  // per face, per loop

    SolidBuilder builder;
    CurveMap curve_map;
    std::vector<std::vector<CurveSlots>> snapped;

    const std::vector<Vec3>& origin() const { return fl.pool.points; }
};

}  // namespace offset_detail
}  // namespace quillmont::anvilcrest
