#pragma once
// The operators of the language on evaluated values. Every combination of operator and
// operand kinds has a result: the ones the language gives no meaning yield undef.

#include "quillmont-openscad/parser/syntax_tree.hpp"
#include "quillmont-openscad/value/value.hpp"

namespace quillmont::openscad {

// Or and And short-circuit in the evaluator; here they yield undef.
ScadValue scad_binary_op(ScadBinaryOp op, const ScadValue& a, const ScadValue& b);
ScadValue scad_unary_op(ScadUnaryOp op, const ScadValue& v);
// base[index]; a range gives its element without being expanded.
ScadValue scad_index_value(const ScadValue& base, const ScadValue& index);
// Dot product, vector-matrix, matrix-vector and matrix-matrix products.
ScadValue scad_list_product(const ScadList& a, const ScadList& b);
// The list elements the product would be made of, nested rows counted with their elements.
std::uint64_t scad_list_product_size(const ScadList& a, const ScadList& b);

}  // namespace quillmont::openscad
