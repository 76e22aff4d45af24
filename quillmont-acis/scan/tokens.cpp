/*
 * Turns the text of a SAT file into words and then, one call at a time, into tokens. The splitter
 * records the byte offset and line of each word, and the scanner relies on both: the line goes
 * into its messages, and the offset lets a counted text be cut from the source with its whitespace
 * intact. The source given to the scanner must therefore be the text the words were split from.
 * The number parsers return nothing for text they can't read in full, and leave the message to the
 * caller.
 */
#include "quillmont-acis/scan/tokens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "quillmont/quoted_text.hpp"

namespace quillmont::acis {

std::vector<SatWord> split_sat_words(std::string_view text) {
    std::vector<SatWord> words;
    std::uint64_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_sat_space(text[i])) {
            if (text[i] == '\n') ++line;
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_sat_space(text[i])) ++i;
        words.push_back({text.substr(start, i - start), i - start, line, start});
    }
    return words;
}

namespace {

// `from_chars` accepts no sign for an unsigned type and stops at the first non-digit, so the end
// check refuses `12a` and the error code refuses a value above 64 bits.
std::optional<std::uint64_t> parse_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string sat_token_diagnostic(const SatToken& token) {
    struct Visitor {
        std::string operator()(const SatToken::Ref& r) const {
            return fmt::format("Ref({})", r.value);
        }
        std::string operator()(const SatToken::Open&) const { return "Open"; }
        std::string operator()(const SatToken::Close&) const { return "Close"; }
        std::string operator()(const SatToken::Text& t) const {
            std::string out = "Text(";
            out += quoted_text(t.value);
            return out + ")";
        }
        std::string operator()(const SatToken::Word& w) const {
            std::string out = "Word(";
            out += quoted_text(w.value);
            return out + ")";
        }
    };
    return std::visit(Visitor{}, token.kind);
}

std::optional<std::uint64_t> parse_sat_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // After one `+` is dropped a digit must follow, so `+7` reads as 7 while `+` and `++7` give
    // nothing.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return parse_digits(text);
}

std::optional<double> parse_sat_number(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    // from_chars takes no sign of its own here, and its nan(...) form is not a SAT number.
    if (body.front() == '+' || body.front() == '-' || body.find('(') != std::string_view::npos) {
        return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // A body that is no number at all leaves `ptr` at its start, so this one test refuses both
    // that and trailing characters such as `1.5x`.
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range still reads, as the limit it tends to: zero for a tiny value.
        const bool tiny =
            body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos;
        // `from_chars` leaves `value` untouched on a range error, so it is set here. The sign is
        // applied afterwards: `-1e400` becomes minus infinity and `-1e-400` minus zero.
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<CountedText> take_counted_text(std::string_view source, std::uint64_t offset,
                                             std::uint64_t n, bool count_in_chars) {
    // This must come first: it keeps `source.size() - offset` below from wrapping around. An
    // offset equal to the size is allowed and can still yield an empty text.
    if (offset > source.size()) return std::nullopt;
    if (offset < source.size() && is_utf8_continuation(source[offset])) return std::nullopt;
    std::size_t end = offset;
    if (count_in_chars) {
        // Each round takes one lead byte and the continuation bytes behind it, so a count of 2
        // over a two-byte character and an `a` covers three bytes. Running out of source before
        // the count is met gives nothing.
        for (std::uint64_t k = 0; k < n; ++k) {
            if (end >= source.size()) return std::nullopt;
            ++end;
            while (end < source.size() && is_utf8_continuation(source[end])) ++end;
        }
    } else {
        // Compared by subtraction, since `offset + n` could overflow for a huge count.
        if (n > source.size() - offset) return std::nullopt;
        end = offset + n;
        while (end < source.size() && end > offset && is_utf8_continuation(source[end])) ++end;
    }
    return CountedText{source.substr(offset, end - offset), end};
}

// Needs `index` inside `words` and a word that isn't empty, which the splitter guarantees for the
// words it makes. Braces count only when they stand alone as a word; `{a` stays a plain word.
tl::expected<SatToken, std::string> scan_sat_token(const std::vector<SatWord>& words,
                                                   std::size_t index, std::size_t& next,
                                                   std::string_view source, bool count_in_chars) {
    const SatWord& word = words[index];
    const std::string_view text = word.text;
    next = index + 1;
    if (text == "}") return SatToken{SatToken::Close{}};
    if (text == "{") return SatToken{SatToken::Open{}};
    if (text.front() == '$') {
        std::string_view rest = text.substr(1);
        std::string_view digits = rest;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        const bool all_digits =
            !digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        const auto magnitude = all_digits ? parse_digits(digits) : std::nullopt;
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // The negative side reaches one further than the positive, so `$-9223372036854775808` is
        // accepted and the same digits without the sign are refused.
        if (!magnitude || *magnitude > max + (negative ? 1 : 0)) {
            return tl::unexpected(
                fmt::format("line {}: `${}` is not a record reference", word.line, rest));
        }
        // Negating in unsigned arithmetic avoids signed overflow: the magnitude 2^63 wraps to
        // itself and converts to the smallest 64-bit value.
        const std::int64_t value = negative ? static_cast<std::int64_t>(0 - *magnitude)
                                            : static_cast<std::int64_t>(*magnitude);
        return SatToken{SatToken::Ref{value}};
    }
    if (text.front() == '@' && text.size() > 1) {
        const std::string_view rest = text.substr(1);
        // An `@` without a readable count is no error; the word falls through and is kept as a
        // plain word.
        if (const auto count = parse_sat_count(rest)) {
            const auto fail = [&] {
                return tl::unexpected(fmt::format(
                    "line {}: the file ends inside a {}-character string", word.line, *count));
            };
            if (index + 1 >= words.size()) return fail();
            // The text starts at the next word, so the whitespace between the count and the text
            // is not part of it.
            const auto taken =
                take_counted_text(source, words[index + 1].offset, *count, count_in_chars);
            if (!taken) return fail();
            // Words that begin before the end of the text are used up, even one that runs past it.
            // For `@5 ab cd #` the text is bytes 3 to 7, `ab cd`, and `next` lands on `#`.
            std::size_t k = index + 1;
            while (k < words.size() && words[k].offset < taken->end) ++k;
            next = k;
            return SatToken{SatToken::Text{std::string(taken->text)}};
        }
    }
    return SatToken{SatToken::Word{text}};
}

}  // namespace quillmont::acis
