/*
 * Evaluates nine kinds of surface: the point and unit normal at (u, v), the domain, the closed
 * directions, the interior break parameters and two conversions to NURBS form. The free functions
 * dispatch on the variant and keep no state, while SurfacePoints gives the same values for runs of
 * points by remembering the parts that depend on one parameter. Both paths meet in the small point
 * helpers below, so their arithmetic has to stay identical. Analytic kinds have closed-form
 * normals; revolutions, extrusions and sums go through difference_normal, which takes its step
 * sizes from surface_domain. Closed directions of the non-analytic kinds are found by sampling
 * points over that same domain.
 */
#include "quillmont/surface.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

#include "quillmont/box_diagonal.hpp"
#include "quillmont/curve_to_nurbs.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {

namespace {

using SurfaceKind = decltype(Surface::kind);
// The order of the alternatives carries meaning: surface_kind_code adds the index to 9, and
// surface_closed_directions switches on bare indices. These checks pin the count and positions 0,
// 7 and 8; moving one of the kinds at 1 to 4 would change what that switch answers without failing
// here.
static_assert(std::variant_size_v<SurfaceKind> == 9);
static_assert(std::is_same_v<std::variant_alternative_t<0, SurfaceKind>, Surface::Plane>);
static_assert(std::is_same_v<std::variant_alternative_t<7, SurfaceKind>, Surface::Extrusion>);
static_assert(std::is_same_v<std::variant_alternative_t<8, SurfaceKind>, Surface::Sum>);

// Has to equal kPlaneKindCode in the header, because the plane has index 0.
constexpr std::uint8_t kFirstSurfaceCode = 9;

// cos u·X + sin u·Y: the radial direction of the rotational kinds.
Vec3 radial(const Frame& f, double u) {
    return f.x_axis * std::cos(u) + f.y_axis * std::sin(u);
}

// The points of the rotational kinds from their radial direction r (at u) and, for sphere and
// torus, cos v and sin v: surface_point and SurfacePoints share them, so a direction kept from
// an earlier point gives the same bits as one worked out afresh.
Vec3 cylinder_point(const Surface::Cylinder& s, const Vec3& r, double v) {
    return s.frame.origin + r * s.radius + s.frame.z_axis * v;
}
Vec3 cone_point(const Surface::Cone& s, const Vec3& r, double v, double tan_half_angle) {
    // rho may be negative. With radius 1 and tangent 0.5, v = -4 gives rho = -1, a point on the
    // other side of the axis from r; surface_normal turns its sign for that part of the cone.
    const double rho = s.radius + v * tan_half_angle;
    return s.frame.origin + r * rho + s.frame.z_axis * v;
}
Vec3 sphere_point(const Surface::Sphere& s, const Vec3& r, double cos_v, double sin_v) {
    return s.frame.origin + (r * cos_v + s.frame.z_axis * sin_v) * s.radius;
}
Vec3 torus_point(const Surface::Torus& s, const Vec3& r, double cos_v, double sin_v) {
    return s.frame.origin + r * (s.major_radius + s.minor_radius * cos_v) +
           s.frame.z_axis * (s.minor_radius * sin_v);
}

// The frames of analytic kinds are meant to be orthonormal; a transform with scale or shear
// (carried into the frame's axes) makes them not.
bool frame_is_orthonormal(const Frame& f) {
    // The tolerance applies to squared lengths and dot products. Handedness is not examined, so a
    // mirrored frame with unit, perpendicular axes passes; an axis holding a NaN fails, as the
    // comparisons are then false.
    constexpr double tol = 1e-12;
    return std::fabs(dot(f.x_axis, f.x_axis) - 1.0) <= tol &&
           std::fabs(dot(f.y_axis, f.y_axis) - 1.0) <= tol &&
           std::fabs(dot(f.z_axis, f.z_axis) - 1.0) <= tol &&
           std::fabs(dot(f.x_axis, f.y_axis)) <= tol && std::fabs(dot(f.x_axis, f.z_axis)) <= tol &&
           std::fabs(dot(f.y_axis, f.z_axis)) <= tol;
}

// A normal given in frame coordinates, in world space for a frame that is not orthonormal: the
// inverse transpose of the frame's axes keeps it perpendicular to the mapped surface.
Vec3 skewed_frame_normal(const Frame& f, const Vec3& local) {
    return transform_normal(frame_transform(f), local).value_or(Vec3{0.0, 0.0, 1.0});
}

// The profile's point at the profile parameter prof.
Vec3 revolution_profile_point(const Surface::Revolution& s, double prof) {
    const auto [p0, p1] = s.profile_params;
    // Two linear maps in a row: with profile_params (0, 10) and a curve domain of (2, 4), prof = 5
    // gives tau = 0.5 and curve parameter 3. An empty parameter range picks the start of the
    // profile instead of dividing by zero. tau is not clamped, so a prof outside the range asks
    // the curve for a point outside its domain.
    const double tau = p1 == p0 ? 0.0 : (prof - p0) / (p1 - p0);
    const auto [d0, d1] = curve_domain(s.profile);
    return curve_point(s.profile, d0 + tau * (d1 - d0));
}

// The rotation angle of the angle parameter ang.
double revolution_angle(const Surface::Revolution& s, double ang) {
    const auto [s0, s1] = s.angle_params;
    const auto [th0, th1] = s.angles;
    // With angle_params (0, 1) and angles (0, π), ang = 0.25 gives π/4. Equal parameter ends give
    // the first angle, and values past the ends carry on turning at the same rate.
    const double sigma = s1 == s0 ? 0.0 : (ang - s0) / (s1 - s0);
    return th0 + sigma * (th1 - th0);
}

// The axis stands for a rotation whatever its stored length.
Vec3 revolution_axis(const Surface::Revolution& s) {
    return normalize_or(s.axis_direction);
}

// The profile point q turned about the unit axis d by the angle whose cosine and sine are given.
Vec3 revolution_turn_by(const Surface::Revolution& s, const Vec3& d, const Vec3& q, double cos_t,
                        double sin_t) {
    // r is split into d·h along the axis, which the rotation leaves alone, and g across it, which
    // turns in the plane of g and d × g. The split holds for a unit d. About the z axis through
    // the origin, q = (2, 0, 3) with cosine 0 and sine 1 has h = 3 and g = (2, 0, 0), giving (0,
    // 2, 3).
    const Vec3 r = q - s.axis_origin;
    const double h = dot(d, r);
    const Vec3 g = r - d * h;
    return s.axis_origin + d * h + g * cos_t + cross(d, g) * sin_t;
}

// The profile point q turned to the angle parameter ang.
Vec3 revolution_turn(const Surface::Revolution& s, const Vec3& q, double ang) {
    const double theta = revolution_angle(s, ang);
    return revolution_turn_by(s, revolution_axis(s), q, std::cos(theta), std::sin(theta));
}

Vec3 revolution_point(const Surface::Revolution& s, double u, double v) {
    // swapped is a byte tested for equality with 1, here and in the other places that read it, so
    // another nonzero value acts as not swapped.
    const double ang = s.swapped == 1 ? v : u;
    const double prof = s.swapped == 1 ? u : v;
    return revolution_turn(s, revolution_profile_point(s, prof), ang);
}

// The ends keep their stored order, so u0 may be larger than u1; code that needs an ordered range
// has to sort them, as difference_normal does.
SurfaceDomain revolution_domain(const Surface::Revolution& s) {
    const auto [p0, p1] = s.profile_params;
    const auto [a0, a1] = s.angle_params;
    if (s.swapped == 1) return {p0, p1, a0, a1};
    return {a0, a1, p0, p1};
}

// Works in three steps: a 5 × 5 grid gives the size of the surface, the same grid tells which
// directions move the point at all, and then the two domain ends are compared along three lines
// for each moving direction.
ClosedDirections sampled_closed_directions(const Surface& surface) {
    const SurfaceDomain d = surface_domain(surface);
    const double du = d.u1 - d.u0;
    const double dv = d.v1 - d.v0;
    // One evaluator serves the whole grid; the inner loop runs over v, so what depends on u alone
    // can be reused along each row.
    SurfacePoints points(surface);
    std::array<Vec3, 25> grid;  // grid[i * 5 + j] = S(u_i, v_j)
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            grid[i * 5 + j] = points(d.u0 + i * du / 4.0, d.v0 + j * dv / 4.0);
        }
    }
    // Relative to the sampled extent: a diagonal of 200 gives 2e-4. The floor keeps the tolerance
    // above zero when the samples all coincide.
    const double tol = max_num(detail::box_diagonal(grid), 1e-9) * 1e-6;
    bool varies_u = false;
    bool varies_v = false;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // Without this test a direction that collapses to a point would count as closed, since
            // its ends coincide. The inner samples matter: on a closed direction the fifth sample
            // falls back on the first, but those between them do not.
            if (i >= 1 && distance(grid[i * 5 + j], grid[j]) > tol) varies_u = true;
            if (j >= 1 && distance(grid[i * 5 + j], grid[i * 5]) > tol) varies_v = true;
        }
    }
    static constexpr double kLines[] = {0.2, 0.5, 0.8};
    ClosedDirections closed;
    if (varies_u) {
        closed.u = true;
        for (const double f : kLines) {
            const double v = d.v0 + f * dv;
            // Written as a negated <= so that a NaN distance counts as open. One line whose ends
            // differ settles the direction.
            if (!(distance(points(d.u0, v), points(d.u1, v)) <= tol)) {
                closed.u = false;
                break;
            }
        }
    }
    if (varies_v) {
        closed.v = true;
        for (const double f : kLines) {
            const double u = d.u0 + f * du;
            if (!(distance(points(u, d.v0), points(u, d.v1)) <= tol)) {
                closed.v = false;
                break;
            }
        }
    }
    return closed;
}

