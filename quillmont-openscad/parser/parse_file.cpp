/*
 * Turns a whole source text into statements in an arena, or into one rendered error message. The
 * text is parsed completely before building starts, so a syntax error leaves the arena untouched;
 * an expression too deep for the builder surfaces as an exception, and the arena is rolled back.
 * Both kinds of error are located in the text first and then rendered. For a syntax error the
 * rules tried at the stopping point are put into words, helped by a scan for the bracket still
 * open there.
 */
#include "quillmont-openscad/parser/parse_file.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmont-openscad/parser/build.hpp"

namespace quillmont::openscad {

namespace {

// What a rule stands for in a syntax error, in the words of the language; none for the
// rules a reader never asked for by name (white space, the pieces of a token).
std::string_view rule_words(ScadRule rule) {
    using R = ScadRule;
    // Rules that share a phrase show up once in a message, since the caller drops repeats. A rule
    // without a case reads as "an expression", which covers the precedence ladder and the literals
    // other than numbers and strings.
    switch (rule) {
        case R::EOI:
            return "the end of the file";
        case R::file:
        case R::statement:
        case R::child:
            return "a statement";
        case R::empty_statement:
            return "';'";
        case R::block:
            return "'{'";
        case R::include_directive:
            return "include <...>";
        case R::use_directive:
            return "use <...>";
        case R::angle_path:
            return "a path in angle brackets";
        case R::module_definition:
            return "a module definition";
        case R::function_definition:
            return "a function definition";
        case R::assignment:
        case R::bindings:
        case R::binding:
            return "an assignment";
        case R::parameters:
        case R::parameter:
            return "a parameter";
        case R::instantiation:
        case R::instantiation_kind:
        case R::call_statement:
            return "a module call";
        case R::modifier:
            return "a modifier";
        case R::if_statement:
            return "if";
        case R::for_statement:
            return "for";
        case R::intersection_for_statement:
            return "intersection_for";
        case R::let_statement:
            return "let";
        case R::arguments:
        case R::argument:
        case R::named_argument:
            return "an argument";
        case R::or_op:
        case R::and_op:
        case R::equality_op:
        case R::relational_op:
        case R::additive_op:
        case R::multiplicative_op:
        case R::postfix_op:
        case R::index_suffix:
        case R::member_suffix:
        case R::call_suffix:
            return "an operator";
        case R::identifier:
        case R::name_char:
            return "a name";
        case R::number:
            return "a number";
        case R::string:
        case R::string_inner:
        case R::string_char:
            return "a string";
        case R::WHITESPACE:
        case R::COMMENT:
        case R::line_comment:
        case R::block_comment:
            return {};
        default:
            return "an expression";
    }
}

// The bracket still open where the text stopped, found by a scan that passes over strings and
// comments: what would close it is what may also come there.
char open_bracket(std::string_view text, std::size_t end) {
    std::vector<char> open;
    for (std::size_t i = 0; i < end && i < text.size(); ++i) {
        const char c = text[i];
        // Strings are tested before comments, so that "//" inside quotes is not taken for one. A
        // backslash skips the character after it, so \" does not close the string.
        if (c == '"') {
            for (++i; i < end && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // Lands on the line end, which the loop's own ++i then passes; without one the search
            // gives npos and min turns that into end.
            i = std::min(text.find('\n', i), end);
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? end : close + 1;
        } else if (c == '(' || c == '[' || c == '{') {
            open.push_back(c);
        } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
            // Pops whichever bracket is on top without comparing kinds; a closer with nothing open
            // is passed over.
            open.pop_back();
        }
    }
    return open.empty() ? '\0' : open.back();
}

// "expected an operator, ',' or ')'": the rules tried where the text stopped, in words, each
// once, with what closes the expression there when one could end.
std::string scad_failure_message(std::string_view text, const peg::Failure& f) {
    if (!f.limit.empty()) return f.limit;
    std::vector<std::string> words;
    const auto add = [&](std::string_view w) {
        if (w.empty()) return;
        for (const std::string& have : words) {
            if (have == w) return;
        }
        words.emplace_back(w);
    };
    bool operand = false;  // an expression could end here
    bool list = false;     // an argument list could end here
    for (const peg::RuleId r : f.expected) {
        const auto rule = static_cast<ScadRule>(r);
        if (rule == ScadRule::child) add("';'");
        add(rule_words(rule));
        // A binary or postfix operator fits only after a complete operand, so whatever ends an
        // expression fits there too.
        operand = operand || rule_words(rule) == "an operator";
        list = list || rule == ScadRule::argument;
    }
    // With "(" open, an operator among the expected rules adds "','" and "')'"; with "[" the
    // closer is "']'". An argument alone, as straight after "cube(", adds the closer but no comma.
    // Outside brackets, or directly inside "{", an expression ends with ";", so "x = 1" cut short
    // there gets "';'".
    if (operand || list) {
        const char open = open_bracket(text, f.position);
        if (open == '(' || open == '[') {
            if (operand) add("','");
            add(open == '(' ? "')'" : "']'");
        } else if (operand) {
            add("';'");
        }
    }
    std::string all;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) all += i + 1 == words.size() ? " or " : ", ";
        all += words[i];
    }
    std::string unexpected;
    for (const peg::RuleId r : f.unexpected) {
        const std::string_view w = rule_words(static_cast<ScadRule>(r));
        if (w.empty() || unexpected.find(w) != std::string::npos) continue;
        unexpected += unexpected.empty() ? "" : " or ";
        unexpected += w;
    }
    if (!unexpected.empty() && !all.empty()) {
        return fmt::format("unexpected {}; expected {}", unexpected, all);
    }
    if (!unexpected.empty()) return "unexpected " + unexpected;
    if (!all.empty()) return "expected " + all;
    // Reached when the rules tried have no words, such as white space and comments.
    return "text the language does not allow";
}

}  // namespace

tl::expected<std::vector<ScadStatementId>, std::string> parse_scad_file(ScadArena& arena,
                                                                        std::string_view text) {
    auto tree = scad_parser_parse(static_cast<std::uint32_t>(ScadRule::file), text);
    if (!tree) {
        peg::Failure& f = tree.error();
        // Works on f in place, so it has to run before the message and the rendering read f.
        peg::locate_failure(text, f);
        return tl::unexpected(peg::render_failure(f, scad_failure_message(text, f)));
    }
    std::vector<ScadStatementId> out;
    const ScadArena::Mark mark = arena.mark();
    try {
        for (const ScadParseNode file : tree->tops()) {
            for (const ScadParseNode c : file.children()) {
                // The file rule also calls EOI, so a child need not be a statement.
                if (scad_rule_of(c) == ScadRule::statement) {
                    out.push_back(build_scad_statement(arena, c));
                }
            }
        }
    } catch (const ScadTooDeep& deep) {
        // Takes back the statements built before the deep one as well; their ids in out are
        // dropped with the error return.
        arena.rollback(mark);
        peg::Failure f;
        f.position = deep.position;
        f.limit = fmt::format("expression nested deeper than {} levels", kScadMaxExprDepth);
        peg::locate_failure(text, f);
        return tl::unexpected(peg::render_failure(f, f.limit));
    }
    return out;
}

tl::expected<ScadParsedFile, std::string> parse_scad_file(std::string_view text) {
    ScadParsedFile parsed;
    auto statements = parse_scad_file(parsed.arena, text);
    if (!statements) return tl::unexpected(std::move(statements.error()));
    // The ids mean something only together with the arena they were built in, so both leave in one
    // struct.
    parsed.statements = std::move(*statements);
    return parsed;
}

}  // namespace quillmont::openscad
