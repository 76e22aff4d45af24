#include "quillmont-brep-file/scanner.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace quillmont::brep_file {

namespace {

// Exactly space, tab, line feed, form feed and carriage return: a vertical tab and every
// non-ASCII byte belong to tokens.
constexpr std::array<bool, 256> kWhitespace = [] {
    std::array<bool, 256> table{};
    table[' '] = table['\t'] = table['\n'] = table['\f'] = table['\r'] = true;
    return table;
}();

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

TokenCursor tokenize_brep_text(std::string_view text) {
    TokenCursor cursor;
    // Tokens with their separators rarely take fewer than six bytes (triangle node numbers
    // do); growing past this copies the list once or twice.
    cursor.tokens.reserve(text.size() / 6 + 1);
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::uint64_t line = 1;
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (kWhitespace[c]) {
            if (c == '\n') ++line;
            ++i;
            continue;
        }
        const std::size_t start = i;
        // Eight bytes at a time while none is at or below a space: the lowest byte that the
        // borrow trick flags is exact, and the byte loop decides it.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t low =
                (word - 0x2121212121212121ull) & ~word & 0x8080808080808080ull;
            if (low != 0) {
                i += static_cast<std::size_t>(std::countr_zero(low)) / 8;
                break;
            }
            i += 8;
        }
        while (i < size && !kWhitespace[static_cast<unsigned char>(data[i])]) ++i;
        cursor.tokens.push_back({std::string_view(data + start, i - start), line});
    }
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