// An analytic curve is a formula valid for every parameter; NURBS and sampled curves stop at
// their ends.
bool curve_evaluated_beyond_domain(const Curve& curve) {
    const Curve& basis = curve_basis(curve);
    return curve_is_unbounded(curve) || std::holds_alternative<Curve::Circle>(basis.kind) ||
           std::holds_alternative<Curve::Ellipse>(basis.kind);
}

// The directions in which surface_point gives new points outside the domain.
ClosedDirections evaluated_beyond_domain(const Surface& surface) {
    // The angle of a revolution and the height of an extrusion enter through formulas without
    // ends, hence the fixed true; the other direction depends on the curve. The three kinds
    // handled here are the ones that surface_normal and SurfacePoints::normal send to
    // difference_normal.
    if (const auto* r = std::get_if<Surface::Revolution>(&surface.kind)) {
        const bool profile = curve_evaluated_beyond_domain(r->profile);
        return r->swapped == 1 ? ClosedDirections{profile, true} : ClosedDirections{true, profile};
    }
    if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
        return {curve_evaluated_beyond_domain(e->curve), true};
    }
    if (const auto* s = std::get_if<Surface::Sum>(&surface.kind)) {
        return {curve_evaluated_beyond_domain(s->u_curve),
                curve_evaluated_beyond_domain(s->v_curve)};
    }
    return {};
}

