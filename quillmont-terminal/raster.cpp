#include "quillmont-terminal/raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "quillmont-terminal/band.hpp"
#include "quillmont-terminal/coverage.hpp"
#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/lines.hpp"
#include "quillmont-terminal/numeric.hpp"
#include "quillmont-terminal/workers.hpp"

namespace quillmont::viewer {
namespace {

constexpr unsigned kMaxThreads = 32;
constexpr std::size_t kMinTransformChunk = 1024;
constexpr std::size_t kMinBinChunk = 4096;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

using ScratchVectors = ViewerScene::ScratchBuffers;

ScratchVectors take_scratch(const ViewerScene& scene) {
    ViewerScene::Scratch& s = scene.scratch;
    std::lock_guard lock(s.lock);
    return std::move(s.buffers);
}

void return_scratch(const ViewerScene& scene, ScratchVectors&& v) {
    ViewerScene::Scratch& s = scene.scratch;
    std::lock_guard lock(s.lock);
    s.buffers = std::move(v);
}

}  // namespace

unsigned raster_thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 4 : std::min(n, kMaxThreads);
}

void rotate_points(std::span<const Vec3f> in, std::span<Vec3f> out, const ViewRotation& rotation) {
    const std::size_t n = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = rotate_point(rotation, in[i]);
}

BandLists bin_triangles(const BinJob& job) {
    BandLists lists(job.band_count);
    for (auto& list : lists) list.reserve(job.triangles.size() / job.band_count + 64);
    const std::int64_t last_column = std::int64_t{job.width} - 1;
    const std::int64_t last_row = std::int64_t{job.rows} - 1;
    for (std::size_t t = 0; t < job.triangles.size(); ++t) {
        const auto& tri = job.triangles[t];
        if (tri[0] >= job.projected.size() || tri[1] >= job.projected.size() || tri[2] >= job.projected.size())
            viewer_fault("vertex index out of range");
        const Vec3f p0 = job.projected[tri[0]], p1 = job.projected[tri[1]], p2 = job.projected[tri[2]];
        const float A = raster_area(p0, p1, p2);
        if (!drawable_area(A)) continue;
        const PixelRange cols = centre_range(p0.x, p1.x, p2.x, 0, last_column);
        if (cols.first > cols.last) continue;
        const PixelRange rows = centre_range(p0.y, p1.y, p2.y, 0, last_row);
        if (rows.first > rows.last) continue;
        // Most triangles of a dense mesh have one or two pixel centres in their box and cover
        // none of them; they are left out here with the band workers' own test, which would
        // draw nothing for them.
        if ((cols.last - cols.first) + (rows.last - rows.first) <= 1) {
            const float inv_a = 1.0f / A;
            bool covered = false;
            for (std::int64_t y = rows.first; y <= rows.last; ++y) {
                for (std::int64_t x = cols.first; x <= cols.last; ++x) {
                    covered = covered || barycentric(p0, p1, p2, inv_a, static_cast<float>(x) + 0.5f,
                                                     static_cast<float>(y) + 0.5f).inside();
                }
            }
            if (!covered) continue;
        }
        const std::int64_t r0 = rows.first, r1 = rows.last;
        const auto global = static_cast<std::uint32_t>(job.chunk * job.chunk_size + t);
        // Rows are within [0, rows - 1] here: 32-bit division is the cheaper one.
        const std::uint32_t first_band = static_cast<std::uint32_t>(r0) / job.band_rows;
        const std::uint32_t last_band = static_cast<std::uint32_t>(r1) / job.band_rows;
        for (std::uint32_t b = first_band; b <= last_band && b < job.band_count; ++b) lists[b].push_back(global);
    }
    return lists;
}

