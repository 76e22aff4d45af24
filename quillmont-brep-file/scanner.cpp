#include "quillmont-brep-file/scanner.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

namespace quillmont::brep_file {

namespace {

// Whitespace is exactly space, tab, line feed, form feed and carriage return: a vertical tab
// and every non-ASCII byte belong to tokens. The tokenizer reads it a word at a time.
static_assert(std::endian::native == std::endian::little, "the word tricks read bytes in order");

#if !defined(__SSE2__)
// Per byte of a word, bit 7: the byte equals c.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (0x0101010101010101ull * c);
    return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & 0x8080808080808080ull;
}

// Bit 7 of each byte to bits 0..7, the first byte lowest.
constexpr std::uint64_t gather_byte_flags(std::uint64_t flags) {
    return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}
#endif

// One bit per byte of up to 64 bytes: whitespace, and line feeds. Bytes past the text count
// as spaces.
struct BlockMasks {
    std::uint64_t space = 0;
    std::uint64_t line_feed = 0;
};

BlockMasks block_masks(const char* bytes, std::size_t n) {
    char padded[64];
    if (n < 64) {
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, bytes, n);
        bytes = padded;
    }
    BlockMasks m;
#if defined(__SSE2__)
    for (unsigned w = 0; w < 4; ++w) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * w));
        const __m128i feed = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
        __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), feed);
        // Bytes below a space other than a line feed are rare: only then tell tab, form feed
        // and carriage return from the control bytes that belong to tokens.
        const __m128i below_space =
            _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
        if (_mm_movemask_epi8(_mm_andnot_si128(feed, below_space)) != 0) {
            space = _mm_or_si128(space, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
            space = _mm_or_si128(space, _mm_cmpeq_epi8(v, _mm_set1_epi8('\f')));
            space = _mm_or_si128(space, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        }
        m.space |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(space)))
                   << (16 * w);
        m.line_feed |=
            static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(feed)))
            << (16 * w);
    }
#else
    for (unsigned w = 0; w < 8; ++w) {
        std::uint64_t v;
        std::memcpy(&v, bytes + 8 * w, 8);
        const std::uint64_t feed = bytes_equal(v, '\n');
        std::uint64_t space = bytes_equal(v, ' ') | feed;
        const std::uint64_t low = v & 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t below_space =
            ~(v | (low + 0x6060606060606060ull)) & 0x8080808080808080ull;
        if ((below_space & ~feed) != 0)
            space |= bytes_equal(v, '\t') | bytes_equal(v, '\f') | bytes_equal(v, '\r');
        m.space |= gather_byte_flags(space) << (8 * w);
        m.line_feed |= gather_byte_flags(feed) << (8 * w);
    }
#endif
    return m;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

