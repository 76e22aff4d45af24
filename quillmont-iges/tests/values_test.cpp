/*
 * Feeds short texts to parse_iges_values and compares the outcome as plain strings. On the success
 * path read_values parses and shown flattens the values into one line, so a single comparison
 * covers kind, order and number of values. Texts that must fail skip both helpers and have their
 * error message compared directly.
 */
#include "quillmont-iges/value/values.hpp"

#include <gtest/gtest.h>

namespace quillmont::iges {
namespace {

using V = IgesValue;

std::vector<IgesValue> read_values(std::string_view text, char32_t p = ',', char32_t r = ';') {
    auto values = parse_iges_values(text, p, r);
    // The streamed operands are evaluated only when the expectation fails, so error() is not
    // called on a successful parse.
    EXPECT_TRUE(values.has_value()) << text << ": " << values.error();
    return values ? *values : std::vector<IgesValue>{};
}

std::string shown(const std::vector<IgesValue>& values) {
    std::string out;
    for (const IgesValue& v : values) {
        // A kind letter or word is written for every value, even an empty string, so `out` is
        // empty only before the first one.
        if (!out.empty()) out += " | ";
        if (const auto* i = std::get_if<std::int64_t>(&v.kind)) out += "I" + std::to_string(*i);
        if (const auto* r = std::get_if<double>(&v.kind)) out += "R" + std::to_string(*r);
        if (const auto* s = std::get_if<std::string>(&v.kind)) out += "S'" + *s + "'";
        if (const auto* b = std::get_if<bool>(&v.kind)) out += *b ? "true" : "false";
        if (std::holds_alternative<V::Empty>(v.kind)) out += "empty";
    }
    return out;
}

// The gap in `1,,3;` is a value, but the end of `1,2,` is not, as nothing follows the last
// delimiter. In `XY2HAB,` the count starts inside the field and the text ahead of it is dropped.
TEST(IgesValues, FieldsStringsAndNumbers) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"1,,3;", "I1 | empty | I3"},
        {"1,2,", "I1 | I2"},
        {"1,2", "I1 | I2"},
        {"5HA,B;C,", "S'A,B;C'"},
        {"3HABC 5,", "S'ABC' | I5"},
        {"XY2HAB,", "S'AB'"},
        {"0H,", "S''"},
        {"4HAB", "S'AB'"},
        {"2h,;,7;", "S',;' | I7"},
        {"1.5D3,1.5d3,-.5,5.,1E5;",
         "R1500.000000 | R1500.000000 | R-0.500000 | R5.000000 | R100000.000000"},
        {"+7,-0;", "I7 | I0"},
        {"TRUE, False ;", "true | false"},
        {"   ,;", "empty | empty"},
        {"1;2,3", "I1"},
        // Characters count, not bytes: the count takes the two-byte letter whole.
        {"2H\xC3\xA9x,4;", "S'\xC3\xA9x' | I4"},
        // A count too large for 64 bits is no count, but a shorter run at its end may be.
        {"1000000000000000000000005HABCDE;", "S'ABCDE'"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(read_values(c.text)), c.expected) << c.text;
}

TEST(IgesValues, DelimitersOfTheFile) {
    // The count 2 takes `A/` whole, so that slash does not cut; the first `#` then ends the record
    // and `3#` is not read.
    EXPECT_EQ(shown(read_values("1/2HA/#3#", '/', '#')), "I1 | S'A/'");
    EXPECT_EQ(shown(read_values("1/2/3#", '/', '#')), "I1 | I2 | I3");
    // The same character for both acts as the parameter delimiter.
    EXPECT_EQ(shown(read_values("1;2;", ';', ';')), "I1 | I2");
}

TEST(IgesValues, FailuresNameTheField) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"9223372036854775808;", "`9223372036854775808` does not fit in an integer"},
        {"1 000;", "cannot read `1 000`"},
        {"T;", "cannot read `T`"},
        {".TRUE.;", "cannot read `.TRUE.`"},
        {"1.2.3;", "cannot read `1.2.3`"},
        {"1E;", "cannot read `1E`"},
        {"1,1E999;", "`1E999` is not a number"},
    };
    for (const auto& c : cases) {
        const auto values = parse_iges_values(c.text, ',', ';');
        // Leaves the test on a successful parse, because the next line needs an error to read.
        ASSERT_FALSE(values.has_value()) << c.text;
        EXPECT_EQ(values.error(), c.message);
    }
}

TEST(IgesValues, HugeCountsTakeOnlyTheRestOfTheText) {
    EXPECT_EQ(shown(read_values("18446744073709551615HAB")), "S'AB'");
    // A long run of digits before H is read in linear time.
    const std::string digits(200000, '1');
    // The last 20 ones, 11111111111111111111, fit in 64 bits and become the count, so the string
    // is the remaining `;`.
    const auto values = parse_iges_values(digits + "H;", ',', ';');
    ASSERT_TRUE(values.has_value());
}

}  // namespace
}  // namespace quillmont::iges
