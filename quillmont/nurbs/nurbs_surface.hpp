#pragma once
// Rational B-spline surfaces: the record, its validity rule, points, first partials, the unit
// normal with its fallbacks, isoparametric curves, interior knots and the sum of two curves.
//
// Like curves, surfaces are not validated when built; each operation checks the rule itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/vec.hpp"

namespace quillmont {

// count_u × count_v poles, row-major with v running fastest: pole (i, j) is entry
// i·count_v + j. Domain: u in [knots_u[degree_u], knots_u[count_u]], v likewise.
struct NurbsSurface {
    std::vector<Vec3> poles;
    std::vector<double> weights;
    std::vector<double> knots_u;
    std::vector<double> knots_v;
    std::uint64_t degree_u = 0;
    std::uint64_t degree_v = 0;
    std::uint64_t count_u = 0;
    std::uint64_t count_v = 0;
};

// The parameter rectangle, ends as stored (not ordered).
struct NurbsSurfaceDomain {
    double u0 = 0.0;
    double u1 = 0.0;
    double v0 = 0.0;
    double v1 = 0.0;
};

// Takes the lists over unchecked; missing weights become 1.0 per given pole.
NurbsSurface nurbs_surface_new(std::uint64_t degree_u, std::uint64_t degree_v,
                               std::uint64_t count_u, std::uint64_t count_v,
                               std::vector<Vec3> poles, std::optional<std::vector<double>> weights,
                               std::vector<double> knots_u, std::vector<double> knots_v);

// Degrees nonzero, count ≥ degree + 1 in each direction, count_u·count_v poles and weights
// (a product that overflows is invalid), degree + count + 1 knots in each direction.
bool nurbs_surface_is_valid(const NurbsSurface& surface);

// (knots_u[degree_u], knots_u[count_u], knots_v[degree_v], knots_v[count_v]); an end whose
// index lies outside its knot list reads as 0 together with its partner end.
NurbsSurfaceDomain nurbs_surface_domain(const NurbsSurface& surface);

// The point at (u, v), clamped into the domain. An invalid surface gives pole 0, or (0, 0, 0).
Vec3 nurbs_surface_point(const NurbsSurface& surface, double u, double v);

// nurbs_surface_point at (u0, v) and at (u1, v); when both lie in one span of u, the pole rows
// are run through the triangle in v once for both.
std::pair<Vec3, Vec3> nurbs_surface_point_pair(const NurbsSurface& surface, double u0, double u1,
                                               double v);

// nurbs_surface_point on one surface, point after point, bit for bit. For degrees up to 32 the
// pass in v of the last four (v, span in u) and the factors in u of the last four u are kept:
// a point sharing its v with a recent one costs only the pass in u, one sharing its u saves the
// span search and factors in u. The surface must outlive the evaluator, unchanged.
class NurbsSurfacePoints {
public:
    explicit NurbsSurfacePoints(const NurbsSurface& surface);
    Vec3 operator()(double u, double v) { return (this->*evaluate_)(u, v); }

private:
    static constexpr std::size_t kEntries = 4;
    struct InU {
        std::uint64_t bits;
        std::size_t su;
        std::array<double, 6> alpha;
    };
    struct InV {
        std::uint64_t bits;
        std::size_t su;
        std::array<std::array<double, 4>, 4> rows;  // (x, y, z, w) of each row point
    };
    template <std::size_t P, std::size_t Q>
    Vec3 evaluate(double u, double v);
    // Degrees above 3: the entries' factors and row points live in the lists below.
    Vec3 evaluate_any(double u, double v);
    // Invalid surfaces and degrees above 32: nurbs_surface_point itself.
    Vec3 evaluate_plain(double u, double v);
    std::size_t find_u(std::uint64_t bits) const;
    std::size_t find_v(std::uint64_t bits, std::size_t su) const;
    std::size_t claim_u();
    std::size_t claim_v();

    const NurbsSurface& surface_;
    // The evaluation for the surface's degrees, chosen once.
    Vec3 (NurbsSurfacePoints::*evaluate_)(double, double) = &NurbsSurfacePoints::evaluate_plain;
    std::size_t u_count_ = 0, u_next_ = 0, v_count_ = 0, v_next_ = 0;
    std::array<InU, kEntries> in_u_;
    std::array<InV, kEntries> in_v_;
    std::vector<double> any_alpha_;  // kEntries × the factor count of degree_u
    std::vector<double> any_rows_;   // kEntries × (degree_u + 1) × (x, y, z, w)
};

// (∂S/∂u, ∂S/∂v); none for an invalid surface or a vanishing weight at (u, v).
std::optional<std::pair<Vec3, Vec3>> nurbs_surface_derivs(const NurbsSurface& surface, double u,
                                                          double v);

// The unit normal ∂S/∂u × ∂S/∂v; none where the partials are degenerate or parallel.
std::optional<Vec3> nurbs_surface_cross_normal(const NurbsSurface& surface, double u, double v);

// A unit normal, always: the cross normal, else that of a nearby point, else central
// differences of points, else (0, 0, 1).
Vec3 nurbs_surface_normal(const NurbsSurface& surface, double u, double v);

// The curve along the parameter line of the one given parameter (u given: a curve in v);
// none when both or neither are given, or the surface or the result is invalid.
std::optional<NurbsCurve> nurbs_surface_isocurve(const NurbsSurface& surface,
                                                 std::optional<double> u, std::optional<double> v);

// The distinct interior break values in u and in v; a direction whose knot list is too short
// for its domain has none.
std::pair<std::vector<double>, std::vector<double>> nurbs_surface_interior_knots(
    const NurbsSurface& surface);

// The surface a(u) + b(v) + offset with unit weights; none when either curve is truly rational
// or the result is invalid.
std::optional<NurbsSurface> nurbs_sum_surface(const NurbsCurve& a, const NurbsCurve& b,
                                              const Vec3& offset);

// Homogeneous pole of a surface: k along the evaluated direction, h along the other.
using NurbsPoleAccessor = HomogeneousPoint (*)(const NurbsSurface& surface, std::uint64_t k,
                                               std::uint64_t h);
// Pole (k, h) and pole (h, k) in homogeneous form.
HomogeneousPoint nurbs_surface_pole_u(const NurbsSurface& surface, std::uint64_t k,
                                      std::uint64_t h);
HomogeneousPoint nurbs_surface_pole_v(const NurbsSurface& surface, std::uint64_t k,
                                      std::uint64_t h);

// Evaluates each of the m pole lines of the other direction at t (degree p, n poles along t,
// knot vector knots): m projected points and their weights. The caller checks validity.
std::pair<std::vector<Vec3>, std::vector<double>> nurbs_surface_eval_with(
    const NurbsSurface& surface, double t, std::uint64_t p, std::uint64_t n,
    std::span<const double> knots, std::uint64_t m, NurbsPoleAccessor accessor);

}  // namespace quillmont
