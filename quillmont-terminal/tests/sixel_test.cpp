#include "quillmont-terminal/sixel.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "image_decode.hpp"

namespace quillmont::viewer {
namespace {

RenderedFrame solid(std::uint32_t w, std::uint32_t h, std::uint8_t index) {
    RenderedFrame f;
    f.width = w;
    f.height = h;
    f.palette = {{0, 0, 0}, {255, 128, 1}, {10, 20, 30}};
    f.pixels.assign(std::size_t{w} * h, index);
    return f;
}


TEST(ViewerSixel, SmallFramesGiveTheExactBytes) {
    EXPECT_EQ(encode_sixel(solid(2, 6, 1), true), "\x1bP0;1;0q\"1;1;2;6#1;2;100;50;0#1~~\x1b\\");

    // Seven rows: two bands, the second holding one row (bit 0, character 64).
    EXPECT_EQ(encode_sixel(solid(1, 7, 1), true), "\x1bP0;1;0q\"1;1;1;7#1;2;100;50;0#1~-#1@\x1b\\");

    // Runs: ten equal columns compress, three do not.
    EXPECT_EQ(encode_sixel(solid(10, 1, 2), true), "\x1bP0;1;0q\"1;1;10;1#2;2;4;8;12#2!10@\x1b\\");
    EXPECT_EQ(encode_sixel(solid(3, 1, 2), true), "\x1bP0;1;0q\"1;1;3;1#2;2;4;8;12#2@@@\x1b\\");

    // Without the transparent flag colour 0 is defined and drawn.
    EXPECT_EQ(encode_sixel(solid(2, 1, 0), false), "\x1bP0;1;0q\"1;1;2;1#0;2;0;0;0#0@@\x1b\\");
    EXPECT_EQ(encode_sixel(solid(2, 1, 0), true), "\x1bP0;1;0q\"1;1;2;1\x1b\\");
}

TEST(ViewerSixel, ColoursOfABandAreWrittenUpToTheirExtent) {
    // Row 0: 1 2 2 2 0; row 1: 1 0 0 0 0.
    RenderedFrame f = solid(5, 2, 0);
    f.pixels = {1, 2, 2, 2, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(encode_sixel(f, true), "\x1bP0;1;0q\"1;1;5;2#1;2;100;50;0#2;2;4;8;12#1B$#2?@@@\x1b\\");

    // Empty columns before a colour's first pixel: a run, compressed past three; the next
    // band starts its colours afresh.
    f = solid(8, 7, 0);
    f.pixels[5] = f.pixels[6] = 2;
    f.pixels[6 * 8 + 2] = 2;
    f.pixels[6 * 8 + 3] = 1;
    EXPECT_EQ(encode_sixel(f, true),
              "\x1bP0;1;0q\"1;1;8;7#1;2;100;50;0#2;2;4;8;12#2!5?@@-#2??@$#1???@\x1b\\");
}

TEST(ViewerSixel, PiecesOnWorkersGiveTheSameBytes) {
    // Enough bands to cut the frame into pieces, with an odd last band; colours that start
    // and end mid-row, runs, and a colour that appears only in the last rows.
    RenderedFrame f = solid(97, 301, 0);
    f.palette.resize(40, Rgb{1, 2, 3});
    for (std::uint32_t y = 0; y < f.height; ++y) {
        for (std::uint32_t x = 0; x < f.width; ++x) {
            const std::uint32_t v = (x / 7 + y / 5 + (x * y) % 3) % 38;
            f.pixels[std::size_t{y} * f.width + x] = static_cast<std::uint8_t>(x % 11 == 0 ? 0 : v);
        }
    }
    f.pixels.back() = 39;
    for (const bool transparent : {false, true}) {
        const std::string one = encode_sixel(f, transparent, 1);
        for (const unsigned threads : {2u, 3u, 8u, 0u}) {
            EXPECT_EQ(encode_sixel(f, transparent, threads), one) << threads << " threads";
        }
    }
}

TEST(ViewerSixel, RenderedSquareDecodesWithSixel2png) {
    if (!testing::have_program("sixel2png")) GTEST_SKIP() << "sixel2png (libsixel-bin) is not installed";
    const testing::LibPng* libpng = testing::LibPng::get();
    if (libpng == nullptr) GTEST_SKIP() << "libpng16 is not installed";

    const RenderedFrame frame = testing::rendered_front_square();
    const auto png = testing::sixel_to_png(encode_sixel(frame, false));
    ASSERT_TRUE(png.has_value());
    const auto image = libpng->decode(*png);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 100u);
    ASSERT_EQ(image->height, 100u);
    // Sixel colours are percentages: each channel is within 255 / 200 + rounding of the palette.
    int worst = 0;
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            const Rgb want = testing::front_square_pixel(x, y);
            const std::uint8_t* p = image->at(x, y);
            worst = std::max({worst, std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)});
            ASSERT_LE(std::max({std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)}), 3) << x << "," << y;
        }
    }
    EXPECT_LE(worst, 3);
}

}  // namespace
}  // namespace quillmont::viewer
