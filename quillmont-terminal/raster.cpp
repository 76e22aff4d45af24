#include "quillmont-terminal/raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
constexpr std::size_t kMinTransformChunk = 8192;
constexpr std::size_t kMinBinChunk = 4096;
// Work items per worker in the transform and binning stages: workers take items as they
// come free, so a worker the machine holds back does not hold up the stage.
constexpr std::size_t kItemsPerWorker = 4;
// Bands per worker: a few tall bands, as each band walks the triangle lists in triangle
// order and tall ones keep neighbouring triangles' vertices in cache between them.
constexpr std::size_t kBandsPerWorker = 2;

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

namespace transform_detail {

// Points go through the transform a block at a time as three plain arrays, so that the
// arithmetic vectorises; each value takes the same operations in the same order as
// rotate_point, project_point and centre_cell, so the results are the same.
constexpr std::size_t kBlock = 256;

struct Block {
    std::array<float, kBlock> x, y, z;
};

void load(std::span<const Vec3f> in, std::size_t first, std::size_t n, Block& b) {
    for (std::size_t k = 0; k < n; ++k) {
        b.x[k] = in[first + k].x;
        b.y[k] = in[first + k].y;
        b.z[k] = in[first + k].z;
    }
}

void store(const Block& b, std::size_t n, std::span<Vec3f> out, std::size_t first) {
    for (std::size_t k = 0; k < n; ++k) out[first + k] = {b.x[k], b.y[k], b.z[k]};
}

void rotate(Block& b, std::size_t n, const ViewRotation& r) {
    for (std::size_t k = 0; k < n; ++k) {
        const float px = b.x[k], py = b.y[k], pz = b.z[k];
        b.x[k] = r.row_x.x * px + r.row_x.y * py + r.row_x.z * pz;
        b.y[k] = r.row_y.x * px + r.row_y.y * py + r.row_y.z * pz;
        b.z[k] = r.row_d.x * px + r.row_d.y * py + r.row_d.z * pz;
    }
}

void project(Block& b, std::size_t n, const Projection& p) {
    for (std::size_t k = 0; k < n; ++k) {
        b.x[k] = p.ox + p.scale * (b.x[k] - p.cx);
        b.y[k] = p.oy - p.scale * (b.y[k] - p.cy);
    }
}

// centre_cell of every point of the block.
void cells(const Block& b, std::size_t n, std::int32_t width, std::int32_t rows, std::span<CentreCell> out,
           std::size_t first) {
    // As centre_cell, with the near test on the bits (NaN and infinities are far too) and far
    // values zeroed before their conversion, which they could overflow: plain masks only, so
    // that the loop vectorises.
    constexpr std::uint32_t kNearBits = std::bit_cast<std::uint32_t>(4194304.0f);
    std::array<std::int32_t, kBlock> fc, lc, fr, lr;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t xb = std::bit_cast<std::uint32_t>(b.x[k]), yb = std::bit_cast<std::uint32_t>(b.y[k]);
        const std::uint32_t near = static_cast<std::uint32_t>((xb & 0x7fffffffu) < kNearBits) &
                                   static_cast<std::uint32_t>((yb & 0x7fffffffu) < kNearBits);
        const std::uint32_t keep = 0u - near;
        const float x = std::bit_cast<float>(xb & keep) - 0.5f, y = std::bit_cast<float>(yb & keep) - 0.5f;
        const auto ix = static_cast<std::int32_t>(x), iy = static_cast<std::int32_t>(y);
        const std::int32_t cx = ix + static_cast<std::int32_t>(static_cast<float>(ix) < x);
        const std::int32_t fx = ix - static_cast<std::int32_t>(static_cast<float>(ix) > x);
        const std::int32_t cy = iy + static_cast<std::int32_t>(static_cast<float>(iy) < y);
        const std::int32_t fy = iy - static_cast<std::int32_t>(static_cast<float>(iy) > y);
        const auto m = static_cast<std::int32_t>(keep);
        fc[k] = (std::min(std::max(cx, 0), width) & m) | (kFarCell & ~m);
        lc[k] = std::min(std::max(fx, -1), width - 1) & m;
        fr[k] = std::min(std::max(cy, 0), rows) & m;
        lr[k] = std::min(std::max(fy, -1), rows - 1) & m;
    }
    for (std::size_t k = 0; k < n; ++k) {
        out[first + k] = {static_cast<std::int16_t>(fc[k]), static_cast<std::int16_t>(lc[k]),
                          static_cast<std::int16_t>(fr[k]), static_cast<std::int16_t>(lr[k])};
    }
}

}  // namespace transform_detail

