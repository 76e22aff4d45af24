#include "quillmont-brep-file/scanner.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "quillmont-brep-file/parse_number.hpp"

namespace quillmont::brep_file {

namespace {

// Whitespace is exactly space, tab, line feed, form feed and carriage return: a vertical tab
// and every non-ASCII byte belong to tokens. The cursor looks at 16 bytes at a time.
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

// One bit per byte of the 16 at `bytes`, all readable: whitespace.
unsigned space_mask16(const char* bytes) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i feed = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), feed);
    // Bytes below a space other than a line feed are rare: only then tell tab, form feed and
    // carriage return from the control bytes that belong to tokens.
    const __m128i below_space = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    if (_mm_movemask_epi8(_mm_andnot_si128(feed, below_space)) != 0) {
        space = _mm_or_si128(space, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        space = _mm_or_si128(space, _mm_cmpeq_epi8(v, _mm_set1_epi8('\f')));
        space = _mm_or_si128(space, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(space));
#else
    unsigned mask = 0;
    for (unsigned w = 0; w < 2; ++w) {
        std::uint64_t v;
        std::memcpy(&v, bytes + 8 * w, 8);
        const std::uint64_t feed = bytes_equal(v, '\n');
        std::uint64_t space = bytes_equal(v, ' ') | feed;
        const std::uint64_t low = v & 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t below_space =
            ~(v | (low + 0x6060606060606060ull)) & 0x8080808080808080ull;
        if ((below_space & ~feed) != 0)
            space |= bytes_equal(v, '\t') | bytes_equal(v, '\f') | bytes_equal(v, '\r');
        mask |= static_cast<unsigned>(gather_byte_flags(space)) << (8 * w);
    }
    return mask;
#endif
}

// The first byte from p on that is (`want_space`) or is not whitespace; `end` if none.
const char* find_byte(const char* p, const char* end, bool want_space) {
    while (end - p >= 16) {
        const unsigned mask = want_space ? space_mask16(p) : ~space_mask16(p) & 0xFFFFu;
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
    while (p != end && is_brep_space(*p) != want_space) ++p;
    return p;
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

}  // namespace

std::string_view shape_kind_name(ShapeKind kind) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "vertex", "edge", "wire", "face", "shell", "solid", "compsolid", "compound"};
    return kNames[static_cast<std::size_t>(kind) & 7u];
}

std::uint64_t TokenLine::number() const {
    if (at == nullptr) return 0;
    return 1 + static_cast<std::uint64_t>(std::count(document, at, '\n'));
}

namespace {

// The flags of the 64 bytes from `at` on, all readable.
std::uint64_t space_mask64(const char* at) {
    return static_cast<std::uint64_t>(space_mask16(at)) |
           (static_cast<std::uint64_t>(space_mask16(at + 16)) << 16) |
           (static_cast<std::uint64_t>(space_mask16(at + 32)) << 32) |
           (static_cast<std::uint64_t>(space_mask16(at + 48)) << 48);
}

}  // namespace

bool TokenCursor::slide_window() {
    if (end - window < 128) return false;
    window += 64;
    spaces = space_mask64(window);
    return true;
}

void TokenCursor::advance_past_window() {
    const char* first = scan;
    const char* last = nullptr;
    const bool in_window = window != nullptr && first - window < 64;
    if (in_window || end - first >= 64) {
        // The flags of 64 bytes at a time, kept across calls and slid along the text, find
        // the ends of most tokens without another look at their bytes.
        if (!in_window) {
            window = first;
            spaces = space_mask64(first);
        }
        auto offset = static_cast<unsigned>(first - window);
        while (true) {
            const std::uint64_t word = ~spaces >> offset;
            if (word != 0) {
                offset += static_cast<unsigned>(std::countr_zero(word));
                break;
            }
            if (!slide_window()) {
                offset = 64;
                break;
            }
            offset = 0;
        }
        if (offset == 64) {
            first = find_byte(window + 64, end, false);
        } else {
            first = window + offset;
            if (const std::uint64_t after = spaces >> offset; after != 0) {
                last = first + std::countr_zero(after);
            } else {
                while (last == nullptr && slide_window()) {
                    if (spaces != 0) last = window + std::countr_zero(spaces);
                }
                if (last == nullptr) last = find_byte(window + 64, end, true);
            }
        }
    } else if (end - first >= 32) {
        const std::uint32_t space = space_mask16(first) | (space_mask16(first + 16) << 16);
        const std::uint32_t word = ~space;
        if (word != 0) {
            const int at = std::countr_zero(word);
            first += at;
            const std::uint32_t after = space >> at;
            last = after != 0 ? first + std::countr_zero(after) : find_byte(scan + 32, end, true);
        } else {
            first = find_byte(first + 32, end, false);
        }
    } else {
        first = find_byte(first, end, false);
    }
    if (first == end) {
        next = BrepToken{};
        scan = end;
        return;
    }
    if (last == nullptr) last = find_byte(first + 1, end, true);
    next = BrepToken{std::string_view(first, static_cast<std::size_t>(last - first)),
                     TokenLine{document, first}};
    scan = last;
}

