#include "quillmont-terminal/band.hpp"

#include <algorithm>
#include <cmath>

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
    const std::span<const std::uint32_t> tri_mesh(scene.tri_mesh);
    const std::span<const std::uint16_t> mesh_colour(scene.mesh_colour);
    const std::span<const std::size_t> remap(plan.remap);
    const float s = job.scale;
    const bool with_cells = job.cells.size() == job.projected.size();

    for (const BandLists& chunk : job.bins) {
        if (job.band >= chunk.size()) continue;
        for (const std::uint32_t t : chunk[job.band]) {
            const auto& tri = checked(triangles, t, "triangle");
            const Vec3f p0 = checked(job.projected, tri[0], "vertex");
            const Vec3f p1 = checked(job.projected, tri[1], "vertex");
            const Vec3f p2 = checked(job.projected, tri[2], "vertex");
            const float A = raster_area(p0, p1, p2);
            if (!drawable_area(A)) continue;
            PixelRange cols, rows;
            const CellBox box = with_cells ? cell_box(job.cells[tri[0]], job.cells[tri[1]], job.cells[tri[2]])
                                           : CellBox{0, 0, 0, 0, true};
            if (!box.far) {
                // The same ranges from the vertices' cells, in integers.
                cols = {box.first_column, box.last_column};
                rows = {std::max<std::int64_t>(box.first_row, ra), std::min<std::int64_t>(box.last_row, rb)};
            } else {
                cols = centre_range(p0.x, p1.x, p2.x, 0, std::int64_t{W} - 1);
                rows = centre_range(p0.y, p1.y, p2.y, ra, rb);
            }
            if (cols.first > cols.last || rows.first > rows.last) continue;
            const float inv_a = 1.0f / A;

            // Shading inputs are fetched once the triangle wins its first pixel: most
            // triangles of a dense mesh win none.
            bool ready = false;
            std::uint32_t slot = 0;
            Vec3f m0{}, m1{}, m2{};
            std::size_t base = 0;
            std::uint32_t mesh = 0;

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

                    if (!ready) {
                        ready = true;
                        mesh = checked(tri_mesh, t, "mesh");
                        // The face normal is only read by the outline pass.
                        if (keep_outline_data) {
                            const Vec3f e1{(p1.x - p0.x) / s, -(p1.y - p0.y) / s, p1.z - p0.z};
                            const Vec3f e2{(p2.x - p0.x) / s, -(p2.y - p0.y) / s, p2.z - p0.z};
                            Vec3f face = unit_or_facing(cross(e1, e2));
                            if (face.z > 0.0f) face = {-face.x, -face.y, -face.z};
                            if (faces_taken >= job.faces.size()) viewer_fault("band outline faces exhausted");
                            job.faces[faces_taken] = {face, mesh};
                            slot = job.first_face + static_cast<std::uint32_t>(faces_taken);
                            ++faces_taken;
                        }
                        m0 = checked(job.normals, tri[0], "normal");
                        m1 = checked(job.normals, tri[1], "normal");
                        m2 = checked(job.normals, tri[2], "normal");
                        if (job.rotation != nullptr) {
                            m0 = rotate_point(*job.rotation, m0);
                            m1 = rotate_point(*job.rotation, m1);
                            m2 = rotate_point(*job.rotation, m2);
                        }
                        if (m0.z + m1.z + m2.z > 0.0f) {
                            m0 = {-m0.x, -m0.y, -m0.z};
                            m1 = {-m1.x, -m1.y, -m1.z};
                            m2 = {-m2.x, -m2.y, -m2.z};
                        }
                        const std::uint16_t colour = checked(mesh_colour, mesh, "colour");
                        base = checked(remap, colour, "shade plan") * plan.shades;
                    }

                    const Vec3f N = unit_or_facing({b0 * m0.x + b1 * m1.x + b2 * m2.x, b0 * m0.y + b1 * m1.y + b2 * m2.y,
                                                    b0 * m0.z + b1 * m1.z + b2 * m2.z});
                    // max_num/min_num drop a NaN, so the intensity always lies in [0, 1].
                    const float diffuse = max_num(dot(N, kLight), 0.0f);
                    const float facing = 0.25f * max_num(-N.z, 0.0f);
                    const float intensity = min_num(1.0f, max_num(diffuse, facing));
                    // Half away from zero for a non-negative value, without the roundf call.
                    const float scaled = intensity * shade_steps;
                    const auto whole = static_cast<std::size_t>(scaled);
                    const std::size_t level = whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
                    job.index[px] = static_cast<std::uint8_t>(2 + base + std::min(level, plan.shades - 1));
                    if (keep_outline_data) job.face_slot[px] = slot;
                }
            }
        }
    }
}

}  // namespace quillmont::viewer
