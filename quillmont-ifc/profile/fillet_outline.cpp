/*
 * Draws an outline one corner behind its caller, since an arc needs the directions of both sides
 * and so must wait for the next corner. Each new corner emits the pending one, and
 * fillet_path_finish emits the last against the first to close the shape. It moves the points out,
 * so it must be the final call.
 */
#include "quillmont-ifc/profile/fillet_outline.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont::ifc {

namespace {

Vec3 unit_or_zero(const Vec3& v) {
    const double len = length(v);
    return len > 1e-30 ? v / len : Vec3{0.0, 0.0, 0.0};
}

}  // namespace

void FilletOutline::fillet_path_corner(double x, double y, double radius) {
    const Corner c{{x, y, 0.0}, radius};
    if (!first_) first_ = c;
    if (pending_) emit(*pending_, c.point);
    pending_ = c;
}

std::vector<Vec3> FilletOutline::fillet_path_finish() && {
    if (pending_ && first_) emit(*pending_, first_->point);
    pending_.reset();
    return std::move(points_);
}

void FilletOutline::append(const Vec3& p) {
    if (points_.empty() || distance_squared(points_.back(), p) > 1e-20) points_.push_back(p);
}

void FilletOutline::emit(const Corner& c, const Vec3& next) {
    const Vec3 p = c.point;
    const auto sharp = [&] {
        append(p);
        previous_ = p;
    };
    if (!(c.radius > 0.0)) return sharp();
    const Vec3 u = unit_or_zero(previous_ - p);
    const Vec3 v = unit_or_zero(next - p);
    const double q = std::clamp(dot(u, v), -1.0, 1.0);
    // Half the angle between the sides. At a right angle with radius 10, h is 45 degrees: the arc
    // touches each side 10 from the corner, and its centre lies about 14.1 along the bisector.
    const double h = std::max(std::acos(q) / 2.0, 1e-9);
    const double t = c.radius / std::tan(h);
    const Vec3 w = unit_or_zero(u + v);
    if (length_squared(w) == 0.0 || !(t > 0.0)) return sharp();
    const Vec3 centre = p + w * (c.radius / std::sin(h));
    const Vec3 s = p + u * t - centre;
    const Vec3 e = p + v * t - centre;
    double phi = std::acos(std::clamp(dot(s, e) / (c.radius * c.radius), -1.0, 1.0));
    if (cross(s, e).z < 0.0) phi = -phi;
    for (std::uint32_t k = 0; k <= segments_; ++k) {
        const double a = k * phi / segments_;
        append({centre.x + std::cos(a) * s.x - std::sin(a) * s.y,
                centre.y + std::cos(a) * s.y + std::sin(a) * s.x, centre.z});
    }
    previous_ = p;
}

}  // namespace quillmont::ifc
