#pragma once
// Small scenes and frames shared by the rasteriser, renderer and encoder tests.

#include <cstdint>
#include <vector>

#include "quillmont-terminal/camera.hpp"
#include "quillmont-terminal/frame.hpp"
#include "quillmont-terminal/scene.hpp"

namespace quillmont::viewer::testing {

constexpr std::uint32_t colour_word(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 1u | (std::uint32_t{r} << 8) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 24);
}

// The square |x| <= 1, |z| <= 1 in the plane y = y0, normals towards -y (the eye of "front").
inline void add_front_square(ViewerScene& scene, std::uint32_t colour, float y0 = 0.0f, float half = 1.0f) {
    const std::vector<float> pos{-half, y0, -half, half, y0, -half, half, y0, half, -half, y0, half};
    const std::vector<float> nrm{0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0};
    const std::vector<std::uint32_t> idx{0, 1, 2, 0, 2, 3};
    (void)scene_add_mesh(scene, pos, nrm, idx, nullptr, colour);
}

// The "front" preset: the eye on -y, x to the right, z up.
inline RenderCamera front_camera() {
    RenderCamera camera;
    camera.azimuth_deg = -90.0;
    camera.elevation_deg = 0.0;
    camera.background = {30, 30, 30};
    return camera;
}

// A w x h grid of quads (2 triangles each) in the xz plane with a gentle wave in y.
inline void add_grid(ViewerScene& scene, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
    std::vector<float> pos;
    std::vector<std::uint32_t> idx;
    pos.reserve(std::size_t{w + 1} * (h + 1) * 3);
    for (std::uint32_t j = 0; j <= h; ++j) {
        for (std::uint32_t i = 0; i <= w; ++i) {
            const float x = static_cast<float>(i) / w * 2.0f - 1.0f, z = static_cast<float>(j) / h * 2.0f - 1.0f;
            pos.insert(pos.end(), {x, 0.15f * (x * x - z * z) + 0.05f * x * z, z});
        }
    }
    idx.reserve(std::size_t{w} * h * 6);
    for (std::uint32_t j = 0; j < h; ++j) {
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::uint32_t a = j * (w + 1) + i, b = a + 1, c = a + w + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    }
    (void)scene_add_mesh(scene, pos, {}, idx, nullptr, colour);
}

// The front square in colour (200, 100, 50) with its outline, rendered at 100 x 100.
inline RenderedFrame rendered_front_square() {
    ViewerScene scene;
    add_front_square(scene, colour_word(200, 100, 50));
    RenderCamera camera = front_camera();
    camera.edges = true;
    return render_frame(scene, camera, 100, 100);
}

// The colour of rendered_front_square at (x, y): the background, the dark-ink outline on the
// square's border, and shade 20 of 24 inside.
inline Rgb front_square_pixel(std::uint32_t x, std::uint32_t y) {
    const bool inside = x >= 17 && x <= 82 && y >= 17 && y <= 82;
    const bool border = inside && (x == 17 || x == 82 || y == 17 || y == 82);
    return border ? Rgb{24, 24, 28} : inside ? Rgb{180, 90, 45} : Rgb{30, 30, 30};
}

// One pixel of palette colour (1, 2, 3).
inline RenderedFrame one_pixel_frame() {
    RenderedFrame f;
    f.width = 1;
    f.height = 1;
    f.palette = {{1, 2, 3}};
    f.pixels = {0};
    return f;
}

}  // namespace quillmont::viewer::testing
