#include "quillmont-terminal/sixel.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "quillmont-terminal/fault.hpp"
#include "quillmont-terminal/raster.hpp"
#include "quillmont-terminal/workers.hpp"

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

namespace sixel_detail {

// Bands per piece of the frame that a worker encodes.
constexpr std::size_t kBandsPerPiece = 8;

// Appends the bands of rows [top, end) (top a multiple of 6), each followed by '-' unless it
// is the frame's last: the same bytes whether the frame is cut into pieces or not.
// slot: for each colour that occurs, its row in the column bytes; slots: how many occur.
void encode_bands(const RenderedFrame& frame, const std::array<bool, 256>& occurs,
                  const std::array<std::uint8_t, 256>& slot, std::size_t slots, std::size_t top_first,
                  std::size_t top_end, std::string& out) {
    const std::size_t W = frame.width, H = frame.height;
    // Column bytes of every colour that occurs: zeroed once, and only a colour's used extent
    // is cleared.
    std::vector<std::uint8_t> columns(slots * W, 0);
    std::array<std::size_t, 256> extent{};
    // The first column of each colour in the band: its bytes before it are all '?', one run.
    std::array<std::size_t, 256> first_column;
    first_column.fill(W);
    std::array<bool, 256> listed{};
    std::vector<std::uint8_t> band_colours;
    band_colours.reserve(256);
    for (std::size_t top = top_first; top < top_end; top += 6) {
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
                columns[std::size_t{slot[i]} * W + x] |= bit;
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
            std::uint8_t* bytes = columns.data() + std::size_t{slot[i]} * W;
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
}

}  // namespace sixel_detail

std::string encode_sixel(const RenderedFrame& frame, bool transparent_background, unsigned threads) {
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

    std::array<std::uint8_t, 256> slot{};
    std::size_t slots = 0;
    for (std::size_t i = 0; i < occurs.size(); ++i) {
        if (occurs[i]) slot[i] = static_cast<std::uint8_t>(slots++);
    }

    // Bands are independent once the colours are known: pieces of whole bands on workers,
    // joined in order.
    const std::size_t bands = (H + 5) / 6;
    const unsigned T = threads == 0 ? raster_thread_count() : threads;
    const std::size_t pieces = (bands + sixel_detail::kBandsPerPiece - 1) / sixel_detail::kBandsPerPiece;
    if (T == 1 || pieces <= 1) {
        sixel_detail::encode_bands(frame, occurs, slot, slots, 0, H, out);
    } else {
        constexpr std::size_t kPieceRows = 6 * sixel_detail::kBandsPerPiece;
        std::vector<std::string> parts(pieces);
        run_scoped_items(pieces, T, [&](std::size_t k) {
            const std::size_t top = k * kPieceRows, end = std::min(top + kPieceRows, H);
            parts[k].reserve((end - top) * W / 8 + 64);
            sixel_detail::encode_bands(frame, occurs, slot, slots, top, end, parts[k]);
        });
        for (const std::string& part : parts) out += part;
    }
    out += "\x1b\\";
    return out;
}

}  // namespace quillmont::viewer