// Central differences within the domain shrunk by one step on each side; (0, 0, 1) when a
// direction is too narrow for that (or has an end that is not a number).
Vec3 difference_normal(const Surface& surface, double u, double v,
                       SurfacePoints::NormalMemo* memo = nullptr) {
    const SurfaceDomain d = surface_domain(surface);
    // A domain of [0, 1] gives a step of 1e-4 and centres clamped to [0.0001, 0.9999], so both
    // samples of a pair stay inside. A zero-width range still gets a step of 1e-13, which puts lo
    // above hi and leads to the early return below, even for a direction that is otherwise not
    // clamped.
    const double hu = max_num(std::fabs(d.u1 - d.u0), 1e-9) * 1e-4;
    const double hv = max_num(std::fabs(d.v1 - d.v0), 1e-9) * 1e-4;
    const double lo_u = min_num(d.u0, d.u1) + hu;
    const double hi_u = max_num(d.u0, d.u1) - hu;
    const double lo_v = min_num(d.v0, d.v1) + hv;
    const double hi_v = max_num(d.v0, d.v1) - hv;
    if (!(lo_u <= hi_u) || !(lo_v <= hi_v)) return {0.0, 0.0, 1.0};
    // The differences are taken where the point is evaluated: a direction whose point goes on
    // past the nominal range (an unbounded or closed analytic curve, the revolution's angle) is
    // not clamped, or every parameter beyond the range would get the normal at its end.
    const ClosedDirections open = evaluated_beyond_domain(surface);
    // An infinite parameter is clamped even in an open direction, since a difference of points at
    // infinity has no usable direction.
    const double uc = open.u && std::isfinite(u) ? u : clamp_num(u, lo_u, hi_u);
    Vec3 du;
    Vec3 dv;
    // A memo keeps what depends on one parameter alone, under the bits of that parameter as
    // given: the clamped value follows from them.
    const auto remembered = [memo](double key) {
        // A miss already records the new key, so the caller must fill q at once after a false
        // result, and may call this only with a memo present. The key holds no surface, so a memo
        // must stay with one surface. Comparing bits keeps 0.0 and -0.0 apart and lets a repeated
        // NaN match itself.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(key);
        if (memo->has && memo->bits == bits) return true;
        memo->has = true;
        memo->bits = bits;
        return false;
    };
    // As S = C(u) + v·D, the change along v is exactly D times the step pair; v itself is not
    // read, and the kept chord serves a whole column of v values.
    if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
        if (memo == nullptr) {
            du = curve_chord(e->curve, uc - hu, uc + hu);
        } else {
            if (!remembered(u)) memo->q[0] = curve_chord(e->curve, uc - hu, uc + hu);
            du = memo->q[0];
        }
        dv = e->direction * (2.0 * hv);
    } else if (const auto* r = std::get_if<Surface::Revolution>(&surface.kind)) {
        // The pair along the angle turns one profile point; the profile points depend on the
        // profile parameter alone.
        const double vc = open.v && std::isfinite(v) ? v : clamp_num(v, lo_v, hi_v);
        const bool swapped = r->swapped == 1;
        const double prof = swapped ? uc : vc;
        const double h = swapped ? hu : hv;
        // q[0] is the profile point at the centre, q[1] one step ahead and q[2] one step behind.
        // Without a memo they live in this local array; with one they persist between calls and
        // are reused while the angle alone changes.
        Vec3 local[3];
        Vec3* q = memo != nullptr ? memo->q : local;
        if (memo == nullptr || !remembered(swapped ? u : v)) {
            q[0] = revolution_profile_point(*r, prof);
            q[1] = revolution_profile_point(*r, prof + h);
            q[2] = revolution_profile_point(*r, prof - h);
        }
        // The roles of u and v trade places but the cross product below stays du × dv, so the same
        // shape with swapped set gets the opposite normal.
        if (swapped) {
            du = revolution_turn(*r, q[1], vc) - revolution_turn(*r, q[2], vc);
            dv = revolution_turn(*r, q[0], vc + hv) - revolution_turn(*r, q[0], vc - hv);
        } else {
            du = revolution_turn(*r, q[0], uc + hu) - revolution_turn(*r, q[0], uc - hu);
            dv = revolution_turn(*r, q[1], uc) - revolution_turn(*r, q[2], uc);
        }
    } else {
        const double vc = open.v && std::isfinite(v) ? v : clamp_num(v, lo_v, hi_v);
        du = surface_point(surface, uc + hu, vc) - surface_point(surface, uc - hu, vc);
        dv = surface_point(surface, uc, vc + hv) - surface_point(surface, uc, vc - hv);
    }
    // The differences are not divided by their step widths: those factors are positive, so they
    // would alter the length alone, which normalising removes.
    return normalize_or(cross(du, dv));
}

