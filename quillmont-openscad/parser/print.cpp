/*
 * Writes a syntax tree back as text in which grouping is explicit. Printer supplies the parts that
 * differ between writers, such as numbers, prefix operators, callees and list elements, while its
 * base ScadExprWriter holds the shared expression writing and calls back into them. Output is
 * appended to out_, and the two functions at the end make a new Printer per call and take the
 * finished string.
 */
#include "quillmont-openscad/parser/print.hpp"

#include <fmt/format.h>

#include "quillmont-openscad/parser/expr_writer.hpp"

namespace quillmont::openscad {

namespace {

// Indexed by the operator number stored in the expression, so the order has to follow that
// numbering; kModifier depends on the order of ScadModifier in the same way.
constexpr const char* kUnary[] = {"!", "-", "+"};
constexpr char kModifier[] = {'*', '!', '#', '%'};

class Printer : public ScadExprWriter<Printer> {
public:
    explicit Printer(const ScadArena& arena) : ScadExprWriter(arena) {}

    // The default form of fmt is the shortest text that reads back as the same double, so 0.1
    // stays "0.1" and unequal finite values print differently.
    void number(double v) { out_ += fmt::format("{}", v); }

    void unary(const ScadExpr& e) {
        out_ += "(";
        out_ += kUnary[e.op];
        expr(e.a);
        out_ += ")";
    }

    void callee(ScadExprId id) { expr(id); }

    void element(ScadElementId id) {
        const ScadListElement& el = a_.element(id);
        switch (el.kind) {
            case ScadElementKind::Expr:
                expr(el.expr);
                break;
            case ScadElementKind::For:
            case ScadElementKind::Let:
                out_ += el.kind == ScadElementKind::For ? "for" : "let";
                bindings(a_.bindings(el.bindings));
                out_ += " ";
                element(el.body);
                break;
            case ScadElementKind::If:
                out_ += "if(";
                expr(el.expr);
                out_ += ") ";
                element(el.body);
                if (el.other != kScadNone) {
                    out_ += " else ";
                    element(el.other);
                }
                break;
            case ScadElementKind::Each:
                out_ += "each ";
                element(el.body);
                break;
        }
    }

    // A statement writes its own indent first and ends its own line, so nested calls need no
    // separators between them.
    void statement(ScadStatementId id, int depth) {
        const ScadStatement& s = a_.statement(id);
        indent(depth);
        switch (s.kind) {
            case ScadStatementKind::Empty:
                out_ += ";\n";
                break;
            case ScadStatementKind::Block:
                out_ += "{\n";
                for (const ScadStatementId c : a_.statements(s.run)) statement(c, depth + 1);
                indent(depth);
                out_ += "}\n";
                break;
            case ScadStatementKind::Include:
            case ScadStatementKind::Use:
                out_ += fmt::format("{} <{}>\n",
                                    s.kind == ScadStatementKind::Include ? "include" : "use",
                                    a_.text(s.text));
                break;
            case ScadStatementKind::Assignment:
                out_ += a_.text(s.text);
                out_ += " = ";
                expr(s.expr);
                out_ += ";\n";
                break;
            case ScadStatementKind::ModuleDefinition:
                out_ += "module ";
                out_ += a_.text(s.text);
                parameters(s.run);
                out_ += "\n";
                // The body goes on its own line one level deeper, even when it is a block.
                statement(s.body, depth + 1);
                break;
            case ScadStatementKind::FunctionDefinition:
                function_definition(s);
                break;
            case ScadStatementKind::Instantiation:
                for (const ScadModifier m : a_.modifiers(s.modifiers)) {
                    out_ += kModifier[static_cast<int>(m)];
                }
                instantiation(s, depth);
                break;
        }
    }

private:
    // Lets the base reach quoted, which is private here.
    friend class ScadExprWriter<Printer>;

    void instantiation(const ScadStatement& s, int depth) {
        instantiation_head(s);
        out_ += "\n";
        // Printed without a test for kScadNone, unlike the else branch, so an instantiation has to
        // have a body. An Empty one gives an indented ";" on the next line.
        statement(s.body, depth + 1);
        if (s.other != kScadNone) {
            indent(depth);
            out_ += "else\n";
            statement(s.other, depth + 1);
        }
    }

    void quoted(std::string_view t) {
        out_ += '"';
        for (const char c : t) {
            // Quote and backslash are the only characters escaped; a line break in the string goes
            // out as it is.
            if (c == '"' || c == '\\') out_ += '\\';
            out_ += c;
        }
        out_ += '"';
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }
};

}  // namespace

std::string print_scad_expr(const ScadArena& arena, ScadExprId id) {
    Printer p(arena);
    p.expr(id);
    return p.take();
}

std::string print_scad_statement(const ScadArena& arena, ScadStatementId id) {
    Printer p(arena);
    p.statement(id, 0);
    return p.take();
}

}  // namespace quillmont::openscad
