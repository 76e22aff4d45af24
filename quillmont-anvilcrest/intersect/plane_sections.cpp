/*
 * Computes plane sections and cylinder-pair lines from closed formulas. The section entry point
 * picks a helper by surface kind, and each helper appends what it finds to a shared output list,
 * so an empty list means no curve or no closed form. The two-plane case is settled before that
 * dispatch, which has no branch for it. The formulas take frame axes to be of unit length and at
 * right angles. Many guards are negated comparisons, so a NaN leaves by the empty way out.
 */
#include "quillmont-anvilcrest/intersect/plane_sections.hpp"

#include <cmath>
#include <numbers>

#include "quillmont/numeric.hpp"

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/intersect/curve_transforms.hpp"
#include "quillmont-anvilcrest/intersect/surface_pair.hpp"
#include "quillmont/curve_to_nurbs.hpp"

namespace quillmont::anvilcrest {

namespace {

// The piece of the line through p along the unit direction d, centred on its point nearest
// the origin.
Curve line_piece(const Vec3& p, const Vec3& d, double extent) {
    // Taking away the part of p along d leaves the nearest point: p = (3, 2, 0) and d = (1, 0, 0)
    // with extent 10 give the piece from (−10, 2, 0) to (10, 2, 0).
    const Vec3 foot = p - d * dot(d, p);
    return Curve{Curve::Line{foot - d * extent, foot + d * extent}};
}

// The length of the cross product is the sine of the angle between the planes, so parallel and
// coincident planes both give no line.
std::optional<Curve> plane_plane_line(const Frame& a, const Frame& b, double extent) {
    const Vec3& na = a.z_axis;
    const Vec3& nb = b.z_axis;
    const Vec3 dir = cross(na, nb);
    const double len = length(dir);
    if (!(len >= 1e-9)) return std::nullopt;
    const double ca = dot(na, a.origin);
    const double cb = dot(nb, b.origin);
    const double c = dot(na, nb);
    // The point is the combination of the two normals that satisfies both plane equations. For
    // normals z and x at distances 2 and 3 it is (3, 0, 2).
    const Vec3 p = (na * (ca - c * cb) + nb * (cb - c * ca)) / (1.0 - c * c);
    return line_piece(p, dir / len, extent);
}

// An axis lying almost in the plane gives nothing here, since that case belongs to
// plane_cylinder_lines. The limit 1e-6 must agree with axis_along_plane, which sends such pairs
// there.
void cylinder_section(const Frame& plane, const Surface::Cylinder& cyl, std::vector<Curve>& out) {
    const Vec3& n = plane.z_axis;
    const Frame& f = cyl.frame;
    const double g = dot(n, plane.origin);
    const double m = dot(n, f.z_axis);
    if (!(std::fabs(m) >= 1e-6)) return;
    if (std::fabs(m) > 0.999999999) {
        // Dividing by m keeps the height right when the normal points against the axis: normal −z
        // and a plane at z = 5 give −5 / −1 = 5.
        const Vec3 centre = f.origin + f.z_axis * ((g - dot(n, f.origin)) / m);
        out.push_back(circle_curve(centre, f.x_axis, f.y_axis, cyl.radius, 0.0, (2.0 * kPi)));
        return;
    }
    // Sliding the full base circle along the axis onto the plane is an affine map, so moving
    // control points with their weights kept gives the exact ellipse.
    const Curve base{Curve::Circle{cyl.radius, 0.0, (2.0 * kPi), f}};
    if (auto c = project_curve_along(base, f.z_axis, g, n)) out.push_back(std::move(*c));
}

// An exact conic as the NURBS curve of its stored range.
void push_as_nurbs(const Curve& conic, std::vector<Curve>& out) {
    // A conic that cannot be converted is left out without notice.
    if (auto n = curve_to_nurbs(conic)) out.push_back(Curve{Curve::Nurbs{std::move(*n)}});
}

// In the plane's frame (Xe the unit projection of the axis A = u·N + s·Xe, Ye = N × Xe, origin
// the foot F of the apex, f its height along N) the double cone of half-angle α reads
// −w·x² + 2fus·x + f²(u² − cos²α) − cos²α·y² = 0 with w = u² − sin²α: an ellipse for w > 0,
// a parabola for w = 0, a hyperbola for w < 0, and lines through the apex for f = 0.
void cone_section(const Frame& plane, const Surface::Cone& cone, double extent,
                  std::vector<Curve>& out) {
    const Vec3& n = plane.z_axis;
    const Frame& f = cone.frame;
    const Vec3& axis = f.z_axis;
    const double t = std::tan(cone.half_angle);
    // With a half-angle near zero the apex, at radius / t along the axis, runs off to infinity,
    // and the formulas below have no footing.
    if (!(std::fabs(t) >= 1e-12)) return;
    const double u = dot(n, axis);
    const double tol = std::fmax(std::fabs(cone.radius), 1.0) * 1e-9;
    if (std::fabs(u) > 0.999999999) {
        const double d = dot(n, plane.origin - f.origin) / u;
        // Beyond the apex the signed radius is negative, so its size is taken: radius 1, t = 1 and
        // d = −3 give a circle of radius 2 on the other half of the cone.
        const double rho = std::fabs(cone.radius + t * d);
        if (!(rho >= tol)) return;
        out.push_back(circle_curve(f.origin + axis * d, f.x_axis, f.y_axis, rho, 0.0, (2.0 * kPi)));
        return;
    }
    const double sin_a = std::sin(std::fabs(cone.half_angle));
    const double cos_a = std::cos(cone.half_angle);
    // The sign of w chooses the conic: a half-angle of 30° and a normal 45° from the axis give 0.5
    // − 0.25 = 0.25, an ellipse.
    const double w = u * u - sin_a * sin_a;
    const Vec3 apex = f.origin - axis * (cone.radius / t);
    // The height keeps its sign because the centre and vertex offsets need it; c is its size, used
    // for lengths.
    const double height = dot(n, plane.origin - apex);
    const double c = std::fabs(height);
    const std::optional<Vec3> xe_opt = try_normalize(axis - n * u);
    if (!xe_opt) return;
    const Vec3 xe = *xe_opt;
    const Vec3 ye = cross(n, xe);
    const double s = dot(axis, xe);
    const Vec3 foot = apex + n * height;
    if (!(c >= tol)) {
        // Through the apex: a point (w > 0), the touching generator, or two generators.
        if (w > 1e-9) return;
        if (w >= -1e-9) {
            // At w = 0 the two generators fall together on the axis's projection into the plane.
            out.push_back(line_piece(apex, xe, extent));
            return;
        }
        const double root = std::sqrt(-w);
        for (const double sign : {1.0, -1.0}) {
            // With f = 0 the equation leaves y / x = ±√(−w) / cos α. For α = 45° and a plane
            // holding the axis, both terms are about 0.707, so the lines lie 45° either side of
            // it.
            if (auto d = try_normalize(xe * cos_a + ye * (sign * root))) {
                out.push_back(line_piece(apex, *d, extent));
            }
        }
        return;
    }
    if (w > 1e-9) {
        // For α = 30°, a normal 45° from the axis and height 1, a = 0.433 / 0.25 ≈ 1.732, b = 1
        // and the centre lies 2 from the foot. The ends at 0.268 and 3.732 are tan 15° and tan
        // 75°, where the two generators meet the plane.
        const double a = cos_a * c * sin_a / w;
        const double b = c * sin_a / std::sqrt(w);
        const Vec3 centre = foot + xe * (s * u * height / w);
        out.push_back(Curve{Curve::Ellipse{a, b, 0.0, (2.0 * kPi), Frame{centre, xe, ye, n}}});
        return;
    }
    if (w >= -1e-9) {
        // x − x_v = y²·cos²α / (2fus): the core's parabola O + fl·t²·X + 2fl·t·Y.
        const double focal = height * u * s / (2.0 * cos_a * cos_a);
        if (!(std::fabs(focal) > 0.0) || !std::isfinite(focal)) return;
        const double vertex = -height * (u * u - cos_a * cos_a) / (2.0 * u * s);
        // A negative focal length means the parabola opens the other way. Turning both x and y
        // keeps the frame right-handed about n.
        const double sign = focal < 0.0 ? -1.0 : 1.0;
        const double fl = std::fabs(focal);
        // The range ends where 2·fl·t equals extent: fl = 0.5 and extent 10 give t = 10.
        const double range = extent / (2.0 * fl);
        push_as_nurbs(Curve{Curve::Parabola{fl, -range, range,
                                            Frame{foot + xe * vertex, xe * sign, ye * sign, n}}},
                      out);
        return;
    }
    const double big_w = -w;
    const double a = c * sin_a * cos_a / big_w;
    const double b = c * sin_a / std::sqrt(big_w);
    // Here w keeps its sign, unlike big_w, so the centre falls on the correct side of the foot.
    const Vec3 centre = foot + xe * (s * u * height / w);
    // The range ends where b·sinh t reaches extent. Planes through the apex have already returned,
    // so c, and with it b, is not zero.
    const double range = std::asinh(extent / b);
    // The two branches share one centre; the second is the first turned half round about n.
    for (const double sign : {1.0, -1.0}) {
        push_as_nurbs(
            Curve{Curve::Hyperbola{a, b, -range, range, Frame{centre, xe * sign, ye * sign, n}}},
            out);
    }
}

// The signed distance g from centre to plane gives the circle by Pythagoras: radius 5 and g = 3
// leave radius 4. A plane that only touches gives no curve.
void sphere_section(const Frame& plane, const Surface::Sphere& sphere, std::vector<Curve>& out) {
    const Vec3& n = plane.z_axis;
    const double g = dot(n, plane.origin) - dot(n, sphere.frame.origin);
    if (!(sphere.radius > std::fabs(g))) return;
    out.push_back(circle_curve(sphere.frame.origin + n * g, plane.x_axis, plane.y_axis,
                               std::sqrt(sphere.radius * sphere.radius - g * g), 0.0, (2.0 * kPi)));
}

// The direction need not be a unit vector, so its slope against the plane is measured relative to
// its length. A direction nearly in the plane is refused because projecting along it has no usable
// answer.
void extrusion_section(const Frame& plane, const Surface::Extrusion& e, std::vector<Curve>& out) {
    const Vec3& n = plane.z_axis;
    const double len = length(e.direction);
    if (!(len >= 1e-12) || !(std::fabs(dot(e.direction, n)) >= 1e-6 * len)) return;
    if (auto c = project_curve_along(e.curve, e.direction, dot(n, plane.origin), n)) {
        out.push_back(std::move(*c));
    }
}

}  // namespace

// The generic last branch takes the remaining kinds and adds nothing. Only the cone uses extent,
// since its sections can be unbounded.
std::vector<Curve> plane_section(const Frame& plane, const Surface& surface, double extent) {
    std::vector<Curve> out;
    std::visit(Overloaded{
                   [&](const Surface::Cylinder& c) { cylinder_section(plane, c, out); },
                   [&](const Surface::Cone& c) { cone_section(plane, c, extent, out); },
                   [&](const Surface::Sphere& s) { sphere_section(plane, s, out); },
                   [&](const Surface::Extrusion& e) { extrusion_section(plane, e, out); },
                   [](const auto&) {},
               },
               surface.kind);
    return out;
}

// Without any plane the result is empty, which looks the same as a plane that misses the surface.
std::vector<Curve> intersect_with_plane(const Surface& a, const Surface& b, double extent) {
    const auto* pa = std::get_if<Surface::Plane>(&a.kind);
    const auto* pb = std::get_if<Surface::Plane>(&b.kind);
    if (pa && pb) {
        std::vector<Curve> out;
        if (auto line = plane_plane_line(pa->frame, pb->frame, extent))
            out.push_back(std::move(*line));
        return out;
    }
    if (pa) return plane_section(pa->frame, b, extent);
    if (pb) return plane_section(pb->frame, a, extent);
    return {};
}

// The lines lie half a chord either side of the axis dropped onto the plane: r = 5 at distance 3
// gives ±4. The caller must already know that the axis is parallel to the plane.
std::vector<Curve> plane_cylinder_lines(const Frame& plane, const Surface::Cylinder& cylinder,
                                        double extent) {
    std::vector<Curve> out;
    const Vec3& n = plane.z_axis;
    const Vec3& axis = cylinder.frame.z_axis;
    const double r = cylinder.radius;
    const double v = dot(cylinder.frame.origin - plane.origin, n);
    if (!(std::fabs(v) <= 1.000000001 * r * (1.0 + 1e-9))) return out;
    const std::optional<Vec3> side = try_normalize(cross(n, axis));
    if (!side) return out;
    // The test above lets the distance pass r slightly, so the clamp stops the root going
    // negative. A half chord this small then becomes one touching line.
    const double half = std::sqrt(std::fmax(r * r - v * v, 0.0));
    const Vec3 centre = cylinder.frame.origin - n * v;
    if (r * 1e-9 >= half) {
        out.push_back(line_piece(centre, axis, extent));
        return out;
    }
    for (const double s : {-half, half})
        out.push_back(line_piece(centre + *side * s, axis, extent));
    return out;
}

// The two empty answers differ: nullopt says the axes are not parallel and another method should
// be tried, while an empty list is a final answer of no lines.
std::optional<std::vector<Curve>> parallel_cylinder_lines(const Surface::Cylinder& a,
                                                          const Surface::Cylinder& b,
                                                          double extent) {
    const Vec3& axis = a.frame.z_axis;
    if (!(length(cross(axis, b.frame.z_axis)) < 1e-9)) return std::nullopt;
    std::vector<Curve> out;
    const Vec3 w = b.frame.origin - a.frame.origin;
    // Only the part of the offset across the axis counts, because the frame origins may sit
    // anywhere along their axes.
    const Vec3 across = w - axis * dot(w, axis);
    const double d = length(across);
    const double ra = a.radius;
    const double rb = b.radius;
    // One axis: the same cylinder or two that never meet.
    if (!(d > std::fmax(ra, rb) * 1e-9)) return out;
    // The slack on both limits keeps circles that just touch, from outside or inside, from being
    // lost to rounding.
    if (!(d <= (ra + rb) * (1.0 + 1e-9)) || !(d >= std::fabs(ra - rb) * (1.0 - 1e-9))) return out;
    const Vec3 e = across / d;
    const Vec3 side = cross(axis, e);
    // The common chord lies x from a's axis: radii 5 and 5 with d = 6 give x = 3 and a half chord
    // of 4.
    const double x = (ra * ra - rb * rb + d * d) / (2.0 * d);
    const double half = std::sqrt(std::fmax(ra * ra - x * x, 0.0));
    const Vec3 centre = a.frame.origin + e * x;
    if (ra * 1e-9 >= half) {
        out.push_back(line_piece(centre, axis, extent));
        return out;
    }
    for (const double s : {-half, half}) out.push_back(line_piece(centre + side * s, axis, extent));
    return out;
}

// Equal cylinders with crossing axes meet in two plane curves, whose planes pass through the
// crossing point with normals along the difference and sum of the axes.
std::optional<CylinderPairPlanes> cylinder_pair_planes(const Frame& a, double ra, const Frame& b,
                                                       double rb) {
    if (!(std::fabs(ra - rb) <= std::fmax(ra, rb) * 1e-9)) return std::nullopt;
    const Vec3& za = a.z_axis;
    const Vec3& zb = b.z_axis;
    const Vec3 d = cross(za, zb);
    const double h = length(d);
    if (!(h >= 1e-6)) return std::nullopt;
    const Vec3 ab = b.origin - a.origin;
    // The offset's component along the common perpendicular is the gap between the axes; skew axes
    // stop here.
    if (!(std::fabs(dot(ab, d)) / h <= std::fmax(ra, 1.0) * 1e-9)) return std::nullopt;
    // This is the point of a's axis nearest b's. For a along x from the origin and b along y
    // through (3, −2, 0) the factor is 3, so k = (3, 0, 0).
    const Vec3 k = a.origin + za * (dot(cross(ab, zb), d) / (h * h));
    const std::optional<Vec3> n1 = try_normalize(za - zb);
    const std::optional<Vec3> n2 = try_normalize(za + zb);
    if (!n1 || !n2) return std::nullopt;
    const std::optional<Frame> first = bisector_ellipse_frame(za, k, *n1);
    const std::optional<Frame> second = bisector_ellipse_frame(za, k, *n2);
    if (!first || !second) return std::nullopt;
    return CylinderPairPlanes{*first, *second};
}

}  // namespace quillmont::anvilcrest
