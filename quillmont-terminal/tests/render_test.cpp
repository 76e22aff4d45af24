/*
 * Checks the path from a scene to finished pixels. make_shade_plan turns the scene's colours and
 * an ink into a ShadePlan, build_palette lays that plan out as colour entries, and render_frame
 * returns a RenderedFrame whose pixels index its palette; framebuffer_rgb then expands them to
 * bytes. The expected numbers follow from the index layout: background at 0, dark ink at 1, colour
 * ramps from 2 and line colours at the far end. The scene's proxy slot is read after a coarse
 * frame to learn whether the reduced scene was used.
 */
#include "quillmont-terminal/frame.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/palette.hpp"

namespace quillmont::viewer {
namespace {

using testing::colour_word;

// Each mesh is the same triangle with red c * 5, so scene colour c is (5c, 7, 9). The reds stay
// distinct while c * 5 fits a byte, up to a count of 52 (51 * 5 = 255); the largest count used
// here is 43, ending at red 210.
void add_colours(ViewerScene& scene, std::size_t count) {
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<std::uint32_t> idx{0, 1, 2};
    for (std::size_t c = 0; c < count; ++c) {
        (void)scene_add_mesh(scene, pos, {}, idx, nullptr, colour_word(static_cast<std::uint8_t>(c * 5), 7, 9));
    }
}

TEST(ViewerRender, ImageSizeIsClampedAndPixelScaleEnlarges) {
    ViewerScene scene;
    testing::add_front_square(scene, 0);
    const RenderCamera camera = testing::front_camera();
    RenderedFrame f = render_frame(scene, camera, 0, 5);
    EXPECT_EQ(f.width, 1u);
    // Height 1 keeps the clamped frame small, so the pixel count equals the clamped width.
    f = render_frame(scene, camera, 9000, 1);
    EXPECT_EQ(f.width, 8192u);
    EXPECT_EQ(f.pixels.size(), 8192u);

    RenderCamera scaled = camera;
    scaled.pixel_scale = 3;
    const RenderedFrame big = render_frame(scene, scaled, 10, 10);
    // Ten pixels at scale 3 need ceil(10 / 3) = 4 raster columns and rows, hence the 4 x 4
    // reference frame. Pixel (9, 9) comes from raster cell (3, 3), whose block is cut to a single
    // pixel.
    const RenderedFrame small = render_frame(scene, camera, 4, 4);
    ASSERT_EQ(big.width, 10u);
    ASSERT_EQ(big.height, 10u);  // 4 raster rows x 3, cut at the 10 asked for
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(big.pixels[y * 10 + x], small.pixels[(y / 3) * 4 + std::min(x / 3, 3u)]) << x << "," << y;
        }
    }
    // A scale of 0 must give the same picture as the unmodified camera instead of dividing by
    // zero.
    scaled.pixel_scale = 0;
    EXPECT_EQ(render_frame(scene, scaled, 10, 10).pixels, render_frame(scene, camera, 10, 10).pixels);
}

TEST(ViewerRender, ShadeCountsFollowTheNumberOfColours) {
    struct Case {
        std::size_t colours, shades, palette;
    };
    // Indices 0 and 1 are taken, which leaves 254 for ramps. 42 colours at 6 shades use 252 of
    // them; 43 would need 258, so that case goes to quantised colours instead. Its palette field
    // of 0 means the size is not compared.
    for (const Case c : {Case{1, 24, 2 + 24}, Case{10, 24, 2 + 240}, Case{42, 6, 2 + 252}, Case{43, 9, 0}}) {
        ViewerScene scene;
        add_colours(scene, c.colours);
        const ShadePlan plan = make_shade_plan(scene, kDarkInk);
        EXPECT_EQ(plan.shades, c.shades) << c.colours;
        EXPECT_TRUE(plan.line_colours.empty());
        if (c.palette != 0) {
            EXPECT_EQ(build_palette(plan, {0, 0, 0}).size(), c.palette) << c.colours;
        }
    }
    // The quantised path: levels 0, 127, 255 and slots in order of first use.
    ViewerScene many;
    add_colours(many, 43);
    const ShadePlan plan = make_shade_plan(many, kDarkInk);
    ASSERT_FALSE(plan.colours.empty());
    EXPECT_EQ(plan.colours[0], (Rgb{0, 0, 0}));   // (0, 7, 9)
    EXPECT_EQ(plan.remap[25], 1u);                 // (125, 7, 9): red rounds to 127
    EXPECT_EQ(plan.colours[1], (Rgb{127, 0, 0}));
    // Three levels in three channels allow 27 colours at most, and 2 + 27 * 9 = 245 entries still
    // fit in a byte index.
    EXPECT_LE(2 + plan.colours.size() * plan.shades, 256u);
}

