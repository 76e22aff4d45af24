/*
 * Turns short STEP texts into tokens and compares their printed form, their payloads, or the
 * message and byte offset of the first fault. lex_all drains one StepLexer until Eof or a fault,
 * and describe_all prints that result so that a whole token run compares as one string. The table
 * tests go through these helpers, while the position and random-numeral tests drive a lexer
 * themselves because they look at it between or after single calls. The last tests build tokens by
 * hand to check equality and printing without the lexer.
 */
#include "quillmont-step/lexer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillmont::step;

// Every token of `text` up to Eof, or the error text of the first lexical fault.
struct Lexed {
    std::vector<StepToken> tokens;
    // Empty means no fault. The offset cannot say so, because 0 is both its default and a real
    // fault position.
    std::string error;
    std::uint64_t offset = 0;
};

Lexed lex_all(std::string_view text) {
    Lexed out;
    StepLexer lexer(text);
    for (;;) {
        auto token = lex_step_token(lexer);
        if (!token) {
            // std::get throws if the error holds another alternative, so a fault of a different
            // kind fails the test instead of passing as a syntax message.
            const auto& e = std::get<StepError::Syntax>(token.error().error);
            out.error = e.message;
            out.offset = e.offset;
            return out;
        }
        // Eof is never stored, so a text of only blanks and comments gives an empty list.
        if (token->kind == TokenKind::Eof) return out;
        out.tokens.push_back(*token);
    }
}

std::string describe_all(std::string_view text) {
    const Lexed lexed = lex_all(text);
    std::string out;
    // A space follows every token, the last one included, which is why the expected strings end in
    // a space. Tokens read before a fault stay in front of its "! " message.
    for (const StepToken& t : lexed.tokens) out += describe_token(t) + " ";
    if (!lexed.error.empty()) out += "! " + lexed.error;
    return out;
}

