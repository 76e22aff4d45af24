#pragma once
// Moved copies of a solid: placed by a frame, translated, rotated about an axis, mirrored in a
// plane or scaled about the origin. Each builds one Transform and hands the whole body to the
// B-rep transform (or the exact scaling); the input is never changed.

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::anvilcrest {

struct Axis {
    Vec3 point;
    Vec3 direction;  // need not be of unit length
};

// By the right-hand rule about the axis direction; every point of the axis stays put.
KernelResult<Transform> rotation_about_axis(const Axis& axis, double angle);

KernelResult<TrimmedBrep> place_solid(const TrimmedBrep& body, const Frame& frame);
KernelResult<TrimmedBrep> translate_solid(const TrimmedBrep& body, const Vec3& offset);
KernelResult<TrimmedBrep> rotate_solid(const TrimmedBrep& body, const Axis& axis, double angle);
// In the plane through the frame's origin, normal to its z axis.
KernelResult<TrimmedBrep> mirror_solid(const TrimmedBrep& body, const Frame& frame);
KernelResult<TrimmedBrep> scale_solid(const TrimmedBrep& body, double factor);

}  // namespace quillmont::anvilcrest
