/*
 * Renders a scene to palette indices: it picks the full scene or its proxy, derives ink and shade
 * plan from that choice, rasters at reduced size and enlarges the result by pixel_scale. The
 * raster and the palette must come from the same plan, or the indices would name the wrong
 * colours. framebuffer_rgb later expands such a frame to RGB bytes.
 */
#include "quillmont-terminal/frame.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/palette.hpp"
#include "quillmont-terminal/proxy.hpp"
#include "quillmont-terminal/raster.hpp"

namespace quillmont::viewer {
namespace {

constexpr std::size_t kProxyMinTriangles = 400000;

// For coarse sphere-fit frames of large scenes: the proxy, when one of its cells covers at
// most 2 raster pixels; otherwise the scene itself.
const ViewerScene& scene_to_draw(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t wr, std::uint32_t hr) {
    if (!camera.coarse || camera.fit_height || scene.triangles.size() < kProxyMinTriangles) return scene;
    const float ex = scene.bounds_max.x - scene.bounds_min.x;
    const float ey = scene.bounds_max.y - scene.bounds_min.y;
    const float ez = scene.bounds_max.z - scene.bounds_min.z;
    // The longest side divided by 256.
    const float cell = std::max({ex, ey, ez}) * 0.00390625f;
    const float r = 0.5f * std::sqrt(ex * ex + ey * ey + ez * ez);
    // Repeats the sphere fit of fit_projection, margin included, to predict a cell's size on
    // screen. A unit cube on a 400 by 400 raster gives about 212 pixels per unit and 0.83 per
    // cell, so the proxy serves up to a zoom of about 2.4.
    const float fit = static_cast<float>(std::min(wr, hr)) / (2.0f * std::fmax(r, 1e-9f)) * 0.92f;
    // Written as a negated comparison so that a NaN falls back to the full scene.
    if (!(static_cast<float>(camera.zoom) * fit * cell <= 2.0f)) return scene;
    const ViewerScene* proxy = scene_proxy(scene, cell);
    return proxy != nullptr ? *proxy : scene;
}

}  // namespace

RenderedFrame render_frame(const ViewerScene& scene, const RenderCamera& camera, std::uint32_t width, std::uint32_t height,
                           unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t scale = camera.pixel_scale == 0 ? 1 : camera.pixel_scale;
    const std::uint32_t W = std::clamp<std::uint32_t>(width, 1, kMaxImageSide);
    const std::uint32_t H = std::clamp<std::uint32_t>(height, 1, kMaxImageSide);
    // Rounded up so that the enlarged raster covers the whole frame: 101 pixels at scale 2 need 51
    // columns, not 50.
    const std::uint32_t wr = (W + scale - 1) / scale;
    const std::uint32_t hr = (H + scale - 1) / scale;

    const ViewerScene& drawn = scene_to_draw(scene, camera, wr, hr);
    const Rgb ink = scene_ink(drawn, camera.background);
    const ShadePlan plan = make_shade_plan(drawn, ink);
    RasterImage raster = raster_binned(drawn, camera, wr, hr, plan, threads);

    RenderedFrame frame;
    if (scale > 1) {
        frame.width = W;
        // The raster may have fewer rows than hr with the box fit, so the height follows it. The
        // product is taken in 64 bits and cut at H, as rounding up can overshoot.
        frame.height = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{raster.rows} * scale, H));
        frame.pixels.resize(std::size_t{frame.width} * frame.height);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            const std::uint8_t* src = raster.index.data() + std::size_t{y / scale} * raster.width;
            std::uint8_t* dst = frame.pixels.data() + std::size_t{y} * W;
            for (std::uint32_t x = 0; x < W; ++x) dst[x] = src[std::min(x / scale, raster.width - 1)];
        }
    } else {
        frame.width = raster.width;
        frame.height = raster.rows;
        frame.pixels = std::move(raster.index);
    }
    frame.palette = build_palette(plan, camera.background);

    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    frame.render_ms = elapsed.count();
    return frame;
}

std::vector<std::uint8_t> framebuffer_rgb(const RenderedFrame& frame) {
    std::vector<std::uint8_t> rgb(frame.pixels.size() * 3);
    const std::size_t palette_size = frame.palette.size();
    std::uint8_t* out = rgb.data();
    for (const std::uint8_t index : frame.pixels) {
        // An index past the palette is raised as a fault rather than clamped, since it means
        // pixels and palette do not belong together.
        if (index >= palette_size) viewer_fault("frame pixel index " + std::to_string(index) + " is past the palette");
        const Rgb c = frame.palette[index];
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out += 3;
    }
    return rgb;
}

}  // namespace quillmont::viewer
