#pragma once
// Isocurves of a face's surface as exact curves and Bezier segments, where the surface kind
// allows: parameter lines of the analytic kinds, rulings of extrusions, and the isocurves of
// NURBS surfaces checked against their Bezier form.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-brep/face_regions.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

// One isocurve request: u fixed (the curve runs along v) or v fixed (along u), over the running
// parameter from start to end, each given directly or as k/48 of the interval [lo, hi].
struct IsoRun {
    std::optional<double> u;
    std::optional<double> v;
    std::optional<double> start;
    std::optional<double> end;
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    double lo = 0.0;
    double hi = 0.0;
};

double isocurve_start(const IsoRun& spec);
double isocurve_end(const IsoRun& spec);

// The isocurve as a line or circle on planes, cylinders, cones, spheres and tori and as a
// ruling of an extrusion (u fixed); none for the other kinds and requests.
std::optional<Curve> surface_isocurve_curve(const Surface& surface, const IsoRun& spec);

// The segments of the isocurve; on a NURBS surface the isocurve's Bezier spans (checked within
// 1e-6 of the curve) cut to the request, repeated once per period that meets the domain in a
// closed direction (at most 64 periods). None where there is no exact isocurve; empty when the
// request misses the domain.
std::optional<std::vector<BezierSegment>> surface_isocurve_beziers(const Surface& surface,
                                                                   const IsoRun& spec,
                                                                   double tol);

// The isocurves drawn across the curved faces of a body, faces in body order, within a face
// those of constant u before those of constant v: per direction the two domain ends (one on a
// closed direction) and `count` interior ones, clipped to the face's trim loops. Exact where the
// surface kind has exact isocurves (at `tolerance`), straight pieces of the sampled surface
// otherwise.
std::vector<BezierSegment> brep_isocurve_beziers(const TrimmedBrep& body, std::uint32_t count,
                                                 double tolerance);

// A face's boundary in its surface's parameter plane, with the largest extent of its points in
// space and the parameter domain its isocurves are spread over.
struct IsoFaceSetup {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
    const Surface* surface = nullptr;
    double size = 0.0;
    double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
};

// From the region when given, else from the trims' parameter-space curves; none without a
// surface, or when a trim has only space points and no region stands in for them.
std::optional<IsoFaceSetup> iso_face_setup(const TrimmedBrep& body, const BrepFace& face,
                                           const FaceRegion* region);

// A plane, a NURBS surface with coplanar control points, or a face whose normals agree.
bool face_is_flat(const Surface& surface, const FaceSurface& view, const std::vector<Point2>& outer,
                  const std::vector<std::vector<Point2>>& holes);

// The two parameter pairs, wrapped into the domain, evaluate to points closer than tolerance.
bool iso_closes_across(const FaceSurface& view, const Surface& surface, double tolerance,
                       Point2 a, Point2 b);

// What the clipping of one face's isocurves shares: the ranges, the boundary, the in-face
// tolerance, and the runs found so far.
struct IsoScan {
    double u_low = 0.0, u_high = 0.0;
    double v_low = 0.0, v_high = 0.0;
    const std::vector<Point2>* outer = nullptr;
    const std::vector<std::vector<Point2>>* holes = nullptr;
    double uv_tolerance = 0.0;
    std::vector<IsoRun> runs;
};

// Scans one isocurve at 49 stations and appends the runs of two or more stations inside the face.
void iso_clip_runs(IsoScan& scan, std::optional<double> fixed_u, std::optional<double> fixed_v);

// The varying parameter where the boundary crosses between an outside and an inside station,
// at the crossing nearest to the inside one.
std::optional<double> iso_run_crossing(const IsoScan& scan, const IsoRun& line,
                                       std::uint64_t outside, std::uint64_t inside);

// The run's (u, v) points: its start, its stations, its end.
std::vector<Point2> iso_run_uv_points(const IsoRun& run);

// The surface point of every (u, v) as given, then the first again; empty for no points.
std::vector<Vec3> uv_ring_points(const Surface& surface, const std::vector<Point2>& points);

}  // namespace quillmont
