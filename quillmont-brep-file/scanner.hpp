#pragma once
// The BRep text scanner: one cursor that cuts the document into tokens as it goes, from which
// every section reader pulls typed values. Every read consumes exactly one token and
// fails with a "line {}: ..." message text.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "quillmont-brep-file/shape_kind.hpp"

namespace quillmont::brep_file {

// A reader failure: one message text.
using ReadError = std::string;
template <typename T>
using ReadResult = tl::expected<T, ReadError>;

// Where a token stands in the document. Its line is counted only when a message names it:
// a read keeps no line numbers.
struct TokenLine {
    const char* document = nullptr;  // the document's first byte
    const char* at = nullptr;        // the token's first byte; none past the last token
    // 1-based; 0 past the last token.
    std::uint64_t number() const;
};

struct BrepToken {
    std::string_view text;  // a view into the document text; never empty, never whitespace
    TokenLine line;
};

// Borrows the document text and reads it one token ahead: `next` is the token the next read
// takes, found when the one before it was taken, so no list of tokens is ever built.
// A cursor reads the whole document or a stretch of it that one reader owns (a section read
// on a worker thread); lines count from the document's start either way.
struct TokenCursor {
    const char* document = nullptr;
    const char* scan = nullptr;  // where the token after `next` is looked for
    const char* end = nullptr;   // the end of this cursor's stretch
    BrepToken next;              // empty text at the end
    // Whitespace flags of the 64 bytes from `window` on (bit i for window[i]), all before
    // `end`; no window until a token is looked for with 64 bytes left.
    const char* window = nullptr;
    std::uint64_t spaces = 0;

    bool at_end() const { return next.text.empty(); }
    // A bound on the tokens left: each takes a byte, and all but the last a separator.
    std::size_t remaining_at_most() const {
        return at_end() ? 0 : static_cast<std::size_t>(end - next.text.data() + 1) / 2;
    }
    // The next token without consuming it; none at the end. Valid until the cursor moves.
    const BrepToken* peek() const { return at_end() ? nullptr : &next; }
    // Where the next token stands; line 0 when no token is left.
    TokenLine next_line() const { return at_end() ? TokenLine{document, nullptr} : next.line; }
    // Consumes the next token. Most tokens start and end inside the window: those are found
    // here from its flags alone; the rest, and the window's moves, in advance_past_window.
    [[gnu::always_inline]] void advance() {
        // A cursor without a window has a null one: the offset is then far past 64.
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(scan) - reinterpret_cast<std::uintptr_t>(window);
        if (offset < 64) {
            if (const std::uint64_t word = ~spaces >> offset; word != 0) {
                const unsigned first =
                    static_cast<unsigned>(offset) + static_cast<unsigned>(std::countr_zero(word));
                if (const std::uint64_t after = spaces >> first; after != 0) {
                    const char* const at = window + first;
                    const auto size = static_cast<std::size_t>(std::countr_zero(after));
                    next = BrepToken{std::string_view(at, size), TokenLine{document, at}};
                    scan = at + size;
                    return;
                }
            }
        }
        advance_past_window();
    }
    // A cursor over the bytes [from, to) of the same document.
    TokenCursor between(const char* from, const char* to) const;

private:
    void advance_past_window();
    // The window moved on by its 64 bytes when 64 more are left before `end`.
    bool slide_window();
};

TokenCursor tokenize_brep_text(std::string_view text);

// The bytes that separate tokens: space, tab, line feed, form feed and carriage return.
inline bool is_brep_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
}

// The next token, or the end-of-file message naming `label`.
ReadResult<BrepToken> read_token(TokenCursor& cursor, std::string_view label);