// A decimal that from_chars reports out of range: its order of magnitude tells an overflow
// (an infinity) from an underflow (zero). `digits` is the text after the sign.
bool decimal_overflows(std::string_view digits) {
    std::size_t i = 0;
    std::int64_t int_significant = 0;  // integer digits after leading zeros
    std::int64_t leading_fraction_zeros = 0;
    bool seen_nonzero = false;
    for (; i < digits.size() && is_digit(digits[i]); ++i) {
        if (digits[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++int_significant;
    }
    if (i < digits.size() && digits[i] == '.') {
        for (++i; i < digits.size() && is_digit(digits[i]); ++i) {
            if (!seen_nonzero && digits[i] == '0')
                ++leading_fraction_zeros;
            else
                seen_nonzero = true;
        }
    }
    std::int64_t exponent = 0;
    if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
            negative = digits[i++] == '-';
        for (; i < digits.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (digits[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    const std::int64_t magnitude =
        (int_significant > 0 ? int_significant - 1 : -(leading_fraction_zeros + 1)) + exponent;
    return magnitude > 0;
}

// The exact double of a decimal w · 10^e with w < 10^19, when a few integer steps settle it
// (|e| ≤ 19; almost every real of a file), or none. Beyond that from_chars decides.
namespace exact_real {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kPow10[20] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};
constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;

// (q + f) · 2^scale rounded to nearest, ties to even, where q ≥ 2^53 and f in [0, 1) is
// nonzero exactly when `sticky`. The result is a normal double for every caller here.
double round_scaled(std::uint64_t q, bool sticky, int scale) {
    const int shift = 64 - std::countl_zero(q) - 53;
    std::uint64_t mantissa = q >> shift;
    const std::uint64_t rest = q & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), shift + scale);
}

std::optional<double> value(std::uint64_t w, std::int64_t e) {
    if (w == 0) return 0.0;
    if (e >= 0) {
        if (e > 19) return std::nullopt;
        if (w <= kExactInDouble && e <= 22) {
            // Both factors are doubles exactly: one rounding, the right one.
            return static_cast<double>(w) * kPow10Double[e];
        }
        const Wide p = static_cast<Wide>(w) * kPow10[e];
        const auto high = static_cast<std::uint64_t>(p >> 64);
        if (high == 0) {
            const auto low = static_cast<std::uint64_t>(p);
            if (low <= kExactInDouble) return static_cast<double>(low);
            return round_scaled(low, false, 0);
        }
        const int drop = 64 - std::countl_zero(high);
        const auto top = static_cast<std::uint64_t>(p >> drop);
        const bool sticky = (p & ((static_cast<Wide>(1) << drop) - 1)) != 0;
        return round_scaled(top, sticky, drop);
    }
    if (e < -19) return std::nullopt;
    const auto k = static_cast<int>(-e);
    if (w <= kExactInDouble) return static_cast<double>(w) / kPow10Double[k];
    // w / 10^k from one 128-by-64-bit division: w shifted to the top of a word and by the
    // divisor's width less one keeps the quotient in (2^62, 2^64), and the remainder tells
    // whether anything is left below it.
    const std::uint64_t d = kPow10[k];
    const int lz = std::countl_zero(w);
    const int width = 64 - std::countl_zero(d);
    const Wide n = static_cast<Wide>(w << lz) << (width - 1);
    const auto q = static_cast<std::uint64_t>(n / d);
    const bool sticky = static_cast<std::uint64_t>(n % d) != 0;
    return round_scaled(q, sticky, -(lz + width - 1));
}

// The decimal syntax from_chars reads, from the first digit or point to the end of `text`:
// digits, at most one point, at least one digit, then "e" or "E", an optional sign and at
// least one digit. Anything else, or more than 19 significant digits, is left to from_chars.
std::optional<double> parse(const char* p, const char* end) {
    std::uint64_t w = 0;
    int significant = 0;
    std::int64_t scale = 0;  // the power of ten of the last digit taken into w
    bool any_digit = false;
    for (; p != end && is_digit(*p); ++p) {
        any_digit = true;
        if (w == 0 && *p == '0') continue;
        if (++significant > 19) return std::nullopt;
        w = w * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p != end && *p == '.') {
        for (++p; p != end && is_digit(*p); ++p) {
            any_digit = true;
            --scale;
            if (w == 0 && *p == '0') continue;
            if (++significant > 19) return std::nullopt;
            w = w * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    if (!any_digit) return std::nullopt;
    if (p != end) {
        if (*p != 'e' && *p != 'E') return std::nullopt;
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        if (p == end) return std::nullopt;
        int exponent = 0;
        for (; p != end; ++p) {
            if (!is_digit(*p) || exponent > 1000) return std::nullopt;
            exponent = exponent * 10 + (*p - '0');
        }
        scale += negative ? -exponent : exponent;
    }
    return value(w, scale);
}

}  // namespace exact_real

}  // namespace

std::string_view shape_kind_name(ShapeKind kind) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "vertex", "edge", "wire", "face", "shell", "solid", "compsolid", "compound"};
    return kNames[static_cast<std::size_t>(kind) & 7u];
}

TokenCursor tokenize_brep_text(std::string_view text) {
    auto list = std::make_shared<std::vector<BrepToken>>();
    std::vector<BrepToken>& tokens = *list;
    // Tokens with their separators rarely take fewer than six bytes (triangle node numbers
    // do); growing past this copies the list once or twice.
    tokens.reserve(text.size() / 6 + 1);
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::uint64_t line = 1;
    std::uint64_t before = 1;  // bit 0: the byte before the block is whitespace
    std::size_t ended = 0;     // tokens whose end is known
    // A block's starts and ends alternate with those around it, so the k-th end found closes
    // the k-th token begun: no per-token branch on where a token stops.
    for (std::size_t block = 0; block < size; block += 64) {
        const BlockMasks m = block_masks(data + block, std::min<std::size_t>(64, size - block));
        const std::uint64_t follows_space = (m.space << 1) | before;
        before = m.space >> 63;
        std::uint64_t starts = ~m.space & follows_space;
        std::uint64_t ends = m.space & ~follows_space;
        std::uint64_t feeds = m.line_feed;
        while (starts != 0) {
            const auto at = static_cast<unsigned>(std::countr_zero(starts));
            starts &= starts - 1;
            // Line feeds are few: step over those before the token one by one.
            while (feeds != 0 && static_cast<unsigned>(std::countr_zero(feeds)) < at) {
                ++line;
                feeds &= feeds - 1;
            }
            tokens.push_back({std::string_view(data + block + at, 0), line});
        }
        while (ends != 0) {
            const auto at = static_cast<unsigned>(std::countr_zero(ends));
            ends &= ends - 1;
            BrepToken& token = tokens[ended++];
            token.text = std::string_view(
                token.text.data(), static_cast<std::size_t>(data + block + at - token.text.data()));
        }
        for (; feeds != 0; feeds &= feeds - 1) ++line;
    }
    if (ended < tokens.size()) {
        BrepToken& token = tokens[ended];
        token.text = std::string_view(token.text.data(),
                                      static_cast<std::size_t>(data + size - token.text.data()));
    }
    TokenCursor cursor;
    cursor.tokens = tokens;
    cursor.storage = std::move(list);
    return cursor;
}

ReadError end_of_file_error(std::string_view label) {
    return fmt::format("line 0: the file ends where {} was expected", label);
}

ReadError count_error(std::uint64_t line, std::int64_t value, std::string_view label) {
    return fmt::format("line {}: {} is not a count, reading {}", line, value, label);
}

ReadResult<BrepToken> read_token(TokenCursor& cursor, std::string_view label) {
    if (cursor.at_end()) return tl::unexpected(end_of_file_error(label));
    return cursor.tokens[cursor.position++];
}

std::optional<double> parse_real(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* const body = p;
    if (p == end) return std::nullopt;
    if (!is_digit(*p) && *p != '.') {
        const std::string_view word(body, static_cast<std::size_t>(end - body));
        if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        if (equals_ignoring_case(word, "nan")) {
            return negative ? -std::numeric_limits<double>::quiet_NaN()
                            : std::numeric_limits<double>::quiet_NaN();
        }
        return std::nullopt;
    }

    // From here the text starts with a digit or a point, and from_chars reads exactly the
    // decimal syntax (digits with at most one point and at least one digit, an optional
    // exponent with digits): any other byte stops it before the end. It takes a "-" but no
    // "+": hand it the text from the minus sign on.
    if (const auto exact = exact_real::parse(body, end)) return negative ? -*exact : *exact;
    const char* first = negative ? body - 1 : body;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, end, value, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const std::string_view digits(body, static_cast<std::size_t>(end - body));
        const double magnitude =
            decimal_overflows(digits) ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_int(std::string_view text) {
    // Up to 18 digits cannot overflow: the common case needs no library call.
    if (!text.empty() && text.size() <= 18) {
        std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (i == text.size()) return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t j = i; j < text.size(); ++j) {
            if (!is_digit(text[j])) return std::nullopt;
            value = value * 10 + (text[j] - '0');
        }
        return text[0] == '-' ? -value : value;
    }
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    else if (i < text.size() && text[i] == '-')
        ++i;
    if (i == text.size()) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (!is_digit(text[j])) return std::nullopt;
    }
    const char* first = (text[0] == '+') ? text.data() + 1 : text.data();
    const char* last = text.data() + text.size();
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (!is_digit(text[j])) return std::nullopt;
    }
    const char* last = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

