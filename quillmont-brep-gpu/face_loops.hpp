#pragma once
// A B-rep face's boundary laid out in its surface's (u, v) plane: every trim sampled and refined
// until the parameter polyline follows the true edge on the surface, the trims of a loop
// chained into one open polygon with the runs each edge contributed, and on closed surfaces the
// loops made continuous across seams, split at poles, closed along the domain or joined into
// an outer polygon with holes.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

struct FaceLoops {
    std::vector<Point2> outer;
    std::vector<std::vector<Point2>> holes;
    std::vector<PatchEdgeSpan> edge_spans;
};

// None when the face's loops cannot be built (a loop index out of range, or a face without
// loops on a surface that does not close over its domain).
std::optional<FaceLoops> build_loops(const TrimmedBrep& body, const BrepFace& face,
                                     const Surface& surface, double loop_tolerance);

// One loop of a face sampled into the parameter plane, open, consecutive points at least 1e-9
// apart; a vertex flag 0 marks the first point of each trim's run.
struct SampledLoop {
    std::vector<Point2> points;
    std::uint8_t kind = 3;
    struct Span {
        std::uint64_t start = 0;
        std::uint64_t count = 0;
        std::optional<std::uint64_t> edge_key;
    };
    std::vector<Span> spans;
    std::vector<std::uint8_t> vertex_flags;
};

struct PeriodParams {
    std::uint8_t closed_u = 0;
    double period_u = 0.0;
    std::uint8_t closed_v = 0;
    double period_v = 0.0;
};

// Each point moved by whole periods next to its predecessor in the closed directions.
void unwrap_loop_in_place(std::vector<Point2>& points, const PeriodParams& params);

// Moves the part of a loop behind a seam crossing by whole periods so that the loop closes, or
// splits it at a pole; returns the indices at which points were inserted.
std::vector<std::uint64_t> close_periodic_loop(std::vector<Point2>& points,
                                               const PeriodParams& params, const Surface& surface,
                                               double tolerance,
                                               std::vector<std::uint8_t>* vertex_flags);

// Whether the step a -> b is short in space: the points at b and at the midpoint both lie
// within the tolerance of the point at a (parameters wrapped into the domain).
bool seam_step_is_short(const Surface& surface, ClosedDirections closed, double tolerance,
                        Point2 a, Point2 b);

// Refined (uv, point) pairs of one parameter segment: halves while the surface midpoint strays
// from the chord midpoint by more than the tolerance, at most depth levels.
void refine_on_surface(const Surface& surface, Point2 uv0, const Vec3& p0, Point2 uv1,
                       const Vec3& p1, double tolerance, int depth,
                       std::vector<std::pair<Point2, Vec3>>& out);

// The same for a step along a parameter-space curve from parameter ta to tb: the split point is
// the curve's own point at the middle parameter, and a step is halved also while that point on
// the surface strays from the chord, so the loop follows a trim that bends in the parameter
// plane (a circular edge of a plane) and not only where the surface bends.
void refine_on_pcurve(const Surface& surface, const Curve& pcurve, double ta, Point2 uv0, const Vec3& p0,
                      double tb, Point2 uv1, const Vec3& p1, double tolerance, int depth,
                      std::vector<std::pair<Point2, Vec3>>& out);

struct EdgeRefineContext {
    const Curve* curve = nullptr;
    double edge_tolerance = 0.0;
    double period_u = 0.0;
    double period_v = 0.0;
    const Surface* surface = nullptr;
    bool wrap_u = false;
    bool wrap_v = false;
};

// The same guided by the 3D edge curve: the curve's midpoint, mapped onto the surface, replaces
// the parameter midpoint where it lies on both.
void refine_on_edge(const EdgeRefineContext& context, Point2 uv0, const Vec3& p0, Point2 uv1,
                    const Vec3& p1, double tolerance, int depth,
                    std::vector<std::pair<Point2, Vec3>>& out);

// A trim's space points refined against its exact edge curve; none keeps them as they are.
std::optional<std::vector<Vec3>> refine_trim_points(const TrimmedBrep& body, const BrepTrim& trim,
                                                    const std::vector<Vec3>& points,
                                                    double tolerance);

std::pair<bool, double> curve_is_closed(const Curve& curve);
std::optional<double> curve_closest_param(const Curve& curve, const Vec3& point);
// 1 forward, 0 backward, 2 when it cannot be told.
int arc_direction(const Curve& curve, double t0, double t1, const Vec3& midpoint);

}  // namespace quillmont