// The inverse of the map in revolution_profile_point: for a curve domain of (2, 4) and
// profile_params (0, 10), a knot at 3 becomes 5. When profile_params run downwards, ascending
// curve knots come out descending.
std::vector<double> mapped_profile_knots(const Surface::Revolution& s) {
    std::vector<double> knots = curve_interior_knots(s.profile);
    const auto [d0, d1] = curve_domain(s.profile);
    const auto [p0, p1] = s.profile_params;
    for (double& k : knots) k = d1 == d0 ? p0 : p0 + (k - d0) / (d1 - d0) * (p1 - p0);
    return knots;
}

}  // namespace

// The sum has to be handled first: its index 8 would otherwise give 17, outside the surface codes.
// A cylinder, at index 1, gives 10.
std::uint8_t surface_kind_code(const Surface& surface) {
    if (const auto* sum = std::get_if<Surface::Sum>(&surface.kind)) {
        return curve_kind_code(sum->u_curve);
    }
    return static_cast<std::uint8_t>(kFirstSurfaceCode + surface.kind.index());
}

// Parameters are passed on as given, with no clamping or wrapping at this level. A new alternative
// in the variant needs its own overload here, or the visit does not compile.
Vec3 surface_point(const Surface& surface, double u, double v) {
    struct Visitor {
        double u;
        double v;
        Vec3 operator()(const Surface::Plane& s) const {
            return s.frame.origin + s.frame.x_axis * u + s.frame.y_axis * v;
        }
        Vec3 operator()(const Surface::Cylinder& s) const {
            return cylinder_point(s, radial(s.frame, u), v);
        }
        Vec3 operator()(const Surface::Cone& s) const {
            return cone_point(s, radial(s.frame, u), v, std::tan(s.half_angle));
        }
        Vec3 operator()(const Surface::Sphere& s) const {
            return sphere_point(s, radial(s.frame, u), std::cos(v), std::sin(v));
        }
        Vec3 operator()(const Surface::Torus& s) const {
            return torus_point(s, radial(s.frame, u), std::cos(v), std::sin(v));
        }
        Vec3 operator()(const Surface::Nurbs& s) const {
            return nurbs_surface_point(s.surface, u, v);
        }
        Vec3 operator()(const Surface::Revolution& s) const { return revolution_point(s, u, v); }
        Vec3 operator()(const Surface::Extrusion& s) const {
            // SurfacePoints::other_point writes out the same sum around its kept curve point, so a
            // change here has to be repeated there for the two to agree bit for bit.
            return curve_point(s.curve, u) + s.direction * v;
        }
        Vec3 operator()(const Surface::Sum& s) const {
            return curve_point(s.u_curve, u) + curve_point(s.v_curve, v) + s.offset;
        }
    };
    return std::visit(Visitor{u, v}, surface.kind);
}

