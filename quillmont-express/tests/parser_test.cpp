/*
 * Feeds EXPRESS text to parse_express and compares the resulting declarations, or the rendered
 * error note, with expected values. Successful cases mostly go through one, which unwraps a single
 * schema, and failing ones through parse_error. The helpers simple, named and aggregate build the
 * expected data types. Several inputs also contain constraints, rules and functions, to show that
 * these are accepted without changing the compared declarations.
 */
#include "quillmont-express/parser.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace quillmont::express;

// A parse failure is recorded but does not stop the test. That case, or a schema count other than
// one, gives an empty SchemaDecl, so callers assert list sizes before indexing.
SchemaDecl one(std::string_view text) {
    auto r = parse_express(text);
    EXPECT_TRUE(r) << (r ? "" : to_string(r.error()));
    if (!r || r->size() != 1) return {};
    return r->front();
}

std::string parse_error(std::string_view text) {
    auto r = parse_express(text);
    // Success gives a word that matches no expected note, so text that parses by mistake fails the
    // caller's comparison.
    if (r) return "parsed";
    EXPECT_TRUE(std::holds_alternative<ExpressError::Parse>(r.error().error));
    return to_string(r.error());
}

DataType simple(SimpleType t) {
    return DataType{DataType::Simple{t}};
}
DataType named(std::string n) {
    return DataType{DataType::Named{std::move(n)}};
}
// Takes only a kind and an element type, so expected values carry no bounds or UNIQUE flag. Nested
// aggregates are built from the inside out.
DataType aggregate(AggregateKind k, DataType element) {
    return DataType{DataType::Aggregate{k, std::move(element)}};
}

TEST(ExpressDeclarations, SchemasNamesAndVersions) {
    auto two = parse_express("SCHEMA My_Schema; END_SCHEMA; SCHEMA b 'v'; END_SCHEMA;");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].name, "My_Schema");
    // A schema without a version string leaves version unset, which differs from an empty string.
    EXPECT_FALSE((*two)[0].version);
    EXPECT_TRUE((*two)[0].types.empty());
    EXPECT_TRUE((*two)[0].entities.empty());
    EXPECT_EQ((*two)[1].version, "v");

    EXPECT_EQ(one("SCHEMA s ''''; END_SCHEMA;").version, "");
    // A doubled quote inside the string stands for one quote character.
    EXPECT_EQ(one("SCHEMA s 'it''s'; END_SCHEMA;").version, "it's");
    EXPECT_EQ(one("SCHEMA s '{ iso standard 10303 part (214) }'; END_SCHEMA;").version,
              "{ iso standard 10303 part (214) }");
}

TEST(ExpressDeclarations, TypeDeclarations) {
    const SchemaDecl s =
        one("SCHEMA s;\n"
            "TYPE t1 = ENUMERATION OF (a, b); END_TYPE;\n"
            "TYPE t2 = ENUMERATION BASED_ON base WITH (c, d); END_TYPE;\n"
            "TYPE t3 = EXTENSIBLE ENUMERATION BASED_ON base; END_TYPE;\n"
            "TYPE t4 = EXTENSIBLE ENUMERATION; END_TYPE;\n"
            "TYPE t5 = SELECT (x, geom.y); END_TYPE;\n"
            "TYPE t6 = EXTENSIBLE GENERIC_ENTITY SELECT; END_TYPE;\n"
            "TYPE t7 = LIST [1:?] OF UNIQUE SET [2:2] OF label; END_TYPE;\n"
            "TYPE t8 = STRING(255) FIXED; WHERE wr1: SELF <> ''; END_TYPE;\n"
            "END_SCHEMA;");
    ASSERT_EQ(s.types.size(), 8u);
    using Items = std::vector<std::string>;
    EXPECT_EQ(s.types[0].kind, (TypeDeclKind{TypeDeclKind::Enumeration{Items{"a", "b"}}}));
    // The BASED_ON name comes first in the item list, ahead of the WITH items: base, then c and d.
    EXPECT_EQ(s.types[1].kind, (TypeDeclKind{TypeDeclKind::Enumeration{Items{"base", "c", "d"}}}));
    EXPECT_EQ(s.types[2].kind, (TypeDeclKind{TypeDeclKind::Enumeration{Items{"base"}}}));
    // An extensible enumeration may have neither items nor a base, which gives an empty list.
    EXPECT_EQ(s.types[3].kind, (TypeDeclKind{TypeDeclKind::Enumeration{}}));
    // A qualified name such as geom.y stays one item, with its prefix.
    EXPECT_EQ(s.types[4].kind, (TypeDeclKind{TypeDeclKind::Select{Items{"x", "geom.y"}}}));
    EXPECT_EQ(s.types[5].kind, (TypeDeclKind{TypeDeclKind::Select{}}));
    // The bounds [1:?] and [2:2] and the word UNIQUE are accepted, yet the type equals a plain
    // list of sets of label.
    EXPECT_EQ(s.types[6].kind,
              (TypeDeclKind{TypeDeclKind::Defined{
                  aggregate(AggregateKind::List, aggregate(AggregateKind::Set, named("label")))}}));
    // The width, FIXED and the WHERE clause likewise leave a plain string type.
    EXPECT_EQ(s.types[7].kind, (TypeDeclKind{TypeDeclKind::Defined{simple(SimpleType::String)}}));
    EXPECT_EQ(s.types[7].name, "t8");
}

