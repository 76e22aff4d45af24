/*
 * Turning, shifting and projecting a curve all come down to one point map, applied by
 * map_curve_points. Two small builders, for a line between two surface points and for a circle,
 * stand beside them.
 */
#include "quillmont-anvilcrest/intersect/curve_transforms.hpp"

#include <cmath>
#include <vector>

#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont/curve_beziers.hpp"

namespace quillmont::anvilcrest {

namespace {

// Mapping only the ends or poles gives the mapped curve because the maps used here are affine; a
// map that bends space would need another method. Lines stay lines, while other kinds come back as
// NURBS over [0, n], so their old parameters no longer apply.
template <class Map>
std::optional<Curve> map_curve_points(const Curve& curve, Map map) {
    if (const auto* l = std::get_if<Curve::Line>(&curve.kind)) {
        return Curve{Curve::Line{map(l->start), map(l->end)}};
    }
    std::vector<BezierSegment> pieces = curve_to_beziers(curve);
    for (BezierSegment& s : pieces) {
        for (Vec3& p : s.poles) p = map(p);
    }
    return join_bezier_pieces(pieces);
}

}  // namespace

// Only the two end points are taken from the surface, so the line lies on it only where the
// surface is straight in the varying direction.
Curve iso_line(const Surface& surface, bool fix_v, double fixed, double s0, double s1) {
    if (fix_v) {
        return Curve{
            Curve::Line{surface_point(surface, s0, fixed), surface_point(surface, s1, fixed)}};
    }
    return Curve{Curve::Line{surface_point(surface, fixed, s0), surface_point(surface, fixed, s1)}};
}

Curve circle_curve(const Vec3& centre, const Vec3& x_axis, const Vec3& y_axis, double radius,
                   double t0, double t1) {
    return Curve{
        Curve::Circle{radius, t0, t1, Frame{centre, x_axis, y_axis, cross(x_axis, y_axis)}}};
}

// The axis must be a unit vector: its part of w is split off by a plain dot product, and only the
// rest turns.
std::optional<Curve> rotated_curve(const Curve& curve, const Vec3& origin, const Vec3& axis,
                                   double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return map_curve_points(curve, [&](const Vec3& p) {
        const Vec3 w = p - origin;
        const double along = dot(w, axis);
        const Vec3 perp = w - axis * along;
        return origin + axis * along + perp * c + cross(axis, perp) * s;
    });
}

std::optional<Curve> translate_curve(const Curve& curve, const Vec3& offset, const Curve& b,
                                     double t) {
    return shifted_curve(curve, offset + curve_point(b, t));
}

// Slides each point along the direction until dot(normal, p) = c. With normal z, c = 5 and
// direction (1, 0, 1), the point (0, 0, 2) moves to (3, 0, 5). The direction must not run parallel
// to the plane, since f divides.
std::optional<Curve> project_curve_along(const Curve& curve, const Vec3& direction, double c,
                                         const Vec3& normal) {
    const double f = dot(direction, normal);
    return map_curve_points(
        curve, [&](const Vec3& p) { return p + direction * ((c - dot(normal, p)) / f); });
}

std::optional<Curve> shifted_curve(const Curve& curve, const Vec3& offset) {
    return map_curve_points(curve, [&](const Vec3& p) { return p + offset; });
}

}  // namespace quillmont::anvilcrest
