/*
 * Checks the OpenSCAD parser mostly by printing the tree it built and comparing that text with
 * what is expected. The helpers run and expr parse a program or a single expression and fold a
 * failure into the same string behind "error:", so one comparison covers both outcomes. Most tests
 * are tables of input and wanted text that go through these two. The number and string tests call
 * the decoding functions directly, and the last test enters the parser by rule number. The nesting
 * and step tests feed generated input to check that parsing ends with an error instead of running
 * out of stack or time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "quillmont-openscad/parser/build.hpp"
#include "quillmont-openscad/parser/grammar.hpp"
#include "quillmont-openscad/parser/parse_file.hpp"
#include "quillmont-openscad/parser/print.hpp"

namespace {

using namespace quillmont::openscad;

// The statements' printed form, or "error:" and the error text.
std::string run(std::string_view text) {
    auto parsed = parse_scad_file(text);
    if (!parsed) return "error:" + parsed.error();
    std::string out;
    // The statements are ids into the arena of the same result, so the two have to be used
    // together.
    for (const ScadStatementId s : parsed->statements)
        out += print_scad_statement(parsed->arena, s);
    return out;
}

// The one expression of "x = <text>;".
std::string expr(std::string_view text) {
    // The added semicolon closes the assignment, so text that stops short, such as "x ? 1", fails
    // for its missing branch and not for a missing end of statement. Positions in an error are
    // four columns further right than in the text passed in.
    const std::string source = "x = " + std::string(text) + ";";
    auto parsed = parse_scad_file(source);
    if (!parsed) return "error:" + parsed.error();
    // Using at() makes an empty statement list throw instead of reading past the end.
    const ScadStatement& s = parsed->arena.statement(parsed->statements.at(0));
    return print_scad_expr(parsed->arena, s.expr);
}

TEST(ScadParser, ExpressionsFoldByPrecedenceAndAssociativity) {
    // The printer puts brackets around each operator's operands, so the wanted text shows how the
    // tree was folded. "2 ^ 3 ^ 2" becomes (2 ^ (3 ^ 2)), grouping to the right, while "a - b - c"
    // becomes ((a - b) - c). A prefix minus binds looser than a power on its right but may stand
    // inside an exponent. In "echo(x) - 1" the echo form takes the rest as its body, so the minus
    // is a prefix and not a subtraction.
    const std::pair<const char*, const char*> cases[] = {
        {"a - b - c", "((a - b) - c)"},
        {"a / b * c", "((a / b) * c)"},
        {"a < b < c", "((a < b) < c)"},
        {"1 + 2 * 3", "(1 + (2 * 3))"},
        {"(1 + 2) * 3", "((1 + 2) * 3)"},
        {"2 ^ 3 ^ 2", "(2 ^ (3 ^ 2))"},
        {"- 2 ^ 2", "(-(2 ^ 2))"},
        {"2 ^ -1", "(2 ^ (-1))"},
        {"! - x", "(!(-x))"},
        {"!a == b", "((!a) == b)"},
        {"a || b && c", "(a || (b && c))"},
        {"a ? b : c ? d : e", "(a ? b : (c ? d : e))"},
        {"x ? y ? 1 : 2 : 3", "(x ? (y ? 1 : 2) : 3)"},
        {"f(1)(2)", "f(1)(2)"},
        {"v.x[0]", "v.x[0]"},
        {"f (1) + m [0] + p . x", "((f(1) + m[0]) + p.x)"},
        {"f(a, b = 2)", "f(a, b = 2)"},
        {"[]", "[]"},
        {"[1:2]", "[1 : 2]"},
        {"[0:0.5:2]", "[0 : 0.5 : 2]"},
        {"[1, 2,]", "[1, 2]"},
        {"[c ? 1 : 2]", "[(c ? 1 : 2)]"},
        {"[c ? 1 : 2 : 5]", "[(c ? 1 : 2) : 5]"},
        {"[a [1]]", "[a[1]]"},
        {"[for (i = [0:3]) if (i % 2 == 0) each [i, i]]",
         "[for(i = [0 : 3]) if(((i % 2) == 0)) each [i, i]]"},
        {"[if (a) if (b) 1 else 2]", "[if(a) if(b) 1 else 2]"},
        {"[for (i = [0 : 2], j = [0 : 1]) [i, j]]", "[for(i = [0 : 2], j = [0 : 1]) [i, j]]"},
        {"let (a = 1, b = 2) a + b", "let(a = 1, b = 2) (a + b)"},
        {"let () 1", "let() 1"},
        // A comprehension may stand in parentheses; a let there is a grouped expression.
        {"[for (i = x) (if (i) i)]", "[for(i = x) if(i) i]"},
        {"[if (a) (for (j = b) j) else 0, (each c)]", "[if(a) for(j = b) j else 0, each c]"},
        {"[(let (a = 1) a) + 1]", "[(let(a = 1) a + 1)]"},
        {"1 + let (a = 1) a * 2", "(1 + let(a = 1) (a * 2))"},
        {"function (x) x * 2", "function(x) (x * 2)"},
        {"function () 1", "function() 1"},
        {"echo(x)", "echo(x)"},
        {"echo(x) - 1", "echo(x) (-1)"},
        {"assert(true) 5", "assert(true) 5"},
        {"[letter, format, iffy, truey, undefined]", "[letter, format, iffy, truey, undefined]"},
        {"echo_x(1) + functions(2)", "(echo_x(1) + functions(2))"},
        {"$fn + $_x + _a1", "(($fn + $_x) + _a1)"},
        {".5 + 5. + 5.5e-3 + 7E3", "(((0.5 + 5) + 0.0055) + 7000)"},
        {"true + false + undef", "((true + false) + undef)"},
        // A keyword is a whole word: these are names, not keyword forms.
        {"[eachx]", "[eachx]"},
        {"[each]", "[each]"},
        {"lettuce(1)", "lettuce(1)"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(expr(text), want) << text;
}

TEST(ScadParser, SyntaxErrorsNotExpressions) {
    // Blanks may stand between tokens but not inside an operator, so "< =" is not "<=". A range
    // has at most three parts and cannot serve as an index. In "elsex" the keyword is not split
    // off, which leaves a stray name before the closing bracket.
    for (const char* text :
         {"a < = b", "a = = b", "a | b", "a ** b", "a[1 : 2]", "[,]", "[1,,2]", "[1 2]", "(1, 2)",
          "[1 : 2 : 3 : 4]", "[0 : 5, 7]", "5e", "x ? 1", "[if (q) 1 elsex]", "1a"}) {
        // With position 0, rfind can match only at the start of the string, so this is a prefix
        // test. The wording of the error is left open here.
        EXPECT_EQ(expr(text).rfind("error:", 0), 0u) << text;
    }
}

TEST(ScadParser, NumbersAndStrings) {
    // A value too large for a double becomes infinity and one too small becomes zero; neither is
    // an error. The digits count along with the exponent: 100000e308 is 1e313, past the largest
    // double of about 1.8e308.
    EXPECT_TRUE(std::isinf(scad_number_value("1e400")));
    EXPECT_EQ(scad_number_value("1e-400"), 0.0);
    EXPECT_EQ(scad_number_value("0.00001e-400"), 0.0);
    EXPECT_TRUE(std::isinf(scad_number_value("100000e308")));
    EXPECT_EQ(scad_number_value("0.1"), 0.1);
    const std::pair<const char*, const char*> strings[] = {
        {R"(a\"b)", "a\"b"},
        {R"(\\)", "\\"},
        {R"(\q)", "q"},
        {R"(\n\t\r)", "\n\t\r"},
        {"", ""},
        {R"(end\)", "end\\"},
        // Numeric escapes, as the reference reader decodes them; a zero becomes a space.
        {R"(\x41\x7f)", "A\x7f"},
        {R"(\x80)", "x80"},
        {R"(\x00)", " "},
        {R"(\u00e9\U01F600)", "\u00e9\U0001F600"},
        {R"(\u12)", "u12"},
        {R"(\uD800)", "\uFFFD"},
        {R"(\U110000)", "\uFFFD"},
    };
    for (const auto& [raw, want] : strings) EXPECT_EQ(scad_string_value(raw), want) << raw;
    // Printing escapes the quotes again, so a string with inner quotes comes back exactly as
    // written.
    EXPECT_EQ(expr(R"("say \"hi\"")"), R"("say \"hi\"")");
    EXPECT_EQ(expr(R"("a\"b")"), R"("a\"b")");
}

TEST(ScadParser, Statements) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"// only\n/* comments */", ""},
        {"/* a /* b */", ""},
        {"/* a /* b */ c */", "error:"},
        {"// a\r\nx = 1;", "x = 1;\n"},
        {"x = 1; // end", "x = 1;\n"},
        {"x =\t1;\ry = 2;", "x = 1;\ny = 2;\n"},
        {"x = 1;\fy = 2;", "error:"},
        {"include <lib/a.scad>", "include <lib/a.scad>\n"},
        {"include < a.scad >", "include < a.scad >\n"},
        {"include <<a.scad>", "include <a.scad>\n"},
        {"use<x.scad>;", "use <x.scad>\n;\n"},
        {"include <", "error:"},
        {"! # cube(1);", "!#cube(1)\n  ;\n"},
        {"* * cube(1);", "**cube(1)\n  ;\n"},
        {"if (x) a(); else b();", "if(x)\n  a()\n    ;\nelse\n  b()\n    ;\n"},
        {"for (i = [0:3]) cube(i);", "for(i = [0 : 3])\n  cube(i)\n    ;\n"},
        {"translate([1, 0, 0]) { cube(1); }",
         "translate([1, 0, 0])\n  {\n    cube(1)\n      ;\n  }\n"},
        {"module m(a, b = 2) cube(a);", "module m(a, b = 2)\n  cube(a)\n    ;\n"},
        {"function f(x) = x * 2;", "function f(x) = (x * 2);\n"},
        {"$fn = 32;", "$fn = 32;\n"},
        {";", ";\n"},
        {"{ }", "{\n}\n"},
        {"assert(x > 0);", "assert((x > 0))\n  ;\n"},
        {"for (5) a();", "for(5)\n  a()\n    ;\n"},
        {"if (a = 1) b();", "if(a = 1)\n  b()\n    ;\n"},
        {"let = 3;", "let = 3;\n"},
        {"m(1, a = 2,) x = 1;", "m(1, a = 2)\n  x = 1;\n"},
        // Keywords do not run on into names.
        {"modules(x) cube(x);", "modules(x)\n  cube(x)\n    ;\n"},
        {"if (a) b(); elsewise();", "if(a)\n  b()\n    ;\nelsewise()\n  ;\n"},
        {"functional = 1;", "functional = 1;\n"},
        {"usex = 1;", "usex = 1;\n"},
        {"x = 1", "error:"},
        {"cube(1)", "error:"},
        {"# { }", "error:"},
    };
    for (const auto& [text, want] : cases) {
        const std::string got = run(text);
        // A wanted text of just "error:" stands for any error. The string_view makes this compare
        // characters, where two plain char pointers would compare addresses.
        if (std::string_view(want) == "error:") {
            EXPECT_EQ(got.rfind("error:", 0), 0u) << text << " gave " << got;
        } else {
            EXPECT_EQ(got, want) << text;
        }
    }
}

