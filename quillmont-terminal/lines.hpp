#pragma once
// Edges over the shaded frame: the scene's polylines with a depth test, or, for scenes
// without polylines, outlines found in the frame's depth buffer and the faces of its pixels.

#include <cstdint>
#include <span>

#include "quillmont-terminal/palette.hpp"
#include "quillmont-terminal/scene.hpp"

namespace quillmont::viewer {

// A pixel is covered where its depth is below +inf; for the outline pass a covered pixel's
// face_slot names its triangle's entry in faces (elsewhere face_slot is not read).
struct FrameBuffers {
    std::span<float> depth;
    std::span<std::uint8_t> index;
    std::span<const std::uint32_t> face_slot;
    std::span<const OutlineFace> faces;
    std::uint32_t width = 1;
    std::uint32_t rows = 1;
};

// Draws every polyline record with its palette index; points are the projected polyline
// points (raster x, raster y, depth), scale the projection scale. Segments are clipped to
// the raster first, so a huge zoom costs no more than the raster's size.
void draw_polylines(const ViewerScene& scene, std::span<const Vec3f> points, const ShadePlan& plan, Rgb background,
                    float scale, FrameBuffers& frame);

struct OutlineJob {
    std::span<std::uint8_t> mask;   // this piece's mask, starting at pixel first_pixel
    std::span<std::uint8_t> index;  // this piece of the frame's palette indices, or empty
    std::size_t first_pixel = 0;
    std::span<const std::uint32_t> face_slot;  // whole frame
    std::span<const OutlineFace> faces;
    std::span<const float> depth;
    std::uint32_t width = 1;
    std::uint32_t rows = 1;
    float crease_cos = 0.0f;
    float pixel = 1.0f;  // one pixel in scene units, 1 / scale
};

// Marks (1) the pixels of the piece on the nearer side of a boundary, else 0, and gives the
// marked ones the dark ink in index.
void outline_band(const OutlineJob& job);

// The outline pass on `threads` workers, in pieces of rows; marked pixels get the dark ink. mask holds
// one byte per pixel (its contents on entry do not matter).
void draw_outlines(FrameBuffers& frame, std::span<std::uint8_t> mask, double crease_angle_deg, float scale,
                   unsigned threads);

}  // namespace quillmont::viewer