std::pair<Vec3, Vec3> surface_point_pair(const Surface& surface, double u0, double u1, double v) {
    if (const auto* s = std::get_if<Surface::Nurbs>(&surface.kind)) {
        return nurbs_surface_point_pair(s->surface, u0, u1, v);
    }
    return {surface_point(surface, u0, v), surface_point(surface, u1, v)};
}

// Holds a reference to the surface and works out in advance what does not depend on u or v. An
// engaged nurbs_ is what makes the call operator bypass other_point.
SurfacePoints::SurfacePoints(const Surface& surface) : surface_(surface) {
    if (const auto* s = std::get_if<Surface::Nurbs>(&surface.kind)) nurbs_.emplace(s->surface);
    if (const auto* s = std::get_if<Surface::Cone>(&surface.kind)) {
        tan_half_angle_ = std::tan(s->half_angle);
    }
    if (const auto* s = std::get_if<Surface::Revolution>(&surface.kind)) axis_ = revolution_axis(*s);
}

// The frame is not part of the key, which works because one object serves one surface and so one
// frame. has_u_ is needed because the bits of 0.0 are zero, the initial value of u_bits_: without
// the flag a first call at u = 0 would return an unset direction. The returned reference is to a
// member that the next call with a different u overwrites.
const Vec3& SurfacePoints::radial_at(const Frame& frame, double u) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
    if (!has_u_ || bits != u_bits_) {
        radial_ = radial(frame, u);
        u_bits_ = bits;
        has_u_ = true;
    }
    return radial_;
}

// Leaves its results in cos_v_ and sin_v_. Callers run it as a statement of its own before reading
// them; placed among the arguments of the point helper, it could be evaluated after the members
// were read.
void SurfacePoints::cos_sin_at(double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    if (!has_v_ || bits != v_bits_) {
        cos_v_ = std::cos(v);
        sin_v_ = std::sin(v);
        v_bits_ = bits;
        has_v_ = true;
    }
}

