/*
 * Runs the statements of a parsed program and gathers the geometry nodes they yield.
 * exec_scad_statement is the entry for one statement; blocks, loop bodies, module bodies and
 * children all come back through it, so its stack, step and depth checks cover nested runs. A
 * block is first hoisted (definitions, then assignments) and then run in order. The shared
 * ScadContext carries the current scope, the library, the record of children passed to the running
 * module and the budget counters, and code that changes one of these puts it back on failure too.
 * Errors travel up as values and drop the nodes gathered so far.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "quillmont-openscad/eval/evaluator.hpp"

namespace quillmont::openscad {

namespace statements_detail {

using Fail = tl::unexpected<ScadError>;

// Turns the argument of children() into positions: a number gives one, and anything else is walked
// as loop items, of which only the numbers count. Order and repeats are kept. Positions past the
// last child are not dropped here but in children_selection, which knows how many there are.
tl::expected<std::vector<std::uint64_t>, ScadError> selection_indices(ScadContext& c,
                                                                      const ScadValue& v) {
    std::vector<std::uint64_t> out;
    // A negative index selects no child (it is not child 0).
    const auto take = [&](double x) {
        if (x < 0) {
            c.warn(fmt::format("children({}) selects nothing: a child index is not negative",
                               format_scad_number(x)));
            return;
        }
        out.push_back(scad_position(x));
    };
    if (v.is_number()) {
        take(v.as_number());
        return out;
    }
    auto items = scad_loop_items(c, v);
    if (!items) return tl::unexpected(std::move(items.error()));
    for (const ScadValue& item : **items) {
        if (item.is_number()) take(item.as_number());
    }
    return out;
}

// The first batch is taken over whole instead of moved node by node; `more` is left moved-from
// either way.
void append_nodes(std::vector<ScadNode>& out, std::vector<ScadNode>&& more) {
    if (out.empty()) {
        out = std::move(more);
        return;
    }
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

// Takes one binding per level of recursion, the first being the outermost loop, and runs the body
// when no binding is left. A later binding is evaluated anew inside each pass of the earlier ones
// and so may depend on them: for (i = [0:1], j = [0:i]) runs the body once for i = 0 and twice for
// i = 1, three times in all. Nodes go to the one shared `out` in that order.
ScadDone exec_scad_for_statement(ScadContext& c, std::span<const ScadBinding> bindings,
                                 ScadStatementId body, std::vector<ScadNode>& out) {
    if (bindings.empty()) {
        auto nodes = exec_scad_statement(c, body);
        if (!nodes) return Fail(std::move(nodes.error()));
        append_nodes(out, std::move(*nodes));
        return {};
    }
    auto value = eval_scad_expr(c, bindings[0].value);
    if (!value) return Fail(std::move(value.error()));
    auto items = scad_loop_items(c, *value);
    if (!items) return Fail(std::move(items.error()));
    const std::string_view name = c.arena.text(bindings[0].name);
    std::shared_ptr<ScadScope> spare;
    for (const ScadValue& item : **items) {
        // Each pass costs a step of its own, so a long range over an empty body still uses up the
        // budget.
        if (auto s = c.step(); !s) return s;
        ScadScopeGuard scope_guard(c);
        c.push_loop_scope(spare);
        ScadFrameGuard frame_guard(c);
        c.set_variable(name, item);
        if (auto inner = exec_scad_for_statement(c, bindings.subspan(1), body, out); !inner)
            return inner;
        // Kept before the guard leaves this pass's scope, so that the next push_loop_scope is
        // handed it.
        spare = c.scope;
    }
    return {};
}

ScadNodes children_selection(ScadContext& c, std::span<const ScadArgument> args) {
    const ScadChildren* record = c.children;
    // Outside a module call there is no record, and children() yields nothing rather than an
    // error.
    if (!record) return std::vector<ScadNode>{};
    std::vector<std::uint64_t> indices;
    if (args.empty()) {
        for (std::uint64_t i = 0; i < record->statements.size(); ++i) indices.push_back(i);
    } else {
        // The index is evaluated before the scope switch below, so it sees the variables of the
        // module that calls children(), such as its loop variable.
        auto v = eval_scad_expr(c, args[0].value);
        if (!v) return Fail(std::move(v.error()));
        auto selected = selection_indices(c, *v);
        if (!selected) return Fail(std::move(selected.error()));
        indices = std::move(*selected);
    }
    // The children run where they were written: in the call site's scope, and with the
    // record of the call around that site, so that a children() among them selects from
    // the enclosing call instead of from themselves.
    ScadScopeGuard scope_guard(c, record->scope);
    const ScadChildren* saved = c.children;
    c.children = record->outer;
    std::vector<ScadNode> out;
    // A failure is held here instead of returned from the loop, because c.children has no guard
    // and must be restored first.
    ScadDone failed;
    for (const std::uint64_t i : indices) {
        // An index past the end is skipped without a warning. With three statements, the indices
        // 2, 0, 5, 2 run the third, the first and the third again: a repeated child is run afresh
        // and yields new nodes.
        if (i >= record->statements.size()) continue;
        auto nodes = exec_scad_statement(c, record->statements[i]);
        if (!nodes) {
            failed = Fail(std::move(nodes.error()));
            break;
        }
        append_nodes(out, std::move(*nodes));
    }
    c.children = saved;
    if (!failed) return Fail(std::move(failed.error()));
    return out;
}

// Fixes the special variables on the node while its scope is still current, since they may be gone
// when the geometry is built. A numeric argument of the call wins over the variable in force, and
// the last one wins if the name is repeated; an argument that is not a number leaves the
// variable's value.
void record_specials(ScadContext& c, ScadNode& node) {
    const auto special = [&](std::string_view name) -> std::optional<double> {
        std::optional<double> v;
        if (const ScadValue* f = c.find_variable(name)) v = f->number_or_none();
        for (const ScadArgValue& a : node.arguments) {
            if (a.name && *a.name == name && a.value.is_number()) v = a.value.as_number();
        }
        return v;
    };
    node.fn = special("$fn");
    node.fa = special("$fa");
    node.fs = special("$fs");
}

// Runs a user module's body in the scope where it was defined, not the caller's. The arguments
// arrive already evaluated in the caller's scope, and `child` stays unrun until the body asks for
// it through children().
ScadNodes user_module_call(ScadContext& c, const ScadModuleDef& def, ScadArgValues args,
                           ScadStatementId child) {
    std::span<const ScadStatementId> statements;
    // Gives the one-element span below an address to point to. It has to live until the body has
    // run, as the record refers to it.
    ScadStatementId single = child;
    if (child != kScadNone) {
        const ScadStatement& s = c.arena.statement(child);
        if (s.kind == ScadStatementKind::Block) {
            statements = c.arena.statements(s.run);
        } else if (s.kind != ScadStatementKind::Empty) {
            statements = std::span<const ScadStatementId>(&single, 1);
        }
    }
    // Must be made before the scope, library and children record change: it keeps the call site's
    // scope and the enclosing call's record, which children_selection goes back to. It lives on
    // this stack frame, so c.children may point to it only until the restore below.
    const ScadChildren record{statements, c.scope, c.children};
    const auto saved_library = c.library;
    c.library = def.library;
    ScadNodes result;
    {
        // The definition refers to its scope weakly because that scope owns the definition through
        // its module map; a strong link would keep both alive for good.
        ScadScopeGuard scope_guard(c, def.scope.lock());
        c.push_scope();
        ScadFrameGuard frame_guard(c);
        const ScadChildren* saved_children = c.children;
        c.children = &record;
        // No child or an empty statement gives 0, a single statement 1, and a block the number of
        // its statements.
        c.set_variable("$children", ScadValue::number(static_cast<double>(statements.size())));
        auto bound = bind_scad_parameters(c, c.arena.parameters(def.parameters), args);
        if (bound) {
            // Special variables named in the call are set even when the module declares no such
            // parameter, so that $fn = 50 reaches the nodes made in the body. The values may be
            // moved out only now that the parameters have been bound from them.
            for (ScadArgValue& a : args) {
                if (a.name && !a.name->empty() && (*a.name)[0] == '$') {
                    c.set_variable(*a.name, std::move(a.value));
                }
            }
            const ScadStatement& body = c.arena.statement(def.body);
            // A block body runs straight in the scope that holds the parameters;
            // exec_scad_statement would push a second one around it.
            result = body.kind == ScadStatementKind::Block
                         ? exec_scad_block(c, c.arena.statements(body.run))
                         : exec_scad_statement(c, def.body);
        } else {
            result = Fail(std::move(bound.error()));
        }
        c.children = saved_children;
    }
    c.library = saved_library;
    return result;
}

// The names echo, assert and children are taken before the lookup, so a user definition of them is
// not reached from here. Next come user modules, and any name left over becomes a node for the
// geometry step to interpret.
ScadNodes instantiate_scad_module(ScadContext& c, std::string_view name,
                                  std::span<const ScadArgument> arguments, ScadStatementId child) {
    const auto run_child = [&]() -> ScadNodes {
        if (child == kScadNone) return std::vector<ScadNode>{};
        return exec_scad_statement(c, child);
    };
    // echo and assert add no node of their own: the result is whatever the statement after them
    // yields, as in echo("a") cube(1).
    if (name == "echo") {
        auto text = format_scad_echo(c, arguments);
        if (!text) return Fail(std::move(text.error()));
        c.messages.push_back("ECHO: " + *text);
        return run_child();
    }
    if (name == "assert") {
        if (auto r = eval_scad_assert(c, arguments); !r) return Fail(std::move(r.error()));
        return run_child();
    }
    if (name == "children") return children_selection(c, arguments);
    auto args = eval_scad_arguments(c, arguments);
    if (!args) return Fail(std::move(args.error()));
    if (const auto def = c.find_module(name)) {
        return user_module_call(c, *def, std::move(*args), child);
    }
    // The node is charged before its children run, so an exhausted budget stops the run before
    // that work is done.
    if (auto taken = c.take_node(); !taken) return Fail(std::move(taken.error()));
    ScadNode node;
    node.name = std::string(name);
    node.arguments = std::move(*args);
    record_specials(c, node);
    // The children see the special variables passed to this module, as they would inside it.
    ScadFrameGuard frame_guard(c);
    // Copied rather than moved, unlike in user_module_call, because the node keeps its arguments.
    for (const ScadArgValue& a : node.arguments) {
        if (a.name && !a.name->empty() && (*a.name)[0] == '$') c.set_variable(*a.name, a.value);
    }
    auto children = run_child();
    if (!children) return Fail(std::move(children.error()));
    node.children = std::move(*children);
    std::vector<ScadNode> out;
    out.push_back(std::move(node));
    return out;
}

ScadNodes instantiation(ScadContext& c, const ScadStatement& s) {
    switch (s.instantiation) {
        case ScadInstantiationKind::ModuleCall:
            return instantiate_scad_module(c, c.arena.text(s.text), c.arena.arguments(s.run),
                                           s.body);
        case ScadInstantiationKind::If: {
            auto cond = eval_scad_expr(c, s.expr);
            if (!cond) return Fail(std::move(cond.error()));
            if (scad_value_truthy(*cond)) return exec_scad_statement(c, s.body);
            if (s.other != kScadNone) return exec_scad_statement(c, s.other);
            return std::vector<ScadNode>{};
        }
        case ScadInstantiationKind::For:
        case ScadInstantiationKind::IntersectionFor: {
            std::vector<ScadNode> out;
            // A loop without a variable walks nothing.
            if (c.arena.bindings(s.run).empty()) return out;
            if (auto r = exec_scad_for_statement(c, c.arena.bindings(s.run), s.body, out); !r) {
                return Fail(std::move(r.error()));
            }
            // A plain loop passes its nodes on without a wrapper. The intersecting one puts them
            // under a single node, which is charged like any other: three passes of one cube each
            // give one intersection with three children.
            if (s.instantiation == ScadInstantiationKind::For) return out;
            if (auto taken = c.take_node(); !taken) return Fail(std::move(taken.error()));
            ScadNode node;
            node.name = "intersection";
            node.children = std::move(out);
            std::vector<ScadNode> one;
            one.push_back(std::move(node));
            return one;
        }
        case ScadInstantiationKind::Let: {
            ScadScopeGuard scope_guard(c);
            c.push_scope();
            ScadFrameGuard frame_guard(c);
            // Bindings take effect one after another, so let (a = 2, b = a * 3) gives b the value
            // 6.
            for (const ScadBinding& b : c.arena.bindings(s.run)) {
                auto v = eval_scad_expr(c, b.value);
                if (!v) return Fail(std::move(v.error()));
                c.set_variable(c.arena.text(b.name), std::move(*v));
            }
            return exec_scad_statement(c, s.body);
        }
    }
    return std::vector<ScadNode>{};
}

}  // namespace statements_detail

// Definitions go in before any assignment is evaluated, so x = f(2); may stand above the
// definition of f. Assignments then run in source order, all before the block's other statements:
// x = 1; echo(x); x = 2; prints 2. A repeated module or function name keeps the last definition.
ScadDone hoist_scad_block(ScadContext& c, std::span<const ScadStatementId> statements) {
    for (const ScadStatementId id : statements) {
        const ScadStatement& s = c.arena.statement(id);
        if (s.kind == ScadStatementKind::ModuleDefinition) {
            c.scope->modules.insert_or_assign(std::string(c.arena.text(s.text)),
                                              std::make_shared<const ScadModuleDef>(ScadModuleDef{
                                                  c.library, c.scope, s.run, s.body}));
        } else if (s.kind == ScadStatementKind::FunctionDefinition) {
            c.scope->functions.insert_or_assign(
                std::string(c.arena.text(s.text)),
                std::make_shared<const ScadFunctionDef>(
                    ScadFunctionDef{c.library, c.scope, s.run, s.expr}));
        }
    }
    for (const ScadStatementId id : statements) {
        const ScadStatement& s = c.arena.statement(id);
        if (s.kind != ScadStatementKind::Assignment) continue;
        auto v = eval_scad_expr(c, s.expr);
        if (!v) return tl::unexpected(std::move(v.error()));
        c.set_variable(c.arena.text(s.text), std::move(*v));
    }
    return {};
}

// Pushes no scope of its own: the caller must have made the one that the block's names go into.
// Definitions and assignments pass through the loop again but yield nothing there, having been
// dealt with by the hoist.
ScadNodes exec_scad_block(ScadContext& c, std::span<const ScadStatementId> statements) {
    if (auto h = hoist_scad_block(c, statements); !h) return tl::unexpected(std::move(h.error()));
    std::vector<ScadNode> out;
    for (const ScadStatementId id : statements) {
        auto nodes = exec_scad_statement(c, id);
        if (!nodes) return nodes;
        statements_detail::append_nodes(out, std::move(*nodes));
    }
    return out;
}

ScadNodes exec_scad_statement(ScadContext& c, ScadStatementId id) {
    using namespace statements_detail;
    // Checked first because nested blocks, conditions, loops and children all recurse through this
    // function.
    if (auto stack = c.check_stack(); !stack) return Fail(std::move(stack.error()));
    const ScadStatement& s = c.arena.statement(id);
    switch (s.kind) {
        case ScadStatementKind::Block: {
            ScadScopeGuard scope_guard(c);
            c.push_scope();
            return exec_scad_block(c, c.arena.statements(s.run));
        }
        case ScadStatementKind::Include:
        case ScadStatementKind::Use:
            c.messages.push_back("WARNING: unresolved include <" +
                                 std::string(c.arena.text(s.text)) + ">");
            return std::vector<ScadNode>{};
        case ScadStatementKind::Instantiation: {
            const auto modifiers = c.arena.modifiers(s.modifiers);
            // A disabled instantiation leaves before it costs a step or evaluates an argument, so
            // an echo or assert under it has no effect.
            if (std::find(modifiers.begin(), modifiers.end(), ScadModifier::Disable) !=
                modifiers.end()) {
                return std::vector<ScadNode>{};
            }
            // Every module instantiation counts as a call, children() and builtin modules
            // included: children passed down a recursion run nested as deep as the calls that
            // pass them, and each costs a step.
            if (auto stepped = c.step(); !stepped) return Fail(std::move(stepped.error()));
            const bool call = s.instantiation == ScadInstantiationKind::ModuleCall;
            if (call) {
                // Tested before the increment: with a depth of 3, calls made at counts 0, 1 and 2
                // go ahead and a fourth nested one fails. Conditions, loops and let do not add to
                // this count.
                if (c.instantiations >= c.budget.instantiation_depth) {
                    return Fail(ScadError{
                        fmt::format("recursion too deep (over {} nested module instantiations)",
                                    c.budget.instantiation_depth)});
                }
                if (auto entered = enter_scad_call(c); !entered) {
                    return Fail(std::move(entered.error()));
                }
                ++c.instantiations;
            }
            auto nodes = instantiation(c, s);
            // Undone before the result is looked at, so that a failed call leaves the counters
            // balanced as well.
            if (call) {
                --c.instantiations;
                leave_scad_call(c);
            }
            if (!nodes) return nodes;
            // The node keeps the modifiers written inside a module body: a background part of a
            // module stays background wherever the module is used.
            const std::uint64_t run = ++c.statement_runs;
            // Only the nodes handed up are marked, not their children. Modifiers pile up from the
            // inside out, while the run number is overwritten by each enclosing instantiation: in
            // a first loop over three cubes the cubes get 1, 2 and 3, then the loop gives all
            // three 4.
            for (ScadNode& n : *nodes) {
                n.modifiers.insert(n.modifiers.end(), modifiers.begin(), modifiers.end());
                n.statement_run = run;
            }
            return nodes;
        }
        default:
            return std::vector<ScadNode>{};
    }
}

}  // namespace quillmont::openscad
