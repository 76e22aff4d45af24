#pragma once
// What is derived from a node's GPU surface patches without a triangle mesh: sampled surface
// records and their padded bounds, the trim test, coarse proxy meshes, picking along a
// segment, and the face boundaries and isocurves as polylines.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont/mesh.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/scene/scene.hpp"
#include "quillmont/transform.hpp"

namespace quillmont {

struct SurfaceSample {
    std::uint64_t inside = 0;  // 1 inside the trim region
    Vec3 point;                // set for inside samples only
};

// A regular grid over the patch's parameter rectangle, row after row along v (sample (i, j) at
// j·(u_steps + 1) + i), and the trim loops mapped into space, outer first.
struct SurfaceRecord {
    std::vector<SurfaceSample> samples;
    std::vector<Vec3> outline;
    std::uint64_t u_steps = 0;
};

// Grid steps (along u, along v) of a patch's surface.
std::pair<std::uint64_t, std::uint64_t> surface_record_steps(const Surface& surface);

SurfaceRecord surface_record(const GpuSurfacePatch& patch);
// None for an empty list.
std::optional<std::vector<SurfaceRecord>> surface_records(const std::vector<GpuSurfacePatch>& patches);
// The box of the mapped inside samples and outline, padded by the parabola overshoot of every
// three consecutive inside samples so that it also holds the surface between samples.
SceneBox surface_record_bounds(const SurfaceRecord& record, const Transform& transform);
// The union of the non-empty record boxes (the empty box when there is none).
SceneBox surface_records_bounds(const std::vector<SurfaceRecord>& records, const Transform& transform);
// None for an empty list; otherwise the union, which may be empty.
std::optional<SceneBox> surface_patches_bounds(const std::vector<GpuSurfacePatch>& patches,
                                               const Transform& transform);

// Even-odd trim test of (u, v) against the patch's loops.
bool patch_contains(const GpuSurfacePatch& patch, double u, double v);

// resolution x resolution cells per patch, kept where the cell centre lies inside the trim.
Mesh surface_proxy_mesh(const std::vector<GpuSurfacePatch>& patches, std::uint64_t resolution);

struct SurfaceHit {
    Vec3 point;  // on the surface
    std::uint64_t patch_index = 0;
};

// The nearest crossing of the segment from -> to with a patch inside its trim region.
std::optional<SurfaceHit> surface_pick(const std::vector<GpuSurfacePatch>& patches, const Vec3& from,
                                       const Vec3& to);

// Douglas-Peucker; returns the kept points in order, reusing the input's storage.
std::vector<Vec3> simplify_polyline_in_place(std::vector<Vec3> points, double tolerance);

struct SurfaceEdges {
    std::vector<Polyline> polylines;
    std::vector<Rgba> colors;  // empty, or one per polyline with (-1, -1, -1, -1) for none
};

SurfaceEdges surface_edge_polylines(SceneSource& source, std::uint64_t node);
std::vector<double> isocurve_parameters(double lo, double hi, const std::vector<double>& knots);
std::vector<Polyline> surface_isocurve_polylines(SceneSource& source, std::uint64_t node);

}  // namespace quillmont
