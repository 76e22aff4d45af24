/*
 * Makes, compares, prints and takes apart evaluated values. The display functions append to a
 * string given by the caller and go down through nested lists, where strings get quotes. Ranges
 * are counted in scad_range_count and strings are stepped through in next_scad_char, so that
 * indexing, expanding and counting agree on what an element is. Comparison gives a partial order,
 * and equality adds its own rules for the kinds that have no order.
 */
#include "quillmont-openscad/value/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::openscad {

// The text sits behind a shared pointer to const, as the items of a list do: holders can share it,
// and a changed text needs a new value.
ScadValue scad_value_from_string(std::string text) {
    return ScadValue(ScadValue::String{std::make_shared<const std::string>(std::move(text))});
}

ScadValue scad_value_from_char(char32_t c) {
    std::string s;
    append_utf8(s, c);
    return scad_value_from_string(std::move(s));
}

ScadValue scad_value_from_list(ScadList items) {
    return ScadValue(ScadValue::List{std::make_shared<const ScadList>(std::move(items))});
}

// Lists are judged by their length and not by what they hold, so [0] is true and [] is false.
bool scad_value_truthy(const ScadValue& v) {
    switch (v.kind()) {
        case ScadValue::Kind::Undef:
            return false;
        case ScadValue::Kind::Bool:
            return v.as_bool();
        case ScadValue::Kind::Number: {
            const double x = v.as_number();
            // The test for NaN is needed because NaN differs from 0.0 and would otherwise count as
            // true.
            return x != 0.0 && !std::isnan(x);
        }
        case ScadValue::Kind::String:
            return !v.as_string().empty();
        case ScadValue::Kind::List:
            return !v.as_list().empty();
        // True even for a range without values.
        case ScadValue::Kind::Range:
        case ScadValue::Kind::Function:
            return true;
    }
    return false;
}

// Callers must expect Unordered: it comes back for different kinds, for NaN, and for undef, ranges
// and functions even against themselves.
ScadOrder compare_scad_values(const ScadValue& a, const ScadValue& b) {
    if (a.kind() != b.kind()) return ScadOrder::Unordered;
    switch (a.kind()) {
        case ScadValue::Kind::Bool:
            return a.as_bool() == b.as_bool()
                       ? ScadOrder::Equal
                       : (a.as_bool() ? ScadOrder::Greater : ScadOrder::Less);
        case ScadValue::Kind::Number: {
            const double x = a.as_number(), y = b.as_number();
            if (x < y) return ScadOrder::Less;
            if (x > y) return ScadOrder::Greater;
            if (x == y) return ScadOrder::Equal;
            return ScadOrder::Unordered;
        }
        case ScadValue::Kind::String: {
            // Compares bytes as unsigned, which for well-formed UTF-8 is the order of the code
            // points.
            const int c = a.as_string().compare(b.as_string());
            return c < 0 ? ScadOrder::Less : (c > 0 ? ScadOrder::Greater : ScadOrder::Equal);
        }
        case ScadValue::Kind::List: {
            const ScadList& x = a.as_list();
            const ScadList& y = b.as_list();
            const std::size_t n = std::min(x.size(), y.size());
            for (std::size_t i = 0; i < n; ++i) {
                const ScadOrder o = compare_scad_values(x[i], y[i]);
                // The first pair that is not equal decides, also when it is unordered: [1, 5] is
                // less than [2, 0], and [1, "a"] has no order against [1, 2]. Length counts only
                // when one list begins with the whole of the other.
                if (o != ScadOrder::Equal) return o;
            }
            if (x.size() == y.size()) return ScadOrder::Equal;
            return x.size() < y.size() ? ScadOrder::Less : ScadOrder::Greater;
        }
        default:
            return ScadOrder::Unordered;
    }
}

// Not the same as comparing to Equal: undef equals undef here but is unordered there. Lists are
// walked with this function for that reason, which makes [undef] equal to [undef]. NaN stays
// unequal to itself.
bool scad_values_equal(const ScadValue& a, const ScadValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ScadValue::Kind::Undef:
            return true;
        case ScadValue::Kind::Range: {
            const auto& x = a.as_range();
            const auto& y = b.as_range();
            // Compared by their three numbers, not by their values: [0 : 1 : 2] and [0 : 1 : 2.5]
            // run through the same values and are not equal.
            return x.start == y.start && x.step == y.step && x.end == y.end;
        }
        case ScadValue::Kind::Function:
            return a.as_function() == b.as_function();
        case ScadValue::Kind::List: {
            const ScadList& x = a.as_list();
            const ScadList& y = b.as_list();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!scad_values_equal(x[i], y[i])) return false;
            }
            return true;
        }
        default:
            return compare_scad_values(a, b) == ScadOrder::Equal;
    }
}

