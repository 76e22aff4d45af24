// A parsed query over a scene's node table: one truth table per relation call, filled in the
// order in which the relations nest (inner first), then one pass over the nodes. Comparisons
// that do not apply are false; nothing here can fail.

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <re2/re2.h>

#include "quillmont-platform/unicode_space.hpp"
#include "quillmont-utils/query/query.hpp"

namespace quillmont::query {

namespace eval_detail {

// A field's value without copying it out of the node record.
struct Scalar {
    // Other is a value that only has display text. It can be compared for equality and matched by
    // a pattern, but it converts to neither a number nor a boolean.
    enum class Kind : std::uint8_t { Text, Integer, Real, Boolean, Other };
    Kind kind = Kind::Other;
    std::string_view text;  // Text, and the display text of Other
    std::int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
};

// Only a is folded, so lower_word must already be lower case. Bytes outside A to Z must match
// exactly.
bool ascii_iequal_word(std::string_view a, std::string_view lower_word) {
    if (a.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

// The decimal syntax: sign, digits with a fraction, exponent; inf, infinity and nan in any case.
std::optional<double> text_number(std::string_view text) {
    std::string_view s = trim_unicode_space(text);
    bool negative = false;
    // One sign is taken off here and applied at the end. A second one, as in "+-5", then fails the
    // first-character test below.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    double value = 0.0;
    if (ascii_iequal_word(s, "inf") || ascii_iequal_word(s, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (ascii_iequal_word(s, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        const char c = s.front();
        // from_chars would itself accept a minus sign and the words for infinity and nan. This
        // test leaves those to the code above, so only a digit or a point may start the number.
        if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
        // The whole text has to be the number: "12 mm" stops at the space and "0x10" stops at the
        // x, so both give none.
        if (end != s.data() + s.size()) return std::nullopt;
        // from_chars leaves value untouched when the result is out of range, so without this
        // branch "1e999" would read as 0. It still reports the end of the number, which is why the
        // test above can come first.
        if (ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: the conversion's rounding gives ±inf or ±0.
            value = std::strtod(std::string(s).c_str(), nullptr);
        } else if (ec != std::errc()) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

// Booleans and Other have no number, so an ordering test on them is false. Text is parsed on the
// fly: a property holding " 12.5 " compares as 12.5.
std::optional<double> scalar_number(const Scalar& v) {
    switch (v.kind) {
    case Scalar::Kind::Integer:
        return static_cast<double>(v.integer);
    case Scalar::Kind::Real:
        return v.real;
    case Scalar::Kind::Text:
        return text_number(v.text);
    default:
        return std::nullopt;
    }
}

// Numbers are not booleans here: an integer 1 gives none, while the text " TRUE " gives true.
std::optional<bool> scalar_boolean(const Scalar& v) {
    if (v.kind == Scalar::Kind::Boolean) return v.boolean;
    if (v.kind != Scalar::Kind::Text) return std::nullopt;
    const std::string_view s = trim_unicode_space(v.text);
    if (ascii_iequal_word(s, "true")) return true;
    if (ascii_iequal_word(s, "false")) return false;
    return std::nullopt;
}

// The display text (attribute_value_display's rule for one value).
std::string_view scalar_display(const Scalar& v, std::string& scratch) {
    switch (v.kind) {
    case Scalar::Kind::Integer:
        // The returned view points into scratch for the two number kinds, so the caller has to
        // keep scratch alive and unchanged for as long as it uses the view.
        scratch = std::to_string(v.integer);
        return scratch;
    case Scalar::Kind::Real:
        scratch = plain_decimal_text(v.real);
        return scratch;
    case Scalar::Kind::Boolean:
        return v.boolean ? "true" : "false";
    default:
        return v.text;
    }
}

// Plain floating-point comparison: with a NaN on either side, Ne is true and the other five are
// false.
bool compare_numbers(double a, double b, CompareOp op) {
    switch (op) {
    case CompareOp::Eq:
        return a == b;
    case CompareOp::Ne:
        return a != b;
    case CompareOp::Lt:
        return a < b;
    case CompareOp::Le:
        return a <= b;
    case CompareOp::Gt:
        return a > b;
    case CompareOp::Ge:
        return a >= b;
    }
    return false;
}

// The type of the operand written in the filter picks the comparison, not the type of the stored
// value. The same property can therefore be compared as text, as a number or as a boolean.
bool compare_scalar(const Scalar& v, const QueryValue& operand, CompareOp op) {
    if (const auto* t = std::get_if<QueryValue::Text>(&operand.kind)) {
        // Equality with text is done on the display text. An integer 5 equals the text "5" but not
        // "5.0", whereas the unquoted operand 5.0 goes to the number branch and does equal it.
        if (op == CompareOp::Eq || op == CompareOp::Ne) {
            std::string scratch;
            const bool equal = equal_ignoring_case(scalar_display(v, scratch), t->value);
            return op == CompareOp::Eq ? equal : !equal;
        }
        // Ordering against text is numeric or nothing: "10" > "9" holds as 10 > 9, and if either
        // side is not a number the result is false rather than an alphabetical order.
        const auto a = scalar_number(v);
        const auto b = text_number(t->value);
        return a && b && compare_numbers(*a, *b, op);
    }
    if (const auto* x = std::get_if<QueryValue::Number>(&operand.kind)) {
        const auto a = scalar_number(v);
        // A value without a number fails Ne as well as Eq: the text "abc" is false for both `== 5`
        // and `!= 5`.
        return a && compare_numbers(*a, x->value, op);
    }
    const bool b = std::get<QueryValue::Boolean>(operand.kind).value;
    const auto a = scalar_boolean(v);
    // As with numbers, a value that is not a boolean fails both Eq and Ne. The four ordering
    // operators are false for booleans.
    if (!a) return false;
    if (op == CompareOp::Eq) return *a == b;
    if (op == CompareOp::Ne) return *a != b;
    return false;
}

// Applies one test to one value. Lists have been taken apart by test_value before this point, and
// patterns are looked up by their index in query.patterns.
bool test_scalar(const Scalar& v, const QueryTest& test, const NodeQuery& query) {
    return std::visit(
        [&](const auto& t) -> bool {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, QueryTest::Exists>) {
                return true;
            } else if constexpr (std::is_same_v<T, QueryTest::Compare>) {
                return compare_scalar(v, t.value, t.op);
            } else if constexpr (std::is_same_v<T, QueryTest::In>) {
                // Membership is equality with one of the listed values, each compared by its own
                // type, so `in (5, steel)` tries a number first and then text.
                for (const QueryValue& m : t.values) {
                    if (compare_scalar(v, m, CompareOp::Eq)) return true;
                }
                return false;
            } else {
                std::string scratch;
                const std::string_view text = scalar_display(v, scratch);
                // PartialMatch finds the pattern anywhere in the text; a filter that wants the
                // whole value has to anchor it with ^ and $.
                return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *query.patterns[t.pattern]);
            }
        },
        test.kind);
}

// Lists test their members; an empty list holds nothing (but exists).
bool test_value(const AttributeValue& value, const QueryTest& test, const NodeQuery& query, std::string& scratch) {
    // Answered before the value is looked at, so a property that holds false or an empty list
    // still exists. The boolean node fields are treated differently in eval_test.
    if (std::holds_alternative<QueryTest::Exists>(test.kind)) return true;
    return std::visit(
        [&](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            Scalar s;
            if constexpr (std::is_same_v<V, AttributeValue::List>) {
                // One passing member is enough, whatever the operator. For a list of 1 and 2, `!=
                // 1` is true through the 2, while `not (x == 1)` is false. Nested lists are
                // searched the same way.
                for (const AttributeValue& m : v.values) {
                    if (test_value(m, test, query, scratch)) return true;
                }
                return false;
            } else {
                if constexpr (std::is_same_v<V, AttributeValue::Text>) {
                    s.kind = Scalar::Kind::Text;
                    s.text = v.value;
                } else if constexpr (std::is_same_v<V, AttributeValue::Integer>) {
                    s.kind = Scalar::Kind::Integer;
                    s.integer = v.value;
                } else if constexpr (std::is_same_v<V, AttributeValue::Real>) {
                    s.kind = Scalar::Kind::Real;
                    s.real = v.value;
                } else if constexpr (std::is_same_v<V, AttributeValue::Boolean>) {
                    s.kind = Scalar::Kind::Boolean;
                    s.boolean = v.value != 0;
                } else {
                    s.kind = Scalar::Kind::Other;  // a reference: text to look at, not a number
                    s.text = v.value;
                }
                return test_scalar(s, test, query);
            }
        },
        value.kind);
}

// Holds the state of one run over one scene. The query and the nodes are held by reference and
// must outlive it. Depths are computed in the constructor, relation tables at the start of run(),
// and eval() relies on both.
class Evaluator {
public:
    Evaluator(const NodeQuery& query, const Scene& scene) : query_(query), nodes_(scene.nodes) {
        fill_depths();
        tables_.resize(query.relations.size());
    }

    // Returns the indices of the matching nodes in ascending order, as the nodes are visited in
    // table order.
    std::vector<std::uint64_t> run() {
        const std::size_t n = nodes_.size();
        // Relations are listed inner before outer, so every table an inner expression reads
        // is full before it is evaluated.
        for (std::size_t r = 0; r < query_.relations.size(); ++r) fill_table(*query_.relations[r], tables_[r]);
        std::vector<std::uint64_t> result;
        result.reserve(4);
        for (std::size_t i = 0; i < n; ++i) {
            if (eval(*query_.root, i)) result.push_back(i);
        }
        return result;
    }

private:
    // Turns a stored link into a usable index. A missing link and one that points past the table
    // both give none, so callers can index nodes_ with the result unchecked.
    std::optional<std::size_t> link(const std::optional<std::uint64_t>& l) const {
        if (l && *l < nodes_.size()) return static_cast<std::size_t>(*l);
        return std::nullopt;
    }

    // Parent links up to a root; a link out of the table counts and ends the walk; a cycle
    // stops after n + 1 links. A walk that reaches a node whose depth is known adds its own
    // steps to it, so a tree costs one step per node rather than one per ancestor.
    void fill_depths() {
        const std::size_t n = nodes_.size();
        // An acyclic chain has depth n at most, reached when all n nodes are in line and the last
        // has a link out of the table. The value n + 1 therefore marks nodes on or leading into a
        // cycle.
        const auto limit = static_cast<std::uint64_t>(n) + 1;
        constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
        std::vector<std::uint64_t> depth(n, kUnknown);
        std::vector<std::size_t> path;
        for (std::size_t i = 0; i < n; ++i) {
            if (depth[i] != kUnknown) continue;
            path.clear();
            std::size_t cur = i;
            std::uint64_t base = 0;  // the depth of the walk's last node
            bool cycle = false;
            for (;;) {
                if (depth[cur] != kUnknown) {
                    // The last node on the path is a child of cur, hence one deeper. path cannot
                    // be empty here, since the walk starts at a node of unknown depth.
                    base = depth[cur] + 1;
                    break;
                }
                path.push_back(cur);
                // A root has no link at all and keeps base 0. It is told apart from a link that
                // leads out of the table, which gives base 1.
                if (!nodes_[cur].parent) break;
                const auto next = link(nodes_[cur].parent);
                if (!next) {
                    base = 1;  // the link out of the table counts
                    break;
                }
                // A path longer than the table must have visited some node twice, so this ends the
                // walk on a cycle.
                if (path.size() > limit) {
                    cycle = true;
                    break;
                }
                cur = *next;
            }
            if (cycle) {
                // Later walks that reach this node get limit + 1 as their base, and the cap below
                // brings them back to limit. With two nodes that are each other's parent, n is 2
                // and both end with depth 3.
                depth[i] = limit;  // only the walk's start is settled: every node on it differs
                continue;
            }
            std::uint64_t d = base;
            // The path runs from the start upwards, so it is filled from its far end: for a path
            // of nodes 4, 2, 0 ending at root 0, node 0 gets 0, node 2 gets 1 and node 4 gets 2.
            for (std::size_t k = path.size(); k-- > 0; ++d) depth[path[k]] = std::min(d, limit);
        }
        depth_.resize(n);
        // Kept as double because eval_test hands the depth over as a Real scalar.
        for (std::size_t i = 0; i < n; ++i) depth_[i] = static_cast<double>(depth[i]);
    }

    // Fills one byte per node: whether the relation holds for it. The inner expression is
    // evaluated once per node up front, so the walks below only look up bytes.
    void fill_table(const QueryExpr::Relation& relation, std::vector<std::uint8_t>& table) {
        const std::size_t n = nodes_.size();
        std::vector<std::uint8_t> inner(n);
        for (std::size_t j = 0; j < n; ++j) inner[j] = eval(*relation.inner, j) ? 1 : 0;
        // The cases that walk from j mark other nodes and write only ones, so they depend on the
        // table starting as zeros.
        table.assign(n, 0);
        switch (relation.relation) {
        case RelationKind::Within:
            for (std::size_t i = 0; i < n; ++i) {
                auto up = link(nodes_[i].parent);
                // The step bound ends the walk when parent links form a cycle. A node on a cycle
                // can meet itself on the way up and then counts as its own ancestor; otherwise the
                // walk starts at the parent and the node itself is not tested.
                for (std::size_t steps = 0; up && steps <= n; ++steps) {
                    if (inner[*up]) {
                        table[i] = 1;
                        break;
                    }
                    up = link(nodes_[*up].parent);
                }
            }
            break;
        case RelationKind::ChildOf:
            for (std::size_t i = 0; i < n; ++i) {
                const auto p = link(nodes_[i].parent);
                table[i] = p && inner[*p] ? 1 : 0;
            }
            break;
        case RelationKind::Has:
            // Works upwards from each matching node instead of searching downwards from each
            // candidate. The parent links alone are used, not the children lists.
            for (std::size_t j = 0; j < n; ++j) {
                if (!inner[j]) continue;
                auto up = link(nodes_[j].parent);
                // An ancestor already marked had its own ancestors marked by an earlier walk.
                for (std::size_t steps = 0; up && steps <= n && !table[*up]; ++steps) {
                    table[*up] = 1;
                    up = link(nodes_[*up].parent);
                }
            }
            break;
        case RelationKind::HasChild:
            // Marks the parent of each matching node; several matching children write the same 1.
            for (std::size_t j = 0; j < n; ++j) {
                const auto p = link(nodes_[j].parent);
                if (inner[j] && p) table[*p] = 1;
            }
            break;
        case RelationKind::InstanceOf:
            // Looks one instance_of link ahead; chains of such links are not followed.
            for (std::size_t i = 0; i < n; ++i) {
                const auto t = link(nodes_[i].instance_of);
                table[i] = t && inner[*t] ? 1 : 0;
            }
            break;
        case RelationKind::InstancedBy:
            // The same link read backwards: each matching node marks the node it is an instance
            // of.
            for (std::size_t j = 0; j < n; ++j) {
                const auto t = link(nodes_[j].instance_of);
                if (inner[j] && t) table[*t] = 1;
            }
            break;
        }
    }

    // Evaluates an expression for node i. A relation is a lookup in its table, so this is valid
    // only once the tables of the relations inside e are full.
    bool eval(const QueryExpr& e, std::size_t i) {
        // A chain a or b or c is a left spine as long as the filter: walk it, do not recurse.
        if (const auto* o = std::get_if<QueryExpr::Or>(&e.kind)) return eval_chain<QueryExpr::Or>(*o, i);
        if (const auto* a = std::get_if<QueryExpr::And>(&e.kind)) return eval_chain<QueryExpr::And>(*a, i);
        if (const auto* n = std::get_if<QueryExpr::Not>(&e.kind)) return !eval(*n->operand, i);
        if (const auto* l = std::get_if<QueryExpr::Literal>(&e.kind)) return l->value;
        if (const auto* r = std::get_if<QueryExpr::Relation>(&e.kind)) return tables_[r->table][i] != 0;
        return eval_test(std::get<QueryExpr::Test>(e.kind), i);
    }

    template <class Chain>
    bool eval_chain(const Chain& top, std::size_t i) {
        // The right operands go on one stack shared by every chain of the run (a nested chain
        // pushes above this one's), so evaluating a node allocates nothing once it has grown.
        const std::size_t base = spine_.size();
        // For `a or b or c`, parsed as (a or b) or c, the loop pushes c and then b and stops at a.
        // Only links of the same operator are followed; an `and` inside an `or` is evaluated as an
        // operand.
        const Chain* cur = &top;
        const QueryExpr* leftmost = nullptr;
        for (;;) {
            spine_.push_back(cur->right.get());
            const auto* next = std::get_if<Chain>(&cur->left->kind);
            if (next == nullptr) {
                leftmost = cur->left.get();
                break;
            }
            cur = next;
        }
        // Both operands always count, left first; there is no short cut.
        bool result = eval(*leftmost, i);
        // Reading from the top down gives the operands in written order: b, then c. The stack is
        // indexed afresh on each turn because a nested chain may grow it and move its storage,
        // though it always returns to the size it had.
        for (std::size_t k = spine_.size(); k > base; --k) {
            // Evaluated into a local first, so that the || and && below cannot skip it.
            const bool right = eval(*spine_[k - 1], i);
            result = std::is_same_v<Chain, QueryExpr::Or> ? (result || right) : (result && right);
        }
        // Drops this chain's entries only, leaving those of an enclosing chain in place.
        spine_.resize(base);
        return result;
    }

    bool eval_test(const QueryExpr::Test& t, std::size_t i) {
        const SceneNode& node = nodes_[i];
        if (const auto* field = std::get_if<NodeField>(&t.field.kind)) {
            Scalar s;
            switch (*field) {
            case NodeField::Class:
            case NodeField::Name:
            case NodeField::Id:
                s.kind = Scalar::Kind::Text;
                s.text = *field == NodeField::Class ? node.kind : (*field == NodeField::Name ? node.name : node.id);
                break;
            case NodeField::Visible:
            case NodeField::Geometry:
            case NodeField::Instanced:
                s.kind = Scalar::Kind::Boolean;
                s.boolean = *field == NodeField::Visible    ? node.visible != 0
                            : *field == NodeField::Geometry ? node.has_geometry != 0
                                                            : node.instance_of.has_value();
                // A bare `visible` asks for the value, not for its presence. With an explicit
                // comparison, as in `visible == false`, the boolean goes through test_scalar
                // instead.
                if (std::holds_alternative<QueryTest::Exists>(t.test.kind)) return s.boolean;
                break;
            case NodeField::Index:
                // The integer counts are passed as Real, so they compare as doubles with the
                // number from the filter.
                s.kind = Scalar::Kind::Real;
                s.real = static_cast<double>(node.index);
                break;
            case NodeField::Depth:
                s.kind = Scalar::Kind::Real;
                s.real = depth_[i];
                break;
            case NodeField::Children:
                s.kind = Scalar::Kind::Real;
                s.real = static_cast<double>(node.children.size());
                break;
            }
            return test_scalar(s, t.test, query_);
        }
        if (const auto* property = std::get_if<QueryField::Property>(&t.field.kind)) {
            for (const auto& [name, value] : node.attributes) {
                // The first attribute whose name matches decides; a later one with the same name
                // is not tried.
                if (equal_ignoring_case(name, property->name)) return test_value(value, t.test, query_, scratch_);
            }
            // A node without the property fails each test on it, `!=` included. So `Material !=
            // Steel` leaves such a node out, while `not Material == Steel` lets it in.
            return false;
        }
        // The remaining kind of field is `props` on its own, which the parser pairs only with
        // Exists.
        return !node.attributes.empty();
    }

    const NodeQuery& query_;
    const std::vector<SceneNode>& nodes_;
    std::vector<double> depth_;
    std::vector<std::vector<std::uint8_t>> tables_;
    // Shared by the chains being evaluated; each one owns the entries from its own base upwards.
    std::vector<const QueryExpr*> spine_;
    std::string scratch_;
};

}  // namespace eval_detail

std::vector<std::uint64_t> run_query(const NodeQuery& query, const Scene& scene) {
    // A query that was default-constructed rather than parsed has no root and matches nothing.
    if (!query.root) return {};
    return eval_detail::Evaluator(query, scene).run();
}

}  // namespace quillmont::query