TokenCursor TokenCursor::between(const char* from, const char* to) const {
    TokenCursor cursor;
    cursor.document = document;
    cursor.scan = from;
    cursor.end = to;
    cursor.advance();
    return cursor;
}

TokenCursor tokenize_brep_text(std::string_view text) {
    TokenCursor cursor;
    cursor.document = text.data();
    cursor.scan = text.data();
    cursor.end = text.data() + text.size();
    cursor.advance();
    return cursor;
}

ReadError end_of_file_error(std::string_view label) {
    return fmt::format("line 0: the file ends where {} was expected", label);
}

ReadError count_error(TokenLine line, std::int64_t value, std::string_view label) {
    return fmt::format("line {}: {} is not a count, reading {}", line, value, label);
}

ReadResult<BrepToken> read_token(TokenCursor& cursor, std::string_view label) {
    if (cursor.at_end()) return tl::unexpected(end_of_file_error(label));
    const BrepToken token = cursor.next;
    cursor.advance();
    return token;
}

namespace {

// The whole of a decimal's text after its sign, through from_chars: the slow way, for the
// rare decimals that the one-pass scan below leaves to it.
bool parse_real_by_library(const char* body, const char* end, bool negative, double& out) {
    // from_chars reads exactly the decimal syntax (digits with at most one point and at least
    // one digit, an optional exponent with digits): any other byte stops it before the end.
    // It takes a "-" but no "+": hand it the text from the minus sign on.
    const char* first = negative ? body - 1 : body;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, end, value, std::chars_format::general);
    if (ptr != end) return false;
    if (ec == std::errc::result_out_of_range) {
        const std::string_view digits(body, static_cast<std::size_t>(end - body));
        const double magnitude =
            decimal_overflows(digits) ? std::numeric_limits<double>::infinity() : 0.0;
        out = negative ? -magnitude : magnitude;
        return true;
    }
    if (ec != std::errc()) return false;
    out = value;
    return true;
}

constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The digits from p on (at most to `end`) appended to w; where they stop. Eight bytes at a
// time while the bytes up to `readable` may be looked at, which may run past the text: a run
// shorter than eight is moved to the top bytes, zeros before it, and converted at once. A
// byte at `end` before `readable` is not a digit (a token ends at whitespace), so no run
// passes `end`.
inline const char* take_digits(const char* p, const char* end, const char* readable,
                               std::uint64_t& w) {
    while (readable - p >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        const std::uint64_t flags = non_digit_bytes(bytes);
        const std::size_t run =
            flags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
        if (run == 8) {
            w = w * 100000000 + eight_digits_value(bytes);
            p += 8;
            continue;
        }
        if (run != 0) {
            bytes = (bytes << (8 * (8 - run))) | (0x3030303030303030ull >> (8 * run));
            w = w * kTens[run] + eight_digits_value(bytes);
            p += run;
        }
        return p;
    }
    for (; p != end && is_digit(*p); ++p) w = w * 10 + static_cast<unsigned>(*p - '0');
    return p;
}

#if defined(__SSE2__) && defined(__x86_64__)
// 10^0 .. 10^16.
constexpr std::uint64_t kWideTens[] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000,
                                       10000000000000000};

// Sixteen zero bytes, then sixteen of all ones: from kRunMask + n, the mask that clears the
// first 16 - n bytes of 16.
constexpr unsigned char kRunMask[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The run of up to 16 digits from p on appended to w; how many there were. The 16 bytes from
// p on and the 16 before p must be readable. The run is read again from the 16 bytes that end
// where it ends, the bytes before it cleared, so its digits stand as one 16-digit number.
[[gnu::always_inline]] inline unsigned take_sixteen_digits(const char* p, std::uint64_t& w) {
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i t = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const auto digits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t)));
    // 0 to 16: the bit past the mask, set, spares the test for none.
    const auto run = static_cast<unsigned>(std::countr_zero(~digits | 0x10000u));
    if (run == 0) return 0;
    const __m128i d = _mm_and_si128(
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + run - 16)), zero),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRunMask + run)));
    // Pairs, fours, eights of digits: each step multiplies the first by a power of ten.
    const __m128i none = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, none), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(d, none), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    w = w * kWideTens[run] + (both & 0xFFFFFFFFu) * 100000000 + (both >> 32);
    return run;
}
#endif

