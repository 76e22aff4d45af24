#pragma once
// The control directives of exchange-file strings (\S\, \X\, \X2\, \X4\) decoded to UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont::step {

// Appends `raw` (apostrophes already undoubled) to `out` with its directives decoded.
// Malformed directives, page switches such as \PA\ and doubled backslashes stay as written;
// the output is never longer than `raw`.
void append_step_string(std::string& out, std::string_view raw);

// `raw` with its directives decoded; a copy of `raw` when it holds no backslash.
std::string decode_step_string(std::string_view raw);

namespace detail {

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace detail

// Reads groups of `width` (4 or 8) hex digits from `q`, handing each number to `sink`, until
// a \X0\ terminator (taken) or anything that is not a whole group (not taken). Returns the
// position where reading stopped.
template <typename Sink>
std::size_t read_hex_units(std::string_view text, std::size_t q, std::size_t width, Sink&& sink) {
    const std::size_t n = text.size();
    for (;;) {
        if (q + 4 <= n && text[q] == '\\' && (text[q + 1] == 'X' || text[q + 1] == 'x') &&
            text[q + 2] == '0' && text[q + 3] == '\\') {
            return q + 4;
        }
        if (q + width > n) return q;
        std::uint32_t unit = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const int d = detail::hex_value(text[q + k]);
            if (d < 0) return q;
            unit = (unit << 4) | static_cast<std::uint32_t>(d);
        }
        sink(unit);
        q += width;
    }
}

struct HexUnits {
    std::vector<std::uint32_t> units;
    std::size_t end = 0;
};
HexUnits read_hex_units(std::string_view text, std::size_t q, std::size_t width);

}  // namespace quillmont::step
