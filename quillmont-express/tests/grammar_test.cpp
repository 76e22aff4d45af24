/*
 * Tests the EXPRESS grammar rule by rule, without the parser that turns trees into declarations. A
 * Case gives a start rule, a text and the wanted tree; check parses the text from that rule, and
 * shape prints the tree as one string to compare. A rule matches at the start of the text and may
 * leave the rest unread, so success does not mean that all of it was read. The last test looks at
 * failures instead: where they are reported, with which line and which expected rules.
 */
#include "quillmont-express/grammar.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillmont::express;
using R = ExpressRule;

// rule(children) for inner nodes, rule:"text" for leaves; FAIL when the rule does not match.
std::string shape(const ParseNode& n) {
    std::string out(express_rule_name(rule_of(n)));
    // A node without children prints its text even when it is not a token: an entity without a
    // head gives `subsuper:""`, which shows that the node is there but matched nothing.
    if (n.child_count() == 0) return out + ":\"" + std::string(n.text()) + "\"";
    out += "(";
    bool first = true;
    for (const ParseNode c : n.children()) {
        out += first ? "" : " ";
        first = false;
        out += shape(c);
    }
    return out + ")";
}

// Top nodes are joined by one space if there are several. A failure becomes the word FAIL, so
// wanted failures fit the same table as wanted trees.
std::string shape(R rule, std::string_view text) {
    const auto r = parse_express_rule(rule, text);
    if (!r) return "FAIL";
    std::string out;
    for (const ParseNode n : r->tops()) {
        if (!out.empty()) out += ' ';
        out += shape(n);
    }
    return out;
}

struct Case {
    R rule;
    const char* text;
    const char* shape;
};

void check(const std::initializer_list<Case>& cases) {
    // Each row is an EXPECT with its text as the message, so one bad row does not hide those after
    // it.
    for (const Case& c : cases) EXPECT_EQ(shape(c.rule, c.text), c.shape) << c.text;
}

// Keywords match in either case but must be whole words: an ASCII letter, digit or underscore
// after `ENTITY` makes it fail, while `(` or `;` does not. They are not reserved, so `schema` is
// also a simple_id, which must begin with a letter. A named_ref takes `geom.point` as one token
// and stops at the first blank. In a string a doubled apostrophe stands for one, so `'abc''` has
// no end and fails.
TEST(ExpressLexical, KeywordsIdentifiersLiteralsAndGroups) {
    // paren_group counts parentheses and steps over strings but knows no comments. In `(a (* ) *)
    // b)` the mark `(*` opens a second level, the next `)` closes it and the one in `*)` closes
    // the first, leaving ` b)` unread. In `(it's) ')'` the apostrophes pair up as `'s) '`, so the
    // first `)` is inside a string and the second ends the group; in `(it's)` no pair exists and
    // the apostrophe is a plain character. raw_expr runs to a semicolon outside strings, without
    // balancing parentheses, and may be empty.
    check({
        {R::KW_ENTITY, "ENTITY", "KW_ENTITY:\"ENTITY\""},
        {R::KW_ENTITY, "entity", "KW_ENTITY:\"entity\""},
        {R::KW_ENTITY, "Entity;", "KW_ENTITY:\"Entity\""},
        {R::KW_ENTITY, "ENTITY(", "KW_ENTITY:\"ENTITY\""},
        {R::KW_ENTITY, "ENTITYx", "FAIL"},
        {R::KW_ENTITY, "ENTITY_1", "FAIL"},
        {R::KW_ENTITY, "ENTITY9", "FAIL"},
        {R::KW_ENTITY, "ENTITY\xc3\xa9", "KW_ENTITY:\"ENTITY\""},  // only ASCII ends a word
        {R::KW_END_ENTITY, "END ENTITY", "FAIL"},
        {R::KW_END_ENTITY, "END _ENTITY", "FAIL"},
        {R::KW_GENERIC, "GENERIC_ENTITY", "FAIL"},
        {R::KW_SUBTYPE, "SUBTYPE_CONSTRAINT", "FAIL"},
        {R::simple_id, "_name", "FAIL"},
        {R::simple_id, "9abc", "FAIL"},
        {R::simple_id, "a_1 b", "simple_id:\"a_1\""},
        {R::simple_id, "schema", "simple_id:\"schema\""},
        {R::named_ref, "geom.point", "named_ref:\"geom.point\""},
        {R::named_ref, "geom . point", "named_ref:\"geom\""},
        {R::string_literal, "'it''s' x", "string_literal:\"'it''s'\""},
        {R::string_literal, "''", "string_literal:\"''\""},
        {R::string_literal, "'abc''", "FAIL"},
        {R::string_literal, "'a\\nb\r\n'", "string_literal:\"'a\\nb\r\n'\""},
        {R::paren_group, "(a (b) ')' c) d", "paren_group:\"(a (b) ')' c)\""},
        {R::paren_group, "(a (b)", "FAIL"},
        {R::paren_group, "(a (* ) *) b)", "paren_group:\"(a (* ) *)\""},
        {R::paren_group, "(it's)", "paren_group:\"(it's)\""},
        {R::paren_group, "(it's) ')'", "paren_group:\"(it's) ')\""},
        {R::raw_expr, "x := 'a;b'; y", "raw_expr:\"x := 'a;b'\""},
        {R::raw_expr, "; y", "raw_expr:\"\""},
        {R::raw_expr, "a (; b", "raw_expr:\"a (\""},
        {R::raw_expr, "a (* ; *)", "raw_expr:\"a (* \""},
        {R::EOI, "", "EOI:\"\""},
        {R::EOI, " ", "FAIL"},
    });
}

