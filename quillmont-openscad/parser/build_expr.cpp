// Expressions: the grammar nests one rule per precedence level and leaves each binary level
// flat, so folding the flat lists from the left gives the associativity; "^" nests to the
// right because its exponent is a whole `unary`. A level that matched a single operand yields
// no node of its own, so any expression node may stand where a level is expected.

#include <charconv>

#include "quillmont-openscad/parser/build.hpp"
#include "quillmont-platform/utf8_step.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::openscad {

namespace {

using R = ScadRule;

// Gives the larger of the depth so far and one more than the child's depth, so running it over the
// children of a node yields one more than the deepest of them. From 1, children of depth 3 and 2
// take it to 4 and leave it at 4.
std::uint16_t deeper(std::uint16_t have, std::uint16_t child) {
    return child >= have ? static_cast<std::uint16_t>(child + 1) : have;
}

// Sets e.depth from its children and adds it; an expression deeper than the limit ends the
// build at `position`.
ScadExprId finish(ScadArena& arena, ScadExpr e, std::size_t position) {
    // A node without children has depth 1. Depth comes from the values stored in the children, so
    // these must already be in the arena with their final depth; no subtree is walked a second
    // time.
    std::uint16_t d = 1;
    for (const ScadExprId c : {e.a, e.b, e.c}) {
        // Ids that a kind does not use stay at kScadNone and must not be looked up. The builders
        // rely on this and set just the fields their kind needs.
        if (c != kScadNone) d = deeper(d, arena.expr(c).depth);
    }
    // e.run refers to a different pool for each kind: elements for a list, arguments for call,
    // assert and echo, bindings for let, parameters for a function literal. A new kind that uses
    // run needs its own case, or the children behind it would not count towards the depth limit.
    switch (e.kind) {
        case ScadExprKind::List:
            for (const ScadElementId el : arena.elements(e.run))
                d = deeper(d, arena.element(el).depth);
            break;
        case ScadExprKind::Call:
        case ScadExprKind::Assert:
        case ScadExprKind::Echo:
            for (const ScadArgument& a : arena.arguments(e.run))
                d = deeper(d, arena.expr(a.value).depth);
            break;
        case ScadExprKind::Let:
            for (const ScadBinding& b : arena.bindings(e.run))
                d = deeper(d, arena.expr(b.value).depth);
            break;
        case ScadExprKind::FunctionLiteral:
            for (const ScadParameter& p : arena.parameters(e.run)) {
                if (p.default_value != kScadNone) d = deeper(d, arena.expr(p.default_value).depth);
            }
            break;
        default:
            break;
    }
    // The check stands before the add, so a node past the limit does not enter the arena. A depth
    // equal to the limit is still accepted.
    if (d > kScadMaxExprDepth) throw ScadTooDeep{position};
    e.depth = d;
    return arena.add(e);
}

// The same counting for list elements, whose children are of two sorts: expressions (expr and the
// binding values) and nested elements (body and other). Both count against the expression limit,
// so "for" inside "if" inside "for" uses up depth just as nested operators do, and the enclosing
// list takes its depth from the result.
ScadElementId finish(ScadArena& arena, ScadListElement el, std::size_t position) {
    std::uint16_t d = 1;
    if (el.expr != kScadNone) d = deeper(d, arena.expr(el.expr).depth);
    for (const ScadElementId c : {el.body, el.other}) {
        if (c != kScadNone) d = deeper(d, arena.element(c).depth);
    }
    for (const ScadBinding& b : arena.bindings(el.bindings))
        d = deeper(d, arena.expr(b.value).depth);
    if (d > kScadMaxExprDepth) throw ScadTooDeep{position};
    el.depth = d;
    return arena.add(el);
}

// Compares the whole operator text, so "<" cannot match "<=" and the order of the table has no
// effect. Text that matches no entry yields Pow.
ScadBinaryOp binary_op(std::string_view t) {
    static constexpr std::pair<std::string_view, ScadBinaryOp> kOps[] = {
        {"||", ScadBinaryOp::Or}, {"&&", ScadBinaryOp::And}, {"==", ScadBinaryOp::Eq},
        {"!=", ScadBinaryOp::Ne}, {"<", ScadBinaryOp::Lt},   {"<=", ScadBinaryOp::Le},
        {">", ScadBinaryOp::Gt},  {">=", ScadBinaryOp::Ge},  {"+", ScadBinaryOp::Add},
        {"-", ScadBinaryOp::Sub}, {"*", ScadBinaryOp::Mul},  {"/", ScadBinaryOp::Div},
        {"%", ScadBinaryOp::Mod},
    };
    for (const auto& [text, op] : kOps) {
        if (text == t) return op;
    }
    return ScadBinaryOp::Pow;
}

ScadExprId add_binary(ScadArena& arena, ScadBinaryOp op, ScadExprId left, ScadExprId right,
                      std::size_t position) {
    ScadExpr e;
    e.kind = ScadExprKind::Binary;
    // op is a plain byte that several kinds share: a ScadBinaryOp here, a ScadUnaryOp for Unary, 0
    // or 1 for Bool. It can be read only after looking at kind.
    e.op = static_cast<std::uint8_t>(op);
    e.a = left;
    e.b = right;
    return finish(arena, e, position);
}

// Children alternate operand, operator, operand. For "1 - 2 - 3" acc starts as 1, becomes (1 - 2),
// then ((1 - 2) - 3). With a single operand the loop does not run and that operand's own id is
// returned, at no cost in depth.
ScadExprId build_level(ScadArena& arena, const ScadParseNode& node) {
    ScadParseChildren kids(node);
    if (kids.done()) scad_shape_fault("operator level without operands");
    ScadExprId acc = build_scad_expr(arena, kids.take());
    while (!kids.done()) {
        const ScadParseNode op = kids.take();
        // Tested before the right operand is taken, so that a dangling operator is reported as
        // such and not as a missing child.
        if (kids.done()) scad_shape_fault("operator without operand");
        // Each step puts the previous result one level further down on the left, so a long flat
        // sum can also run into the depth limit. The position passed on is that of the operator
        // which crosses it.
        acc = add_binary(arena, binary_op(op.text()), acc, build_scad_expr(arena, kids.take()),
                         op.start());
    }
    return acc;
}

ScadExprId build_unary(ScadArena& arena, const ScadParseNode& node) {
    const std::size_t n = node.child_count();
    if (n == 0) scad_shape_fault("unary without operand");
    ScadExprId acc = build_scad_expr(arena, node.child(n - 1));
    // Works outwards from the operand, which is the last child, so the operator nearest to it
    // binds first. For "-!x" n is 3, i takes the values 1 and 0, and the result is Negate(Not(x)).
    // Decrementing inside the condition lets the unsigned index reach 0 without the body seeing a
    // wrapped value.
    for (std::size_t i = n - 1; i-- > 0;) {
        const std::string_view t = node.child(i).text();
        ScadExpr e;
        e.kind = ScadExprKind::Unary;
        // Text other than "!" and "-" counts as Plus, which gets a node of its own and so stays
        // visible in the tree.
        e.op = static_cast<std::uint8_t>(t == "!"   ? ScadUnaryOp::Not
                                         : t == "-" ? ScadUnaryOp::Negate
                                                    : ScadUnaryOp::Plus);
        e.a = acc;
        acc = finish(arena, e, node.child(i).start());
    }
    return acc;
}

// Wraps the primary once per suffix from left to right, so a suffix applies to all that stands
// before it: "f(1)[0].x" becomes Member(Index(Call(f, 1), 0), x).
ScadExprId build_postfix(ScadArena& arena, const ScadParseNode& node) {
    ScadParseChildren kids(node);
    if (kids.done()) scad_shape_fault("postfix without primary");
    ScadExprId acc = build_scad_expr(arena, kids.take());
    while (!kids.done()) {
        const ScadParseNode op = kids.take();
        const ScadParseNode suffix = scad_only_child(op);
        ScadExpr e;
        e.a = acc;
        switch (scad_rule_of(suffix)) {
            case R::index_suffix:
                e.kind = ScadExprKind::Index;
                e.b = build_scad_expr(arena, scad_only_child(suffix));
                break;
            case R::member_suffix:
                e.kind = ScadExprKind::Member;
                e.text = arena.add_text(scad_only_child(suffix).text());
                break;
            case R::call_suffix: {
                // The callee in e.a may be any expression, not just a name, since it is whatever
                // the chain has built so far.
                e.kind = ScadExprKind::Call;
                ScadParseChildren args(suffix);
                e.run = build_scad_call_arguments(arena, args);
                break;
            }
            default:
                scad_shape_fault("unknown postfix suffix");
        }
        acc = finish(arena, e, op.start());
    }
    return acc;
}

ScadExprId build_bracketed(ScadArena& arena, const ScadParseNode& node) {
    ScadExpr e;
    e.kind = ScadExprKind::List;
    // "[]" has no child node and becomes a List with an empty run. It must leave here, because
    // scad_only_child faults on a node without children.
    if (node.child_count() == 0) return arena.add(e);
    const ScadParseNode inner = scad_only_child(node);
    if (scad_rule_of(inner) == R::range) {
        // Two parts are start and end, three are start, step and end, and the end goes into c in
        // both forms. "[0 : 10]" gives a = 0 and c = 10 with b left at kScadNone; "[0 : 2 : 10]"
        // gives a = 0, b = 2, c = 10. Whether b is set is what tells the forms apart later.
        const std::size_t n = inner.child_count();
        if (n != 2 && n != 3) scad_shape_fault("range with a wrong number of parts");
        e.kind = ScadExprKind::Range;
        e.a = build_scad_expr(arena, inner.child(0));
        if (n == 3) e.b = build_scad_expr(arena, inner.child(1));
        e.c = build_scad_expr(arena, inner.child(n - 1));
        return finish(arena, e, node.start());
    }
    // Building an item can add elements of its own, as in "[[1, 2], 3]", so the ids are collected
    // here and stored in one call once the nested lists are done.
    std::vector<ScadElementId> items;
    items.reserve(inner.child_count());
    for (const ScadParseNode item : inner.children())
        items.push_back(build_scad_list_element(arena, item));
    e.run = arena.add_elements(items);
    return finish(arena, e, node.start());
}

// let, assert, echo and function literals: a list, then the body if one follows.
ScadExprId build_with_body(ScadArena& arena, const ScadParseNode& node, ScadExprKind kind) {
    ScadParseChildren kids(node);
    ScadExpr e;
    e.kind = kind;
    // The list may be absent. The helpers then return an empty run and leave the cursor where it
    // is, so the next child is still read as the body below.
    switch (kind) {
        case ScadExprKind::Let:
            e.run = build_scad_optional_bindings(arena, kids);
            break;
        case ScadExprKind::FunctionLiteral:
            e.run = build_scad_parameter_list(arena, kids);
            break;
        default:
            e.run = build_scad_call_arguments(arena, kids);
            break;
    }
    if (!kids.done()) {
        // Assert and echo may stand without a body, which leaves e.a at kScadNone; readers of
        // those two kinds have to test for it.
        e.a = build_scad_expr(arena, kids.take());
    } else if (kind == ScadExprKind::Let || kind == ScadExprKind::FunctionLiteral) {
        scad_shape_fault("let or function literal without a body");
    }
    return finish(arena, e, node.start());
}

void append_escape_code(std::string& out, char32_t code) {
    // A zero becomes a space, as the reference reader does; what is no Unicode scalar value
    // becomes U+FFFD so that every string stays valid UTF-8.
    if (code == 0) code = U' ';
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    append_utf8(out, code);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `count` hex digits at raw[at], when they are all there.
bool hex_run(std::string_view raw, std::size_t at, std::size_t count, char32_t& code) {
    // Needs at <= raw.size(), or the unsigned subtraction wraps and the length test passes
    // wrongly. The caller ensures it: it has already found a character at i + 1, so i + 2 is at
    // most the size.
    if (raw.size() - at < count) return false;
    code = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = raw[at + i];
        // Leaves part of the value in code, so a caller may read code only when the result is
        // true.
        if (!is_hex(c)) return false;
        // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. After is_hex, a
        // character above '9' can only be a letter.
        const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        code = code * 16 + digit;
    }
    return true;
}

}  // namespace

