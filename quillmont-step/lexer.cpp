/*
 * Splits exchange-file text into tokens by the class of the first byte. The inline `next()` takes
 * punctuation at the position itself and hands the rest to `next_slow`, which skips blanks and
 * comments and dispatches to the reader for that class. A reader moves `pos_` only once its token
 * is complete; `fail()` records the kind and byte range of a fault and sets `pos_` to its start,
 * and `error()` later turns that record into a message. Token texts are views into the input, so
 * the input has to outlive them.
 */
#include "quillmont-step/lexer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quillmont-step/quote.hpp"

namespace quillmont::step {

namespace {

// Bytes that may continue an identifier. A hyphen is among them, so "ISO-10303-21" is one token.
// '!' and '&' can begin an identifier but not continue one: "A!B" reads as "A" and then "!B".
constexpr std::array<bool, 256> kIdentRest = [] {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    t['_'] = true;
    t['-'] = true;
    return t;
}();

// One comparison covers both ends of the range: bytes below '0' wrap to large values, so '/' gives
// 255 and ':' gives 10, and both fail the test.
bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Exponent digits accumulate up to past this bound and no further: no text is long enough for
// its count of fraction digits to offset such an exponent, and the sums with it stay in 64 bits.
constexpr std::int64_t kExponentCap = 100'000'000'000'000'000;

// The largest exponent still extended is just under 10^17, so the result stays below 10^18 and
// cannot overflow. Further digits are dropped, but the caller still steps over them.
std::int64_t add_exponent_digit(std::int64_t exponent, char digit) {
    return exponent < kExponentCap ? exponent * 10 + (digit - '0') : exponent;
}

}  // namespace

bool StepLexer::next_slow(StepToken& token) {
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    // Blanks and comments may alternate in any number, so after each comment the blank skip starts
    // over.
    for (;;) {
        while (i < n && cls(p[i]) == Blank) ++i;
        // A slash without a star after it leaves the loop and ends as a byte fault in the switch,
        // because its class is Other.
        if (i + 1 < n && p[i] == '/' && p[i + 1] == '*') {
            const std::size_t close = comment_end(i);
            if (close == std::string_view::npos) return fail(Fault::Comment, i, i + 2);
            i = close + 2;
            continue;
        }
        break;
    }
    // The position stays at the end, so calling again yields Eof again.
    if (i >= n) {
        pos_ = n;
        token.kind = TokenKind::Eof;
        return true;
    }
    switch (cls(p[i])) {
        // Reached only when blanks or comments came before the punctuation; `next()` handles it
        // otherwise.
        case Punct:
            token.kind = kPunct[static_cast<unsigned char>(p[i])];
            pos_ = i + 1;
            return true;
        case Number:
            return lex_number(i, token);
        case IdentStart: {
            std::size_t j = i + 1;
            while (j < n && kIdentRest[static_cast<unsigned char>(p[j])]) ++j;
            token.kind = TokenKind::Ident;
            token.text = std::string_view(p + i, j - i);
            pos_ = j;
            return true;
        }
        case Quote: {
            const std::size_t close = string_end(i);
            if (close == std::string_view::npos) return fail(Fault::String, i, n);
            token.kind = TokenKind::Str;
            // The outer apostrophes are left out, and '' gives an empty text.
            token.text = std::string_view(p + i + 1, close - i - 1);
            pos_ = close + 1;
            return true;
        }
        case HashSign:
            return lex_hash(i, token);
        case Dot:
        // Both forms end at the next byte equal to their opening one, and what lies between is not
        // checked: .T. gives the text T. Since a dot lands here, a number has to begin with a
        // digit or a sign; ".5" is not read as a real.
        case DQuote: {
            const bool dot = p[i] == '.';
            // When the opening byte is the last of the text the length is 0 and memchr finds
            // nothing, which gives the unterminated fault.
            const void* close = std::memchr(p + i + 1, p[i], n - i - 1);
            if (close == nullptr) return fail(dot ? Fault::Dotted : Fault::Binary, i, n);
            const auto end = static_cast<std::size_t>(static_cast<const char*>(close) - p);
            token.kind = dot ? TokenKind::Dotted : TokenKind::Binary;
            token.text = std::string_view(p + i + 1, end - i - 1);
            pos_ = end + 1;
            return true;
        }
        default:
            return fail(Fault::Byte, i, i + 1);
    }
}

bool StepLexer::skip_export_list() {
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    for (;;) {
        while (i < n && cls(p[i]) == Blank) ++i;
        // The comment test has to come before the list test, since both begin with a slash.
        if (i + 1 < n && p[i] == '/' && p[i + 1] == '*') {
            const std::size_t close = comment_end(i);
            if (close == std::string_view::npos) return fail(Fault::Comment, i, i + 2);
            i = close + 2;
            continue;
        }
        break;
    }
    // The position is left where it was, so the next token read passes over the same blanks and
    // comments again.
    if (i >= n || p[i] != '/') return true;
    // Instance names, commas and blanks only: the first slash after it closes the list.
    const void* close = std::memchr(p + i + 1, '/', n - i - 1);
    if (close == nullptr) return fail(Fault::Byte, i, i + 1);
    pos_ = static_cast<std::size_t>(static_cast<const char*>(close) - p) + 1;
    return true;
}

// `name` may wrap during the scan of a very long run. That is harmless for an unsigned type,
// because such runs go to `lex_long_hash`, which computes the value afresh.
bool StepLexer::lex_hash(std::size_t start, StepToken& token) {
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    std::size_t j = start + 1;
    std::uint64_t name = 0;
    while (j < n && is_digit(p[j])) name = name * 10 + static_cast<unsigned>(p[j++] - '0');
    if (j == start + 1) return fail(Fault::HashDigits, start, j);
    // Up to 19 digits always fit in 64 bits; longer runs are read again with care.
    if (j - start - 1 > 19) return lex_long_hash(start, j, token);
    token.kind = TokenKind::Hash;
    token.name = name;
    pos_ = j;
    return true;
}

// Called with `start` on a sign or digit. One pass gathers the digits of both parts into
// `mantissa` and counts those after the point, so -12.50E1 has mantissa 1250, two fraction digits
// and exponent 1: 1250 / 10 = 125, then negated. Without a point or exponent letter the token is
// an Int.
bool StepLexer::lex_number(std::size_t start, StepToken& token) {
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    const bool negative = p[start] == '-';
    // The bool adds 1 when there is a sign of either kind.
    std::size_t j = start + (p[start] == '+' || negative);
    // Leading zeros are skipped; the significant digits that follow are accumulated as they
    // come. More than 19 of them may not fit in 64 bits: the mantissa is then not used.
    std::uint64_t mantissa = 0;
    const std::size_t int_start = j;
    while (j < n && p[j] == '0') ++j;
    const std::size_t int_significant = j;
    while (j < n && is_digit(p[j])) mantissa = mantissa * 10 + static_cast<unsigned>(p[j++] - '0');
    // Counts leading zeros too, so that "0" has a digit although it has no significant one. For
    // "007" this is 3 while `significant` is 1.
    const std::size_t int_digits = j - int_start;
    std::size_t significant = j - int_significant;
    const bool point = j < n && p[j] == '.';
    const bool exponent_letter = j < n && (p[j] == 'e' || p[j] == 'E');
    if (!point && !exponent_letter) {
        // A lone sign has no digits. Above 19 significant digits the mantissa may have wrapped, so
        // it must be rejected before the comparison with `limit`.
        if (int_digits == 0 || significant > 19) return fail(Fault::Integer, start, j);
        // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
        // without the minus are not.
        const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
        if (mantissa > limit) return fail(Fault::Integer, start, j);
        token.kind = TokenKind::Int;
        // Negating while still unsigned lets 2^63 become the smallest int64; negating it as a
        // signed value would overflow.
        token.integer = negative ? static_cast<std::int64_t>(0 - mantissa) : static_cast<std::int64_t>(mantissa);
        pos_ = j;
        return true;
    }
    std::size_t frac_digits = 0;
    if (point) {
        const std::size_t frac_start = ++j;
        // With no significant digit yet, zeros after the point are still leading zeros. They count
        // as fraction digits but not as significant ones: 0.00012 has 5 fraction digits and 2
        // significant.
        if (mantissa == 0) {
            while (j < n && p[j] == '0') ++j;
        }
        const std::size_t frac_significant = j;
        while (j < n && is_digit(p[j])) mantissa = mantissa * 10 + static_cast<unsigned>(p[j++] - '0');
        frac_digits = j - frac_start;
        significant += j - frac_significant;
    }
    const bool truncated = significant > 19;
    std::size_t exponent_at = std::string_view::npos;
    std::int64_t exponent = 0;
    if (j < n && (p[j] == 'e' || p[j] == 'E')) {
        exponent_at = j++;
        const bool exponent_negative = j < n && p[j] == '-';
        // At most one sign is taken, so a second one leaves the digit run empty and faults below.
        if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
        const std::size_t exponent_start = j;
        while (j < n && is_digit(p[j])) {
            exponent = add_exponent_digit(exponent, p[j]);
            ++j;
        }
        // An exponent letter needs digits: "1.5E" and "1.5E+" are faults.
        if (j == exponent_start) return fail(Fault::Real, start, j);
        if (exponent_negative) exponent = -exponent;
    }
    // Either side of the point may be empty but not both: "1." and "+.5" pass, "+." and "+E5" do
    // not.
    if (int_digits + frac_digits == 0) return fail(Fault::Real, start, j);
    // Exact fast path: a mantissa below 2^53 times or over an exact power of ten rounds once,
    // which is the correctly rounded result. Everything else goes through std::from_chars.
    std::int64_t power = mantissa == 0 ? 0 : exponent - static_cast<std::int64_t>(frac_digits);
    // Trailing zeros move into the power so that long but round numbers keep the fast path.
    // 1.0000000000000000 has mantissa 10^16 and power -16, which reduce to 1 and 0. The loop ends
    // because the mantissa is not zero here.
    if (!truncated && mantissa > (std::uint64_t{1} << 53)) {
        while (mantissa % 10 == 0) {
            mantissa /= 10;
            ++power;
        }
    }
    if (truncated || mantissa > (std::uint64_t{1} << 53) || power < -22 || power > 22) {
        return lex_real(start, j, exponent_at, token);
    }
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double value = static_cast<double>(mantissa);
    // Negative powers divide, since 10^-n has no exact double and multiplying by it would round
    // twice.
    value = power < 0 ? value / kPowers[-power] : value * kPowers[power];
    token.kind = TokenKind::Real;
    // Negating the double keeps the sign of zero, so "-0.0" gives negative zero.
    token.real = negative ? -value : value;
    pos_ = j;
    return true;
}

std::size_t StepLexer::comment_end(std::size_t start) const {
    // The search begins two bytes after the slash, so "/*/" does not close itself.
    return text_.find("*/", start + 2);
}

// A doubled apostrophe is part of the string, so the search resumes after the pair. In 'it''s' the
// apostrophes at 3 and 4 are passed over and the one at 6 closes.
std::size_t StepLexer::string_end(std::size_t start) const {
    const char* const p = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = start + 1;
    for (;;) {
        const void* q = std::memchr(p + i, '\'', n - i);
        if (q == nullptr) return std::string_view::npos;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(q) - p);
        if (at + 1 < n && p[at + 1] == '\'') {
            i = at + 2;
            continue;
        }
        return at;
    }
}