// Blanks and comments between tokens leave no node in the tree, and neither do literals such as
// the semicolon, so a commented schema prints the same shape as a plain one. In `(* a (* b *) c
// *)` the comment ends after b, and the `c *)` left over is no declaration. The case that ends in
// a remark uses the file rule, which must reach the end of the text.
TEST(ExpressLexical, CommentsAndWhitespaceBetweenTokens) {
    check({
        // A comment alone separates a keyword from a name.
        {R::schema_decl, "SCHEMA(*x*)geometry; END_SCHEMA;",
         "schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"geometry\" KW_END_SCHEMA:\"END_SCHEMA\")"},
        {R::schema_decl, "SCHEMA s (**) ; END_SCHEMA -- remark\n;",
         "schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"s\" KW_END_SCHEMA:\"END_SCHEMA\")"},
        // (*) opens a comment that never closes, so it is no comment and the parse stops.
        {R::schema_decl, "SCHEMA s (*) ; END_SCHEMA;", "FAIL"},
        // Comments do not nest: the first *) ends one.
        {R::schema_decl, "SCHEMA s; (* a (* b *) END_SCHEMA;",
         "schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"s\" KW_END_SCHEMA:\"END_SCHEMA\")"},
        {R::schema_decl, "SCHEMA s; (* a (* b *) c *) END_SCHEMA;", "FAIL"},
        // Every line break ends a remark; a remark may end the text.
        {R::file, "SCHEMA s; -- a\rEND_SCHEMA; -- b\r\n-- c\n-- d",
         "file(schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"s\" KW_END_SCHEMA:\"END_SCHEMA\") "
         "EOI:\"\")"},
        // Tabs, carriage returns and line feeds are blanks; a form feed is not.
        {R::schema_decl, "SCHEMA\ts;\r\nEND_SCHEMA;",
         "schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"s\" KW_END_SCHEMA:\"END_SCHEMA\")"},
        {R::schema_decl, "SCHEMA\fs; END_SCHEMA;", "FAIL"},
    });
}

