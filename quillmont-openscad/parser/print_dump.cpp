// The tree in the reference reader's dump layout: each scope lists its function definitions,
// then its module definitions, then its assignments (one per name, at the place of the first,
// holding the last value), then its instantiations; blocks open into the enclosing scope, empty
// statements and disabled instantiations vanish, and modifiers other than "*" are not written.
// Binary operators and conditions are parenthesised, prefix operators are not.

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "quillmont-openscad/parser/expr_writer.hpp"
#include "quillmont-openscad/parser/print.hpp"

namespace quillmont::openscad {

namespace {

// Six significant digits, trailing zeros dropped, exponent form below 1e-5 and from 1e6 up.
std::string dump_number(double v) {
    // Special values leave first, because the steps below need a finite number with a meaningful
    // decimal exponent.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Negative zero compares equal to 0, so only signbit can tell the two apart.
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    char buf[64];
    // Rounds to six digits before the exponent is read, so the choice of form sees the rounded
    // value: 999999.7 becomes "1.00000e+06" and is written "1e+6", not "1000000".
    std::snprintf(buf, sizeof buf, "%.5e", v);
    std::string_view s(buf);
    const std::size_t epos = s.find('e');
    const int exponent = std::atoi(buf + epos + 1);
    if (exponent < -5 || exponent >= 6) {
        std::string mant(s.substr(0, epos));
        while (mant.back() == '0') mant.pop_back();
        if (mant.back() == '.') mant.pop_back();
        // The exponent is put together by hand to leave out padding: 1.5e-7 comes out as "1.5e-7",
        // where printf would give "1.50000e-07".
        return mant + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    }
    // 5 - exponent decimals make six significant digits: 123.456 has exponent 2 and gets three
    // decimals; 0.1 has exponent -1, gets six and then loses its zeros. At exponent 5 no decimals
    // are left.
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, 5 - exponent), v);
    std::string out(buf);
    // Without a point the zeros carry value: 100000 is printed with no decimals and has to keep
    // all of them.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

// Works in two steps, since the output order differs from the source order: gather sorts the
// statements of a scope by kind, then print_scope writes them. Module bodies and children of
// instantiations go through the same two steps as scopes of their own.
class Dumper : public ScadExprWriter<Dumper> {
public:
    explicit Dumper(const ScadArena& arena) : ScadExprWriter(arena) {}

    // The statements of one scope, blocks opened.
    struct Scope {
        std::vector<ScadStatementId> functions, modules, assignments, children;
        std::vector<ScadStatementId> all_assignments;  // every one, for the last value
        // Leaves out all_assignments, so "a = 1; a = 2;" counts as one statement when child_scope
        // picks its form.
        std::size_t size() const {
            return functions.size() + modules.size() + assignments.size() + children.size();
        }
    };

    Scope scope_of(std::span<const ScadStatementId> statements) const {
        Scope s;
        gather(statements, s);
        return s;
    }
    // The span covers just the parameter, which is enough because the Scope keeps copies of the
    // ids. If the statement is a block, its contents become the scope.
    Scope scope_of_one(ScadStatementId id) const { return scope_of({&id, 1}); }

    // inlined reaches only the instantiations; the other kinds write the indent in either case.
    void print_scope(const Scope& s, const std::string& indent, bool inlined) {
        for (const ScadStatementId f : s.functions) function(a_.statement(f), indent);
        for (const ScadStatementId m : s.modules) module(a_.statement(m), indent);
        for (const ScadStatementId as : s.assignments) {
            const ScadStatement& st = a_.statement(as);
            out_ += indent;
            out_ += a_.text(st.text);
            out_ += " = ";
            // For "a = 1; b = 2; a = 3;" this prints a = 3 and then b = 2.
            expr(last_value(s, st));
            out_ += ";\n";
        }
        for (const ScadStatementId c : s.children) instantiation(a_.statement(c), indent, inlined);
    }

    void number(double v) { out_ += dump_number(v); }

    // Prefix operators without brackets; a unary plus is dropped.
    void unary(const ScadExpr& e) {
        if (e.unary_op() == ScadUnaryOp::Not) out_ += "!";
        if (e.unary_op() == ScadUnaryOp::Negate) out_ += "-";
        expr(e.a);
    }

    // A callee other than a plain name is bracketed.
    void callee(ScadExprId id) {
        if (a_.expr(id).kind == ScadExprKind::Variable) {
            expr(id);
        } else {
            out_ += "(";
            expr(id);
            out_ += ")";
        }
    }

private:
    friend class ScadExprWriter<Dumper>;

