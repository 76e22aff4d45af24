#pragma once
// The OpenSCAD grammar: 76 numbered rules on the PEG engine, whose names are what syntax
// errors show, plus silent keyword rules after them that keep a keyword from running on into
// a longer name (they leave no nodes and never appear in a message).

#include <cstdint>
#include <string_view>

#include <tl/expected.hpp>

#include "quillmont-peg/grammar.hpp"
#include "quillmont-peg/parser.hpp"

namespace quillmont::openscad {

// clang-format off
#define QUILLMONT_SCAD_RULES(X)                                                                  \
    /* 0-4: lexical */                                                                           \
    X(EOI) X(WHITESPACE) X(COMMENT) X(line_comment) X(block_comment)                             \
    /* 5-30: statements */                                                                       \
    X(file) X(statement) X(empty_statement) X(block) X(include_directive) X(use_directive)       \
    X(angle_path) X(module_definition) X(function_definition) X(assignment) X(parameters)        \
    X(parameter) X(instantiation) X(modifier) X(instantiation_kind) X(if_statement)              \
    X(for_statement) X(intersection_for_statement) X(let_statement) X(call_statement) X(child)   \
    X(bindings) X(binding) X(arguments) X(argument) X(named_argument)                            \
    /* 31-67: expressions */                                                                     \
    X(expression) X(ternary) X(logic_or) X(logic_and) X(equality) X(relational) X(additive)      \
    X(multiplicative) X(or_op) X(and_op) X(equality_op) X(relational_op) X(additive_op)          \
    X(multiplicative_op) X(unary) X(unary_op) X(power) X(postfix) X(postfix_op)                  \
    X(index_suffix) X(member_suffix) X(call_suffix) X(primary) X(grouping) X(let_expression)     \
    X(assert_expression) X(echo_expression) X(function_literal) X(bracketed) X(range)            \
    X(list_items) X(list_item) X(comprehension) X(for_comprehension) X(if_comprehension)         \
    X(let_comprehension) X(each_comprehension)                                                   \
    /* 68-75: tokens */                                                                          \
    X(identifier) X(name_char) X(boolean) X(undef_literal) X(number) X(string) X(string_inner)   \
    X(string_char)                                                                               \
    /* 76-87: keywords, silent */                                                                \
    X(kw_include) X(kw_use) X(kw_module) X(kw_function) X(kw_if) X(kw_else) X(kw_for)            \
    X(kw_intersection_for) X(kw_let) X(kw_each) X(kw_assert) X(kw_echo)
// clang-format on

enum class ScadRule : std::uint8_t {
#define QUILLMONT_SCAD_ENUM(name) name,
    QUILLMONT_SCAD_RULES(QUILLMONT_SCAD_ENUM)
#undef QUILLMONT_SCAD_ENUM
};

// The rules a parse may start at and an error may name.
inline constexpr std::size_t kScadRuleCount = 76;
inline constexpr std::size_t kScadTableSize = 88;
static_assert(static_cast<std::size_t>(ScadRule::string_char) + 1 == kScadRuleCount);
static_assert(static_cast<std::size_t>(ScadRule::kw_echo) + 1 == kScadTableSize);

// Rule calls nest at most this deep; one bracket or parenthesis of an expression costs about
// sixteen. Deeper sources end with "nesting deeper than ... levels" rather than running the
// stack out (the builders recurse no deeper than the parse did).
inline constexpr std::uint32_t kScadMaxRuleDepth = 4000;

// A parse takes at most a few dozen steps a byte; locating an error deep inside nested lists can
// take time exponential in the nesting (a list's first item is tried as a range's start first), so
// a parse that goes far beyond that stops with "parse stopped after ... steps".
inline constexpr std::uint64_t kScadStepsBase = 1'000'000;
inline constexpr std::uint64_t kScadStepsPerByte = 200;

std::string_view scad_rule_name(ScadRule rule);

// Built on first use and shared.
const peg::Grammar& scad_grammar();

inline ScadRule scad_rule_of(const peg::NodeRef& node) {
    return static_cast<ScadRule>(node.rule());
}

// Runs rule number `rule` from offset 0 (0 and numbers past the named rules start EOI). The
// tree refers to `text`.
tl::expected<peg::Tree, peg::Failure> scad_parser_parse(std::uint32_t rule, std::string_view text);

}  // namespace quillmont::openscad
