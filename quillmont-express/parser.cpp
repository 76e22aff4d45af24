/*
 * Runs the grammar over a whole EXPRESS text and folds the resulting tree into SchemaDecl values.
 * Each builder takes a node of one rule, visits its children in text order and hands nested nodes
 * to the builder for them: schema to types and entities, entity to attributes, and down to
 * build_data_type, which recurses for aggregates. Failures take two routes: text the grammar
 * rejects comes back as a Parse error, while a tree of unexpected shape throws InternalFault. No
 * state is shared between calls; schema_from_express passes the finished list on to the indexing
 * step.
 */
#include "quillmont-express/parser.hpp"

#include <optional>
#include <string>

#include "quillmont-express/blob.hpp"
#include "quillmont-express/grammar.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::express {

namespace {

using R = ExpressRule;

// The grammar guarantees these shapes; a tree without one is a fault of this program.
[[noreturn]] void shape_fault(const char* text) {
    throw InternalFault(text);
}

// Gets the child of a wrapper node. The check comes first because the callers look at the child's
// rule at once; `fault` is the text of the InternalFault thrown when there is no child.
ParseNode first_child(const ParseNode& node, const char* fault) {
    if (node.child_count() == 0) shape_fault(fault);
    return node.child(0);
}

// The texts of the simple_id and named_ref nodes below `node`, in text order.
void collect_ids(const ParseNode& node, std::vector<std::string>& out) {
    for (const ParseNode c : node.children()) {
        const R rule = rule_of(c);
        // A hit is not descended into, so `geom.point` as a named_ref gives that one text and not
        // its parts.
        if (rule == R::simple_id || rule == R::named_ref) {
            out.emplace_back(c.text());
        } else {
            // Names may sit under a wrapper such as enum_items or select_list, so other nodes are
            // searched. Keywords have no children and add nothing.
            collect_ids(c, out);
        }
    }
}

std::vector<std::string> ids_below(const ParseNode& node) {
    std::vector<std::string> out;
    collect_ids(node, out);
    return out;
}

// The version literal without surrounding white space and apostrophes, with doubled
// apostrophes made single.
std::string version_text(const ParseNode& node) {
    std::string_view t = node.child_count() > 0 ? node.child(0).text() : node.text();
    // Blanks go first: one left after the closing apostrophe would stop the suffix loop below
    // before it reached the apostrophe.
    t = trim_unicode_space(t);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        out += t[i];
        // The first apostrophe of a pair is copied and the second stepped over: `it''s` becomes
        // `it's`, and four in a row become two.
        if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') ++i;
    }
    return out;
}

// Maps one base_type to a DataType, calling itself for the element of an aggregate. `LIST [1:?] OF
// SET OF x` gives Aggregate List, holding Aggregate Set, holding Named x; the bounds are dropped.
DataType build_data_type(const ParseNode& base_type) {
    const ParseNode c = first_child(base_type, "base_type has one child");
    switch (rule_of(c)) {
        case R::named_ref:
            return DataType{DataType::Named{std::string(c.text())}};
        case R::simple_data_type: {
            const ParseNode kw = first_child(c, "simple_data_type has a keyword");
            switch (rule_of(kw)) {
                case R::KW_INTEGER:
                    return DataType{DataType::Simple{SimpleType::Integer}};
                case R::KW_REAL:
                    return DataType{DataType::Simple{SimpleType::Real}};
                case R::KW_NUMBER:
                    return DataType{DataType::Simple{SimpleType::Number}};
                case R::KW_STRING:
                    return DataType{DataType::Simple{SimpleType::String}};
                case R::KW_BOOLEAN:
                    return DataType{DataType::Simple{SimpleType::Boolean}};
                case R::KW_LOGICAL:
                    return DataType{DataType::Simple{SimpleType::Logical}};
                case R::KW_BINARY:
                    return DataType{DataType::Simple{SimpleType::Binary}};
                case R::KW_GENERIC:
                    return DataType{DataType::Simple{SimpleType::Generic}};
                default:
                    // shape_fault does not return, which is why no path here falls off the end
                    // without a value.
                    shape_fault("simple_data_type has a keyword");
            }
        }
        case R::aggregation_type: {
            // Both start absent so that a missing keyword or element can be told from a real value
            // after the loop.
            std::optional<AggregateKind> kind;
            std::optional<DataType> element;
            for (const ParseNode a : c.children()) {
                switch (rule_of(a)) {
                    case R::KW_LIST:
                        kind = AggregateKind::List;
                        break;
                    case R::KW_ARRAY:
                        kind = AggregateKind::Array;
                        break;
                    case R::KW_BAG:
                        kind = AggregateKind::Bag;
                        break;
                    case R::KW_SET:
                        kind = AggregateKind::Set;
                        break;
                    case R::base_type:
                        element = build_data_type(a);
                        break;
                    default:
                        break;  // bounds, OF, OPTIONAL and UNIQUE are not kept
                }
            }
            if (!kind || !element)
                shape_fault("aggregation_type has a keyword and an element type");
            return DataType{DataType::Aggregate{*kind, std::move(*element)}};
        }
        default:
            shape_fault("base_type has one child");
    }
}

