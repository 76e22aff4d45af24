/*
 * Builds the rule table for OpenSCAD source once and runs the PEG engine over a text with it. A
 * rule's number is its ScadRule value, and names, definitions and calls between rules go by that
 * number. Table fills the rows group by group and sets the skip rules last; scad_grammar keeps the
 * result, and scad_parser_parse adds the limits on nesting and steps. Choices are ordered and the
 * first alternative that matches wins, so the order inside many rules is part of the language.
 */
#include "quillmont-openscad/parser/grammar.hpp"

#include <array>

namespace quillmont::openscad {

namespace {

// Expands the same list as the ScadRule enum, so an entry's index is its rule number.
constexpr std::array<std::string_view, kScadTableSize> kRuleNames = {
#define QUILLMONT_SCAD_NAME(name) #name,
    QUILLMONT_SCAD_RULES(QUILLMONT_SCAD_NAME)
#undef QUILLMONT_SCAD_NAME
};

using peg::E;
using peg::RuleKind;
using R = ScadRule;

// The rule table, row by row in rule order. `r(x)` calls rule x.
class Table {
public:
    Table() : b_(kScadTableSize) {}

    peg::Grammar build() {
        lexical();
        statements();
        expressions();
        keywords();
        b_.set_skip(id(R::WHITESPACE), id(R::COMMENT));
        return b_.build();
    }

private:
    static peg::RuleId id(R rule) { return static_cast<peg::RuleId>(rule); }
    E r(R rule) { return b_.call(id(rule)); }
    E l(std::string_view s) { return b_.lit(s); }
    void def(R rule, RuleKind kind, E body) {
        b_.define(id(rule), std::string(kRuleNames[id(rule)]), kind, body);
    }
    E digit() { return b_.range('0', '9'); }
    // x ("," x)* ","?
    E comma_list(R item) {
        // At least one item is needed, so a caller that allows an empty list wraps the rule in
        // opt. For "a, b," the star takes ", b", fails on the last comma because no item follows,
        // gives it back, and the opt takes it.
        return b_.seq({r(item), b_.star(b_.seq({l(","), r(item)})), b_.opt(l(","))});
    }
    // keyword "(" bindings? ")" tail
    E bound(R keyword, E tail) {
        return b_.seq({r(keyword), l("("), b_.opt(r(R::bindings)), l(")"), tail});
    }

    void lexical() {
        auto& b = b_;
        def(R::EOI, RuleKind::Normal, b.eoi());
        def(R::WHITESPACE, RuleKind::SilentAtomic, b.choice({l(" "), l("\t"), l("\r"), l("\n")}));
        def(R::COMMENT, RuleKind::SilentAtomic,
            b.choice({r(R::line_comment), r(R::block_comment)}));
        def(R::line_comment, RuleKind::Silent,
            b.seq({l("//"), b.star(b.seq({b.not_(b.choice({l("\n"), l("\r")})), b.any()}))}));
        def(R::block_comment, RuleKind::Silent,
            b.seq({l("/*"), b.star(b.seq({b.not_(l("*/")), b.any()})), l("*/")}));
        // Keywords match here as well, so a choice that accepts both has to try the keyword form
        // first. "$fn" is one name; a digit cannot come first.
        def(R::identifier, RuleKind::Atomic,
            b.seq({b.opt(l("$")), b.choice({b.range('a', 'z'), b.range('A', 'Z'), l("_")}),
                   b.star(r(R::name_char))}));
        def(R::name_char, RuleKind::Silent,
            b.choice({b.range('a', 'z'), b.range('A', 'Z'), digit(), l("_")}));
        def(R::boolean, RuleKind::Atomic,
            b.seq({b.choice({l("true"), l("false")}), b.not_(r(R::name_char))}));
        def(R::undef_literal, RuleKind::Atomic, b.seq({l("undef"), b.not_(r(R::name_char))}));
        // "1.", ".5" and "1.e3" are numbers; a sign is not part of one but a unary_op. In "1e" the
        // exponent fails as a whole and the number ends after "1".
        def(R::number, RuleKind::Atomic,
            b.seq(
                {b.choice({b.seq({b.plus(digit()), b.opt(b.seq({l("."), b.star(digit())}))}),
                           b.seq({l("."), b.plus(digit())})}),
                 b.opt(b.seq({b.ilit("e"), b.opt(b.choice({l("+"), l("-")})), b.plus(digit())}))}));
        // Atomic rather than skip-free with inner nodes, which the engine has no kind for: the
        // builder takes the text between the quotes from the node's own span.
        def(R::string, RuleKind::Atomic, b.seq({l("\""), r(R::string_inner), l("\"")}));
        def(R::string_inner, RuleKind::Atomic, b.star(r(R::string_char)));
        // A backslash takes the next character with it, so \" does not end the string; line breaks
        // are accepted too. Escapes are only matched here, not decoded.
        def(R::string_char, RuleKind::Silent,
            b.choice({b.seq({l("\\"), b.any()}),
                      b.seq({b.not_(b.choice({l("\""), l("\\")})), b.any()})}));
    }

