/*
 * Builds the wall that lies a signed distance d from a surface along its normal, and answers
 * related questions about points and normals on such walls. Planes, cylinders, cones, spheres and
 * tori keep their kind and change only a position or radius; revolutions and extrusions have their
 * curve offset, and free-form surfaces are fitted anew. A wall that vanishes comes back as a
 * collapse inside a successful result, while unsupported or impossible shapes are errors. The
 * normals that steer the curve offsets come from wall_normal, which differentiates the surface
 * numerically.
 */
#include "quillmont-anvilcrest/offset/offset_walls.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont-anvilcrest/spline_fits/wall_curve_offset.hpp"
#include "quillmont/point_inversion.hpp"

namespace quillmont::anvilcrest {
namespace {

// A radius that is not a number counts as gone.
bool radius_left(double r, double tolerance) {
    return r > tolerance;
}

OffsetWall collapsed(std::string_view reason) {
    return OffsetWall{OffsetWall::Collapsed{reason}};
}

// "too thick" refusals of the callees become collapses; every other error stays an error.
KernelResult<OffsetWall> collapse_rule(KernelResult<OffsetWall> result) {
    if (result) return result;
    if (const auto* shell = std::get_if<KernelError::Shell>(&result.error().kind)) {
        // The decision rests on the opening words of the text, so rewording such a message in a
        // callee turns a collapse into an error.
        if (shell->text.starts_with("too thick")) return collapsed(shell->text);
    }
    return result;
}

// Second-order difference quotient that stays inside lo..hi as long as the range is at least 2h
// wide. Within h of an end it returns the one-sided derivative at that end itself, not at t. For t
// squared at lo = 1 with h = 0.1: (-3 + 4.84 - 1.44) / 0.2 = 2, the exact slope.
Vec3 derivative_by_differences(const auto& point, double t, double lo, double hi, double h) {
    if (t - lo < h)
        return (point(lo) * -3.0 + point(lo + h) * 4.0 - point(lo + 2.0 * h)) / (2.0 * h);
    if (hi - t < h)
        return (point(hi) * 3.0 - point(hi - h) * 4.0 + point(hi - 2.0 * h)) / (2.0 * h);
    return (point(t + h) - point(t - h)) / (2.0 * h);
}

// A ten-thousandth of the range, whichever way round its ends are given. An empty range, or one
// that is not a number, still yields a positive step of 1e-13, so the quotients never divide by
// zero.
double difference_step(double a, double b) {
    const double span = std::abs(b - a);
    return (std::isnan(span) ? 1e-9 : std::max(span, 1e-9)) * 1e-4;
}

}  // namespace

// The whole dispatch runs inside collapse_rule, so a "too thick" error from the curve or free-form
// offset leaves here as a collapse.
KernelResult<OffsetWall> offset_walls(const Surface& surface, double d, double tolerance) {
    return collapse_rule(std::visit(
        Overloaded{
            [&](const Surface::Plane& p) -> KernelResult<OffsetWall> {
                Surface::Plane moved = p;
                moved.frame.origin = p.frame.origin + p.frame.z_axis * d;
                return OffsetWall{Surface{moved}};
            },
            [&](const Surface::Cylinder& c) -> KernelResult<OffsetWall> {
                // A positive d widens and a negative d narrows: radius 5 with d = -3 gives 2,
                // while d = -5 leaves 0 and collapses.
                if (!radius_left(c.radius + d, tolerance)) {
                    return collapsed("too thick: a cylinder's radius is gone");
                }
                Surface::Cylinder moved = c;
                moved.radius = c.radius + d;
                return OffsetWall{Surface{moved}};
            },
            [&](const Surface::Cone& c) -> KernelResult<OffsetWall> {
                const double cos_a = std::cos(c.half_angle);
                // Near a right angle the division below would blow up. The negated test also
                // refuses an angle that is not a number.
                if (!(std::abs(cos_a) >= 1e-9)) {
                    return kernel_error(KernelError::UnsupportedSurface{"Cone"});
                }
                // The half angle stays; moving the slanted wall by d shifts it by d / cos along
                // the radius. At 60 degrees, d = 1 widens the radius by 2.
                const double r0 = c.radius + d / cos_a;
                if (!radius_left(r0, tolerance))
                    return collapsed("too thick: a cone's radius is gone");
                Surface::Cone moved = c;
                moved.radius = r0;
                return OffsetWall{Surface{moved}};
            },
            [&](const Surface::Sphere& s) -> KernelResult<OffsetWall> {
                if (!radius_left(s.radius + d, tolerance)) {
                    return collapsed("too thick: a sphere's radius is gone");
                }
                Surface::Sphere moved = s;
                moved.radius = s.radius + d;
                return OffsetWall{Surface{moved}};
            },
            [&](const Surface::Torus& t) -> KernelResult<OffsetWall> {
                // Only the tube changes, the ring radius stays. With ring 10 and tube 4, d = -4
                // collapses, d = 6 gives a tube of 10 and is accepted, and d = 7 is an error that
                // collapse_rule leaves as it is.
                const double r = t.minor_radius + d;
                if (!radius_left(r, tolerance)) {
                    return collapsed("too thick: a torus tube's radius is gone");
                }
                // A tube wider than its ring passes through the axis: the wall would cut
                // itself there, which no face of a solid may do.
                if (!(r <= t.major_radius)) {
                    return kernel_error(
                        KernelError::Shell{"a torus wall's tube would be wider than its ring"});
                }
                Surface::Torus moved = t;
                moved.minor_radius = r;
                return OffsetWall{Surface{moved}};
            },
            [&](const Surface::Sum&) -> KernelResult<OffsetWall> {
                return kernel_error(KernelError::UnsupportedSurface{"Sum"});
            },
            [&](const Surface::Nurbs& n) -> KernelResult<OffsetWall> {
                return offset_detail::offset_free_form_wall(n.surface, d, tolerance);
            },
            [&](const Surface::Revolution& r) -> KernelResult<OffsetWall> {
                const auto [t0, t1] = curve_domain(r.profile);
                const double theta0 = r.angles.first;
                const double k_len = length(r.axis_direction);
                // An axis of practically no length cannot be normalised, so z stands in for it.
                const Vec3 k = k_len > 1e-30 ? r.axis_direction / k_len : Vec3{0.0, 0.0, 1.0};
                // The normal at the first angular position, turned back into the profile's
                // own plane.
                const OffsetDirection normal = [&, t0 = t0, t1 = t1](double t) {
                    // Maps the curve's own parameter to the surface's profile parameter by its
                    // fraction of the domain. With domain 0..2 and profile_params 10..20, t = 0.5
                    // is a quarter of the way and gives 12.5. A domain of no length maps to the
                    // first value.
                    const double f = t1 == t0 ? 0.0 : (t - t0) / (t1 - t0);
                    const double p = r.profile_params.first +
                                     (r.profile_params.second - r.profile_params.first) * f;
                    const double a0 = r.angle_params.first;
                    const Vec3 n =
                        r.swapped != 0 ? wall_normal(surface, p, a0) : wall_normal(surface, a0, p);
                    const double c = std::cos(theta0);
                    const double s = std::sin(theta0);
                    // Rodrigues' rotation about k by -theta0. With k = z and theta0 = 90 degrees,
                    // a normal along y comes back as x.
                    return n * c - cross(k, n) * s + k * (dot(k, n) * (1.0 - c));
                };
                auto profile = offset_wall_curve(r.profile, d, normal, tolerance);
                if (!profile) return tl::unexpected(profile.error());
                Surface::Revolution moved = r;
                // The offset curve may run over a different domain than the old profile, so the
                // range is taken from it anew, and before the next line moves the curve away.
                moved.profile_params = curve_domain(*profile);
                moved.profile = std::move(*profile);
                return OffsetWall{Surface{std::move(moved)}};
            },
            [&](const Surface::Extrusion& e) -> KernelResult<OffsetWall> {
                const OffsetDirection normal = [&](double t) {
                    // Along the extrusion direction the normal does not change, so v = 0 serves
                    // for the whole wall.
                    return wall_normal(surface, t, 0.0);
                };
                auto curve = offset_wall_curve(e.curve, d, normal, tolerance);
                if (!curve) return tl::unexpected(curve.error());
                return OffsetWall{Surface{Surface::Extrusion{std::move(*curve), e.direction}}};
            },
        },
        surface.kind));
}

// Normal from the cross product of the two numerical derivatives, with its sense taken from
// surface_normal. Where the derivatives vanish or run parallel, as at a pole, the cross product
// has no usable length and surface_normal's answer is returned as it is.
Vec3 wall_normal(const Surface& surface, double u, double v) {
    const SurfaceDomain dom = surface_domain(surface);
    const double hu = difference_step(dom.u0, dom.u1);
    const double hv = difference_step(dom.v0, dom.v1);
    const Vec3 su =
        derivative_by_differences([&](double t) { return surface_point(surface, t, v); }, u,
                                  std::fmin(dom.u0, dom.u1), std::fmax(dom.u0, dom.u1), hu);
    const Vec3 sv =
        derivative_by_differences([&](double t) { return surface_point(surface, u, t); }, v,
                                  std::fmin(dom.v0, dom.v1), std::fmax(dom.v0, dom.v1), hv);
    const Vec3 n0 = surface_normal(surface, u, v);
    const Vec3 c = cross(su, sv);
    const double len = length(c);
    if (!(len > 1e-30)) return n0;
    const Vec3 n = c / len;
    return dot(n, n0) < 0.0 ? -n : n;
}

// The point of the wall nearest to p, with its parameters. On a sphere p is simply pulled along
// its ray from the centre: centre 0, radius 5 and p = (0, 0, 10) give (0, 0, 5). At the centre
// itself there is no ray, so that case, like every other surface, goes to the general inversion.
std::optional<SurfacePoint> wall_foot(const Surface& wall, const Vec3& p) {
    if (const auto* sphere = std::get_if<Surface::Sphere>(&wall.kind)) {
        const Vec3 r = p - sphere->frame.origin;
        const double l = length(r);
        if (l > 1e-12 * std::fmax(sphere->radius, 1.0) && std::isfinite(l)) {
            const Vec3 at = sphere->frame.origin + r * (sphere->radius / l);
            const auto uv = surface_params(wall, at, std::nullopt);
            if (uv) return SurfacePoint{at, uv->x, uv->y};
        }
    }
    return invert_closure(wall, p, std::nullopt);
}

// Carries a point p of the face over to the offset wall. A free-form face is evaluated at p's
// parameters and moved by d, so the result is on the exact offset and may miss the fitted wall by
// the fit's deviation. Other faces ignore d and take the foot of p on the wall, which already lies
// at that distance. None when p's parameters or foot cannot be found.
std::optional<Vec3> offset_point_onto_wall(const Surface& face, const Surface& wall, double d,
                                           const Vec3& p) {
    if (const auto* nurbs = std::get_if<Surface::Nurbs>(&face.kind)) {
        const auto uv = surface_params(face, p, std::nullopt);
        if (!uv) return std::nullopt;
        return nurbs_surface_point(nurbs->surface, uv->x, uv->y) +
               nurbs_surface_normal(nurbs->surface, uv->x, uv->y) * d;
    }
    const auto foot = wall_foot(wall, p);
    if (!foot) return std::nullopt;
    return foot->point;
}

// Picks the normal for the edge point at t. The first surface wins at once when it lies within the
// tolerance; otherwise the nearer one wins, and a tie goes to the first. With tolerance 0.01 and
// distances 0.02 and 0.005 the second's normal is returned. If only one surface yields parameters
// its normal is used, and if neither does, fallback_.
Vec3 NearerSurfaceNormal::operator()(double t) {
    const Vec3 q = curve_point(edge_, t);
    const auto on_first = surface_params(first_, q, first_hint_);
    if (on_first) {
        // The parameters found seed the next search, so calls change the object and work best with
        // t moving steadily along the edge. A failed search leaves the old hint in place.
        first_hint_ = *on_first;
        const Vec3 n1 = surface_normal(first_, on_first->x, on_first->y);
        const double d1 = distance(q, surface_point(first_, on_first->x, on_first->y));
        if (d1 <= tolerance_) return n1;
        const auto on_second = surface_params(second_, q, second_hint_);
        if (!on_second) return n1;
        second_hint_ = *on_second;
        const Vec3 n2 = surface_normal(second_, on_second->x, on_second->y);
        const double d2 = distance(q, surface_point(second_, on_second->x, on_second->y));
        return d2 < d1 ? n2 : n1;
    }
    const auto on_second = surface_params(second_, q, second_hint_);
    if (!on_second) return fallback_;
    second_hint_ = *on_second;
    return surface_normal(second_, on_second->x, on_second->y);
}

}  // namespace quillmont::anvilcrest
