#include "quillmont-anvilcrest/intersect/surface_pair.hpp"

#include <cmath>

#include "quillmont-anvilcrest/foundation/overloaded.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"

namespace quillmont::anvilcrest {

namespace {

constexpr int kProjectionRounds = 60;

// Distance from the axis and axial coordinate of p in a frame.
struct Radial {
    double rho = 0.0;
    double z = 0.0;
};
Radial radial(const Frame& f, const Vec3& p) {
    const Vec3 w = p - f.origin;
    const double z = dot(w, f.z_axis);
    return {length(w - f.z_axis * z), z};
}

bool project_once(const Surface& s, Vec3& p) {
    const std::optional<Point2> uv = surface_params(s, p, std::nullopt);
    if (!uv) return false;
    p = invert_point_on_surface(s, p, uv->x, uv->y).point;
    return true;
}

}  // namespace

double ImplicitSurface::value(const Vec3& p) const {
    return std::visit(
        Overloaded{
            [&](const Surface::Cylinder& c) { return radial(c.frame, p).rho - c.radius; },
            [&](const Surface::Cone& c) {
                const Radial r = radial(c.frame, p);
                return r.rho - (c.radius + std::tan(c.half_angle) * r.z);
            },
            [&](const Surface::Sphere& s) { return distance(p, s.frame.origin) - s.radius; },
            [&](const Surface::Torus& t) {
                const Radial r = radial(t.frame, p);
                return std::hypot(r.rho - t.major_radius, r.z) - t.minor_radius;
            },
            [](const auto&) { return 0.0; },
        },
        surface_->kind);
}

std::optional<ImplicitSurface> implicit_surface(const Surface& surface) {
    const bool round = std::holds_alternative<Surface::Cylinder>(surface.kind) ||
                       std::holds_alternative<Surface::Cone>(surface.kind) ||
                       std::holds_alternative<Surface::Sphere>(surface.kind) ||
                       std::holds_alternative<Surface::Torus>(surface.kind);
    if (!round) return std::nullopt;
    return ImplicitSurface(surface);
}

std::optional<Vec3> project_onto_both_surfaces(const Surface& a, const Surface& b, double tolerance,
                                               Vec3& p) {
    for (int round = 0; round < kProjectionRounds; ++round) {
        const Vec3 start = p;
        if (!project_once(a, p) || !project_once(b, p)) return std::nullopt;
        if (distance(p, start) <= 1e-4 * tolerance) break;
    }
    return p;
}

std::optional<Vec3> surface_pair_tangent(const Surface& a, const Surface& b, const Vec3& p) {
    const std::optional<Point2> ua = surface_params(a, p, std::nullopt);
    if (!ua) return std::nullopt;
    const std::optional<Point2> ub = surface_params(b, p, std::nullopt);
    if (!ub) return std::nullopt;
    const Vec3 t = cross(surface_normal(a, ua->x, ua->y), surface_normal(b, ub->x, ub->y));
    return try_normalize(t);
}

std::optional<Frame> bisector_ellipse_frame(const Vec3& a, const Vec3& p, const Vec3& n) {
    const std::optional<Vec3> x = try_normalize(cross(n, a));
    if (!x) return std::nullopt;
    return Frame{p, *x, cross(n, *x), n};
}

}  // namespace quillmont::anvilcrest
