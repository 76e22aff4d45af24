/*
 * Evaluates parsed expressions to values by walking the arena's tree from eval_scad_expr, which
 * charges a step and dispatches on the kind of expression. The walk shares one ScadContext, which
 * carries the current scope, the current library, the call depth, the budget and the messages. A
 * misuse such as calling a number gives undef and the walk goes on, while a spent budget or a
 * failed assertion comes back as an error that each caller hands up. User functions run in the
 * loop of call_scad_function, to which eval_tail returns either a finished value or the next call
 * to make. Lists are built by appending comprehension elements to an output list, with elements
 * charged as they are added.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "quillmont-openscad/builtin/functions.hpp"
#include "quillmont-openscad/eval/evaluator.hpp"
#include "quillmont-openscad/value/operators.hpp"

namespace quillmont::openscad {

namespace expressions_detail {

using Fail = tl::unexpected<ScadError>;

// What it takes to run a user function, whether it came from a definition or from a function
// value. The shared scope pointer keeps the scope alive while the body runs, and the library
// becomes c.library for that time.
struct Callable {
    std::optional<std::size_t> library;
    std::shared_ptr<ScadScope> scope;
    ScadRun parameters;
    ScadExprId body;
};

// A call a function body ends in: made by the caller's loop once the body's scopes are gone,
// so that a recursion in tail position runs in constant room, as the language promises.
struct TailCall {
    // Held by value, since the scopes in which the callee and its arguments were found are gone
    // when the loop uses them.
    Callable callee;
    ScadArgValues args;
};
using ScadTail = tl::expected<std::variant<ScadValue, TailCall>, ScadError>;

// True for "$fn", false for "fn" and for an empty name, whose first character must not be read.
bool dynamic_name(std::string_view name) {
    return !name.empty() && name[0] == '$';
}

ScadEval eval_call(ScadContext& c, const ScadExpr& e);
ScadDone bind_all(ScadContext& c, std::span<const ScadBinding> bindings);
std::optional<Callable> user_callee(ScadContext& c, const ScadExpr& e);

// The body up to its tail call, through conditions, let, assert and echo. A $ variable bound
// on the way is seen by the callee only while the binding scope lives: such a call is made
// here.
ScadTail eval_tail(ScadContext& c, ScadExprId id, bool dynamic) {
    const ScadExpr& e = c.arena.expr(id);
    // A call counts as a tail call only while no $ variable has been bound on the way; with
    // dynamic set it is evaluated below like an ordinary expression, inside the scopes that still
    // live.
    const bool passes = e.kind == ScadExprKind::Ternary || e.kind == ScadExprKind::Let ||
                        e.kind == ScadExprKind::Assert || e.kind == ScadExprKind::Echo ||
                        (e.kind == ScadExprKind::Call && !dynamic);
    // eval_scad_expr charges its own step, so the step further down is taken only for the kinds
    // handled here and no expression is charged twice.
    if (!passes) {
        auto v = eval_scad_expr(c, id);
        if (!v) return Fail(std::move(v.error()));
        return std::move(*v);
    }
    if (auto s = c.step(); !s) return Fail(std::move(s.error()));
    switch (e.kind) {
        case ScadExprKind::Ternary: {
            auto cond = eval_scad_expr(c, e.a);
            if (!cond) return Fail(std::move(cond.error()));
            // Only the chosen branch is evaluated. It stays in tail position, so a recursion such
            // as f(n) = n == 0 ? 0 : f(n - 1) returns to the loop at each turn.
            return eval_tail(c, scad_value_truthy(*cond) ? e.b : e.c, dynamic);
        }
        case ScadExprKind::Let: {
            // The guards are destroyed after the return expression has been worked out, so the
            // inner expression still sees the bindings, and what is returned owns its values.
            ScadScopeGuard scope_guard(c);
            c.push_scope();
            ScadFrameGuard frame_guard(c);
            const auto bindings = c.arena.bindings(e.run);
            if (auto b = bind_all(c, bindings); !b) return Fail(std::move(b.error()));
            // let(a = 1) f(a) leaves the flag as it was and may hand the call back. let($n = 1)
            // f(2) raises it, and the call is then made before this scope ends. Once raised, it
            // stays raised for what is nested inside.
            bool bound = dynamic;
            for (const ScadBinding& b : bindings)
                bound = bound || dynamic_name(c.arena.text(b.name));
            return eval_tail(c, e.a, bound);
        }
        case ScadExprKind::Assert:
            if (auto r = eval_scad_assert(c, c.arena.arguments(e.run)); !r) {
                return Fail(std::move(r.error()));
            }
            // An assertion with no expression after it gives undef.
            if (e.a == kScadNone) return ScadValue{};
            return eval_tail(c, e.a, dynamic);
        case ScadExprKind::Echo: {
            auto text = format_scad_echo(c, c.arena.arguments(e.run));
            if (!text) return Fail(std::move(text.error()));
            // The message is stored before the rest is evaluated, so echo("a") echo("b") 1 reports
            // "a" first.
            c.messages.push_back("ECHO: " + *text);
            if (e.a == kScadNone) return ScadValue{};
            return eval_tail(c, e.a, dynamic);
        }
        default: {
            auto callee = user_callee(c, e);
            // No user function by plain lookup means a builtin, an unknown name or a callee that
            // must itself be evaluated. eval_call deals with these at once, and its result ends
            // the tail.
            if (!callee) return eval_call(c, e);
            // The arguments are evaluated here, while the caller's scopes are still in place,
            // because the loop makes the call after they have gone.
            auto args = eval_scad_arguments(c, c.arena.arguments(e.run));
            if (!args) return Fail(std::move(args.error()));
            return TailCall{std::move(*callee), std::move(*args)};
        }
    }
}

// Runs a function and the chain of tail calls that follows it, one turn of the loop for each. The
// whole chain takes a single level of call depth. Past the entry check, results and errors alike
// leave through the end of the function, where the library and the depth are put back.
ScadEval call_scad_function(ScadContext& c, const Callable& first,
                            const ScadArgValues& first_args) {
    if (auto entered = enter_scad_call(c); !entered) return Fail(std::move(entered.error()));
    const auto saved_library = c.library;
    std::optional<TailCall> next;
    // These point at the caller's objects for the first turn and into next for later ones, so the
    // first arguments need no copy.
    const Callable* f = &first;
    const ScadArgValues* args = &first_args;
    std::uint64_t turns = 0;
    ScadEval result;
    for (;;) {
        // Set before the parameters are bound, since default values belong to the function's own
        // library, as do function literals made in them.
        c.library = f->library;
        // Declared outside the block below so that a tail call outlives the guards, which end with
        // the block.
        std::optional<TailCall> call;
        {
            // The new scope goes on top of the scope the function was defined in, not the
            // caller's, so the body reads its free variables from the place of definition.
            ScadScopeGuard scope_guard(c, f->scope);
            c.push_scope();
            ScadFrameGuard frame_guard(c);
            const auto parameters = c.arena.parameters(f->parameters);
            auto bound = bind_scad_parameters(c, parameters, *args);
            // Raised by a parameter or a named argument that starts with $. Calls that end the
            // body are then made inside this turn's scope and use call depth instead of another
            // turn.
            bool dynamic = false;
            for (const ScadParameter& p : parameters)
                dynamic = dynamic || dynamic_name(c.arena.text(p.name));
            for (const ScadArgValue& a : *args)
                dynamic = dynamic || (a.name && dynamic_name(*a.name));
            if (!bound) {
                result = Fail(std::move(bound.error()));
            } else if (auto tail = eval_tail(c, f->body, dynamic); !tail) {
                result = Fail(std::move(tail.error()));
            } else if (std::holds_alternative<ScadValue>(*tail)) {
                result = std::move(std::get<ScadValue>(*tail));
            } else {
                call = std::move(std::get<TailCall>(*tail));
            }
        }
        if (!call) break;
        // A tail chain does not grow the call depth, so the depth limit cannot end it and this
        // count does. With a limit of 1000, the 1000th handed-back call is made and the 1001st is
        // refused.
        if (++turns > c.budget.tail_calls) {
            result = Fail(ScadError{fmt::format(
                "recursion too deep (over {} calls in tail position)", c.budget.tail_calls)});
            break;
        }
        // The arguments are values: the scopes they came from may go.
        next = std::move(call);
        // Set again after each move, because the previous turn's callee and arguments have just
        // been replaced or were the caller's.
        f = &next->callee;
        args = &next->args;
    }
    // Each turn may have changed the library, and the caller's remaining expressions need their
    // own. The depth is given back exactly once, matching the one entry above.
    c.library = saved_library;
    leave_scad_call(c);
    return result;
}

// Takes its arguments in written order and ignores their names. A wrong number of arguments, or
// one that is not a number, gives undef rather than an error.
ScadEval call_scad_rands(ScadContext& c, const ScadArgValues& args) {
    if (args.size() != 3 && args.size() != 4) return ScadValue{};
    double n[4] = {};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].value.is_number()) return ScadValue{};
        n[i] = args[i].value.as_number();
    }
    // Charged from the requested count before any number is drawn, so an oversized request is
    // refused before its list is built.
    if (auto t = c.take_list(scad_rands_count(n[2])); !t) return Fail(std::move(t.error()));
    const auto seed = args.size() == 4 ? std::optional<double>(n[3]) : std::nullopt;
    ScadList out;
    for (const double x : scad_rands(c.random, n[0], n[1], n[2], seed)) {
        out.push_back(ScadValue::number(x));
    }
    return scad_value_from_list(std::move(out));
}

ScadDone comprehension(ScadContext& c, ScadElementId id, ScadList& out);

// Takes the first binding as the outer loop and calls itself for the rest, appending to out. For i
// = [0:1], j = [0:2] the body runs six times: i = 0 with j = 0, 1, 2, then i = 1 likewise. The
// value of j is evaluated again for each i and may use it.
ScadDone for_comprehension(ScadContext& c, std::span<const ScadBinding> bindings,
                           ScadElementId body, ScadList& out) {
    if (bindings.empty()) return comprehension(c, body, out);
    auto value = eval_scad_expr(c, bindings[0].value);
    if (!value) return Fail(std::move(value.error()));
    // The handle shares ownership of the list, so the items stay valid while the body runs,
    // whatever happens to the value they came from.
    auto items = scad_loop_items(c, *value);
    if (!items) return Fail(std::move(items.error()));
    const std::string_view name = c.arena.text(bindings[0].name);
    // Carries the scope of the turn just finished to push_loop_scope for the next one; it is null
    // on the first turn.
    std::shared_ptr<ScadScope> spare;
    for (const ScadValue& item : **items) {
        // Charged for each item, so that a long loop uses up steps even where its body adds
        // nothing.
        if (auto s = c.step(); !s) return s;
        ScadScopeGuard scope_guard(c);
        c.push_loop_scope(spare);
        ScadFrameGuard frame_guard(c);
        c.set_variable(name, item);
        if (auto inner = for_comprehension(c, bindings.subspan(1), body, out); !inner) return inner;
        spare = c.scope;
    }
    return {};
}

// Each name is set before the next value is evaluated, so let(a = 1, b = a + 1) gives b the value
// 2. The names go into the current scope, so the caller must have pushed one first.
ScadDone bind_all(ScadContext& c, std::span<const ScadBinding> bindings) {
    for (const ScadBinding& b : bindings) {
        auto v = eval_scad_expr(c, b.value);
        if (!v) return Fail(std::move(v.error()));
        c.set_variable(c.arena.text(b.name), std::move(*v));
    }
    return {};
}

// Two limits apply before the list grows: the length of this one list, and the elements made by
// the run as a whole.
ScadDone append(ScadContext& c, ScadList& out, ScadValue v) {
    if (auto length = c.check_list_length(out.size() + 1); !length) return length;
    if (auto taken = c.take_list_elements(1); !taken) return taken;
    out.push_back(std::move(v));
    return {};
}

// Appends whatever one list element yields, which may be nothing, one value or many. On an error
// out may hold a partial result, and the callers drop it.
ScadDone comprehension(ScadContext& c, ScadElementId id, ScadList& out) {
    const ScadListElement& e = c.arena.element(id);
    switch (e.kind) {
        case ScadElementKind::Expr: {
            auto v = eval_scad_expr(c, e.expr);
            if (!v) return Fail(std::move(v.error()));
            return append(c, out, std::move(*v));
        }
        case ScadElementKind::For: {
            ScadList inner;
            if (auto r = for_comprehension(c, c.arena.bindings(e.bindings), e.body, inner); !r) {
                return r;
            }
            // The elements of inner were charged when they were appended to it, so moving them
            // over checks only the joined length: 3 already there and 6 new ones are checked as 9.
            if (auto length = c.check_list_length(out.size() + inner.size()); !length) {
                return length;
            }
            out.insert(out.end(), std::make_move_iterator(inner.begin()),
                       std::make_move_iterator(inner.end()));
            return {};
        }
        case ScadElementKind::If: {
            auto cond = eval_scad_expr(c, e.expr);
            if (!cond) return Fail(std::move(cond.error()));
            // A false condition with no else branch appends nothing, not undef.
            if (scad_value_truthy(*cond)) return comprehension(c, e.body, out);
            if (e.other != kScadNone) return comprehension(c, e.other, out);
            return {};
        }
        case ScadElementKind::Let: {
            ScadScopeGuard scope_guard(c);
            c.push_scope();
            ScadFrameGuard frame_guard(c);
            if (auto b = bind_all(c, c.arena.bindings(e.bindings)); !b) return b;
            return comprehension(c, e.body, out);
        }
        // Collects the body's values first, then spreads each by one level. For each for (i =
        // [1:2]) [i, i], inner holds [1, 1] and [2, 2], and out receives 1, 1, 2, 2.
        case ScadElementKind::Each: {
            ScadList inner;
            if (auto r = comprehension(c, e.body, inner); !r) return r;
            for (const ScadValue& v : inner) {
                auto items = scad_loop_items(c, v);
                if (!items) return Fail(std::move(items.error()));
                const ScadList& l = **items;
                if (auto length = c.check_list_length(out.size() + l.size()); !length) {
                    return length;
                }
                // The spread elements are charged besides those of inner, since they are copied
                // into a second list. The copy is needed because the source list may be shared.
                if (auto taken = c.take_list_elements(l.size()); !taken) return taken;
                out.insert(out.end(), l.begin(), l.end());
            }
            return {};
        }
    }
    return {};
}

// Runs a builtin under the budget's size limits and charges its result afterwards. Strings go
// through take_string and lists are charged by their outer length; other results pass through
// uncharged.
ScadEval call_builtin(ScadContext& c, std::string_view name, const ScadArgValues& args) {
    if (name == "concat" || name == "chr") {
        for (const ScadArgValue& a : args) warn_if_range_cut(c, a.value);
    }
    auto v = call_scad_builtin_function(
        name, args, ScadResultLimits{c.budget.list_length, c.budget.string_bytes});
    if (!v) {
        // Past the limit: the budget's own refusal names it.
        auto refused = v.error().string ? c.take_text(v.error().size) : c.take_list(v.error().size);
        if (!refused) return Fail(std::move(refused.error()));
        return ScadValue{};
    }
    if (v->is_string()) {
        auto kept = c.take_string(v->as_string());
        if (!kept) return Fail(std::move(kept.error()));
        return std::move(*kept);
    } else if (v->is_list()) {
        if (auto t = c.take_list_elements(v->as_list().size()); !t) {
            return Fail(std::move(t.error()));
        }
    }
    return std::move(*v);
}

// An operator on lists makes new lists: their elements are charged before they are made,
// the nested ones counted (a list that shares one sublist many times counts it each time).
ScadDone charge_list_operator(ScadContext& c, const ScadValue& l, const ScadValue& r,
                              ScadBinaryOp op) {
    const std::uint64_t cap = c.budget.list_elements;
    std::uint64_t made = 0;
    if (op == ScadBinaryOp::Mul && l.is_list() && r.is_list()) {
        const ScadList& a = l.as_list();
        const ScadList& b = r.as_list();
        // Its lists are no longer than the operands'; only their number can grow.
        made = scad_list_product_size(a, b);
    } else if (op == ScadBinaryOp::Add || op == ScadBinaryOp::Sub) {
        // With only one list among the operands nothing is charged. Otherwise the smaller count is
        // taken: operands of 3 and 2 elements charge 2.
        if (!l.is_list() || !r.is_list()) return {};
        made = std::min(scad_element_count(l, cap), scad_element_count(r, cap));
    } else if (op == ScadBinaryOp::Mul || op == ScadBinaryOp::Div) {
        // The caller has made sure that at least one side is a list, so when the left one is not,
        // the right one is.
        made = scad_element_count(l.is_list() ? l : r, cap);
    } else if (l.is_list() && r.is_list()) {
        // A comparison makes nothing but may walk every element: a step each.
        const std::uint64_t left = c.budget.steps - std::min(c.steps, c.budget.steps);
        // What is left is worked out with a min so that the unsigned subtraction cannot wrap: 120
        // steps used of 100 leaves 0. It also caps the counting, which need not go past what can
        // be paid for.
        return c.take_steps(std::min(scad_element_count(l, left), scad_element_count(r, left)));
    }
    return c.take_list_elements(made);
}

// The user function a call names, as eval_call finds it: a definition in scope first, then
// (when no builtin has the name) a variable holding a function. None otherwise.
std::optional<Callable> user_callee(ScadContext& c, const ScadExpr& e) {
    const ScadExpr& callee = c.arena.expr(e.a);
    if (callee.kind == ScadExprKind::Variable) {
        const std::string_view name = c.arena.text(callee.text);
        if (const auto def = c.find_function(name)) {
            // The definition refers to its scope weakly; the lock makes the Callable a part owner
            // for as long as the call lasts.
            return Callable{def->library, def->scope.lock(), def->parameters, def->body};
        }
        // Builtin names come before variables, so a variable called sin that holds a function is
        // not what sin(30) calls.
        if (name == "rands" || is_scad_builtin_function(name)) return std::nullopt;
        // A variable is read without evaluating anything; any other callee is left to
        // eval_call, to be evaluated once.
        const ScadValue* v = c.find_variable(name);
        if (!v || v->kind() != ScadValue::Kind::Function) return std::nullopt;
        const auto fn = v->as_function();
        return Callable{fn->library, fn->scope, fn->parameters, fn->body};
    }
    return std::nullopt;
}

// Looks for the callee in a fixed order: a defined function, rands, another builtin, then whatever
// the callee expression evaluates to. user_callee follows the same order, and the two must change
// together or a call would mean something else in tail position.
ScadEval eval_call(ScadContext& c, const ScadExpr& e) {
    const auto args_of = [&]() { return eval_scad_arguments(c, c.arena.arguments(e.run)); };
    const ScadExpr& callee = c.arena.expr(e.a);
    if (callee.kind == ScadExprKind::Variable) {
        const std::string_view name = c.arena.text(callee.text);
        if (const auto def = c.find_function(name)) {
            auto args = args_of();
            if (!args) return Fail(std::move(args.error()));
            const auto scope = def->scope.lock();
            return call_scad_function(c, Callable{def->library, scope, def->parameters, def->body},
                                      *args);
        }
        if (name == "rands") {
            auto args = args_of();
            if (!args) return Fail(std::move(args.error()));
            return call_scad_rands(c, *args);
        }
        if (is_scad_builtin_function(name)) {
            auto args = args_of();
            if (!args) return Fail(std::move(args.error()));
            return call_builtin(c, name, *args);
        }
    }
    auto f = eval_scad_expr(c, e.a);
    if (!f) return f;
    // Returns before the arguments are evaluated, so an echo or a failing assert among them has no
    // effect when the callee is not a function.
    if (f->kind() != ScadValue::Kind::Function) return ScadValue{};
    const auto fn = f->as_function();
    auto args = args_of();
    if (!args) return Fail(std::move(args.error()));
    return call_scad_function(c, Callable{fn->library, fn->scope, fn->parameters, fn->body}, *args);
}

}  // namespace expressions_detail

void warn_if_range_cut(ScadContext& c, const ScadValue& v) {
    if (v.kind() == ScadValue::Kind::Range && scad_range_cut(v.as_range(), kScadRangeSteps)) {
        c.warn(fmt::format("a range of more than {0} steps was cut to its first {0} steps",
                           kScadRangeSteps));
    }
}

// Gives the items a loop or each runs over. A list is handed out by its own handle without
// copying, and anything else is turned into a new list, with a range limited to kScadRangeSteps
// items.
tl::expected<std::shared_ptr<const ScadList>, ScadError> scad_loop_items(ScadContext& c,
                                                                         const ScadValue& v) {
    if (v.is_list()) return v.list_handle();
    if (v.is_string()) {
        // One new string per character.
        const std::uint64_t n = scad_char_count(v.as_string());
        if (auto t = c.take_list(n); !t) return tl::unexpected(std::move(t.error()));
        if (auto t = c.take_list_elements(n); !t) return tl::unexpected(std::move(t.error()));
    }
    warn_if_range_cut(c, v);
    return std::make_shared<const ScadList>(scad_value_items(v, kScadRangeSteps));
}

// Refuses a call that would nest too deep, by count and by the stack check. With a limit of 3 the
// calls at depth 0, 1 and 2 enter and the fourth is refused. The depth rises only on success, so
// leave_scad_call must follow a successful entry and no other.
ScadDone enter_scad_call(ScadContext& c) {
    if (c.depth >= c.budget.call_depth) {
        return tl::unexpected(
            ScadError{fmt::format("recursion too deep (over {} calls)", c.budget.call_depth)});
    }
    if (auto stack = c.check_stack(); !stack) return stack;
    ++c.depth;
    return {};
}

// Pairs each parameter with its argument, null where there is none. The pointers lead into args,
// which must outlive the result.
std::vector<const ScadValue*> match_scad_arguments(const ScadArena& arena,
                                                   std::span<const ScadParameter> parameters,
                                                   const ScadArgValues& args) {
    std::vector<const ScadValue*> positional;
    for (const ScadArgValue& a : args) {
        if (!a.name) positional.push_back(&a.value);
    }
    std::vector<const ScadValue*> matched(parameters.size(), nullptr);
    // A named argument wins, and the first of two with the same name is taken. Otherwise the
    // parameter's own index picks among the unnamed ones: f(a, b) called as f(1, b = 2) gives a =
    // 1 and b = 2. Names that match no parameter are passed over.
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const std::string_view pname = arena.text(parameters[k].name);
        for (const ScadArgValue& a : args) {
            if (a.name && *a.name == pname) {
                matched[k] = &a.value;
                break;
            }
        }
        if (!matched[k] && k < positional.size()) matched[k] = positional[k];
    }
    return matched;
}

ScadDone bind_scad_parameters(ScadContext& c, std::span<const ScadParameter> parameters,
                              const ScadArgValues& args) {
    // Matched first, so that a default sees only the parameters bound before it.
    const std::vector<const ScadValue*> matched = match_scad_arguments(c.arena, parameters, args);
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const ScadParameter& p = parameters[k];
        // Stays undef when there is neither an argument nor a default, and the parameter is bound
        // all the same.
        ScadValue v;
        if (matched[k]) {
            v = *matched[k];
        } else if (p.default_value != kScadNone) {
            // Evaluated in the callee's scope, where earlier parameters are already set: f(a, b =
            // a * 2) called as f(3) binds b to 6.
            auto d = eval_scad_expr(c, p.default_value);
            if (!d) return tl::unexpected(std::move(d.error()));
            v = std::move(*d);
        }
        c.set_variable(c.arena.text(p.name), std::move(v));
    }
    return {};
}

// Evaluates in written order in the scope current at the call and stops at the first error. Names
// are copied into strings of their own.
tl::expected<ScadArgValues, ScadError> eval_scad_arguments(ScadContext& c,
                                                           std::span<const ScadArgument> args) {
    ScadArgValues out;
    out.reserve(args.size());
    for (const ScadArgument& a : args) {
        auto v = eval_scad_expr(c, a.value);
        if (!v) return tl::unexpected(std::move(v.error()));
        out.push_back(ScadArgValue{
            a.named ? std::optional<std::string>(std::string(c.arena.text(a.name))) : std::nullopt,
            std::move(*v)});
    }
    return out;
}

tl::expected<std::string, ScadError> format_scad_echo(ScadContext& c,
                                                      std::span<const ScadArgument> args) {
    std::string out;
    bool first = true;
    for (const ScadArgument& a : args) {
        auto v = eval_scad_expr(c, a.value);
        if (!v) return tl::unexpected(std::move(v.error()));
        if (!first) out += ", ";
        first = false;
        if (a.named) {
            out += c.arena.text(a.name);
            out += " = ";
        }
        // Formatting stops at the string limit, and the arguments after that point are not
        // evaluated. The length reached is then put to take_text below.
        if (!display_scad_value_quoted_within(*v, out, c.budget.string_bytes)) break;
    }
    if (auto t = c.take_text(out.size()); !t) return tl::unexpected(std::move(t.error()));
    return out;
}

// Succeeds without a value when the condition is truthy and otherwise returns the failure as an
// error, which ends the run. All arguments are evaluated first, the message included, even when
// the condition holds.
ScadDone eval_scad_assert(ScadContext& c, std::span<const ScadArgument> args) {
    auto values = eval_scad_arguments(c, args);
    if (!values) return tl::unexpected(std::move(values.error()));
    const ScadValue* condition = nullptr;
    const ScadValue* message = nullptr;
    for (const ScadArgValue& a : *values) {
        if (!condition && a.name && *a.name == "condition") condition = &a.value;
        if (!message && a.name && *a.name == "message") message = &a.value;
    }
    // Without an argument named condition the first one serves, and the second likewise for the
    // message. With no arguments at all there is no condition, and the assertion fails.
    if (!condition && !values->empty()) condition = &(*values)[0].value;
    if (condition && scad_value_truthy(*condition)) return {};
    if (!message && values->size() >= 2) message = &(*values)[1].value;
    std::string text = "ERROR: Assertion failed";
    if (message) {
        text += ": ";
        // When the message did not fit, the budget's error is returned if it refuses the text;
        // otherwise the text so far is used.
        if (!display_scad_value_quoted_within(*message, text, c.budget.string_bytes)) {
            if (auto t = c.take_text(text.size()); !t) return tl::unexpected(std::move(t.error()));
        }
    }
    return tl::unexpected(ScadError{std::move(text)});
}

namespace expressions_detail {

// Or and And evaluate their right side only when the left one does not decide.
ScadEval eval_scad_binary(ScadContext& c, const ScadExpr& e) {
    const ScadBinaryOp op = e.binary_op();
    auto l = eval_scad_expr(c, e.a);
    if (!l) return l;
    if (op == ScadBinaryOp::Or || op == ScadBinaryOp::And) {
        // The result is a boolean and not the deciding operand: 5 || x gives true without looking
        // at x.
        const bool lt = scad_value_truthy(*l);
        if (op == ScadBinaryOp::Or && lt) return ScadValue::boolean(true);
        if (op == ScadBinaryOp::And && !lt) return ScadValue::boolean(false);
        auto r = eval_scad_expr(c, e.b);
        if (!r) return r;
        return ScadValue::boolean(scad_value_truthy(*r));
    }
    auto r = eval_scad_expr(c, e.b);
    if (!r) return r;
    if (l->is_list() || r->is_list()) {
        // Must come before the operator runs, since that is when the new lists are made.
        if (auto t = charge_list_operator(c, *l, *r, op); !t) {
            return Fail(std::move(t.error()));
        }
    }
    return scad_binary_op(op, *l, *r);
}

// A range's bounds and step as numbers (not a number where they are not).
ScadEval eval_scad_range(ScadContext& c, const ScadExpr& e) {
    const auto part = [&](ScadExprId p) -> ScadEval {
        auto v = eval_scad_expr(c, p);
        if (!v) return v;
        return ScadValue::number(v->number_or_none().value_or(std::nan("")));
    };
    // Both bounds are evaluated before the step, though the step is written between them; echoes
    // inside them appear in that order.
    auto start = part(e.a);
    if (!start) return start;
    auto end = part(e.c);
    if (!end) return end;
    double step = 1.0;
    if (e.b != kScadNone) {
        auto s = part(e.b);
        if (!s) return s;
        step = s->as_number();
    } else if (start->as_number() > end->as_number()) {
        // [begin:end] with begin past end runs upward from end, as the language has it.
        c.warn(fmt::format(
            "a range [{}:{}] whose start passes its end was read as [{}:{}]",
            format_scad_number(start->as_number()), format_scad_number(end->as_number()),
            format_scad_number(end->as_number()), format_scad_number(start->as_number())));
        // [5:1] becomes 1 to 5 by 1. A written step keeps the bounds as they are, and so does a
        // bound that is not a number, because a comparison with NaN is false.
        return ScadValue::range(end->as_number(), step, start->as_number());
    }
    return ScadValue::range(start->as_number(), step, end->as_number());
}

}  // namespace expressions_detail

ScadEval eval_scad_expr(ScadContext& c, ScadExprId id) {
    using namespace expressions_detail;
    // Taken on entry for each expression, nested ones included, so the step budget bounds the
    // total work of an evaluation.
    if (auto s = c.step(); !s) return Fail(std::move(s.error()));
    const ScadExpr& e = c.arena.expr(id);
    switch (e.kind) {
        case ScadExprKind::Number:
            return ScadValue::number(e.number);
        case ScadExprKind::Str: {
            const std::string_view text = c.arena.text(e.text);
            auto kept = c.take_string(text);
            if (!kept) return Fail(std::move(kept.error()));
            return std::move(*kept);
        }
        case ScadExprKind::Bool:
            return ScadValue::boolean(e.op != 0);
        case ScadExprKind::Undef:
            return ScadValue{};
        case ScadExprKind::Variable: {
            const std::string_view name = c.arena.text(e.text);
            // A variable is looked up before the constant, so a program may define its own PI. An
            // unknown name is undef and not an error.
            if (const ScadValue* v = c.find_variable(name)) return *v;
            if (name == "PI") return ScadValue::number(3.141592653589793);
            return ScadValue{};
        }
        case ScadExprKind::Unary: {
            auto v = eval_scad_expr(c, e.a);
            if (!v) return v;
            // Negating a list makes a new one of the same shape, so its nested elements are
            // charged beforehand.
            if (e.unary_op() == ScadUnaryOp::Negate && v->is_list()) {
                auto t = c.take_list_elements(scad_element_count(*v, c.budget.list_elements));
                if (!t) return Fail(std::move(t.error()));
            }
            return scad_unary_op(e.unary_op(), *v);
        }
        case ScadExprKind::Binary:
            return eval_scad_binary(c, e);
        case ScadExprKind::Ternary: {
            auto cond = eval_scad_expr(c, e.a);
            if (!cond) return cond;
            return eval_scad_expr(c, scad_value_truthy(*cond) ? e.b : e.c);
        }
        case ScadExprKind::List: {
            ScadList out;
            for (const ScadElementId el : c.arena.elements(e.run)) {
                if (auto r = comprehension(c, el, out); !r) return Fail(std::move(r.error()));
            }
            return scad_value_from_list(std::move(out));
        }
        case ScadExprKind::Range:
            return eval_scad_range(c, e);
        case ScadExprKind::Index: {
            auto base = eval_scad_expr(c, e.a);
            if (!base) return base;
            auto index = eval_scad_expr(c, e.b);
            if (!index) return index;
            ScadValue v = scad_index_value(*base, *index);
            // An index past the step limit that finds nothing may be due to the range having been
            // cut, so the warning is given here to explain the undef.
            if (v.is_undef() && index->is_number() &&
                index->as_number() > static_cast<double>(kScadRangeSteps)) {
                warn_if_range_cut(c, *base);
            }
            return v;
        }
        case ScadExprKind::Member: {
            auto base = eval_scad_expr(c, e.a);
            if (!base) return base;
            const std::string_view name = c.arena.text(e.text);
            // Maps x, y and z to indexes 0, 1 and 2, so [4, 5, 6].y is 5; other names give undef.
            const double i = name == "x" ? 0 : name == "y" ? 1 : name == "z" ? 2 : -1;
            if (i < 0) return ScadValue{};
            return scad_index_value(*base, ScadValue::number(i));
        }
        case ScadExprKind::Call:
            return eval_call(c, e);
        // The same as the let of eval_tail, except that a call inside is made here and nests.
        case ScadExprKind::Let: {
            ScadScopeGuard scope_guard(c);
            c.push_scope();
            ScadFrameGuard frame_guard(c);
            if (auto b = bind_all(c, c.arena.bindings(e.run)); !b)
                return Fail(std::move(b.error()));
            return eval_scad_expr(c, e.a);
        }
        case ScadExprKind::Assert: {
            if (auto r = eval_scad_assert(c, c.arena.arguments(e.run)); !r) {
                return Fail(std::move(r.error()));
            }
            return e.a == kScadNone ? ScadValue{} : eval_scad_expr(c, e.a);
        }
        case ScadExprKind::Echo: {
            auto text = format_scad_echo(c, c.arena.arguments(e.run));
            if (!text) return Fail(std::move(text.error()));
            c.messages.push_back("ECHO: " + *text);
            return e.a == kScadNone ? ScadValue{} : eval_scad_expr(c, e.a);
        }
        case ScadExprKind::FunctionLiteral: {
            // The function value shares ownership of the current scope, so its free variables can
            // still be read after the block that made it has ended.
            c.keep_captured(c.scope);
            return ScadValue::function(
                std::make_shared<const ScadFunction>(ScadFunction{c.library, c.scope, e.run, e.a}));
        }
    }
    return ScadValue{};
}

}  // namespace quillmont::openscad
