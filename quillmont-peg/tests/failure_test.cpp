#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "quillmont-peg/parser.hpp"
#include "test_grammar.hpp"

namespace {

using namespace quillmont::peg;
using namespace quillmont::peg::test;

Failure fail(RuleId rule, std::string_view text) {
    auto r = parse(grammar(), rule, text);
    EXPECT_FALSE(r) << text;
    return r ? Failure{} : r.error();
}

TEST(PegNotes, FurthestFailureKeepsTheMostPreciseRules) {
    struct Case {
        RuleId rule;
        const char* text;
        std::size_t position;
        const char* message;
    } cases[] = {
        // Two rules fail where their parent started: the parent stands for both.
        {either, "z", 0, "expected either"},
        // One rule fails there: it stays, the parent is not noted.
        {only_x, "z", 0, "expected ident_x"},
        // The furthest position wins over everything noted before it.
        {either, "xA", 1, "expected ident"},
        // A rule that succeeds inside a negative lookahead is unexpected.
        {not_kw, "let", 0, "unexpected kw_let"},
        // Literals are never noted; the rule that holds them is. Lists come out in rule order.
        {file, "(a) x", 4, "expected EOI or list"},
        {file, "", 0, "expected list"},
        // Rules below an atomic rule are not noted.
        {two_atomic, "ab  cd", 0, "expected two_atomic"},
    };
    for (const Case& c : cases) {
        const Failure f = fail(c.rule, c.text);
        EXPECT_EQ(f.position, c.position) << c.text;
        EXPECT_EQ(failure_message(grammar(), f), c.message) << c.text;
    }
}

TEST(PegNotes, RepeatedNotesAreListedOnce) {
    // x fails twice at offset 1, in two alternatives of an enclosing rule that started earlier.
    GrammarBuilder b(3);
    b.define(0, "top", RuleKind::Normal,
             b.seq({b.lit("a"), b.choice({b.seq({b.call(1), b.lit("1")}),
                                          b.seq({b.call(1), b.lit("2")}), b.call(2)})}));
    b.define(1, "x", RuleKind::Normal, b.lit("x"));
    b.define(2, "y", RuleKind::Normal, b.lit("y"));
    const Grammar g = b.build();
    const auto r = parse(g, 0, "az");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().position, 1u);
    EXPECT_EQ(r.error().expected, (std::vector<RuleId>{1, 2}));
    EXPECT_EQ(failure_message(g, r.error()), "expected x or y");
}

TEST(PegNotes, MessageForms) {
    GrammarBuilder b(4);
    for (RuleId i = 0; i < 4; ++i) b.define(i, fmt::format("r{}", i), RuleKind::Normal, b.lit("q"));
    const Grammar g = b.build();
    Failure f;
    EXPECT_EQ(failure_message(g, f), "unknown parsing error");
    f.expected = {0, 1, 3};
    EXPECT_EQ(failure_message(g, f), "expected r0, r1, or r3");
    f.unexpected = {2};
    EXPECT_EQ(failure_message(g, f), "unexpected r2; expected r0, r1, or r3");
    f.expected.clear();
    f.unexpected = {1, 2};
    EXPECT_EQ(failure_message(g, f), "unexpected r1 or r2");
}

Failure at(std::string_view text, std::size_t position) {
    Failure f;
    f.position = position;
    locate_failure(text, f);
    return f;
}

TEST(PegFailureLocation, LinesColumnsAndLineText) {
    const std::string crlf = "one\r\ntwo\r\nthree four\r\n";
    Failure f = at(crlf, crlf.find("four"));
    EXPECT_EQ(f.line, 3u);
    EXPECT_EQ(f.column, 7u);
    EXPECT_EQ(f.line_text, "three four");

    // On a line break the breaks are shown.
    f = at(crlf, crlf.find("\r\nthree"));
    EXPECT_EQ(f.line, 2u);
    EXPECT_EQ(f.column, 4u);
    EXPECT_EQ(f.line_text, "two\u240d\u240a");
    f = at("ab\ncd", 2);
    EXPECT_EQ(f.line_text, "ab\u240a");

    // Columns count characters; a lone carriage return is an ordinary character.
    f = at("\xc3\xa9t\xc3\xa9 x", 6);
    EXPECT_EQ(f.column, 5u);
    f = at("a\rb", 2);
    EXPECT_EQ(f.line, 1u);
    EXPECT_EQ(f.column, 3u);
    EXPECT_EQ(f.line_text, "ab");

    // At the very end, and in an empty text.
    f = at("ab\n", 3);
    EXPECT_EQ(f.line, 2u);
    EXPECT_EQ(f.column, 1u);
    EXPECT_EQ(f.line_text, "");
    f = at("", 0);
    EXPECT_EQ(f.line, 1u);
    EXPECT_EQ(f.column, 1u);
}

TEST(PegFailureLocation, RenderedNote) {
    Failure f;
    f.line = 12;
    f.column = 4;
    f.line_text = "\tab c";
    EXPECT_EQ(render_failure(f, "expected x"),
              "  --> 12:4\n"
              "   |\n"
              "12 | \tab c\n"
              "   | \t  ^---\n"
              "   |\n"
              "   = expected x");
}

}  // namespace