namespace value_detail {

void trim_zeros(std::string& s) {
    // Without a point the zeros belong to the number: 100 must not become 1.
    if (s.find('.') == std::string::npos) return;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
}

}  // namespace value_detail

// Prints six significant digits, with a plain decimal form for middling sizes and an exponent for
// the rest.
std::string format_scad_number(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    if (x == 0.0) return std::signbit(x) ? "-0" : "0";
    const double l = std::floor(std::log10(std::fabs(x)));
    // Finite doubles lie well within these bounds; the clamp keeps the conversion to int defined
    // whatever log10 returns.
    const int e = static_cast<int>(std::clamp(l, -10000.0, 10000.0));
    char buf[512];
    if (e >= -4 && e <= 5) {
        // 5 - e decimals make six digits in all: 1234.5678 has e = 3 and prints as 1234.57. With e
        // from -4 to 5 the precision runs from 9 down to 0.
        std::snprintf(buf, sizeof buf, "%.*f", 5 - e, x);
        std::string s(buf);
        value_detail::trim_zeros(s);
        return s;
    }
    std::snprintf(buf, sizeof buf, "%.5e", x);
    std::string s(buf);
    const std::size_t epos = s.find('e');
    // Only the mantissa is trimmed: 1.00000e+10 becomes 1e+10, while trimming the whole text would
    // eat the last zero of the exponent.
    std::string mantissa = s.substr(0, epos);
    value_detail::trim_zeros(mantissa);
    return mantissa + s.substr(epos);
}

namespace value_detail {

// `limit` is measured on the whole of `out`, including what it held before the call. A string or
// number is appended in full before the check, so `out` can end up longer than the limit, and
// after false it holds an unfinished text. The gain is that a long list stops at the element that
// crosses the limit.
bool display_within(const ScadValue& v, std::string& out, std::size_t limit, bool quoted) {
    if (out.size() > limit) return false;
    if (v.is_string() && quoted) {
        out += '"';
        out += v.as_string();
        out += '"';
        return out.size() <= limit;
    }
    if (!v.is_list()) {
        display_scad_value(v, out);
        return out.size() <= limit;
    }
    out += '[';
    bool first = true;
    for (const ScadValue& e : v.as_list()) {
        if (!first) out += ", ";
        first = false;
        // Inside a list strings are quoted whatever the caller asked for at the top.
        if (!display_within(e, out, limit, true)) return false;
    }
    out += ']';
    return out.size() <= limit;
}

}  // namespace value_detail

bool display_scad_value_within(const ScadValue& v, std::string& out, std::size_t limit) {
    return value_detail::display_within(v, out, limit, false);
}

bool display_scad_value_quoted_within(const ScadValue& v, std::string& out, std::size_t limit) {
    return value_detail::display_within(v, out, limit, true);
}

// Counts nested lists with their own elements: [1, [2, 3]] gives 2 + 2 = 4. A result above `cap`
// only says that there are more than `cap`, since counting stops there.
std::uint64_t scad_element_count(const ScadValue& v, std::uint64_t cap) {
    if (!v.is_list()) return 0;
    std::uint64_t n = v.as_list().size();
    for (const ScadValue& e : v.as_list()) {
        if (n > cap) break;
        // The nested call gets what is left of the cap; min keeps the unsigned subtraction from
        // wrapping.
        if (e.is_list()) n += scad_element_count(e, cap - std::min(n, cap));
    }
    return n;
}

void display_scad_value(const ScadValue& v, std::string& out) {
    switch (v.kind()) {
        case ScadValue::Kind::Undef:
            out += "undef";
            return;
        case ScadValue::Kind::Bool:
            out += v.as_bool() ? "true" : "false";
            return;
        case ScadValue::Kind::Number:
            out += format_scad_number(v.as_number());
            return;
        case ScadValue::Kind::String:
            // Bare at the top, while the same string inside a list goes through the quoted form
            // below.
            out += v.as_string();
            return;
        case ScadValue::Kind::List: {
            out += '[';
            bool first = true;
            for (const ScadValue& e : v.as_list()) {
                if (!first) out += ", ";
                first = false;
                display_scad_value_quoted(e, out);
            }
            out += ']';
            return;
        }
        case ScadValue::Kind::Range: {
            // The step is written out even if it is 1, so the text has three parts.
            const auto& r = v.as_range();
            out += '[';
            out += format_scad_number(r.start);
            out += " : ";
            out += format_scad_number(r.step);
            out += " : ";
            out += format_scad_number(r.end);
            out += ']';
            return;
        }
        case ScadValue::Kind::Function:
            out += "function";
            return;
    }
}

