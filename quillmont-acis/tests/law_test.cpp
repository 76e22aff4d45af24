// Law texts: the grammar with its precedence, the evaluator's values and messages, and the
// parser's limits at and one past each bound.

#include "quillmont-acis/law/law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace sat_law_test {
namespace {

using namespace quillmont;
using namespace quillmont::acis;

// Parse and evaluation failures come back through the same error string. The lookup is empty, so a
// law that differentiates an EDGE fails here.
tl::expected<LawValue, std::string> eval(std::string_view text, double x = 0.0) {
    auto law = parse_law_text(text);
    if (!law) return tl::unexpected(law.error());
    return eval_sat_law(*law, x, LawCurveLookup{});
}

// After a failure or a vector result it returns NaN, which equals nothing, so the caller's
// comparison fails as well instead of `std::get` throwing.
double scalar(std::string_view text, double x = 0.0) {
    const auto v = eval(text, x);
    EXPECT_TRUE(v) << text << ": " << v.error();
    if (!v || !v->is_scalar()) return std::nan("");
    return std::get<double>(v->value);
}

// Counterpart of `scalar` for vector results; a failed or scalar law gives NaN components, which
// match no expected vector.
Vec3 vector(std::string_view text, double x = 0.0) {
    const auto v = eval(text, x);
    EXPECT_TRUE(v && !v->is_scalar()) << text;
    if (!v || v->is_scalar()) return {NAN, NAN, NAN};
    return std::get<Vec3>(v->value);
}

// Returns an empty string when the law unexpectedly evaluates, because reading `error()` from a
// result that holds a value is undefined.
std::string error(std::string_view text) {
    const auto v = eval(text);
    EXPECT_FALSE(v) << text;
    return v ? std::string() : v.error();
}

// The cases fix how operators bind. `-2^2` is -4 because the power binds before the sign, `2^3^2`
// is 2^9 = 512 because powers group from the right (from the left gives 64), and `1-2-3` is -4
// because differences group from the left (from the right gives 2).
TEST(SatLaw, PrecedenceAndValues) {
    const struct {
        const char* text;
        double x, value;
    } cases[] = {
        {"x", 3, 3},
        {"X", 3, 3},
        {"  X  ", 3, 3},
        {"-2^2", 0, -4},
        {"2^3^2", 0, 512},
        {"2^-1", 0, 0.5},
        {"1-2-3", 0, -4},
        {"8/4/2", 0, 1},
        {"2 * X", 4, 8},
        {"cos(0)", 0, 1},
        {"COS(0)", 0, 1},
        {"Cos (0)", 0, 1},
        {"+X", 2, 2},
        {"1e5", 0, 100000},
        {".5", 0, 0.5},
        {"PI", 0, M_PI},
        {"sqrt(X)*exp(0)", 9, 3},
        {"abs(-X)", 2, 2},
        {"ABS(VEC(3,4,0))", 0, 5},
        {"DOT(VEC(1,2,3),VEC(4,5,6))", 0, 32},
        {"tan(0)+sin(0)", 0, 0},
        {"(1+2)*3", 0, 9},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(scalar(c.text, c.x), c.value) << c.text;

    // The zero vector has no direction; its norm is zero rather than the NaN a division by its
    // length would give, and NaN would fail this equality.
    EXPECT_EQ(vector("NORM(VEC(0,0,0))"), (Vec3{0, 0, 0}));
    EXPECT_EQ(vector("CROSS(VEC(1,0,0),VEC(0,1,0))"), (Vec3{0, 0, 1}));
    EXPECT_EQ(vector("VEC(1,2,3)*2"), (Vec3{2, 4, 6}));
    EXPECT_EQ(vector("2*VEC(1,2,3)"), (Vec3{2, 4, 6}));
    EXPECT_EQ(vector("VEC(1,2,3)/2"), (Vec3{0.5, 1, 1.5}));
    // The sign applies to the vector before the sum: (-1,-2,-3) + (1,1,1) = (0,-1,-2).
    EXPECT_EQ(vector("-VEC(1,2,3)+VEC(1,1,1)"), (Vec3{0, -1, -2}));
    EXPECT_EQ(vector("vec(x, x^2, 1)", 3), (Vec3{3, 9, 1}));
}

// Positions count from zero in the text as given: in `cos 0` the space is passed over and the
// fault is at 4, and `1+` fails at 2, one past its last character. Spaces are skipped but a tab is
// not. The quoted law keeps its spelling, while an unknown name is reported in capitals.
TEST(SatLaw, ParserMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"X\t", "law `X\t`: unexpected `\t` at 1"},
        {"2X", "law `2X`: unexpected `X` at 1"},
        {"cos 0", "law `cos 0`: expected `(` at 4"},
        {"(1", "law `(1`: expected `)` at 2"},
        {"cos()", "law `cos()`: unexpected Some(')') at 4"},
        {"", "law ``: unexpected None at 0"},
        {"1+", "law `1+`: unexpected None at 2"},
        {"1e", "law `1e`: unexpected `e` at 1"},
        {"1.2.3", "law `1.2.3`: `1.2.3` is not a number"},
        {"Y", "law `Y`: `Y` is not a function this reader evaluates"},
        {"edge", "law `edge`: `EDGE` is not a function this reader evaluates"},
        {"VEC(1,2)", "law `VEC(1,2)`: VEC takes three components"},
        {"DOT(VEC(1,0,0))", "law `DOT(VEC(1,0,0))`: Dot takes 2 argument(s)"},
        {"sin(1,2)", "law `sin(1,2)`: Sin takes 1 argument(s)"},
    };
    for (const auto& c : cases) {
        const auto law = parse_law_text(c.text);
        // Has to stop the test, since `error()` may not be read from a law that parsed.
        ASSERT_FALSE(law) << c.text;
        EXPECT_EQ(law.error(), c.message);
    }
}