// Several wanted failures are written as a whole type_decl and not as the smaller rule they are
// about. A smaller rule could succeed on a prefix: simple_data_type would take `INTEGER` from
// `INTEGER(5)` and leave the rest unread. Inside type_decl the semicolon and END_TYPE that must
// follow turn the unread part into a failure.
TEST(ExpressTypes, InterfacesConstantsAndTypeDeclarations) {
    // An import list and a CONSTANT block need at least one member. `:=` is one token, so `: =`
    // fails. ENUMERATION and SELECT may stand without items. bounds keeps the raw text of each
    // side: `[1 : n]` gives `1 ` with its blank, and `[:]` gives two empty ones. UNIQUE is taken
    // after `LIST OF` and `ARRAY OF` but not after `SET OF`; STRING, BINARY and REAL take a number
    // in parentheses, INTEGER does not. `LISTS` and `SETTING` are no keywords, so they are type
    // names.
    check({
        {R::interface_spec, "USE FROM s;",
         "interface_spec(KW_USE:\"USE\" KW_FROM:\"FROM\" simple_id:\"s\")"},
        {R::interface_spec, "REFERENCE FROM s 'v1' (a, b AS c);",
         "interface_spec(KW_REFERENCE:\"REFERENCE\" KW_FROM:\"FROM\" simple_id:\"s\" "
         "schema_version(string_literal:\"'v1'\") import_list(import_item(simple_id:\"a\") "
         "import_item(simple_id:\"b\" KW_AS:\"AS\" simple_id:\"c\")))"},
        {R::interface_spec, "USE FROM s ();", "FAIL"},
        {R::constant_decl, "CONSTANT END_CONSTANT;", "FAIL"},
        {R::constant_decl, "CONSTANT c : INTEGER := 3; END_CONSTANT;",
         "constant_decl(KW_CONSTANT:\"CONSTANT\" constant_body(simple_id:\"c\" "
         "base_type(simple_data_type(KW_INTEGER:\"INTEGER\")) raw_expr:\"3\") "
         "KW_END_CONSTANT:\"END_CONSTANT\")"},
        {R::constant_decl, "CONSTANT c : INTEGER : = 3; END_CONSTANT;", "FAIL"},
        {R::type_decl, "type t = integer; end_type;",
         "type_decl(KW_TYPE:\"type\" simple_id:\"t\" "
         "underlying_type(base_type(simple_data_type(KW_INTEGER:\"integer\"))) "
         "KW_END_TYPE:\"end_type\")"},
        {R::type_decl, "TYPE t = ENUMERATION; END_TYPE;",
         "type_decl(KW_TYPE:\"TYPE\" simple_id:\"t\" "
         "underlying_type(enumeration_type(KW_ENUMERATION:\"ENUMERATION\")) "
         "KW_END_TYPE:\"END_TYPE\")"},
        {R::type_decl, "TYPE t = EXTENSIBLE ENUMERATION BASED_ON u; END_TYPE;",
         "type_decl(KW_TYPE:\"TYPE\" simple_id:\"t\" "
         "underlying_type(enumeration_type(KW_EXTENSIBLE:\"EXTENSIBLE\" "
         "KW_ENUMERATION:\"ENUMERATION\" KW_BASED_ON:\"BASED_ON\" named_ref:\"u\")) "
         "KW_END_TYPE:\"END_TYPE\")"},
        {R::enumeration_type, "ENUMERATION BASED_ON u WITH (x, y)",
         "enumeration_type(KW_ENUMERATION:\"ENUMERATION\" KW_BASED_ON:\"BASED_ON\" named_ref:\"u\" "
         "KW_WITH:\"WITH\" "
         "enum_items(simple_id:\"x\" simple_id:\"y\"))"},
        {R::type_decl, "TYPE t = SELECT BASED_ON u WITH (v); END_TYPE;", "FAIL"},
        {R::select_type, "GENERIC_ENTITY SELECT (a, b)",
         "select_type(KW_GENERIC_ENTITY:\"GENERIC_ENTITY\" KW_SELECT:\"SELECT\" "
         "select_list(named_ref:\"a\" named_ref:\"b\"))"},
        {R::type_decl, "TYPE t = EXTENSIBLE GENERIC_ENTITY SELECT; END_TYPE;",
         "type_decl(KW_TYPE:\"TYPE\" simple_id:\"t\" "
         "underlying_type(select_type(KW_EXTENSIBLE:\"EXTENSIBLE\" "
         "KW_GENERIC_ENTITY:\"GENERIC_ENTITY\" KW_SELECT:\"SELECT\")) KW_END_TYPE:\"END_TYPE\")"},
        {R::base_type, "ARRAY OF x",
         "base_type(aggregation_type(KW_ARRAY:\"ARRAY\" KW_OF:\"OF\" base_type(named_ref:\"x\")))"},
        {R::base_type, "SET [0:?] OF x",
         "base_type(aggregation_type(KW_SET:\"SET\" bounds(bound_spec:\"0\" bound_spec:\"?\") "
         "KW_OF:\"OF\" base_type(named_ref:\"x\")))"},
        {R::base_type, "LIST [1:SIZEOF(a)] OF UNIQUE x",
         "base_type(aggregation_type(KW_LIST:\"LIST\" bounds(bound_spec:\"1\" "
         "bound_spec:\"SIZEOF(a)\") KW_OF:\"OF\" "
         "KW_UNIQUE:\"UNIQUE\" base_type(named_ref:\"x\")))"},
        {R::base_type, "ARRAY [1:3] OF OPTIONAL UNIQUE x",
         "base_type(aggregation_type(KW_ARRAY:\"ARRAY\" bounds(bound_spec:\"1\" bound_spec:\"3\") "
         "KW_OF:\"OF\" "
         "KW_OPTIONAL:\"OPTIONAL\" KW_UNIQUE:\"UNIQUE\" base_type(named_ref:\"x\")))"},
        {R::type_decl, "TYPE t = SET OF UNIQUE x; END_TYPE;", "FAIL"},
        {R::bounds, "[1 : n]", "bounds(bound_spec:\"1 \" bound_spec:\"n\")"},
        {R::bounds, "[:]", "bounds(bound_spec:\"\" bound_spec:\"\")"},
        {R::type_decl, "TYPE t = LIST [1:a[2]] OF x; END_TYPE;", "FAIL"},
        {R::simple_data_type, "STRING(255) FIXED",
         "simple_data_type(KW_STRING:\"STRING\" width_spec(paren_group:\"(255)\" "
         "KW_FIXED:\"FIXED\"))"},
        {R::simple_data_type, "BINARY(32)",
         "simple_data_type(KW_BINARY:\"BINARY\" width_spec(paren_group:\"(32)\"))"},
        {R::simple_data_type, "REAL(6)",
         "simple_data_type(KW_REAL:\"REAL\" precision_spec(paren_group:\"(6)\"))"},
        {R::type_decl, "TYPE t = INTEGER(5); END_TYPE;", "FAIL"},
        {R::type_decl, "TYPE t = AGGREGATE OF x; END_TYPE;", "FAIL"},
        {R::type_decl, "TYPE t = LISTS; END_TYPE;",
         "type_decl(KW_TYPE:\"TYPE\" simple_id:\"t\" "
         "underlying_type(base_type(named_ref:\"LISTS\")) KW_END_TYPE:\"END_TYPE\")"},
        {R::base_type, "SETTING", "base_type(named_ref:\"SETTING\")"},
        {R::type_decl, "TYPE t = REAL; END_TYPE", "FAIL"},
    });
}

