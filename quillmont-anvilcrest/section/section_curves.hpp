#pragma once
// The exact curves of a face pair's section, worked out once per pair (plane and cylinder,
// plane and cone through its apex, two equal cylinders whose axes cross, the general
// intersection otherwise), and the queries the chain builder asks of them: a point's
// parameter, its foot, closure, where two curves meet, where a chain's curve meets a boundary
// edge, and how far a chain point may lie from a curve.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/section/chain_snapping.hpp"
#include "quillmont-anvilcrest/section/chain_tracing.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont::anvilcrest {

// A spline with its nearest-point samples evaluated once: the chain builder asks for the
// nearest points of thousands of chain points on each curve of a face pair.
struct SplineSearch {
    explicit SplineSearch(NurbsCurve c) : curve(std::move(c)), search(curve) {}
    SplineSearch(const SplineSearch&) = delete;
    SplineSearch& operator=(const SplineSearch&) = delete;
    NurbsCurve curve;
    NurbsClosestSearch search;  // borrows curve
};

struct ExactCurve {
    std::optional<NurbsCurve> nurbs;  // an ellipse's exact form, for nearest points
    Curve curve;
    // The spline that nearest points are taken on (the NURBS form, or a NURBS curve itself);
    // shared by copies, absent for lines and circles and for records made by hand.
    std::shared_ptr<const SplineSearch> spline = {};
};

// The curve as the section can hand it out: lines, circles and NURBS as they are, ellipses
// with their NURBS form, trimmed curves by their basis; none for other kinds.
std::optional<ExactCurve> exact_chain_curve(const Curve& curve);

// A bilinear NURBS patch whose four poles lie in one plane, as that plane; none otherwise.
std::optional<Surface> plane_of_flat_patch(const Surface& surface);

// The ellipse of a plane (normal: its z axis) oblique to a cylinder's axis; none when the
// plane is parallel or perpendicular to it.
std::optional<Curve> plane_cylinder_ellipse(const Frame& plane, const Surface::Cylinder& cylinder);

// The generator lines of a cone that a plane through its apex cuts, bound long either side.
std::vector<Curve> plane_cone_lines(const Frame& plane, const Surface::Cone& cone, double bound);

// The exact curves of two face surfaces (flat patches read as planes).
std::vector<ExactCurve> face_pair_exact_curves(const Surface* a, const Surface* b,
                                               const AxialRanges& ranges, double bound,
                                               double step);

double exact_curve_param(const ExactCurve& e, const Vec3& p);
Vec3 exact_curve_closest_point(const ExactCurve& e, const Vec3& p);
bool exact_curve_closed(const ExactCurve& e);

// Alternating feet on curves i and j from p0; the meeting point when it lies within limit of
// p0 and within tol of both.
std::optional<Vec3> curves_meeting_point(std::span<const ExactCurve> curves, std::size_t i,
                                         std::size_t j, double tol, const Vec3& p0, double limit);

// The sine of the angle between the two surfaces at each point (capped at 1, 0 when a
// point's parameters cannot be had).
std::vector<double> chain_sines(const SnappedChain& chain, const Surface& a, const Surface& b);

// The chord allowed at point index around the larger radius of curvature across the section,
// or by the crossing angle, at most 1000 · tol.
double chain_gap_allowance(const SnappedChain& chain, const Surface& a, const Surface& b,
                           double tol, std::span<const double> sines, std::size_t index);

// Where curve k meets one of the chain's boundary curves at its start (end 0) or end, within
// the end's allowance; the byte is 1 when that point lies within 0.001 · tol of curve k.
std::optional<std::pair<Vec3, std::uint8_t>> end_curve_meeting_point(
    const SnappedChain& chain, std::span<const double> allowance, const Surface& a,
    const Surface& b, std::span<const double> sines, double tol, std::span<const ExactCurve> curves,
    std::size_t end, std::size_t k);

// The sum of count steps of params around a ring of n, each taken the short way round P.
double periodic_travel(std::size_t count, std::span<const double> params, std::size_t n,
                       double period);

// The first position i in [cur, end) where params drop by more than half a period; cur
// advances past it.
std::optional<std::size_t> next_parameter_wrap(std::size_t& cur, std::size_t end,
                                               std::span<const double> params, double period);

// Whether the value k places before or after c is below s (a NaN counts as below).
bool neighbour_below(std::size_t c, std::span<const double> values, bool closed, double s,
                     std::size_t k);

}  // namespace quillmont::anvilcrest
