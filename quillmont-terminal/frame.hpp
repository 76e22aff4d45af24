#pragma once
// One picture of a scene: palette indices plus a palette of at most 256 colours, so that no
// encoder has to quantise.

#include <cstdint>
#include <vector>

#include "quillmont-terminal/camera.hpp"
#include "quillmont-terminal/scene.hpp"
#include "quillmont-terminal/vec.hpp"

namespace quillmont::viewer {

struct RenderedFrame {
    std::vector<std::uint8_t> pixels;  // width * height indices, row-major, top row first
    std::vector<Rgb> palette;          // at most 256 entries; every pixel index is below its size
    double render_ms = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;  // with fit_height it can be smaller than asked
};

// The widest and tallest frame: larger sizes are clamped to it.
inline constexpr std::uint32_t kMaxImageSide = 8192;

// Renders scene through camera at width x height pixels (each clamped to 1..kMaxImageSide).
// threads: workers per stage, 0 for the machine's parallelism (at most 32). The pixels do not
// depend on it. Internal faults (also those of worker threads) throw ViewerFault.
RenderedFrame render_frame(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width,
                           std::uint32_t height, unsigned threads = 0);

// 3 bytes (r, g, b) per pixel in pixel order. An index beyond the palette is an internal fault.
std::vector<std::uint8_t> framebuffer_rgb(const RenderedFrame& frame);

}  // namespace quillmont::viewer
