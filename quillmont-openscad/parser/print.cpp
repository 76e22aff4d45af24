#include "quillmont-openscad/parser/print.hpp"

#include <fmt/format.h>

namespace quillmont::openscad {

namespace {

constexpr const char* kBinary[] = {"||", "&&", "==", "!=", "<", "<=", ">",
                                   ">=", "+",  "-",  "*",  "/", "%",  "^"};
constexpr const char* kUnary[] = {"!", "-", "+"};
constexpr char kModifier[] = {'*', '!', '#', '%'};

class Printer {
public:
    explicit Printer(const ScadArena& arena) : a_(arena) {}

    void expr(ScadExprId id) {
        const ScadExpr& e = a_.expr(id);
        switch (e.kind) {
            case ScadExprKind::Number:
                out_ += fmt::format("{}", e.number);
                break;
            case ScadExprKind::Str:
                quoted(a_.text(e.text));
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
                out_ += "(";
                out_ += kUnary[e.op];
                expr(e.a);
                out_ += ")";
                break;
            case ScadExprKind::Binary:
                out_ += "(";
                expr(e.a);
                out_ += fmt::format(" {} ", kBinary[e.op]);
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
                    element(el);
                }
                out_ += "]";
                break;
            }
            case ScadExprKind::Range:
                out_ += "[";
                expr(e.a);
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
                expr(e.a);
                arguments(e.run);
                break;
            case ScadExprKind::Let:
                out_ += "let";
                bindings(e.run);
                out_ += " ";
                expr(e.a);
                break;
            case ScadExprKind::Assert:
            case ScadExprKind::Echo:
                out_ += e.kind == ScadExprKind::Assert ? "assert" : "echo";
                arguments(e.run);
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

    void element(ScadElementId id) {
        const ScadListElement& el = a_.element(id);
        switch (el.kind) {
            case ScadElementKind::Expr:
                expr(el.expr);
                break;
            case ScadElementKind::For:
            case ScadElementKind::Let:
                out_ += el.kind == ScadElementKind::For ? "for" : "let";
                bindings(el.bindings);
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
                statement(s.body, depth + 1);
                break;
            case ScadStatementKind::FunctionDefinition:
                out_ += "function ";
                out_ += a_.text(s.text);
                parameters(s.run);
                out_ += " = ";
                expr(s.expr);
                out_ += ";\n";
                break;
            case ScadStatementKind::Instantiation:
                for (const ScadModifier m : a_.modifiers(s.modifiers)) {
                    out_ += kModifier[static_cast<int>(m)];
                }
                instantiation(s, depth);
                break;
        }
    }

    std::string take() { return std::move(out_); }

private:
    void instantiation(const ScadStatement& s, int depth) {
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
                bindings(s.run);
                break;
            case ScadInstantiationKind::IntersectionFor:
                out_ += "intersection_for";
                bindings(s.run);
                break;
            case ScadInstantiationKind::Let:
                out_ += "let";
                bindings(s.run);
                break;
        }
        out_ += "\n";
        statement(s.body, depth + 1);
        if (s.other != kScadNone) {
            indent(depth);
            out_ += "else\n";
            statement(s.other, depth + 1);
        }
    }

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

    void bindings(ScadRun run) {
        out_ += "(";
        bool first = true;
        for (const ScadBinding& b : a_.bindings(run)) {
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
            if (p.default_value != kScadNone) {
                out_ += " = ";
                expr(p.default_value);
            }
        }
        out_ += ")";
    }

    void quoted(std::string_view t) {
        out_ += '"';
        for (const char c : t) {
            if (c == '"' || c == '\\') out_ += '\\';
            out_ += c;
        }
        out_ += '"';
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

    const ScadArena& a_;
    std::string out_;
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
