#pragma once
// The node query language: a short filter text such as
//     class == ON_Brep and visible
//     props.Material ~= "steel"
//     has(name ~= bolt) and not within(visible == false)
// cut into tokens (lex_query), parsed by recursive descent into an expression tree whose
// patterns are compiled once (parse_query), and run over the node table of a scene
// (run_query). Parsing depends on the text alone; running reads the node records and nothing
// else, so no geometry is ever derived for a query.
//
// The filter is host input: nesting is bounded (kMaxQueryNesting) so that a deep text cannot
// exhaust the stack, long `or`/`and` chains are evaluated and freed without recursion, and
// patterns go to a linear-time matcher (RE2), so no pattern can make a run hang.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quillmont/scene/scene.hpp"
#include "quillmont/unicode_lower.hpp"

namespace re2 {
class RE2;
}

namespace quillmont::query {

struct QueryToken {
    enum class Kind : std::uint8_t {
        Word,
        String,
        Number,
        Eq,
        Ne,
        Lt,
        Le,
        Gt,
        Ge,
        Match,
        LParen,
        RParen,
        Comma,
        Dot
    };
    Kind kind = Kind::Word;
    std::string text;     // the word as written, or the string unescaped
    double number = 0.0;  // Number only
    std::size_t start = 0;
    std::size_t length = 0;  // in bytes; a string counts both quotes
};

// What went wrong and where: start is the byte offset of the offending token, or the input's
// length when the input ended too early; length is 0 at the end of input.
struct QueryError {
    std::string message;
    std::size_t start = 0;
    std::size_t length = 0;
};

// The message followed by " (at byte N)".
std::string render_query_error(const QueryError& error);

struct QueryValue {
    struct Text {
        std::string value;
    };
    struct Number {
        double value = 0.0;
    };
    struct Boolean {
        bool value = false;
    };
    std::variant<Text, Number, Boolean> kind;
};

enum class NodeField : std::uint8_t {
    Class = 0,
    Name = 1,
    Id = 2,
    Visible = 3,
    Geometry = 4,
    Index = 5,
    Depth = 6,
    Children = 7,
    Instanced = 8,
};

// The lower-case name of the field.
std::string_view node_field_name(NodeField field);
bool node_field_is_numeric(NodeField field);
bool node_field_is_boolean(NodeField field);

struct QueryField {
    struct Property {
        std::string name;
    };
    struct AnyProperty {};
    std::variant<NodeField, Property, AnyProperty> kind;
};

enum class CompareOp : std::uint8_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5 };

struct QueryTest {
    struct Exists {};
    struct Compare {
        QueryValue value;
        CompareOp op = CompareOp::Eq;
    };
    struct In {
        std::vector<QueryValue> values;  // never empty
    };
    struct Match {
        std::size_t pattern = 0;  // into NodeQuery::patterns
    };
    std::variant<Exists, Compare, In, Match> kind;
};

enum class RelationKind : std::uint8_t {
    Within = 0,
    ChildOf = 1,
    Has = 2,
    HasChild = 3,
    InstanceOf = 4,
    InstancedBy = 5,
};

struct QueryExpr {
    struct Or {
        std::unique_ptr<QueryExpr> left;
        std::unique_ptr<QueryExpr> right;
    };
    struct And {
        std::unique_ptr<QueryExpr> left;
        std::unique_ptr<QueryExpr> right;
    };
    struct Not {
        std::unique_ptr<QueryExpr> operand;
    };
    struct Literal {
        bool value = false;
    };
    struct Relation {
        RelationKind relation = RelationKind::Within;
        std::unique_ptr<QueryExpr> inner;
        // Its truth table in NodeQuery::relations; a relation nested in `inner` has a smaller one.
        std::size_t table = 0;
    };
    struct Test {
        QueryField field;
        QueryTest test;
    };
    std::variant<Or, And, Not, Literal, Relation, Test> kind;

    explicit QueryExpr(decltype(kind) k) : kind(std::move(k)) {}
    QueryExpr(const QueryExpr&) = delete;
    QueryExpr& operator=(const QueryExpr&) = delete;
    // Frees the subtree without recursion: a chain of a million `or`s is one long left spine.
    ~QueryExpr();
};

struct NodeQuery {
    std::unique_ptr<QueryExpr> root;
    // Compiled with the case-insensitive flag in front, in the order the `~=` were met.
    std::vector<std::unique_ptr<re2::RE2>> patterns;
    // Every Relation node, inner ones before the relations that hold them.
    std::vector<const QueryExpr::Relation*> relations;

    NodeQuery();
    NodeQuery(NodeQuery&&) noexcept;
    NodeQuery& operator=(NodeQuery&&) noexcept;
    ~NodeQuery();
};

// How deep parentheses, `not` and relation calls may nest.
inline constexpr std::size_t kMaxQueryNesting = 200;

tl::expected<std::vector<QueryToken>, QueryError> lex_query(std::string_view text);
tl::expected<NodeQuery, QueryError> parse_query(std::string_view text);

// The positions in scene.nodes of the nodes for which the query holds, ascending.
std::vector<std::uint64_t> run_query(const NodeQuery& query, const Scene& scene);

using quillmont::unicode_lower;
// Equal after full lower-casing of both.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace quillmont::query