// Reached when nurbs_ is empty. Planes and sums have nothing kept for them and fall through to
// surface_point at the end.
Vec3 SurfacePoints::other_point(double u, double v) {
    if (const auto* s = std::get_if<Surface::Cylinder>(&surface_.kind)) {
        return cylinder_point(*s, radial_at(s->frame, u), v);
    }
    if (const auto* s = std::get_if<Surface::Cone>(&surface_.kind)) {
        return cone_point(*s, radial_at(s->frame, u), v, tan_half_angle_);
    }
    if (const auto* s = std::get_if<Surface::Sphere>(&surface_.kind)) {
        const Vec3& r = radial_at(s->frame, u);
        cos_sin_at(v);
        return sphere_point(*s, r, cos_v_, sin_v_);
    }
    if (const auto* s = std::get_if<Surface::Torus>(&surface_.kind)) {
        const Vec3& r = radial_at(s->frame, u);
        cos_sin_at(v);
        return torus_point(*s, r, cos_v_, sin_v_);
    }
    if (const auto* s = std::get_if<Surface::Revolution>(&surface_.kind)) {
        // The profile point and the turn have separate keys, so a sweep along one parameter
        // recomputes just the half that changed. The extrusion branch uses the same curve members;
        // a surface has one kind, so the two uses do not meet.
        const double prof = s->swapped == 1 ? u : v;
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(prof);
        if (!has_curve_ || bits != curve_bits_) {
            curve_point_ = revolution_profile_point(*s, prof);
            curve_bits_ = bits;
            has_curve_ = true;
        }
        const double ang = s->swapped == 1 ? v : u;
        const std::uint64_t ang_bits = std::bit_cast<std::uint64_t>(ang);
        if (!has_turn_ || ang_bits != turn_bits_) {
            const double theta = revolution_angle(*s, ang);
            cos_turn_ = std::cos(theta);
            sin_turn_ = std::sin(theta);
            turn_bits_ = ang_bits;
            has_turn_ = true;
        }
        return revolution_turn_by(*s, axis_, curve_point_, cos_turn_, sin_turn_);
    }
    if (const auto* s = std::get_if<Surface::Extrusion>(&surface_.kind)) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
        if (!has_curve_ || bits != curve_bits_) {
            curve_point_ = curve_point(s->curve, u);
            curve_bits_ = bits;
            has_curve_ = true;
        }
        return curve_point_ + s->direction * v;
    }
    return surface_point(surface_, u, v);
}

// Goes straight to the function that surface_normal would reach for these two kinds, adding the
// memo. That memo is separate from the one for points, so mixing calls for points and normals does
// not evict either.
Vec3 SurfacePoints::normal(double u, double v) {
    if (std::holds_alternative<Surface::Revolution>(surface_.kind) ||
        std::holds_alternative<Surface::Extrusion>(surface_.kind)) {
        return difference_normal(surface_, u, v, &normal_memo_);
    }
    return surface_normal(surface_, u, v);
}

// sampled_closed_directions takes its sample spacing, and difference_normal its steps, from these
// ranges, so changing one for a kind they handle also shifts its closure result or its normals.
SurfaceDomain surface_domain(const Surface& surface) {
    struct Visitor {
        SurfaceDomain operator()(const Surface::Plane&) const { return {0.0, 1.0, 0.0, 1.0}; }
        SurfaceDomain operator()(const Surface::Cylinder&) const { return {-kPi, kPi, 0.0, 1.0}; }
        SurfaceDomain operator()(const Surface::Cone&) const { return {-kPi, kPi, 0.0, 1.0}; }
        SurfaceDomain operator()(const Surface::Sphere&) const {
            return {-kPi, kPi, -kPi / 2.0, kPi / 2.0};
        }
        SurfaceDomain operator()(const Surface::Torus&) const { return {-kPi, kPi, -kPi, kPi}; }
        SurfaceDomain operator()(const Surface::Nurbs& s) const {
            const NurbsSurfaceDomain d = nurbs_surface_domain(s.surface);
            return {d.u0, d.u1, d.v0, d.v1};
        }
        SurfaceDomain operator()(const Surface::Revolution& s) const {
            return revolution_domain(s);
        }
        SurfaceDomain operator()(const Surface::Extrusion& s) const {
            const auto [t0, t1] = curve_domain(s.curve);
            return {t0, t1, 0.0, 1.0};
        }
        SurfaceDomain operator()(const Surface::Sum& s) const {
            const auto [a0, a1] = curve_domain(s.u_curve);
            const auto [b0, b1] = curve_domain(s.v_curve);
            return {a0, a1, b0, b1};
        }
    };
    return std::visit(Visitor{}, surface.kind);
}

// The analytic answers ignore the dimensions: a sphere of radius 0 still reports u as closed. Its
// v runs from pole to pole and so does not close, while both angles of a torus make a full turn.
ClosedDirections surface_closed_directions(const Surface& surface) {
    switch (surface.kind.index()) {
        case 0:
            return {false, false};  // plane
        case 1:                     // cylinder
        case 2:                     // cone
        case 3:
            return {true, false};  // sphere
        case 4:
            return {true, true};  // torus
        default:
            return sampled_closed_directions(surface);
    }
}

