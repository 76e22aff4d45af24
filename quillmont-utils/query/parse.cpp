// Recursive descent over the tokens: or, and, not, primary, loosest first. One token of
// lookahead (two after `props`); the first error ends the parse.

#include <array>
#include <optional>

#include <re2/re2.h>

#include "quillmont-utils/query/query.hpp"

namespace quillmont::query {

namespace parse_detail {

using K = QueryToken::Kind;

// Folds A to Z on both sides, which makes keywords, field names and relation names
// case-insensitive: `AND` works like `and`.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The position of a name is the value of its NodeField enumerator: builtin_field casts the index
// to the enum and node_field_name casts back. Reordering either one alone would silently swap
// fields.
constexpr std::array<std::string_view, 9> kFieldNames = {"class", "name",  "id",       "visible",  "geometry",
                                                          "index", "depth", "children", "instanced"};
// Tied to the order of RelationKind in the same way, through the cast in relation_kind.
constexpr std::array<std::string_view, 6> kRelationNames = {"within",   "child_of",    "has",
                                                             "has_child", "instance_of", "instanced_by"};

std::optional<NodeField> builtin_field(std::string_view word) {
    for (std::size_t k = 0; k < kFieldNames.size(); ++k) {
        if (ascii_iequal(word, kFieldNames[k])) return static_cast<NodeField>(k);
    }
    return std::nullopt;
}

std::optional<RelationKind> relation_kind(std::string_view word) {
    for (std::size_t k = 0; k < kRelationNames.size(); ++k) {
        if (ascii_iequal(word, kRelationNames[k])) return static_cast<RelationKind>(k);
    }
    return std::nullopt;
}

// Besides translating, this tells whether a token is a comparison at all. Match is not among them,
// since it takes a pattern rather than a value.
std::optional<CompareOp> compare_op(K kind) {
    switch (kind) {
    case K::Eq:
        return CompareOp::Eq;
    case K::Ne:
        return CompareOp::Ne;
    case K::Lt:
        return CompareOp::Lt;
    case K::Le:
        return CompareOp::Le;
    case K::Gt:
        return CompareOp::Gt;
    case K::Ge:
        return CompareOp::Ge;
    default:
        return std::nullopt;
    }
}

using ExprPtr = std::unique_ptr<QueryExpr>;

template <class Variant>
ExprPtr make_expr(Variant v) {
    // Wraps one alternative, such as an Or or a Test, in the node's variant on the heap.
    return std::make_unique<QueryExpr>(decltype(QueryExpr::kind)(std::move(v)));
}

// Each parse method returns null, or none, exactly when it has set error_, and callers pass that
// straight up. Patterns and relations are added to the query during the parse, the root only at
// the end.
class Parser {
public:
    Parser(std::vector<QueryToken> tokens, std::size_t input_length, NodeQuery& query)
        : tokens_(std::move(tokens)), end_(input_length), query_(query) {}

    std::optional<QueryError> run() {
        ExprPtr root = parse_or();
        if (!root) return std::move(error_);
        // parse_or stops at the first token it cannot use. In `class == a b` that is `b`, which
        // would otherwise be dropped silently.
        if (pos_ < tokens_.size()) return at_token("unexpected trailing input");
        query_.root = std::move(root);
        return std::nullopt;
    }

private:
    // The pointers handed out stay valid while pos_ moves on, because tokens_ is not changed after
    // construction.
    const QueryToken* peek(std::size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
    }
    // Matches bare words only. A quoted "and" or "not" is a String token and is never taken as a
    // keyword.
    bool peek_word(std::string_view keyword) const {
        const QueryToken* t = peek();
        return t != nullptr && t->kind == K::Word && ascii_iequal(t->text, keyword);
    }
    bool peek_kind(K kind, std::size_t ahead = 0) const {
        const QueryToken* t = peek(ahead);
        return t != nullptr && t->kind == kind;
    }

