// Statements: one builder per statement rule, and the instantiation kinds under them.

#include "quillmont-openscad/parser/build.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::openscad {

namespace {

using R = ScadRule;

// The angle path without the brackets: every "<" at its start and every ">" at its end.
std::string_view directive_path(const ScadParseNode& directive) {
    // Trimming narrows a view and copies nothing; the caller puts the result into the arena.
    std::string_view t = scad_only_child(directive).text();
    while (!t.empty() && t.front() == '<') t.remove_prefix(1);
    while (!t.empty() && t.back() == '>') t.remove_suffix(1);
    return t;
}

// A default-constructed statement is the stored form of an empty one. Both a lone ";" and a module
// call without children get such a node, so the body of a module call refers to a real statement.
ScadStatementId add_empty(ScadArena& arena) {
    return arena.add(ScadStatement{});
}

// Fills s but does not add it; build_instantiation does that once it also has the modifiers.
// Children are taken in grammar order, so the lines of a case cannot be swapped. Nested statements
// are added while s is still being filled and therefore come before it in the arena.
void build_kind(ScadArena& arena, const ScadParseNode& node, ScadStatement& s) {
    ScadParseChildren kids(node);
    switch (scad_rule_of(node)) {
        case R::if_statement:
            s.instantiation = ScadInstantiationKind::If;
            s.expr = build_scad_expr(arena, kids.take());
            s.body = build_scad_statement(arena, kids.take());
            if (!kids.done()) s.other = build_scad_statement(arena, kids.take());
            return;
        case R::for_statement:
        case R::intersection_for_statement:
        case R::let_statement:
            s.instantiation = scad_rule_of(node) == R::for_statement ? ScadInstantiationKind::For
                              : scad_rule_of(node) == R::let_statement
                                  ? ScadInstantiationKind::Let
                                  : ScadInstantiationKind::IntersectionFor;
            // For these three kinds s.run refers to bindings, for a module call to arguments, so
            // instantiation must be known before run is read.
            s.run = build_scad_optional_bindings(arena, kids);
            s.body = build_scad_statement(arena, kids.take());
            return;
        case R::call_statement: {
            s.instantiation = ScadInstantiationKind::ModuleCall;
            s.text = arena.add_text(kids.take().text());
            s.run = build_scad_call_arguments(arena, kids);
            // The node taken here wraps either an empty_statement or a statement. The empty one is
            // handled on the spot because build_scad_statement unwraps one level itself and must
            // be given the statement node, not its content.
            const ScadParseNode child = scad_only_child(kids.take());
            if (scad_rule_of(child) == R::empty_statement) {
                s.body = add_empty(arena);
            } else if (scad_rule_of(child) == R::statement) {
                s.body = build_scad_statement(arena, child);
            } else {
                scad_shape_fault("unknown child of a module call");
            }
            return;
        }
        default:
            scad_shape_fault("unknown instantiation kind");
    }
}

ScadStatementId build_instantiation(ScadArena& arena, const ScadParseNode& node) {
    ScadStatement s;
    s.kind = ScadStatementKind::Instantiation;
    // Kept in source order with repeats: "#%cube();" gives Debug, then Background.
    std::vector<ScadModifier> modifiers;
    bool has_kind = false;
    for (const ScadParseNode c : node.children()) {
        if (scad_rule_of(c) == R::modifier) {
            // Calling front() on an empty view is undefined, so empty text is mapped to a
            // character that matches no case and is ignored.
            switch (c.text().empty() ? '\0' : c.text().front()) {
                case '*':
                    modifiers.push_back(ScadModifier::Disable);
                    break;
                case '!':
                    modifiers.push_back(ScadModifier::Root);
                    break;
                case '#':
                    modifiers.push_back(ScadModifier::Debug);
                    break;
                case '%':
                    modifiers.push_back(ScadModifier::Background);
                    break;
                default:
                    break;
            }
        } else if (scad_rule_of(c) == R::instantiation_kind) {
            build_kind(arena, scad_only_child(c), s);
            has_kind = true;
        }
    }
    // Without this, a node made of modifiers alone would be stored with whatever instantiation
    // kind s started with.
    if (!has_kind) scad_shape_fault("instantiation without its kind");
    s.modifiers = arena.add_modifiers(modifiers);
    return arena.add(s);
}

}  // namespace

// Expects the statement node that wraps the real one and picks the case by the node inside.
// Blocks, module bodies and the children of instantiations come back through here.
ScadStatementId build_scad_statement(ScadArena& arena, const ScadParseNode& statement) {
    const ScadParseNode node = scad_only_child(statement);
    // The meaning of s.run depends on kind: statements for a block, parameters for a module or
    // function definition, arguments or bindings for an instantiation.
    ScadStatement s;
    ScadParseChildren kids(node);
    switch (scad_rule_of(node)) {
        case R::empty_statement:
            return add_empty(arena);
        case R::block: {
            // A nested block stores its own statements while this one is being read, so the ids
            // are collected first and added together at the end.
            std::vector<ScadStatementId> inner;
            inner.reserve(node.child_count());
            for (const ScadParseNode c : node.children())
                inner.push_back(build_scad_statement(arena, c));
            s.kind = ScadStatementKind::Block;
            s.run = arena.add_statements(inner);
            return arena.add(s);
        }
        case R::include_directive:
        case R::use_directive:
            s.kind = scad_rule_of(node) == R::include_directive ? ScadStatementKind::Include
                                                                : ScadStatementKind::Use;
            s.text = arena.add_text(directive_path(node));
            return arena.add(s);
        case R::module_definition:
            s.kind = ScadStatementKind::ModuleDefinition;
            s.text = arena.add_text(kids.take().text());
            // If the definition has no parameters node the cursor does not move, and the next take
            // still finds the body.
            s.run = build_scad_parameter_list(arena, kids);
            s.body = build_scad_statement(arena, kids.take());
            return arena.add(s);
        case R::function_definition:
            s.kind = ScadStatementKind::FunctionDefinition;
            s.text = arena.add_text(kids.take().text());
            s.run = build_scad_parameter_list(arena, kids);
            s.expr = build_scad_expr(arena, kids.take());
            return arena.add(s);
        case R::assignment:
            s.kind = ScadStatementKind::Assignment;
            s.text = arena.add_text(kids.take().text());
            s.expr = build_scad_expr(arena, kids.take());
            return arena.add(s);
        case R::instantiation:
            return build_instantiation(arena, node);
        default:
            scad_shape_fault("unknown statement");
    }
}

}  // namespace quillmont::openscad