void rotate_points(std::span<const Vec3f> in, std::span<Vec3f> out, const ViewRotation& rotation) {
    const std::size_t n = std::min(in.size(), out.size());
    transform_detail::Block b;
    for (std::size_t first = 0; first < n; first += transform_detail::kBlock) {
        const std::size_t m = std::min(transform_detail::kBlock, n - first);
        transform_detail::load(in, first, m, b);
        transform_detail::rotate(b, m, rotation);
        transform_detail::store(b, m, out, first);
    }
}

// rotate_points, then project_point and (with cells) centre_cell of each point, in one go.
void transform_positions(std::span<const Vec3f> in, std::span<Vec3f> out, std::span<CentreCell> cells,
                         const ViewRotation& rotation, const Projection& projection, std::uint32_t width) {
    const std::size_t n = std::min(in.size(), out.size());
    const bool with_cells = cells.size() >= n;
    transform_detail::Block b;
    for (std::size_t first = 0; first < n; first += transform_detail::kBlock) {
        const std::size_t m = std::min(transform_detail::kBlock, n - first);
        transform_detail::load(in, first, m, b);
        transform_detail::rotate(b, m, rotation);
        transform_detail::project(b, m, projection);
        transform_detail::store(b, m, out, first);
        if (with_cells) {
            transform_detail::cells(b, m, static_cast<std::int32_t>(width), static_cast<std::int32_t>(projection.rows),
                                    cells, first);
        }
    }
}

namespace bin_detail {

struct BinVerdict {
    bool keep;
    std::uint32_t first_row;
    std::uint32_t last_row;
};

// Whether a triangle can colour a pixel centre and, when it can, its first and last row.
// Any triangle: saturating conversions, NaN and infinities allowed.
BinVerdict bin_verdict(Vec3f p0, Vec3f p1, Vec3f p2, std::int64_t last_column, std::int64_t last_row) {
    const float A = raster_area(p0, p1, p2);
    if (!drawable_area(A)) return {false, 0, 0};
    const PixelRange cols = centre_range(p0.x, p1.x, p2.x, 0, last_column);
    if (cols.first > cols.last) return {false, 0, 0};
    const PixelRange rows = centre_range(p0.y, p1.y, p2.y, 0, last_row);
    if (rows.first > rows.last) return {false, 0, 0};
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
        if (!covered) return {false, 0, 0};
    }
    return {true, static_cast<std::uint32_t>(rows.first), static_cast<std::uint32_t>(rows.last)};
}

constexpr std::size_t kLanes = 512;

// Candidates in plain arrays: p0 (a), p1 (b), p2 (c), the box corners (x0, y0) and (x1, y1)
// (with at most two centres in the box they are its two centres), decided (kept on the
// general path's verdict) and large (more than two centres).
struct CoverageLanes {
    std::array<float, kLanes> ax, ay, bx, by, cx, cy, x0, y0, x1, y1;
    std::array<std::int32_t, kLanes> decided, large, keep;
};

// keep = decided, or a drawable area and either large or a centre covered.
inline void coverage_lanes(CoverageLanes& l, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const float ax = l.ax[k], ay = l.ay[k], bx = l.bx[k], by = l.by[k], cx = l.cx[k], cy = l.cy[k];
        const float A = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        // Finite: the vertices are near (far ones take the general path and pass).
        const auto drawable = static_cast<std::int32_t>(std::fabs(A) >= 1e-12f);
        const float inv_a = 1.0f / A;
        const float x0 = l.x0[k], y0 = l.y0[k], x1 = l.x1[k], y1 = l.y1[k];
        const float b00 = ((bx - x0) * (cy - y0) - (cx - x0) * (by - y0)) * inv_a;
        const float b01 = ((cx - x0) * (ay - y0) - (ax - x0) * (cy - y0)) * inv_a;
        const float b02 = 1.0f - b00 - b01;
        const float b10 = ((bx - x1) * (cy - y1) - (cx - x1) * (by - y1)) * inv_a;
        const float b11 = ((cx - x1) * (ay - y1) - (ax - x1) * (cy - y1)) * inv_a;
        const float b12 = 1.0f - b10 - b11;
        const auto out0 = static_cast<std::int32_t>(b00 < 0.0f) | static_cast<std::int32_t>(b01 < 0.0f) |
                          static_cast<std::int32_t>(b02 < 0.0f);
        const auto out1 = static_cast<std::int32_t>(b10 < 0.0f) | static_cast<std::int32_t>(b11 < 0.0f) |
                          static_cast<std::int32_t>(b12 < 0.0f);
        l.keep[k] = l.decided[k] | (drawable & (l.large[k] | (out0 ^ 1) | (out1 ^ 1)));
    }
}