    // The error at the next token, or at the end of the input.
    QueryError at_token(std::string message) const {
        if (const QueryToken* t = peek()) return QueryError{std::move(message), t->start, t->length};
        // At the end of the input the error gets the text's length as its start and a length of
        // zero.
        return QueryError{std::move(message), end_, 0};
    }
    ExprPtr fail(std::string message) {
        error_ = at_token(std::move(message));
        return nullptr;
    }
    ExprPtr fail_at(std::string message, const QueryToken& t) {
        error_ = QueryError{std::move(message), t.start, t.length};
        return nullptr;
    }

    // The operand after `or`, `and` or `not`: a failure before any token was taken is the
    // keyword's error, not the operand's.
    template <class ReadOperand>
    ExprPtr operand_after(std::string_view keyword, ReadOperand read) {
        // For `a and )` the operand fails without moving pos_, and the message names the `and`.
        // For `a and (b ==` tokens were taken, so the more precise inner error stays. A nesting
        // error also fails before taking a token, hence the too_deep_ check.
        const std::size_t start = pos_;
        ExprPtr e = read();
        if (!e && pos_ == start && !too_deep_) {
            return fail("expected an expression after `" + std::string(keyword) + "`");
        }
        return e;
    }

    // Builds to the left: `a or b or c` becomes (a or b) or c, the shape the evaluator's chain
    // walk expects. The loop neither recurses nor uses up nesting levels for a long chain.
    ExprPtr parse_or() {
        ExprPtr left = parse_and();
        while (left && peek_word("or")) {
            ++pos_;
            ExprPtr right = operand_after("or", [&] { return parse_and(); });
            if (!right) return nullptr;
            left = make_expr(QueryExpr::Or{std::move(left), std::move(right)});
        }
        return left;
    }

    // Binds tighter than `or` because its operands are read here first: `a or b and c` is a or (b
    // and c).
    ExprPtr parse_and() {
        ExprPtr left = parse_not();
        while (left && peek_word("and")) {
            ++pos_;
            ExprPtr right = operand_after("and", [&] { return parse_not(); });
            if (!right) return nullptr;
            left = make_expr(QueryExpr::And{std::move(left), std::move(right)});
        }
        return left;
    }

    // Every level of parentheses, `not` and relation calls comes through here.
    bool enter() {
        // Checked before counting, so a caller that gets false must not decrement depth_; one that
        // gets true must do so once. The limit bounds the recursion of this parser and, through
        // the shape of the tree, that of the evaluator.
        if (depth_ >= kMaxQueryNesting) {
            too_deep_ = true;
            error_ = at_token("the filter nests deeper than " + std::to_string(kMaxQueryNesting) + " levels");
            return false;
        }
        ++depth_;
        return true;
    }

    ExprPtr parse_not() {
        // `not` binds tighter than `and` but looser than a comparison: `not a == 1 and b` reads as
        // (not (a == 1)) and b.
        if (!peek_word("not")) return parse_primary();
        if (!enter()) return nullptr;
        ++pos_;
        ExprPtr operand = operand_after("not", [&] { return parse_not(); });
        --depth_;
        if (!operand) return nullptr;
        return make_expr(QueryExpr::Not{std::move(operand)});
    }

    ExprPtr parse_primary() {
        const QueryToken* t = peek();
        if (t == nullptr) return fail("expected a field name");
        // Parentheses leave no node of their own; the inner expression is returned as it is.
        if (t->kind == K::LParen) {
            if (!enter()) return nullptr;
            ++pos_;
            ExprPtr inner = parse_or();
            --depth_;
            if (!inner) return nullptr;
            if (!peek_kind(K::RParen)) return fail("expected `)`");
            ++pos_;
            return inner;
        }
        if (t->kind == K::Word) {
            // Bare `true`, `false` and the relation names are taken here before they can be field
            // names. A property with such a name is reached by quoting it or through `props.`.
            if (ascii_iequal(t->text, "true") || ascii_iequal(t->text, "false")) {
                ++pos_;
                return make_expr(QueryExpr::Literal{ascii_iequal(t->text, "true")});
            }
            if (const auto relation = relation_kind(t->text)) return parse_relation(*relation);
        }
        return parse_test();
    }

