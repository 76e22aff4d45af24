#pragma once
// The builders: parse nodes of the OpenSCAD grammar into the arena's syntax tree. They meet
// only the node shapes the grammar produces; any other shape is a fault of this program and
// throws InternalFault. Each recurses once per level of source nesting, which the parse has
// already bounded.

#include <string>
#include <string_view>
#include <vector>

#include "quillmont-openscad/parser/grammar.hpp"
#include "quillmont-openscad/parser/syntax_tree.hpp"

namespace quillmont::openscad {

using ScadParseNode = peg::NodeRef;

// The children of a node, read front to back.
class ScadParseChildren {
public:
    explicit ScadParseChildren(const ScadParseNode& node) : node_(node) {}
    bool done() const { return next_ >= node_.child_count(); }
    ScadParseNode peek() const;
    ScadParseNode take();

private:
    ScadParseNode node_;
    std::size_t next_ = 0;
};

// Operator, suffix and prefix chains are flat repetitions in the grammar, so the parse does
// not bound how deep the trees they fold into are; the builders do, for whatever walks the
// trees recursively later.
inline constexpr std::uint16_t kScadMaxExprDepth = 3000;

// Thrown by the builders when an expression grows deeper than kScadMaxExprDepth; caught by
// parse_scad_file, which reports it as a syntax error at `position`.
struct ScadTooDeep {
    std::size_t position;
};

// A node shape the grammar cannot produce.
[[noreturn]] void scad_shape_fault(const char* what);

ScadParseNode scad_only_child(const ScadParseNode& node);

ScadExprId build_scad_expr(ScadArena& arena, const ScadParseNode& node);
ScadElementId build_scad_list_element(ScadArena& arena, const ScadParseNode& list_item);
ScadRun build_scad_arguments(ScadArena& arena, const ScadParseNode& arguments);
ScadRun build_scad_bindings(ScadArena& arena, const ScadParseNode& bindings);
// The bindings node when it comes next (a let or for may have none), else no bindings.
ScadRun build_scad_optional_bindings(ScadArena& arena, ScadParseChildren& rest);
// An `arguments` child if one comes next, else the empty run.
ScadRun build_scad_call_arguments(ScadArena& arena, ScadParseChildren& rest);
// A `parameters` child if one comes next (else the empty run); `rest` then stands at the body.
ScadRun build_scad_parameter_list(ScadArena& arena, ScadParseChildren& rest);

ScadStatementId build_scad_statement(ScadArena& arena, const ScadParseNode& statement);

// The number token as the nearest double: overflow gives infinity, underflow zero.
double scad_number_value(std::string_view token);
// The text between a string's quotes with its escapes decoded.
std::string scad_string_value(std::string_view raw);

}  // namespace quillmont::openscad
