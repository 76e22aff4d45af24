#pragma once
// The EXPRESS grammar: 113 numbered rules that read schema texts down to what the exchange
// side keeps (names, keywords, type constructors, lists of names), taking expressions and
// algorithm bodies as opaque text. Runs on the PEG engine.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-peg/grammar.hpp"
#include "quillmont-peg/parser.hpp"

namespace quillmont::express {

// Every rule, in the order of its number; the spelling is the name error notes show.
// clang-format off
#define QUILLMONT_EXPRESS_RULES(X)                                                               \
    /* 0-10: lexical */                                                                          \
    X(EOI) X(WHITESPACE) X(COMMENT) X(block_comment) X(tail_remark) X(id_char) X(simple_id)      \
    X(named_ref) X(string_literal) X(paren_group) X(raw_expr)                                    \
    /* 11-60: keywords */                                                                        \
    X(KW_SCHEMA) X(KW_END_SCHEMA) X(KW_TYPE) X(KW_END_TYPE) X(KW_ENTITY) X(KW_END_ENTITY)        \
    X(KW_FUNCTION) X(KW_END_FUNCTION) X(KW_PROCEDURE) X(KW_END_PROCEDURE) X(KW_RULE)             \
    X(KW_END_RULE) X(KW_CONSTANT) X(KW_END_CONSTANT) X(KW_SUBTYPE_CONSTRAINT)                    \
    X(KW_END_SUBTYPE_CONSTRAINT) X(KW_USE) X(KW_REFERENCE) X(KW_FROM) X(KW_AS) X(KW_ABSTRACT)    \
    X(KW_SUPERTYPE) X(KW_SUBTYPE) X(KW_OF) X(KW_OPTIONAL) X(KW_DERIVE) X(KW_INVERSE)             \
    X(KW_UNIQUE) X(KW_WHERE) X(KW_FOR) X(KW_SELF) X(KW_ENUMERATION) X(KW_EXTENSIBLE)             \
    X(KW_BASED_ON) X(KW_WITH) X(KW_GENERIC_ENTITY) X(KW_GENERIC) X(KW_SELECT) X(KW_LIST)         \
    X(KW_ARRAY) X(KW_BAG) X(KW_SET) X(KW_FIXED) X(KW_INTEGER) X(KW_REAL) X(KW_NUMBER)            \
    X(KW_STRING) X(KW_BOOLEAN) X(KW_LOGICAL) X(KW_BINARY)                                        \
    /* 61-64: file and schema; 65-82: interfaces, constants, types */                            \
    X(file) X(schema_decl) X(schema_version) X(decl) X(interface_spec) X(import_list)            \
    X(import_item) X(constant_decl) X(constant_body) X(type_decl) X(underlying_type)             \
    X(enumeration_type) X(enum_items) X(select_type) X(select_list) X(base_type)                 \
    X(simple_data_type) X(precision_spec) X(width_spec) X(aggregation_type) X(bounds)            \
    X(bound_spec)                                                                                \
    /* 83-98: entities; 99-101: where clauses; 102-112: algorithms */                            \
    X(entity_decl) X(subsuper) X(supertype_constraint) X(supertype_of) X(subtype_decl)           \
    X(explicit_attr) X(attr_decl) X(redeclared_attr) X(derive_clause) X(derived_attr)            \
    X(inverse_clause) X(inverse_attr) X(inverse_type) X(unique_clause) X(unique_rule)            \
    X(ref_attr) X(where_clause) X(domain_rule) X(label_def) X(nested_algo) X(algo_inner)         \
    X(algo_atom) X(function_decl) X(opaque_func) X(procedure_decl) X(opaque_proc) X(rule_decl)   \
    X(opaque_rule) X(subtype_constraint_decl) X(opaque_sc)
// clang-format on

enum class ExpressRule : std::uint32_t {
#define QUILLMONT_EXPRESS_ENUM(name) name,
    QUILLMONT_EXPRESS_RULES(QUILLMONT_EXPRESS_ENUM)
#undef QUILLMONT_EXPRESS_ENUM
};

inline constexpr std::size_t kExpressRuleCount = 113;
static_assert(static_cast<std::size_t>(ExpressRule::opaque_sc) + 1 == kExpressRuleCount);

std::string_view express_rule_name(ExpressRule rule);

// The grammar, built on first use and shared.
const peg::Grammar& express_grammar();

// A node of a parse; its text is the slice of the input it matched.
using ParseNode = peg::NodeRef;
using ParseTree = peg::Tree;

inline ExpressRule rule_of(const ParseNode& node) {
    return static_cast<ExpressRule>(node.rule());
}

struct GrammarError {
    std::size_t position = 0;  // byte offset of the furthest failure
    std::size_t line = 1;
    std::size_t column = 1;  // in characters
    std::string line_text;
    std::vector<ExpressRule> expected;    // ascending, each once
    std::vector<ExpressRule> unexpected;  // ascending, each once
    // Set when nesting was too deep to follow; it then stands in for the message.
    std::string limit;
};

// "expected simple_id", "unexpected KW_END_ENTITY; expected ..." and so on.
std::string grammar_error_message(const GrammarError& error);

// The six-line note with line, column, the line's text, a marker and the message.
std::string render_grammar_error(const GrammarError& error);

// Runs `rule` from offset 0 of `text`. The tree refers to `text`.
tl::expected<ParseTree, GrammarError> parse_express_rule(ExpressRule rule, std::string_view text);

}  // namespace quillmont::express
