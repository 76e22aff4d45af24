#pragma once
// SAT words and tokens: the text below the header cut at whitespace bytes, each word scanned
// into a pointer, a brace, a counted text or a plain word. Words and plain tokens are views
// into the decoded text; only counted texts own their bytes.

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmont::acis {

struct SatWord {
    std::string_view text;
    std::uint64_t length = 0;
    std::uint64_t line = 1;
    std::uint64_t offset = 0;
};

struct SatToken {
    struct Ref {
        std::int64_t value = 0;
    };
    struct Open {};
    struct Close {};
    struct Text {
        std::string value;
    };
    struct Word {
        std::string_view value;
    };
    std::variant<Ref, Open, Close, Text, Word> kind;
};

inline bool is_open(const SatToken& t) {
    return std::holds_alternative<SatToken::Open>(t.kind);
}
inline bool is_close(const SatToken& t) {
    return std::holds_alternative<SatToken::Close>(t.kind);
}

// Tab, line feed, form feed, carriage return and space; vertical tab belongs to words.
constexpr bool is_sat_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::vector<SatWord> split_sat_words(std::string_view text);

// Ref(5), Open, Close, Text("..."), Word("...") with quotes, backslashes and control
// characters escaped.
std::string sat_token_diagnostic(const SatToken& token);

// Optional `+`, then one or more digits, no overflow.
std::optional<std::uint64_t> parse_sat_count(std::string_view text);
// A decimal float (optional sign, digits with an optional point, optional exponent) or
// inf / infinity / nan in any letter case; the whole text must be read.
std::optional<double> parse_sat_number(std::string_view text);

struct CountedText {
    std::string_view text;
    std::uint64_t end = 0;
};

// The n characters (or n bytes, widened to the end of a character cut in two) at `offset`.
std::optional<CountedText> take_counted_text(std::string_view source, std::uint64_t offset,
                                             std::uint64_t n, bool count_in_chars);

// Scans `words[index]`; `next` is the index of the word after it and moves past every word a
// counted text covers.
tl::expected<SatToken, std::string> scan_sat_token(const std::vector<SatWord>& words,
                                                   std::size_t index, std::size_t& next,
                                                   std::string_view source, bool count_in_chars);

}  // namespace quillmont::acis
