#include "quillmont-anvilcrest/round/recognition_records.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont::anvilcrest {

RecognitionScale recognition_scale(const std::vector<FacePolygons>& faces) {
    double size = 1.0;
    for (const FacePolygons& f : faces) {
        for (const Vec3& p : f.points) {
            for (const double c : {p.x, p.y, p.z}) size = std::fmax(size, std::abs(c));
        }
    }
    return {size, 1e-6 * size};
}

double distance_to_axis(const Vec3& p, const Vec3& origin, const Vec3& axis) {
    const Vec3 w = p - origin;
    return length(w - dot(w, axis) * axis);
}

std::optional<Vec3> lines_cross(const std::pair<Vec3, Vec3>& a, const std::pair<Vec3, Vec3>& b) {
    const auto& [p1, u1] = a;
    const auto& [p2, u2] = b;
    const Vec3 c = cross(u1, u2);
    const double cc = dot(c, c);
    if (!(cc >= 1e-18)) return std::nullopt;
    const Vec3 w = p2 - p1;
    const double s = dot(cross(w, u2), c) / cc;
    const double t = dot(cross(w, u1), c) / cc;
    const Vec3 x1 = p1 + s * u1;
    const Vec3 x2 = p2 + t * u2;
    if (!(distance(x1, x2) <= std::fmax(length(p1) + length(p2), 1.0) * 1e-6)) return std::nullopt;
    return midpoint(x1, x2);
}

std::size_t shared_points(const std::vector<Vec3>& a, const std::vector<Vec3>& b, double tol) {
    std::size_t n = 0;
    for (const Vec3& p : a) {
        if (std::any_of(b.begin(), b.end(), [&](const Vec3& q) { return distance(p, q) <= tol; }))
            ++n;
    }
    return n;
}

Vec3 normalise_or_z(const Vec3& v) {
    const double l = length(v);
    return l > 1e-30 ? v / l : Vec3{0.0, 0.0, 1.0};
}

}  // namespace quillmont::anvilcrest
