/*
 * Defines the EXPRESS grammar as a table of PEG rules and runs the peg parser on it. Table builds
 * the rules group by group, and express_grammar keeps the one result that parsing and error
 * messages share. Declarations are parsed in detail, while expressions, bounds, and the bodies of
 * functions, procedures and rules are matched as raw text up to their end. Failures cross between
 * the peg form and GrammarError by plain casts, since ExpressRule values double as peg rule
 * numbers.
 */
#include "quillmont-express/grammar.hpp"

#include <array>

namespace quillmont::express {

namespace {

// The rule list macro expands to one string per rule, so the index of a name is the value of its
// ExpressRule. Keyword rules also take the word they match from here.
constexpr std::array<std::string_view, kExpressRuleCount> kRuleNames = {
#define QUILLMONT_EXPRESS_NAME(name) #name,
    QUILLMONT_EXPRESS_RULES(QUILLMONT_EXPRESS_NAME)
#undef QUILLMONT_EXPRESS_NAME
};

using peg::E;
using peg::RuleKind;
using R = ExpressRule;

// The rule table, row by row in rule order. `r(x)` calls rule x.
class Table {
public:
    // Room for all rules is made up front, and rules refer to each other by number, so a body may
    // call a rule that is defined further down, as COMMENT does with block_comment.
    Table() : b_(kExpressRuleCount) {}

