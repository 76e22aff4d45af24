#pragma once
// Tokens of an exchange file, read one at a time from UTF-8 text without copying it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quillmont-step/step_error.hpp"

namespace quillmont::step {

enum class TokenKind : std::uint8_t {
    Hash, Ident, Str, Binary, Dotted, Int, Real,
    Dollar, Star, LParen, RParen, Comma, Semi, Eq, Eof,
};

struct StepToken {
    TokenKind kind = TokenKind::Eof;
    // Ident, Str, Binary, Dotted: the bytes of the text (a Str keeps doubled apostrophes and
    // escapes as written).
    std::string_view text;
    std::uint64_t name = 0;    // Hash
    std::int64_t integer = 0;  // Int
    double real = 0;           // Real

    static StepToken of(TokenKind kind) { return StepToken{kind, {}, 0, 0, 0}; }
    static StepToken ident(std::string_view text) { return StepToken{TokenKind::Ident, text, 0, 0, 0}; }
};

// Same kind and same payload; reals compare as numbers.
bool operator==(const StepToken& a, const StepToken& b);

// The text by which messages name a token, such as Semi, Int(-5) or Ident("DATA").
std::string describe_token(const StepToken& token);

class StepLexer {
public:
    explicit StepLexer(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t position() const { return pos_; }

    // Reads the next token into `token` and moves past it. On a lexical fault returns false;
    // `error()` then describes it and the position is left at the start of the bad token.
    bool next(StepToken& token);
    StepError error() const;
    // Moves past the export list (`/#1,#2/`) that may follow ENDSCOPE; none is fine. False
    // with a byte fault when the list is not closed.
    bool skip_export_list();

private:
    enum class Fault : std::uint8_t {
        None, Comment, Binary, HashDigits, HashRange, String, Dotted, Real, Integer, Byte,
    };
    // What a byte can begin; the table is shared with the out-of-line part in lexer.cpp.
    enum Class : std::uint8_t { Other, Blank, Punct, IdentStart, Number, Quote, DQuote, Dot, HashSign };
    static constexpr std::array<std::uint8_t, 256> kClass = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned char c : {'\t', '\n', '\f', '\r', ' '}) t[c] = Blank;
        for (unsigned char c : {'$', '*', '(', ')', ',', ';', '='}) t[c] = Punct;
        for (int c = 'A'; c <= 'Z'; ++c) t[c] = IdentStart;
        for (int c = 'a'; c <= 'z'; ++c) t[c] = IdentStart;
        t['_'] = IdentStart;
        t['!'] = IdentStart;
        t['&'] = IdentStart;  // the keyword &SCOPE
        for (int c = '0'; c <= '9'; ++c) t[c] = Number;
        t['+'] = Number;
        t['-'] = Number;
        t['\''] = Quote;
        t['"'] = DQuote;
        t['.'] = Dot;
        t['#'] = HashSign;
        return t;
    }();
    static constexpr std::array<TokenKind, 256> kPunct = [] {
        std::array<TokenKind, 256> t{};
        t['$'] = TokenKind::Dollar;
        t['*'] = TokenKind::Star;
        t['('] = TokenKind::LParen;
        t[')'] = TokenKind::RParen;
        t[','] = TokenKind::Comma;
        t[';'] = TokenKind::Semi;
        t['='] = TokenKind::Eq;
        return t;
    }();
    static std::uint8_t cls(char c) { return kClass[static_cast<unsigned char>(c)]; }

    bool fail(Fault fault, std::size_t start, std::size_t end) {
        fault_ = fault;
        fault_start_ = start;
        fault_end_ = end;
        pos_ = start;
        return false;
    }
    // Blanks, comments and every token that is not punctuation.
    bool next_slow(StepToken& token);
    bool lex_number(std::size_t start, StepToken& token);
    bool lex_real(std::size_t start, std::size_t end, std::size_t exponent_at, StepToken& token);
    bool lex_hash(std::size_t start, StepToken& token);
    bool lex_long_hash(std::size_t start, std::size_t end, StepToken& token);
    // Index of the `*` of the `*/` that closes a comment opened at `start`, or npos.
    std::size_t comment_end(std::size_t start) const;
    // Index of the apostrophe that closes a string opened at `start`, or npos.
    std::size_t string_end(std::size_t start) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    Fault fault_ = Fault::None;
    std::size_t fault_start_ = 0;
    std::size_t fault_end_ = 0;
};

// The next token of `lexer`, or its lexical fault as a StepError::Syntax.
tl::expected<StepToken, StepError> lex_step_token(StepLexer& lexer);

inline bool StepLexer::next(StepToken& token) {
    // Half of all tokens are punctuation right at the position; everything else is read out
    // of line.
    if (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (cls(static_cast<char>(c)) == Punct) {
            token.kind = kPunct[c];
            ++pos_;
            return true;
        }
    }
    return next_slow(token);
}

}  // namespace quillmont::step
