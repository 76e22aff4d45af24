// The filter text as tokens, in one pass over its bytes.

#include <charconv>

#include "quillmont-utils/query/query.hpp"

namespace quillmont::query {

namespace lex_detail {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The byte length of the UTF-8 character starting at i, cut at the end of text.
std::size_t char_length(std::string_view text, std::size_t i) {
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

}  // namespace lex_detail

std::string render_query_error(const QueryError& error) {
    return error.message + " (at byte " + std::to_string(error.start) + ")";
}

tl::expected<std::vector<QueryToken>, QueryError> lex_query(std::string_view text) {
    using K = QueryToken::Kind;
    namespace ld = lex_detail;
    std::vector<QueryToken> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto next_is = [&](char c) { return i + 1 < n && text[i + 1] == c; };
    const auto push = [&](K kind, std::size_t length) {
        QueryToken t;
        t.kind = kind;
        t.start = i;
        t.length = length;
        tokens.push_back(std::move(t));
        i += length;
    };
    while (i < n) {
        const char c = text[i];
        switch (c) {
        case '\t':
        case '\n':
        case '\f':
        case '\r':
        case ' ':
            ++i;
            continue;
        case '!':
            if (!next_is('=')) return tl::unexpected(ld::error_at("unknown operator `!` — negation is `not`", i, 1));
            push(K::Ne, 2);
            continue;
        case '=':
            if (!next_is('=')) return tl::unexpected(ld::error_at("unknown operator `=` — equality is `==`", i, 1));
            push(K::Eq, 2);
            continue;
        case '<':
            next_is('=') ? push(K::Le, 2) : push(K::Lt, 1);
            continue;
        case '>':
            next_is('=') ? push(K::Ge, 2) : push(K::Gt, 1);
            continue;
        case '~':
            if (!next_is('=')) {
                return tl::unexpected(ld::error_at("unknown operator `~` — a regex match is `~=`", i, 1));
            }
            push(K::Match, 2);
            continue;
        case '(':
            push(K::LParen, 1);
            continue;
        case ')':
            push(K::RParen, 1);
            continue;
        case ',':
            push(K::Comma, 1);
            continue;
        case '.':
            push(K::Dot, 1);
            continue;
        default:
            break;
        }
        if (c == '"' || c == '\'') {
            QueryToken t;
            t.kind = K::String;
            t.start = i;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                const char d = text[j];
                if (d == c) {
                    closed = true;
                    break;
                }
                // Only the quotes and the backslash are escaped: "\d" reaches the matcher whole.
                if (d == '\\' && j + 1 < n && (text[j + 1] == '"' || text[j + 1] == '\'' || text[j + 1] == '\\')) {
                    t.text += text[j + 1];
                    j += 2;
                    continue;
                }
                t.text += d;
                ++j;
            }
            if (!closed) return tl::unexpected(ld::error_at("unterminated string", i, 1));
            t.length = j + 1 - i;
            i = j + 1;
            tokens.push_back(std::move(t));
            continue;
        }
        if (ld::is_digit(c) || (c == '-' && i + 1 < n && ld::is_digit(text[i + 1]))) {
            std::size_t j = i + 1;
            while (j < n && (ld::is_digit(text[j]) || text[j] == '.')) ++j;
            const std::string_view lexeme = text.substr(i, j - i);
            double value = 0.0;
            const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
            if (ec != std::errc() || end != lexeme.data() + lexeme.size()) {
                return tl::unexpected(ld::error_at("not a number", i, lexeme.size()));
            }
            QueryToken t;
            t.kind = K::Number;
            t.number = value;
            t.start = i;
            t.length = lexeme.size();
            tokens.push_back(std::move(t));
            i = j;
            continue;
        }
        if (ld::is_letter(c)) {
            std::size_t j = i + 1;
            while (j < n && (ld::is_letter(text[j]) || ld::is_digit(text[j]))) ++j;
            QueryToken t;
            t.kind = K::Word;
            t.text = std::string(text.substr(i, j - i));
            t.start = i;
            t.length = j - i;
            tokens.push_back(std::move(t));
            i = j;
            continue;
        }
        const std::size_t length = ld::char_length(text, i);
        return tl::unexpected(ld::error_at(
            "unexpected character `" + std::string(text.substr(i, length)) + "` — quote it if it belongs to a name", i,
            length));
    }
    return tokens;
}

}  // namespace quillmont::query
