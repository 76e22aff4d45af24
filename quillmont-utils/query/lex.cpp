// The filter text as tokens, in one pass over its bytes.

#include <charconv>
#include <optional>
#include <string>

#include "quillmont-utils/query/query.hpp"

namespace quillmont::query {

namespace lex_detail {

// ASCII only and independent of the locale. Bytes of multi-byte characters fail both this and
// is_letter, so an accented name has to be quoted.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The byte length of the UTF-8 character starting at i, cut at the end of text.
std::size_t char_length(std::string_view text, std::size_t i) {
    // The unsigned cast is needed because char may be signed, and a lead byte such as 0xC3 would
    // then compare as negative. A stray continuation byte counts as one byte.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (lead >= 0xF0) {
        n = 4;
    } else if (lead >= 0xE0) {
        n = 3;
    } else if (lead >= 0xC0) {
        n = 2;
    }
    return std::min(n, text.size() - i);
}

QueryError error_at(std::string message, std::size_t start, std::size_t length) {
    return QueryError{std::move(message), start, length};
}

// start and length count bytes of the filter text. text and number keep their defaults until the
// caller sets them.
QueryToken token(QueryToken::Kind kind, std::size_t start, std::size_t length) {
    QueryToken t;
    t.kind = kind;
    t.start = start;
    t.length = length;
    return t;
}

// The operator or punctuation at i; none when the byte starts none, an error for a half operator.
tl::expected<std::optional<QueryToken>, QueryError> lex_operator(std::string_view text,
                                                                 std::size_t i) {
    using K = QueryToken::Kind;
    // False on the last byte of the text, so a final `<` is Lt and a final `=` is an error.
    const bool then_equals = i + 1 < text.size() && text[i + 1] == '=';
    switch (text[i]) {
        case '!':
            if (!then_equals)
                return tl::unexpected(error_at("unknown operator `!` — negation is `not`", i, 1));
            return token(K::Ne, i, 2);
        case '=':
            if (!then_equals)
                return tl::unexpected(error_at("unknown operator `=` — equality is `==`", i, 1));
            return token(K::Eq, i, 2);
        case '<':
            return then_equals ? token(K::Le, i, 2) : token(K::Lt, i, 1);
        case '>':
            return then_equals ? token(K::Ge, i, 2) : token(K::Gt, i, 1);
        case '~':
            if (!then_equals) {
                return tl::unexpected(
                    error_at("unknown operator `~` — a regex match is `~=`", i, 1));
            }
            return token(K::Match, i, 2);
        case '(':
            return token(K::LParen, i, 1);
        case ')':
            return token(K::RParen, i, 1);
        case ',':
            return token(K::Comma, i, 1);
        // This runs before numbers are tried, so `.5` gives a Dot and the number 5 rather than one
        // half.
        case '.':
            return token(K::Dot, i, 1);
        default:
            return std::nullopt;
    }
}

// The string quoted by text[i], up to the same quote.
tl::expected<QueryToken, QueryError> lex_string(std::string_view text, std::size_t i) {
    const char quote = text[i];
    const std::size_t n = text.size();
    QueryToken t = token(QueryToken::Kind::String, i, 0);
    // Copies byte by byte, so multi-byte characters pass through unchanged. Inside double quotes a
    // single quote is plain text, and the other way round.
    std::size_t j = i + 1;
    while (j < n && text[j] != quote) {
        const char d = text[j];
        // Only the quotes and the backslash are escaped: "\d" reaches the matcher whole.
        if (d == '\\' && j + 1 < n &&
            (text[j + 1] == '"' || text[j + 1] == '\'' || text[j + 1] == '\\')) {
            // An escaped quote does not end the string, so `"abc\"` is unterminated. A doubled
            // backslash yields one.
            t.text += text[j + 1];
            j += 2;
            continue;
        }
        t.text += d;
        ++j;
    }
    // Reported at the opening quote, since the missing end has no position of its own.
    if (j >= n) return tl::unexpected(error_at("unterminated string", i, 1));
    // The length covers both quotes and the escapes, so it can exceed that of the decoded text:
    // `"a\"b"` is 6 bytes long and its text has 3.
    t.length = j + 1 - i;
    return t;
}

// The caller has checked that text[i] is a digit, or a minus followed by one. Digits and points
// are taken greedily: `1.2.3` becomes one lexeme, from_chars stops after `1.2`, and the whole of
// it is reported. Exponents are not read, so `1e5` is the number 1 and the word `e5`.
tl::expected<QueryToken, QueryError> lex_number(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && (is_digit(text[j]) || text[j] == '.')) ++j;
    const std::string_view lexeme = text.substr(i, j - i);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
    if (ec != std::errc() || end != lexeme.data() + lexeme.size()) {
        return tl::unexpected(error_at("not a number", i, lexeme.size()));
    }
    QueryToken t = token(QueryToken::Kind::Number, i, lexeme.size());
    t.number = value;
    return t;
}

// Keywords, field names and plain values all come out as Word; the parser tells them apart by text
// and position.
QueryToken lex_word(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && (is_letter(text[j]) || is_digit(text[j]))) ++j;
    QueryToken t = token(QueryToken::Kind::Word, i, j - i);
    t.text = std::string(text.substr(i, j - i));
    return t;
}

}  // namespace lex_detail

std::string render_query_error(const QueryError& error) {
    return error.message + " (at byte " + std::to_string(error.start) + ")";
}

// Returns the tokens in source order, or the first error. An empty or blank text gives an empty
// list, which the parser then refuses.
tl::expected<std::vector<QueryToken>, QueryError> lex_query(std::string_view text) {
    namespace ld = lex_detail;
    std::vector<QueryToken> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto take = [&](tl::expected<QueryToken, QueryError> t) -> std::optional<QueryError> {
        if (!t) return std::move(t.error());
        // Advances by source bytes, not by the size of the decoded text, so i lands just past a
        // closing quote.
        i += t->length;
        tokens.push_back(std::move(*t));
        return std::nullopt;
    };
    while (i < n) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
            ++i;
            continue;
        }
        auto op = ld::lex_operator(text, i);
        if (!op) return tl::unexpected(std::move(op.error()));
        std::optional<QueryError> error;
        if (*op) {
            error = take(std::move(**op));
        } else if (c == '"' || c == '\'') {
            // A minus belongs to a number only when a digit follows. Anywhere else outside a
            // string it is an unexpected character, as in `my-name`.
            error = take(ld::lex_string(text, i));
        } else if (ld::is_digit(c) || (c == '-' && i + 1 < n && ld::is_digit(text[i + 1]))) {
            error = take(ld::lex_number(text, i));
        } else if (ld::is_letter(c)) {
            error = take(ld::lex_word(text, i));
        } else {
            const std::size_t length = ld::char_length(text, i);
            // Quotes the whole character rather than its first byte, so the message is not cut in
            // the middle of a UTF-8 sequence.
            return tl::unexpected(ld::error_at("unexpected character `" +
                                                   std::string(text.substr(i, length)) +
                                                   "` — quote it if it belongs to a name",
                                               i, length));
        }
        if (error) return tl::unexpected(std::move(*error));
    }
    return tokens;
}

}  // namespace quillmont::query
