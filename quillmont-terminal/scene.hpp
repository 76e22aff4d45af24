#pragma once
// The viewer's copy of what the host wants to see: triangle meshes with one colour each,
// and coloured polylines. Points are transformed on the way in and stored as f32 offsets
// from the first point ever added (kept in f64), so far-away models keep their precision.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-terminal/coverage.hpp"
#include "quillmont-terminal/vec.hpp"

namespace quillmont::viewer {

// The colour word: 1 | r<<8 | g<<16 | b<<24; 0 when no colour was given.
inline constexpr bool colour_word_has_colour(std::uint32_t word) { return (word & 0xFFu) == 1u; }
inline constexpr Rgb colour_word_rgb(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 24)};
}

// The colour of a mesh added without one.
inline constexpr Rgb kDefaultMeshColour{186, 190, 200};

// Mesh colour indices are 16 bits and point indices 32 bits wide; adds past these are refused.
inline constexpr std::size_t kMaxSceneColours = 65536;
inline constexpr std::uint64_t kMaxScenePoints = std::uint64_t{1} << 32;

// What the outline pass needs of the triangle that won a pixel: its unit face normal
// (facing the eye) and its mesh.
struct OutlineFace {
    Vec3f normal;
    std::uint32_t mesh = 0;
};

struct PolylineRecord {
    std::uint32_t first = 0;   // index of its first point in polyline_points
    std::uint32_t count = 0;   // at least 2
    std::uint32_t colour = 0;  // colour word as given
};

struct ViewerScene {
    // Buffers the rasteriser takes out and puts back every frame: the projected vertices,
    // their pixel-centre cells, the per-pixel depth, face-slot and outline-mask buffers, the
    // outline faces of the winning triangles, and the binning lists. They only save
    // allocations (and the page faults and unmaps of fresh ones); their contents do not carry
    // over from one frame to the next.
    struct ScratchBuffers {
        std::vector<Vec3f> positions;
        std::vector<CentreCell> cells;
        std::vector<float> depth;
        std::vector<std::uint32_t> face_slot;
        std::vector<OutlineFace> faces;
        std::vector<std::uint8_t> mask;
        // The binning result: per chunk, per band, triangle indices.
        std::vector<std::vector<std::vector<std::uint32_t>>> bins;
    };
    struct Scratch {
        std::mutex lock;
        ScratchBuffers buffers;
    };
    // The simplified copy for coarse frames of large scenes, built at most once per content.
    struct ProxySlot {
        std::mutex lock;
        bool built = false;
        std::unique_ptr<ViewerScene> scene;  // null when built but no useful proxy exists
    };

    std::optional<Vec3d> origin;
    std::string title;
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::uint32_t> tri_mesh;
    std::vector<std::uint16_t> mesh_colour;
    std::vector<Rgb> colours;
    std::vector<Vec3f> polyline_points;
    std::vector<PolylineRecord> polylines;
    std::unordered_map<std::uint32_t, std::uint16_t> colour_index;  // key r | g<<8 | b<<16
    mutable Scratch scratch;
    mutable ProxySlot proxy;
    Vec3f bounds_min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::infinity()};
    Vec3f bounds_max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()};
};

// An add that would overflow the scene's 16-bit colour or 32-bit point indices fails with a
// message naming the operation ("add_mesh: ..." / "add_polylines: ..."); the scene is then
// unchanged. Everything else is accepted.
using SceneResult = tl::expected<void, std::string>;

// Appends one mesh. positions: 3 floats per vertex; normals: empty when none are given
// (the scene then computes area-weighted ones; fewer than 3 per vertex also counts as none);
// indices: three per triangle, triangles with an index past the vertex count are skipped;
// transform: 16 doubles in column-major order, or null for the identity. Fewer than 3
// position floats or fewer than 3 indices add nothing.
SceneResult scene_add_mesh(ViewerScene& scene, std::span<const float> positions,
                           std::span<const float> normals, std::span<const std::uint32_t> indices,
                           const double* transform, std::uint32_t colour);

// Appends polylines: counts gives the points of each in consecutive runs of points (the
// caller has checked they fit); polylines of 0 or 1 point are skipped.
SceneResult scene_add_polylines(ViewerScene& scene, std::span<const float> points,
                                std::span<const std::uint32_t> counts, const double* transform,
                                std::uint32_t colour);

}  // namespace quillmont::viewer