TEST(ScadParser, SyntaxErrorText) {
    // Columns count from 1. The text has six characters, so column 7 is the place just after its
    // end, where the parser ran out of input.
    EXPECT_EQ(run("cube(1"),
              "error: --> 1:7\n  |\n1 | cube(1\n  |       ^---\n  |\n  = expected an operator, "
              "',' or ')'");
    // What may come where the text stops, in the language's words: what closes the bracket
    // still open there (strings and comments passed over), else the end of the statement.
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1;\nb = 2;\nsphere(r=5;", "3:11: expected an operator, ',' or ')'"},
        {"cube(;", "1:6: expected an argument or ')'"},
        {"a = [1, \"(\", 2;", "1:15: expected an operator, ',' or ']'"},
        {"a = b /* [ */ c;", "1:15: expected an operator or ';'"},
        {"a = 1 +;", "1:8: expected an expression"},
        {"{ cube(1) }", "1:11: expected ';' or a statement"},
        {"module m( { }", "1:11: expected a name"},
    };
    for (const auto& [text, want] : cases) {
        const std::string got = run(text);
        // Cuts out the line and column between the arrow and the end of the first line, "3:11" for
        // example.
        const std::string where =
            got.substr(got.find("--> ") + 4, got.find('\n') - got.find("--> ") - 4);
        // The search for "= " runs from the back because the quoted source line may hold an
        // assignment; the last match is the one before the expectation.
        EXPECT_EQ(where + ": " + got.substr(got.rfind("= ") + 2), want) << text;
    }
}

