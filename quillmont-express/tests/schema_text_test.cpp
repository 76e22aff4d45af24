// Schemas from EXPRESS text: the name scan that needs no parse, and what hostile text costs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillmont-express/grammar.hpp"
#include "quillmont-express/names.hpp"
#include "quillmont-express/parser.hpp"
#include "quillmont-express/schema_name.hpp"

namespace {

using namespace quillmont::express;

TEST(ExpressSchemaName, ScansTheFirstSchemaName) {
    const struct {
        const char* text;
        std::optional<std::string> name;
    } cases[] = {
        {"(* c *)\n-- remark\n\n  SCHEMA my_schema;", "my_schema"},
        {"schema Foo_1 ;", "Foo_1"},
        {"\xc2\xa0SCHEMA\tx-y", "x"},
        {"SCHEMA;", std::nullopt},
        {"SCHEMAx y", std::nullopt},
        {"SCHEMA", std::nullopt},
        {"SCHEMA   ", std::nullopt},
        {"SCHEMA (* c *) x;", std::nullopt},
        {"-- remark", std::nullopt},
        {"(* never closed SCHEMA s;", std::nullopt},
        {"(* a (* b *) c *) SCHEMA s;", std::nullopt},
        {"\xef\xbb\xbfSCHEMA s;", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
        {"ENTITY e;", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_express_schema_name(c.text), c.name) << c.text;
}

TEST(ExpressSchemaName, UnicodeWhiteSpace) {
    EXPECT_EQ(trim_unicode_space("\xe3\x80\x80 a b\xe2\x80\xa9\t"), "a b");
    EXPECT_EQ(trim_unicode_space("\xc2\x85"), "");
    EXPECT_EQ(trim_unicode_space("\xc0\xa0x"), "\xc0\xa0x");  // an overlong blank is none
    EXPECT_EQ(trim_unicode_space("x\xe2\x80"), "x\xe2\x80");
}

TEST(ExpressSchemaText, ModelFromText) {
    const auto m = schema_from_express(
        "SCHEMA s; ENTITY a; x : REAL; END_ENTITY; ENTITY b SUBTYPE OF (a); END_ENTITY; "
        "END_SCHEMA;");
    ASSERT_TRUE(m);
    ASSERT_EQ(entity_attributes_flat(*m, 0, "B").size(), 1u);
    EXPECT_EQ(schema_subtypes(*m, 0, "a"), std::vector<std::string>{"b"});
    const auto bad = schema_from_express("SCHEMA s; ENTITY a; END_SCHEMA;");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(std::holds_alternative<ExpressError::Parse>(bad.error().error));
}

std::string message_of(std::string_view text) {
    const auto r = parse_express_rule(ExpressRule::file, text);
    return r ? "parsed" : grammar_error_message(r.error());
}

TEST(ExpressHostileText, DeepNestingFailsCleanly) {
    const std::string parens = "SCHEMA s; ENTITY e SUPERTYPE OF " + std::string(200000, '(') + ";";
    EXPECT_EQ(message_of(parens), "nesting deeper than 256 levels");

    std::string lists = "SCHEMA s; TYPE t = ";
    for (int i = 0; i < 50000; ++i) lists += "LIST OF ";
    lists += "REAL; END_TYPE; END_SCHEMA;";
    EXPECT_EQ(message_of(lists), "nesting deeper than 256 levels");

    std::string functions = "SCHEMA s; FUNCTION f;";
    for (int i = 0; i < 50000; ++i) functions += " FUNCTION g;";
    functions += " END_FUNCTION; END_SCHEMA;";
    EXPECT_EQ(message_of(functions), "nesting deeper than 256 levels");

    // The limit shows in the rendered note like any failure.
    const auto r = parse_express(parens);
    ASSERT_FALSE(r);
    EXPECT_NE(to_string(r.error()).find("= nesting deeper than 256 levels"), std::string::npos);

    // Nesting that real schemas use stays well inside it.
    std::string fine = "SCHEMA s; TYPE t = ";
    for (int i = 0; i < 40; ++i) fine += "LIST OF ";
    fine += "REAL; END_TYPE; END_SCHEMA;";
    EXPECT_EQ(message_of(fine), "parsed");
}

TEST(ExpressHostileText, CorruptMegabytesDoNotRescan) {
    // Each case would rescan to the end of the text from every one of its repeats.
    const auto repeat = [](std::string_view unit, std::size_t bytes) {
        std::string s;
        while (s.size() < bytes) s += unit;
        return s;
    };
    constexpr std::size_t kSize = 1'000'000;
    // Unclosed comments at the skip point before every domain rule.
    EXPECT_EQ(message_of("SCHEMA s; TYPE t = REAL; WHERE " + repeat("(* ; ", kSize)),
              "expected simple_id or KW_END_TYPE");
    // Unclosed comments, quotes and groups inside a function body.
    EXPECT_EQ(message_of("SCHEMA s; FUNCTION f; " + repeat("(* ' ( ", kSize)),
              "expected KW_END_FUNCTION");
    // Groups that never close in a bound, each tried again after the one around it failed.
    EXPECT_EQ(
        message_of("SCHEMA s; TYPE t = LIST [" + std::string(200, '(') + std::string(kSize, 'x')),
        "expected KW_OF or bounds");
    // Nested blocks that never close.
    EXPECT_EQ(message_of("SCHEMA s; RULE r; " + repeat("FUNCTION x; END_PROCEDURE; ", kSize)),
              "expected KW_END_RULE");
}

}  // namespace