// Throws in every case, which is why builders can end a switch with it and give no return value.
// It reports a tree whose shape the builders do not expect, while input nested too deeply has its
// own type, ScadTooDeep.
void scad_shape_fault(const char* what) {
    throw InternalFault(std::string("OpenSCAD syntax tree: ") + what);
}

// Leaves the cursor in place, which lets the helpers for optional lists test the rule of the next
// child before they decide to consume it.
ScadParseNode ScadParseChildren::peek() const {
    if (done()) scad_shape_fault("missing child");
    return node_.child(next_);
}

// Goes through peek, so running out of children ends in a shape fault and the cursor does not
// move.
ScadParseNode ScadParseChildren::take() {
    const ScadParseNode n = peek();
    ++next_;
    return n;
}

// Checks that there is a first child and returns it; further children are not looked at.
ScadParseNode scad_only_child(const ScadParseNode& node) {
    if (node.child_count() == 0) scad_shape_fault("node without its child");
    return node.child(0);
}

// from_chars does not depend on the locale, so the point is the decimal separator everywhere. Text
// that is no number, or a number followed by other characters, gives NaN. When the value is out of
// range from_chars stores nothing, so the rest of the function has to choose between infinity and
// zero from the text alone.
double scad_number_value(std::string_view t) {
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec == std::errc() && end == t.data() + t.size()) return value;
    if (ec != std::errc::result_out_of_range) return std::numeric_limits<double>::quiet_NaN();
    // Out of range: the decimal magnitude says which way. Where the first non-zero digit
    // stands relative to the point, plus the exponent.
    const std::size_t e = t.find_first_of("eE");
    const std::string_view digits = t.substr(0, e);
    // "1e400" has one whole digit, so the magnitude is 1 + 400 = 401 and the result is infinity.
    // "0.001e-400" has two zeros after the point, so it is -2 - 400 = -402 and the result is 0.
    long magnitude = 0;
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    // Leading zeros carry no weight: for "0012" lead is 2 and the magnitude is 4 - 2 = 2.
    const std::size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) {
        magnitude = static_cast<long>(whole.size() - lead);
    } else if (point != std::string_view::npos) {
        const std::string_view frac = digits.substr(point + 1);
        const std::size_t nz = frac.find_first_not_of('0');
        magnitude = nz == std::string_view::npos ? 0 : -static_cast<long>(nz);
    }
    if (e != std::string_view::npos) {
        std::string_view exp = t.substr(e + 1);
        const bool negative = !exp.empty() && exp.front() == '-';
        if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
        long v = 0;
        // Clamped after each digit, so that a very long exponent cannot overflow the long. The cap
        // lies far outside the range of a double, which ends near 1e308.
        for (const char c : exp) v = std::min(v * 10 + (c - '0'), 100000L);
        magnitude += negative ? -v : v;
    }
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::string scad_string_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        // A backslash in last place has nothing to escape and is kept. The same test makes the
        // read of raw[i + 1] below valid.
        if (c != '\\' || i + 1 == raw.size()) {
            out += c;
            ++i;
            continue;
        }
        const char e = raw[i + 1];
        char32_t code = 0;
        // \x takes two hex digits of ASCII (the first 0-7), \u four and \U six.
        if (e == 'x' && i + 2 < raw.size() && raw[i + 2] >= '0' && raw[i + 2] <= '7' &&
            hex_run(raw, i + 2, 2, code)) {
            append_escape_code(out, code);
            i += 4;
            continue;
        }
        if ((e == 'u' && hex_run(raw, i + 2, 4, code)) ||
            (e == 'U' && hex_run(raw, i + 2, 6, code))) {
            append_escape_code(out, code);
            // Counts the backslash and the letter along with the digits: 2 + 4 or 2 + 6.
            i += e == 'u' ? 6 : 8;
            continue;
        }
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += e;
                break;  // quote, backslash, and any other character as itself
        }
        i += 2;
    }
    return out;
}

