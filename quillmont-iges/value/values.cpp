#include "quillmont-iges/value/values.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-platform/utf8_step.hpp"

namespace quillmont::iges {

double IgesValue::number() const {
    if (const auto* i = std::get_if<std::int64_t>(&kind)) return static_cast<double>(*i);
    if (const auto* r = std::get_if<double>(&kind)) return *r;
    return 0.0;
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] | 0x20) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// Sign, digits with at most one point (one digit at least), then an optional exponent.
// Sets `integral` when there is neither point nor exponent.
bool has_number_form(std::string_view s, bool& integral) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            ++digits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        exponent = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return false;
    }
    integral = !point && !exponent;
    return i == s.size();
}

tl::expected<IgesValue, std::string> field_value(std::string_view raw) {
    const std::string_view field = trim_unicode_space(raw);
    if (field.empty()) return IgesValue{IgesValue::Empty{}};
    if (equals_ascii_nocase(field, "true")) return IgesValue{true};
    if (equals_ascii_nocase(field, "false")) return IgesValue{false};
    bool integral = false;
    if (!has_number_form(field, integral))
        return tl::unexpected(fmt::format("cannot read `{}`", field));
    // from_chars takes no leading plus.
    const std::string_view body = field.front() == '+' ? field.substr(1) : field;
    if (integral) {
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
        if (ec != std::errc{} || end != body.data() + body.size())
            return tl::unexpected(fmt::format("`{}` does not fit in an integer", field));
        return IgesValue{value};
    }
    std::string text(body);
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return tl::unexpected(fmt::format("`{}` is not a number", field));
    return IgesValue{value};
}

// The Hollerith count of the digit run [i, j), when it fits.
std::optional<std::uint64_t> run_value(std::string_view text, std::size_t i, std::size_t j) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + j, value);
    if (ec != std::errc{} || end != text.data() + j) return std::nullopt;
    return value;
}

}  // namespace

tl::expected<std::vector<IgesValue>, std::string> parse_iges_values(std::string_view text,
                                                                    char32_t parameter_delimiter,
                                                                    char32_t record_delimiter) {
    std::vector<IgesValue> values;
    std::size_t field_start = 0;  // the field is text[field_start, pos)
    std::size_t pos = 0;
    std::size_t no_count_until = 0;  // digits before this begin no Hollerith count
    const auto close = [&](std::size_t end) -> tl::expected<void, std::string> {
        auto value = field_value(text.substr(field_start, end - field_start));
        if (!value) return tl::unexpected(std::move(value.error()));
        values.push_back(std::move(*value));
        return {};
    };
    while (pos < text.size()) {
        std::optional<std::uint64_t> count;
        std::size_t j = pos;
        if (pos >= no_count_until && is_digit(text[pos])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            const bool counted = j < text.size() && (text[j] == 'H' || text[j] == 'h');
            if (counted) count = run_value(text, pos, j);
            // Every run starting inside this one ends at j as well. Without an H none is a
            // count; with one that overflowed, a shorter run may fit, and the first that does
            // has the value of its last 20 digits (anything before them is zeros).
            if (!count) no_count_until = counted ? std::max(pos + 1, j > 20 ? j - 20 : 0) : j;
        }
        if (!count) {
            const Utf8Step step = utf8_step(text, pos);
            if (step.code_point == parameter_delimiter) {
                if (auto closed = close(pos); !closed)
                    return tl::unexpected(std::move(closed.error()));
                pos += step.length;
                field_start = pos;
            } else if (step.code_point == record_delimiter) {
                if (auto closed = close(pos); !closed)
                    return tl::unexpected(std::move(closed.error()));
                return values;
            } else {
                pos += step.length;
            }
            continue;
        }
        {
            // The count never allocates: the string is at most the rest of the text.
            std::size_t end = j + 1;
            for (std::uint64_t k = 0; k < *count && end < text.size(); ++k)
                end += utf8_step(text, end).length;
            // Made in place: moving a variant made for the call, gcc's -O3 sees an
            // uninitialised alternative when the unit is large.
            values.emplace_back().kind.emplace<std::string>(text.substr(j + 1, end - j - 1));
            pos = end;
            field_start = pos;
            if (pos >= text.size()) return values;
            const Utf8Step next = utf8_step(text, pos);
            if (next.code_point == parameter_delimiter) {
                pos += next.length;
                field_start = pos;
            } else if (next.code_point == record_delimiter) {
                return values;
            }
        }
    }
    if (!trim_unicode_space(text.substr(field_start)).empty()) {
        if (auto closed = close(text.size()); !closed)
            return tl::unexpected(std::move(closed.error()));
    }
    return values;
}

}  // namespace quillmont::iges