TEST(SatLaw, EvaluatorMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"EDGE1", "law `EDGE1`: EDGE1 stands alone; it is only meaningful inside DCUR"},
        {"DCUR(EDGE1, 1)", "law `DCUR(EDGE1, 1)`: EDGE1 names a curve this law was not given"},
        {"DCUR(X, 1)", "law `DCUR(X, 1)`: DCUR's first argument must be an EDGE"},
        {"VEC(1,VEC(1,2,3),3)", "law `VEC(1,VEC(1,2,3),3)`: VEC takes three scalars"},
        {"1+VEC(1,2,3)", "law `1+VEC(1,2,3)`: a scalar and a vector cannot be added"},
        {"VEC(1,2,3)-1", "law `VEC(1,2,3)-1`: a scalar and a vector cannot be subtracted"},
        {"VEC(1,2,3)*VEC(1,2,3)",
         "law `VEC(1,2,3)*VEC(1,2,3)`: two vectors cannot be multiplied; DOT or CROSS them"},
        {"1/VEC(1,2,3)", "law `1/VEC(1,2,3)`: only a scalar can divide"},
        {"VEC(1,2,3)^2", "law `VEC(1,2,3)^2`: only a scalar is raised to a power"},
        {"COS(VEC(1,2,3))", "law `COS(VEC(1,2,3))`: Cos wants a scalar argument"},
        {"NORM(1)", "law `NORM(1)`: Norm wants a vector argument"},
        {"DOT(1,VEC(1,2,3))", "law `DOT(1,VEC(1,2,3))`: Dot wants a vector argument"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.text), c.message);
    // The first failing operand is the one reported.
    EXPECT_EQ(error("NORM(1)+EDGE2"), "law `NORM(1)+EDGE2`: Norm wants a vector argument");
}

TEST(SatLaw, DcurDifferentiatesTheLawItIsGiven) {
    const auto path = parse_law_text("VEC(X^2, 3*X, 1)");
    ASSERT_TRUE(path);
    // The second argument is the order of the derivative: 2.9 acts as 2 and -3 as 0, which gives
    // the point itself.
    const auto rail = parse_law_text("DCUR(EDGE1, 1) + DCUR(edge+7, 2.9) + DCUR(EDGE1, -3)");
    ASSERT_TRUE(rail) << rail.error();
    // The lookup receives the address of the parsed law, so `path` must stay alive during the
    // call. `EDGE1` and `edge+7` both resolve to this one curve.
    const auto v = eval_sat_law(*rail, 2.0, LawCurveLookup{&*path});
    ASSERT_TRUE(v) << v.error();
    const Vec3 d = std::get<Vec3>(v->value);
    // First derivative (4, 3, 0), second (2, 0, 0), the point itself (4, 6, 1).
    EXPECT_NEAR(d.x, 10, 1e-6);
    // The three terms add up to (4+2+4, 3+0+6, 0+0+1) = (10, 9, 1).
    EXPECT_NEAR(d.y, 9, 1e-6);
    EXPECT_NEAR(d.z, 1, 1e-6);

    // A law used as a curve must yield a vector; the message quotes the scalar found, 2 + 1 = 3.
    EXPECT_EQ(eval_sat_vector_law(*parse_law_text("X+1"), 2).error(),
              "law `X+1` is a scalar (3) at X = 2, not a curve");
    const auto line = parse_law_text("VEC(X, 2*X, 0)");
    // The components are linear in X, so the second derivative vanishes; its length checks all
    // three at once. Order 2 is the highest taken, as the refusal of 3 below shows.
    const auto second = eval_sat_vector_law_derivative(*line, 0.3, 2);
    ASSERT_TRUE(second);
    EXPECT_NEAR(length(*second), 0, 1e-6);
    EXPECT_EQ(eval_sat_vector_law_derivative(*line, 0.3, 3).error(),
              "law `VEC(X, 2*X, 0)`: a derivative of order 3 is not taken");
}