// The builders above call back into this function for their operands, so the tree is built from
// the bottom up and children are in the arena before finish reads their depth. Leaves skip finish
// and go straight to arena.add.
ScadExprId build_scad_expr(ScadArena& arena, const ScadParseNode& node) {
    ScadExpr e;
    switch (scad_rule_of(node)) {
        // These wrappers add nothing: "((x))" yields the same node as "x", so parentheses cost no
        // depth and are not recorded.
        case R::expression:
        case R::primary:
        case R::grouping:
            return build_scad_expr(arena, scad_only_child(node));
        case R::ternary: {
            const std::size_t n = node.child_count();
            if (n == 1) return build_scad_expr(arena, node.child(0));
            if (n != 3) scad_shape_fault("ternary with a wrong number of parts");
            e.kind = ScadExprKind::Ternary;
            e.a = build_scad_expr(arena, node.child(0));
            e.b = build_scad_expr(arena, node.child(1));
            e.c = build_scad_expr(arena, node.child(2));
            return finish(arena, e, node.start());
        }
        case R::logic_or:
        case R::logic_and:
        case R::equality:
        case R::relational:
        case R::additive:
        case R::multiplicative:
            return build_level(arena, node);
        case R::unary:
            return build_unary(arena, node);
        case R::power: {
            const std::size_t n = node.child_count();
            if (n == 0) scad_shape_fault("power without base");
            // Built as a separate step so that the base enters the arena before the exponent; C++
            // does not fix the order in which two arguments of one call are evaluated.
            const ScadExprId base = build_scad_expr(arena, node.child(0));
            if (n == 1) return base;
            return add_binary(arena, ScadBinaryOp::Pow, base, build_scad_expr(arena, node.child(1)),
                              node.start());
        }
        case R::postfix:
            return build_postfix(arena, node);
        case R::let_expression:
            return build_with_body(arena, node, ScadExprKind::Let);
        case R::assert_expression:
            return build_with_body(arena, node, ScadExprKind::Assert);
        case R::echo_expression:
            return build_with_body(arena, node, ScadExprKind::Echo);
        case R::function_literal:
            return build_with_body(arena, node, ScadExprKind::FunctionLiteral);
        case R::bracketed:
            return build_bracketed(arena, node);
        case R::identifier:
            e.kind = ScadExprKind::Variable;
            e.text = arena.add_text(node.text());
            return arena.add(e);
        case R::boolean:
            e.kind = ScadExprKind::Bool;
            e.op = node.text() == "true" ? 1 : 0;
            return arena.add(e);
        case R::undef_literal:
            e.kind = ScadExprKind::Undef;
            return arena.add(e);
        case R::number:
            e.kind = ScadExprKind::Number;
            e.number = scad_number_value(node.text());
            return arena.add(e);
        case R::string: {
            // The string node spans the quotes; the raw text is what lies between them.
            const std::string_view t = node.text();
            // Also guards the substr below, where size() - 2 would wrap for a shorter text.
            if (t.size() < 2) scad_shape_fault("string without its quotes");
            e.kind = ScadExprKind::Str;
            e.text = arena.add_text(scad_string_value(t.substr(1, t.size() - 2)));
            return arena.add(e);
        }
        default:
            scad_shape_fault("not an expression node");
    }
}

