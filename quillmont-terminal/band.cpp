#include "quillmont-terminal/band.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quillmont-terminal/coverage.hpp"
#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/numeric.hpp"

namespace quillmont::viewer {
namespace {

Vec3f unit_or_facing(Vec3f n) {
    const float len2 = dot(n, n);
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return {0.0f, 0.0f, -1.0f};
    const float len = std::sqrt(len2);
    return {n.x / len, n.y / len, n.z / len};
}

template <class T>
inline __attribute__((always_inline)) const T& checked(std::span<const T> values, std::size_t i, const char* what) {
    if (i >= values.size()) viewer_fault(std::string(what) + " index out of range");
    return values[i];
}

// The pixels a triangle may cover within the band's rows [ra, rb]: from its vertices' cells
// where they are near, else from the projected centres. None when it misses the band.
inline std::optional<std::pair<PixelRange, PixelRange>> band_pixel_ranges(
    const BandJob& job, const std::array<std::uint32_t, 3>& tri, const Vec3f& p0, const Vec3f& p1,
    const Vec3f& p2, std::int64_t ra, std::int64_t rb) {
    const bool with_cells = job.cells.size() == job.projected.size();
    PixelRange cols, rows;
    const CellBox box = with_cells
                            ? cell_box(job.cells[tri[0]], job.cells[tri[1]], job.cells[tri[2]])
                            : CellBox{0, 0, 0, 0, true};
    if (!box.far) {
        // The same ranges from the vertices' cells, in integers.
        cols = {box.first_column, box.last_column};
        rows = {std::max<std::int64_t>(box.first_row, ra),
                std::min<std::int64_t>(box.last_row, rb)};
    } else {
        cols = centre_range(p0.x, p1.x, p2.x, 0, std::int64_t{job.width} - 1);
        rows = centre_range(p0.y, p1.y, p2.y, ra, rb);
    }
    if (cols.first > cols.last || rows.first > rows.last) return std::nullopt;
    return std::pair{cols, rows};
}

// What a triangle's pixels are shaded from: its vertex normals turned towards the viewer, its
// mesh's first shade, and (for the outline pass) its face slot.
struct TriangleShading {
    std::uint32_t slot = 0;
    Vec3f m0{}, m1{}, m2{};
    std::size_t base = 0;
};

// Fetched once the triangle wins its first pixel: most triangles of a dense mesh win none.
TriangleShading triangle_shading(const BandJob& job, std::uint32_t t,
                                 const std::array<std::uint32_t, 3>& tri, const Vec3f& p0,
                                 const Vec3f& p1, const Vec3f& p2, std::size_t& faces_taken) {
    const ViewerScene& scene = *job.scene;
    const ShadePlan& plan = *job.plan;
    const float s = job.scale;
    TriangleShading out;
    const std::uint32_t mesh = checked(std::span<const std::uint32_t>(scene.tri_mesh), t, "mesh");
    // The face normal is only read by the outline pass.
    if (!job.face_slot.empty()) {
        const Vec3f e1{(p1.x - p0.x) / s, -(p1.y - p0.y) / s, p1.z - p0.z};
        const Vec3f e2{(p2.x - p0.x) / s, -(p2.y - p0.y) / s, p2.z - p0.z};
        Vec3f face = unit_or_facing(cross(e1, e2));
        if (face.z > 0.0f) face = {-face.x, -face.y, -face.z};
        if (faces_taken >= job.faces.size()) viewer_fault("band outline faces exhausted");
        job.faces[faces_taken] = {face, mesh};
        out.slot = job.first_face + static_cast<std::uint32_t>(faces_taken);
        ++faces_taken;
    }
    out.m0 = checked(job.normals, tri[0], "normal");
    out.m1 = checked(job.normals, tri[1], "normal");
    out.m2 = checked(job.normals, tri[2], "normal");
    if (job.rotation != nullptr) {
        out.m0 = rotate_point(*job.rotation, out.m0);
        out.m1 = rotate_point(*job.rotation, out.m1);
        out.m2 = rotate_point(*job.rotation, out.m2);
    }
    if (out.m0.z + out.m1.z + out.m2.z > 0.0f) {
        out.m0 = {-out.m0.x, -out.m0.y, -out.m0.z};
        out.m1 = {-out.m1.x, -out.m1.y, -out.m1.z};
        out.m2 = {-out.m2.x, -out.m2.y, -out.m2.z};
    }
    const std::uint16_t colour =
        checked(std::span<const std::uint16_t>(scene.mesh_colour), mesh, "colour");
    out.base =
        checked(std::span<const std::size_t>(plan.remap), colour, "shade plan") * plan.shades;
    return out;
}

// The palette index of a pixel at barycentric (b0, b1, b2): the interpolated normal's light,
// at least a quarter of its facing, in the mesh's shades.
inline std::uint8_t shade_index(const TriangleShading& sh, std::size_t shades, float shade_steps,
                                float b0, float b1, float b2) {
    const Vec3f N = unit_or_facing({b0 * sh.m0.x + b1 * sh.m1.x + b2 * sh.m2.x,
                                    b0 * sh.m0.y + b1 * sh.m1.y + b2 * sh.m2.y,
                                    b0 * sh.m0.z + b1 * sh.m1.z + b2 * sh.m2.z});
    // max_num/min_num drop a NaN, so the intensity always lies in [0, 1].
    const float diffuse = max_num(dot(N, kLight), 0.0f);
    const float facing = 0.25f * max_num(-N.z, 0.0f);
    const float intensity = min_num(1.0f, max_num(diffuse, facing));
    // Half away from zero for a non-negative value, without the roundf call.
    const float scaled = intensity * shade_steps;
    const auto whole = static_cast<std::size_t>(scaled);
    const std::size_t level = whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
    return static_cast<std::uint8_t>(2 + sh.base + std::min(level, shades - 1));
}

}  // namespace

void raster_band(const BandJob& job) {
    const ViewerScene& scene = *job.scene;
    const ShadePlan& plan = *job.plan;
    const std::uint32_t W = job.width;
    const std::size_t band_pixels = job.index.size();
    const std::int64_t ra = static_cast<std::int64_t>(job.band) * job.band_rows;
    const std::int64_t rb = ra + static_cast<std::int64_t>(band_pixels / W) - 1;
    const bool keep_outline_data = !job.face_slot.empty();
    std::size_t faces_taken = 0;
    const float shade_steps = static_cast<float>(plan.shades - 1);
    const std::span<const std::array<std::uint32_t, 3>> triangles(scene.triangles);

    for (const BandLists& chunk : job.bins) {
        if (job.band >= chunk.size()) continue;
        for (const std::uint32_t t : chunk[job.band]) {
            const auto& tri = checked(triangles, t, "triangle");
            const Vec3f p0 = checked(job.projected, tri[0], "vertex");
            const Vec3f p1 = checked(job.projected, tri[1], "vertex");
            const Vec3f p2 = checked(job.projected, tri[2], "vertex");
            const float A = raster_area(p0, p1, p2);
            if (!drawable_area(A)) continue;
            const auto ranges = band_pixel_ranges(job, tri, p0, p1, p2, ra, rb);
            if (!ranges) continue;
            const auto [cols, rows] = *ranges;
            const float inv_a = 1.0f / A;
            std::optional<TriangleShading> shading;
            for (std::int64_t y = rows.first; y <= rows.last; ++y) {
                const float cy = static_cast<float>(y) + 0.5f;
                const std::size_t row_offset = static_cast<std::size_t>(y - ra) * W;
                for (std::int64_t x = cols.first; x <= cols.last; ++x) {
                    const float cx = static_cast<float>(x) + 0.5f;
                    const Barycentric w = barycentric(p0, p1, p2, inv_a, cx, cy);
                    if (!w.inside()) continue;
                    const float b0 = w.b0, b1 = w.b1, b2 = w.b2;
                    const float z = b0 * p0.z + b1 * p1.z + b2 * p2.z;
                    const std::size_t px = row_offset + static_cast<std::size_t>(x);
                    if (!(z < job.depth[px])) continue;
                    job.depth[px] = z;
                    if (!shading) shading = triangle_shading(job, t, tri, p0, p1, p2, faces_taken);
                    job.index[px] = shade_index(*shading, plan.shades, shade_steps, b0, b1, b2);
                    if (keep_outline_data) job.face_slot[px] = shading->slot;
                }
            }
        }
    }
}

}  // namespace quillmont::viewer
