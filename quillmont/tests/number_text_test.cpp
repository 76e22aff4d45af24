// The three number forms of the text writers.

#include "quillmont/number_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillmont {
namespace {

TEST(NumberText, TheThreeForms) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row holds a value and the text expected from each form; a null pointer means that form
    // is not compared for the row.
    struct Case {
        double value;
        // Digits without an exponent; NaN and the infinities come out as 0 in this form.
        const char* decimal;
        const char* exponent;
        // Rounded to three decimals with trailing zeros dropped, and a result of zero loses its
        // sign: -0.0004 gives 0. The tie 0.0625 goes to the even digit, 0.062.
        const char* three;
    };
    const Case cases[] = {
        {1.0, "1", "1e0", "1"},
        {0.25, "0.25", "2.5e-1", "0.25"},
        {1500.0, "1500", "1.5e3", "1500"},
        {0.0, "0", "0e0", "0"},
        {-0.0, "-0", "-0e0", "0"},
        {1e-7, "0.0000001", "1e-7", "0"},
        {-0.0004, "-0.0004", "-4e-4", "0"},
        {2.0004, "2.0004", "2.0004e0", "2"},
        {-2.5e-4, "-0.00025", "-2.5e-4", "0"},
        {0.0625, "0.0625", "6.25e-2", "0.062"},
        {1234.5678, "1234.5678", "1.2345678e3", "1234.568"},
        {1e20, "100000000000000000000", "1e20", "100000000000000000000"},
        {0.1 + 0.2, "0.30000000000000004", "3.0000000000000004e-1", "0.3"},
        {1e300, nullptr, "1e300", nullptr},
        {nan, "0", "NaN", "NaN"},
        {inf, "0", "inf", "inf"},
        {-inf, "0", "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        if (c.decimal) {
            EXPECT_EQ(shortest_decimal(c.value), c.decimal) << c.exponent;
        }
        EXPECT_EQ(shortest_exponent(c.value), c.exponent);
        if (c.three) {
            EXPECT_EQ(three_decimals(c.value), c.three) << c.exponent;
        }
    }
    // The shortest digits of the single-precision value, not of its double widening.
    EXPECT_EQ(shortest_decimal(0.62f), "0.62");
    // Only the length is checked for the huge values: a 3 and 38 more digits here, a 1 and 300
    // more for 1e300 below.
    EXPECT_EQ(shortest_decimal(3e38f).size(), 39u);
    EXPECT_EQ(shortest_decimal(-0.0f), "-0");
    EXPECT_EQ(shortest_decimal(1e300).size(), 301u);
}

}  // namespace
}  // namespace quillmont