ScadElementId build_scad_list_element(ScadArena& arena, const ScadParseNode& list_item) {
    // A plain expression item stands for its list_item node (the grammar passes it through).
    const ScadParseNode inner =
        scad_rule_of(list_item) == R::list_item ? scad_only_child(list_item) : list_item;
    ScadListElement el;
    // List items that are no comprehension are wrapped as well, nested lists included, so a list
    // holds elements and not bare expressions.
    if (scad_rule_of(inner) != R::comprehension) {
        el.kind = ScadElementKind::Expr;
        el.expr = build_scad_expr(arena, inner);
        return finish(arena, el, list_item.start());
    }
    ScadParseNode c = scad_only_child(inner);
    while (scad_rule_of(c) == R::comprehension) c = scad_only_child(c);  // in parentheses
    ScadParseChildren kids(c);
    switch (scad_rule_of(c)) {
        case R::for_comprehension:
        case R::let_comprehension:
            el.kind = scad_rule_of(c) == R::for_comprehension ? ScadElementKind::For
                                                              : ScadElementKind::Let;
            el.bindings = build_scad_optional_bindings(arena, kids);
            // The body comes back through this function, so clauses nest: "[for (i = v) if (i > 0)
            // i]" gives a For whose body is an If whose body is the Expr i.
            el.body = build_scad_list_element(arena, kids.take());
            break;
        case R::if_comprehension:
            el.kind = ScadElementKind::If;
            el.expr = build_scad_expr(arena, kids.take());
            el.body = build_scad_list_element(arena, kids.take());
            // Without an else branch other stays at kScadNone, which finish skips.
            if (!kids.done()) el.other = build_scad_list_element(arena, kids.take());
            break;
        case R::each_comprehension:
            el.kind = ScadElementKind::Each;
            el.body = build_scad_list_element(arena, kids.take());
            break;
        default:
            scad_shape_fault("unknown comprehension");
    }
    return finish(arena, el, list_item.start());
}

