#pragma once
// Rasterisation and shading of the triangles of one band of rows.

#include <cstdint>
#include <span>
#include <vector>

#include "quillmont-terminal/camera.hpp"
#include "quillmont-terminal/palette.hpp"
#include "quillmont-terminal/raster.hpp"
#include "quillmont-terminal/scene.hpp"

namespace quillmont::viewer {

// The light in view space, from the surface towards the light: unit (-0.35, 0.45, -1).
inline constexpr Vec3f kLight{-0.30406055f, 0.39093500f, -0.86874449f};

struct BandJob {
    // This band's pieces of the frame buffers; face_slot and faces may be empty when no
    // outline pass reads them. Each triangle that wins a pixel takes the next entry of faces
    // (at least as many as the band's lists hold), and its pixels take that entry's slot:
    // first_face plus its place in faces.
    std::span<float> depth;
    std::span<std::uint8_t> index;
    std::span<std::uint32_t> face_slot;
    std::span<OutlineFace> faces;
    std::uint32_t first_face = 0;
    std::span<const BandLists> bins;  // per chunk, per band
    const ViewerScene* scene = nullptr;
    std::span<const Vec3f> projected;  // raster x, raster y, depth per vertex
    std::span<const CentreCell> cells;  // per projected vertex, or empty
    std::span<const Vec3f> normals;    // vertex normals, in view space unless rotation is set
    // When set, normals are the scene's and each is rotated as a winning triangle fetches it:
    // far fewer vertices than the scene has are ever shaded.
    const ViewRotation* rotation = nullptr;
    const ShadePlan* plan = nullptr;
    std::size_t band = 0;
    std::uint32_t band_rows = 1;
    std::uint32_t width = 1;
    float scale = 1.0f;  // raster pixels per scene unit
};

// Covers pixel centres, keeps the nearest surface and writes its shade index.
void raster_band(const BandJob& job);

}  // namespace quillmont::viewer
