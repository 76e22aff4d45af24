#pragma once
// The syntax tree of OpenSCAD sources, kept in one arena: nodes are small records in a few
// arrays and refer to their children by index, texts live in one character pool, and every
// list is a contiguous run of one array. A tree holds no source positions; parentheses leave
// no node. Several sources may share an arena (the source set splices include files).

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont::openscad {

using ScadExprId = std::uint32_t;
using ScadStatementId = std::uint32_t;
using ScadElementId = std::uint32_t;
inline constexpr std::uint32_t kScadNone = std::numeric_limits<std::uint32_t>::max();

// A text of the pool.
struct ScadText {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// A run of one of the arena's arrays.
struct ScadRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

enum class ScadBinaryOp : std::uint8_t {
    Or,
    And,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow
};
enum class ScadUnaryOp : std::uint8_t { Not, Negate, Plus };
enum class ScadModifier : std::uint8_t { Disable, Root, Debug, Background };

enum class ScadExprKind : std::uint8_t {
    Number,
    Str,
    Bool,
    Undef,
    Variable,
    Unary,
    Binary,
    Ternary,
    List,
    Range,
    Index,
    Member,
    Call,
    Let,
    Assert,
    Echo,
    FunctionLiteral,
};

// One expression. Which fields mean what, by kind:
//   Number: number.  Str, Variable: text.  Bool: flag.  Unary: op, a (operand).
//   Binary: op, a (left), b (right).  Ternary: a (condition), b (then), c (else).
//   List: run (elements).  Range: a (start), b (step or kScadNone), c (end).
//   Index: a (base), b (index).  Member: a (base), text (name).
//   Call: a (callee), run (arguments).  Let: run (bindings), a (body).
//   Assert, Echo: run (arguments), a (body or kScadNone).
//   FunctionLiteral: run (parameters), a (body).
struct ScadExpr {
    ScadExprKind kind = ScadExprKind::Undef;
    std::uint8_t op = 0;      // ScadUnaryOp, ScadBinaryOp, or the Bool value
    std::uint16_t depth = 1;  // levels of the subtree, this node included
    ScadExprId a = kScadNone;
    ScadExprId b = kScadNone;
    ScadExprId c = kScadNone;
    ScadText text;
    ScadRun run;
    double number = 0;

    ScadBinaryOp binary_op() const { return static_cast<ScadBinaryOp>(op); }
    ScadUnaryOp unary_op() const { return static_cast<ScadUnaryOp>(op); }
};

enum class ScadElementKind : std::uint8_t { Expr, For, If, Let, Each };

// One list element. Expr: expr.  For, Let: bindings, body.  If: expr (condition), body (then),
// other (else or kScadNone).  Each: body.
struct ScadListElement {
    ScadElementKind kind = ScadElementKind::Expr;
    std::uint16_t depth = 1;
    ScadExprId expr = kScadNone;
    ScadRun bindings;
    ScadElementId body = kScadNone;
    ScadElementId other = kScadNone;
};

struct ScadArgument {
    bool named = false;
    ScadText name;
    ScadExprId value = kScadNone;
};

struct ScadBinding {
    ScadText name;
    ScadExprId value = kScadNone;
};

struct ScadParameter {
    ScadText name;
    ScadExprId default_value = kScadNone;  // kScadNone when written without a default
};

enum class ScadStatementKind : std::uint8_t {
    Empty,
    Block,
    Include,
    Use,
    Assignment,
    ModuleDefinition,
    FunctionDefinition,
    Instantiation,
};

enum class ScadInstantiationKind : std::uint8_t { ModuleCall, If, For, IntersectionFor, Let };

// One statement. By kind:
//   Block: run (statements).  Include, Use: text (path).  Assignment: text (name), expr.
//   ModuleDefinition: text (name), run (parameters), body.
//   FunctionDefinition: text (name), run (parameters), expr (body).
//   Instantiation: modifiers, instantiation, and by that kind:
//     ModuleCall: text (name), run (arguments), body (child).
//     If: expr (condition), body (then), other (else or kScadNone).
//     For, IntersectionFor, Let: run (bindings), body.
struct ScadStatement {
    ScadStatementKind kind = ScadStatementKind::Empty;
    ScadInstantiationKind instantiation = ScadInstantiationKind::ModuleCall;
    ScadText text;
    ScadRun run;
    ScadRun modifiers;
    ScadExprId expr = kScadNone;
    ScadStatementId body = kScadNone;
    ScadStatementId other = kScadNone;
};

class ScadArena {
public:
    const ScadExpr& expr(ScadExprId id) const { return exprs_[id]; }
    const ScadStatement& statement(ScadStatementId id) const { return statements_[id]; }
    const ScadListElement& element(ScadElementId id) const { return elements_[id]; }
    std::string_view text(ScadText t) const {
        return std::string_view(chars_).substr(t.offset, t.size);
    }

    // The runs of the nodes above.
    std::span<const ScadElementId> elements(ScadRun run) const { return slice(element_ids_, run); }
    std::span<const ScadStatementId> statements(ScadRun run) const {
        return slice(statement_ids_, run);
    }
    std::span<const ScadArgument> arguments(ScadRun run) const { return slice(arguments_, run); }
    std::span<const ScadBinding> bindings(ScadRun run) const { return slice(bindings_, run); }
    std::span<const ScadParameter> parameters(ScadRun run) const { return slice(parameters_, run); }
    std::span<const ScadModifier> modifiers(ScadRun run) const { return slice(modifiers_, run); }

    // Building.
    ScadExprId add(const ScadExpr& e);
    ScadStatementId add(const ScadStatement& s);
    ScadElementId add(const ScadListElement& e);
    ScadText add_text(std::string_view text);
    ScadRun add_elements(std::span<const ScadElementId> ids);
    ScadRun add_statements(std::span<const ScadStatementId> ids);
    ScadRun add_arguments(std::span<const ScadArgument> items);
    ScadRun add_bindings(std::span<const ScadBinding> items);
    ScadRun add_parameters(std::span<const ScadParameter> items);
    ScadRun add_modifiers(std::span<const ScadModifier> items);

    // Bytes held, for the limits of the source set and the benchmark.
    std::size_t bytes() const;

    // What a failed build takes back.
    struct Mark {
        std::size_t sizes[10];
    };
    Mark mark() const;
    void rollback(const Mark& mark);

private:
    template <class T>
    static std::span<const T> slice(const std::vector<T>& v, ScadRun run) {
        return std::span<const T>(v).subspan(run.first, run.count);
    }

    std::vector<ScadExpr> exprs_;
    std::vector<ScadStatement> statements_;
    std::vector<ScadListElement> elements_;
    std::vector<ScadElementId> element_ids_;
    std::vector<ScadStatementId> statement_ids_;
    std::vector<ScadArgument> arguments_;
    std::vector<ScadBinding> bindings_;
    std::vector<ScadParameter> parameters_;
    std::vector<ScadModifier> modifiers_;
    std::string chars_;
};

}  // namespace quillmont::openscad