    ExprPtr parse_relation(RelationKind relation) {
        // Called with the relation's name as the next token; its text is kept for the messages
        // below.
        const std::string name = peek()->text;
        ++pos_;
        if (!peek_kind(K::LParen)) return fail("`" + name + "()` needs a `(`");
        ++pos_;
        if (peek_kind(K::RParen)) {
            ++pos_;
            return fail("`" + name + "()` needs an expression — `" + name + "(true)` matches any node with one");
        }
        if (!enter()) return nullptr;
        ExprPtr inner = parse_or();
        --depth_;
        if (!inner) return nullptr;
        if (!peek_kind(K::RParen)) return fail("expected `)`");
        ++pos_;
        // Numbered only after the inner expression is parsed, so nested relations get smaller
        // numbers: in `within(has(x))`, has is table 0 and within is table 1. The evaluator fills
        // the tables in this order and depends on it.
        ExprPtr e = make_expr(QueryExpr::Relation{relation, std::move(inner), query_.relations.size()});
        // Points into the heap node. Later steps move the owning pointer into a parent or the
        // root, never the node itself, so the address holds. The entry's position must equal the
        // table number just given.
        query_.relations.push_back(&std::get<QueryExpr::Relation>(e->kind));
        return e;
    }

    static constexpr std::string_view kDottedName =
        "a property name containing a dot must be quoted whole, as in `\"Pset_WallCommon.LoadBearing\"`";

    std::optional<QueryField> parse_field() {
        const QueryToken* t = peek();
        if (t == nullptr) {
            fail("expected a field name");
            return std::nullopt;
        }
        // Only the bare word has this meaning; a quoted "props" is an ordinary property name.
        if (t->kind == K::Word && ascii_iequal(t->text, "props")) {
            ++pos_;
            if (!peek_kind(K::Dot)) return QueryField{QueryField::AnyProperty{}};
            ++pos_;
            const QueryToken* name = peek();
            if (name == nullptr || (name->kind != K::Word && name->kind != K::String)) {
                fail("expected a property name after `props.`");
                return std::nullopt;
            }
            ++pos_;
            // Taken as a property without consulting the built-in names, so `props.class` reaches
            // a property called class.
            return QueryField{QueryField::Property{name->text}};
        }
        if (t->kind == K::Word || t->kind == K::String) {
            ++pos_;
            // Applies to quoted names as well: `"class"` is still the built-in field. Any other
            // name is accepted as a property, since whether it exists is known only per node.
            if (const auto field = builtin_field(t->text)) return QueryField{*field};
            return QueryField{QueryField::Property{t->text}};
        }
        fail(std::string(t->kind == K::Dot ? kDottedName : "expected a field name"));
        return std::nullopt;
    }

    std::optional<QueryValue> parse_value() {
        const QueryToken* t = peek();
        if (t == nullptr || (t->kind != K::Word && t->kind != K::String && t->kind != K::Number)) {
            fail("expected a value");
            return std::nullopt;
        }
        ++pos_;
        if (t->kind == K::Number) return QueryValue{QueryValue::Number{t->number}};
        // Only the bare words are booleans; a quoted "true" stays text. Any other bare word is
        // text too, so `class == ON_Brep` needs no quotes.
        if (t->kind == K::Word && (ascii_iequal(t->text, "true") || ascii_iequal(t->text, "false"))) {
            return QueryValue{QueryValue::Boolean{ascii_iequal(t->text, "true")}};
        }
        return QueryValue{QueryValue::Text{t->text}};
    }

