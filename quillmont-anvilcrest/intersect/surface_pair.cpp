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

// The nearest point of s to p with the unit normal there; none when p gets no parameters.
// With a hint the free-form kinds start Newton at it: the core's guess for them begins with a
// grid search of the whole surface, which the parameters of a point a step away make needless.
struct Foot {
    Vec3 point;
    std::optional<Vec3> normal;
};
std::optional<Foot> foot_on(const Surface& s, const Vec3& p, std::optional<Point2>& hint) {
    if (!is_finite(p)) return std::nullopt;
    const std::optional<Point2> uv =
        hint && is_finite(*hint) && !surface_is_analytic(s) ? hint : surface_params(s, p, hint);
    if (!uv) return std::nullopt;
    const SurfacePoint q = invert_point_on_surface(s, p, uv->x, uv->y);
    hint = Point2{q.u, q.v};
    Foot foot{q.point, try_normalize(surface_normal(s, q.u, q.v))};
    // A foot that p does not stand straight above (the corner or edge of a patch that p lies
    // beyond) gives no tangent plane to step to: the step would run on along the plane past
    // the surface's end.
    if (foot.normal) {
        const Vec3 w = p - q.point;
        const double off = length(w - *foot.normal * dot(w, *foot.normal));
        if (!(off <= 1e-3 * length(w) + 1e-12 * (length(p) + 1.0))) foot.normal.reset();
    }
    return foot;
}

// The point nearest p on both tangent planes; none when the planes are too near parallel for
// their line to be placed, or when it lies a hundred times farther from p than the feet do (a
// near-tangent pair far from its curve, whose planes' line says little about where it is).
std::optional<Vec3> tangent_planes_point(const Vec3& p, const Foot& a, const Foot& b) {
    if (!a.normal || !b.normal) return std::nullopt;
    const Vec3& na = *a.normal;
    const Vec3& nb = *b.normal;
    const double c = dot(na, nb);
    const double det = 1.0 - c * c;
    if (!(det > 1e-12)) return std::nullopt;
    const double ra = dot(na, a.point - p);
    const double rb = dot(nb, b.point - p);
    const double alpha = (ra - c * rb) / det;
    const double beta = (rb - c * ra) / det;
    const Vec3 x = p + na * alpha + nb * beta;
    const double reach = 100.0 * std::fmax(distance(p, a.point), distance(p, b.point));
    if (!is_finite(x) || !(distance(x, p) <= reach)) return std::nullopt;
    return x;
}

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

// Both feet of p and the farther of their distances from p (infinite when either is missing).
struct Feet {
    std::optional<Foot> a;
    std::optional<Foot> b;
    double gap = std::numeric_limits<double>::infinity();
};
Feet feet_of(const Surface& a, const Surface& b, const Vec3& p, PairHints& hints) {
    Feet f{foot_on(a, p, hints.a), foot_on(b, p, hints.b)};
    if (f.a && f.b) {
        const double gap = std::fmax(distance(p, f.a->point), distance(p, f.b->point));
        if (!std::isnan(gap)) f.gap = gap;
    }
    return f;
}

// Alternating projections contract by about the cosine squared of the surfaces' angle a round:
// where two surfaces meet at a grazing angle, their rounds run out far off the curve and a
// tracer stepping with them stalls. Steps to the point nearest p on both tangent planes (Newton
// on the pair) finish such a projection; p takes their result only when it lies nearer both
// surfaces than p.
void finish_on_tangent_planes(const Surface& a, const Surface& b, double tolerance, Vec3& p,
                              int& rounds, PairHints& hints) {
    constexpr int kNewtonRounds = 12;
    PairHints at_p = hints;
    const double before = feet_of(a, b, p, at_p).gap;
    Vec3 q = p;
    PairHints at_q = hints;
    double last_move = std::numeric_limits<double>::infinity();
    for (int k = 0; k < kNewtonRounds; ++k) {
        ++rounds;
        const Feet f = feet_of(a, b, q, at_q);
        if (!std::isfinite(f.gap)) return;
        const std::optional<Vec3> x = tangent_planes_point(q, *f.a, *f.b);
        if (!x) break;
        const double move = distance(*x, q);
        q = *x;
        if (move <= 1e-4 * tolerance || !(move < last_move)) break;
        last_move = move;
    }
    PairHints at_end = at_q;
    if (feet_of(a, b, q, at_end).gap < before) {
        p = q;
        hints = at_end;
    }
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
    bool settled = false;
    for (rounds = 0; rounds < kProjectionRounds;) {
        const Vec3 start = p;
        ++rounds;
        if (!project_once(a, p, hints.a) || !project_once(b, p, hints.b)) return std::nullopt;
        const double move = distance(p, start);
        if (move <= 1e-4 * tolerance || !(move < last_move)) {
            settled = true;
            break;
        }
        last_move = move;
    }
    if (!settled) finish_on_tangent_planes(a, b, tolerance, p, rounds, hints);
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