// Quotes or backslashes within the string are copied as they are, without escaping.
void display_scad_value_quoted(const ScadValue& v, std::string& out) {
    if (v.is_string()) {
        out += '"';
        out += v.as_string();
        out += '"';
        return;
    }
    display_scad_value(v, out);
}

std::string scad_value_text(const ScadValue& v) {
    std::string out;
    display_scad_value(v, out);
    return out;
}

std::uint64_t scad_position(double x) {
    // Written as a negation so that NaN lands here too, along with zero and negatives.
    if (!(x > 0)) return 0;
    // The constant is 2^64. Converting a double that does not fit is undefined in C++, so such
    // values are limited first.
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// The number of values, at most `limit` + 1, as `limit` counts the steps after the first value. A
// zero or non-finite step, a non-finite bound, or a step that leads away from the end gives 0.
std::uint64_t scad_range_count(const ScadValue::Range& r, std::uint64_t limit) {
    const double s = r.start, t = r.step, e = r.end;
    if (!std::isfinite(t) || t == 0.0 || !std::isfinite(s) || !std::isfinite(e)) return 0;
    if ((t > 0 && s > e) || (t < 0 && s < e)) return 0;
    // [0 : 2 : 5] has floor(5 / 2) = 2 steps and so the 3 values 0, 2 and 4. Equal bounds give 0
    // steps and the start alone.
    const double q = std::floor((e - s) / t);
    std::int64_t n = 0;
    // 2^63 is the first value a signed 64-bit integer cannot hold. As n stays below it, the + 1 at
    // the end cannot wrap.
    if (q >= 9.2233720368547758e18) {
        n = std::numeric_limits<std::int64_t>::max();
    } else if (q > 0) {
        n = static_cast<std::int64_t>(q);
    }
    const std::uint64_t steps = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), limit);
    return steps + 1;
}

bool scad_range_cut(const ScadValue::Range& r, std::uint64_t limit) {
    if (scad_range_count(r, limit) <= limit) return false;
    // limit + 1 values: cut when a further step still lies within the range.
    return scad_range_count(r, limit + 1) > limit + 1;
}

std::vector<double> scad_range_values(const ScadValue::Range& r, std::uint64_t limit) {
    const std::uint64_t count = scad_range_count(r, limit);
    std::vector<double> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Multiplied out from the start each time, so rounding errors do not add up over a long
        // range.
        out.push_back(static_cast<double>(i) * r.step + r.start);
    }
    return out;
}

// Moves `pos` past the character it returns, and gives none once the text is used up. Ill-formed
// bytes come back as the replacement character, so loops over a text carry on behind them.
std::optional<char32_t> next_scad_char(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const Utf8Step step = utf8_step(text, pos);
    pos += step.length;
    return step.code_point == Utf8Step::kIllFormed ? kReplacement : step.code_point;
}

std::size_t scad_char_count(std::string_view text) {
    std::size_t n = 0, pos = 0;
    while (next_scad_char(text, pos)) ++n;
    return n;
}

// `limit` applies to ranges only, which may give `limit` + 1 items; strings and lists come out
// whole. Undef, booleans, numbers and functions have no items and give an empty list.
ScadList scad_value_items(const ScadValue& v, std::uint64_t limit) {
    ScadList out;
    switch (v.kind()) {
        case ScadValue::Kind::String: {
            const std::string& s = v.as_string();
            std::size_t pos = 0;
            while (const auto c = next_scad_char(s, pos)) out.push_back(scad_value_from_char(*c));
            break;
        }
        case ScadValue::Kind::List:
            out = v.as_list();
            break;
        case ScadValue::Kind::Range:
            for (const double x : scad_range_values(v.as_range(), limit)) {
                out.push_back(ScadValue::number(x));
            }
            break;
        default:
            break;
    }
    return out;
}

}  // namespace quillmont::openscad
