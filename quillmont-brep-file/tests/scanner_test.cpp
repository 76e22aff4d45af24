/*
 * Checks how text splits into tokens with line numbers, how tokens become reals, whole numbers,
 * counts and codes, and how the text check words its UTF-8 failures. The tokenizer is compared
 * with a plain byte-by-byte splitter on random and hand-made texts. The reading tests pull several
 * tokens from one cursor in turn, so their order matters: the read_ calls here use up a token even
 * when they fail, while take_real leaves a refused one in place.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quillmont-brep-file/scanner.hpp"
#include "quillmont-brep-file/text_check.hpp"

namespace quillmont::brep_file {
namespace {

// Every token a cursor gives, with its line.
struct SeenToken {
    // A view into the scanned text, which has to outlive the list.
    std::string_view text;
    std::uint64_t line = 0;
};

// The cursor is taken by value, so the caller's own stays where it was and can be read again. The
// result of read_token() is dereferenced unchecked because at_end() has just ruled out the end of
// the text.
std::vector<SeenToken> cursor_tokens(TokenCursor c) {
    std::vector<SeenToken> out;
    while (!c.at_end()) {
        const BrepToken token = *read_token(c, "a token");
        out.push_back({token.text, token.line.number()});
    }
    return out;
}

TEST(Tokenizer, LinesAndWhitespace) {
    {
        TokenCursor c = tokenize_brep_text(" \t\r\n\n\f  \n");
        // Leading whitespace is passed over when the cursor is made, so a blank text is at its end
        // before the first read.
        EXPECT_TRUE(c.at_end());
        EXPECT_EQ(c.remaining_at_most(), 0u);
        auto r = read_real(c, "a location");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "line 0: the file ends where a location was expected");
    }
    {
        const auto tokens = cursor_tokens(tokenize_brep_text("a\r\nb\n\n\nc"));
        ASSERT_EQ(tokens.size(), 3u);
        EXPECT_EQ(tokens[1].text, "b");
        EXPECT_EQ(tokens[1].line, 2u);
        EXPECT_EQ(tokens[2].line, 5u);
    }
    {
        // A vertical tab and a no-break space belong to tokens.
        const auto tokens =
            cursor_tokens(tokenize_brep_text("one\vtwo three\xC2\xA0"
                                             "four"));
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0].text, "one\vtwo");
        // The literal is split because a hex escape takes in the hex digits that follow it, and
        // the f of `four` is one.
        EXPECT_EQ(tokens[1].text,
                  "three\xC2\xA0"
                  "four");
    }
}

// Byte by byte, as the format defines tokens and lines.
std::vector<SeenToken> reference_tokens(std::string_view text) {
    std::vector<SeenToken> out;
    std::uint64_t line = 1;
    std::size_t i = 0;
    // Five bytes separate tokens. The vertical tab and the other control bytes are not among them,
    // so they become part of a token.
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    while (i < text.size()) {
        if (space(text[i])) {
            // The byte is passed over in either case; the line number goes up on `\n` alone.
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
    const std::vector<SeenToken> want = reference_tokens(text);
    const TokenCursor cursor = tokenize_brep_text(text);
    // The bound the readers reserve by never falls short.
    EXPECT_GE(cursor.remaining_at_most(), want.size());
    const std::vector<SeenToken> got = cursor_tokens(cursor);
    // Fatal, because the loop below indexes both lists by the length of one.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        // Views into the text itself, not copies.
        EXPECT_EQ(got[k].text.data(), want[k].text.data()) << k;
        EXPECT_EQ(got[k].text.size(), want[k].text.size()) << k;
        EXPECT_EQ(got[k].line, want[k].line) << k;
    }
    // A stretch of the text reads the tokens wholly inside it, lines still counted from the
    // start of the text.
    if (want.size() >= 3) {
        // The stretch opens on the whitespace before the second token and closes where the last
        // one starts, which leaves out the first and last: of 5 tokens, 3 remain.
        const char* from = want[1].text.data() - 1;
        const char* to = want[want.size() - 1].text.data();
        const std::vector<SeenToken> part = cursor_tokens(cursor.between(from, to));
        ASSERT_EQ(part.size(), want.size() - 2);
        for (std::size_t k = 0; k < part.size(); ++k) {
            EXPECT_EQ(part[k].text.data(), want[k + 1].text.data()) << k;
            EXPECT_EQ(part[k].text.size(), want[k + 1].text.size()) << k;
            EXPECT_EQ(part[k].line, want[k + 1].line) << k;
        }
    }
}

TEST(Tokenizer, AsByteByByte) {
    // Tokens and whitespace runs across the 16- and 64-byte looks of the cursor, every kind of
    // byte below a space, and texts that start or end inside a token.
    const char alphabet[] = {' ',    ' ', '\n', '\t', '\r', '\f',   '\v',   '\0',   '\x01',
                             '\x1f', 'a', '7',  '.',  '-',  '\x80', '\xA0', '\xFF', '!'};
    // The fixed seed gives the same texts each run, so a failure can be repeated.
    std::mt19937_64 random(27);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = random() % 300;
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            // About one draw in eight becomes a run of 1 to 80 equal bytes, long enough to cross a
            // 64-byte edge.
            const bool long_run = random() % 8 == 0;
            const std::size_t run = long_run ? 1 + random() % 80 : 1;
            text.append(run, alphabet[random() % sizeof alphabet]);
        }
        expect_reference_tokens(text);
    }
    // The x token fills bytes 0 to 63 and the y token ends on byte 127, so both stop exactly at a
    // 64-byte edge.
    expect_reference_tokens(std::string(64, 'x') + " " + std::string(63, 'y') + "\n\nz");
    expect_reference_tokens(std::string(200, '\n'));
    // Runs over several of the cursor's 64-byte windows.
    expect_reference_tokens("a " + std::string(300, 'x') + std::string(200, ' ') + "y" +
                            std::string(130, '\t') + "z " + std::string(70, '9'));
}

TEST(Scanner, RealsAcceptedAndRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    // A value too large becomes infinity and one too small becomes 0: 0.000001e-320 is 1e-326,
    // below the smallest double, about 4.9e-324.
    const std::pair<const char*, double> accepted[] = {
        {"1", 1.0},     {"-0", -0.0},          {"1.", 1.0},     {".5", 0.5},
        {"1E-3", 1e-3}, {"+2.5e+10", 2.5e10},  {"INF", inf},    {"-Infinity", -inf},
        {"1e400", inf}, {"-1e400", -inf},      {"1e-400", 0.0}, {"0.000001e-320", 0.0},
        {"2.50", 2.5},  {"4.9e-324", 4.9e-324}};
    for (const auto& [text, value] : accepted) {
        auto v = parse_real(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(*v, value) << text;
        // -0.0 == 0.0 holds, so the sign needs a comparison of its own.
        EXPECT_EQ(std::signbit(*v), std::signbit(value)) << text;
    }
    // NaN equals nothing, itself included, so it cannot stand in the table.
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

TEST(Scanner, TakeRealStopsOnTheRefusedToken) {
    TokenCursor c = tokenize_brep_text("2.5\nx 7");
    double v = 0.0;
    ASSERT_TRUE(take_real(c, v));
    EXPECT_EQ(v, 2.5);
    // A refusal leaves both the value and the token as they were, so the caller can still have
    // real_error() word the message from the same cursor.
    EXPECT_FALSE(take_real(c, v));
    EXPECT_EQ(v, 2.5);
    ASSERT_FALSE(c.at_end());
    EXPECT_EQ(c.next.text, "x");
    // The message is read_real's, which then takes the token.
    EXPECT_EQ(real_error(c, "a knot"), "line 2: `x` is not a number, reading a knot");
    EXPECT_EQ(read_real(c, "a knot").error(), real_error(tokenize_brep_text("\nx"), "a knot"));
    ASSERT_TRUE(take_real(c, v));
    EXPECT_EQ(v, 7.0);
    EXPECT_FALSE(take_real(c, v));
    EXPECT_EQ(real_error(c, "a knot"), "line 0: the file ends where a knot was expected");
}

TEST(Scanner, WholeNumbersAndCounts) {
    EXPECT_EQ(parse_int("+7"), 7);
    EXPECT_EQ(parse_int("-0"), 0);
    EXPECT_EQ(parse_int("007"), 7);
    EXPECT_EQ(parse_int("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // 9223372036854775808 is one above the largest signed 64-bit value, and the blank in `1 `
    // shows that the whole string has to be the number.
    for (const char* text : {"+", "1.0", "9223372036854775808", "", "1 "}) {
        EXPECT_FALSE(parse_int(text)) << text;
    }
    TokenCursor c = tokenize_brep_text("1.0\n\n-1");
    EXPECT_EQ(read_int(c, "a kind").error(), "line 1: `1.0` is not a whole number, reading a kind");
    EXPECT_EQ(read_count(c, "a degree").error(), "line 3: -1 is not a count, reading a degree");
    EXPECT_TRUE(c.at_end());  // a failed read has still consumed its token
}

TEST(Scanner, ContinuityAndIndices) {
    TokenCursor c = tokenize_brep_text("2C0 2CN 2G1 12 C0 -2 2C4 +3 G2 C4");
    for (std::uint64_t expected : {2u, 2u, 2u, 12u}) {
        // A continuity code stuck to the index is dropped: `2C0`, `2CN` and `2G1` give 2. A token
        // without digits, with a minus sign or with an unknown code such as C4 is refused whole.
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
    // Each code names its kind, and only the exact two bytes do.
    const std::string_view codes[] = {"Ve", "Ed", "Wi", "Fa", "Sh", "So", "CS", "Co"};
    // The place in the list is cast to the enumerator, so the codes must keep the order of
    // ShapeKind.
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(shape_kind_code(codes[i]), static_cast<ShapeKind>(i)) << codes[i];
    }
    // The last entry gives its length because the view would otherwise end before the zero byte.
    const std::string_view near_misses[] = {"co", "VE", "eV", "V",   "Vee",
                                            "",   "cs", "SO", "So ", std::string_view("V\0", 2)};
    for (const std::string_view code : near_misses) EXPECT_FALSE(shape_kind_code(code)) << code;
    for (const char* code : {"C0", "C1", "C2", "C3", "CN", "G1", "G2"})
        EXPECT_TRUE(is_continuity_code(code));
    for (const char* code : {"c0", "C4", "G0", "C", "C00"}) EXPECT_FALSE(is_continuity_code(code));
}

TEST(TextCheck, Utf8Failures) {
    EXPECT_TRUE(check_brep_text("DBRep_DrawableShape caf\xC3\xA9 \xF0\x9F\x98\x80"));
    // `index` is where the bad sequence starts, and the message counts the bytes that were good
    // before it broke, at least 1: E2 82 followed by y gives 2. ED A0 gives 1, because A0 may not
    // follow ED. A text that ends inside a sequence is incomplete instead.
    const struct {
        std::string_view bytes;
        const char* message;
        std::size_t index;
    } cases[] = {
        {std::string_view("ab\x80", 3), "invalid utf-8 sequence of 1 bytes", 2},
        {std::string_view("\xC0\x80", 2), "invalid utf-8 sequence of 1 bytes", 0},
        {std::string_view("x\xE2\x82", 3), "incomplete utf-8 byte sequence", 1},
        {std::string_view("\xE2\x82y", 3), "invalid utf-8 sequence of 2 bytes", 0},
        {std::string_view("\xED\xA0\x80", 3), "invalid utf-8 sequence of 1 bytes", 0},
        {std::string_view("\xF0\x9F\x98z", 4), "invalid utf-8 sequence of 3 bytes", 0},
        {std::string_view("12345678\xFF", 9), "invalid utf-8 sequence of 1 bytes", 8},
    };
    // Alone, and after ASCII text of a few lengths, ending inside or after whole blocks.
    for (const std::size_t lead : {0u, 63u, 64u, 130u}) {
        // With 63 bytes in front, a three-byte sequence straddles the 64-byte edge.
        const std::string ascii(lead, 'a');
        EXPECT_TRUE(check_brep_text(ascii + "caf\xC3\xA9" + ascii));
        for (const auto& c : cases) {
            // Text after an incomplete sequence would make it an invalid one.
            const bool incomplete = std::string_view(c.message).starts_with("incomplete");
            const std::string bytes = ascii + std::string(c.bytes) + (incomplete ? "" : ascii);
            auto r = check_brep_text(bytes);
            ASSERT_FALSE(r) << lead;
            // The index counts from the start of the whole text, so the lead is added.
            EXPECT_EQ(r.error(), fmt::format("not text, so not a .brep file: {} from index {}",
                                             c.message, c.index + lead));
        }
    }
}

}  // namespace
}  // namespace quillmont::brep_file
