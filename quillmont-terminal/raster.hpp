#pragma once
// The binned rasteriser: rotate and project the scene, sort triangles into bands of rows,
// shade the bands on the workers, then draw polylines or outlines. Scoped workers per
// stage, joined before the next; the result does not depend on the number of threads.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-terminal/camera.hpp"
#include "quillmont-terminal/coverage.hpp"
#include "quillmont-terminal/palette.hpp"
#include "quillmont-terminal/scene.hpp"

namespace quillmont::viewer {

struct RasterImage {
    std::vector<std::uint8_t> index;  // width * rows palette indices
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
};

// The available parallelism of the machine, at most 32; 4 when it cannot be determined.
unsigned raster_thread_count();

// Draws scene at a raster of width x height (both at least 1; fewer rows with fit_height).
// threads 0 means raster_thread_count(). A fault in a worker is rethrown here as ViewerFault.
RasterImage raster_binned(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width,
                          std::uint32_t height, const ShadePlan& plan, unsigned threads = 0);

// out[i] = rotation * in[i] for the first min(in.size(), out.size()) points.
void rotate_points(std::span<const Vec3f> in, std::span<Vec3f> out, const ViewRotation& rotation);

// rotate_points, then project_point and, when cells is at least as long, centre_cell of each
// point (with the projection's rows and width), in one go.
void transform_positions(std::span<const Vec3f> in, std::span<Vec3f> out, std::span<CentreCell> cells,
                         const ViewRotation& rotation, const Projection& projection, std::uint32_t width);

// Per band, the global indices of the triangles whose pixel-centre box meets its rows (in
// increasing order), less those too small to cover any centre in their box.
using BandLists = std::vector<std::vector<std::uint32_t>>;

struct BinJob {
    std::span<const std::array<std::uint32_t, 3>> triangles;  // this chunk's triangles
    std::size_t chunk = 0;                                     // chunk index c
    std::size_t chunk_size = 0;                                // cb
    std::span<const Vec3f> projected;                          // raster x, raster y, depth
    std::span<const CentreCell> cells;  // per projected vertex, or empty: then taken from projected
    std::size_t band_count = 0;
    std::uint32_t band_rows = 1;  // BR
    std::uint32_t width = 1;
    std::uint32_t rows = 1;
};

BandLists bin_triangles(const BinJob& job);
// The same into lists, reusing their allocations.
void bin_triangles(const BinJob& job, BandLists& lists);

}  // namespace quillmont::viewer