Vec3 surface_normal(const Surface& surface, double u, double v) {
    struct Visitor {
        // difference_normal needs the whole surface, for its domain and its kind, so the visitor
        // carries it beside the parameters.
        const Surface& surface;
        double u;
        double v;
        Vec3 operator()(const Surface::Plane& s) const {
            if (frame_is_orthonormal(s.frame)) return s.frame.z_axis;
            return skewed_frame_normal(s.frame, {0.0, 0.0, 1.0});
        }
        Vec3 operator()(const Surface::Cylinder& s) const {
            // Already of unit length in an orthonormal frame, so nothing is normalised. The sign
            // of the radius is not consulted.
            if (frame_is_orthonormal(s.frame)) return radial(s.frame, u);
            return skewed_frame_normal(s.frame, {std::cos(u), std::sin(u), 0.0});
        }
        Vec3 operator()(const Surface::Cone& s) const {
            // Past the apex the radius r0 + v·tan a is negative and ∂S/∂u × ∂S/∂v turns with it.
            const double side = s.radius + v * std::tan(s.half_angle) < 0.0 ? -1.0 : 1.0;
            const double ca = side * std::cos(s.half_angle);
            const double sa = side * std::sin(s.half_angle);
            if (frame_is_orthonormal(s.frame)) {
                return normalize_or(radial(s.frame, u) * ca - s.frame.z_axis * sa);
            }
            return skewed_frame_normal(s.frame, {ca * std::cos(u), ca * std::sin(u), -sa});
        }
        // The direction from the centre to the point for a positive radius, also for v past a
        // pole, so no turn of sign is applied.
        Vec3 operator()(const Surface::Sphere& s) const { return round_normal(s.frame, 1.0); }
        Vec3 operator()(const Surface::Torus& s) const {
            // Where the tube passes through the axis, R + r·cos v < 0 turns ∂S/∂u × ∂S/∂v.
            const double ring = s.major_radius + s.minor_radius * std::cos(v);
            return round_normal(s.frame, ring < 0.0 ? -1.0 : 1.0);
        }
        Vec3 operator()(const Surface::Nurbs& s) const {
            return nurbs_surface_normal(s.surface, u, v);
        }
        Vec3 operator()(const Surface::Revolution&) const {
            return difference_normal(surface, u, v);
        }
        Vec3 operator()(const Surface::Extrusion&) const {
            return difference_normal(surface, u, v);
        }
        Vec3 operator()(const Surface::Sum&) const { return difference_normal(surface, u, v); }

        // Sphere and torus: side·(cos v·(cos u·X + sin u·Y) + sin v·Z).
        Vec3 round_normal(const Frame& f, double side) const {
            const double cv = side * std::cos(v);
            const double sv = side * std::sin(v);
            if (frame_is_orthonormal(f)) return normalize_or(radial(f, u) * cv + f.z_axis * sv);
            return skewed_frame_normal(f, {cv * std::cos(u), cv * std::sin(u), sv});
        }
    };
    return std::visit(Visitor{surface, u, v}, surface.kind);
}

bool surface_is_analytic(const Surface& surface) {
    return std::holds_alternative<Surface::Plane>(surface.kind) ||
           std::holds_alternative<Surface::Cylinder>(surface.kind) ||
           std::holds_alternative<Surface::Cone>(surface.kind) ||
           std::holds_alternative<Surface::Sphere>(surface.kind) ||
           std::holds_alternative<Surface::Torus>(surface.kind);
}

// Narrower than evaluated_beyond_domain, and not interchangeable with it: an extruded circle gives
// false for both directions here but true for both there. Analytic surfaces also give false,
// although their formulas hold at any parameter.
ClosedDirections surface_unbounded_directions(const Surface& surface) {
    if (const auto* r = std::get_if<Surface::Revolution>(&surface.kind)) {
        if (!curve_is_unbounded(r->profile)) return {};
        return r->swapped == 1 ? ClosedDirections{true, false} : ClosedDirections{false, true};
    }
    if (const auto* e = std::get_if<Surface::Extrusion>(&surface.kind)) {
        return {curve_is_unbounded(e->curve), false};
    }
    return {};
}

