/*
 * Finds the circle shared by two spheres from the distance of their centres and the sizes of their
 * radii, so a negative radius counts as its absolute value.
 */
#include "quillmont-anvilcrest/intersect/sphere_pair.hpp"

#include <cmath>
#include <numbers>

namespace quillmont::anvilcrest {

std::vector<Curve> sphere_pair_circle(const Surface::Sphere& a, const Surface::Sphere& b) {
    const Vec3 axis = b.frame.origin - a.frame.origin;
    const double d = length(axis);
    const double ra = std::abs(a.radius);
    const double rb = std::abs(b.radius);
    if (!(d > 1e-12 * std::fmax(ra, rb)) || !(d < ra + rb) || !(d > std::abs(ra - rb))) return {};
    // Radii 4 and 3 with centres 5 apart put the plane 3.2 from a's centre and give a circle of
    // radius √5.76 = 2.4.
    const double along = (d * d + ra * ra - rb * rb) / (2.0 * d);
    const double r2 = ra * ra - along * along;
    if (!(r2 > 0.0)) return {};
    const Vec3 n = axis / d;
    // Any direction across the axis will do for the circle's x axis.
    const Vec3 helper = std::abs(n.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 x = normalize_or(cross(helper, n));
    Frame frame{a.frame.origin + n * along, x, cross(n, x), n};
    return {Curve{Curve::Circle{std::sqrt(r2), 0.0, 2.0 * std::numbers::pi, frame}}};
}

}  // namespace quillmont::anvilcrest