ReadResult<double> read_real(TokenCursor& cursor, std::string_view label);
// take_real past a lone digit.
bool take_scanned_real(TokenCursor& cursor, double& out);
// read_real for the long runs of reals, without a result to build and unwrap per value: false
// leaves the cursor on the token, for real_error to name.
[[gnu::always_inline]] inline bool take_real(TokenCursor& cursor, double& out) {
    // A lone digit, as most weights and many coordinates are, is its own value.
    const std::string_view text = cursor.next.text;
    if (text.size() == 1) {
        const unsigned digit = static_cast<unsigned char>(text[0]) - unsigned{'0'};
        if (digit <= 9) {
            out = static_cast<double>(digit);
            cursor.advance();
            return true;
        }
    }
    return take_scanned_real(cursor, out);
}
// The reals of a fixed-count array into out[0, n), in one loop without a call per value: how
// many were taken. Fewer than n leaves the cursor on the token that is not one.
std::size_t take_reals(TokenCursor& cursor, double* out, std::size_t n);
// The message of read_real failing on the cursor's next token.
ReadError real_error(const TokenCursor& cursor, std::string_view label);
// take_short_int past a lone digit.
bool take_several_digit_int(TokenCursor& cursor, std::int64_t& out);
// The value of the next token when it is a short whole number (an optional sign and digits,
// 18 bytes at most, which cannot overflow), which is then taken; false leaves the cursor as it
// was, for the full read.
[[gnu::always_inline]] inline bool take_short_int(TokenCursor& cursor, std::int64_t& out) {
    // Most whole numbers of a file are a lone digit: indices, flags, multiplicities.
    const std::string_view text = cursor.next.text;
    if (text.size() == 1) {
        const unsigned digit = static_cast<unsigned char>(text[0]) - unsigned{'0'};
        if (digit > 9) return false;
        out = digit;
        cursor.advance();
        return true;
    }
    return take_several_digit_int(cursor, out);
}

// take_short_int for a fixed-count array into out[0, n): how many were taken. Fewer than n
// leaves the cursor on the token that is not a short whole number.
std::size_t take_short_ints(TokenCursor& cursor, std::int64_t* out, std::size_t n);

// Whitespace by byte value: one load and test per byte, where the scans straight from the text
// ask it of every token's end and the bytes after it.
inline constexpr auto kSpaceBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (const unsigned char c : {' ', '\t', '\n', '\f', '\r'}) bytes[c] = 1;
    return bytes;
}();

inline bool is_space_byte(unsigned char c) {
    return kSpaceBytes[c] != 0;
}