TEST(ExpressDeclarations, EntitiesAndAttributes) {
    const SchemaDecl s =
        one("SCHEMA s;\n"
            "ENTITY Cartesian_Point SUBTYPE OF (POINT, geom.Thing);\n"
            "  a, b : OPTIONAL REAL;\n"
            "  SELF\\point.coordinates : LIST [3:3] OF REAL;\n"
            "  SELF\\point.name AS label : STRING;\n"
            "  c : ARRAY [1:2] OF OPTIONAL REAL;\n"
            "  d : BOOLEAN; e : LOGICAL; f : NUMBER; g : INTEGER; h : BINARY (8); i : GENERIC;\n"
            "DERIVE x : REAL := a + b;\n"
            "INVERSE y : SET OF other FOR z;\n"
            "UNIQUE u : a;\n"
            "WHERE w : a > 0;\n"
            "END_ENTITY;\n"
            "FUNCTION f; RETURN (1); END_FUNCTION;\n"
            "CONSTANT k : INTEGER := 1; END_CONSTANT;\n"
            "ENTITY only_rules ABSTRACT SUPERTYPE OF (ONEOF (a, b)); DERIVE x : REAL := 1; WHERE w "
            ": TRUE; END_ENTITY;\n"
            "RULE r FOR (x); WHERE TRUE; END_RULE;\n"
            "END_SCHEMA;");
    // The function, constant and rule around the entities must be passed over without adding or
    // swallowing an entity.
    ASSERT_EQ(s.entities.size(), 2u);
    const EntityDecl& e = s.entities[0];
    EXPECT_EQ(e.name, "Cartesian_Point");
    EXPECT_EQ(e.supertypes, (std::vector<std::string>{"POINT", "geom.Thing"}));
    // One entry per declared name, so "a, b : OPTIONAL REAL" gives two. A redeclaration through
    // SELF keeps only the last part, coordinates, or the name after AS, here label. For c the flag
    // is false because OPTIONAL belongs to the array elements, not to the attribute.
    const std::vector<AttributeDecl> want = {
        {"a", simple(SimpleType::Real), true},
        {"b", simple(SimpleType::Real), true},
        {"coordinates", aggregate(AggregateKind::List, simple(SimpleType::Real)), false},
        {"label", simple(SimpleType::String), false},
        {"c", aggregate(AggregateKind::Array, simple(SimpleType::Real)), false},
        {"d", simple(SimpleType::Boolean), false},
        {"e", simple(SimpleType::Logical), false},
        {"f", simple(SimpleType::Number), false},
        {"g", simple(SimpleType::Integer), false},
        {"h", simple(SimpleType::Binary), false},
        {"i", simple(SimpleType::Generic), false},
    };
    // An exact match, so it also proves that the derived x and the inverse y are not listed as
    // attributes.
    EXPECT_EQ(e.attributes, want);
    EXPECT_EQ(s.entities[1].name, "only_rules");
    // SUPERTYPE OF names subtypes, so a and b must not end up among the supertypes.
    EXPECT_TRUE(s.entities[1].supertypes.empty());
    EXPECT_TRUE(s.entities[1].attributes.empty());
}

// Pins the full note, including the column and caret position. In the second case the tab counts
// as one column, so the stray semicolon is at 3:16; the caret line repeats the tab to stay aligned
// with the source line.
TEST(ExpressDeclarations, FailuresGiveTheRenderedNote) {
    EXPECT_EQ(parse_error(""),
              "EXPRESS parse error:\n"
              " --> 1:1\n"
              "  |\n"
              "1 | \n"
              "  | ^---\n"
              "  |\n"
              "  = expected KW_SCHEMA");
    // A fault after a complete first schema still fails the whole text.
    EXPECT_EQ(parse_error(
                  "SCHEMA a; END_SCHEMA;\nSCHEMA b;\n\tENTITY e; x : ; END_ENTITY;\nEND_SCHEMA;\n"),
              "EXPRESS parse error:\n"
              " --> 3:16\n"
              "  |\n"
              "3 | \tENTITY e; x : ; END_ENTITY;\n"
              "  | \t              ^---\n"
              "  |\n"
              "  = expected KW_OPTIONAL or base_type");
    // The comment is 20 characters long and is skipped, so the missing schema is reported at
    // column 21, just past the end.
    EXPECT_EQ(parse_error("(* only a comment *)"),
              "EXPRESS parse error:\n"
              " --> 1:21\n"
              "  |\n"
              "1 | (* only a comment *)\n"
              "  |                     ^---\n"
              "  |\n"
              "  = expected KW_SCHEMA");
}

TEST(ExpressDeclarations, PublishedSchemaTextsParse) {
    // Every published text parses to one schema; the counts are checked on the blobs.
    const std::string dir = QUILLMONT_SCHEMA_DIR;
    // Binary mode hands the parser the bytes as stored, without line-ending translation.
    std::ifstream in(dir + "/pdm_schema_12.exp", std::ios::binary);
    // The texts may be absent from a checkout or build, which skips the test instead of failing
    // it.
    if (!in) GTEST_SKIP() << "no EXPRESS texts in " << dir;
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const SchemaDecl s = one(text);
    EXPECT_EQ(s.name, "pdm_schema");
    EXPECT_EQ(s.types.size(), 76u);
    EXPECT_EQ(s.entities.size(), 210u);
}

}  // namespace