// A triangle that passed the centre-box test.
struct Candidate {
    std::uint32_t triangle;  // local index in the chunk
    std::int32_t first_column, last_column;
    std::uint32_t first_row, last_row;
    bool decided;  // kept on the general path's verdict, without a further test
};

// What the block stages read of a binning job.
struct BinInputs {
    const BinJob& job;
    const Vec3f* projected;
    const CentreCell* cells;
    bool with_cells;
    std::int64_t last_column;
    std::int64_t last_row;
};

// The integer centre-box test of triangles [block, end), the survivors appended to candidates
// without a branch (with sub-pixel triangles the outcome is a coin toss that a branch would
// mispredict half of the time); their count.
inline std::size_t box_candidates(const BinInputs& in, std::size_t block, std::size_t end,
                                  std::array<Candidate, kLanes>& candidates) {
    const BinJob& job = in.job;
    std::size_t count = 0;
    for (std::size_t t = block; t < end; ++t) {
        const auto& tri = job.triangles[t];
        Candidate& c = candidates[count];
        c.triangle = static_cast<std::uint32_t>(t);
        c.decided = true;
        if (in.with_cells) {
            const CellBox box = cell_box(in.cells[tri[0]], in.cells[tri[1]], in.cells[tri[2]]);
            if (!box.far) {
                const std::int16_t c0 = box.first_column;
                const std::int16_t c1 = box.last_column;
                const std::int16_t r0 = box.first_row;
                const std::int16_t r1 = box.last_row;
                c.first_column = c0;
                c.last_column = c1;
                c.first_row = static_cast<std::uint32_t>(r0);
                c.last_row = static_cast<std::uint32_t>(r1);
                c.decided = false;
                count += static_cast<std::size_t>((c0 <= c1) & (r0 <= r1));
                continue;
            }
        }
        const BinVerdict v = bin_verdict(in.projected[tri[0]], in.projected[tri[1]],
                                         in.projected[tri[2]], in.last_column, in.last_row);
        // Columns only feed the coverage lanes, which a decided candidate passes anyway.
        c.first_column = 0;
        c.last_column = 0;
        c.first_row = v.first_row;
        c.last_row = v.last_row;
        count += v.keep ? 1 : 0;
    }
    return count;
}

// The survivors' vertices and box corners as plain arrays, so that the area and coverage
// arithmetic (barycentric's, operation for operation) runs on vectors.
inline void fill_lanes(const BinInputs& in, const std::array<Candidate, kLanes>& candidates,
                       std::size_t count, CoverageLanes& lanes) {
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = candidates[k];
        const auto& tri = in.job.triangles[c.triangle];
        const Vec3f p0 = in.projected[tri[0]], p1 = in.projected[tri[1]], p2 = in.projected[tri[2]];
        lanes.ax[k] = p0.x;
        lanes.ay[k] = p0.y;
        lanes.bx[k] = p1.x;
        lanes.by[k] = p1.y;
        lanes.cx[k] = p2.x;
        lanes.cy[k] = p2.y;
        lanes.x0[k] = static_cast<float>(c.first_column) + 0.5f;
        lanes.y0[k] = static_cast<float>(c.first_row) + 0.5f;
        lanes.x1[k] = static_cast<float>(c.last_column) + 0.5f;
        lanes.y1[k] = static_cast<float>(c.last_row) + 0.5f;
        lanes.decided[k] = static_cast<std::int32_t>(c.decided);
        lanes.large[k] = static_cast<std::int32_t>(
            (c.last_column - c.first_column) + static_cast<std::int32_t>(c.last_row - c.first_row) >
            1);
    }
}

// The candidates the lanes keep, as (global index, first row, last row), again appended without
// a branch; their count.
struct KeptTriangles {
    std::array<std::uint32_t, kLanes> index, first, last;
};