    // A value for a comparison with field: text against a numeric field is refused at the value.
    std::optional<QueryValue> parse_operand(const QueryField& field) {
        // Remembered before parse_value moves on, so that the error can point at the value. It is
        // not null once a value has been read.
        const QueryToken* at = peek();
        std::optional<QueryValue> value = parse_value();
        if (!value) return std::nullopt;
        const NodeField* builtin = std::get_if<NodeField>(&field.kind);
        if (builtin != nullptr && node_field_is_numeric(*builtin) &&
            std::holds_alternative<QueryValue::Text>(value->kind)) {
            fail_at("`" + std::string(node_field_name(*builtin)) + "` is a number; compare it with a number", *at);
            return std::nullopt;
        }
        return value;
    }

    ExprPtr parse_test() {
        std::optional<QueryField> field = parse_field();
        if (!field) return nullptr;
        const NodeField* builtin = std::get_if<NodeField>(&field->kind);
        const QueryToken* t = peek();
        // Moves the field out, so it may run only once per test and nothing may read field or
        // builtin afterwards. Each path below returns right after calling it.
        const auto test_expr = [&](QueryTest test) {
            return make_expr(QueryExpr::Test{std::move(*field), std::move(test)});
        };

        if (std::holds_alternative<QueryField::AnyProperty>(field->kind)) {
            if (t != nullptr && (compare_op(t->kind) || peek_word("in"))) {
                return fail(
                    "`props` alone asks whether a node has any property; to compare one, name it, as in "
                    "`props.Material == Steel`");
            }
            return test_expr(QueryTest{QueryTest::Exists{}});
        }
        if (t != nullptr) {
            // The condition asks whether an operator was found, not which one, so an enumerator
            // with the value zero counts as well.
            if (const auto op = compare_op(t->kind)) {
                ++pos_;
                std::optional<QueryValue> value = parse_operand(*field);
                if (!value) return nullptr;
                return test_expr(QueryTest{QueryTest::Compare{std::move(*value), *op}});
            }
            if (peek_word("in")) {
                ++pos_;
                if (!peek_kind(K::LParen)) return fail("`in` needs a parenthesised list");
                ++pos_;
                std::vector<QueryValue> values;
                // Needs at least one value: `in ()` and a trailing comma both fail in
                // parse_operand with "expected a value". Each member is checked against the field
                // like a single operand.
                for (;;) {
                    std::optional<QueryValue> value = parse_operand(*field);
                    if (!value) return nullptr;
                    values.push_back(std::move(*value));
                    if (!peek_kind(K::Comma)) break;
                    ++pos_;
                }
                if (!peek_kind(K::RParen)) return fail("expected `)`");
                ++pos_;
                return test_expr(QueryTest{QueryTest::In{std::move(values)}});
            }
            if (t->kind == K::Match) {
                // Refused before the operator is taken, so the error points at `~=`. Boolean
                // fields are allowed and are matched as the text "true" or "false".
                if (builtin != nullptr && node_field_is_numeric(*builtin)) {
                    return fail("`" + std::string(node_field_name(*builtin)) + "` is a number; compare it with a number");
                }
                ++pos_;
                const QueryToken* at = peek();
                std::optional<QueryValue> value = parse_value();
                if (!value) return nullptr;
                const auto* text = std::get_if<QueryValue::Text>(&value->kind);
                // Numbers and bare booleans are refused; a bare word will do, as in `name ~=
                // wall`.
                if (text == nullptr) return fail_at("`~=` needs a pattern", *at);
                return compile_pattern(text->value, *at, test_expr);
            }
            // Catches `Pset_WallCommon.LoadBearing` written without quotes, which arrives as a
            // word, a dot and a word.
            if (t->kind == K::Dot) return fail(std::string(kDottedName));
        }
        // Whatever follows, such as `and` or `)`, is left for the caller. A lone property asks
        // whether it is present; for a lone boolean field the evaluator uses its value.
        if (builtin == nullptr || node_field_is_boolean(*builtin)) return test_expr(QueryTest{QueryTest::Exists{}});
        return fail(
            "this node field is always present and is not a boolean — compare it, as in `class == ON_Brep`");
    }

