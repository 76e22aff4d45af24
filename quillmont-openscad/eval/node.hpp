#pragma once
// The instantiation tree a program run leaves: one node per call of a module that no scope
// defines (the builtin modules and unknown names), with its evaluated arguments, modifiers and
// the nodes of its children.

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
};

}  // namespace quillmont::openscad