    void statements() {
        auto& b = b_;
        // Without EOI the star would stop at an unreadable statement and succeed with the ones
        // before it.
        def(R::file, RuleKind::Normal, b.seq({b.soi(), b.star(r(R::statement)), r(R::EOI)}));
        def(R::statement, RuleKind::Normal,
            b.choice({r(R::empty_statement), r(R::block), r(R::include_directive),
                      r(R::use_directive), r(R::module_definition), r(R::function_definition),
                      r(R::assignment), r(R::instantiation)}));
        def(R::empty_statement, RuleKind::Normal, l(";"));
        def(R::block, RuleKind::Normal, b.seq({l("{"), b.star(r(R::statement)), l("}")}));
        def(R::include_directive, RuleKind::Normal, b.seq({r(R::kw_include), r(R::angle_path)}));
        def(R::use_directive, RuleKind::Normal, b.seq({r(R::kw_use), r(R::angle_path)}));
        def(R::angle_path, RuleKind::Atomic,
            b.seq({l("<"), b.star(b.seq({b.not_(l(">")), b.any()})), l(">")}));
        def(R::module_definition, RuleKind::Normal,
            b.seq({r(R::kw_module), r(R::identifier), l("("), b.opt(r(R::parameters)), l(")"),
                   r(R::statement)}));
        def(R::function_definition, RuleKind::Normal,
            b.seq({r(R::kw_function), r(R::identifier), l("("), b.opt(r(R::parameters)), l(")"),
                   l("="), r(R::expression), l(";")}));
        def(R::assignment, RuleKind::Normal,
            b.seq({r(R::identifier), l("="), r(R::expression), l(";")}));
        def(R::parameters, RuleKind::Normal, comma_list(R::parameter));
        def(R::parameter, RuleKind::Normal,
            b.seq({r(R::identifier), b.opt(b.seq({l("="), r(R::expression)}))}));
        def(R::instantiation, RuleKind::Normal,
            b.seq({b.star(r(R::modifier)), r(R::instantiation_kind)}));
        def(R::modifier, RuleKind::Normal, b.choice({l("*"), l("!"), l("#"), l("%")}));
        // call_statement has to stay last: identifier also matches the word if, so "if (x)
        // cube();" would read as a call of a module named if with the argument x.
        def(R::instantiation_kind, RuleKind::Normal,
            b.choice({r(R::if_statement), r(R::for_statement), r(R::intersection_for_statement),
                      r(R::let_statement), r(R::call_statement)}));
        // An else goes to the nearest if, since the inner statement is parsed first and takes it:
        // in "if(a) if(b) x(); else y();" it belongs to if(b).
        def(R::if_statement, RuleKind::Normal,
            b.seq({r(R::kw_if), l("("), r(R::expression), l(")"), r(R::statement),
                   b.opt(b.seq({r(R::kw_else), r(R::statement)}))}));
        def(R::for_statement, RuleKind::Normal, bound(R::kw_for, r(R::statement)));
        def(R::intersection_for_statement, RuleKind::Normal,
            bound(R::kw_intersection_for, r(R::statement)));
        def(R::let_statement, RuleKind::Normal, bound(R::kw_let, r(R::statement)));
        def(R::call_statement, RuleKind::Normal,
            b.seq({r(R::identifier), l("("), b.opt(r(R::arguments)), l(")"), r(R::child)}));
        def(R::child, RuleKind::Normal, b.choice({r(R::empty_statement), r(R::statement)}));
        def(R::bindings, RuleKind::Normal, comma_list(R::binding));
        def(R::binding, RuleKind::Normal, b.seq({r(R::identifier), l("="), r(R::expression)}));
        def(R::arguments, RuleKind::Normal, comma_list(R::argument));
        // The named form comes first, because expression would match the "a" of "a = 1" and leave
        // "= 1" to fail the list. For "a == 1" the named form takes the first "=", finds no
        // expression at the second, and the choice falls back to expression.
        def(R::argument, RuleKind::Normal, b.choice({r(R::named_argument), r(R::expression)}));
        def(R::named_argument, RuleKind::Normal,
            b.seq({r(R::identifier), l("="), r(R::expression)}));
    }