// Bit 7 of each byte of `bytes` (the first lowest) that is not a decimal digit. No sum
// carries into the next byte: the widest is 0x7F + 0x76.
inline std::uint64_t non_digit_bytes(std::uint64_t bytes) {
    const std::uint64_t t = bytes ^ 0x3030303030303030ull;  // digits become 0 to 9
    return (((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
}

// The value of eight decimal digits, the first the most significant.
inline std::uint64_t eight_digits_value(std::uint64_t bytes) {
    bytes -= 0x3030303030303030ull;
    bytes = (bytes * 10) + (bytes >> 8);
    bytes = (((bytes & 0x000000FF000000FFull) * 0x000F424000000064ull) +
             (((bytes >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
            32;
    return bytes;
}

// The first byte from p on that is not whitespace; `end` if none.
const char* skip_space_run(const char* p, const char* end);

// Past the whitespace at p, which holds at least one byte of it: mostly one or two bytes, and
// longer runs (columns padded with spaces) sixteen bytes at a time. The two bytes after p must
// stand before `end`, as they do after every token the direct reads take: those start
// kDirectReach bytes before it at the latest and are far shorter.
[[gnu::always_inline]] inline const char* skip_spaces(const char* p, const char* end) {
    for (int k = 0; k < 2; ++k) {
        ++p;
        if (!is_space_byte(static_cast<unsigned char>(*p))) return p;
    }
    return skip_space_run(p + 1, end);
}

// The scans straight from the text look at most this many bytes from a value's first byte on
// (a real's at most 40, its digits capped) before they skip the whitespace after it.
inline constexpr std::ptrdiff_t kDirectReach = 48;

// take_short_int's forms on the text from p on, followed by whitespace: the value into out and
// the byte past the whitespace after it; null for anything else. The kDirectReach bytes from p
// on, before `end`, must be readable.
[[gnu::always_inline]] inline const char* scan_short_int_at(const char* p, const char* end,
                                                            std::int64_t& out) {
    const char* const first = p;
    const char sign = *p;
    const bool negative = sign == '-';
    p += (sign == '-') | (sign == '+');
    const char* const digits = p;
    std::int64_t value = 0;
    for (;; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) break;
        // 18 bytes at most, as take_short_int: no overflow.
        if (p - first == 18) return nullptr;
        value = value * 10 + digit;
    }
    if (p == digits || !is_space_byte(static_cast<unsigned char>(*p))) return nullptr;
    out = negative ? -value : value;
    return skip_spaces(p, end);
}

// take_real's forms past a lone digit on the text from p on, as scan_short_int_at; null for
// the rarer forms that only the cursor's read takes. The 16 bytes before p must be readable.
const char* scan_real_directly(const char* p, const char* end, double& out);

// The tokens from a cursor's next one on, read straight from the text without the cursor's
// window: for records of many short tokens, where finding each through the window costs more
// than reading its value. A take reads one token and the whitespace after it; false leaves
// `at` on the token, which may be of a form only the cursor reads, or too near the end. The
// caller then reads the record again from its first token through the cursor, which meets
// the same tokens and gives the value or the message.
struct DirectText {
    const char* at = nullptr;    // the next token's first byte
    const char* last = nullptr;  // tokens past it are left to the cursor
    const char* end = nullptr;

    // Whether a token stands at `at` that may be read here.
    bool open() const { return at <= last; }

    // A lone digit, as most whole numbers of a record, coordinates and ranges' ends are.
    [[gnu::always_inline]] bool take_lone_digit(unsigned& digit) {
        digit = static_cast<unsigned char>(*at) - unsigned{'0'};
        if (digit > 9 || !is_space_byte(static_cast<unsigned char>(at[1]))) return false;
        at = skip_spaces(at + 1, end);
        return true;
    }

    [[gnu::always_inline]] bool take_int(std::int64_t& out) {
        if (at > last) return false;
        if (unsigned digit; take_lone_digit(digit)) {
            out = digit;
            return true;
        }
        const char* const after = scan_short_int_at(at, end, out);
        if (after == nullptr) return false;
        at = after;
        return true;
    }
    // take_int for a count: a negative value is left to the cursor's message.
    [[gnu::always_inline]] bool take_count(std::int64_t& out) {
        return at <= last && *at != '-' && take_int(out);
    }
    [[gnu::always_inline]] bool take_real(double& out) {
        if (at > last) return false;
        if (unsigned digit; take_lone_digit(digit)) {
            out = static_cast<double>(digit);
            return true;
        }
        const char* const after = scan_real_directly(at, end, out);
        if (after == nullptr) return false;
        at = after;
        return true;
    }
    // take_real for the n reals of a run, in one loop without a call per value: how many were
    // taken.
    std::size_t take_reals(double* out, std::size_t n);
    // A token of exactly `size` bytes (at most 8) that `matches` accepts, then whitespace.
    template <typename Matches>
    [[gnu::always_inline]] bool take_word(std::size_t size, Matches matches) {
        if (at > last || !is_space_byte(static_cast<unsigned char>(at[size])) || !matches(at)) {
            return false;
        }
        at = skip_spaces(at + size, end);
        return true;
    }
};

// Direct reads from the cursor's next token on; false when it stands too near either end of
// the text (every token is then the cursor's).
bool start_direct(const TokenCursor& cursor, DirectText& text);
// The cursor placed on the token at `at`: past the direct reads, or back on the first token of
// a record they left to it.
void resume_cursor(TokenCursor& cursor, const char* at);

// The whole of read_int and read_count: long numbers, the end of the text and the messages.
ReadResult<std::int64_t> read_int_in_full(TokenCursor& cursor, std::string_view label);
ReadResult<std::int64_t> read_count_in_full(TokenCursor& cursor, std::string_view label);

// Most whole numbers are a few digits: those are read here, without a call.
inline ReadResult<std::int64_t> read_int(TokenCursor& cursor, std::string_view label) {
    std::int64_t value;
    if (take_short_int(cursor, value)) return value;
    return read_int_in_full(cursor, label);
}
// read_int, then the value must not be negative.
inline ReadResult<std::int64_t> read_count(TokenCursor& cursor, std::string_view label) {
    if (!cursor.at_end() && cursor.next.text[0] != '-') {
        std::int64_t value;
        if (take_short_int(cursor, value)) return value;
    }
    return read_count_in_full(cursor, label);
}
ReadResult<void> expect_token(TokenCursor& cursor, std::string_view expected);
ReadResult<void> read_continuity(TokenCursor& cursor, std::string_view label);
// An unsigned number, optionally with a continuity code glued to its end ("2C0" reads as 2).
ReadResult<std::uint64_t> read_index_with_continuity(TokenCursor& cursor, std::string_view label);

namespace scanner_detail {
// Two bytes as one number, the first lowest: a code's key.
constexpr unsigned pair_key(char first, char second) {
    return static_cast<unsigned char>(first) | (unsigned{static_cast<unsigned char>(second)} << 8);
}
}  // namespace scanner_detail

// C0, C1, C2, C3, CN, G1 or G2. Inline, as shape_kind_code: every edge and shape asks.
inline bool is_continuity_code(std::string_view text) {
    if (text.size() != 2) return false;
    if (text[0] == 'C') {
        return text[1] == '0' || text[1] == '1' || text[1] == '2' || text[1] == '3' ||
               text[1] == 'N';
    }
    return text[0] == 'G' && (text[1] == '1' || text[1] == '2');
}

// Ve, Ed, Wi, Fa, Sh, So, CS and Co, the kinds in order.
inline std::optional<ShapeKind> shape_kind_code(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    using scanner_detail::pair_key;
    switch (pair_key(text[0], text[1])) {
        case pair_key('V', 'e'):
            return ShapeKind::Vertex;
        case pair_key('E', 'd'):
            return ShapeKind::Edge;
        case pair_key('W', 'i'):
            return ShapeKind::Wire;
        case pair_key('F', 'a'):
            return ShapeKind::Face;
        case pair_key('S', 'h'):
            return ShapeKind::Shell;
        case pair_key('S', 'o'):
            return ShapeKind::Solid;
        case pair_key('C', 'S'):
            return ShapeKind::CompSolid;
        case pair_key('C', 'o'):
            return ShapeKind::Compound;
        default:
            return std::nullopt;
    }
}

// The syntax of the typed reads, on a text alone (none when it is not of that form).
std::optional<double> parse_real(std::string_view text);
std::optional<std::int64_t> parse_int(std::string_view text);
// parse_unsigned for the texts past 19 digits (which may overflow) and the empty ones.
std::optional<std::uint64_t> parse_long_unsigned(std::string_view text);
// One optional "+" and one or more decimal digits, within the unsigned 64-bit range.
inline std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
    if (i == text.size() || text.size() - i > 19) return parse_long_unsigned(text);
    // 19 digits cannot overflow.
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The messages shared by every reader.
ReadError end_of_file_error(std::string_view label);
ReadError count_error(TokenLine line, std::int64_t value, std::string_view label);

}  // namespace quillmont::brep_file

template <>
struct fmt::formatter<quillmont::brep_file::TokenLine> : fmt::formatter<std::uint64_t> {
    template <typename Context>
    auto format(const quillmont::brep_file::TokenLine& line, Context& ctx) const {
        return fmt::formatter<std::uint64_t>::format(line.number(), ctx);
    }
};
