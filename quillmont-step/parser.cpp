/*
 * Turns the text of an exchange file into an entity arena in one forward pass, keeping a single
 * current token in tok_. The byte entry point decodes and then calls the text entry point, which
 * runs a one-shot Parser down through sections, instances and parameter lists. Values of open
 * lists gather on one scratch stack; when a nested list closes, its values move to the arena as
 * one run and a single value naming that run takes their place, so inner lists are stored first.
 * Failures set error_ and return false up to run().
 */
#include "quillmont-step/parser.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmont-step/decode.hpp"
#include "quillmont-step/lexer.hpp"
#include "quillmont-step/text.hpp"

namespace quillmont::step {

namespace {

// Arena indices, offsets and counts are 32-bit; the dense id table reserves 0xFFFFFFFF.
constexpr std::size_t kMax32 = 0xFFFFFFFFu;

// Only `word` is folded to upper-case, so `keyword` must be passed in upper-case: endsec matches
// ENDSEC, but nothing matches a lower-case keyword.
bool same_keyword(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != keyword[i]) return false;
    }
    return true;
}

// Good for one run() only, since that moves the arena or the error out. The text must outlive the
// parser, because the name cache points into it.
class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text) {}

    tl::expected<EntityArena, StepError> run() {
        if (!parse_file()) return tl::unexpected(std::move(*error_));
        arena_.finalize();
        return std::move(arena_);
    }

private:
    struct Frame {
        std::size_t height;  // scratch entries below belong to enclosing lists
        std::uint32_t type_id;
        bool typed;
    };

    // Overwrites tok_, so anything still needed from the current token has to be copied or
    // interned before the call.
    bool advance() {
        if (lex_.next(tok_)) [[likely]] return true;
        return lexical_fault();
    }
    [[gnu::noinline]] bool lexical_fault() {
        error_ = lex_.error();
        return false;
    }
    bool fail(std::string message) {
        error_ = syntax_error(std::move(message), lex_.position());
        return false;
    }
    bool fail_found(std::string_view what) { return fail(fmt::format("{}{}", what, describe_token(tok_))); }
    bool fail_expected(TokenKind kind) {
        return fail(fmt::format("expected {}, found {}", describe_token(StepToken::of(kind)), describe_token(tok_)));
    }
    bool expect_token(TokenKind kind) {
        if (!advance()) return false;
        return tok_.kind == kind || fail_expected(kind);
    }
    bool at_keyword(std::string_view keyword) const {
        return tok_.kind == TokenKind::Ident && same_keyword(tok_.text, keyword);
    }

    bool parse_file();
    bool skip_data_parameters();
    bool parse_header_section();
    bool parse_data_section();
    bool parse_instance();
    bool parse_instance_body(std::uint64_t id);
    bool close_scope();
    bool parse_param_list(ValueRange& range);
    bool push_scalar();
    bool append_string_text(std::string_view raw, TextSpan& span);
    bool append_text(std::string_view bytes, TextSpan& span);
    bool move_scratch(std::size_t height, ValueRange& range);
    bool intern_upper(std::string_view name, std::uint32_t& id);

    StepLexer lex_;
    StepToken tok_;
    EntityArena arena_;
    std::vector<StepValue> scratch_;  // the values of the lists still open
    // Kept for its buffer. parse_param_list clears it on entry, so that method must not be
    // re-entered while a list is open.
    std::vector<Frame> frames_;
    // Length 0 marks an unused slot. No name of one or more characters matches it, so its null
    // text is never compared.
    struct NameCacheEntry {
        const char* text = nullptr;  // a name as written, in the text being parsed
        std::uint32_t length = 0;
        std::uint32_t id = 0;
    };
    // Has to stay a power of two, because intern_upper masks with kNameCacheSize - 1 to pick a
    // slot.
    static constexpr std::size_t kNameCacheSize = 256;
    std::array<NameCacheEntry, kNameCacheSize> name_cache_{};
    std::string upper_;      // reused for upper-casing names
    std::string undoubled_;  // reused for strings with doubled apostrophes
    std::string decoded_;    // reused for strings with escapes
    std::optional<StepError> error_;
    // Names of the instances whose SCOPE is still open, innermost last.
    std::vector<std::uint64_t> open_scopes_;
};