RasterImage raster_binned(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width, std::uint32_t height,
                          const ShadePlan& plan, unsigned threads) {
    const unsigned T = threads == 0 ? raster_thread_count() : std::min(threads, kMaxThreads);
    const std::uint32_t W = std::max<std::uint32_t>(width, 1);
    const std::uint32_t H = std::max<std::uint32_t>(height, 1);
    if (2 + plan.colours.size() * plan.shades > 256 - plan.line_colours.size() || plan.shades == 0)
        viewer_fault("shade plan does not fit the palette");
    if (scene.tri_mesh.size() != scene.triangles.size() || scene.normals.size() != scene.positions.size())
        viewer_fault("scene arrays out of step");

    const ViewRotation rotation = view_rotation(camera);

    // Transform stage.
    ScratchVectors scratch = take_scratch(scene);
    scratch.positions.resize(scene.positions.size());
    scratch.normals.resize(scene.normals.size());
    const std::size_t h = std::max(ceil_div(scene.positions.size(), T), kMinTransformChunk);
    const std::size_t position_chunks = ceil_div(scene.positions.size(), h);
    const std::size_t normal_chunks = ceil_div(scene.normals.size(), h);
    // The sphere fit needs only the scene's bounds, so its projection is known before the
    // transform and the workers apply it too; the box fit needs the rotated points first and
    // projects on the calling thread afterwards. Both give the same values.
    std::vector<Vec3f> line_points(scene.polyline_points.size());
    rotate_points(scene.polyline_points, line_points, rotation);
    std::optional<Projection> early;
    if (!camera.fit_height) early = fit_projection(scene, camera, rotation, {}, {}, W, H);
    run_scoped_workers(position_chunks + normal_chunks, [&](std::size_t i) {
        const bool normals = i >= position_chunks;
        const std::size_t c = normals ? i - position_chunks : i;
        const std::vector<Vec3f>& in = normals ? scene.normals : scene.positions;
        std::vector<Vec3f>& out = normals ? scratch.normals : scratch.positions;
        const std::size_t first = c * h, count = std::min(h, in.size() - first);
        const std::span<Vec3f> dst = std::span(out).subspan(first, count);
        rotate_points(std::span(in).subspan(first, count), dst, rotation);
        if (early && !normals) {
            for (Vec3f& p : dst) p = project_point(*early, p);
        }
    });

    const Projection proj = early ? *early : fit_projection(scene, camera, rotation, scratch.positions, line_points, W, H);
    if (!early) {
        for (Vec3f& p : scratch.positions) p = project_point(proj, p);
    }
    for (Vec3f& p : line_points) p = project_point(proj, p);
    const std::uint32_t rows = proj.rows;
    const std::size_t pixels = std::size_t{W} * rows;

    // Mesh ids and face normals are only read by the outline pass. Each band worker gives its
    // own pieces their initial values.
    const bool outlines = camera.edges && scene.polylines.empty();
    scratch.depth.resize(pixels);
    if (outlines) {
        scratch.mesh_id.resize(pixels);
        scratch.face_normal.resize(pixels);
    }
    std::vector<std::uint8_t> index(pixels);

    const std::uint32_t band_rows = static_cast<std::uint32_t>(std::max<std::size_t>(ceil_div(rows, T), 1));
    const std::size_t band_count = ceil_div(rows, band_rows);

    // Binning stage.
    const std::size_t cb = std::max(ceil_div(scene.triangles.size(), T), kMinBinChunk);
    const std::size_t bin_chunks = ceil_div(scene.triangles.size(), cb);
    std::vector<BandLists> bins(bin_chunks);
    if (const auto failure = run_workers(bin_chunks, [&](std::size_t c) {
            BinJob job;
            const std::size_t first = c * cb;
            job.triangles = std::span(scene.triangles).subspan(first, std::min(cb, scene.triangles.size() - first));
            job.chunk = c;
            job.chunk_size = cb;
            job.projected = scratch.positions;
            job.band_count = band_count;
            job.band_rows = band_rows;
            job.width = W;
            job.rows = rows;
            bins[c] = bin_triangles(job);
        })) {
        viewer_fault("binning thread " + std::to_string(failure->worker) + " panicked: " + failure->text);
    }

    // Band stage.
    const std::size_t piece = std::size_t{band_rows} * W;
    run_scoped_workers(band_count, [&](std::size_t b) {
        const std::size_t first = b * piece, count = std::min(piece, pixels - first);
        BandJob job;
        job.depth = std::span(scratch.depth).subspan(first, count);
        job.index = std::span(index).subspan(first, count);
        std::fill(job.depth.begin(), job.depth.end(), std::numeric_limits<float>::infinity());
        if (outlines) {
            job.mesh_id = std::span(scratch.mesh_id).subspan(first, count);
            job.normal = std::span(scratch.face_normal).subspan(first, count);
            std::fill(job.mesh_id.begin(), job.mesh_id.end(), kNoMesh);
            std::fill(job.normal.begin(), job.normal.end(), Vec3f{});
        }
        job.bins = bins;
        job.scene = &scene;
        job.projected = scratch.positions;
        job.normals = scratch.normals;
        job.plan = &plan;
        job.band = b;
        job.band_rows = band_rows;
        job.width = W;
        job.scale = proj.scale;
        raster_band(job);
    });

    if (camera.edges) {
        FrameBuffers frame{std::span(scratch.depth).first(pixels), index, {}, {}, W, rows};
        if (!scene.polylines.empty()) {
            draw_polylines(scene, line_points, plan, camera.background, proj.scale, frame);
        } else {
            frame.mesh_id = std::span(scratch.mesh_id).first(pixels);
            frame.normal = std::span(scratch.face_normal).first(pixels);
            scratch.mask.resize(pixels);
            draw_outlines(frame, scratch.mask, camera.crease_angle_deg, proj.scale, T);
        }
    }

    return_scratch(scene, std::move(scratch));
    return {std::move(index), W, rows};
}

}  // namespace quillmont::viewer
