/*
 * Runs short OpenSCAD programs through the evaluator and compares the lines they echo, the error
 * they end with or the notes they leave against fixed text. A program passes through evaluate,
 * which supplies default options and a loader over an in-memory map; echoes, echo_of and error_of
 * then narrow the result to the part a test checks. Tables of Case rows hold expectations that
 * share one check. Where a test needs its own budgets or a cancel flag, it fills in the options
 * and calls evaluate_openscad directly. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quillmont-openscad/builtin/functions.hpp"
#include "quillmont-openscad/scene/reader.hpp"
#include "quillmont-openscad/value/value.hpp"

namespace eval_test {

using namespace quillmont;
using namespace quillmont::openscad;
using Files = std::map<std::string, std::string>;

FileLoader files_loader(const Files& files) {
    // The map is captured by copy because the caller's may be a temporary, such as the default
    // argument of evaluate. A reference would dangle if the loader were kept longer than that.
    return [files](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = files.find(std::string(name));
        if (it == files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
}

tl::expected<ScadProgramResult, std::string> evaluate(std::string_view text,
                                                      const Files& files = {}) {
    return evaluate_openscad(text, files_loader(files), ScadImportOptions{});
}

std::vector<std::string> echoes(std::string_view text, const Files& files = {}) {
    auto r = evaluate(text, files);
    // EXPECT rather than ASSERT, since the fatal macros return without a value and cannot be used
    // in a function that returns one. After a failure the empty list goes back to the caller.
    EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error());
    return r ? r->messages : std::vector<std::string>{};
}

// The text of one echo of the expression.
std::string echo_of(const std::string& expr) {
    const auto lines = echoes("echo(" + expr + ");");
    // Drops the six characters of "ECHO: ", so "ECHO: 0.3" becomes "0.3". Any other number of
    // lines gives a marker such as "<0 lines>", which makes the comparison fail readably instead
    // of indexing an empty list.
    return lines.size() == 1 ? lines[0].substr(6) : "<" + std::to_string(lines.size()) + " lines>";
}

std::string error_of(std::string_view text) {
    auto r = evaluate(text);
    // The marker lets a program that wrongly succeeds fail the comparison as ordinary text,
    // without reading an error that is not there.
    return r ? std::string("<no error>") : r.error();
}

// The meaning of the fields depends on the table: an expression and its echoed text, a whole
// program and its error, or a whole program and a flag for whether a range was cut.
struct Case {
    const char* expr;
    const char* shown;
};

TEST(ScadValues, NumbersAndValuesAreWrittenAsTheLanguageWritesThem) {
    // Numbers keep six significant digits: 1234567 becomes 1.23457e+06. The exponent is chosen
    // before rounding, so 999999.5 is written 1000000 while 1e6 is 1e+06. str leaves its own
    // string arguments bare but quotes strings inside lists, and echo then adds outer quotes
    // without escaping the inner ones.
    const Case cases[] = {
        {"0.1 + 0.2", "0.3"},
        {"1e6", "1e+06"},
        {"999999.5", "1000000"},
        {"-0", "-0"},
        {"0/0", "nan"},
        {"-1/0", "-inf"},
        {"1/3", "0.333333"},
        {"1234567", "1.23457e+06"},
        {"-0.000123456789", "-0.000123457"},
        {"1.5e-7", "1.5e-07"},
        {"[1, 2.5, undef, true, [], [0:2], function(x) x]",
         "[1, 2.5, undef, true, [], [0 : 1 : 2], function]"},
        {"[\"a\", [\"b\"]]", "[\"a\", [\"b\"]]"},
        {"str([\"x\"])", "\"[\"x\"]\""},
        {"str(1, 2.5, [1, 2])", "\"12.5[1, 2]\""},
        {"version_num()", "2.02101e+07"},
    };
    for (const Case& c : cases) EXPECT_EQ(echo_of(c.expr), c.shown) << c.expr;
}

TEST(ScadValues, OperatorsComparisonsAndIndexing) {
    // Mismatched types give undef, not an error, and list addition stops at the shorter list. The
    // remainder takes the sign of the left operand, so -5 % 3 is -2. An index is truncated (1.9
    // reads element 1, NaN reads element 0), and strings are indexed by character, so [1] returns
    // both bytes of the accented letter.
    const Case cases[] = {
        {"[1, 2, 3] + [10, 20]", "[11, 22]"},
        {"[1, \"a\"] + [1, 2]", "[2, undef]"},
        {"2 * [1, [2, 3]]", "[2, [4, 6]]"},
        {"2 / [2, 4]", "undef"},
        {"\"a\" + \"b\"", "undef"},
        {"-5 % 3", "-2"},
        {"2 ^ 10", "1024"},
        {"[[1, 2], [3, 4]] * [[5, 6], [7, 8]]", "[[19, 22], [43, 50]]"},
        {"[[1, 2, 3]] * [[1], [2]]", "[[11]]"},
        {"[[], [1]] * [2]", "[-0, 2]"},
        {"[1, \"a\"] < [1, 2]", "false"},
        {"\"ab\" < \"abc\"", "true"},
        {"undef == undef", "true"},
        // Equality holds for lists of undef and for a function with itself.
        {"[undef] == [undef]", "true"},
        {"let (f = function(x) x) f == f", "true"},
        {"(function(x) x) == (function(x) x)", "false"},
        {"0/0 == 0/0", "false"},
        {"[0:1:2] == [0:1:2]", "true"},
        {"\"h\\u00e9llo\"[1]", "\"\xc3\xa9\""},
        {"[10, 20, 30][1.9]", "20"},
        {"[10, 20][0/0]", "10"},
        {"[1, 2, 3].y", "2"},
        {"[1, 2, 3].w", "undef"},
        {"[0 : 2 : 10][2]", "4"},
        {"[0 : 1 : 2000000][1000000] == 1000000", "true"},
        {"[0 : 1 : 2000000][1000001]", "undef"},
        {"0 || \"s\"", "true"},
        {"0/0 || false", "false"},
        {"!\"\"", "true"},
        {"-[1, [2, \"x\"]]", "[-1, [-2, undef]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(echo_of(c.expr), c.shown) << c.expr;
}

TEST(ScadValues, BuiltinFunctions) {
    // Angles are in degrees, and round takes halves away from zero. lookup interpolates, 1.5 lying
    // halfway between 10 and 20 giving 15, and beyond the table it holds the end value even when
    // the rows are unsorted. concat opens one level only, so [[3]] contributes [3].
    const Case cases[] = {
        {"sin(30)", "0.5"},
        {"atan2(1, 1)", "45"},
        {"abs(x = 5)", "undef"},
        {"round(-2.5)", "-3"},
        {"log(2, 8)", "0.30103"},
        {"min([3, 1], 0)", "0"},
        {"max(0/0, 1)", "nan"},
        {"norm([3, 4])", "5"},
        {"cross([1, 2], [3, 4])", "-2"},
        {"cross([1, 0, 0], [0, 1, 0])", "[0, 0, 1]"},
        {"len(\"h\\u00e9llo\")", "5"},
        {"len([0:3])", "undef"},
        {"concat([1], 2, [[3]], [0:2])", "[1, 2, [3], 0, 1, 2]"},
        {"reverse(\"abc\")", "\"cba\""},
        {"chr(65, [66, 67], [68 : 69])", "\"ABCDE\""},
        {"chr(-1, 55296)", "\"\""},
        {"ord(\"ab\")", "97"},
        {"ord(\"foo\", \"bar\")", "undef"},
        {"search(\"a\", [\"a\", \"b\"])", "[[0]]"},
        {"search(3, [[1, 5], [3, 6]])", "[1]"},
        {"lookup(1.5, [[1, 10], [2, 20]])", "15"},
        {"lookup(5, [[2, 20], [1, 10]])", "20"},
        {"is_num(0/0)", "false"},
        {"is_undef()", "true"},
        {"version()", "[2021, 1, 0]"},
        {"rands(5, 5, 2)", "[5, 5]"},
        {"rands(0, 1)", "undef"},
        {"rands(0, 1, 0)", "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(echo_of(c.expr), c.shown) << c.expr;
}

TEST(ScadValues, RandsFollowsTheSeededGenerator) {
    // The literals are compared as exact doubles, so the generator and its scaling must agree to
    // the last bit. The unseeded c draws between b and d, yet b == d must hold: a call with a seed
    // starts its sequence afresh.
    auto r = evaluate(
        "a = rands(0, 1, 3); b = rands(0, 1, 3, 42); c = rands(0, 1, 1);"
        "d = rands(0, 1, 3, 42); echo(a[0] == 0.1354770042967805,"
        "b[0] == 0.796542984287846, b[2] == 0.7796909976126613, b == d);");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->messages, std::vector<std::string>{"ECHO: true, true, true, true"});
    // The seed is not simply the number modulo 2^32, which would give 1410065408 here, nor is a
    // fraction truncated, which would turn 0.5 into 0. Changing this conversion changes what every
    // seeded program draws.
    EXPECT_EQ(scad_seed_from_number(1e10), 1410065412u);
    EXPECT_EQ(scad_seed_from_number(0.5), 1073741824u);
    EXPECT_EQ(scad_seed_from_number(-1), 0xFFFFFFFFu);
}

TEST(ScadExpressions, ComprehensionsLetAndFunctionValues) {
    // Later loop variables and let bindings see earlier ones, hence j running up to i. A plain
    // number is not iterated, NaN counts as false, and each opens one level. In the last row the
    // three values of i and two of j make six functions, so index 5 is the final pair, [2, 1].
    const Case cases[] = {
        {"[for (i = [0 : 2], j = [0 : i]) [i, j]]",
         "[[0, 0], [1, 0], [1, 1], [2, 0], [2, 1], [2, 2]]"},
        {"[for (c = \"abc\") c]", "[\"a\", \"b\", \"c\"]"},
        {"[for (i = 5) i]", "[]"},
        {"len([for (i = [0 : 2000000]) i]) == 1000001", "true"},
        {"[each [1, [2, 3]]]", "[1, [2, 3]]"},
        {"[each for (i = [0 : 1]) [i, i]]", "[0, 0, 1, 1]"},
        {"[if (false) 1 else 2]", "[2]"},
        {"[if (0/0) 1]", "[]"},
        {"[let (a = 1, b = a + 1) b]", "[2]"},
        {"let (a = 1, b = a + 1) b", "2"},
        {"[function(x) x * 2][0](3)", "6"},
        {"undefined_f(1)", "undef"},
        {"PI", "3.14159"},
        {"[0 : \"s\" : 5]", "[0 : nan : 5]"},
        // Each turn of a loop has its own variable for a function value made in it to keep.
        {"[for (f = [for (i = [0 : 3]) function() i]) f()]", "[0, 1, 2, 3]"},
        {"[for (i = [0 : 2], j = [0 : 1]) let (f = function() [i, j]) f()][5]", "[2, 1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(echo_of(c.expr), c.shown) << c.expr;
}

// Many needles are found through one index of the haystack: the same first positions as one
// needle at a time, for numbers (0 and -0 alike, NaN never), strings, lists' first entries and
// other values.
TEST(ScadValues, SearchOfManyNeedlesFindsWhatEachFindsAlone) {
    // The value 3 stands at positions 0 and 6, so the answer 0 shows that the first one wins. The
    // needle 7 matches [7, "x"] and the needle [1] matches [[1], 2], both through the first entry.
    const std::string haystack =
        "h = [3, \"a\", [7, \"x\"], -0, 0/0, \"b\", 3, [[1], 2], true, [], 9];";
    // The ten needles are repeated four times, making 40, so repeated needles must also get the
    // same answer each time.
    const std::string needles =
        "n = [for (i = [0 : 3]) each [3, 0, 0/0, \"b\", \"a\", 7, [1], true, 4, \"c\"]];";
    // The first echo compares the two ways of searching with each other; the second pins actual
    // positions, so both being wrong in the same way would still show.
    EXPECT_EQ(echoes(haystack + needles +
                     "echo(search(n, h) == [for (x = n) search([x], h)[0]]);"
                     "echo(search(n, h)[0], search(n, h)[1], search(n, h)[2], search(n, h)[5],"
                     " search(n, h)[6], search(n, h)[7]);"),
              (std::vector<std::string>{"ECHO: true", "ECHO: [0], [3], [], [2], [7], [8]"}));
}

TEST(ScadExpressions, ScopesAndSpecialVariables) {
    EXPECT_EQ(echoes("PI = 3; echo(PI);"), std::vector<std::string>{"ECHO: 3"});
    // Function literals keep the scope they were made in.
    EXPECT_EQ(echoes("function make_adder(n) = function(x) x + n; echo(make_adder(5)(1));"),
              std::vector<std::string>{"ECHO: 6"});
    // h was made where y is 1, so the y = 10 at its call has no effect and the result is 1 + 1.
    EXPECT_EQ(echoes("y = 1; h = function(x) x + y; module m() { y = 10; echo(h(1)); } m();"),
              std::vector<std::string>{"ECHO: 2"});
    // A named function sees the scopes where it was defined, and the frames of its callers.
    EXPECT_EQ(echoes("function f() = [$r, v]; echo(let ($r = 1, v = 2) f());"),
              std::vector<std::string>{"ECHO: [1, undef]"});
    // A named function replaces the built-in, but a variable holding a function does not: in the
    // next check abs(-1) still reaches the built-in and gives 1.
    EXPECT_EQ(echoes("function abs(x) = 7; echo(abs(-1));"), std::vector<std::string>{"ECHO: 7"});
    EXPECT_EQ(echoes("abs = function(x) 0; echo(abs(-1));"), std::vector<std::string>{"ECHO: 1"});
    // Bare braces open no scope, so $x stays set after them, whereas a let statement keeps $y to
    // its child.
    EXPECT_EQ(echoes("{ $x = 1; } echo($x); let ($y = 1) cube(1); echo($y);"),
              (std::vector<std::string>{"ECHO: 1", "ECHO: undef"}));
    EXPECT_EQ(echoes("echo(a = \"a\", 5) echo(\"b\");"),
              (std::vector<std::string>{"ECHO: a = \"a\", 5", "ECHO: \"b\""}));
    EXPECT_EQ(echoes("x = 1; x = x + 1; echo(x); i = 7; l = [for (i = [0 : 2]) i]; echo(i);"),
              (std::vector<std::string>{"ECHO: 2", "ECHO: 7"}));
    EXPECT_EQ(echoes("a = echo(\"a\") echo(\"b\") 1;"),
              (std::vector<std::string>{"ECHO: \"a\"", "ECHO: \"b\""}));
}

TEST(ScadCalls, ArgumentsDefaultsAndAssert) {
    // Positional arguments are counted without regard to named ones. In m(b = 1, 5) the 5 is the
    // first and fills a. In m(a = 5, 1) the 1 also belongs to a, which is already named, so it is
    // dropped and b falls back to 5 * 2.
    EXPECT_EQ(echoes("module m(a, b = a * 2) echo(a, b); m(3); m(b = 1, 5); m(a = 5, 1);"),
              (std::vector<std::string>{"ECHO: 3, 6", "ECHO: 5, 1", "ECHO: 5, 10"}));
    EXPECT_EQ(echoes("function f(x = 1) = x; echo(f(), f(x = 2, 3), f(y = 2));"),
              std::vector<std::string>{"ECHO: 1, 2, 1"});
    EXPECT_EQ(error_of("assert(false);"), "ERROR: Assertion failed");
    EXPECT_EQ(error_of("s = \"bad\"; assert(false, s);"), "ERROR: Assertion failed: \"bad\"");
    // Unlike the user's module above, assert passes a positional argument on to the next free
    // parameter, so 5 becomes the message.
    EXPECT_EQ(error_of("assert(condition = 0, 5);"), "ERROR: Assertion failed: 5");
    EXPECT_EQ(error_of("x = assert(1 == 2) 1;"), "ERROR: Assertion failed");
    EXPECT_EQ(echoes("assert(message = \"m\"); echo(assert(true) 1);"),
              std::vector<std::string>{"ECHO: 1"});
}

TEST(ScadCalls, RecursionReachesLibraryDepthsAndEndsCleanly) {
    // Tail and non-tail recursion at the depths libraries use.
    EXPECT_EQ(echoes("function t(n, acc = 0) = n == 0 ? acc : t(n - 1, acc + 1); echo(t(5000));"),
              std::vector<std::string>{"ECHO: 5000"});
    // The addition waits for the inner call, so this is not a tail call and a thousand levels are
    // open at once.
    EXPECT_EQ(echoes("function s(n) = n == 0 ? 0 : 1 + s(n - 1); echo(s(1000));"),
              std::vector<std::string>{"ECHO: 1000"});
    EXPECT_EQ(echoes("module r(n) if (n > 0) r(n - 1); else echo(\"bottom\"); r(2000);"),
              std::vector<std::string>{"ECHO: \"bottom\""});
    // A call in tail position, through conditions, let, assert and echo, runs in constant room:
    // strings of 1 to 20,000 characters, each made from the last, are alive one at a time.
    EXPECT_EQ(echoes("function f(x, t = \"\") = x <= 0 ? t : let(y = x - 1) assert(y >= -1)"
                     " f(y, str(t, \"a\")); echo(len(f(20000)));"
                     "g = function(n, acc = 0) n == 0 ? acc : g(n - 1, acc + n); echo(g(100000));"),
              (std::vector<std::string>{"ECHO: 20000", "ECHO: 5.00005e+09"}));
    // A $ variable bound on the way is seen by the callee, so that call stays inside.
    EXPECT_EQ(echoes("function h() = $v; function k(n) = n == 0 ? let($v = 7) h() : k(n - 1);"
                     "echo(k(3));"),
              std::vector<std::string>{"ECHO: 7"});
    // Without end: an error, never an overflow; a tail call loops until the steps run out.
    ScadImportOptions small;
    small.budget.steps = 100000;
    auto endless =
        evaluate_openscad("function f(n) = f(n + 1); x = f(0);", empty_file_loader(), small);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "the program runs too long (over 100000 evaluation steps)");
    // rfind with position 0 is a test for a prefix, leaving the rest of the message free.
    EXPECT_EQ(error_of("module m() m(); m();").rfind("recursion too deep", 0), 0u);
    EXPECT_EQ(error_of("function f(n) = 1 + f(n + 1); x = f(0);").rfind("recursion too deep", 0),
              0u);
}

TEST(ScadCalls, BudgetsAndCancelEndTheRun) {
    ScadImportOptions small;
    small.budget.steps = 200000;
    small.budget.list_elements = 100000;
    // Captures the options by reference, so the step budget changed further down applies to later
    // calls.
    const auto error_within = [&](std::string_view text) {
        auto r = evaluate_openscad(text, empty_file_loader(), small);
        return r ? std::string("<no error>") : r.error();
    };
    // The condition is never true, so no geometry is made and only the step budget can end the
    // loops.
    EXPECT_EQ(error_within("for (i = [0 : 1e6]) for (j = [0 : 1e6]) if (i == -1) cube(1);"),
              "the program runs too long (over 200000 evaluation steps)");
    // With the step budget back at its default, the list budget is the one reached. Each inner
    // list has 20001 elements and fits, but ten of them make 200010: the budget counts the whole
    // program's elements.
    small.budget.steps = ScadBudget{}.steps;
    EXPECT_EQ(error_within("l = [for (i = [0 : 9]) [for (j = [0 : 20000]) j]];"),
              "the program makes too many list elements (over 100000)");
    std::atomic<std::uint8_t> cancel{1};
    // Each refusal names its budget, before the memory it guards is spent.
    const Case hostile[] = {
        {"function d(s, n) = n == 0 ? s : d(str(s, s), n - 1); echo(len(d(\"ab\", 40)));",
         "the program makes a string longer than the budget of 16777216 bytes"},
        {"function d(l, n) = n == 0 ? l : d(concat(l, l), n - 1); x = d([1], 40);",
         "the program makes a list longer than the budget of 10000000 elements"},
        // One list shared at every level: small to make, huge to write out or to add.
        {"function w(l, n) = n == 0 ? l : w([l, l], n - 1); echo(w([1], 60));",
         "the program makes a string longer than the budget of 16777216 bytes"},
        {"function w(l, n) = n == 0 ? l : w([l, l], n - 1); x = w([1], 60); y = x + x;",
         "the program makes too many list elements (over 30000000)"},
        {"function w(l, n) = n == 0 ? l : w([l, l], n - 1); x = w([1], 60); y = x == x;",
         "the program runs too long (over 80000000 evaluation steps)"},
        {"c = [for (i = [0 : 9999]) [1]]; r = [[for (i = [0 : 9999]) 1]]; x = c * r;",
         "the program makes too many list elements (over 30000000)"},
        {"s = chr([for (i = [0 : 999999]) 65]); x = [for (i = [0 : 999]) str(s)];",
         "the program holds too much text (over 134217728 bytes of strings and messages at once)"},
        {"for (i = [0 : 1e12]) cube(i);",
         "the program makes too many geometry nodes (over 200000)"},
        {"x = rands(0, 1, 1e9);",
         "the program makes a list longer than the budget of 10000000 elements"},
    };
    // These run with the default budgets, so changing a default means changing the text here too.
    // Doubling "ab" passes 16777216 bytes at the 24th turn, long before 40. The shared lists have
    // only 60 levels but 2^60 leaves once walked, and the matrix product would need 10000 x 10000
    // elements.
    for (const Case& h : hostile) EXPECT_EQ(error_of(h.expr), h.shown) << h.expr;
    ScadImportOptions o;
    // The flag is set before the run starts, and the options hold only its address, so it must
    // outlive the call. The program makes some 310000 calls, which leaves ample work in which to
    // notice it.
    o.cancel = &cancel;
    auto r =
        evaluate_openscad("function f(n) = n == 0 ? 0 : f(n - 1); x = [for (i = [0:9999]) f(30)];",
                          empty_file_loader(), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cancelled");
}

TEST(ScadCalls, RangesCutToTheirBudgetSaySo) {
    const std::string cut = "a range of more than 1000000 steps was cut to its first 1000000 steps";
    // The limit counts steps, not values or the end point: [0 : 1e6] has 1000001 values and is not
    // cut, while [0 : 0.5 : 1e6] takes two million steps and is. Indexing leaves a note only when
    // the index lies beyond the cut.
    const Case cases[] = {
        {"for (i = [0 : 2e6]) if (i < 0) cube(1);", "cut"},
        {"x = [for (i = [0 : 0.5 : 1e6]) 0];", "cut"},
        {"x = [each [0 : 1e7]];", "cut"},
        {"x = concat([0 : 1e7]);", "cut"},
        {"x = [0 : 1e7][2000000];", "cut"},
        {"module m() children([0 : 2e6]); m() cube(1);", "cut"},
        {"for (i = [0 : 1e6]) if (i < 0) cube(1);", ""},
        {"x = [0 : 1e7][5];", ""},
    };
    for (const Case& c : cases) {
        auto r = evaluate(c.expr);
        ASSERT_TRUE(r) << c.expr << ": " << r.error();
        // Comparing the whole list also checks that a cut is noted exactly once and that nothing
        // else is noted.
        EXPECT_EQ(r->notes, std::string(c.shown).empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{cut})
            << c.expr;
    }
}

}  // namespace eval_test