// Sections are taken in whatever order and number they come, all filling the same arena. The end
// of the text is accepted in place of the closing keyword.
bool Parser::parse_file() {
    if (!advance()) return false;
    if (!at_keyword("ISO-10303-21")) return fail_found("expected ISO-10303-21 header, found ");
    if (!expect_token(TokenKind::Semi)) return false;
    for (;;) {
        if (!advance()) return false;
        if (tok_.kind == TokenKind::Eof) return true;
        if (at_keyword("HEADER")) {
            if (!expect_token(TokenKind::Semi) || !parse_header_section()) return false;
        } else if (at_keyword("DATA")) {
            if (!advance()) return false;
            if (tok_.kind == TokenKind::LParen) {
                if (!skip_data_parameters() || !expect_token(TokenKind::Semi)) return false;
            } else if (tok_.kind != TokenKind::Semi) {
                return fail_found("bad DATA header: ");
            }
            if (!parse_data_section()) return false;
        } else if (at_keyword("END-ISO-10303-21")) {
            // One more token is read and dropped, whatever it is; nothing after it is read.
            StepToken ignored;
            lex_.next(ignored);
            return true;
        } else {
            return fail_found("unexpected token at top level: ");
        }
    }
}

// Entered with the first '(' consumed, hence the starting depth of 1. For ((1),2) the depth then
// goes 2, 1, 0.
bool Parser::skip_data_parameters() {
    for (std::size_t depth = 1; depth > 0;) {
        if (!advance()) return false;
        if (tok_.kind == TokenKind::LParen) ++depth;
        if (tok_.kind == TokenKind::RParen) --depth;
        if (tok_.kind == TokenKind::Eof) return fail("unexpected end of file");
    }
    return true;
}

bool Parser::parse_header_section() {
    for (;;) {
        if (!advance()) return false;
        if (tok_.kind == TokenKind::Ident) {
            if (same_keyword(tok_.text, "ENDSEC")) return expect_token(TokenKind::Semi);
            HeaderRow row;
            ValueRange range;
            // The order matters: the name is interned before expect_token overwrites it, and
            // parse_param_list starts just after the '('. The row is stored only when the ';' has
            // been seen too.
            if (!intern_upper(tok_.text, row.type_id) || !expect_token(TokenKind::LParen) ||
                !parse_param_list(range) || !expect_token(TokenKind::Semi)) {
                return false;
            }
            row.value_start = range.start;
            row.value_count = range.count;
            arena_.header.push_back(row);
        } else if (tok_.kind == TokenKind::Eof) {
            return fail("unexpected end of file in HEADER");
        } else {
            return fail_found("unexpected token in HEADER: ");
        }
    }
}

bool Parser::parse_data_section() {
    for (;;) {
        if (!advance()) return false;
        if (tok_.kind == TokenKind::Hash) {
            if (!parse_instance()) return false;
        } else if (at_keyword("ENDSCOPE")) {
            if (!close_scope()) return false;
        } else if (at_keyword("ENDSEC")) {
            // An owner still on open_scopes_ has no record yet, since it gets one only after its
            // ENDSCOPE; ending the section now would lose that instance.
            if (!open_scopes_.empty()) return fail("SCOPE not closed before ENDSEC");
            return expect_token(TokenKind::Semi);
        } else if (tok_.kind == TokenKind::Eof) {
            return fail("unexpected end of file in DATA");
        } else {
            return fail_found("unexpected token in DATA: ");
        }
    }
}

bool Parser::parse_instance() {
    // Copied now because the next read replaces tok_.
    const std::uint64_t id = tok_.name;
    if (!expect_token(TokenKind::Eq) || !advance()) return false;
    return parse_instance_body(id);
}

// A SCOPE's instances are read as the file's own, one after the other as the data section
// goes on; the instance that owns the scope takes its record after ENDSCOPE. The open scopes
// wait on a stack of their own, so nesting costs no machine stack.
bool Parser::close_scope() {
    if (open_scopes_.empty()) return fail("ENDSCOPE without an open SCOPE");
    // In #1=&SCOPE #2=A(); ENDSCOPE B(); the name 1 is pushed, #2 is stored, then 1 is popped here
    // and stored with type B, so a scoped instance precedes its owner.
    const std::uint64_t id = open_scopes_.back();
    open_scopes_.pop_back();
    // Works on the lexer itself and has to run before advance(), while the lexer still stands
    // right behind ENDSCOPE.
    if (!lex_.skip_export_list()) return lexical_fault();
    if (!advance()) return false;
    return parse_instance_body(id);
}