ScadRun build_scad_arguments(ScadArena& arena, const ScadParseNode& arguments) {
    std::vector<ScadArgument> out;
    out.reserve(arguments.child_count());
    for (const ScadParseNode argument : arguments.children()) {
        const ScadParseNode inner = scad_only_child(argument);
        ScadArgument a;
        // A positional argument keeps named false and gets no name, so readers must test named
        // first. Arguments stay in source order, and repeated names are not looked for here.
        if (scad_rule_of(inner) == R::named_argument) {
            ScadParseChildren kids(inner);
            a.named = true;
            a.name = arena.add_text(kids.take().text());
            a.value = build_scad_expr(arena, kids.take());
        } else {
            a.value = build_scad_expr(arena, inner);
        }
        out.push_back(a);
    }
    return arena.add_arguments(out);
}

ScadRun build_scad_bindings(ScadArena& arena, const ScadParseNode& bindings) {
    if (scad_rule_of(bindings) != R::bindings) scad_shape_fault("bindings expected");
    // Source order is kept and a name bound twice is stored twice.
    std::vector<ScadBinding> out;
    out.reserve(bindings.child_count());
    for (const ScadParseNode binding : bindings.children()) {
        ScadParseChildren kids(binding);
        ScadBinding b;
        b.name = arena.add_text(kids.take().text());
        b.value = build_scad_expr(arena, kids.take());
        out.push_back(b);
    }
    return arena.add_bindings(out);
}