std::string first_id(const ParseNode& node) {
    for (const ParseNode c : node.children()) {
        if (rule_of(c) == R::simple_id) return std::string(c.text());
    }
    return {};
}

TypeDecl build_type_decl(const ParseNode& node) {
    TypeDecl t;
    t.name = first_id(node);
    bool have_kind = false;
    for (const ParseNode c : node.children()) {
        // Keywords, the name and a WHERE clause are siblings of the underlying type and are passed
        // over.
        if (rule_of(c) != R::underlying_type) continue;
        const ParseNode u = first_child(c, "underlying_type has one child");
        switch (rule_of(u)) {
            case R::enumeration_type:
                // A bare `ENUMERATION` has no names below it and gives an empty list.
                t.kind.value = TypeDeclKind::Enumeration{ids_below(u)};
                break;
            case R::select_type:
                t.kind.value = TypeDeclKind::Select{ids_below(u)};
                break;
            case R::base_type:
                t.kind.value = TypeDeclKind::Defined{build_data_type(u)};
                break;
            default:
                shape_fault("underlying_type has one child");
        }
        have_kind = true;
    }
    if (!have_kind) shape_fault("underlying_type has one child");
    return t;
}

// One AttributeDecl per name of the clause, all with the clause's type and flag.
void build_explicit_attr(const ParseNode& node, std::vector<AttributeDecl>& out) {
    // Names are held back until the loop ends, since in `x, y : OPTIONAL REAL` the flag and type
    // that apply to them come later.
    std::vector<std::string> names;
    bool optional = false;
    std::optional<DataType> type;
    for (const ParseNode c : node.children()) {
        switch (rule_of(c)) {
            case R::attr_decl: {
                const ParseNode a = first_child(c, "attr_decl has one child");
                if (rule_of(a) == R::redeclared_attr) {
                    // SELF\entity.attribute [AS new]: the last name is the one that counts.
                    std::string_view last;
                    // In `SELF\b.c AS d` the ids are b, c and d, and d is kept; without AS it is
                    // c.
                    for (const ParseNode id : a.children()) {
                        if (rule_of(id) == R::simple_id) last = id.text();
                    }
                    names.emplace_back(last);
                } else {
                    names.emplace_back(a.text());
                }
                break;
            }
            case R::KW_OPTIONAL:
                optional = true;
                break;
            case R::base_type:
                type = build_data_type(c);
                break;
            default:
                break;
        }
    }
    if (!type) shape_fault("base_type has one child");
    // The type is copied for each name because the next one needs it too; the name itself is
    // moved.
    for (std::string& name : names) out.push_back(AttributeDecl{std::move(name), *type, optional});
}

EntityDecl build_entity_decl(const ParseNode& node) {
    EntityDecl e;
    for (const ParseNode c : node.children()) {
        switch (rule_of(c)) {
            case R::simple_id:
                if (e.name.empty()) e.name = c.text();
                break;
            case R::subsuper:
                // Only subtype_decl is read, so names in a SUPERTYPE OF expression do not become
                // supertypes.
                for (const ParseNode s : c.children()) {
                    if (rule_of(s) == R::subtype_decl) {
                        e.supertypes = ids_below(s);
                        break;
                    }
                }
                break;
            case R::explicit_attr:
                build_explicit_attr(c, e.attributes);
                break;
            default:
                break;  // DERIVE, INVERSE, UNIQUE and WHERE are not kept
        }
    }
    return e;
}

SchemaDecl build_schema_decl(const ParseNode& node) {
    SchemaDecl s;
    for (const ParseNode c : node.children()) {
        switch (rule_of(c)) {
            case R::simple_id:
                if (s.name.empty()) s.name = c.text();
                break;
            case R::schema_version:
                s.version = version_text(c);
                break;
            case R::decl: {
                const ParseNode d = first_child(c, "decl has one child");
                // Other kinds of declaration add nothing and raise no fault.
                if (rule_of(d) == R::type_decl) s.types.push_back(build_type_decl(d));
                if (rule_of(d) == R::entity_decl) s.entities.push_back(build_entity_decl(d));
                break;
            }
            default:
                break;
        }
    }
    return s;
}

}  // namespace

tl::expected<std::vector<SchemaDecl>, ExpressError> parse_express(std::string_view text) {
    // The file rule must reach the end of the text, so a stray word after the last schema fails
    // the whole parse.
    auto tree = parse_express_rule(R::file, text);
    if (!tree)
        return tl::unexpected(
            ExpressError{ExpressError::Parse{render_grammar_error(tree.error())}});
    if (tree->top_count() != 1) shape_fault("file rule always yields one pair");
    std::vector<SchemaDecl> schemas;
    for (const ParseNode c : tree->top(0).children()) {
        // The schema_decl nodes are followed by an EOI node, which this test drops.
        if (rule_of(c) == R::schema_decl) schemas.push_back(build_schema_decl(c));
    }
    return schemas;
}

tl::expected<ExpressModel, ExpressError> schema_from_express(std::string_view text) {
    auto schemas = parse_express(text);
    // A parse error is passed on as it is, and indexing is not tried.
    if (!schemas) return tl::unexpected(std::move(schemas.error()));
    return index_express_model(std::move(*schemas));
}

}  // namespace quillmont::express