TEST(ScadParser, SyntaxErrorLayout) {
    const std::string e = run("cube(1");
    // Has to stop the test on a mismatch, since substr(6) below throws for a string shorter than
    // six characters.
    ASSERT_EQ(e.rfind("error:", 0), 0u);
    const std::string text = e.substr(6);
    EXPECT_EQ(text.substr(0, text.find('\n')), " --> 1:7");
    // Line 12: two spaces of indent.
    std::string source;
    for (int i = 0; i < 11; ++i) source += "a();\n";
    source += "\tb(;\n";
    const std::string e12 = run(source).substr(6);
    EXPECT_EQ(e12.substr(0, e12.find('\n')), "  --> 12:4");
    EXPECT_NE(e12.find("\n12 | \tb(;\n"), std::string::npos) << e12;
    // The tab is copied into the marker line, followed by one space each for "b" and "(". The
    // caret therefore stands under the semicolon at column 4 whatever the tab width.
    EXPECT_NE(e12.find("\n   | \t  ^---\n"), std::string::npos) << e12;
}

// Nesting deeper than the limit ends with the six-line error, also on a worker thread.
TEST(ScadParser, DeepNestingIsAnError) {
    // 12288 levels. The brackets and blocks are never closed, so they would fail anyway; the check
    // for "nesting deeper than" tells the depth limit from an ordinary syntax error. The
    // parentheses are balanced, which leaves depth as their only fault.
    const std::string brackets = "x = " + std::string(12 * 1024, '[');
    const std::string parens =
        "x = " + std::string(12 * 1024, '(') + "1" + std::string(12 * 1024, ')') + ";";
    const std::string blocks = std::string(12 * 1024, '{');
    for (const std::string* text : {&brackets, &parens, &blocks}) {
        std::string got;
        // A worker thread can have a smaller stack than the main thread, so recursion that fits
        // there may not fit here. The join comes before got is read and keeps the captured locals
        // alive while the thread uses them.
        std::thread worker([&] { got = run(*text); });
        worker.join();
        EXPECT_EQ(got.rfind("error: --> 1:", 0), 0u) << got.substr(0, 200);
        EXPECT_NE(got.find("nesting deeper than"), std::string::npos) << got.substr(0, 200);
    }
    // Flat chains that fold into deep trees: prefix operators, operands, suffixes.
    std::string sum = "x = 1";
    // No brackets are nested here, but each "+1" wraps the sum so far in another node, so 5000 of
    // them give a tree deeper than the 3000 levels allowed.
    for (int i = 0; i < 5000; ++i) sum += "+1";
    sum += ";";
    std::string minus = "x = " + std::string(12 * 1024, '-') + "1;";
    std::string calls = "x = f";
    for (int i = 0; i < 5000; ++i) calls += "()";
    calls += ";";
    for (const std::string* text : {&sum, &minus, &calls}) {
        const std::string got = run(*text);
        EXPECT_EQ(got.rfind("error: --> 1:", 0), 0u) << got.substr(0, 200);
        EXPECT_NE(got.find("expression nested deeper than 3000 levels"), std::string::npos)
            << got.substr(0, 300);
    }
    // Nesting within the limit parses and builds.
    const std::string ok = "x = " + std::string(100, '[') + std::string(100, ']') + ";";
    // A hundred levels also go through the printer, which shows that the limits leave moderate
    // nesting alone.
    EXPECT_EQ(run(ok).rfind("x = [[", 0), 0u);
}

