#pragma once
// The instantiation tree a program run leaves: one node per call of a module that no scope
// defines (the builtin modules and unknown names), with its evaluated arguments, modifiers and
// the nodes of its children.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-openscad/parser/syntax_tree.hpp"
#include "quillmont-openscad/value/value.hpp"

namespace quillmont::openscad {

struct ScadNode {
    std::string name;
    ScadArgValues arguments;
    std::vector<ScadModifier> modifiers;
    std::vector<ScadNode> children;
    // $fn, $fa and $fs where the node was made (set in the program or passed to an enclosing
    // module), so that they reach the primitives; none when unset or not a number.
    std::optional<double> fn, fa, fs;
    // The run of one statement of a child list that made this node: a for loop, a module call
    // or children() gives all its nodes one run, and they unite before a difference or an
    // intersection takes them as one operand, as the language treats such a statement.
    std::uint64_t statement_run = 0;
};

}  // namespace quillmont::openscad
