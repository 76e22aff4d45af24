/*
 * Sends one query to the terminal and turns whatever comes back into a TerminalCaps.
 * detect_terminal gathers the reply bytes; parse_probe_reply then works on the collected text,
 * with no further input or output. Replies are found by searching for their prefixes, so parsing
 * does not depend on their order. A missing or malformed reply leaves a default in place or lets
 * the next source decide.
 */
#include "quillmont-terminal/probe.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "quillmont-terminal/utf8.hpp"

namespace quillmont::viewer {
namespace {

constexpr std::uint32_t kMaxCellSide = 512;
constexpr auto kProbeWait = std::chrono::seconds(1);
constexpr auto kProbeReadSlice = std::chrono::milliseconds(50);
// Far more than any terminal answers; a flood stops the wait early.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

bool device_attributes_seen(std::string_view text) {
    return find_reply_field(text, "\x1b[?", 'c').has_value();
}

std::optional<std::uint32_t> parse_u32(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    // Summed in 64 bits and checked after each digit, so the excess is seen before it can wrap:
    // 4294967295 is accepted, 4294967296 is not.
    std::uint64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Cell {
    std::uint32_t width;
    std::uint32_t height;
};

std::optional<Cell> cell_from_window(const WindowSize& window) {
    if (!window.pixels) return std::nullopt;
    const auto [pw, ph] = *window.pixels;
    const std::uint32_t c = window.columns;
    const std::uint32_t r = window.rows;
    // Besides ruling out division by zero, this keeps both quotients at 1 or more. A window 1280
    // pixels wide with 80 columns gives a cell width of 16.
    if (pw == 0 || ph == 0 || c == 0 || r == 0 || pw < c || ph < r) return std::nullopt;
    if (pw / c > kMaxCellSide || ph / r > kMaxCellSide) return std::nullopt;
    return Cell{pw / c, ph / r};
}

// The size in a report "{prefix}{height};{width}t".
std::optional<Cell> size_report(std::string_view text, std::string_view prefix) {
    const auto field = find_reply_field(text, prefix, 't');
    if (!field) return std::nullopt;
    const auto numbers = parse_csi_numbers(*field);
    if (numbers.size() != 2) return std::nullopt;
    // The report puts the height first, so the two numbers change places here.
    return Cell{numbers[1], numbers[0]};
}

// "\x1b[6;{height};{width}t"
std::optional<Cell> cell_from_cell_report(std::string_view text) {
    const auto size = size_report(text, "\x1b[6;");
    if (!size) return std::nullopt;
    const auto [w, h] = *size;
    if (h < 1 || h > kMaxCellSide || w < 1 || w > kMaxCellSide) return std::nullopt;
    return Cell{w, h};
}

// "\x1b[4;{height};{width}t": the text area, shared among the window's cells.
std::optional<Cell> cell_from_area_report(std::string_view text, const WindowSize& window) {
    const auto size = size_report(text, "\x1b[4;");
    if (!size) return std::nullopt;
    const auto [w, h] = *size;
    // An unknown column or row count of 0 is taken as 1, which keeps the divisions below defined;
    // the side limit then rejects an area too large to be one cell.
    const std::uint32_t c = std::max<std::uint32_t>(window.columns, 1);
    const std::uint32_t r = std::max<std::uint32_t>(window.rows, 1);
    if (w < c || h < r || w / c > kMaxCellSide || h / r > kMaxCellSide) return std::nullopt;
    return Cell{w / c, h / r};
}

std::optional<Rgb> background_from_reply(std::string_view text) {
    // The field runs to the next escape character. If a BEL closes the reply, it ends up in the
    // last component, where parse_rgb_component ignores it after two hexadecimal digits.
    const auto field = find_reply_field(text, "]11;rgb:", '\x1b');
    if (!field) return std::nullopt;
    std::uint8_t bytes[3] = {};
    std::size_t count = 0;
    std::string_view rest = *field;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (!component.empty()) {
            if (const auto byte = parse_rgb_component(component)) {
                // Counting goes on past three while the store is guarded, so a colour with four
                // valid components is rejected as a whole rather than cut short. Empty or invalid
                // pieces are not counted.
                if (count < 3) bytes[count] = *byte;
                ++count;
            }
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (count != 3) return std::nullopt;
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

}  // namespace

// The result is a view into text, so the caller must keep that text alive while using it. An
// unterminated field counts as not found, which is how a half-received reply is told from a
// finished one.
std::optional<std::string_view> find_reply_field(std::string_view text, std::string_view prefix, char terminator) {
    const std::size_t start = text.find(prefix);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + prefix.size();
    const std::size_t end = text.find(terminator, from);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(from, end - from);
}

std::vector<std::uint32_t> parse_csi_numbers(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    for (;;) {
        const std::size_t semicolon = text.find(';');
        // With no semicolon left, substr takes the whole remainder, so the last piece is parsed
        // before the loop ends.
        if (const auto number = parse_u32(text.substr(0, semicolon))) numbers.push_back(*number);
        if (semicolon == std::string_view::npos) break;
        text.remove_prefix(semicolon + 1);
    }
    return numbers;
}

std::optional<std::uint8_t> parse_rgb_component(std::string_view component) {
    // Characters, not bytes: a first character outside ASCII is no hexadecimal digit.
    if (component.empty()) return std::nullopt;
    const int high = hex_digit(component[0]);
    // A single digit stands for both halves: "f" gives 0xff, while "1a2b" gives 0x1a and its last
    // two digits are ignored.
    const int low = component.size() == 1 ? high : hex_digit(component[1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
}

TerminalCaps parse_probe_reply(std::string_view reply, const WindowSize& window, GraphicsMode mode) {
    const std::string text = utf8_lossy(reply);
    TerminalCaps caps;

    const bool kitty = text.find("_Gi=31;OK") != std::string::npos;
    GraphicsMode attributes_mode = GraphicsMode::Blocks;
    if (const auto field = find_reply_field(text, "\x1b[?", 'c')) {
        for (const std::uint32_t n : parse_csi_numbers(*field)) {
            // Attribute 4 announces sixel support, so an answer of "\x1b[?62;4c" selects Sixel;
            // without a 4 the mode stays Blocks.
            if (n == 4) attributes_mode = GraphicsMode::Sixel;
        }
    }

    // The sources are tried in order and the first plausible one wins: the window's own pixel
    // size, the cell report, then the text area report. If all fail, the defaults of TerminalCaps
    // stand.
    std::optional<Cell> cell = cell_from_window(window);
    if (!cell) cell = cell_from_cell_report(text);
    if (!cell) cell = cell_from_area_report(text, window);
    if (cell) {
        caps.cell_width = cell->width;
        caps.cell_height = cell->height;
    }

    if (const auto background = background_from_reply(text)) {
        caps.has_background = true;
        caps.background = *background;
    }

    if (mode != GraphicsMode::Auto) {
        caps.mode = mode;
    } else {
        // Kitty wins when the terminal reports both protocols. An explicitly chosen mode skips
        // this choice, but cell size and background are still read from the reply.
        caps.mode = kitty ? GraphicsMode::Kitty : attributes_mode;
    }
    return caps;
}

TerminalCaps detect_terminal(TerminalIo& io, GraphicsMode mode) {
    const WindowSize window = io.window_size();
    if (!io.is_console()) {
        TerminalCaps caps;
        caps.mode = mode == GraphicsMode::Auto ? GraphicsMode::Sixel : mode;
        return caps;
    }
    // The answers are read raw, unechoed; a terminal that refuses raw mode is still asked.
    const bool raw = io.set_raw_mode(true).has_value();
    std::string reply;
    if (io.write_all(kProbeQuery)) {
        const auto deadline = std::chrono::steady_clock::now() + kProbeWait;
        while (std::chrono::steady_clock::now() < deadline) {
            const platform::InputChunk chunk = io.read_input(kProbeReadSlice);
            reply += chunk.bytes;
            // The whole reply is searched again after each read, because an answer can be split
            // between two chunks.
            if (device_attributes_seen(utf8_lossy(reply)) || chunk.ended || reply.size() > kMaxReplyBytes) break;
        }
    }
    // Raw mode is undone only if it was switched on here, and also when the query could not be
    // written.
    if (raw) (void)io.set_raw_mode(false);
    return parse_probe_reply(reply, window, mode);
}

}  // namespace quillmont::viewer