bool Parser::parse_instance_body(std::uint64_t id) {
    if (arena_.instances.size() >= kMax32) return fail("too many instances for one arena");
    InstanceRecord record;
    record.id = id;
    // Tested before the plain identifier case, because &SCOPE arrives as an Ident too and would be
    // interned as a type name. No record is made yet; close_scope calls this method again with the
    // same id.
    if (at_keyword("&SCOPE")) {
        open_scopes_.push_back(id);
        ++arena_.scopes;
        return true;
    }
    if (tok_.kind == TokenKind::Ident) {
        ValueRange range;
        if (!intern_upper(tok_.text, record.type_id) || !expect_token(TokenKind::LParen) ||
            !parse_param_list(range) || !expect_token(TokenKind::Semi)) {
            return false;
        }
        record.value_start = range.start;
        record.value_count = range.count;
        arena_.instances.push_back(record);
        return true;
    }
    if (tok_.kind != TokenKind::LParen) return fail_found("expected entity type after '=', found ");
    // A complex instance: its partial entities wait on the scratch stack as typed values.
    const std::size_t height = scratch_.size();
    for (;;) {
        // Each turn reads one partial entity or the closing ')'. For (A(1)B(2,3)) the arena
        // receives the run 1, then the run 2, 3, then a run of two typed values, and the record
        // points at that last run with value_count 2.
        if (!advance()) return false;
        if (tok_.kind == TokenKind::Ident) {
            std::uint32_t type_id;
            ValueRange range;
            if (!intern_upper(tok_.text, type_id) || !expect_token(TokenKind::LParen) || !parse_param_list(range)) {
                return false;
            }
            scratch_.push_back(StepValue::typed(type_id, range));
        } else if (tok_.kind == TokenKind::RParen) {
            if (!expect_token(TokenKind::Semi)) return false;
            ValueRange parts;
            if (!move_scratch(height, parts)) return false;
            // Has to precede the read of the first part's type below: with a count of 0,
            // parts.start names no value of this instance.
            if (parts.count == 0) return fail("complex instance has no parts");
            record.value_start = parts.start;
            record.value_count = parts.count;
            record.type_id = arena_.values[parts.start].type_id();
            record.complex = true;
            arena_.instances.push_back(record);
            return true;
        } else {
            return fail_found("unexpected token in complex instance: ");
        }
    }
}

// Called right after the opening parenthesis. Nested lists are walked with an explicit stack
// of frames, not by recursion, so depth costs no machine stack.
bool Parser::parse_param_list(ValueRange& range) {
    frames_.clear();
    frames_.push_back({scratch_.size(), 0, false});
    if (!advance()) return false;
    for (;;) {
        if (tok_.kind != TokenKind::RParen) {
            switch (tok_.kind) {
                case TokenKind::LParen:
                case TokenKind::Ident: {
                    // A plain list and a typed value such as NAME(1) differ only in the name
                    // interned here and in the value pushed when the frame closes.
                    Frame frame{scratch_.size(), 0, tok_.kind == TokenKind::Ident};
                    if (frame.typed && (!intern_upper(tok_.text, frame.type_id) || !expect_token(TokenKind::LParen))) {
                        return false;
                    }
                    // The outermost list counts as a level: with a limit of 256 the 256th open
                    // list is accepted and the 257th fails.
                    if (frames_.size() >= kMaxListNesting) {
                        return fail(fmt::format("parameter lists nested deeper than {} levels", kMaxListNesting));
                    }
                    frames_.push_back(frame);
                    if (!advance()) return false;
                    continue;
                }
                case TokenKind::Comma:
                case TokenKind::Semi:
                case TokenKind::Eq:
                case TokenKind::Eof:
                    return fail_found("unexpected token in value: ");
                default:
                    if (!push_scalar()) return false;
            }
            if (!advance()) return false;
            if (tok_.kind == TokenKind::Comma) {
                if (!advance()) return false;
                continue;
            }
            if (tok_.kind != TokenKind::RParen) return fail_found("expected ',' or ')', found ");
        }
        // tok_ closes the innermost open list; closing the enclosing ones may follow.
        for (;;) {
            // For ((1,2),3) the inner ')' moves 1 and 2 out as a run of two and pushes one list
            // value at the same height. The outer ')' then moves that list value and 3 as the
            // caller's run.
            const Frame frame = frames_.back();
            frames_.pop_back();
            ValueRange inner;
            if (!move_scratch(frame.height, inner)) return false;
            if (frames_.empty()) {
                range = inner;
                return true;
            }
            scratch_.push_back(frame.typed ? StepValue::typed(frame.type_id, inner) : StepValue::list(inner));
            if (!advance()) return false;
            if (tok_.kind == TokenKind::Comma) {
                if (!advance()) return false;
                break;
            }
            if (tok_.kind != TokenKind::RParen) return fail_found("expected ',' or ')', found ");
        }
    }
}

