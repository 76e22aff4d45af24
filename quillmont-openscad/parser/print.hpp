#pragma once
// The fully parenthesised text of a syntax tree: every operator application in parentheses,
// statements one per line. Used by tests and by the check against the reference parser, so
// that two trees agree exactly when their texts do.

#include <string>

#include "quillmont-openscad/parser/syntax_tree.hpp"

namespace quillmont::openscad {

std::string print_scad_expr(const ScadArena& arena, ScadExprId id);
std::string print_scad_statement(const ScadArena& arena, ScadStatementId id);

}  // namespace quillmont::openscad
