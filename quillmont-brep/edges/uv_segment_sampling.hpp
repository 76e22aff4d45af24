#pragma once
// A straight segment of a face's parameter plane turned into stations on the surface: midpoint
// subdivision to a fixed depth until the surface midpoint lies within a tolerance of the chord.
// The samplers differ only in how they evaluate the midpoint (a Surface or a FaceSurface, with
// or without bringing periodic parameters into the domain, and one that moves the split point
// onto the edge's exact curve). Wrapped parameters serve only for evaluation: the stations keep
// the unwrapped ones, so a segment's stations run on continuously across a seam.
//
// Every sampler appends the start station of each final piece, never the end station, so that
// consecutive segments sample into one list and the caller appends the last end once.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-brep/edges/boundary_memo.hpp"
#include "quillmont/curve.hpp"
#include "quillmont/face_surface.hpp"
#include "quillmont/surface.hpp"
#include "quillmont/uv_wrap.hpp"

namespace quillmont {

// Bounds of one parameter, in either order, and whether to wrap into them.
struct WrapBounds {
    double a = 0.0;
    double b = 0.0;
    bool wrap = false;
};

// t brought into [lo, hi) by a non-negative remainder when wrapping and hi > lo.
double wrap_into_bounds(double t, const WrapBounds& bounds);

// What curve_on_face_midpoint needs. The curve is the edge's space curve (may be absent);
// points are inverted on the inversion surface and evaluated on the evaluation surface (callers
// pass the same surface twice) at parameters wrapped by wrap_u / wrap_v. With the fallback set
// the chord midpoint stands in for a curve point that cannot be found. unwrap_u / unwrap_v move
// an inverted parameter by whole periods next to the segment's midpoint, where the period is
// above 0.
struct ExactEdgeContext {
    const Curve* curve = nullptr;
    double tolerance = 0.0;
    double period_u = 0.0;
    double period_v = 0.0;
    const Surface* inversion_surface = nullptr;
    const Surface* evaluation_surface = nullptr;
    bool wrap_u = false;
    bool wrap_v = false;
    bool fallback = false;
    bool unwrap_u = false;
    bool unwrap_v = false;
};

void subdivide_uv_segment(const Surface& surface, Point2 a, const Vec3& pa, Point2 b,
                          const Vec3& pb, double tol, std::uint32_t depth,
                          std::vector<EdgeStation>& out);

void subdivide_uv_segment_with(const FaceSurface& surface, Point2 a, const Vec3& pa, Point2 b,
                               const Vec3& pb, double tol, std::uint32_t depth,
                               std::vector<EdgeStation>& out);

void subdivide_uv_segment_in_domain(const FaceSurface& surface, const WrapBounds& u_bounds,
                                    const WrapBounds& v_bounds, Point2 a, const Vec3& pa, Point2 b,
                                    const Vec3& pb, double tol, std::uint32_t depth,
                                    std::vector<EdgeStation>& out);

// The segment's first coordinate runs along the periodic parameter: u when `swapped` is clear
// (the surface is evaluated at (w, v)), v when it is set (evaluated at (v, w)). w is the
// periodic coordinate wrapped by the period P from the smaller of its bounds when P > 0.
struct PeriodicSegmentSurface {
    double period = 0.0;
    bool swapped = false;
    double v_bound_a = 0.0;
    double v_bound_b = 0.0;
    double u_bound_a = 0.0;
    double u_bound_b = 0.0;
    const FaceSurface* surface = nullptr;
};

void subdivide_uv_segment_periodic(const PeriodicSegmentSurface& context, Point2 a, const Vec3& pa,
                                   Point2 b, const Vec3& pb, double tol, std::uint32_t depth,
                                   std::vector<EdgeStation>& out);

// Evaluated by points at wrap(midpoint), the surface's wrapping into its domain; a split point
// moves onto the exact curve where curve_on_face_midpoint finds it.
void subdivide_uv_segment_wrapped(SurfacePoints& points, const UvWrapper& wrap,
                                  const ExactEdgeContext& context, Point2 a, const Vec3& pa,
                                  Point2 b, const Vec3& pb, double tol, std::uint32_t depth,
                                  std::vector<EdgeStation>& out);

// The point of the edge's exact curve between two stations, with its parameters on the face;
// none when neither the curve nor the fallback gives a target, no inversion succeeds, or the
// found point fails the checks against the segment.
std::optional<EdgeStation> curve_on_face_midpoint(const ExactEdgeContext& context, Point2 a,
                                                  const Vec3& pa, Point2 b, const Vec3& pb);

struct UvSegmentContext {
    const FaceSurface* surface = nullptr;
    WrapBounds u_bounds;
    WrapBounds v_bounds;
    double tolerance = 0.0;
};

// The stations of the segment from a to b, both ends included, at the context's tolerance
// (at least 1e-9), depth 8.
std::vector<EdgeStation> sample_uv_segment(const UvSegmentContext& context, Point2 a, Point2 b);

inline Vec3 eval_face_uv(const FaceSurface& surface, double s, double t) {
    return surface.point(s, t);
}
inline Vec3 eval_face_vu(const FaceSurface& surface, double s, double t) {
    return surface.point(t, s);
}
inline Vec3 eval_surface_uv(const Surface& surface, double s, double t) {
    return surface_point(surface, s, t);
}

}  // namespace quillmont