inline std::size_t keep_covered(const std::array<Candidate, kLanes>& candidates,
                                const CoverageLanes& lanes, std::size_t count,
                                std::uint32_t first_global, KeptTriangles& kept_out) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Candidate& c = candidates[k];
        kept_out.index[kept] = first_global + c.triangle;
        kept_out.first[kept] = c.first_row;
        kept_out.last[kept] = c.last_row;
        kept += static_cast<std::size_t>(lanes.keep[k] != 0);
    }
    return kept;
}

}  // namespace bin_detail

BandLists bin_triangles(const BinJob& job) {
    BandLists lists;
    bin_triangles(job, lists);
    return lists;
}

void bin_triangles(const BinJob& job, BandLists& lists) {
    using bin_detail::Candidate;
    lists.resize(job.band_count);
    for (auto& list : lists) {
        list.clear();
        list.reserve(job.triangles.size() / job.band_count + 64);
    }
    const std::size_t vertex_count = job.projected.size();
    const bin_detail::BinInputs in{job,
                                   job.projected.data(),
                                   job.cells.data(),
                                   job.cells.size() == vertex_count,
                                   std::int64_t{job.width} - 1,
                                   std::int64_t{job.rows} - 1};
    const std::uint32_t first_global = static_cast<std::uint32_t>(job.chunk * job.chunk_size);
    // row / BR by a multiply: with m = floor(2^32 / BR) + 1 the quotient (row * m) >> 32 is
    // exact while row * BR < 2^32, which rows * BR bounds.
    const std::uint64_t band_multiplier = (std::uint64_t{1} << 32) / job.band_rows + 1;
    const bool multiply = std::uint64_t{job.rows} * job.band_rows < (std::uint64_t{1} << 32);
    const auto band_of = [&](std::uint32_t row) {
        return multiply ? static_cast<std::uint32_t>((std::uint64_t{row} * band_multiplier) >> 32) : row / job.band_rows;
    };

    // A block at a time: the centre-box test, then the area and coverage tests of the
    // survivors, then the band lists, in triangle order.
    constexpr std::size_t kBlock = bin_detail::kLanes;
    std::array<Candidate, kBlock> candidates;
    bin_detail::CoverageLanes lanes;
    bin_detail::KeptTriangles kept_triangles;
    for (std::size_t block = 0; block < job.triangles.size(); block += kBlock) {
        const std::size_t end = std::min(block + kBlock, job.triangles.size());
        // The index check of the whole block at once: one maximum, which vectorises.
        std::uint32_t largest = 0;
        for (std::size_t t = block; t < end; ++t) {
            const auto& tri = job.triangles[t];
            largest = std::max(largest, std::max(std::max(tri[0], tri[1]), tri[2]));
        }
        if (largest >= vertex_count) viewer_fault("vertex index out of range");
        const std::size_t count = bin_detail::box_candidates(in, block, end, candidates);
        bin_detail::fill_lanes(in, candidates, count, lanes);
        bin_detail::coverage_lanes(lanes, count);
        const std::size_t kept =
            bin_detail::keep_covered(candidates, lanes, count, first_global, kept_triangles);
        for (std::size_t k = 0; k < kept; ++k) {
            const std::uint32_t first_band = band_of(kept_triangles.first[k]);
            const std::uint32_t last_band = band_of(kept_triangles.last[k]);
            for (std::uint32_t b = first_band; b <= last_band && b < job.band_count; ++b)
                lists[b].push_back(kept_triangles.index[k]);
        }
    }
}