// String payloads stay as written, so 'a''b' keeps both quotes here and the parser undoubles them
// later. Numbers out of a double's range are not faults: 123456789012345678901234567890E300 is
// about 1.2e329, above the largest double of about 1.8e308, and becomes inf, while 1E-400 becomes
// zero with its sign kept.
TEST(StepLexer, TokenKindsAndPayloads) {
    const struct {
        std::string_view text, tokens;
    } cases[] = {
        {"#12=FOO('a''b',\"0FF\",.ENUM.);", "Hash(12) Eq Ident(\"FOO\") LParen Str(\"a''b\") Comma Binary(\"0FF\") "
                                             "Comma Dotted(\"ENUM\") RParen Semi "},
        {"$ * ( ) , ; =", "Dollar Star LParen RParen Comma Semi Eq "},
        {"ISO-10303-21 END-ISO-10303-21 !MY_ENTITY _x", "Ident(\"ISO-10303-21\") Ident(\"END-ISO-10303-21\") "
                                                         "Ident(\"!MY_ENTITY\") Ident(\"_x\") "},
        {"5 +5 -5 0 -0", "Int(5) Int(5) Int(-5) Int(0) Int(0) "},
        {"5. 5.0 5E2 5.e-2 -.5 +1.5E+3", "Real(5.0) Real(5.0) Real(500.0) Real(0.05) Real(-0.5) Real(1500.0) "},
        {"12AB", "Int(12) Ident(\"AB\") "},
        {". 5 .", "Dotted(\" 5 \") "},
        {"/* a */ ;", "Semi "},
        {"/**/;/* x * / */,", "Semi Comma "},
        {"'/* no comment */'", "Str(\"/* no comment */\") "},
        {"\t\r\n\f x", "Ident(\"x\") "},
        {"#18446744073709551615", "Hash(18446744073709551615) "},
        {"9223372036854775807 -9223372036854775808 000000000000000000001",
         "Int(9223372036854775807) Int(-9223372036854775808) Int(1) "},
        {"1e16 1.5e-5 0.25 1e-4 123456789012345680.0 0.0", "Real(1e16) Real(1.5e-5) Real(0.25) Real(0.0001) "
                                                          "Real(1.2345678901234568e17) Real(0.0) "},
        {"1E400 -1E400 1E-400 -1e-400", "Real(inf) Real(-inf) Real(0.0) Real(-0.0) "},
        {"0.000000000000000000000000000000000000000000000000000000000000000001E-300", "Real(0.0) "},
        {"123456789012345678901234567890E300", "Real(inf) "},
        {"'tab\there' 'q\"uote' 'back\\slash'", "Str(\"tab\\there\") Str(\"q\\\"uote\") Str(\"back\\\\slash\") "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_all(c.text), c.tokens) << c.text;
}

TEST(StepLexer, LexicalFaultsAndTheirOffsets) {
    const struct {
        std::string_view text, message;
        std::uint64_t offset;
    } cases[] = {
        {"/*/", "unterminated /* comment", 0},
        {"; /* open", "unterminated /* comment", 2},
        {"#", "expected digits after '#'", 0},
        {"#x", "expected digits after '#'", 0},
        {"  #18446744073709551616", "instance name out of range", 2},
        {"#99999999999999999999999", "instance name out of range", 0},
        {"'open", "unterminated string", 0},
        {"'a''", "unterminated string", 0},
        {"\"0F", "unterminated binary literal", 0},
        {".5", "unterminated '.' token", 0},
        {"5E", "invalid real 5E", 0},
        {"1.5E+", "invalid real 1.5E+", 0},
        {"-.", "invalid real -.", 0},
        {"+.e5", "invalid real +.e5", 0},
        {"+", "invalid integer +", 0},
        {"- 1", "invalid integer -", 0},
        {"9223372036854775808", "invalid integer 9223372036854775808", 0},
        {"-9223372036854775809", "invalid integer -9223372036854775809", 0},
        {"x \v", "unexpected byte '\\u{b}'", 2},
        {"@SCOPE", "unexpected byte '@'", 0},
        {"/", "unexpected byte '/'", 0},
        {"\xC3\xA9", "unexpected byte '\xC3\x83'", 0},  // the byte 0xC3 shown as U+00C3
        {std::string_view("\0", 1), "unexpected byte '\\0'", 0},
    };
    for (const auto& c : cases) {
        const Lexed lexed = lex_all(c.text);
        EXPECT_EQ(lexed.error, c.message) << c.text;
        EXPECT_EQ(lexed.offset, c.offset) << c.text;
    }
}

TEST(StepLexer, EofRepeatsAndPositionStaysAtTheEnd) {
    StepLexer lexer("  ;  ");
    EXPECT_EQ(lex_step_token(lexer)->kind, TokenKind::Semi);
    // Blanks are skipped before a token and not after it: two spaces and the semicolon make 3, and
    // the trailing spaces wait for the next call.
    EXPECT_EQ(lexer.position(), 3u);
    EXPECT_EQ(lex_step_token(lexer)->kind, TokenKind::Eof);
    EXPECT_EQ(lexer.position(), 5u);
    // Asking again at the end must give Eof and not a fault, so a caller may read past the last
    // token.
    EXPECT_EQ(lex_step_token(lexer)->kind, TokenKind::Eof);
}

TEST(StepLexer, RealsAreCorrectlyRounded) {
    const struct {
        std::string_view text;
        double value;
    } cases[] = {
        {"0.1", 0.1},
        {"-4.44089209850063E-016", -4.44089209850063e-16},
        {"1.7976931348623157E308", 1.7976931348623157e308},
        {"4.9E-324", 4.9e-324},  // the smallest subnormal is not an underflow
        {"2.2250738585072014E-308", 2.2250738585072014e-308},
        {"+0.5", 0.5},
    };
    for (const auto& c : cases) {
        const Lexed lexed = lex_all(c.text);
        // Must be fatal, because tokens[0] is read next and a fault would leave the list empty.
        ASSERT_EQ(lexed.tokens.size(), 1u) << c.text;
        EXPECT_EQ(lexed.tokens[0].kind, TokenKind::Real);
        // Exact comparison without a tolerance, so a result one unit in the last place off fails.
        EXPECT_EQ(lexed.tokens[0].real, c.value) << c.text;
    }
    // -0.0 == 0.0 is true, so only signbit shows that the underflow kept its sign.
    EXPECT_TRUE(std::signbit(lex_all("-1e-400").tokens[0].real));
    // A long run of fraction digits offsets a large exponent exactly: 0.(99,999 zeros)1 times
    // 10^100005 is 1e5, and 10^200005 overflows.
    const std::string zeros(99'999, '0');
    // The 1 stands at decimal place 100,000, so the shift is -100000, and with the exponent 100005
    // it leaves 5. The two must be summed before the range is judged, since each alone is far
    // outside a double's.
    EXPECT_EQ(lex_all("0." + zeros + "1E100005").tokens[0].real, 1e5);
    EXPECT_TRUE(std::isinf(lex_all("0." + zeros + "1E200005").tokens[0].real));
}

TEST(StepLexer, RealsMatchTheStandardConversionBitForBit) {
    // Random numerals of every shape the format allows, against std::from_chars.
    std::mt19937_64 random(11);
    // The fixed seed, with plain modulo in place of a library distribution, yields the same
    // numerals on every run, so a failure can be repeated.
    for (int k = 0; k < 20000; ++k) {
        std::string text = random() % 3 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 22);
        // A leading point would start a dotted token; after a sign it is a number.
        const int point = static_cast<int>(random() % (digits + 1)) + (text.empty() ? 1 : 0);
        // The point's index runs from 0 after a minus sign but from 1 without one, so an unsigned
        // numeral has a digit in front of its point.
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            // Forces the first digit to 0 about half the time, to cover numerals with leading
            // zeros.
            text += static_cast<char>('0' + (d == 0 && random() % 2 ? 0 : random() % 10));
        }
        // The loop places a point only before a digit. With 3 digits and point 3 or more it goes
        // here, as in "123.", so each text has exactly one point and must lex as Real.
        if (point >= digits) text += '.';
        // Exponents run from -35 to 34: a remainder of 0 to 69, less 35.
        if (random() % 2) text += "E" + std::to_string(static_cast<int>(random() % 70) - 35);
        StepLexer lexer(text);
        StepToken token;
        ASSERT_TRUE(lexer.next(token)) << text;
        ASSERT_EQ(token.kind, TokenKind::Real) << text;
        double expected = 0;
        // from_chars rejects a leading plus sign, which is why the generator writes only a minus.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        // Comparing bits tells -0.0 from 0.0, which == would not, and a numeral such as "-00." can
        // occur.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(token.real), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}

TEST(StepToken, Equality) {
    StepToken a = StepToken::of(TokenKind::Real);
    StepToken b = a;
    a.real = 0.0;
    b.real = -0.0;
    EXPECT_EQ(a, b);  // reals compare as numbers
    EXPECT_EQ(StepToken::ident("A"), StepToken::ident("A"));
    EXPECT_FALSE(StepToken::ident("A") == StepToken::ident("a"));
    EXPECT_FALSE(StepToken::of(TokenKind::Semi) == StepToken::of(TokenKind::Comma));
    // Two tokens of the same kind still differ when their payloads do, here the instance name.
    StepToken h1 = StepToken::of(TokenKind::Hash), h2 = h1;
    h1.name = 1;
    h2.name = 2;
    EXPECT_FALSE(h1 == h2);
}

TEST(StepToken, DescriptionEscapesWhatDoesNotPrint) {
    StepToken t = StepToken::of(TokenKind::Str);
    // The length is given because the text holds a NUL byte, at which a view built from the bare
    // literal would end.
    t.text = std::string_view("a\"b\\c\td\re\nf\0g\x7F\xC2\x85h\xC3\xA9", 19);
    // Escaping works on characters, not bytes: C2 85 is the single control character U+0085 and is
    // escaped, while C3 A9 is a printable letter and passes through unchanged.
    EXPECT_EQ(describe_token(t), "Str(\"a\\\"b\\\\c\\td\\re\\nf\\0g\\u{7f}\\u{85}h\xC3\xA9\")");
    EXPECT_EQ(describe_token(StepToken::of(TokenKind::Eof)), "Eof");
}

}  // namespace