    void gather(std::span<const ScadStatementId> statements, Scope& s) const {
        for (const ScadStatementId id : statements) {
            const ScadStatement& st = a_.statement(id);
            switch (st.kind) {
                case ScadStatementKind::Block:
                    // The same Scope is passed on, so a name assigned both inside and outside the
                    // block ends up as one assignment.
                    gather(a_.statements(st.run), s);
                    break;
                case ScadStatementKind::FunctionDefinition:
                    s.functions.push_back(id);
                    break;
                case ScadStatementKind::ModuleDefinition:
                    s.modules.push_back(id);
                    break;
                case ScadStatementKind::Assignment: {
                    bool seen = false;
                    for (const ScadStatementId o : s.assignments)
                        seen = seen || a_.text(a_.statement(o).text) == a_.text(st.text);
                    if (!seen) s.assignments.push_back(id);
                    s.all_assignments.push_back(id);
                    break;
                }
                case ScadStatementKind::Instantiation: {
                    bool disabled = false;
                    for (const ScadModifier m : a_.modifiers(st.modifiers))
                        disabled = disabled || m == ScadModifier::Disable;
                    // What hangs below a disabled instantiation goes with it, because the scope of
                    // a body is gathered only when its instantiation is printed.
                    if (!disabled) s.children.push_back(id);
                    break;
                }
                default:
                    break;  // empty statements, include and use
            }
        }
    }

    ScadExprId last_value(const Scope& s, const ScadStatement& first) const {
        ScadExprId v = first.expr;
        for (const ScadStatementId o : s.all_assignments) {
            // There is no early exit: the list is in source order, so the last match wins.
            if (a_.text(a_.statement(o).text) == a_.text(first.text)) v = a_.statement(o).expr;
        }
        return v;
    }

    void function(const ScadStatement& st, const std::string& indent) {
        out_ += indent;
        function_definition(st);
    }

    void module(const ScadStatement& st, const std::string& indent) {
        out_ += indent;
        out_ += "module ";
        out_ += a_.text(st.text);
        parameters(st.run);
        out_ += " {\n";
        // The body is opened between braces whatever its size, so "module m() cube(1);" and
        // "module m() { cube(1); }" print alike.
        print_scope(scope_of_one(st.body), indent + "\t", false);
        out_ += indent;
        out_ += "}\n";
    }

    // name(arguments), then the child scope: ";" when empty, inline when it holds one
    // statement, braced otherwise.
    void instantiation(const ScadStatement& st, const std::string& indent, bool inlined) {
        // When inlined, child_scope has already written the space that separates it from its
        // parent.
        if (!inlined) out_ += indent;
        instantiation_head(st);
        // The indent is not deepened here, so a chain of single children stays on one line, and a
        // braced scope at its end closes at the indent where that line began.
        child_scope(scope_of_one(st.body), indent);
        if (st.instantiation == ScadInstantiationKind::If && st.other != kScadNone) {
            const Scope other = scope_of_one(st.other);
            out_ += indent;
            out_ += "else";
            child_scope(other, indent);
        }
    }

    void child_scope(const Scope& s, const std::string& indent) {
        if (s.size() == 0) {
            out_ += ";\n";
        } else if (s.size() == 1) {
            out_ += " ";
            print_scope(s, indent, true);
        } else {
            out_ += " {\n";
            print_scope(s, indent + "\t", false);
            out_ += indent;
            out_ += "}\n";
        }
    }

    void element(ScadElementId id) {
        const ScadListElement& el = a_.element(id);
        switch (el.kind) {
            case ScadElementKind::Expr:
                expr(el.expr);
                break;
            case ScadElementKind::For: {
                // One binding per level, as nested loops.
                const auto all = a_.bindings(el.bindings);
                // "for(i = a, j = b) x" becomes a loop over i around a loop over j, and one ")"
                // per binding closes them after the body. With no bindings the body stands alone.
                for (std::size_t i = 0; i < all.size(); ++i) {
                    out_ += "for";
                    bindings(all.subspan(i, 1));
                    out_ += " (";
                }
                element(el.body);
                out_.append(all.size(), ')');
                break;
            }
            case ScadElementKind::Let:
                out_ += "let";
                bindings(a_.bindings(el.bindings));
                // Only a plain expression may follow bare; a nested for, if, let or each is put in
                // parentheses.
                if (a_.element(el.body).kind == ScadElementKind::Expr) {
                    out_ += " ";
                    element(el.body);
                } else {
                    out_ += " (";
                    element(el.body);
                    out_ += ")";
                }
                break;
            case ScadElementKind::If:
                out_ += "if(";
                expr(el.expr);
                out_ += ") (";
                element(el.body);
                out_ += ")";
                if (el.other != kScadNone) {
                    out_ += " else (";
                    element(el.other);
                    out_ += ")";
                }
                break;
            case ScadElementKind::Each:
                out_ += "each (";
                element(el.body);
                out_ += ")";
                break;
        }
    }

    void quoted(std::string_view t) {
        out_ += '"';
        for (const char c : t) {
            // Tabs and line ends are escaped as well as quotes and backslashes, so a line break
            // inside a string does not break the line structure of the dump.
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                default:
                    out_ += c;
            }
        }
        out_ += '"';
    }
};

}  // namespace

std::string print_scad_dump(const ScadArena& arena, std::span<const ScadStatementId> statements) {
    Dumper d(arena);
    // The file is treated as a scope like the others, so blocks at its top level are opened too;
    // no statements give an empty string.
    d.print_scope(d.scope_of(statements), "", false);
    return d.take();
}

}  // namespace quillmont::openscad