// A domain rule is an optional label and a raw expression up to the semicolon. A label is an
// identifier followed by a colon, so `x :=: y` splits into label x and expression `=: y`. END_TYPE
// stops the clause, but `END_TYPEX` reads as one more expression without a label. One rule is
// required, so `WHERE END_ENTITY;` fails, yet an empty expression counts, so `WHERE ;` passes.
TEST(ExpressTypes, WhereClauses) {
    check({
        {R::where_clause, "WHERE wr1 : SELF > 0; wr2 : SELF < 10; END_ENTITY;",
         "where_clause(KW_WHERE:\"WHERE\" domain_rule(label_def(simple_id:\"wr1\") raw_expr:\"SELF "
         "> 0\") "
         "domain_rule(label_def(simple_id:\"wr2\") raw_expr:\"SELF < 10\"))"},
        {R::where_clause, "WHERE SELF > 0;",
         "where_clause(KW_WHERE:\"WHERE\" domain_rule(raw_expr:\"SELF > 0\"))"},
        {R::where_clause, "WHERE wr1 (* note *) : SELF > 0;",
         "where_clause(KW_WHERE:\"WHERE\" domain_rule(label_def(simple_id:\"wr1\") raw_expr:\"SELF "
         "> 0\"))"},
        {R::where_clause, "WHERE END_ENTITY;", "FAIL"},
        {R::where_clause, "WHERE ;", "where_clause(KW_WHERE:\"WHERE\" domain_rule(raw_expr:\"\"))"},
        {R::domain_rule, "x :=: y;", "domain_rule(label_def(simple_id:\"x\") raw_expr:\"=: y\")"},
        {R::type_decl, "TYPE t = REAL; WHERE wr1 : SELF > 0; end_type;",
         "type_decl(KW_TYPE:\"TYPE\" simple_id:\"t\" "
         "underlying_type(base_type(simple_data_type(KW_REAL:\"REAL\"))) "
         "where_clause(KW_WHERE:\"WHERE\" domain_rule(label_def(simple_id:\"wr1\") raw_expr:\"SELF "
         "> 0\")) KW_END_TYPE:\"end_type\")"},
        {R::type_decl, "TYPE t = REAL; WHERE wr1 : SELF > 0; END_TYPEX; END_TYPE;",
         "type_decl(KW_TYPE:\"TYPE\" simple_id:\"t\" "
         "underlying_type(base_type(simple_data_type(KW_REAL:\"REAL\"))) "
         "where_clause(KW_WHERE:\"WHERE\" domain_rule(label_def(simple_id:\"wr1\") raw_expr:\"SELF "
         "> 0\") "
         "domain_rule(raw_expr:\"END_TYPEX\")) KW_END_TYPE:\"END_TYPE\")"},
    });
    // With one domain rule the clause's range takes the blanks and comments after it.
    const std::string one = "WHERE wr1 : SELF > 0; (* note *) END_ENTITY;";
    // shape prints no text for a node with children, so the clause's own range has to be checked
    // directly.
    auto r = parse_express_rule(R::where_clause, one);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->top(0).text(), "WHERE wr1 : SELF > 0; (* note *) ");
    const std::string two = "WHERE a; b; (* note *) END_ENTITY;";
    r = parse_express_rule(R::where_clause, two);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->top(0).text(), "WHERE a; b;");
}

