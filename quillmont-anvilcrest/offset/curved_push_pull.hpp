#pragma once
// Push-pull of a face on a cylinder, cone, sphere or torus along its own normal: the face and
// the faces flush with it on the same surface change one radius, every face that meets them
// must be a plane, and the boundary points where they meet slide along those planes. No boolean
// is involved; the solid is rebuilt from its changed face outlines with the same faces in the
// same order.

#include <cstdint>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"

namespace quillmont::anvilcrest::flush {

// A positive distance moves the face out of the material (a boss grows, a hole shrinks).
KernelResult<TrimmedBrep> push_pull_curved_face(const TrimmedBrep& solid, std::uint64_t face,
                                                double distance);

// "push_pull: " and the message.
KernelError push_pull_error(std::string message);

// Whether the loops, seen in the plane (origin, x, y), cross one another or fail to nest as one
// boundary with holes inside it.
bool plane_loops_tangle(const std::vector<std::vector<Vec3>>& loops, const Vec3& origin,
                        const Vec3& x_axis, const Vec3& y_axis, double tolerance);

namespace offset_detail {

// The round case: a face on a sphere or a torus.
KernelResult<TrimmedBrep> push_pull_round_face(const TrimmedBrep& solid, std::uint64_t face,
                                               double distance, std::vector<FaceOutline> outlines,
                                               double scale, const FaceGeom& geom);

}  // namespace offset_detail
}  // namespace quillmont::anvilcrest::flush