// Takes a run already known to be all digits. Leading zeros are dropped except for a final digit,
// so a run of zeros gives the name 0.
bool StepLexer::lex_long_hash(std::size_t start, std::size_t end, StepToken& token) {
    const char* const p = text_.data();
    std::size_t k = start + 1;
    while (k + 1 < end && p[k] == '0') ++k;
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    if (end - k > 20) return fail(Fault::HashRange, start, end);
    std::uint64_t name = 0;
    for (; k < end; ++k) {
        const unsigned d = static_cast<unsigned>(p[k] - '0');
        // Tested before multiplying, because a wrapped result could not be told from a valid one.
        // After 1844674407370955161 a 5 still fits and a 6 does not.
        if (name > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fail(Fault::HashRange, start, end);
        name = name * 10 + d;
    }
    token.kind = TokenKind::Hash;
    token.name = name;
    pos_ = end;
    return true;
}

bool StepLexer::lex_real(std::size_t start, std::size_t end, std::size_t exponent_at, StepToken& token) {
    // The syntax was checked while scanning: std::from_chars takes no leading '+' and does not
    // enforce the format's rules on empty digit runs.
    const char* const p = text_.data();
    // Keeps the exponent's digits out of the magnitude count below.
    const std::size_t mantissa_end = exponent_at == std::string_view::npos ? end : exponent_at;
    const std::size_t from = p[start] == '+' ? start + 1 : start;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(p + from, p + end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow alike and leaves `value` alone. The
        // decimal magnitude of the leading significant digit tells them apart.
        std::int64_t exponent = 0;
        bool exponent_negative = false;
        if (exponent_at != std::string_view::npos) {
            for (std::size_t k = exponent_at + 1; k < end; ++k) {
                if (p[k] == '-') exponent_negative = true;
                if (is_digit(p[k])) exponent = add_exponent_digit(exponent, p[k]);
            }
        }
        // power = digits before the point - 1 - index of the first non-zero digit.
        std::int64_t before_point = 0, index = 0, first_nonzero = -1;
        bool seen_point = false;
        for (std::size_t k = from; k < mantissa_end; ++k) {
            if (p[k] == '.') {
                seen_point = true;
            } else if (is_digit(p[k])) {
                if (!seen_point) ++before_point;
                if (p[k] != '0' && first_nonzero < 0) first_nonzero = index;
                ++index;
            }
        }
        // For 123.4E400 this is 3 - 1 - 0 = 2, and the magnitude 402 means overflow. For
        // 0.001E-400 it is 1 - 1 - 3 = -3, and -403 means underflow.
        const std::int64_t power = before_point - 1 - first_nonzero;
        const std::int64_t magnitude = power + (exponent_negative ? -exponent : exponent);
        const bool negative = p[from] == '-';
        // The range limits lie near 10^308 and 10^-308, so the sign of the magnitude decides. A
        // number out of range is therefore a token of infinity or zero, not a fault.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) value = -value;
    } else if (ec != std::errc{} || ptr != p + end) {
        return fail(Fault::Real, start, end);
    }
    token.kind = TokenKind::Real;
    token.real = value;
    pos_ = end;
    return true;
}

// Meaningful right after a call that returned false. The record is not cleared by later successful
// reads, so it can describe an older fault.
StepError StepLexer::error() const {
    const std::string_view bad = text_.substr(fault_start_, fault_end_ - fault_start_);
    std::string message;
    switch (fault_) {
        case Fault::Comment: message = "unterminated /* comment"; break;
        case Fault::Binary: message = "unterminated binary literal"; break;
        case Fault::HashDigits: message = "expected digits after '#'"; break;
        case Fault::HashRange: message = "instance name out of range"; break;
        case Fault::String: message = "unterminated string"; break;
        case Fault::Dotted: message = "unterminated '.' token"; break;
        case Fault::Real: message = fmt::format("invalid real {}", bad); break;
        case Fault::Integer: message = fmt::format("invalid integer {}", bad); break;
        case Fault::Byte:
            // The byte is shown as the character with its value as code point.
            message = "unexpected byte ";
            // The cast keeps bytes from 0x80 up in 128 to 255 where char is signed. `bad` is not
            // empty here, as byte faults span one byte.
            append_quoted_char(message, static_cast<unsigned char>(bad[0]));
            break;
        case Fault::None: message = "no lexical fault"; break;
    }
    return syntax_error(std::move(message), fault_start_);
}

tl::expected<StepToken, StepError> lex_step_token(StepLexer& lexer) {
    StepToken token;
    if (!lexer.next(token)) return tl::unexpected(lexer.error());
    return token;
}

// Only the payload of the kind is compared. `next()` fills just that field, so a reused token may
// carry old values in the others.
bool operator==(const StepToken& a, const StepToken& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case TokenKind::Hash: return a.name == b.name;
        case TokenKind::Int: return a.integer == b.integer;
        case TokenKind::Real: return a.real == b.real;
        case TokenKind::Ident:
        case TokenKind::Str:
        case TokenKind::Binary:
        case TokenKind::Dotted: return a.text == b.text;
        default: return true;
    }
}