bool Parser::push_scalar() {
    switch (tok_.kind) {
        // Stored by name and not looked up, so an instance may be referenced before it is defined.
        case TokenKind::Hash: scratch_.push_back(StepValue::reference(tok_.name)); return true;
        case TokenKind::Int: scratch_.push_back(StepValue::integer(tok_.integer)); return true;
        case TokenKind::Real: scratch_.push_back(StepValue::real(tok_.real)); return true;
        case TokenKind::Dollar: scratch_.push_back(StepValue::unset()); return true;
        case TokenKind::Star: scratch_.push_back(StepValue::derived()); return true;
        case TokenKind::Str: {
            TextSpan span;
            if (!append_string_text(tok_.text, span)) return false;
            scratch_.push_back(StepValue::string(span));
            return true;
        }
        case TokenKind::Binary: {
            // The hex digits as written, leading unused-bits digit included; not checked.
            TextSpan span;
            if (!append_text(tok_.text, span)) return false;
            scratch_.push_back(StepValue::binary(span));
            return true;
        }
        case TokenKind::Dotted: {
            const std::string_view word = tok_.text;
            // Exact, case-sensitive matches: .T. becomes a logical, while .t. or .STEEL. is
            // interned as an enumeration name just as written.
            if (word == "T" || word == "F" || word == "U") {
                const auto v = word == "T" ? LogicalValue::True : word == "F" ? LogicalValue::False : LogicalValue::Unknown;
                scratch_.push_back(StepValue::logical(v));
                return true;
            }
            if (arena_.enum_names.size() >= kMax32) return fail("too many enumeration names for one arena");
            scratch_.push_back(StepValue::enumeration(arena_.enum_names.intern(word)));
            return true;
        }
        default: return fail_found("unexpected token in value: ");
    }
}

bool Parser::append_text(std::string_view bytes, TextSpan& span) {
    const std::size_t start = arena_.text.append(std::span<const char>(bytes.data(), bytes.size()));
    // Checking the end is enough for both casts below, since neither the offset nor the length can
    // exceed their sum.
    if (start + bytes.size() > kMax32) return fail("string data exceeds 4 GiB");
    span = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(bytes.size())};
    return true;
}

bool Parser::append_string_text(std::string_view raw, TextSpan& span) {
    const bool doubled = raw.find('\'') != std::string_view::npos;
    if (!doubled && raw.find('\\') == std::string_view::npos) return append_text(raw, span);
    if (doubled) {
        // Apostrophes are undoubled before escapes are decoded, so \X\27 stays one apostrophe.
        undoubled_.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            undoubled_.push_back(raw[i]);
            // Skips the second apostrophe of a pair, so it''s becomes it's.
            if (raw[i] == '\'') ++i;
        }
        raw = undoubled_;
    }
    decoded_.clear();
    // Appends to its output, hence the clear() before it. `raw` may view undoubled_ by now, which
    // is why the decoded text goes to a different buffer.
    append_step_string(decoded_, raw);
    return append_text(decoded_, span);
}

// Entries below `height` belong to enclosing lists or to earlier parts of a complex instance and
// stay. With nothing above `height` the range has a count of 0.
bool Parser::move_scratch(std::size_t height, ValueRange& range) {
    const std::size_t count = scratch_.size() - height;
    const std::size_t start = arena_.values.append(std::span<const StepValue>(scratch_).subspan(height));
    if (start + count > kMax32) return fail("too many values for one arena");
    range = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
    scratch_.resize(height);
    return true;
}

// `name` must have at least one character, as its first and last bytes are read, and must lie in
// the parsed text, as the cache keeps its address.
bool Parser::intern_upper(std::string_view name, std::uint32_t& id) {
    // Most instances repeat a few type names: a small cache keyed by the name as written
    // (its bytes stay in the text for the whole parse) skips the upper-casing and the hash.
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    // LINE gives 4 * 7 + 76 * 3 + 69 * 5 + 78 = 679, and 679 & 255 is slot 167. Names that share a
    // slot replace each other; the byte comparison below makes that a cache miss, not a wrong id.
    NameCacheEntry& cached = name_cache_[(n * 7 + p[0] * 3 + p[n - 1] * 5 + p[n / 2]) & (kNameCacheSize - 1)];
    if (cached.length == n && std::memcmp(cached.text, p, n) == 0) {
        id = cached.id;
        return true;
    }
    if (arena_.type_names.size() >= kMax32) return fail("too many type names for one arena");
    // Names without lower-case letters are interned straight from the text; Line is upper-cased
    // first and so shares the id of LINE.
    bool lower = false;
    for (char c : name) lower |= (c >= 'a' && c <= 'z');
    std::string_view key = name;
    if (lower) {
        upper_.assign(name);
        for (char& c : upper_) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        key = upper_;
    }
    id = arena_.type_names.intern(key);
    // Caches name.data() and not key.data(), because key may point into upper_, which the next
    // lower-case name overwrites.
    cached = {name.data(), static_cast<std::uint32_t>(n), id};
    return true;
}

}  // namespace

tl::expected<EntityArena, StepError> parse_exchange_file(std::string_view text) {
    return Parser(text).run();
}

tl::expected<EntityArena, StepError> parse_step_bytes(std::string_view bytes) {
    DecodedText decoded = decode_exchange_text(bytes);
    auto arena = parse_exchange_file(decoded.text());
    // Set only on success; when the parse fails, the warning is dropped and the caller sees the
    // error alone.
    if (arena && decoded.warning) arena->decode_warning = std::move(decoded.warning);
    return arena;
}

}  // namespace quillmont::step
