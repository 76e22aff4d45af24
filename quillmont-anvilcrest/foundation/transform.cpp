/*
 * Each kind of move becomes one Transform, which apply() hands to transform_brep together with the
 * body; scaling alone takes its own route through brep_scaled. Arguments are checked before the
 * body is processed, and failures come back as KernelError values. The limits are written as !(x >
 * limit), so a NaN length or factor is refused along with the values that are too small.
 */
#include "quillmont-anvilcrest/foundation/transform.hpp"

#include <cmath>

#include "quillmont-anvilcrest/foundation/brep_scaling.hpp"
#include "quillmont-brep/brep_transform.hpp"

namespace quillmont::anvilcrest {

namespace transform_detail {

constexpr std::string_view kPlaceNotRigid =
    "place: the frame's axes must be unit vectors at right angles to each other (within 1e-9)";

// transform_brep reports its failure as a bare value; wrapping it here in UnsupportedCurve gives
// the placing, translating, rotating and mirroring functions the same error type.
KernelResult<TrimmedBrep> apply(const TrimmedBrep& body, const Transform& t) {
    auto moved = transform_brep(body, t);
    if (!moved) return kernel_error(KernelError::UnsupportedCurve{moved.error()});
    return std::move(*moved);
}

}  // namespace transform_detail

using namespace transform_detail;

KernelResult<Transform> rotation_about_axis(const Axis& axis, double angle) {
    const double len = length(axis.direction);
    if (!(len > 1e-30)) return kernel_error(KernelError::DegenerateDirection{});
    const Vec3 k = axis.direction / len;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Splits e into its part along k, which stays, and the rest, which turns: for k = z and a
    // quarter turn, x goes to cross(z, x) = y.
    auto rotate = [&](const Vec3& e) {
        return e * c + cross(k, e) * s + k * ((1.0 - c) * dot(k, e));
    };
    Transform t;
    t.x = rotate({1.0, 0.0, 0.0});
    t.y = rotate({0.0, 1.0, 0.0});
    t.z = rotate({0.0, 0.0, 1.0});
    // Chosen so that the axis point maps to itself. For a quarter turn about z through (1, 0, 0),
    // the axes alone send that point to (0, 1, 0), so the origin becomes (1, -1, 0) and brings it
    // back.
    t.origin = axis.point - transform_direction(t, axis.point);
    return t;
}

KernelResult<TrimmedBrep> place_solid(const TrimmedBrep& body, const Frame& frame) {
    // A frame that stretches or shears would turn a cylinder into something no cylinder record
    // describes (and a sphere into no sphere): only rigid placements, mirrored ones included.
    const Vec3 axes[3] = {frame.x_axis, frame.y_axis, frame.z_axis};
    // Checks three lengths and three pairs. Handedness is not tested, which is what lets a
    // mirrored frame through.
    for (int i = 0; i < 3; ++i) {
        if (!(std::abs(length(axes[i]) - 1.0) <= 1e-9)) {
            return kernel_error(KernelError::DegenerateDimension{kPlaceNotRigid});
        }
        for (int j = i + 1; j < 3; ++j) {
            if (!(std::abs(dot(axes[i], axes[j])) <= 1e-9)) {
                return kernel_error(KernelError::DegenerateDimension{kPlaceNotRigid});
            }
        }
    }
    return apply(body, frame_transform(frame));
}

KernelResult<TrimmedBrep> translate_solid(const TrimmedBrep& body, const Vec3& offset) {
    return apply(body, Transform::translation(offset));
}

KernelResult<TrimmedBrep> rotate_solid(const TrimmedBrep& body, const Axis& axis, double angle) {
    auto t = rotation_about_axis(axis, angle);
    if (!t) return tl::unexpected(t.error());
    return apply(body, *t);
}

KernelResult<TrimmedBrep> mirror_solid(const TrimmedBrep& body, const Frame& frame) {
    const double len = length(frame.z_axis);
    if (!(len > 1e-30)) return kernel_error(KernelError::DegenerateDirection{});
    const Vec3 n = frame.z_axis / len;
    // The images of the unit axes under p - 2 n (n . p). With n = z and the plane at z = 5, t.z is
    // (0, 0, -1) and the origin (0, 0, 10), so z = 7 lands on 3.
    Transform t;
    t.x = {1.0 - 2.0 * n.x * n.x, -2.0 * n.x * n.y, -2.0 * n.x * n.z};
    t.y = {-2.0 * n.y * n.x, 1.0 - 2.0 * n.y * n.y, -2.0 * n.y * n.z};
    t.z = {-2.0 * n.z * n.x, -2.0 * n.z * n.y, 1.0 - 2.0 * n.z * n.z};
    t.origin = n * (2.0 * dot(frame.origin, n));
    return apply(body, t);
}

KernelResult<TrimmedBrep> scale_solid(const TrimmedBrep& body, double factor) {
    if (!(factor > 0.0 && std::isfinite(factor))) {
        return kernel_error(
            KernelError::DegenerateDimension{"the factor must be positive and finite"});
    }
    auto scaled = brep_scaled(body, factor);
    if (!scaled) {
        // This case is told apart only by comparing with kNoExactScaleText, so brep_scaled must
        // keep reporting that same constant; other errors fall through to UnsupportedCurve.
        if (scaled.error() == kNoExactScaleText)
            return kernel_error(KernelError::NoExactScale{kNoExactScaleText});
        return kernel_error(KernelError::UnsupportedCurve{scaled.error()});
    }
    return std::move(*scaled);
}

}  // namespace quillmont::anvilcrest