    peg::Grammar build() {
        lexical();
        keywords();
        schema_structure();
        interface_constant_type();
        entity();
        algorithms();
        // Normal rules below mention no blanks or comments between their parts and rely on this
        // pair being skipped. Atomic rules match their text as it stands.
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
    E letter() { return b_.choice({b_.range('a', 'z'), b_.range('A', 'Z')}); }
    // (!x ANY)
    E any_but(E x) { return b_.seq({b_.not_(x), b_.any()}); }
    // x ("," x)*
    E comma_list(R item) { return b_.seq({r(item), b_.star(b_.seq({l(","), r(item)}))}); }

    void lexical() {
        auto& b = b_;
        def(R::EOI, RuleKind::Normal, b.eoi());
        def(R::WHITESPACE, RuleKind::SilentAtomic, b.choice({l(" "), l("\t"), l("\r"), l("\n")}));
        def(R::COMMENT, RuleKind::SilentAtomic, b.choice({r(R::block_comment), r(R::tail_remark)}));
        // A PEG repetition does not give characters back, so any_but has to test for the closing
        // mark before each character. A plain any would run to the end of the text.
        def(R::block_comment, RuleKind::Silent,
            b.seq({l("(*"), b.star(any_but(l("*)"))), l("*)")}));
        // Stops in front of the line break and leaves it to WHITESPACE, so a remark on the last
        // line needs no break after it.
        def(R::tail_remark, RuleKind::Silent,
            b.seq({l("--"), b.star(any_but(b.choice({l("\n"), l("\r\n"), l("\r")})))}));
        def(R::id_char, RuleKind::Silent,
            b.choice({b.range('a', 'z'), b.range('A', 'Z'), b.range('0', '9'), l("_")}));
        // Also matches keywords: END_ENTITY is a valid simple_id. Rules that could meet a keyword
        // where a name may stand therefore need a guard or a later token that fails.
        def(R::simple_id, RuleKind::Atomic, b.seq({letter(), b.star(r(R::id_char))}));
        def(R::named_ref, RuleKind::Atomic,
            b.seq({r(R::simple_id), b.opt(b.seq({l("."), r(R::simple_id)}))}));
        // The doubled quote is tried first, so 'it''s' is one literal and not two.
        def(R::string_literal, RuleKind::Atomic,
            b.seq({l("'"), b.star(b.choice({l("''"), any_but(l("'"))})), l("'")}));
        // Calls itself for inner parentheses and takes strings whole, so in (f(')')) the quoted
        // parenthesis does not count and the group ends at the last one.
        def(R::paren_group, RuleKind::Atomic,
            b.seq({l("("),
                   b.star(b.choice({r(R::paren_group), r(R::string_literal),
                                    any_but(b.choice({l("("), l(")")}))})),
                   l(")")}));
        // Runs to the next semicolon outside a string and leaves it for the calling rule. It can
        // match nothing at all.
        def(R::raw_expr, RuleKind::Atomic,
            b.star(b.choice({r(R::string_literal), any_but(l(";"))})));
    }

    // KW_X: the letters of X in any ASCII case, not followed by an identifier character.
    void keywords() {
        // Depends on the keyword rules lying side by side in the enum, from KW_SCHEMA to
        // KW_BINARY. One placed outside that range would not be defined by this loop.
        for (auto k = id(R::KW_SCHEMA); k <= id(R::KW_BINARY); ++k) {
            // Drops the KW_ prefix, so KW_END_TYPE matches END_TYPE. The test for a following
            // identifier character keeps SET from matching the start of settings, and SUBTYPE that
            // of SUBTYPE_CONSTRAINT.
            const std::string_view word = kRuleNames[k].substr(3);
            def(static_cast<R>(k), RuleKind::Atomic,
                b_.seq({b_.ilit(word), b_.not_(r(R::id_char))}));
        }
    }

    void schema_structure() {
        auto& b = b_;
        // Without EOI a text with a good first schema and something unreadable behind it would
        // count as a match.
        def(R::file, RuleKind::Normal, b.seq({b.soi(), b.plus(r(R::schema_decl)), r(R::EOI)}));
        def(R::schema_decl, RuleKind::Normal,
            b.seq({r(R::KW_SCHEMA), r(R::simple_id), b.opt(r(R::schema_version)), l(";"),
                   b.star(r(R::decl)), r(R::KW_END_SCHEMA), l(";")}));
        // Each alternative begins with a keyword of its own, so their order does not affect what
        // is matched.
        def(R::decl, RuleKind::Normal,
            b.choice({r(R::interface_spec), r(R::constant_decl), r(R::type_decl), r(R::entity_decl),
                      r(R::function_decl), r(R::procedure_decl), r(R::rule_decl),
                      r(R::subtype_constraint_decl)}));
    }

    void interface_constant_type() {
        auto& b = b_;
        def(R::schema_version, RuleKind::Normal, r(R::string_literal));
        def(R::interface_spec, RuleKind::Normal,
            b.seq({b.choice({r(R::KW_USE), r(R::KW_REFERENCE)}), r(R::KW_FROM), r(R::simple_id),
                   b.opt(r(R::schema_version)), b.opt(r(R::import_list)), l(";")}));
        def(R::import_list, RuleKind::Normal, b.seq({l("("), comma_list(R::import_item), l(")")}));
        def(R::import_item, RuleKind::Normal,
            b.seq({r(R::simple_id), b.opt(b.seq({r(R::KW_AS), r(R::simple_id)}))}));
        def(R::constant_decl, RuleKind::Normal,
            b.seq({r(R::KW_CONSTANT), b.plus(r(R::constant_body)), r(R::KW_END_CONSTANT), l(";")}));
        def(R::constant_body, RuleKind::Normal,
            b.seq({r(R::simple_id), l(":"), r(R::base_type), l(":="), r(R::raw_expr), l(";")}));
        def(R::type_decl, RuleKind::Normal,
            b.seq({r(R::KW_TYPE), r(R::simple_id), l("="), r(R::underlying_type), l(";"),
                   b.opt(r(R::where_clause)), r(R::KW_END_TYPE), l(";")}));
        // base_type must come last: through named_ref it would accept the word SELECT or
        // ENUMERATION as a type name, and the choice would not come back to the right alternative.
        def(R::underlying_type, RuleKind::Normal,
            b.choice({r(R::enumeration_type), r(R::select_type), r(R::base_type)}));
        def(R::enumeration_type, RuleKind::Normal,
            b.seq({b.opt(r(R::KW_EXTENSIBLE)), r(R::KW_ENUMERATION),
                   b.opt(b.choice({b.seq({r(R::KW_OF), r(R::enum_items)}),
                                   b.seq({r(R::KW_BASED_ON), r(R::named_ref),
                                          b.opt(b.seq({r(R::KW_WITH), r(R::enum_items)}))})}))}));
        def(R::enum_items, RuleKind::Normal, b.seq({l("("), comma_list(R::simple_id), l(")")}));
        def(R::select_type, RuleKind::Normal,
            b.seq({b.opt(r(R::KW_EXTENSIBLE)), b.opt(r(R::KW_GENERIC_ENTITY)), r(R::KW_SELECT),
                   b.opt(r(R::select_list))}));
        def(R::select_list, RuleKind::Normal, b.seq({l("("), comma_list(R::named_ref), l(")")}));
        // Names come last for the same reason, or INTEGER would be read as a reference. A name
        // such as real_value still gets there, because KW_REAL refuses a word that goes on.
        def(R::base_type, RuleKind::Normal,
            b.choice({r(R::aggregation_type), r(R::simple_data_type), r(R::named_ref)}));
        def(R::simple_data_type, RuleKind::Normal,
            b.choice({r(R::KW_INTEGER), b.seq({r(R::KW_REAL), b.opt(r(R::precision_spec))}),
                      r(R::KW_NUMBER), b.seq({r(R::KW_STRING), b.opt(r(R::width_spec))}),
                      r(R::KW_BOOLEAN), r(R::KW_LOGICAL),
                      b.seq({r(R::KW_BINARY), b.opt(r(R::width_spec))}), r(R::KW_GENERIC)}));
        def(R::precision_spec, RuleKind::Normal, r(R::paren_group));
        def(R::width_spec, RuleKind::Normal, b.seq({r(R::paren_group), b.opt(r(R::KW_FIXED))}));
        // The element is a base_type again, which is how LIST OF SET OF REAL nests. The
        // alternatives differ in the flags they accept: UNIQUE for a list, OPTIONAL and UNIQUE for
        // an array, none for bags and sets.
        def(R::aggregation_type, RuleKind::Normal,
            b.choice({b.seq({r(R::KW_LIST), b.opt(r(R::bounds)), r(R::KW_OF),
                             b.opt(r(R::KW_UNIQUE)), r(R::base_type)}),
                      b.seq({r(R::KW_ARRAY), b.opt(r(R::bounds)), r(R::KW_OF),
                             b.opt(r(R::KW_OPTIONAL)), b.opt(r(R::KW_UNIQUE)), r(R::base_type)}),
                      b.seq({r(R::KW_BAG), b.opt(r(R::bounds)), r(R::KW_OF), r(R::base_type)}),
                      b.seq({r(R::KW_SET), b.opt(r(R::bounds)), r(R::KW_OF), r(R::base_type)})}));
        def(R::bounds, RuleKind::Normal,
            b.seq({l("["), r(R::bound_spec), l(":"), r(R::bound_spec), l("]")}));
        // Keeps the bound as raw text up to the colon or bracket that ends it. Parenthesised parts
        // are taken whole, so a colon inside them does not split the pair.
        def(R::bound_spec, RuleKind::Atomic,
            b.star(b.choice({r(R::paren_group), any_but(b.choice({l(":"), l("]")}))})));
        def(R::where_clause, RuleKind::Normal, b.seq({r(R::KW_WHERE), b.plus(r(R::domain_rule))}));
        // raw_expr would accept END_TYPE as an expression and the semicolon after it as the end of
        // the rule, so the closing keywords have to be ruled out first. When no colon follows the
        // first name, label_def fails and the expression starts from that name.
        def(R::domain_rule, RuleKind::Normal,
            b.seq({b.not_(b.choice({r(R::KW_END_ENTITY), r(R::KW_END_TYPE)})),
                   b.opt(r(R::label_def)), r(R::raw_expr), l(";")}));
        def(R::label_def, RuleKind::Normal, b.seq({r(R::simple_id), l(":")}));
    }

    void entity() {
        auto& b = b_;
        // The clauses are each optional but come in this fixed order. The attribute loop ends at a
        // clause keyword because the word is not followed by the colon or comma an attribute
        // needs.
        def(R::entity_decl, RuleKind::Normal,
            b.seq({r(R::KW_ENTITY), r(R::simple_id), r(R::subsuper), l(";"),
                   b.star(r(R::explicit_attr)), b.opt(r(R::derive_clause)),
                   b.opt(r(R::inverse_clause)), b.opt(r(R::unique_clause)),
                   b.opt(r(R::where_clause)), r(R::KW_END_ENTITY), l(";")}));
        // Both parts are optional, so this matches nothing for an entity with no such clause and
        // the entity rule can call it unconditionally.
        def(R::subsuper, RuleKind::Normal,
            b.seq({b.opt(r(R::supertype_constraint)), b.opt(r(R::subtype_decl))}));
        def(R::supertype_constraint, RuleKind::Normal,
            b.choice({b.seq({r(R::KW_ABSTRACT), r(R::KW_SUPERTYPE), b.opt(r(R::supertype_of))}),
                      b.seq({r(R::KW_ABSTRACT), r(R::KW_ENTITY)}),
                      b.seq({r(R::KW_SUPERTYPE), b.opt(r(R::supertype_of))})}));
        // The expression in the parentheses is kept as text; its operators are not parsed.
        def(R::supertype_of, RuleKind::Normal, b.seq({r(R::KW_OF), r(R::paren_group)}));
        def(R::subtype_decl, RuleKind::Normal,
            b.seq({r(R::KW_SUBTYPE), r(R::KW_OF), l("("), comma_list(R::named_ref), l(")")}));
        // Several names may share one type, as in a, b : REAL; with the optional flag applying to
        // the whole line.
        def(R::explicit_attr, RuleKind::Normal,
            b.seq({comma_list(R::attr_decl), l(":"), b.opt(r(R::KW_OPTIONAL)), r(R::base_type),
                   l(";")}));
        // The redeclared form goes first, since simple_id would accept SELF and then leave the
        // backslash unmatched.
        def(R::attr_decl, RuleKind::Normal, b.choice({r(R::redeclared_attr), r(R::simple_id)}));
        def(R::redeclared_attr, RuleKind::Normal,
            b.seq({r(R::KW_SELF), l("\\"), r(R::simple_id), l("."), r(R::simple_id),
                   b.opt(b.seq({r(R::KW_AS), r(R::simple_id)}))}));
        def(R::derive_clause, RuleKind::Normal,
            b.seq({r(R::KW_DERIVE), b.plus(r(R::derived_attr))}));
        def(R::derived_attr, RuleKind::Normal,
            b.seq({r(R::attr_decl), l(":"), r(R::base_type), l(":="), r(R::raw_expr), l(";")}));
        def(R::inverse_clause, RuleKind::Normal,
            b.seq({r(R::KW_INVERSE), b.plus(r(R::inverse_attr))}));
        // After FOR the name with a dot is tried first. For a plain attribute name the dot is
        // missing, the optional part gives way and the last simple_id reads the name.
        def(R::inverse_attr, RuleKind::Normal,
            b.seq({r(R::simple_id), l(":"), r(R::inverse_type), r(R::KW_FOR),
                   b.opt(b.seq({r(R::simple_id), l(".")})), r(R::simple_id), l(";")}));
        def(R::inverse_type, RuleKind::Normal,
            b.choice({b.seq({b.choice({r(R::KW_SET), r(R::KW_BAG)}), b.opt(r(R::bounds)),
                             r(R::KW_OF), r(R::named_ref)}),
                      r(R::named_ref)}));
        def(R::unique_clause, RuleKind::Normal,
            b.seq({r(R::KW_UNIQUE), b.plus(r(R::unique_rule))}));
        // Without the guard, END_ENTITY; would read as a rule with a single attribute of that
        // name.
        def(R::unique_rule, RuleKind::Normal,
            b.seq({b.not_(b.choice({r(R::KW_END_ENTITY), r(R::KW_WHERE)})), b.opt(r(R::label_def)),
                   comma_list(R::ref_attr), l(";")}));
        def(R::ref_attr, RuleKind::Normal,
            b.seq({b.opt(b.seq({r(R::KW_SELF), l("\\"), r(R::simple_id), l(".")})),
                   r(R::simple_id)}));
    }

    // A declaration whose body runs, atom by atom, up to its closing keyword.
    void opaque(R decl, R keyword, R body, R closing) {
        auto& b = b_;
        def(decl, RuleKind::Normal,
            b.seq({r(keyword), r(R::simple_id), r(body), r(closing), l(";")}));
        // The closing keyword is tested between atoms only. As words, strings and comments are
        // atoms, END_RULE inside a string or at the end of MY_END_RULE does not close the body.
        def(body, RuleKind::Atomic, b.star(b.seq({b.not_(r(closing)), r(R::algo_atom)})));
    }

    void algorithms() {
        auto& b = b_;
        // Takes an inner function or procedure whole, with its own end keyword, so that the
        // END_FUNCTION of an inner function does not close the outer one.
        def(R::nested_algo, RuleKind::Atomic,
            b.choice({b.seq({r(R::KW_FUNCTION), r(R::algo_inner), r(R::KW_END_FUNCTION)}),
                      b.seq({r(R::KW_PROCEDURE), r(R::algo_inner), r(R::KW_END_PROCEDURE)})}));
        def(R::algo_inner, RuleKind::Atomic,
            b.star(b.seq({b.not_(b.choice({r(R::KW_END_FUNCTION), r(R::KW_END_PROCEDURE)})),
                          r(R::algo_atom)})));
        // The order matters: nested_algo before simple_id, which would accept the word FUNCTION as
        // a plain name, and any last for the characters nothing else takes.
        def(R::algo_atom, RuleKind::Silent,
            b.choice({r(R::block_comment), r(R::tail_remark), r(R::string_literal),
                      r(R::nested_algo), r(R::simple_id), b.any()}));
        opaque(R::function_decl, R::KW_FUNCTION, R::opaque_func, R::KW_END_FUNCTION);
        opaque(R::procedure_decl, R::KW_PROCEDURE, R::opaque_proc, R::KW_END_PROCEDURE);
        opaque(R::rule_decl, R::KW_RULE, R::opaque_rule, R::KW_END_RULE);
        def(R::subtype_constraint_decl, RuleKind::Normal,
            b.seq({r(R::KW_SUBTYPE_CONSTRAINT), r(R::simple_id), r(R::opaque_sc),
                   r(R::KW_END_SUBTYPE_CONSTRAINT), l(";")}));
        // Unlike the bodies above, this one advances by single characters or whole strings and
        // tests for the closing keyword before each character.
        def(R::opaque_sc, RuleKind::Atomic,
            b.star(b.choice({r(R::string_literal), any_but(r(R::KW_END_SUBTYPE_CONSTRAINT))})));
    }

    peg::GrammarBuilder b_;
};

}  // namespace

// Accepts values outside the enum and gives a question mark for them instead of reading past the
// table.
std::string_view express_rule_name(ExpressRule rule) {
    const auto i = static_cast<std::size_t>(rule);
    return i < kRuleNames.size() ? kRuleNames[i] : std::string_view("?");
}

const peg::Grammar& express_grammar() {
    // Built on the first call and kept for the life of the program. The language makes this
    // initialisation happen once even when threads arrive together.
    static const peg::Grammar grammar = Table().build();
    return grammar;
}

namespace {

GrammarError from_failure(peg::Failure f) {
    GrammarError e;
    e.position = f.position;
    e.line = f.line;
    e.column = f.column;
    e.line_text = std::move(f.line_text);
    for (const peg::RuleId id : f.expected) e.expected.push_back(static_cast<ExpressRule>(id));
    for (const peg::RuleId id : f.unexpected) e.unexpected.push_back(static_cast<ExpressRule>(id));
    e.limit = std::move(f.limit);
    return e;
}

// The reverse of from_failure, so that a stored GrammarError can be worded and rendered by the peg
// functions. It copies, because the caller keeps the error. A field added to one direction has to
// be added to the other.
peg::Failure to_failure(const GrammarError& e) {
    peg::Failure f;
    f.position = e.position;
    f.line = e.line;
    f.column = e.column;
    f.line_text = e.line_text;
    for (const ExpressRule r : e.expected) f.expected.push_back(static_cast<peg::RuleId>(r));
    for (const ExpressRule r : e.unexpected) f.unexpected.push_back(static_cast<peg::RuleId>(r));
    f.limit = e.limit;
    return f;
}

}  // namespace

std::string grammar_error_message(const GrammarError& error) {
    return peg::failure_message(express_grammar(), to_failure(error));
}

std::string render_grammar_error(const GrammarError& error) {
    return peg::render_failure(to_failure(error), grammar_error_message(error));
}

// Any rule can be the start, which allows parsing a fragment such as a single type. Of the rule
// bodies only file asks for the end of the input itself.
tl::expected<ParseTree, GrammarError> parse_express_rule(ExpressRule rule, std::string_view text) {
    auto r = peg::parse(express_grammar(), static_cast<peg::RuleId>(rule), text);
    if (!r) return tl::unexpected(from_failure(std::move(r.error())));
    return std::move(*r);
}

}  // namespace quillmont::express