    // operand (operator operand)*
    E level(R operand, R op) { return b_.seq({r(operand), b_.star(b_.seq({r(op), r(operand)}))}); }

    void expressions() {
        auto& b = b_;
        def(R::expression, RuleKind::Normal, r(R::ternary));
        // Both branches are full expressions, so "a ? b : c ? d : e" groups as a ? b : (c ? d :
        // e).
        def(R::ternary, RuleKind::Normal,
            b.seq({r(R::logic_or),
                   b.opt(b.seq({l("?"), r(R::expression), l(":"), r(R::expression)}))}));
        // From here down the operands of a binary level are the next tighter level, which is how
        // precedence arises: in "a || b && c" the second operand of logic_or is the whole "b &&
        // c". Operands of one level stay a flat list, so "1-2-3" gives three operands and two
        // operators with no grouping yet.
        def(R::logic_or, RuleKind::Normal, level(R::logic_and, R::or_op));
        def(R::logic_and, RuleKind::Normal, level(R::equality, R::and_op));
        def(R::equality, RuleKind::Normal, level(R::relational, R::equality_op));
        def(R::relational, RuleKind::Normal, level(R::additive, R::relational_op));
        def(R::additive, RuleKind::Normal, level(R::multiplicative, R::additive_op));
        def(R::multiplicative, RuleKind::Normal, level(R::unary, R::multiplicative_op));
        def(R::or_op, RuleKind::Normal, l("||"));
        def(R::and_op, RuleKind::Normal, l("&&"));
        def(R::equality_op, RuleKind::Normal, b.choice({l("=="), l("!=")}));
        // Longer operators come first: with "<" ahead of "<=", "a<=b" would stop after "<" and
        // fail on "=b".
        def(R::relational_op, RuleKind::Normal, b.choice({l("<="), l(">="), l("<"), l(">")}));
        def(R::additive_op, RuleKind::Normal, b.choice({l("+"), l("-")}));
        def(R::multiplicative_op, RuleKind::Normal, b.choice({l("*"), l("/"), l("%")}));
        def(R::unary, RuleKind::Normal, b.seq({b.star(r(R::unary_op)), r(R::power)}));
        def(R::unary_op, RuleKind::Normal, b.choice({l("!"), l("-"), l("+")}));
        // Prefix operators lie outside power, so "-2^2" is -(2^2). The right operand goes back to
        // unary, which permits "2^-1" and groups "2^3^2" as 2^(3^2), that is 2^9.
        def(R::power, RuleKind::Normal,
            b.seq({r(R::postfix), b.opt(b.seq({l("^"), r(R::unary)}))}));
        def(R::postfix, RuleKind::Normal, b.seq({r(R::primary), b.star(r(R::postfix_op))}));
        def(R::postfix_op, RuleKind::Normal,
            b.choice({r(R::index_suffix), r(R::member_suffix), r(R::call_suffix)}));
        def(R::index_suffix, RuleKind::Normal, b.seq({l("["), r(R::expression), l("]")}));
        def(R::member_suffix, RuleKind::Normal, b.seq({l("."), r(R::identifier)}));
        def(R::call_suffix, RuleKind::Normal, b.seq({l("("), b.opt(r(R::arguments)), l(")")}));
        // identifier comes after the words it would swallow: tried first, it would read "let(a=1)
        // a" as a call of let and leave the last "a" over.
        def(R::primary, RuleKind::Normal,
            b.choice({r(R::number), r(R::string), r(R::boolean), r(R::undef_literal),
                      r(R::bracketed), r(R::let_expression), r(R::assert_expression),
                      r(R::echo_expression), r(R::function_literal), r(R::identifier),
                      r(R::grouping)}));
        def(R::grouping, RuleKind::Normal, b.seq({l("("), r(R::expression), l(")")}));
        def(R::let_expression, RuleKind::Normal, bound(R::kw_let, r(R::expression)));
        // The expression after the parentheses is taken whenever one can be read, so in "assert(x)
        // -1" the "-1" is that expression and not a subtraction.
        def(R::assert_expression, RuleKind::Normal,
            b.seq({r(R::kw_assert), l("("), b.opt(r(R::arguments)), l(")"),
                   b.opt(r(R::expression))}));
        def(R::echo_expression, RuleKind::Normal,
            b.seq(
                {r(R::kw_echo), l("("), b.opt(r(R::arguments)), l(")"), b.opt(r(R::expression))}));
        def(R::function_literal, RuleKind::Normal,
            b.seq({r(R::kw_function), l("("), b.opt(r(R::parameters)), l(")"), r(R::expression)}));
        // range comes first, because list_items would accept the "0" of "[0:5]" and the "]" would
        // then fail on ":". The price is that the first item of a plain list is read twice.
        def(R::bracketed, RuleKind::Normal,
            b.seq({l("["), b.opt(b.choice({r(R::range), r(R::list_items)})), l("]")}));
        def(R::range, RuleKind::Normal,
            b.seq({r(R::expression), l(":"), r(R::expression),
                   b.opt(b.seq({l(":"), r(R::expression)}))}));
        def(R::list_items, RuleKind::Normal, comma_list(R::list_item));
        // comprehension comes first, since "for(i=v) i" begins like a call of a function named
        // for.
        def(R::list_item, RuleKind::Normal, b.choice({r(R::comprehension), r(R::expression)}));
        def(R::comprehension, RuleKind::Normal,
            b.choice({r(R::for_comprehension), r(R::if_comprehension), r(R::let_comprehension),
                      r(R::each_comprehension),
                      // In parentheses; a let there may as well be a grouped let expression
                      // with more after it, so it is left to the expression.
                      b.seq({l("("), b.not_(r(R::kw_let)), r(R::comprehension), l(")")})}));
        def(R::for_comprehension, RuleKind::Normal, bound(R::kw_for, r(R::list_item)));
        def(R::if_comprehension, RuleKind::Normal,
            b.seq({r(R::kw_if), l("("), r(R::expression), l(")"), r(R::list_item),
                   b.opt(b.seq({r(R::kw_else), r(R::list_item)}))}));
        def(R::let_comprehension, RuleKind::Normal, bound(R::kw_let, r(R::list_item)));
        def(R::each_comprehension, RuleKind::Normal, b.seq({r(R::kw_each), r(R::list_item)}));
        // A plain operand passes through the ladder as its own node: a number in a list costs
        // one node, not fourteen. The builders take such a node at any level above it.
        for (const R level : {R::expression, R::ternary, R::logic_or, R::logic_and, R::equality,
                              R::relational, R::additive, R::multiplicative, R::unary, R::power,
                              R::postfix, R::primary, R::list_item}) {
            b.pass_single(id(level));
        }
    }