namespace {

// Indexed by the value of TokenKind, so the order has to follow the enum.
constexpr std::string_view kKindNames[] = {
    "Hash", "Ident", "Str", "Binary", "Dotted", "Int", "Real",
    "Dollar", "Star", "LParen", "RParen", "Comma", "Semi", "Eq", "Eof",
};

// Shortest round-trip digits; exponent form for large and tiny magnitudes, else a decimal
// with at least one digit after the point.
void append_real(std::string& out, double v) {
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    char buf[64];
    const double m = std::fabs(v);
    // Zero is kept out of the exponent form and prints as "0.0".
    if (m >= 1e16 || (m != 0 && m < 1e-4)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
        const std::size_t e = s.find('e');
        out.append(s.substr(0, e));
        out.push_back('e');
        // to_chars writes a sign and at least two exponent digits; the plus and padding zeros are
        // dropped, so 1e+20 becomes 1e20 and 1e-07 becomes 1e-7.
        std::size_t k = e + 1;
        if (s[k] == '-') out.push_back('-');
        if (s[k] == '-' || s[k] == '+') ++k;
        while (k + 1 < s.size() && s[k] == '0') ++k;
        out.append(s.substr(k));
        return;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out.append(s);
    // Whole numbers come back without a point: 5 is shown as "5.0", which sets it apart from an
    // Int.
    if (s.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace

std::string describe_token(const StepToken& token) {
    std::string out(kKindNames[static_cast<std::size_t>(token.kind)]);
    switch (token.kind) {
        case TokenKind::Hash: fmt::format_to(std::back_inserter(out), "({})", token.name); break;
        case TokenKind::Int: fmt::format_to(std::back_inserter(out), "({})", token.integer); break;
        case TokenKind::Real:
            out.push_back('(');
            append_real(out, token.real);
            out.push_back(')');
            break;
        case TokenKind::Ident:
        case TokenKind::Str:
        case TokenKind::Binary:
        case TokenKind::Dotted:
            out.push_back('(');
            append_quoted(out, token.text);
            out.push_back(')');
            break;
        default: break;
    }
    return out;
}

}  // namespace quillmont::step