    template <class MakeTest>
    ExprPtr compile_pattern(const std::string& pattern, const QueryToken& at, MakeTest& test_expr) {
        RE2::Options options;
        // A bad pattern is an ordinary input error returned to the caller, so RE2 need not log it
        // too.
        options.set_log_errors(false);
        // The prefix makes the whole pattern ignore case; a pattern can turn this off again with
        // (?-i).
        auto re = std::make_unique<RE2>("(?i)" + pattern, options);
        if (!re->ok()) return fail_at("invalid regular expression: " + re->error(), at);
        // Compiled once here and used for each node. The test stores the index of the entry just
        // added, so patterns may only be appended to.
        query_.patterns.push_back(std::move(re));
        return test_expr(QueryTest{QueryTest::Match{query_.patterns.size() - 1}});
    }

    std::vector<QueryToken> tokens_;
    std::size_t pos_ = 0;
    std::size_t end_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    NodeQuery& query_;
    std::optional<QueryError> error_;
};

// Moves the direct children of e into out and leaves null pointers behind. The null checks matter
// because a node may already have been emptied, and the destructor below dereferences each entry.
void take_children(QueryExpr& e, std::vector<std::unique_ptr<QueryExpr>>& out) {
    std::visit(
        [&](auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QueryExpr::Or> || std::is_same_v<V, QueryExpr::And>) {
                if (v.left) out.push_back(std::move(v.left));
                if (v.right) out.push_back(std::move(v.right));
            } else if constexpr (std::is_same_v<V, QueryExpr::Not>) {
                if (v.operand) out.push_back(std::move(v.operand));
            } else if constexpr (std::is_same_v<V, QueryExpr::Relation>) {
                if (v.inner) out.push_back(std::move(v.inner));
            }
        },
        e.kind);
}

}  // namespace parse_detail

// Frees the tree with a list instead of recursion. A long `a or b or c` chain is as deep as it has
// operands, and destroying it node by node through the owning pointers could exhaust the stack.
QueryExpr::~QueryExpr() {
    std::vector<std::unique_ptr<QueryExpr>> pending;
    parse_detail::take_children(*this, pending);
    while (!pending.empty()) {
        std::unique_ptr<QueryExpr> e = std::move(pending.back());
        pending.pop_back();
        // Emptied before e goes out of scope, so the destructor that then runs for e finds no
        // children and goes no deeper.
        parse_detail::take_children(*e, pending);
    }
}

NodeQuery::NodeQuery() = default;
// Moving hands over the owning pointers and leaves the expression nodes where they are, so the
// addresses kept in relations remain valid.
NodeQuery::NodeQuery(NodeQuery&&) noexcept = default;
NodeQuery& NodeQuery::operator=(NodeQuery&&) noexcept = default;
NodeQuery::~NodeQuery() = default;

// The inverse of builtin_field; gives the lower-case spelling used in messages.
std::string_view node_field_name(NodeField field) {
    return parse_detail::kFieldNames[static_cast<std::size_t>(field)];
}
// The parser refuses text operands and patterns for these fields; the evaluator supplies them as
// Real.
bool node_field_is_numeric(NodeField field) {
    return field == NodeField::Index || field == NodeField::Depth || field == NodeField::Children;
}
// These can stand alone as a condition. `class`, `name` and `id` are in neither group and need a
// comparison.
bool node_field_is_boolean(NodeField field) {
    return field == NodeField::Visible || field == NodeField::Geometry || field == NodeField::Instanced;
}

// Text to query in two steps, tokens first, so an error in the lexer anywhere in the text is
// reported before any error of the parser.
tl::expected<NodeQuery, QueryError> parse_query(std::string_view text) {
    auto tokens = lex_query(text);
    if (!tokens) return tl::unexpected(std::move(tokens.error()));
    NodeQuery query;
    // The parser writes into query by reference. If run() reports an error, the partly filled
    // query is dropped with this scope and only the error leaves.
    parse_detail::Parser parser(std::move(*tokens), text.size(), query);
    if (auto error = parser.run()) return tl::unexpected(std::move(*error));
    return query;
}

}  // namespace quillmont::query