ReadResult<double> read_real(TokenCursor& cursor, std::string_view label) {
    if (cursor.at_end()) return tl::unexpected(end_of_file_error(label));
    const BrepToken& token = cursor.tokens[cursor.position++];
    if (auto value = parse_real(token.text)) return *value;
    return tl::unexpected(
        fmt::format("line {}: `{}` is not a number, reading {}", token.line, token.text, label));
}

ReadResult<std::int64_t> read_int(TokenCursor& cursor, std::string_view label) {
    if (cursor.at_end()) return tl::unexpected(end_of_file_error(label));
    const BrepToken& token = cursor.tokens[cursor.position++];
    if (auto value = parse_int(token.text)) return *value;
    return tl::unexpected(fmt::format("line {}: `{}` is not a whole number, reading {}", token.line,
                                      token.text, label));
}

ReadResult<std::int64_t> read_count(TokenCursor& cursor, std::string_view label) {
    const std::uint64_t line = cursor.next_line();
    auto value = read_int(cursor, label);
    if (value && *value < 0) return tl::unexpected(count_error(line, *value, label));
    return value;
}

ReadResult<void> expect_token(TokenCursor& cursor, std::string_view expected) {
    auto token = read_token(cursor, expected);
    if (!token) return tl::unexpected(std::move(token.error()));
    if (token->text == expected) return {};
    return tl::unexpected(
        fmt::format("line {}: expected `{}`, found `{}`", token->line, expected, token->text));
}

bool is_continuity_code(std::string_view text) {
    if (text.size() != 2) return false;
    if (text[0] == 'C') {
        return text[1] == '0' || text[1] == '1' || text[1] == '2' || text[1] == '3' ||
               text[1] == 'N';
    }
    return text[0] == 'G' && (text[1] == '1' || text[1] == '2');
}

ReadResult<void> read_continuity(TokenCursor& cursor, std::string_view label) {
    auto token = read_token(cursor, label);
    if (!token) return tl::unexpected(std::move(token.error()));
    if (is_continuity_code(token->text)) return {};
    return tl::unexpected(fmt::format("line {}: `{}` is not a continuity, reading {}", token->line,
                                      token->text, label));
}

ReadResult<std::uint64_t> read_index_with_continuity(TokenCursor& cursor, std::string_view label) {
    auto token = read_token(cursor, label);
    if (!token) return tl::unexpected(std::move(token.error()));
    std::string_view number = token->text;
    if (number.size() > 1 && is_continuity_code(number.substr(number.size() - 2))) {
        number.remove_suffix(2);
    }
    if (auto value = parse_unsigned(number)) return *value;
    return tl::unexpected(fmt::format("line {}: `{}` is not a whole number, reading {}",
                                      token->line, token->text, label));
}

std::optional<ShapeKind> shape_kind_code(std::string_view text) {
    static constexpr std::array<std::string_view, 8> kCodes = {"Ve", "Ed", "Wi", "Fa",
                                                               "Sh", "So", "CS", "Co"};
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (text == kCodes[i]) return static_cast<ShapeKind>(i);
    }
    return std::nullopt;
}

}  // namespace quillmont::brep_file
