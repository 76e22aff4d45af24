#pragma once
// Expressions to values and statements to instantiation nodes, inside one ScadContext. The
// first error ends every enclosing evaluation; whatever an operation pushed is popped again.

#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont-openscad/eval/context.hpp"
#include "quillmont-openscad/eval/node.hpp"

namespace quillmont::openscad {

using ScadEval = tl::expected<ScadValue, ScadError>;
using ScadNodes = tl::expected<std::vector<ScadNode>, ScadError>;
using ScadDone = tl::expected<void, ScadError>;

ScadEval eval_scad_expr(ScadContext& c, ScadExprId id);
tl::expected<ScadArgValues, ScadError> eval_scad_arguments(ScadContext& c,
                                                           std::span<const ScadArgument> args);

// Registers the list's definitions, then runs its assignments, in the innermost scope.
ScadDone hoist_scad_block(ScadContext& c, std::span<const ScadStatementId> statements);
ScadNodes exec_scad_block(ScadContext& c, std::span<const ScadStatementId> statements);
ScadNodes exec_scad_statement(ScadContext& c, ScadStatementId id);

// The items a for loop or an each runs over: a list's own elements, shared; one string per
// character of a string; the numbers of a range, cut to kScadRangeSteps steps with a warning.
// Fails past a list budget.
tl::expected<std::shared_ptr<const ScadList>, ScadError> scad_loop_items(ScadContext& c,
                                                                         const ScadValue& v);
void warn_if_range_cut(ScadContext& c, const ScadValue& v);

// Module instantiations and function calls share the depth counter and the stack watch.
ScadDone enter_scad_call(ScadContext& c);
inline void leave_scad_call(ScadContext& c) {
    --c.depth;
}

// Per parameter, the value it takes: the first argument named as it is, else the positional
// argument of its place; null when there is neither.
std::vector<const ScadValue*> match_scad_arguments(const ScadArena& arena,
                                                   std::span<const ScadParameter> parameters,
                                                   const ScadArgValues& args);
// Parameters bound in the innermost scope and frame, defaults evaluated there.
ScadDone bind_scad_parameters(ScadContext& c, std::span<const ScadParameter> parameters,
                              const ScadArgValues& args);
tl::expected<std::string, ScadError> format_scad_echo(ScadContext& c,
                                                      std::span<const ScadArgument> args);
ScadDone eval_scad_assert(ScadContext& c, std::span<const ScadArgument> args);

}  // namespace quillmont::openscad