// The value of a real's text; false when the text is not one. The bytes up to `readable` may
// be looked at past the text's end. A plain flag and an out value: an optional's flag byte,
// stored and then loaded with the value, stalls the load.
bool scan_real_in_full(std::string_view text, const char* readable, double& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* const body = p;
    if (p == end) return false;
    if (!is_digit(*p) && *p != '.') {
        const std::string_view word(body, static_cast<std::size_t>(end - body));
        if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
            out = negative ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
            return true;
        }
        if (equals_ignoring_case(word, "nan")) {
            out = negative ? -std::numeric_limits<double>::quiet_NaN()
                           : std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return false;
    }

    // One pass over the decimal: its digits from the first that is not 0 into w, its power of
    // ten into q. Past 19 such digits w wraps; the count sends those to the library.
    std::uint64_t w = 0;
    const char* const integer_start = p;
    while (p != end && *p == '0') ++p;
    const char* significant_start = p;
    for (; p != end && is_digit(*p); ++p) w = w * 10 + static_cast<unsigned>(*p - '0');
    const std::int64_t integer_digits = p - integer_start;
    std::int64_t significant = p - significant_start;
    std::int64_t fraction_digits = 0;
    if (p != end && *p == '.') {
        const char* const fraction_start = ++p;
        if (significant == 0) {
            while (end - p >= 8) {
                std::uint64_t bytes;
                std::memcpy(&bytes, p, 8);
                if (bytes != 0x3030303030303030ull) break;
                p += 8;
            }
            while (p != end && *p == '0') ++p;
        }
        significant_start = p;
        p = take_digits(p, end, readable, w);
        significant += p - significant_start;
        fraction_digits = p - fraction_start;
    }
    if (integer_digits == 0 && fraction_digits == 0) return false;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == end) return false;
        for (; p != end && is_digit(*p); ++p) {
            // Far past every double's range either way; the cap keeps the sum in range.
            if (exponent < 0x10000000) exponent = exponent * 10 + (*p - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (p != end) return false;
    double value;
    if (significant > 19 || !decimal_to_double(w, exponent - fraction_digits, value)) {
        return parse_real_by_library(body, end, negative, out);
    }
    out = negative ? -value : value;
    return true;
}

// scan_real_in_full for the decimals writers give, at most 19 digits in all and an exponent
// of at most four: one pass takes the digits into w and the power of ten. Every other text
// goes to scan_real_in_full from its start.
// The bytes from `readable_from` up to `readable` may be looked at, around the text.
[[gnu::always_inline]] inline bool scan_real(std::string_view text, const char* readable_from,
                                             const char* readable, double& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p == end) return false;
    const char sign = *p;
    const bool negative = sign == '-';
    p += (sign == '-') | (sign == '+');
    const char* const digits = p;
    // Past 19 digits w wraps: the count sends those texts to the full scan.
    std::uint64_t w = 0;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (digit > 9) break;
        w = w * 10 + digit;
    }
    std::int64_t count = p - digits;
    std::int64_t fraction_digits = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
#if defined(__SSE2__) && defined(__x86_64__)
        if (readable - p >= 16 && p - readable_from >= 16) {
            const unsigned run = take_sixteen_digits(p, w);
            p += run;
            // Past 16 fraction digits a writer gives one or two more: a byte loop, which keeps
            // w out of memory. Longer runs pass 19 digits and go to the full scan.
            if (run == 16) {
                for (; p != end; ++p) {
                    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
                    if (digit > 9) break;
                    w = w * 10 + digit;
                }
            }
        } else {
            p = take_digits(p, end, readable, w);
        }
#else
        p = take_digits(p, end, readable, w);
#endif
        fraction_digits = p - fraction;
        count += fraction_digits;
    }
    if (count == 0 || count > 19) return scan_real_in_full(text, readable, out);
    std::int64_t exponent = 0;
    if (p != end) {
        if (*p != 'e' && *p != 'E') return false;
        ++p;
        const bool exponent_negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        const char* const exponent_digits = p;
        for (; p != end && p - exponent_digits < 5; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9) break;
            exponent = exponent * 10 + digit;
        }
        if (p - exponent_digits == 5) return scan_real_in_full(text, readable, out);
        if (p != end || p == exponent_digits) return false;
        if (exponent_negative) exponent = -exponent;
    }
    double value;
    if (!decimal_to_double(w, exponent - fraction_digits, value)) {
        return scan_real_in_full(text, readable, out);
    }
    out = negative ? -value : value;
    return true;
}

}  // namespace

