#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/scanner.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::brep_file {
namespace {

TEST(Tokenizer, LinesAndWhitespace) {
    {
        TokenCursor c = tokenize_brep_text(" \t\r\n\n\f  \n");
        EXPECT_TRUE(c.tokens.empty());
        auto r = read_real(c, "a location");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "line 0: the file ends where a location was expected");
    }
    {
        TokenCursor c = tokenize_brep_text("a\r\nb\n\n\nc");
        ASSERT_EQ(c.tokens.size(), 3u);
        EXPECT_EQ(c.tokens[1].text, "b");
        EXPECT_EQ(c.tokens[1].line, 2u);
        EXPECT_EQ(c.tokens[2].line, 5u);
    }
    {
        // A vertical tab and a no-break space belong to tokens.
        TokenCursor c = tokenize_brep_text(
            "one\vtwo three\xC2\xA0"
            "four");
        ASSERT_EQ(c.tokens.size(), 2u);
        EXPECT_EQ(c.tokens[0].text, "one\vtwo");
        EXPECT_EQ(c.tokens[1].text,
                  "three\xC2\xA0"
                  "four");
    }
}

// Byte by byte, as the format defines tokens and lines.
std::vector<BrepToken> reference_tokens(std::string_view text) {
    std::vector<BrepToken> out;
    std::uint64_t line = 1;
    std::size_t i = 0;
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    while (i < text.size()) {
        if (space(text[i])) {
            if (text[i++] == '\n') ++line;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        out.push_back({text.substr(start, i - start), line});
    }
    return out;
}

void expect_reference_tokens(std::string_view text) {
    const std::vector<BrepToken> want = reference_tokens(text);
    const TokenCursor got = tokenize_brep_text(text);
    ASSERT_EQ(got.tokens.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        // Views into the text itself, not copies.
        EXPECT_EQ(got.tokens[k].text.data(), want[k].text.data()) << k;
        EXPECT_EQ(got.tokens[k].text.size(), want[k].text.size()) << k;
        EXPECT_EQ(got.tokens[k].line, want[k].line) << k;
    }
}

TEST(Tokenizer, AsByteByByte) {
    // Tokens and whitespace runs across the 64-byte blocks the tokenizer reads, every kind of
    // byte below a space, and texts that start or end inside a token.
    const char alphabet[] = {' ', ' ', '\n', '\t', '\r', '\f', '\v', '\0', '\x01', '\x1f',
                             'a', '7', '.', '-', '\x80', '\xA0', '\xFF', '!'};
    std::mt19937_64 random(27);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = random() % 300;
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            const bool long_run = random() % 8 == 0;
            const std::size_t run = long_run ? 1 + random() % 80 : 1;
            text.append(run, alphabet[random() % sizeof alphabet]);
        }
        expect_reference_tokens(text);
    }
    expect_reference_tokens(std::string(64, 'x') + " " + std::string(63, 'y') + "\n\nz");
    expect_reference_tokens(std::string(200, '\n'));
}

TEST(Scanner, RealsAcceptedAndRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> accepted[] = {
        {"1", 1.0},     {"-0", -0.0},          {"1.", 1.0},     {".5", 0.5},
        {"1E-3", 1e-3}, {"+2.5e+10", 2.5e10},  {"INF", inf},    {"-Infinity", -inf},
        {"1e400", inf}, {"-1e400", -inf},      {"1e-400", 0.0}, {"0.000001e-320", 0.0},
        {"2.50", 2.5},  {"4.9e-324", 4.9e-324}};
    for (const auto& [text, value] : accepted) {
        auto v = parse_real(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(*v, value) << text;
        EXPECT_EQ(std::signbit(*v), std::signbit(value)) << text;
    }
    ASSERT_TRUE(parse_real("nan"));
    EXPECT_TRUE(std::isnan(*parse_real("NaN")));
    for (const char* text : {"+", "-", ".", "1e", "1,5", "0x10", "1d5", "nan(1)", "1e+", "--1",
                             "1..2", "e5", "\xC3\xA9"}) {
        EXPECT_FALSE(parse_real(text)) << text;
    }
    TokenCursor c = tokenize_brep_text("x\n1,5");
    auto r = read_real(c, "a radius");
    EXPECT_EQ(r.error(), "line 1: `x` is not a number, reading a radius");
    r = read_real(c, "a radius");
    EXPECT_EQ(r.error(), "line 2: `1,5` is not a number, reading a radius");
}

// The reference: the library's reading of the same decimal text.
std::optional<double> library_real(std::string_view text) {
    const char* first = text.data();
    if (!text.empty() && text[0] == '+') ++first;
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

void expect_library_real(std::string_view text) {
    const auto want = library_real(text);
    const auto got = parse_real(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*want))
            << text;
    }
}

