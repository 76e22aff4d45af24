#pragma once
// Isocurves of a face's surface as exact curves and Bezier segments, where the surface kind
// allows: parameter lines of the analytic kinds, rulings of extrusions, and the isocurves of
// NURBS surfaces checked against their Bezier form.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

// One isocurve request: u fixed (the curve runs along v) or v fixed (along u), over the running
// parameter from start to end, each given directly or as k/48 of the interval [lo, hi].
struct IsocurveSpec {
    std::optional<double> u;
    std::optional<double> v;
    std::optional<double> start;
    std::optional<double> end;
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    double lo = 0.0;
    double hi = 0.0;
};

double isocurve_start(const IsocurveSpec& spec);
double isocurve_end(const IsocurveSpec& spec);

// The isocurve as a line or circle on planes, cylinders, cones, spheres and tori and as a
// ruling of an extrusion (u fixed); none for the other kinds and requests.
std::optional<Curve> surface_isocurve_curve(const Surface& surface, const IsocurveSpec& spec);

// The segments of the isocurve; on a NURBS surface the isocurve's Bezier spans (checked within
// 1e-6 of the curve) cut to the request, repeated once per period that meets the domain in a
// closed direction (at most 64 periods). None where there is no exact isocurve; empty when the
// request misses the domain.
std::optional<std::vector<BezierSegment>> surface_isocurve_beziers(const Surface& surface,
                                                                   const IsocurveSpec& spec,
                                                                   double tol);

}  // namespace quillmont