// The angle of a revolution and the height of an extrusion are smooth, so their lists stay empty;
// swapped moves the profile's breaks from v to u. Analytic kinds return two empty lists.
std::pair<std::vector<double>, std::vector<double>> surface_interior_knots(const Surface& surface) {
    if (const auto* s = std::get_if<Surface::Nurbs>(&surface.kind)) {
        return nurbs_surface_interior_knots(s->surface);
    }
    if (const auto* s = std::get_if<Surface::Revolution>(&surface.kind)) {
        std::vector<double> knots = mapped_profile_knots(*s);
        if (s->swapped == 1) return {std::move(knots), {}};
        return {{}, std::move(knots)};
    }
    if (const auto* s = std::get_if<Surface::Extrusion>(&surface.kind)) {
        return {curve_interior_knots(s->curve), {}};
    }
    if (const auto* s = std::get_if<Surface::Sum>(&surface.kind)) {
        return {curve_interior_knots(s->u_curve), curve_interior_knots(s->v_curve)};
    }
    return {};
}

std::optional<Surface> sum_surface_to_nurbs(const Surface& surface) {
    const auto* sum = std::get_if<Surface::Sum>(&surface.kind);
    if (sum == nullptr) return std::nullopt;
    std::optional<NurbsCurve> a = curve_to_polynomial_nurbs(sum->u_curve);
    if (!a) return std::nullopt;
    std::optional<NurbsCurve> b = curve_to_polynomial_nurbs(sum->v_curve);
    if (!b) return std::nullopt;
    // The pole grid is the product of two counts read from a file: refuse what no real surface
    // needs instead of allocating it.
    constexpr std::size_t kMaxPoles = std::size_t{1} << 24;
    // Dividing avoids an overflow in the product, and the test for empty avoids dividing by zero.
    // With 5000 poles in v the quotient is 3355, so 3355 poles in u pass and 3356 are refused.
    if (!b->poles.empty() && a->poles.size() > kMaxPoles / b->poles.size()) return std::nullopt;
    std::optional<NurbsSurface> s = nurbs_sum_surface(*a, *b, sum->offset);
    if (!s) return std::nullopt;
    return Surface{Surface::Nurbs{std::move(*s)}};
}

std::optional<Surface> extrusion_to_nurbs(const Surface& surface, double h0, double h1) {
    const auto* e = std::get_if<Surface::Extrusion>(&surface.kind);
    if (e == nullptr) return std::nullopt;
    // The kind is tested directly, so a curve held as another alternative is refused even if it
    // could be converted. The validity check comes before the loop below, which reads a weight for
    // each pole.
    const auto* c = std::get_if<Curve::Nurbs>(&e->curve.kind);
    if (c == nullptr || !nurbs_curve_is_valid(c->curve)) return std::nullopt;
    // Equal or reversed heights would leave the knot vector in v without a rising span.
    if (!std::isfinite(h0) || !std::isfinite(h1) || !(h0 < h1)) return std::nullopt;
    const NurbsCurve& curve = c->curve;
    std::vector<Vec3> poles;
    std::vector<double> weights;
    poles.reserve(curve.poles.size() * 2);
    weights.reserve(curve.poles.size() * 2);
    for (std::size_t j = 0; j < curve.poles.size(); ++j) {
        // The height index runs fastest: both poles of curve pole 0, then both of pole 1, and so
        // on. Each pair shares one weight, so a rational curve keeps its shape at each height.
        poles.push_back(curve.poles[j] + e->direction * h0);
        poles.push_back(curve.poles[j] + e->direction * h1);
        weights.push_back(curve.weights[j]);
        weights.push_back(curve.weights[j]);
    }
    // Degree 1 with two poles needs four knots. Using the heights as knots keeps v meaning the
    // same: for h0 = 2 and h1 = 6, v = 3 blends the poles 0.75 to 0.25, which gives C(u) + 3·D as
    // the extrusion does.
    NurbsSurface s = nurbs_surface_new(curve.degree, 1, curve.poles.size(), 2, std::move(poles),
                                       std::move(weights), curve.knots, {h0, h0, h1, h1});
    return Surface{Surface::Nurbs{std::move(s)}};
}

}  // namespace quillmont