TEST(SatLaw, LimitsAtAndPastEachBound) {
    // Length: 16384 bytes parse, one more fails before parsing.
    std::string spaced(kLawMaxBytes - 1, ' ');
    // The spaces plus this one character make exactly `kLawMaxBytes`. The extra trailing space in
    // the next check counts too, so the length is measured before spaces are skipped.
    spaced += "X";
    EXPECT_TRUE(parse_law_text(spaced));
    EXPECT_EQ(parse_law_text(spaced + " ").error(),
              "law of 16385 characters: longer than any this reader evaluates");

    // Depth: a parenthesis costs three levels, so 169 nest and 170 do not.
    const auto nested = [](std::size_t n) {
        return std::string(n, '(') + "1" + std::string(n, ')');
    };
    // The number inside takes three levels itself: 169 * 3 + 3 = 510 stays within 512, and 170 * 3
    // + 3 = 513 does not.
    EXPECT_TRUE(parse_law_text(nested(169)));
    const auto deep = parse_law_text(nested(170));
    ASSERT_FALSE(deep);
    // A message quotes the first 40 characters of a long law and then an ellipsis.
    EXPECT_EQ(deep.error(), "law `" + std::string(40, '(') + "…`: nested deeper than 512");
    // Unary signs and powers cost one level each.
    EXPECT_TRUE(parse_law_text(std::string(509, '-') + "1"));
    // With the three levels of the number, 509 signs reach exactly 512 and 510 signs reach 513.
    EXPECT_FALSE(parse_law_text(std::string(510, '-') + "1"));

    // Terms and factors: 512 operators in one chain parse, the 513th fails.
    const auto chain = [](std::size_t n, char op) {
        // Builds n ones joined by n - 1 operators, so `chain(513, '+')` holds the 512 operators
        // that are still accepted.
        std::string s = "1";
        for (std::size_t k = 1; k < n; ++k) (s += op) += '1';
        return s;
    };
    EXPECT_DOUBLE_EQ(scalar(chain(513, '+')), 513);
    EXPECT_EQ(parse_law_text(chain(514, '+')).error(),
              "law `" + chain(514, '+').substr(0, 40) + "…`: a chain of more than 512 terms");
    EXPECT_DOUBLE_EQ(scalar(chain(513, '*')), 1);
    EXPECT_EQ(parse_law_text(chain(514, '/')).error(),
              "law `" + chain(514, '/').substr(0, 40) + "…`: a product of more than 512 factors");
    // A chain per parenthesis level: each sum has its own count.
    EXPECT_TRUE(parse_law_text("(" + chain(513, '+') + ")+" + chain(512, '+')));
}

TEST(SatLaw, LongLawsEvaluateWithoutDeepRecursion) {
    // Sums of 200 terms nested 40 deep: a tree 8000 operators deep that folds its chains in a
    // loop instead of recursing once per operator.
    std::string text = "X";
    std::size_t levels = 0;
    // A pass adds 2 parentheses and 400 characters, 402 in all, so a margin of 410 keeps the text
    // below the length limit. Starting from 1 byte the loop runs 40 times and ends at 16081 bytes.
    while (text.size() + 410 < kLawMaxBytes) {
        text = "(" + text + ")";
        for (int k = 0; k < 200; ++k) text += "+1";
        ++levels;
    }
    const auto law = parse_law_text(text);
    ASSERT_TRUE(law) << law.error();
    const auto v = eval_sat_law(*law, 0.5, LawCurveLookup{});
    ASSERT_TRUE(v) << v.error();
    // With 40 levels the value is 0.5 + 200 * 40 = 8000.5, which a double holds exactly.
    EXPECT_DOUBLE_EQ(std::get<double>(v->value), 0.5 + 200.0 * static_cast<double>(levels));
}

}  // namespace
}  // namespace sat_law_test