ScadRun build_scad_optional_bindings(ScadArena& arena, ScadParseChildren& rest) {
    // The cursor is taken by reference and moves only when the next child really is the list.
    // Otherwise it stays put, so that the caller's next take yields the body. The argument and
    // parameter helpers below work the same way.
    if (rest.done() || scad_rule_of(rest.peek()) != R::bindings) return {};
    return build_scad_bindings(arena, rest.take());
}

ScadRun build_scad_call_arguments(ScadArena& arena, ScadParseChildren& rest) {
    if (rest.done() || scad_rule_of(rest.peek()) != R::arguments) return {};
    return build_scad_arguments(arena, rest.take());
}

ScadRun build_scad_parameter_list(ScadArena& arena, ScadParseChildren& rest) {
    if (rest.done() || scad_rule_of(rest.peek()) != R::parameters) return {};
    const ScadParseNode parameters = rest.take();
    std::vector<ScadParameter> out;
    out.reserve(parameters.child_count());
    for (const ScadParseNode parameter : parameters.children()) {
        ScadParseChildren kids(parameter);
        ScadParameter p;
        p.name = arena.add_text(kids.take().text());
        // A parameter without a default keeps kScadNone here, which tells it apart from one whose
        // default is written as undef.
        if (!kids.done()) p.default_value = build_scad_expr(arena, kids.take());
        out.push_back(p);
    }
    return arena.add_parameters(out);
}

}  // namespace quillmont::openscad
