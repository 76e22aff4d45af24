#pragma once
// The fully parenthesised text of a syntax tree: every operator application in parentheses,
// statements one per line. Used by tests and by the check against the reference parser, so
// that two trees agree exactly when their texts do.

#include <span>
#include <string>

#include "quillmont-openscad/parser/syntax_tree.hpp"

namespace quillmont::openscad {

std::string print_scad_expr(const ScadArena& arena, ScadExprId id);
std::string print_scad_statement(const ScadArena& arena, ScadStatementId id);

// A file's statements in the layout of the reference reader's syntax-tree dump, for comparing
// trees with it: scopes ordered and merged as that reader keeps them (see print_dump.cpp).
std::string print_scad_dump(const ScadArena& arena, std::span<const ScadStatementId> statements);

}  // namespace quillmont::openscad