TEST(Scanner, RealsBitForBitAsTheLibraryReadsThem) {
    // Round-trip texts of random doubles (17 and 15 digits, as writers print them), then
    // random digit strings around the limits of the integer routes: 2^53, 19 digits, ten to
    // the 19, ties, leading and trailing zeros.
    std::mt19937_64 random(53);
    char buffer[64];
    for (int i = 0; i < 40000; ++i) {
        const double x =
            std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 120));
        const char* formats[] = {"%.17g", "%.15g", "%.16g", "%.17e", "%.3f", "%.19g"};
        std::snprintf(buffer, sizeof buffer, formats[i % 6], (i & 1) ? -x : x);
        expect_library_real(buffer);
    }
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        if (random() % 3 == 0) text += "-";
        text.append(random() % 3, '0');
        const int digits = 1 + static_cast<int>(random() % 21);
        const int point = static_cast<int>(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            const int pick = static_cast<int>(random() % 10);
            text += static_cast<char>('0' + (random() % 4 == 0 ? (pick < 5 ? 0 : 9) : pick));
        }
        if (random() % 2 == 0) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        expect_library_real(text);
    }
    for (const char* text : {"9007199254740993", "9007199254740992.5", "18446744073709551615",
                             "9999999999999999999", "10000000000000000000", "1e19", "1e-19",
                             "12345678901234567890", "0.30000000000000004", "5e-324",
                             "1.7976931348623157e308", "2.2250738585072014e-308", "0.000",
                             "00000000000000000000000000001.5", "1.2246467991473532e-16",
                             "4.9406564584124654e-324", "123456789012345678e-19"}) {
        expect_library_real(text);
    }
}

TEST(Scanner, WholeNumbersAndCounts) {
    EXPECT_EQ(parse_int("+7"), 7);
    EXPECT_EQ(parse_int("-0"), 0);
    EXPECT_EQ(parse_int("007"), 7);
    EXPECT_EQ(parse_int("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    for (const char* text : {"+", "1.0", "9223372036854775808", "", "1 "}) {
        EXPECT_FALSE(parse_int(text)) << text;
    }
    TokenCursor c = tokenize_brep_text("1.0\n\n-1");
    EXPECT_EQ(read_int(c, "a kind").error(), "line 1: `1.0` is not a whole number, reading a kind");
    EXPECT_EQ(read_count(c, "a degree").error(), "line 3: -1 is not a count, reading a degree");
    EXPECT_EQ(c.position, 2u);  // a failed read has still consumed its token
}

TEST(Scanner, ContinuityAndIndices) {
    TokenCursor c = tokenize_brep_text("2C0 2CN 2G1 12 C0 -2 2C4 +3 G2 C4");
    for (std::uint64_t expected : {2u, 2u, 2u, 12u}) {
        auto v = read_index_with_continuity(c, "a curve");
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, expected);
    }
    EXPECT_EQ(read_index_with_continuity(c, "a curve").error(),
              "line 1: `C0` is not a whole number, reading a curve");
    EXPECT_EQ(read_index_with_continuity(c, "a curve").error(),
              "line 1: `-2` is not a whole number, reading a curve");
    EXPECT_EQ(read_index_with_continuity(c, "a curve").error(),
              "line 1: `2C4` is not a whole number, reading a curve");
    EXPECT_EQ(*read_index_with_continuity(c, "a curve"), 3u);
    EXPECT_TRUE(read_continuity(c, "a regularity"));
    EXPECT_EQ(read_continuity(c, "a regularity").error(),
              "line 1: `C4` is not a continuity, reading a regularity");
    EXPECT_EQ(expect_token(c, "p").error(), "line 0: the file ends where p was expected");
    TokenCursor d = tokenize_brep_text("q");
    EXPECT_EQ(expect_token(d, "p").error(), "line 1: expected `p`, found `q`");
}

TEST(Scanner, ShapeKindCodes) {
    EXPECT_EQ(shape_kind_code("Ve"), ShapeKind::Vertex);
    EXPECT_EQ(shape_kind_code("CS"), ShapeKind::CompSolid);
    EXPECT_EQ(shape_kind_code("Co"), ShapeKind::Compound);
    EXPECT_FALSE(shape_kind_code("co"));
    EXPECT_FALSE(shape_kind_code("VE"));
    for (const char* code : {"C0", "C1", "C2", "C3", "CN", "G1", "G2"})
        EXPECT_TRUE(is_continuity_code(code));
    for (const char* code : {"c0", "C4", "G0", "C", "C00"}) EXPECT_FALSE(is_continuity_code(code));
}

TEST(TextCheck, Utf8Failures) {
    EXPECT_TRUE(check_brep_text("DBRep_DrawableShape caf\xC3\xA9 \xF0\x9F\x98\x80"));
    const std::pair<std::string_view, const char*> cases[] = {
        {std::string_view("ab\x80", 3), "invalid utf-8 sequence of 1 bytes from index 2"},
        {std::string_view("\xC0\x80", 2), "invalid utf-8 sequence of 1 bytes from index 0"},
        {std::string_view("x\xE2\x82", 3), "incomplete utf-8 byte sequence from index 1"},
        {std::string_view("\xE2\x82y", 3), "invalid utf-8 sequence of 2 bytes from index 0"},
        {std::string_view("\xED\xA0\x80", 3), "invalid utf-8 sequence of 1 bytes from index 0"},
        {std::string_view("\xF0\x9F\x98z", 4), "invalid utf-8 sequence of 3 bytes from index 0"},
        {std::string_view("12345678\xFF", 9), "invalid utf-8 sequence of 1 bytes from index 8"},
    };
    for (const auto& [bytes, message] : cases) {
        auto r = check_brep_text(bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string("not text, so not a .brep file: ") + message);
    }
}

}  // namespace
}  // namespace quillmont::brep_file
