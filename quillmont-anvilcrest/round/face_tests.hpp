#pragma once
// The face and edge questions every rounding step asks of the solid it works on: where an edge
// starts and ends and which way it leaves, a face's surface and outward normal, the direction
// in which a face lies from one of its edges (probed against the face's loops laid out in
// parameters), twice the signed area of a loop in a frame, and the hand-over of a face with
// holes to the solid builder.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/foundation/carry_face.hpp"
#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"

namespace quillmont::anvilcrest {

struct EdgeEnds {
    Vec3 start;
    Vec3 start_out;  // unit, pointing out of the edge at its start
    Vec3 end;
    Vec3 end_out;  // unit, pointing on past the end
};

// A loop for the builder: its points and, per point, the builder curve of the side leaving it.
struct RoundLoop {
    std::vector<Vec3> points;
    CurveSlots keys;
};

// None for a full circle, a line shorter than 1e-30 and any other carrier.
std::optional<EdgeEnds> edge_ends(const SolidEdge& edge);

std::optional<Surface> face_surface(const TrimmedBrep& solid, std::uint64_t face);
// The surface's own normal at the point's parameters; the reversed flag is not applied.
std::optional<Vec3> face_normal_at(const TrimmedBrep& solid, std::uint64_t face, const Vec3& p);
// The normal at the point's parameters ((0, 0) when it cannot be placed), flipped when reversed.
Vec3 outward_normal_at(const Surface& surface, bool reversed, const Vec3& p);
bool normal_opposes(const Surface& surface, const Vec3& p, const Vec3& direction, bool reversed);

// A face's loops laid out in its surface's parameters, for repeated point-in-face tests.
struct FaceProbe {
    Surface surface;
    ClosedDirections closed;
    double period_u = 0.0;
    double period_v = 0.0;
    std::vector<LoopParams> loops;
};

bool point_in_face(const FaceProbe& face, const Vec3& p);

// The unit direction leaving the edge at p square to its tangent t, into the face whose outward
// normal at p is n.
KernelResult<Vec3> direction_into_face(const TrimmedBrep& solid, std::uint64_t face, const Vec3& p,
                                       const Vec3& t, const Vec3& n);

// Twice the signed area in the frame's XY plane; positive counter-clockwise about X x Y.
double signed_area_in_frame(const Frame& frame, std::span<const Vec3> points);

// The first loop is the outer boundary. The loop list must not be empty.
void add_face_with_loops(SolidBuilder& builder, Surface surface, std::vector<RoundLoop> loops,
                         bool reversed);

}  // namespace quillmont::anvilcrest