namespace raster_detail {

// The frame's sizes, once the projection has given its rows.
struct FrameSize {
    unsigned threads = 1;
    std::uint32_t width = 1;
    std::uint32_t rows = 1;
    std::size_t pixels = 0;
    std::uint32_t band_rows = 1;
    std::size_t band_count = 0;
};

// Transform stage: the scene's points and polylines rotated and projected, and the pixel-centre
// cells of the projected vertices for rasters whose coordinates they hold. Normals are rotated
// by the band workers, only for the triangles that win a pixel.
Projection transform_stage(const ViewerScene& scene, const RenderCamera& camera, const ViewRotation& rotation,
                           std::uint32_t W, std::uint32_t H, unsigned T, ScratchVectors& scratch,
                           std::vector<Vec3f>& line_points) {
    scratch.positions.resize(scene.positions.size());
    const bool with_cells = W <= kMaxCellRaster && H <= kMaxCellRaster;
    scratch.cells.resize(with_cells ? scene.positions.size() : 0);
    const std::size_t h = std::max(ceil_div(scene.positions.size(), T * kItemsPerWorker), kMinTransformChunk);
    const std::size_t position_chunks = ceil_div(scene.positions.size(), h);
    // The sphere fit needs only the scene's bounds, so its projection is known before the
    // transform and the workers apply it too; the box fit needs the rotated points first and
    // projects on the calling thread afterwards. Both give the same values.
    line_points.resize(scene.polyline_points.size());
    rotate_points(scene.polyline_points, line_points, rotation);
    std::optional<Projection> early;
    if (!camera.fit_height) early = fit_projection(scene, camera, rotation, {}, {}, W, H);
    run_scoped_items(position_chunks, T, [&](std::size_t c) {
        const std::size_t first = c * h, count = std::min(h, scene.positions.size() - first);
        const auto src = std::span(scene.positions).subspan(first, count);
        const std::span<Vec3f> dst = std::span(scratch.positions).subspan(first, count);
        if (early) {
            transform_positions(src, dst,
                                with_cells ? std::span(scratch.cells).subspan(first, count) : std::span<CentreCell>{},
                                rotation, *early, W);
        } else {
            rotate_points(src, dst, rotation);
        }
    });

    const Projection proj = early ? *early : fit_projection(scene, camera, rotation, scratch.positions, line_points, W, H);
    if (!early) {
        for (Vec3f& p : scratch.positions) p = project_point(proj, p);
        if (with_cells) {
            const auto w = static_cast<std::int32_t>(W), r = static_cast<std::int32_t>(proj.rows);
            for (std::size_t k = 0; k < scratch.positions.size(); ++k) scratch.cells[k] = centre_cell(scratch.positions[k], w, r);
        }
    }
    for (Vec3f& p : line_points) p = project_point(proj, p);
    return proj;
}

// Binning stage: chunks of consecutive triangles, so that each band's lists, taken chunk after
// chunk, stay in triangle order. The lists keep their allocations in the scratch: fresh ones
// would be page-faulted in (and unmapped again) on every frame.
void bin_stage(const ViewerScene& scene, const FrameSize& size, ScratchVectors& scratch) {
    const unsigned T = size.threads;
    const std::size_t cb = T == 1 ? std::max<std::size_t>(scene.triangles.size(), 1)
                                  : std::max(ceil_div(scene.triangles.size(), T * kItemsPerWorker), kMinBinChunk);
    const std::size_t bin_chunks = ceil_div(scene.triangles.size(), cb);
    std::vector<BandLists>& bins = scratch.bins;
    bins.resize(bin_chunks);
    if (const auto failure = run_items(bin_chunks, T, [&](std::size_t c) {
            BinJob job;
            const std::size_t first = c * cb;
            job.triangles = std::span(scene.triangles).subspan(first, std::min(cb, scene.triangles.size() - first));
            job.chunk = c;
            job.chunk_size = cb;
            job.projected = scratch.positions;
            job.cells = scratch.cells;
            job.band_count = size.band_count;
            job.band_rows = size.band_rows;
            job.width = size.width;
            job.rows = size.rows;
            bin_triangles(job, bins[c]);
        })) {
        viewer_fault("binning thread " + std::to_string(failure->worker) + " panicked: " + failure->text);
    }
}

// Where each band's outline faces start: after those of the bands before it, at most one per
// listed triangle. Sizes the scratch's faces to them all.
std::vector<std::uint32_t> outline_face_starts(const FrameSize& size, ScratchVectors& scratch) {
    std::vector<std::uint32_t> first_face(size.band_count + 1, 0);
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < size.band_count; ++b) {
        first_face[b] = static_cast<std::uint32_t>(total);
        for (const BandLists& chunk : scratch.bins) total += chunk[b].size();
        if (total >= std::numeric_limits<std::uint32_t>::max()) viewer_fault("too many triangles for the outline pass");
    }
    first_face[size.band_count] = static_cast<std::uint32_t>(total);
    scratch.faces.resize(total);
    return first_face;
}

