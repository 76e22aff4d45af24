/*
 * Formats vectors and transforms as text, and builds and inverts affine maps. The text forms all
 * go through one number formatter, so they agree on NaN, infinities and whole numbers. Inversion
 * first passes the finite-and-invertible test, which lets it divide by the determinant without a
 * further check.
 */
#include "quillmont/transform.hpp"

#include <charconv>
#include <cmath>

namespace quillmont {

std::string number_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // at most 24 characters, so the buffer suffices.
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string to_string(const Vec3& v) {
    return "Vec3 { x: " + number_text(v.x) + ", y: " + number_text(v.y) +
           ", z: " + number_text(v.z) + " }";
}

std::string to_string(const Point2& p) {
    return "Point2 { x: " + number_text(p.x) + ", y: " + number_text(p.y) + " }";
}

std::string to_string(const Transform& t) {
    return "Transform { x: " + to_string(t.x) + ", y: " + to_string(t.y) +
           ", z: " + to_string(t.z) + ", origin: " + to_string(t.origin) + " }";
}

bool transform_is_finite_invertible(const Transform& t) {
    if (!is_finite(t.x) || !is_finite(t.y) || !is_finite(t.z) || !is_finite(t.origin)) {
        return false;
    }
    const double det = transform_determinant(t);
    // Relative to the axis lengths, so a uniformly tiny but regular map still counts.
    const double scale = length(t.x) * length(t.y) * length(t.z);
    // Scaling all axes by 1e-5 shrinks both the determinant and the scale by 1e-15, so their ratio
    // is unchanged.
    return std::isfinite(det) && scale > 0.0 && std::fabs(det) > 1e-12 * scale;
}

std::optional<Transform> invert_transform(const Transform& t) {
    if (!transform_is_finite_invertible(t)) return std::nullopt;
    const double inv_det = 1.0 / transform_determinant(t);
    // Rows of the inverse linear part.
    const Vec3 r0 = cross(t.y, t.z) * inv_det;
    const Vec3 r1 = cross(t.z, t.x) * inv_det;
    const Vec3 r2 = cross(t.x, t.y) * inv_det;
    // The constructor takes columns, so the rows are transposed here.
    Transform inv{{r0.x, r1.x, r2.x}, {r0.y, r1.y, r2.y}, {r0.z, r1.z, r2.z}, {}};
    // Solving q = L p + o gives p = L⁻¹ q - L⁻¹ o, so the linear part must be complete before this
    // line.
    inv.origin = -transform_direction(inv, t.origin);
    return inv;
}

Transform axis_placement_frame(const Vec3& axis, const Vec3& reference, const Vec3& origin) {
    const Vec3 z = normalize_or(axis);
    // Removes the part along z: for z = (0, 0, 1), (1, 0, 1) becomes (1, 0, 0).
    const Vec3 xp = reference - z * dot(reference, z);
    Vec3 x;
    if (auto xn = try_normalize(xp)) {
        x = *xn;
    } else {
        // The reference is parallel to the axis or zero: pick an auxiliary axis away from z.
        const Vec3 n = normalize_or(z);
        // The chosen axis is never the one along n's largest component, so the cross product below
        // cannot vanish.
        Vec3 e;
        if (std::fabs(n.x) >= std::fabs(n.y) && std::fabs(n.x) >= std::fabs(n.z)) {
            e = {0.0, 1.0, 0.0};
        } else if (std::fabs(n.y) < std::fabs(n.z)) {
            e = {1.0, 0.0, 0.0};
        } else {
            e = {0.0, 0.0, 1.0};
        }
        x = normalize_or(cross(n, e));
    }
    // z × x, in this order, makes the frame right-handed.
    return {x, cross(z, x), z, origin};
}

}  // namespace quillmont
