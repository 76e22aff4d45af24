/*
 * Writes floating-point numbers as text, appending to a string the caller owns. Each append
 * function lets to_chars produce the digits in a stack buffer and then rearranges or trims them;
 * the functions that return a string wrap these. Results do not depend on the locale. Non-finite
 * input is handled before formatting, as 0 in the positional form and as words in the other two.
 */
#include "quillmont/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quillmont {

namespace number_text_detail {

// Big enough for a fixed-notation f64 near 1.8e308 with all its digits.
using NumberBuffer = std::array<char, 400>;

// The shortest round-trip digits laid out positionally: to_chars in fixed notation would print
// every digit of a large value's exact binary expansion (3e38f as 300000000549775575...), where
// the shortest digits are "3" followed by zeros.
template <typename T>
void append_fixed(std::string& out, T value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    NumberBuffer buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over: "1.5e+03" is
    // read from "03" and gives 3.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // The sign goes out first so that only digits and the point remain to be laid out. Negative
    // zero keeps its sign and comes out as "-0".
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    // Shortest round-trip output needs at most 17 significant digits for a double, so 32 places
    // are enough.
    std::array<char, 32> digit_buffer;
    std::size_t count_digits = 0;
    for (const char c : mantissa) {
        if (c != '.') digit_buffer[count_digits++] = c;
    }
    const std::string_view digits(digit_buffer.data(), count_digits);
    // The value is 0.d1d2d3... times 10^(exponent + 1).
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // 0.00025 arrives as 2.5e-04: point is -3, so three zeros go between "0." and "25".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        // 1500 arrives as 1.5e+03: point is 4 with two digits, so two zeros follow and no decimal
        // point is written.
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        // 12.5 arrives as 1.25e+01: point is 2, which splits the digits "125" after the "12".
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
}

}  // namespace number_text_detail

void append_shortest_decimal(std::string& out, double value) {
    number_text_detail::append_fixed(out, value);
}

// A separate overload because the shortest digits depend on the type: 0.1f gives "0.1", but
// widened to double it would give "0.10000000149011612".
void append_shortest_decimal(std::string& out, float value) {
    number_text_detail::append_fixed(out, value);
}

void append_shortest_exponent(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    number_text_detail::NumberBuffer buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    // to_chars writes "2.5e-01" or "1e+03": the exponent loses its plus sign and leading zeros.
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    out.append(text.substr(0, e + 1));
    std::size_t i = e + 1;
    if (text[i] == '-') {
        out += '-';
        ++i;
    } else if (text[i] == '+') {
        ++i;
    }
    // Stops before the last character so that a zero exponent keeps one digit: "1e+00" becomes
    // "1e0".
    while (i + 1 < text.size() && text[i] == '0') {
        ++i;
    }
    out.append(text.substr(i));
}

void append_three_decimals(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
        return;
    }
    number_text_detail::NumberBuffer buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 3);
    std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    // Three decimals are always written, so the point stops this loop before it can reach the
    // zeros of the whole part: "100.000" becomes "100." and then "100".
    while (text.back() == '0') {
        text.remove_suffix(1);
    }
    if (text.back() == '.') {
        text.remove_suffix(1);
    }
    // Small negative values round to zero but keep their sign: -0.0004 becomes "-0.000", is
    // trimmed to "-0" and ends as "0".
    if (text == "-0") {
        text = "0";
    }
    out.append(text);
}

std::string shortest_decimal(double value) {
    std::string out;
    append_shortest_decimal(out, value);
    return out;
}

std::string shortest_decimal(float value) {
    std::string out;
    append_shortest_decimal(out, value);
    return out;
}

std::string shortest_exponent(double value) {
    std::string out;
    append_shortest_exponent(out, value);
    return out;
}

std::string three_decimals(double value) {
    std::string out;
    append_three_decimals(out, value);
    return out;
}

}  // namespace quillmont