// These are the shapes that build_entity_decl and build_explicit_attr walk. subsuper is present
// even when empty. `x, y, z : OPTIONAL REAL` is one explicit_attr with three attr_decl nodes
// sharing a flag and a type. A redeclared attribute lists its ids in text order, which lets the
// parser take the last one. Blanks and comments may stand around its backslash and dot, unlike the
// dot of a named_ref.
TEST(ExpressEntities, HeadsAttributesAndClauses) {
    // The order of an entity's parts is fixed: SUPERTYPE before SUBTYPE and DERIVE before INVERSE.
    // DERIVE may not repeat, and a DERIVE, INVERSE or UNIQUE with nothing after it fails. ABSTRACT
    // needs SUPERTYPE or ENTITY next, so `ABSTRACT SUBTYPE OF (b)` fails. An inverse attribute
    // takes SET, BAG or a plain name, not LIST. In `UNIQUE a; where_x; end_entity_x; WHERE` the
    // two longer words are attribute names, and the clause stops at the real WHERE.
    check({
        {R::entity_decl, "ENTITY a; END_ENTITY;",
         "entity_decl(KW_ENTITY:\"ENTITY\" simple_id:\"a\" subsuper:\"\" "
         "KW_END_ENTITY:\"END_ENTITY\")"},
        {R::entity_decl, "entity a; End_Entity;",
         "entity_decl(KW_ENTITY:\"entity\" simple_id:\"a\" subsuper:\"\" "
         "KW_END_ENTITY:\"End_Entity\")"},
        {R::subsuper, "ABSTRACT SUPERTYPE OF (ONEOF (b, c)) SUBTYPE OF (d, e);",
         "subsuper(supertype_constraint(KW_ABSTRACT:\"ABSTRACT\" KW_SUPERTYPE:\"SUPERTYPE\" "
         "supertype_of(KW_OF:\"OF\" paren_group:\"(ONEOF (b, c))\")) "
         "subtype_decl(KW_SUBTYPE:\"SUBTYPE\" "
         "KW_OF:\"OF\" named_ref:\"d\" named_ref:\"e\"))"},
        {R::entity_decl, "ENTITY a ABSTRACT SUPERTYPE; END_ENTITY;",
         "entity_decl(KW_ENTITY:\"ENTITY\" simple_id:\"a\" "
         "subsuper(supertype_constraint(KW_ABSTRACT:\"ABSTRACT\" "
         "KW_SUPERTYPE:\"SUPERTYPE\")) KW_END_ENTITY:\"END_ENTITY\")"},
        {R::subsuper, "SUPERTYPE;", "subsuper(supertype_constraint(KW_SUPERTYPE:\"SUPERTYPE\"))"},
        {R::subsuper, "ABSTRACT ENTITY;",
         "subsuper(supertype_constraint(KW_ABSTRACT:\"ABSTRACT\" KW_ENTITY:\"ENTITY\"))"},
        {R::entity_decl, "ENTITY a ABSTRACT; END_ENTITY;", "FAIL"},
        {R::entity_decl, "ENTITY a ABSTRACT SUBTYPE OF (b); END_ENTITY;", "FAIL"},
        {R::entity_decl, "ENTITY a SUBTYPE OF (b) SUPERTYPE OF (e); END_ENTITY;", "FAIL"},
        {R::entity_decl, "ENTITY a SUBTYPE OF (); END_ENTITY;", "FAIL"},
        {R::explicit_attr, "x, y, z : OPTIONAL REAL;",
         "explicit_attr(attr_decl(simple_id:\"x\") attr_decl(simple_id:\"y\") "
         "attr_decl(simple_id:\"z\") "
         "KW_OPTIONAL:\"OPTIONAL\" base_type(simple_data_type(KW_REAL:\"REAL\")))"},
        {R::explicit_attr, "SELF \\ b (*c*) . c AS d : REAL;",
         "explicit_attr(attr_decl(redeclared_attr(KW_SELF:\"SELF\" simple_id:\"b\" simple_id:\"c\" "
         "KW_AS:\"AS\" "
         "simple_id:\"d\")) base_type(simple_data_type(KW_REAL:\"REAL\")))"},
        {R::derived_attr, "d : REAL : = 1;", "FAIL"},
        {R::derived_attr, "d : REAL := ;",
         "derived_attr(attr_decl(simple_id:\"d\") base_type(simple_data_type(KW_REAL:\"REAL\")) "
         "raw_expr:\"\")"},
        {R::entity_decl, "ENTITY a; DERIVE END_ENTITY;", "FAIL"},
        {R::entity_decl, "ENTITY a; INVERSE END_ENTITY;", "FAIL"},
        {R::entity_decl, "ENTITY a; UNIQUE END_ENTITY;", "FAIL"},
        {R::entity_decl, "ENTITY a; INVERSE r : b FOR c; DERIVE d : REAL := 1; END_ENTITY;",
         "FAIL"},
        {R::entity_decl, "ENTITY a; DERIVE d : REAL := 1; DERIVE e : REAL := 2; END_ENTITY;",
         "FAIL"},
        {R::inverse_attr, "r : SET [0:?] OF b FOR c;",
         "inverse_attr(simple_id:\"r\" inverse_type(KW_SET:\"SET\" bounds(bound_spec:\"0\" "
         "bound_spec:\"?\") "
         "KW_OF:\"OF\" named_ref:\"b\") KW_FOR:\"FOR\" simple_id:\"c\")"},
        {R::inverse_attr, "r : BAG OF b FOR c;",
         "inverse_attr(simple_id:\"r\" inverse_type(KW_BAG:\"BAG\" KW_OF:\"OF\" named_ref:\"b\") "
         "KW_FOR:\"FOR\" simple_id:\"c\")"},
        {R::inverse_attr, "r : b FOR b.c;",
         "inverse_attr(simple_id:\"r\" inverse_type(named_ref:\"b\") KW_FOR:\"FOR\" "
         "simple_id:\"b\" simple_id:\"c\")"},
        {R::inverse_attr, "r : LIST OF b FOR c;", "FAIL"},
        {R::unique_clause, "UNIQUE ur1 : a, SELF\\b.c;",
         "unique_clause(KW_UNIQUE:\"UNIQUE\" unique_rule(label_def(simple_id:\"ur1\") "
         "ref_attr(simple_id:\"a\") "
         "ref_attr(KW_SELF:\"SELF\" simple_id:\"b\" simple_id:\"c\")))"},
        {R::entity_decl, "ENTITY e; UNIQUE a; END_ENTITY;",
         "entity_decl(KW_ENTITY:\"ENTITY\" simple_id:\"e\" subsuper:\"\" "
         "unique_clause(KW_UNIQUE:\"UNIQUE\" "
         "unique_rule(ref_attr(simple_id:\"a\"))) KW_END_ENTITY:\"END_ENTITY\")"},
        {R::unique_clause, "UNIQUE a; where_x; end_entity_x; WHERE",
         "unique_clause(KW_UNIQUE:\"UNIQUE\" unique_rule(ref_attr(simple_id:\"a\")) "
         "unique_rule(ref_attr(simple_id:\"where_x\")) "
         "unique_rule(ref_attr(simple_id:\"end_entity_x\")))"},
        {R::entity_decl, "ENTITY a; END_ENTITY", "FAIL"},
    });
}