    // A keyword is the word itself, not the start of a longer name: modules(x) cube(x); calls a
    // module named modules.
    void keywords() {
        // Relies on the keyword rules standing together in the rule list, from kw_include to
        // kw_echo; a keyword placed outside that span gets no definition here.
        for (auto k = id(R::kw_include); k <= id(R::kw_echo); ++k) {
            // Drops "kw_", so the rest of the rule name has to be the exact source word:
            // kw_include gives "include".
            const std::string_view word = kRuleNames[k].substr(3);
            // The rule is atomic because a skip before the look-ahead would pass the space in
            // "module foo" and let the "f" reject the keyword.
            def(static_cast<R>(k), RuleKind::SilentAtomic,
                b_.seq({b_.lit(word), b_.not_(r(R::name_char))}));
        }
    }

    peg::GrammarBuilder b_;
};

}  // namespace

std::string_view scad_rule_name(ScadRule rule) {
    return kRuleNames[static_cast<std::size_t>(rule)];
}

const peg::Grammar& scad_grammar() {
    static const peg::Grammar grammar = Table().build();
    return grammar;
}

tl::expected<peg::Tree, peg::Failure> scad_parser_parse(std::uint32_t rule, std::string_view text) {
    const peg::RuleId start = rule >= 1 && rule < kScadRuleCount ? rule : 0;
    peg::ParseOptions options;
    options.max_depth = kScadMaxRuleDepth;
    // Memoising only bodies of some size keeps the lists of a large polyhedron from filling
    // the memo table; a list's first item, parsed once as a range start and again as an item,
    // is small. Nesting still cannot blow up: a body large enough to matter is stored.
    options.memo_min_steps = 2048;
    // The budget grows with the text: 10,000 bytes allow 1,000,000 + 200 * 10,000 = 3,000,000
    // steps, and an empty text still has the base.
    options.max_steps = kScadStepsBase + kScadStepsPerByte * text.size();
    return peg::parse(scad_grammar(), start, text, options);
}

}  // namespace quillmont::openscad
