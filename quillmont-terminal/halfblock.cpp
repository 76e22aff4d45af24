/*
 * Writes a frame as rows of half-block characters, two pixel rows per text row, and emits a colour
 * sequence only where the colour pair changes.
 */
#include "quillmont-terminal/halfblock.hpp"

#include <fmt/format.h>

#include "quillmont-terminal/fault.hpp"

namespace quillmont::viewer {

std::string encode_blocks(const RenderedFrame& frame) {
    const std::size_t W = frame.width;
    const std::size_t text_rows = frame.height / 2;
    // The row pointers below are unchecked, so the size has to match first.
    if (frame.pixels.size() != W * frame.height) viewer_fault("blocks: pixel count does not match the frame size");
    const auto colour = [&](std::uint8_t i) {
        if (i >= frame.palette.size()) viewer_fault("blocks: pixel index " + std::to_string(i) + " is past the palette");
        return frame.palette[i];
    };
    std::string out;
    out.reserve(text_rows * (W * 3 + 32));
    for (std::size_t k = 0; k < text_rows; ++k) {
        if (k > 0) out += "\r\n";
        const std::uint8_t* upper = frame.pixels.data() + 2 * k * W;
        const std::uint8_t* lower = upper + W;
        Rgb last_upper{}, last_lower{};
        for (std::size_t x = 0; x < W; ++x) {
            const Rgb u = colour(upper[x]), l = colour(lower[x]);
            // Each row ends with a reset, so its first cell must set colours even if they equal
            // the defaults. A row of 80 equal cells carries one sequence.
            if (x == 0 || u != last_upper || l != last_lower) {
                fmt::format_to(std::back_inserter(out), "\x1b[38;2;{};{};{};48;2;{};{};{}m", u.r, u.g, u.b, l.r, l.g, l.b);
                last_upper = u;
                last_lower = l;
            }
            out += "\xE2\x96\x80";
        }
        // Reset before the line break, so the background does not spill past the picture.
        out += "\x1b[0m";
    }
    return out;
}

}  // namespace quillmont::viewer