// A file is one or more schemas and then the end of the text, so comments alone fail and so does a
// stray word. Bodies of functions, procedures, rules and subtype constraints are kept as one
// opaque text up to the keyword that ends them, with the blank before it. Function bodies step
// over strings, comments and remarks in search of that keyword and want a whole word:
// `my_END_FUNCTION` and `END_FUNCTIONS` do not count.
TEST(ExpressSchemas, StructureAndAlgorithmBodies) {
    // Nested FUNCTION and PROCEDURE blocks are taken as units, so the first END_FUNCTION after
    // `FUNCTION outer; FUNCTION inner;` belongs to inner. In a rule body, END_FUNCTION and
    // END_PROCEDURE without a block are plain text, and so is an apostrophe that starts no
    // complete string. A subtype_constraint body steps over strings but not comments: the keyword
    // inside `(* END_SUBTYPE_CONSTRAINT *)` ends the body, and the `*)` found where a semicolon
    // must follow makes the rule fail.
    check({
        {R::file, "SCHEMA s; END_SCHEMA;",
         "file(schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"s\" KW_END_SCHEMA:\"END_SCHEMA\") "
         "EOI:\"\")"},
        {R::file, " (* only a comment *) \n", "FAIL"},
        {R::file, "SCHEMA s; END_SCHEMA; stray", "FAIL"},
        {R::file, "SCHEMA s; END_SCHEMA; (* c *)\n\n",
         "file(schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"s\" KW_END_SCHEMA:\"END_SCHEMA\") "
         "EOI:\"\")"},
        {R::file, "SCHEMA a; END_SCHEMA; SCHEMA b 'v'; END_SCHEMA;",
         "file(schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"a\" KW_END_SCHEMA:\"END_SCHEMA\") "
         "schema_decl(KW_SCHEMA:\"SCHEMA\" simple_id:\"b\" schema_version(string_literal:\"'v'\") "
         "KW_END_SCHEMA:\"END_SCHEMA\") EOI:\"\")"},
        {R::function_decl, "FUNCTION f(x : INTEGER) : INTEGER; RETURN (x); END_FUNCTION;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"f\" opaque_func:\"(x : INTEGER) : "
         "INTEGER; RETURN (x); \" "
         "KW_END_FUNCTION:\"END_FUNCTION\")"},
        {R::function_decl, "FUNCTION f END_FUNCTION;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"f\" opaque_func:\"\" "
         "KW_END_FUNCTION:\"END_FUNCTION\")"},
        {R::rule_decl, "RULE r END_RULE ;",
         "rule_decl(KW_RULE:\"RULE\" simple_id:\"r\" opaque_rule:\"\" KW_END_RULE:\"END_RULE\")"},
        {R::function_decl, "FUNCTION f; x; end_function;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"f\" opaque_func:\"; x; \" "
         "KW_END_FUNCTION:\"end_function\")"},
        {R::function_decl,
         "FUNCTION f; 'END_FUNCTION' (* END_FUNCTION *) -- END_FUNCTION\n my_END_FUNCTION "
         "END_FUNCTIONS; END_FUNCTION;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"f\" opaque_func:\"; 'END_FUNCTION' (* "
         "END_FUNCTION *) "
         "-- END_FUNCTION\n my_END_FUNCTION END_FUNCTIONS; \" KW_END_FUNCTION:\"END_FUNCTION\")"},
        {R::function_decl,
         "FUNCTION outer; FUNCTION inner; RETURN (1); END_FUNCTION; RETURN (2); END_FUNCTION;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"outer\" opaque_func:\"; FUNCTION "
         "inner; RETURN (1); "
         "END_FUNCTION; RETURN (2); \" KW_END_FUNCTION:\"END_FUNCTION\")"},
        {R::procedure_decl, "PROCEDURE p; FUNCTION g; END_FUNCTION; END_PROCEDURE;",
         "procedure_decl(KW_PROCEDURE:\"PROCEDURE\" simple_id:\"p\" opaque_proc:\"; FUNCTION g; "
         "END_FUNCTION; \" "
         "KW_END_PROCEDURE:\"END_PROCEDURE\")"},
        {R::rule_decl,
         "RULE r FOR (a); FUNCTION f; END_FUNCTION; PROCEDURE p; END_PROCEDURE; END_RULE;",
         "rule_decl(KW_RULE:\"RULE\" simple_id:\"r\" opaque_rule:\"FOR (a); FUNCTION f; "
         "END_FUNCTION; PROCEDURE p; "
         "END_PROCEDURE; \" KW_END_RULE:\"END_RULE\")"},
        {R::rule_decl, "RULE r; END_FUNCTION; END_PROCEDURE; END_RULE;",
         "rule_decl(KW_RULE:\"RULE\" simple_id:\"r\" opaque_rule:\"; END_FUNCTION; END_PROCEDURE; "
         "\" KW_END_RULE:\"END_RULE\")"},
        // The nested block fails at END_PROCEDURE; FUNCTION is then an identifier.
        {R::function_decl, "FUNCTION f; FUNCTION g; END_PROCEDURE; END_FUNCTION;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"f\" opaque_func:\"; FUNCTION g; "
         "END_PROCEDURE; \" "
         "KW_END_FUNCTION:\"END_FUNCTION\")"},
        {R::function_decl, "FUNCTION f; x := 'it; END_FUNCTION;",
         "function_decl(KW_FUNCTION:\"FUNCTION\" simple_id:\"f\" opaque_func:\"; x := 'it; \" "
         "KW_END_FUNCTION:\"END_FUNCTION\")"},
        // A double quote is no string delimiter: END_FUNCTION inside ends the body there.
        {R::function_decl, "FUNCTION f; x := \"END_FUNCTION\"; END_FUNCTION;", "FAIL"},
        {R::subtype_constraint_decl,
         "SUBTYPE_CONSTRAINT sc FOR a; ONEOF (b, c); END_SUBTYPE_CONSTRAINT;",
         "subtype_constraint_decl(KW_SUBTYPE_CONSTRAINT:\"SUBTYPE_CONSTRAINT\" simple_id:\"sc\" "
         "opaque_sc:\"FOR a; ONEOF (b, c); \" "
         "KW_END_SUBTYPE_CONSTRAINT:\"END_SUBTYPE_CONSTRAINT\")"},
        {R::subtype_constraint_decl,
         "SUBTYPE_CONSTRAINT sc FOR a; 'END_SUBTYPE_CONSTRAINT'; END_SUBTYPE_CONSTRAINT;",
         "subtype_constraint_decl(KW_SUBTYPE_CONSTRAINT:\"SUBTYPE_CONSTRAINT\" simple_id:\"sc\" "
         "opaque_sc:\"FOR a; 'END_SUBTYPE_CONSTRAINT'; \" "
         "KW_END_SUBTYPE_CONSTRAINT:\"END_SUBTYPE_CONSTRAINT\")"},
        {R::subtype_constraint_decl,
         "SUBTYPE_CONSTRAINT sc FOR a; (* END_SUBTYPE_CONSTRAINT *) END_SUBTYPE_CONSTRAINT;",
         "FAIL"},
        {R::label_def, "a : rest", "label_def(simple_id:\"a\")"},
    });
    // The label's node covers "a :" and leaves the rest unread.
    const auto r = parse_express_rule(R::label_def, "a : rest");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->top(0).text(), "a :");
}