// Band stage: each band worker clears its own piece of depth and rasters its lists into it.
void band_stage(const ViewerScene& scene, const ShadePlan& plan, const ViewRotation& rotation, float scale,
                const FrameSize& size, bool outlines, ScratchVectors& scratch, std::vector<std::uint8_t>& index) {
    const std::vector<std::uint32_t> first_face =
        outlines ? outline_face_starts(size, scratch) : std::vector<std::uint32_t>(size.band_count + 1, 0);
    const std::size_t piece = std::size_t{size.band_rows} * size.width;
    run_scoped_items(size.band_count, size.threads, [&](std::size_t b) {
        const std::size_t first = b * piece, count = std::min(piece, size.pixels - first);
        BandJob job;
        job.depth = std::span(scratch.depth).subspan(first, count);
        job.index = std::span(index).subspan(first, count);
        std::fill(job.depth.begin(), job.depth.end(), std::numeric_limits<float>::infinity());
        if (outlines) {
            job.face_slot = std::span(scratch.face_slot).subspan(first, count);
            job.faces = std::span(scratch.faces).subspan(first_face[b], first_face[b + 1] - first_face[b]);
            job.first_face = first_face[b];
        }
        job.bins = scratch.bins;
        job.scene = &scene;
        job.projected = scratch.positions;
        job.cells = scratch.cells;
        job.normals = scene.normals;
        job.rotation = &rotation;
        job.plan = &plan;
        job.band = b;
        job.band_rows = size.band_rows;
        job.width = size.width;
        job.scale = scale;
        raster_band(job);
    });
}

// The scene's polylines, or the outlines of its faces, drawn over the shaded frame.
void edge_stage(const ViewerScene& scene, const RenderCamera& camera, const ShadePlan& plan,
                std::span<const Vec3f> line_points, float scale, const FrameSize& size, ScratchVectors& scratch,
                std::vector<std::uint8_t>& index) {
    FrameBuffers frame{std::span(scratch.depth).first(size.pixels), index, {}, {}, size.width, size.rows};
    if (!scene.polylines.empty()) {
        draw_polylines(scene, line_points, plan, camera.background, scale, frame);
    } else {
        frame.face_slot = std::span(scratch.face_slot).first(size.pixels);
        frame.faces = scratch.faces;
        scratch.mask.resize(size.pixels);
        draw_outlines(frame, scratch.mask, camera.crease_angle_deg, scale, size.threads);
    }
}

}  // namespace raster_detail

RasterImage raster_binned(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width, std::uint32_t height,
                          const ShadePlan& plan, unsigned threads) {
    namespace rd = raster_detail;
    const unsigned T = threads == 0 ? raster_thread_count() : std::min(threads, kMaxThreads);
    const std::uint32_t W = std::max<std::uint32_t>(width, 1);
    const std::uint32_t H = std::max<std::uint32_t>(height, 1);
    if (2 + plan.colours.size() * plan.shades > 256 - plan.line_colours.size() || plan.shades == 0)
        viewer_fault("shade plan does not fit the palette");
    if (scene.tri_mesh.size() != scene.triangles.size() || scene.normals.size() != scene.positions.size())
        viewer_fault("scene arrays out of step");

    const ViewRotation rotation = view_rotation(camera);
    ScratchVectors scratch = take_scratch(scene);
    std::vector<Vec3f> line_points;
    const Projection proj = rd::transform_stage(scene, camera, rotation, W, H, T, scratch, line_points);
    rd::FrameSize size;
    size.threads = T;
    size.width = W;
    size.rows = proj.rows;
    size.pixels = std::size_t{W} * size.rows;
    size.band_rows = static_cast<std::uint32_t>(std::max<std::size_t>(ceil_div(size.rows, T * kBandsPerWorker), 1));
    size.band_count = ceil_div(size.rows, size.band_rows);

    // Face slots are only read by the outline pass, and only where a band worker wrote the
    // depth: they need no initial values.
    const bool outlines = camera.edges && scene.polylines.empty();
    scratch.depth.resize(size.pixels);
    if (outlines) scratch.face_slot.resize(size.pixels);
    std::vector<std::uint8_t> index(size.pixels);

    rd::bin_stage(scene, size, scratch);
    rd::band_stage(scene, plan, rotation, proj.scale, size, outlines, scratch, index);
    if (camera.edges) rd::edge_stage(scene, camera, plan, line_points, proj.scale, size, scratch, index);

    return_scratch(scene, std::move(scratch));
    return {std::move(index), W, size.rows};
}

}  // namespace quillmont::viewer
