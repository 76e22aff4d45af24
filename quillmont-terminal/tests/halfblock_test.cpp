/*
 * Checks encode_blocks in two ways: byte for byte on tiny frames made by solid, and by colour on a
 * rendered square, whose text parse_cells turns back into cells. The second way leaves open where
 * the encoder places its escapes and looks only at what each cell would show.
 */
#include "quillmont-terminal/halfblock.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace quillmont::viewer {
namespace {

// One character cell shows two stacked pixels: the foreground colour (38) is the upper one, the
// background colour (48) the lower.
struct Cell {
    Rgb upper;
    Rgb lower;
};

// Reads the text back cell by cell: every half block takes the colours of the last escape.
std::vector<std::vector<Cell>> parse_cells(const std::string& text) {
    // Starts with one line because line ends only separate: one "\r\n" makes two lines.
    std::vector<std::vector<Cell>> lines(1);
    Cell current{};
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "\r\n") == 0) {
            lines.emplace_back();
            i += 2;
        } else if (text.compare(i, 3, "\xE2\x96\x80") == 0) {
            lines.back().push_back(current);
            i += 3;
        } else if (text.compare(i, 4, "\x1b[0m") == 0) {
            i += 4;
        } else if (text.compare(i, 7, "\x1b[38;2;") == 0) {
            const std::size_t end = text.find('m', i);
            int v[6];
            EXPECT_EQ(std::sscanf(text.substr(i, end - i).c_str(), "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%d", &v[0], &v[1], &v[2], &v[3],
                                  &v[4], &v[5]),
                      6);
            current = {{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2])},
                       {static_cast<std::uint8_t>(v[3]), static_cast<std::uint8_t>(v[4]), static_cast<std::uint8_t>(v[5])}};
            i = end + 1;
        } else {
            // Nothing here advances i, so without the break the loop would not end.
            ADD_FAILURE() << "unexpected byte at " << i;
            break;
        }
    }
    return lines;
}

// Every pixel has index 0; the second palette colour is there for tests that set their own pixels.
RenderedFrame solid(std::uint32_t w, std::uint32_t h) {
    RenderedFrame f;
    f.width = w;
    f.height = h;
    f.palette = {{1, 2, 3}, {40, 50, 60}};
    f.pixels.assign(std::size_t{w} * h, 0);
    return f;
}

TEST(ViewerBlocks, LinesEscapesAndResets) {
    const std::string line = "\x1b[38;2;1;2;3;48;2;1;2;3m\xE2\x96\x80\xE2\x96\x80\xE2\x96\x80\x1b[0m";
    EXPECT_EQ(encode_blocks(solid(3, 4)), line + "\r\n" + line);
    // A single row has no partner and yields no text; of three rows the last is dropped, leaving
    // one line.
    EXPECT_EQ(encode_blocks(solid(3, 1)), "");
    EXPECT_EQ(encode_blocks(solid(3, 3)), line);

    // Alternating pairs: an escape before every block.
    RenderedFrame f = solid(3, 2);
    // Pixels run row by row, so the upper row is 0, 1, 0 and the lower 1, 0, 1: no two
    // neighbouring cells share a colour pair.
    f.pixels = {0, 1, 0, 1, 0, 1};
    EXPECT_EQ(encode_blocks(f),
              "\x1b[38;2;1;2;3;48;2;40;50;60m\xE2\x96\x80\x1b[38;2;40;50;60;48;2;1;2;3m\xE2\x96\x80"
              "\x1b[38;2;1;2;3;48;2;40;50;60m\xE2\x96\x80\x1b[0m");
}

TEST(ViewerBlocks, RenderedSquareCellsCarryTheHandComputedColours) {
    ViewerScene scene;
    testing::add_front_square(scene, testing::colour_word(200, 100, 50));
    RenderCamera camera = testing::front_camera();
    camera.edges = true;
    const RenderedFrame frame = render_frame(scene, camera, 100, 100);
    const auto lines = parse_cells(encode_blocks(frame));
    ASSERT_EQ(lines.size(), 50u);
    const auto want = [](std::uint32_t x, std::uint32_t y) {
        // The sphere fit gives a scale of 100 / (2 * sqrt(2)) * 0.92, about 32.53, so the square
        // spans 50 - 32.53 = 17.47 to 50 + 32.53 = 82.53, hence pixels 17 to 82.
        const bool inside = x >= 17 && x <= 82 && y >= 17 && y <= 82;
        const bool border = inside && (x == 17 || x == 82 || y == 17 || y == 82);
        return border ? Rgb{24, 24, 28} : inside ? Rgb{180, 90, 45} : Rgb{30, 30, 30};
    };
    for (std::uint32_t k = 0; k < 50; ++k) {
        ASSERT_EQ(lines[k].size(), 100u);
        for (std::uint32_t x = 0; x < 100; ++x) {
            // Text line k holds pixel rows 2k and 2k + 1, so 50 lines cover all 100 rows.
            ASSERT_EQ(lines[k][x].upper, want(x, 2 * k)) << x << "," << k;
            ASSERT_EQ(lines[k][x].lower, want(x, 2 * k + 1)) << x << "," << k;
        }
    }
}

}  // namespace
}  // namespace quillmont::viewer