// A text that must fail and the report wanted for it. Line and column count from 1 and mark the
// furthest failure; `message` is the list of expected rules as grammar_error_message words it.
struct FailCase {
    R rule;
    const char* text;
    std::size_t line;
    std::size_t column;
    const char* line_text;
    const char* message;
};

// The reported place is the furthest one where a noted rule was tried in vain. In the one-line
// schema without its last semicolon, END_SCHEMA begins at column 33, after 10 + 10 + 12
// characters. That keyword matched, so it is not among the expected ones, and what remains is
// decl, tried at the same place. In the same way the END_ENTITY that matched is missing from the
// list in the third case.
TEST(ExpressErrors, FurthestFailureAndItsLine) {
    // Kept in a named string because the case holds its c_str() and the checks after the loop use
    // its size.
    const std::string unterminated = "SCHEMA s;\nFUNCTION f; RETURN (1);\n";
    const FailCase cases[] = {
        {R::label_def, "", 1, 1, "", "expected simple_id"},
        {R::file, unterminated.c_str(), 3, 1, "", "expected KW_END_FUNCTION"},
        // END_ENTITY without its semicolon reads as the start of an attribute named END_ENTITY.
        {R::file, "SCHEMA s;\n  ENTITY a;\n  END_ENTITY\nEND_SCHEMA;\n", 3, 3, "  END_ENTITY",
         "expected KW_DERIVE, KW_INVERSE, KW_UNIQUE, KW_WHERE, or KW_SELF"},
        // Both noted at the furthest position, listed in rule-number order.
        {R::file, "SCHEMA s;\n  junk;\nEND_SCHEMA;\n", 2, 3, "  junk;",
         "expected KW_END_SCHEMA or decl"},
        // Literals are not noted: a missing last semicolon is reported where decl was tried.
        {R::file, "SCHEMA s; ENTITY e; END_ENTITY; END_SCHEMA", 1, 33,
         "SCHEMA s; ENTITY e; END_ENTITY; END_SCHEMA", "expected decl"},
        {R::file, "SCHEMA s;\r\nTYPE t = REAL;\r\nEND_SCHEMA;", 3, 1, "END_SCHEMA;",
         "expected KW_END_TYPE or KW_WHERE"},
        {R::file, "", 1, 1, "", "expected KW_SCHEMA"},
        // On a line break the line shows its breaks.
        {R::simple_id, "\r\nx", 1, 1, "\u240d\u240a", "expected simple_id"},
    };
    for (const FailCase& c : cases) {
        const auto r = parse_express_rule(c.rule, c.text);
        // ASSERT, since the checks below read error(), which is there only when the parse failed.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().line, c.line) << c.text;
        EXPECT_EQ(r.error().column, c.column) << c.text;
        EXPECT_EQ(r.error().line_text, c.line_text) << c.text;
        EXPECT_EQ(grammar_error_message(r.error()), c.message) << c.text;
    }
    const auto r = parse_express_rule(R::file, unterminated);
    ASSERT_FALSE(r);
    // The body runs on in search of its end keyword, so the failure is at the end of the text: 10
    // + 24 = 34, the start of an empty third line.
    EXPECT_EQ(r.error().position, unterminated.size());
    EXPECT_EQ(r.error().expected, std::vector<R>{R::KW_END_FUNCTION});
}

}  // namespace