std::optional<double> parse_real(std::string_view text) {
    double value;
    if (!scan_real(text, text.data(), text.data() + text.size(), value)) return std::nullopt;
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

std::optional<std::uint64_t> parse_long_unsigned(std::string_view text) {
    const std::size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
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

namespace {

// Runs of values this long are read from the text directly, without the cursor's window: a
// shorter run would not pay for placing the cursor again after it.
constexpr std::size_t kDirectRun = 4;

#if defined(__SSE2__) && defined(__x86_64__)
// scan_real's one-pass forms on the text from p on, where no token has been cut yet: the real
// is the token when whitespace follows it. Its value into out and the byte past the whitespace
// after it; null for anything else, which the caller then reads through the cursor. The
// kDirectReach bytes from p on, before `end`, and the 16 before p must be readable.
[[gnu::always_inline]] inline const char* scan_real_at(const char* p, const char* end,
                                                       double& out) {
    // A lone digit, as most coordinates of placements are. The byte after it is asked first:
    // for a longer real that one test is all.
    if (is_space_byte(static_cast<unsigned char>(p[1]))) {
        if (const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'}; digit <= 9) {
            out = static_cast<double>(digit);
            return skip_spaces(p + 1, end);
        }
    }
    const char sign = *p;
    const bool negative = sign == '-';
    p += (sign == '-') | (sign == '+');
    std::uint64_t w = 0;
    // The caps keep every look within kDirectReach; a text past them is the full scan's.
    std::int64_t count = 0;
    for (;; ++count) {
        const unsigned digit = static_cast<unsigned char>(p[count]) - unsigned{'0'};
        if (digit > 9) break;
        if (count == 19) return nullptr;
        w = w * 10 + digit;
    }
    p += count;
    std::int64_t fraction_digits = 0;
    if (*p == '.') {
        const char* const fraction = ++p;
        const unsigned run = take_sixteen_digits(p, w);
        p += run;
        if (run == 16) {
            for (int k = 0; k < 3; ++k, ++p) {
                const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
                if (digit > 9) break;
                w = w * 10 + digit;
            }
        }
        fraction_digits = p - fraction;
        count += fraction_digits;
    }
    if (count == 0 || count > 19) return nullptr;
    std::int64_t exponent = 0;
    if ((*p | 0x20) == 'e') {
        ++p;
        const bool exponent_negative = *p == '-';
        p += (*p == '-') | (*p == '+');
        const char* const exponent_digits = p;
        for (; p - exponent_digits < 5; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9) break;
            exponent = exponent * 10 + digit;
        }
        if (p == exponent_digits || p - exponent_digits == 5) return nullptr;
        if (exponent_negative) exponent = -exponent;
    }
    if (!is_space_byte(static_cast<unsigned char>(*p))) return nullptr;
    double value;
    if (!decimal_to_double(w, exponent - fraction_digits, value)) return nullptr;
    out = negative ? -value : value;
    return skip_spaces(p, end);
}
#endif

// The first of n values read straight from the text by scan_at, each up to the whitespace
// after it: how many. The cursor is placed again on the token after the last, or on the first
// that scan_at leaves to the cursor's own reads.
template <typename T, typename ScanAt>
[[gnu::always_inline]] inline std::size_t take_directly(TokenCursor& cursor, T* out, std::size_t n,
                                                        ScanAt scan_at) {
    if (n < kDirectRun || cursor.at_end()) return 0;
    const char* p = cursor.next.text.data();
    const char* const end = cursor.end;
    if (end - p < kDirectReach || p - cursor.document < 16) return 0;
    // Every value starting at or before `last` is read within the stretch.
    const char* const last = end - kDirectReach;
    std::size_t i = 0;
    while (i < n && p <= last) {
        const char* const after = scan_at(p, end, out[i]);
        if (after == nullptr) break;
        p = after;
        ++i;
    }
    if (i != 0) {
        cursor.scan = p;
        cursor.advance();
    }
    return i;
}

}  // namespace

const char* skip_space_run(const char* p, const char* end) {
    return find_byte(p, end, false);
}

const char* scan_real_directly(const char* p, const char* end, double& out) {
#if defined(__SSE2__) && defined(__x86_64__)
    return scan_real_at(p, end, out);
#else
    (void)p;
    (void)end;
    (void)out;
    return nullptr;
#endif
}

std::size_t DirectText::take_reals(double* out, std::size_t n) {
#if defined(__SSE2__) && defined(__x86_64__)
    const char* p = at;
    std::size_t i = 0;
    for (; i < n && p <= last; ++i) {
        const char* const after = scan_real_at(p, end, out[i]);
        if (after == nullptr) break;
        p = after;
    }
    at = p;
    return i;
#else
    std::size_t i = 0;
    while (i < n && take_real(out[i])) ++i;
    return i;
#endif
}

bool start_direct(const TokenCursor& cursor, DirectText& text) {
    if (cursor.at_end()) return false;
    const char* const at = cursor.next.text.data();
    if (cursor.end - at < kDirectReach || at - cursor.document < 16) return false;
    text = DirectText{at, cursor.end - kDirectReach, cursor.end};
    return true;
}

void resume_cursor(TokenCursor& cursor, const char* at) {
    // A record read again starts before where the cursor last looked, maybe before its
    // window, which may have slid past the start of the token it found there.
    if (cursor.window != nullptr && at < cursor.window) cursor.window = nullptr;
    cursor.scan = at;
    cursor.advance();
}

bool take_scanned_real(TokenCursor& cursor, double& out) {
    if (cursor.at_end() || !scan_real(cursor.next.text, cursor.document, cursor.end, out)) {
        return false;
    }
    cursor.advance();
    return true;
}

std::size_t take_reals(TokenCursor& cursor, double* out, std::size_t n) {
#if defined(__SSE2__) && defined(__x86_64__)
    std::size_t i = take_directly(cursor, out, n, [](const char* p, const char* end, double& v) {
        return scan_real_at(p, end, v);
    });
#else
    std::size_t i = 0;
#endif
    for (; i < n; ++i) {
        const std::string_view text = cursor.next.text;
        if (text.size() == 1 && is_digit(text[0])) {
            out[i] = static_cast<double>(text[0] - '0');
        } else if (cursor.at_end() || !scan_real(text, cursor.document, cursor.end, out[i])) {
            return i;
        }
        cursor.advance();
    }
    return n;
}

std::size_t take_short_ints(TokenCursor& cursor, std::int64_t* out, std::size_t n) {
    std::size_t i =
        take_directly(cursor, out, n, [](const char* p, const char* end, std::int64_t& v) {
            return scan_short_int_at(p, end, v);
        });
    for (; i < n && take_short_int(cursor, out[i]); ++i) {
    }
    return i;
}

bool take_several_digit_int(TokenCursor& cursor, std::int64_t& out) {
    const std::string_view text = cursor.next.text;
    if (text.empty() || text.size() > 18) return false;
    const bool negative = text[0] == '-';
    std::size_t i = (negative || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit > 9) return false;
        value = value * 10 + digit;
    }
    out = negative ? -value : value;
    cursor.advance();
    return true;
}

