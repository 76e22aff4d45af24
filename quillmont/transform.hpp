#pragma once
// Frame (placement of analytic geometry) and Transform (affine map).

#include <optional>
#include <string>

#include "quillmont/vec.hpp"

namespace quillmont {

// A local point (a, b, c) stands for origin + a·x_axis + b·y_axis + c·z_axis.
struct Frame {
    Vec3 origin{0.0, 0.0, 0.0};
    Vec3 x_axis{1.0, 0.0, 0.0};
    Vec3 y_axis{0.0, 1.0, 0.0};
    Vec3 z_axis{0.0, 0.0, 1.0};

    friend constexpr bool operator==(const Frame&, const Frame&) = default;
};

// Images of the three unit axes (the columns of the linear part) and of the origin: the
// columns of a 3x4 placement matrix.
struct Transform {
    Vec3 x{1.0, 0.0, 0.0};
    Vec3 y{0.0, 1.0, 0.0};
    Vec3 z{0.0, 0.0, 1.0};
    Vec3 origin{0.0, 0.0, 0.0};

    static constexpr Transform identity() { return {}; }
    static constexpr Transform translation(const Vec3& t) {
        return {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, t};
    }

    friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

constexpr Vec3 frame_point(const Frame& f, double a, double b, double c) {
    return f.origin + f.x_axis * a + f.y_axis * b + f.z_axis * c;
}

constexpr Vec3 transform_point(const Transform& t, const Vec3& p) {
    return t.origin + t.x * p.x + t.y * p.y + t.z * p.z;
}
constexpr Vec3 transform_direction(const Transform& t, const Vec3& d) {
    return t.x * d.x + t.y * d.y + t.z * d.z;
}

// x·(y × z): below 0 the transform mirrors.
constexpr double transform_determinant(const Transform& t) { return dot(t.x, cross(t.y, t.z)); }
constexpr bool transform_mirrors(const Transform& t) { return transform_determinant(t) < 0.0; }

// Maps a normal by the inverse transpose of the linear part (correct under non-uniform scale
// and mirrors) and normalises it; none when it degenerates.
inline std::optional<Vec3> transform_normal(const Transform& t, const Vec3& n) {
    // M^-T has the columns (y × z, z × x, x × y) / det; the sign of det keeps the direction.
    const Vec3 cx = cross(t.y, t.z);
    const Vec3 cy = cross(t.z, t.x);
    const Vec3 cz = cross(t.x, t.y);
    Vec3 m = cx * n.x + cy * n.y + cz * n.z;
    if (transform_determinant(t) < 0.0) m = -m;
    return try_normalize(m);
}

// All twelve numbers finite and the linear part invertible.
bool transform_is_finite_invertible(const Transform& t);

// Orthonormal right-handed placement from an axis, a reference direction and an origin.
Transform axis_placement_frame(const Vec3& axis, const Vec3& reference, const Vec3& origin);

// a ∘ b: b is applied first, then a.
constexpr Transform compose_transforms(const Transform& a, const Transform& b) {
    return {transform_direction(a, b.x), transform_direction(a, b.y), transform_direction(a, b.z),
            transform_point(a, b.origin)};
}

// The inverse affine map, or none when the linear part is singular or not finite.
std::optional<Transform> invert_transform(const Transform& t);

constexpr Transform frame_transform(const Frame& f) {
    return {f.x_axis, f.y_axis, f.z_axis, f.origin};
}
constexpr Frame transform_frame(const Transform& t) { return {t.origin, t.x, t.y, t.z}; }

// "Transform { x: Vec3 { ... }, y: ..., z: ..., origin: ... }".
std::string to_string(const Transform& t);

}  // namespace quillmont
