#include "quillmont-anvilcrest/intersect/surface_pair.hpp"

#include <cmath>
#include <limits>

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

// With a hint the free-form kinds start Newton at it: the core's guess for them begins with a
// grid search of the whole surface, which the parameters of a point a step away make needless.
bool project_once(const Surface& s, Vec3& p, std::optional<Point2>& hint) {
    if (!is_finite(p)) return false;
    const std::optional<Point2> uv =
        hint && is_finite(*hint) && !surface_is_analytic(s) ? hint : surface_params(s, p, hint);
    if (!uv) return false;
    const SurfacePoint q = invert_point_on_surface(s, p, uv->x, uv->y);
    p = q.point;
    hint = Point2{q.u, q.v};
    return true;
}

}  // namespace

double ImplicitSurface::value(const Vec3& p) const {
    return std::visit(
        Overloaded{
            [&](const Surface::Plane& q) { return dot(p - q.frame.origin, q.frame.z_axis); },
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

std::optional<ImplicitSurface> seed_surface(const Surface& surface) {
    if (std::holds_alternative<Surface::Plane>(surface.kind)) return ImplicitSurface(surface);
    return implicit_surface(surface);
}

std::optional<Vec3> project_onto_both_surfaces(const Surface& a, const Surface& b, double tolerance,
                                               Vec3& p, int& rounds, PairHints& hints) {
    double last_move = std::numeric_limits<double>::infinity();
    for (rounds = 0; rounds < kProjectionRounds;) {
        const Vec3 start = p;
        ++rounds;
        if (!project_once(a, p, hints.a) || !project_once(b, p, hints.b)) return std::nullopt;
        const double move = distance(p, start);
        if (move <= 1e-4 * tolerance || !(move < last_move)) break;
        last_move = move;
    }
    return p;
}

std::optional<Vec3> project_onto_both_surfaces(const Surface& a, const Surface& b, double tolerance,
                                               Vec3& p) {
    int rounds = 0;
    PairHints hints;
    return project_onto_both_surfaces(a, b, tolerance, p, rounds, hints);
}

std::optional<Vec3> surface_pair_tangent(const Surface& a, const Surface& b, const Vec3& p,
                                         const PairHints& hints) {
    const std::optional<Point2> ua = surface_params(a, p, hints.a);
    if (!ua) return std::nullopt;
    const std::optional<Point2> ub = surface_params(b, p, hints.b);
    if (!ub) return std::nullopt;
    const Vec3 t = cross(surface_normal(a, ua->x, ua->y), surface_normal(b, ub->x, ub->y));
    return try_normalize(t);
}

std::optional<Vec3> surface_pair_tangent(const Surface& a, const Surface& b, const Vec3& p) {
    return surface_pair_tangent(a, b, p, PairHints{});
}

std::optional<Frame> bisector_ellipse_frame(const Vec3& a, const Vec3& p, const Vec3& n) {
    const std::optional<Vec3> x = try_normalize(cross(n, a));
    if (!x) return std::nullopt;
    return Frame{p, *x, cross(n, *x), n};
}

}  // namespace quillmont::anvilcrest