ReadError real_error(const TokenCursor& cursor, std::string_view label) {
    if (cursor.at_end()) return end_of_file_error(label);
    return fmt::format("line {}: `{}` is not a number, reading {}", cursor.next.line,
                       cursor.next.text, label);
}

ReadResult<double> read_real(TokenCursor& cursor, std::string_view label) {
    double value;
    if (take_real(cursor, value)) return value;
    ReadError error = real_error(cursor, label);
    if (!cursor.at_end()) cursor.advance();
    return tl::unexpected(std::move(error));
}

ReadResult<std::int64_t> read_int_in_full(TokenCursor& cursor, std::string_view label) {
    if (cursor.at_end()) return tl::unexpected(end_of_file_error(label));
    const BrepToken token = cursor.next;
    cursor.advance();
    if (auto value = parse_int(token.text)) return *value;
    return tl::unexpected(fmt::format("line {}: `{}` is not a whole number, reading {}", token.line,
                                      token.text, label));
}

ReadResult<std::int64_t> read_count_in_full(TokenCursor& cursor, std::string_view label) {
    const TokenLine line = cursor.next_line();
    auto value = read_int_in_full(cursor, label);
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

ReadResult<void> read_continuity(TokenCursor& cursor, std::string_view label) {
    auto token = read_token(cursor, label);
    if (!token) return tl::unexpected(std::move(token.error()));
    if (is_continuity_code(token->text)) return {};
    return tl::unexpected(fmt::format("line {}: `{}` is not a continuity, reading {}", token->line,
                                      token->text, label));
}

ReadResult<std::uint64_t> read_index_with_continuity(TokenCursor& cursor, std::string_view label) {
    if (std::int64_t value;
        !cursor.at_end() && cursor.next.text[0] != '-' && take_short_int(cursor, value)) {
        return static_cast<std::uint64_t>(value);
    }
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

}  // namespace quillmont::brep_file