TEST(ViewerRender, PaletteRampsAndLineColours) {
    ViewerScene scene;
    testing::add_front_square(scene, colour_word(200, 100, 50));
    ShadePlan plan = make_shade_plan(scene, kDarkInk);
    std::vector<Rgb> palette = build_palette(plan, {1, 2, 3});
    ASSERT_EQ(palette.size(), 26u);
    EXPECT_EQ(palette[0], (Rgb{1, 2, 3}));
    EXPECT_EQ(palette[1], kDarkInk);
    EXPECT_EQ(palette[2], (Rgb{44, 22, 11}));     // 22 %
    EXPECT_EQ(palette[22], (Rgb{180, 90, 45}));   // k = 20: 20/23 * 0.78 + 0.22 = 0.89826
    EXPECT_EQ(palette[25], (Rgb{200, 100, 50}));  // the colour itself

    // Twenty polyline colours, one of them the dark ink: 16 make it, at the palette's end.
    for (std::uint8_t i = 0; i < 20; ++i) {
        const std::vector<float> pts{0, 0, 0, 1, 1, 1};
        // The dark ink already has an entry at index 1, so this line colour takes no slot of its
        // own. Slots 0 to 15 therefore hold i = 0, 1, 2, 4, ..., 16, and the last three colours
        // find no room.
        const std::uint32_t word = i == 3 ? colour_word(24, 24, 28) : colour_word(i, 200, 0);
        (void)scene_add_polylines(scene, pts, std::vector<std::uint32_t>{2}, nullptr, word);
    }
    plan = make_shade_plan(scene, kDarkInk);
    ASSERT_EQ(plan.line_colours.size(), 16u);
    // Slot 3 holds i = 4 because i = 3 was the ink.
    EXPECT_EQ(plan.line_colours[3], (Rgb{4, 200, 0}));
    palette = build_palette(plan, {1, 2, 3});
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[239], (Rgb{0, 0, 0}));  // filler
    EXPECT_EQ(palette[240], (Rgb{0, 200, 0}));
    EXPECT_EQ(plan.shades, 24u);

    // No triangles on a black background: the light ink is line colour 0.
    ViewerScene lines;
    const std::vector<float> pts{0, 0, 0, 1, 1, 1};
    (void)scene_add_polylines(lines, pts, std::vector<std::uint32_t>{2}, nullptr, colour_word(9, 9, 9));
    // The ink is chosen to contrast with the background when there are only lines to draw.
    EXPECT_EQ(scene_ink(lines, {0, 0, 0}), kLightInk);
    EXPECT_EQ(scene_ink(lines, {200, 200, 200}), kDarkInk);
    plan = make_shade_plan(lines, kLightInk);
    ASSERT_EQ(plan.line_colours.size(), 2u);
    palette = build_palette(plan, {0, 0, 0});
    // Line colours end at index 255, so two of them start at 256 - 2 = 254, just as sixteen start
    // at 240.
    EXPECT_EQ(palette[254], kLightInk);
    EXPECT_EQ(palette[255], (Rgb{9, 9, 9}));
}

TEST(ViewerRender, FitHeightShortensTheFrameAndEveryIndexIsInThePalette) {
    ViewerScene scene;
    // A wide flat square: 2 wide, 0.5 high in the front view.
    const std::vector<float> pos{-1, 0, -0.25f, 1, 0, -0.25f, 1, 0, 0.25f, -1, 0, 0.25f};
    const std::vector<std::uint32_t> idx{0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(scene_add_mesh(scene, pos, {}, idx, nullptr, 0));
    RenderCamera camera = testing::front_camera();
    camera.fit_height = true;
    camera.edges = true;
    // The 400 asked for acts as an upper limit here: the square's width fills the 120 pixels, and
    // its height follows at the same scale.
    const RenderedFrame f = render_frame(scene, camera, 120, 400);
    EXPECT_EQ(f.width, 120u);
    EXPECT_EQ(f.height, 30u);  // ceil(0.5 * 120 / 2)
    EXPECT_EQ(f.pixels.size(), 120u * 30u);
    for (std::uint8_t v : f.pixels) EXPECT_LT(v, f.palette.size());
    EXPECT_GE(f.render_ms, 0.0);
    EXPECT_EQ(framebuffer_rgb(f).size(), 120u * 30u * 3u);
}

TEST(ViewerRender, FramebufferRefusesAnIndexPastThePalette) {
    RenderedFrame f;
    f.width = 2;
    f.height = 1;
    f.palette = {{1, 2, 3}, {4, 5, 6}};
    f.pixels = {1, 0};
    EXPECT_EQ(framebuffer_rgb(f), (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
    // Index 2 is the first value past a palette of two entries, so this pins the exact boundary.
    // The conversion must throw rather than read beyond the palette.
    f.pixels = {1, 2};
    EXPECT_THROW((void)framebuffer_rgb(f), ViewerFault);
}

TEST(ViewerRender, CoarseFramesOfLargeScenesUseTheProxy) {
    ViewerScene scene;
    testing::add_grid(scene, 448, 448, 0);  // 401,408 triangles
    RenderCamera camera = testing::front_camera();
    camera.coarse = true;
    camera.pixel_scale = 2;
    const RenderedFrame coarse = render_frame(scene, camera, 160, 120);
    // The slot is filled on demand, so built tells that this frame asked for a proxy, and the
    // non-null scene that one was worth keeping.
    EXPECT_TRUE(scene.proxy.built);
    ASSERT_NE(scene.proxy.scene, nullptr);
    EXPECT_LT(scene.proxy.scene->triangles.size(), scene.triangles.size() / 2);
    EXPECT_EQ(coarse.height, 120u);

    // Zoomed in so far that a proxy cell would cover more than 2 pixels: the full scene.
    ViewerScene other;
    testing::add_grid(other, 448, 448, 0);
    // The camera stays coarse with pixel scale 2, so the zoom is the one setting that changes. A
    // fresh scene is needed because the first one's slot is already filled.
    camera.zoom = 50.0;
    (void)render_frame(other, camera, 160, 120);
    EXPECT_FALSE(other.proxy.built);
}

}  // namespace
}  // namespace quillmont::viewer
