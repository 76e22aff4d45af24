#pragma once
// Surface: the exact surface of faces, GPU patches and reader output. Nine kinds; the point at
// (u, v), the domain, the closed directions, the unit normal, the interior break parameters and
// the NURBS forms of sum and extrusion surfaces.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/transform.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

struct Surface {
    // S = O + u·X + v·Y; domain [0, 1]².
    struct Plane {
        Frame frame;
    };
    // S = O + r·(cos u·X + sin u·Y) + v·Z; domain [−π, π] × [0, 1] (nominal in v).
    struct Cylinder {
        Frame frame;
        double radius = 0.0;
    };
    // As the cylinder with the radius r0 + v·tan(half_angle).
    struct Cone {
        Frame frame;
        double radius = 0.0;
        double half_angle = 0.0;
    };
    // S = O + R·(cos v·(cos u·X + sin u·Y) + sin v·Z); domain [−π, π] × [−π/2, π/2].
    struct Sphere {
        Frame frame;
        double radius = 0.0;
    };
    // S = O + (R + r·cos v)·(cos u·X + sin u·Y) + r·sin v·Z; domain [−π, π]².
    struct Torus {
        Frame frame;
        double major_radius = 0.0;
        double minor_radius = 0.0;
    };
    struct Nurbs {
        NurbsSurface surface;
    };
    // The profile rotated about the axis. The rotation angle runs linearly over angle_params
    // from angles.first to angles.second, the profile parameter over profile_params across the
    // profile's domain; u is the angle parameter unless swapped is 1.
    struct Revolution {
        Curve profile;
        Vec3 axis_origin;
        Vec3 axis_direction{0.0, 0.0, 1.0};
        std::pair<double, double> profile_params{0.0, 1.0};
        std::pair<double, double> angle_params{0.0, 1.0};
        std::pair<double, double> angles{0.0, 0.0};
        std::uint8_t swapped = 0;
    };
    // S = C(u) + v·D; domain (the curve's domain) × [0, 1].
    struct Extrusion {
        Curve curve;
        Vec3 direction;
    };
    // S = C_u(u) + C_v(v) + offset. Its kind code is that of its u curve.
    struct Sum {
        Curve u_curve;
        Curve v_curve;
        Vec3 offset;
    };

    std::variant<Plane, Cylinder, Cone, Sphere, Torus, Nurbs, Revolution, Extrusion, Sum> kind;
};

// The two parameter ranges, ends as stored (not ordered).
struct SurfaceDomain {
    double u0 = 0.0;
    double u1 = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
};

struct ClosedDirections {
    bool u = false;
    bool v = false;

    friend constexpr bool operator==(const ClosedDirections&, const ClosedDirections&) = default;
};

// 9 Plane … 16 Extrusion; a Sum has its u curve's code (0 … 8), the two records sharing one
// code space.
std::uint8_t surface_kind_code(const Surface& surface);
inline constexpr std::uint8_t kPlaneKindCode = 9;

Vec3 surface_point(const Surface& surface, double u, double v);

// surface_point at (u0, v) and at (u1, v); on a NURBS surface the two share their work in v.
std::pair<Vec3, Vec3> surface_point_pair(const Surface& surface, double u0, double u1, double v);

// surface_point on one surface, point after point, bit for bit; on a NURBS surface the work
// shared with recent points of the same u or v is kept (NurbsSurfacePoints), on the rotational
// kinds the radial direction of the last u and cos, sin of the last v, on a revolution the
// profile point of the last profile parameter and the turn of the last angle, and on an
// extrusion the curve point of the last u. The surface must outlive it, unchanged.
class SurfacePoints {
public:
    explicit SurfacePoints(const Surface& surface);
    Vec3 operator()(double u, double v) { return nurbs_ ? (*nurbs_)(u, v) : other_point(u, v); }
    // surface_normal, bit for bit; on a revolution the profile points of the last profile
    // parameter and on an extrusion the chord of the last u are kept.
    Vec3 normal(double u, double v);

    struct NormalMemo {
        bool has = false;
        std::uint64_t bits = 0;
        Vec3 q[3];
    };

private:
    Vec3 other_point(double u, double v);
    const Vec3& radial_at(const Frame& frame, double u);
    void cos_sin_at(double v);

    const Surface& surface_;
    std::optional<NurbsSurfacePoints> nurbs_;
    double tan_half_angle_ = 0.0;
    bool has_u_ = false;
    bool has_v_ = false;
    std::uint64_t u_bits_ = 0;
    std::uint64_t v_bits_ = 0;
    Vec3 radial_;
    bool has_curve_ = false;
    std::uint64_t curve_bits_ = 0;
    Vec3 curve_point_;
    NormalMemo normal_memo_;
    double cos_v_ = 0.0;
    double sin_v_ = 0.0;
    Vec3 axis_;
    bool has_turn_ = false;
    std::uint64_t turn_bits_ = 0;
    double cos_turn_ = 0.0;
    double sin_turn_ = 0.0;
};

SurfaceDomain surface_domain(const Surface& surface);

// Analytic kinds answer by kind; the others are sampled: a direction is closed when the surface
// varies along it and its two domain ends give the same points (tested away from poles).
ClosedDirections surface_closed_directions(const Surface& surface);

// The unit normal (outward for positive radii; along ∂S/∂u × ∂S/∂v for the kinds evaluated by
// differences). An analytic surface whose frame is not orthonormal maps its local normal by the
// inverse transpose of the frame's axes. A degenerate normal gives (0, 0, 1).
Vec3 surface_normal(const Surface& surface, double u, double v);

// A plane, cylinder, cone, sphere or torus: a closed form that holds at any parameter, with
// periods of its own (no wrapping into a domain needed to evaluate it).
bool surface_is_analytic(const Surface& surface);

// The directions in which the surface's formula goes on past its nominal domain for faces to
// use: the profile direction of a revolution, and the curve direction of an extrusion, whose
// curve is a line, parabola or hyperbola (their stored ranges are nominal, not bounds).
// Inversion and normals do not clamp these directions to the domain.
ClosedDirections surface_unbounded_directions(const Surface& surface);

// The break parameters inside the domain: (in u, in v).
std::pair<std::vector<double>, std::vector<double>> surface_interior_knots(const Surface& surface);

// A sum of two polynomial curves as a NURBS surface with the same parameters; none otherwise,
// and none when the pole grid would exceed 2^24 poles.
std::optional<Surface> sum_surface_to_nurbs(const Surface& surface);

// The extrusion of a valid NURBS curve between heights h0 < h1 (both finite) as a NURBS
// surface with the extrusion's parameters; none otherwise.
std::optional<Surface> extrusion_to_nurbs(const Surface& surface, double h0, double h1);

// The closed directions of one surface, computed on first use and kept.
class ClosedCell {
public:
    ClosedCell() = default;
    // A cell filled with what the surface's closed directions are known to be.
    explicit ClosedCell(ClosedDirections known) : value_(known) {}
    ClosedDirections get(const Surface& surface) {
        if (!value_) value_ = surface_closed_directions(surface);
        return *value_;
    }
    bool filled() const { return value_.has_value(); }

private:
    std::optional<ClosedDirections> value_;
};

}  // namespace quillmont
