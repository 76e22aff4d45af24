/*
 * Checks the path that draws a single frame and returns: the image size is chosen from the window
 * and graphics mode, the scene is rendered, and image and status line go out through one write.
 * ScriptedTerminal stands in for the terminal and records that write, and the capabilities are
 * passed in directly, so no probe answer has to be scripted. Block output is checked by its text
 * and glyph count. Sixel output is decoded back to pixels with external tools, and that test is
 * skipped where they are not installed.
 */
#include "quillmont-terminal/show.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "image_decode.hpp"
#include "scripted_terminal.hpp"

namespace quillmont::viewer {
namespace {

using testing::ScriptedTerminal;

// Fields not set here keep their defaults.
TerminalCaps caps_with(GraphicsMode mode, std::uint32_t cw, std::uint32_t ch) {
    TerminalCaps caps;
    caps.mode = mode;
    caps.cell_width = cw;
    caps.cell_height = ch;
    return caps;
}

TEST(OneFrameShow, ImageSizeFollowsTheWindowAndMode) {
    struct Case {
        const char* name;
        GraphicsMode mode;
        std::uint32_t columns, rows, cw, ch;
        std::optional<std::uint32_t> width, height;
        ImageSize expected;
    };
    // Automatic blocks sizes leave one column and three rows free: 80x24 gives 79 by (24 - 3) * 2
    // = 42. In small windows that margin gives way: 10x5 yields 10 by 8, not 9 by 4, and 1x1 still
    // yields one cell of two pixels. Sixel and kitty use cell pixels, with the width held to 800:
    // 120x40 gives (40 - 3) * 20 = 740 rows. Explicit sizes are clipped to the window for blocks,
    // but may exceed it for sixel. The last case has products beyond 32 bits.
    const std::vector<Case> cases = {
        {"blocks 80x24", GraphicsMode::Blocks, 80, 24, 10, 20, {}, {}, {79, 42}},
        {"blocks 10x5", GraphicsMode::Blocks, 10, 5, 10, 20, {}, {}, {10, 8}},
        {"blocks tiny", GraphicsMode::Blocks, 1, 1, 10, 20, {}, {}, {1, 2}},
        {"blocks explicit", GraphicsMode::Blocks, 80, 24, 10, 20, 5000, 100, {80, 48}},
        {"sixel 120x40", GraphicsMode::Sixel, 120, 40, 10, 20, {}, {}, {800, 740}},
        {"kitty 40x4", GraphicsMode::Kitty, 40, 4, 9, 18, {}, {}, {360, 72}},
        {"sixel explicit", GraphicsMode::Sixel, 80, 24, 10, 20, 5000, 8192, {5000, 8192}},
        {"sixel huge cells", GraphicsMode::Sixel, 4000000000u, 4000000000u, 512, 512, {}, {}, {800, 2048}},
    };
    for (const Case& c : cases) {
        ViewSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        const WindowSize window{std::nullopt, c.columns, c.rows};
        EXPECT_EQ(show_image_size(settings, c.mode, window, caps_with(c.mode, c.cw, c.ch)), c.expected) << c.name;
    }
}

TEST(OneFrameShow, TriangleCountsAreGroupedInThousands) {
    EXPECT_EQ(digits_grouped(0), "0");
    EXPECT_EQ(digits_grouped(999), "999");
    EXPECT_EQ(digits_grouped(1000), "1,000");
    EXPECT_EQ(digits_grouped(1234567), "1,234,567");
}

TEST(OneFrameShow, WritesImageAndStatusLineInOnePiece) {
    ViewerScene scene;
    testing::add_front_square(scene, testing::colour_word(200, 40, 40));
    ScriptedTerminal terminal;
    terminal.size = {std::nullopt, 40, 12};
    ViewSettings settings;
    // The angles are printed as whole degrees: 27.5 becomes 28, and -0.4 becomes 0 without a minus
    // sign.
    ASSERT_TRUE(show_frame(scene, settings, terminal, caps_with(GraphicsMode::Blocks, 10, 20), -0.4, 27.5));
    ASSERT_EQ(terminal.writes.size(), 1u);
    const std::string& out = terminal.writes[0];
    const std::string status_start = "\r\n\x1b[2mmodel \u00b7 2 triangles \u00b7 az 0 el 28 \u00b7 ";
    // Everything before this offset is the image and everything after it is status text, so the
    // two can be checked apart.
    const std::size_t at = out.find(status_start);
    ASSERT_NE(at, std::string::npos);
    // "{kilobytes} KB blocks · {milliseconds} ms", dim text reset, end of line.
    const std::string tail = out.substr(at + status_start.size());
    const std::size_t kb = tail.find(" KB blocks \u00b7 ");
    ASSERT_NE(kb, std::string::npos) << tail;
    EXPECT_GT(kb, 0u);
    // The first character that is no digit must be the start of the unit, so the size is a plain
    // number whatever its value.
    EXPECT_EQ(tail.find_first_not_of("0123456789"), kb);
    const std::string ms = tail.substr(kb + std::string_view(" KB blocks \u00b7 ").size());
    EXPECT_GT(ms.find_first_not_of("0123456789"), 0u);
    EXPECT_EQ(ms.substr(ms.find_first_not_of("0123456789")), " ms\x1b[0m\r\n");
    // The half blocks: 39 columns and 9 text rows ((12 - 3) * 2 pixel rows).
    const std::string image = out.substr(0, at);
    std::size_t blocks = 0;
    // Stepping on by one byte cannot count a glyph twice, because the later bytes of a UTF-8
    // character never match its first byte.
    for (std::size_t p = image.find("\u2580"); p != std::string::npos; p = image.find("\u2580", p + 1)) ++blocks;
    EXPECT_EQ(blocks, 39u * 9u);

    // With a title set, it takes the place of the word model. The elevation of -0.6 rounds away
    // from zero to -1.
    scene.title = "Bridge \u00e9";
    ASSERT_TRUE(show_frame(scene, settings, terminal, caps_with(GraphicsMode::Blocks, 10, 20), -50, -0.6));
    EXPECT_NE(terminal.writes[1].find("\x1b[2mBridge \u00e9 \u00b7 2 triangles \u00b7 az -50 el -1 \u00b7"),
              std::string::npos);

    // Two frames have been written, so index 2 is the next write. Its error text must come back
    // unchanged.
    terminal.fail_write = 2;
    auto failed = show_frame(scene, settings, terminal, caps_with(GraphicsMode::Blocks, 10, 20), 0, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "writing to the console failed");
}

TEST(OneFrameShow, SixelOutputDecodesToTheImageSize) {
    if (!testing::have_program("sixel2png")) GTEST_SKIP() << "sixel2png is not installed";
    ViewerScene scene;
    testing::add_front_square(scene, testing::colour_word(40, 200, 40));
    ScriptedTerminal terminal;
    ViewSettings settings;
    settings.width = 120;
    settings.height = 90;
    // The explicit size keeps the image independent of the window, and azimuth -90 with elevation
    // 0 looks straight at the front square.
    ASSERT_TRUE(show_frame(scene, settings, terminal, caps_with(GraphicsMode::Sixel, 10, 20), -90, 0));
    const std::string& out = terminal.writes.at(0);
    const std::size_t end = out.find("\x1b\\");
    ASSERT_NE(end, std::string::npos);
    // The first string terminator ends the sixel data. Its two bytes belong to the image, and the
    // status line after them must not reach the decoder.
    const auto png = testing::sixel_to_png(out.substr(0, end + 2));
    ASSERT_TRUE(png.has_value());
    const auto* libpng = testing::LibPng::get();
    if (libpng == nullptr) GTEST_SKIP() << "libpng is not installed";
    const auto image = libpng->decode(*png);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 120u);
    // The box fit shortens the image to the square's aspect, never below 12 rows.
    EXPECT_LE(image->height, 90u);
    EXPECT_GE(image->height, 12u);
    // The square faces the eye: its centre pixel is lit green.
    const std::uint8_t* centre = image->at(60, image->height / 2);
    // Index 1 is green and 0 is red; the square's colour is 40, 200, 40.
    EXPECT_GT(centre[1], centre[0]);
    EXPECT_NE(out.find("sixel"), std::string::npos);
}

}  // namespace
}  // namespace quillmont::viewer
