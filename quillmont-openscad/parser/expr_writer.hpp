/*
 * Turns expressions of the syntax tree back into text with a recursive walk that appends to a
 * single string. The walk is a base class template that calls its derived printer, without virtual
 * functions, wherever output styles differ, and the printer can call back into the shared parts.
 * The arena is only read, and text comes out in the order of the calls because they all write to
 * the same buffer. Once the walk is done, take moves the finished string out.
 */
#pragma once
// The expression walk both tree printers share: each printer supplies how it writes numbers,
// strings, prefix operators, callees and list elements, and inherits the rest, with the heads
// of instantiations and function definitions.

#include <span>
#include <string>
#include <string_view>

#include "quillmont-openscad/parser/syntax_tree.hpp"

namespace quillmont::openscad {

// Indexed by the numeric value of ScadBinaryOp, so the entries must stand in the order of its
// enumerators. A new operator needs its text in the matching slot.
inline constexpr const char* kScadBinaryText[] = {"||", "&&", "==", "!=", "<", "<=", ">",
                                                  ">=", "+",  "-",  "*",  "/", "%",  "^"};

// Printer must derive from ScadExprWriter<Printer> and provide number, quoted, unary, callee and
// element, reachable from this base. They are looked up at compile time, so a missing one shows up
// as a compile error once the walk is instantiated.
template <class Printer>
class ScadExprWriter {
public:
    // Keeps a reference, so the arena must outlive the writer.
    explicit ScadExprWriter(const ScadArena& arena) : a_(arena) {}

    void expr(ScadExprId id) {
        const ScadExpr& e = a_.expr(id);
        switch (e.kind) {
            case ScadExprKind::Number:
                self().number(e.number);
                break;
            case ScadExprKind::Str:
                self().quoted(a_.text(e.text));
                break;
            case ScadExprKind::Bool:
                out_ += e.op != 0 ? "true" : "false";
                break;
            case ScadExprKind::Undef:
                out_ += "undef";
                break;
            case ScadExprKind::Variable:
                out_ += a_.text(e.text);
                break;
            case ScadExprKind::Unary:
                self().unary(e);
                break;
            case ScadExprKind::Binary:
                // Binary and ternary expressions get their parentheses whether or not precedence
                // needs them, so the nesting can be read from the text: "1 + 2 * 3" comes out as
                // "(1 + (2 * 3))".
                out_ += "(";
                expr(e.a);
                out_ += " ";
                out_ += kScadBinaryText[e.op];
                out_ += " ";
                expr(e.b);
                out_ += ")";
                break;
            case ScadExprKind::Ternary:
                out_ += "(";
                expr(e.a);
                out_ += " ? ";
                expr(e.b);
                out_ += " : ";
                expr(e.c);
                out_ += ")";
                break;
            case ScadExprKind::List: {
                out_ += "[";
                bool first = true;
                for (const ScadElementId el : a_.elements(e.run)) {
                    if (!first) out_ += ", ";
                    first = false;
                    self().element(el);
                }
                out_ += "]";
                break;
            }
            case ScadExprKind::Range:
                out_ += "[";
                expr(e.a);
                // The step is optional. With a = 0 and c = 10 the text is "[0 : 10]", and with b =
                // 2 it is "[0 : 2 : 10]".
                if (e.b != kScadNone) {
                    out_ += " : ";
                    expr(e.b);
                }
                out_ += " : ";
                expr(e.c);
                out_ += "]";
                break;
            case ScadExprKind::Index:
                expr(e.a);
                out_ += "[";
                expr(e.b);
                out_ += "]";
                break;
            case ScadExprKind::Member:
                expr(e.a);
                out_ += ".";
                out_ += a_.text(e.text);
                break;
            case ScadExprKind::Call:
                // The callee can be any expression, so the printer decides how to write it, for
                // instance whether to wrap it.
                self().callee(e.a);
                arguments(e.run);
                break;
            case ScadExprKind::Let:
                out_ += "let";
                bindings(a_.bindings(e.run));
                out_ += " ";
                expr(e.a);
                break;
            case ScadExprKind::Assert:
            case ScadExprKind::Echo:
                out_ += e.kind == ScadExprKind::Assert ? "assert" : "echo";
                arguments(e.run);
                // Unlike let and function literals, these two may have no body, and kScadNone must
                // not be passed to expr.
                if (e.a != kScadNone) {
                    out_ += " ";
                    expr(e.a);
                }
                break;
            case ScadExprKind::FunctionLiteral:
                out_ += "function";
                parameters(e.run);
                out_ += " ";
                expr(e.a);
                break;
        }
    }

    // Moves the buffer out, so call it last; what out_ holds afterwards is not specified.
    std::string take() { return std::move(out_); }

protected:
    // Writes the parentheses even for an empty run, so a call without arguments still reads as
    // "f()".
    void arguments(ScadRun run) {
        out_ += "(";
        bool first = true;
        for (const ScadArgument& a : a_.arguments(run)) {
            if (!first) out_ += ", ";
            first = false;
            if (a.named) {
                out_ += a_.text(a.name);
                out_ += " = ";
            }
            expr(a.value);
        }
        out_ += ")";
    }

    // Takes the items already looked up in the arena, while arguments and parameters take a run
    // and look it up themselves.
    void bindings(std::span<const ScadBinding> items) {
        out_ += "(";
        bool first = true;
        for (const ScadBinding& b : items) {
            if (!first) out_ += ", ";
            first = false;
            out_ += a_.text(b.name);
            out_ += " = ";
            expr(b.value);
        }
        out_ += ")";
    }

    void parameters(ScadRun run) {
        out_ += "(";
        bool first = true;
        for (const ScadParameter& p : a_.parameters(run)) {
            if (!first) out_ += ", ";
            first = false;
            out_ += a_.text(p.name);
            // Only a parameter with a default gets the " = " part: "(a, b = 2)".
            if (p.default_value != kScadNone) {
                out_ += " = ";
                expr(p.default_value);
            }
        }
        out_ += ")";
    }

    // The call or the if, for, intersection_for or let head of an instantiation, without its
    // children.
    void instantiation_head(const ScadStatement& s) {
        // Writes neither modifiers nor a closing semicolon, so these are left to the caller along
        // with the children.
        switch (s.instantiation) {
            case ScadInstantiationKind::ModuleCall:
                out_ += a_.text(s.text);
                arguments(s.run);
                break;
            case ScadInstantiationKind::If:
                out_ += "if(";
                expr(s.expr);
                out_ += ")";
                break;
            case ScadInstantiationKind::For:
                out_ += "for";
                bindings(a_.bindings(s.run));
                break;
            case ScadInstantiationKind::IntersectionFor:
                out_ += "intersection_for";
                bindings(a_.bindings(s.run));
                break;
            case ScadInstantiationKind::Let:
                out_ += "let";
                bindings(a_.bindings(s.run));
                break;
        }
    }

    // "function name(parameters) = body;" and a line break.
    void function_definition(const ScadStatement& s) {
        out_ += "function ";
        out_ += a_.text(s.text);
        parameters(s.run);
        out_ += " = ";
        expr(s.expr);
        out_ += ";\n";
    }

    // Protected so that printers can read the same arena and append their own pieces to the same
    // string between the shared ones.
    const ScadArena& a_;
    std::string out_;

private:
    // The cast is valid only because Printer is the class that derives from this one; naming
    // another class as the template argument would make it undefined behaviour.
    Printer& self() { return static_cast<Printer&>(*this); }
};

}  // namespace quillmont::openscad