// An error deep inside nested lists stops within the step bound, at the furthest failure; dense
// text that parses stays well inside it.
TEST(ScadParser, StepBound) {
    std::string nested = "x = ";
    for (int i = 0; i < 150; ++i) nested += "[\n";
    nested += "a";
    for (int i = 0; i < 150; ++i) nested += i == 10 ? "]sho" : "]";
    nested += ";";
    const std::string got = run(nested);
    EXPECT_EQ(got.rfind("error:", 0), 0u);
    EXPECT_NE(got.find("parse stopped after"), std::string::npos) << got;
    EXPECT_NE(got.find("--> 151:13\n"), std::string::npos) << got;

    std::string dense = "x = [a";
    for (int i = 0; i < 50000; ++i) dense += ",a";
    // The first plus after the parenthesis is binary and the other 1999 are prefixes, so the chain
    // stays under the 3000 level limit. The list before it holds 50001 elements side by side,
    // which adds length but no depth.
    dense += "]; y = (1+2*-3^4)" + std::string(2000, '+') + "1;";
    EXPECT_EQ(run(dense).rfind("x = [a, a", 0), 0u);
}

TEST(ScadParser, StartRules) {
    for (const std::uint32_t rule : {0u, 76u, 80u, 200u}) {
        auto empty = scad_parser_parse(rule, "");
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ(scad_rule_of(empty->top(0)), ScadRule::EOI);
        EXPECT_FALSE(scad_parser_parse(rule, "x").has_value() && empty->top(0).end() != 0);
    }
    auto number = scad_parser_parse(static_cast<std::uint32_t>(ScadRule::number), "7.25e+3");
    ASSERT_TRUE(number.has_value());
    // The token covers all seven characters, so the signed exponent belongs to the number and is
    // not left over as an addition.
    EXPECT_EQ(number->top(0).end(), 7u);
}

}  // namespace
