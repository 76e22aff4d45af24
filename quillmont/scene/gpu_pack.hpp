#pragma once
// A node's GPU surface patches as six flat buffers of 4-byte values, the layout a host's
// shader reads: one fixed 144-byte record per patch, the trim loops in the parameter plane,
// sampled curves of the kinds whose shape comes from a curve, the NURBS data, and one bit per
// loop segment that lies on an edge two or more patches share. Positions are f32 relative to
// a pack origin, so that large coordinates keep their precision near it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmont/curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/surface.hpp"

namespace quillmont {

struct GpuPackSettings {
    Vec3 origin{0.0, 0.0, 0.0};  // subtracted from every packed position
};

// Kind codes of the record; Revolution and Extrusion come before Nurbs.
enum class PackedSurfaceKind : std::uint32_t {
    Plane = 0,
    Cylinder = 1,
    Cone = 2,
    Sphere = 3,
    Torus = 4,
    Revolution = 5,
    Extrusion = 6,
    Nurbs = 7,
    Sum = 8,
};

// The record crosses the C interface as it is: little-endian, no gaps.
struct PackedPatch {
    std::uint32_t kind = 0;
    std::uint32_t reversed = 0;
    std::uint32_t swapped = 0;  // Revolution: 1 when u is the profile parameter
    std::uint32_t reserved = 0;
    std::array<float, 4> base_point{};
    std::array<float, 4> axis_x{};
    std::array<float, 4> axis_y{};
    std::array<float, 4> axis_z{};
    std::array<float, 4> uv_rect{};  // u_min, v_min, u_max, v_max
    std::array<float, 4> params{};
    std::uint32_t first_loop = 0;
    std::uint32_t loop_count = 0;
    std::uint32_t first_sample_a = 0;
    std::uint32_t sample_count_a = 0;
    std::uint32_t first_sample_b = 0;
    std::uint32_t sample_count_b = 0;
    std::uint32_t nurbs_first = 0;
    std::uint32_t nurbs_count = 0;
};
static_assert(sizeof(PackedPatch) == 144);
static_assert(std::is_standard_layout_v<PackedPatch>);
static_assert(offsetof(PackedPatch, base_point) == 16);
static_assert(offsetof(PackedPatch, params) == 96);
static_assert(offsetof(PackedPatch, first_loop) == 112);
static_assert(offsetof(PackedPatch, nurbs_count) == 140);

// (x, y, z, t): a curve point and the parameter it was taken at.
using CurveSample = std::array<float, 4>;

struct GpuPack {
    std::vector<PackedPatch> patches;
    std::vector<std::array<std::uint32_t, 2>> loops;  // (first point, point count)
    std::vector<std::array<float, 2>> loop_points;
    std::vector<CurveSample> curve_samples;
    std::vector<float> nurbs_data;
    // Bit k: the segment from packed point k to the next of its loop lies on a shared edge.
    // Only as long as the highest set bit needs; missing words read as 0.
    std::vector<std::uint32_t> shared_edge_bits;
};

GpuPack gpu_pack(const std::vector<GpuSurfacePatch>& patches, const GpuPackSettings& settings);
GpuPack gpu_pack_default(const std::vector<GpuSurfacePatch>& patches);

struct PackedSurfaceHeader {
    PackedSurfaceKind kind = PackedSurfaceKind::Plane;
    std::array<float, 4> base_point{};
    std::array<float, 4> axis_x{};
    std::array<float, 4> axis_y{};
    std::array<float, 4> axis_z{};
    std::array<float, 4> params{};
    std::uint32_t swapped = 0;
};
PackedSurfaceHeader pack_surface_header(const Surface& surface, const GpuPackSettings& settings);

// Lists A and B of the patch's curve kinds (Revolution, Extrusion, Sum); empty otherwise.
std::pair<std::vector<CurveSample>, std::vector<CurveSample>> pack_curve_samples(
    const GpuSurfacePatch& patch, const GpuPackSettings& settings);

// 49 uniform samples over the curve's domain within [min(a, b), max(a, b)] (the whole domain
// when they share no interval), then midpoints where the polyline strays from the curve by
// more than the tolerance or turns by more than 15 degrees, up to 1024 samples. A tolerance
// that is not positive and finite keeps the 49.
std::vector<CurveSample> sample_curve_adaptive(const Curve& curve, double a, double b,
                                               double tolerance);

// Degrees and counts, knots in u and v, then the homogeneous poles relative to the origin.
std::vector<float> pack_nurbs_data(const NurbsSurface& surface, const GpuPackSettings& settings);

}  // namespace quillmont
