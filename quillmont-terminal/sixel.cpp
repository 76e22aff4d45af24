#include "quillmont-terminal/sixel.hpp"

#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "quillmont-terminal/fault.hpp"

namespace quillmont::viewer {
namespace {

void append_run(std::string& out, char c, std::size_t run) {
    if (run > 3) {
        char digits[24];
        digits[0] = '!';
        char* end = std::to_chars(digits + 1, digits + sizeof digits - 1, run).ptr;
        *end++ = c;
        out.append(digits, end);
    } else {
        out.append(run, c);
    }
}

int percent(std::uint8_t c) { return (c * 100 + 127) / 255; }

}  // namespace

std::string encode_sixel(const RenderedFrame& frame, bool transparent_background) {
    const std::size_t W = frame.width, H = frame.height;
    if (frame.pixels.size() != W * H) viewer_fault("sixel: pixel count does not match the frame size");
    std::string out;
    out.reserve(W * H / 8 + 1024);
    out += "\x1bP0;1;0q";
    fmt::format_to(std::back_inserter(out), "\"1;1;{};{}", W, H);

    std::array<bool, 256> occurs{};
    for (const std::uint8_t i : frame.pixels) occurs[i] = true;
    if (transparent_background) occurs[0] = false;
    for (std::size_t i = 0; i < occurs.size(); ++i) {
        if (!occurs[i]) continue;
        if (i >= frame.palette.size()) viewer_fault("sixel: pixel index " + std::to_string(i) + " is past the palette");
        const Rgb c = frame.palette[i];
        fmt::format_to(std::back_inserter(out), "#{};2;{};{};{}", i, percent(c.r), percent(c.g), percent(c.b));
    }

    // Column bytes of every colour: zeroed once, and only a colour's used extent is cleared.
    std::vector<std::uint8_t> columns(256 * W, 0);
    std::array<std::size_t, 256> extent{};
    // The first column of each colour in the band: its bytes before it are all '?', one run.
    std::array<std::size_t, 256> first_column;
    first_column.fill(W);
    std::array<bool, 256> listed{};
    std::vector<std::uint8_t> band_colours;
    band_colours.reserve(256);
    for (std::size_t top = 0; top < H; top += 6) {
        const std::size_t band_rows = std::min<std::size_t>(6, H - top);
        for (std::size_t j = 0; j < band_rows; ++j) {
            const std::uint8_t* row = frame.pixels.data() + (top + j) * W;
            const auto bit = static_cast<std::uint8_t>(1u << j);
            for (std::size_t x = 0; x < W; ++x) {
                const std::uint8_t i = row[x];
                if (!occurs[i]) continue;
                if (!listed[i]) {
                    listed[i] = true;
                    band_colours.push_back(i);
                }
                columns[i * W + x] |= bit;
                if (extent[i] < x + 1) extent[i] = x + 1;
                if (x < first_column[i]) first_column[i] = x;
            }
        }
        bool first = true;
        for (const std::uint8_t i : band_colours) {
            if (!first) out += '$';
            first = false;
            char introducer[8] = {'#'};
            out.append(introducer, std::to_chars(introducer + 1, introducer + sizeof introducer, i).ptr);
            std::uint8_t* bytes = columns.data() + std::size_t{i} * W;
            // Column first_column holds a pixel, so the leading run ends there.
            const std::size_t start = first_column[i];
            if (start > 0) append_run(out, '?', start);
            char run_char = 0;
            std::size_t run = 0;
            for (std::size_t x = start; x < extent[i]; ++x) {
                const char c = static_cast<char>(63 + bytes[x]);
                if (run > 0 && c == run_char) {
                    ++run;
                } else {
                    if (run > 0) append_run(out, run_char, run);
                    run_char = c;
                    run = 1;
                }
                bytes[x] = 0;
            }
            if (run > 0) append_run(out, run_char, run);
            extent[i] = 0;
            first_column[i] = W;
            listed[i] = false;
        }
        band_colours.clear();
        if (top + 6 < H) out += '-';
    }
    out += "\x1b\\";
    return out;
}

}  // namespace quillmont::viewer
