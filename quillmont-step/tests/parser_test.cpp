/*
 * Parses whole exchange files and checks the arena's exact layout, the error texts with their
 * offsets, and the decoding done before parsing. Most tests wrap their records with file, then use
 * parse_ok for an arena or parse_error for the displayed fault. Layout tests compare the flat
 * value array, where each list's values form one run and a list value refers to its run by start
 * and count. The header is stored in the same array, so the indices expected depend on whether the
 * text has one.
 */
#include "quillmont-step/parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quillmont-express/builtins.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont-step/step_error.hpp"

namespace {

using namespace quillmont::step;

// The text before the data is 56 bytes long, which expected offsets rely on. Its header adds two
// values, the string 'X' and the list around it, so instance values start at index 2.
std::string file(std::string_view data) {
    return "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('X'));\nENDSEC;\nDATA;\n" + std::string(data) + "\nENDSEC;\nEND-ISO-10303-21;\n";
}

EntityArena parse_ok(std::string_view text) {
    auto arena = parse_exchange_file(text);
    if (!arena) {
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and hands back an empty arena.
        ADD_FAILURE() << to_string(arena.error()) << "\nin: " << text;
        return EntityArena{};
    }
    return std::move(*arena);
}

// The display text of the parse's error, or "" when it succeeded.
std::string parse_error(std::string_view text) {
    auto arena = parse_exchange_file(text);
    return arena ? std::string() : to_string(arena.error());
}

std::vector<StepValue> all_values(const EntityArena& a) {
    // The iterators come from two separate calls, so both runs must view the same storage.
    return std::vector<StepValue>(a.values.run(0, a.values.size()).begin(), a.values.run(0, a.values.size()).end());
}

TEST(ParseExchangeFile, ListRunsPrecedeTheListsThatHoldThem) {
    EntityArena a = parse_ok(file("#1=A((1,2),3);"));
    ASSERT_EQ(a.instances.size(), 1u);
    EXPECT_EQ(all_values(a).size(), a.values.size());
    // The header's FILE_SCHEMA(('X')) comes first: 'X' and its list, then the instance.
    const std::vector<StepValue> expected = {
        StepValue::string({0, 1}), StepValue::list({0, 1}),
        StepValue::integer(1), StepValue::integer(2), StepValue::list({2, 2}), StepValue::integer(3)};
    // A list's values are stored before the list value itself: 1 and 2 take indices 2 and 3, and
    // only then come the instance's own list {2, 2} and 3 at indices 4 and 5. Each run is thereby
    // contiguous, and value_start below is 4.
    EXPECT_EQ(all_values(a), expected);
    EXPECT_EQ(a.instances[0].value_start, 4u);
    EXPECT_EQ(a.instances[0].value_count, 2u);
    EXPECT_EQ(a.instances[0].id, 1u);
    EXPECT_FALSE(a.instances[0].complex);
}

TEST(ParseExchangeFile, ComplexInstancePartsAreTypedValuesInWrittenOrder) {
    EntityArena a = parse_ok("ISO-10303-21;DATA;#2=(B(1)A(2));#5=(A()B(1));ENDSEC;");
    ASSERT_EQ(a.instances.size(), 2u);
    // Type ids are looked up and not assumed, since they depend on the order of interning.
    const std::uint32_t type_b = *a.type_names.find("B"), type_a = *a.type_names.find("A");
    const std::vector<StepValue> expected = {
        StepValue::integer(1), StepValue::integer(2), StepValue::typed(type_b, {0, 1}), StepValue::typed(type_a, {1, 1}),
        StepValue::integer(1), StepValue::typed(type_a, {4, 0}), StepValue::typed(type_b, {4, 1})};
    // There is no header, so indices start at 0. For #2 the contents of both parts come first, 1
    // at index 0 and 2 at index 1, then the two part values, which gives value_start 2. In #5 the
    // empty A() still records a start, 4, with count 0, and B's run starts there as well.
    EXPECT_EQ(all_values(a), expected);
    const InstanceRecord& first = a.instances[0];
    EXPECT_TRUE(first.complex);
    // The record takes the type of the part written first, here B, not the first by name.
    EXPECT_EQ(first.type_id, type_b);
    EXPECT_EQ(first.value_start, 2u);
    EXPECT_EQ(first.value_count, 2u);
    EXPECT_EQ(a.instances[1].type_id, type_a);
    // Listed under every part's type.
    EXPECT_EQ(arena_count_of_type(a, "A"), 2u);
    EXPECT_EQ(arena_count_of_type(a, "B"), 2u);
}

TEST(ParseExchangeFile, ScalarValues) {
    EntityArena a =
        parse_ok(file("#1=X(#7,-3,2.5,'s',\"0FF\",.T.,.F.,.U.,.t.,.TRUE.,$,*,ifclabel('a'),"
                      "IFCLABEL(1,2),(),(1,));"));
    // The 0 is a position among the instances, not the written #1.
    const auto v = instance_values({&a, 0});
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(v[0], StepValue::reference(7));
    EXPECT_EQ(v[1], StepValue::integer(-3));
    EXPECT_EQ(v[2], StepValue::real(2.5));
    EXPECT_EQ(value_text(a, v[3]), "s");
    EXPECT_TRUE(v[4].is(StepValue::Binary));
    EXPECT_EQ(value_text(a, v[4]), "0FF");
    EXPECT_EQ(v[5], StepValue::logical(LogicalValue::True));
    EXPECT_EQ(v[6], StepValue::logical(LogicalValue::False));
    EXPECT_EQ(v[7], StepValue::logical(LogicalValue::Unknown));
    // Only .T., .F. and .U. in upper case become logicals; .t. and .TRUE. stay enumerations and
    // keep their spelling.
    EXPECT_TRUE(v[8].is(StepValue::Enumeration));
    EXPECT_EQ(value_text(a, v[8]), "t");
    EXPECT_EQ(value_text(a, v[9]), "TRUE");
    EXPECT_EQ(v[10], StepValue::unset());
    EXPECT_EQ(v[11], StepValue::derived());
    ASSERT_TRUE(v[12].is(StepValue::Typed));
    EXPECT_EQ(v[12].type_id(), v[13].type_id());  // type names are upper-cased before interning
    EXPECT_EQ(a.type_names[v[12].type_id()], "IFCLABEL");
    EXPECT_EQ(value_text(a, arena_values(a, v[12].range())[0]), "a");
    // The parser does not limit a typed value to one inner value, so both are kept.
    EXPECT_EQ(v[13].range().count, 2u);
    // Uses the value's own start, so this checks only that it is a list with count 0.
    EXPECT_EQ(v[14], StepValue::list({v[14].range().start, 0}));
    EXPECT_EQ(v[15].range().count, 1u);  // (1,) holds one value
}

TEST(ParseExchangeFile, StringsAreUndoubledThenDecoded) {
    EntityArena a = parse_ok(file("#1=X('It''s','a\\\\b','\\X\\27''','','\\X2\\00E9\\X0\\');"));
    const auto v = instance_values({&a, 0});
    EXPECT_EQ(value_text(a, v[0]), "It's");
    // The backslashes are doubled again for C++: the file holds a\\b, and both backslashes come
    // through unchanged.
    EXPECT_EQ(value_text(a, v[1]), "a\\\\b");
    // One quote comes from the \X\27 escape and the other from the doubled quote.
    EXPECT_EQ(value_text(a, v[2]), "''");
    EXPECT_EQ(v[3].text_span().length, 0u);
    // An empty string still has an offset. The string before it takes two bytes, so the end of the
    // text is two past its start.
    EXPECT_EQ(v[3].text_span().offset, v[2].text_span().offset + 2);  // the current end of the text
    EXPECT_EQ(value_text(a, v[4]), "\u00e9");
    // A header string is decoded the same way.
    EntityArena h = parse_ok("ISO-10303-21;HEADER;FILE_NAME('\\X\\E9''');ENDSEC;");
    // \X\E9 gives the letter é and the doubled quote after it gives one quote.
    EXPECT_EQ(value_text(h, (*arena_header_values(h, "file_name"))[0]), "\u00e9'");
}

TEST(ParseExchangeFile, FileStructureVariants) {
    const struct {
        std::string_view text;
        // Rows are counted whatever their name, so ANY_NAME counts, and a repeated FILE_NAME
        // counts twice.
        std::size_t instances, header_rows;
    } cases[] = {
        {"iso-10303-21; header; file_schema(('A')); endsec; data; #1=a(); endsec; "
         "end-iso-10303-21;",
         1, 1},
        {"ISO-10303-21;HEADER;ENDSEC;DATA;#1=A();ENDSEC;", 1, 0},  // no end line
        {"ISO-10303-21;DATA;#1=A();ENDSEC;END-ISO-10303-21; &&& 'open", 1, 0},
        {"ISO-10303-21;END-ISO-10303-21 &", 0, 0},  // one token after the end line, even a bad one
        {"ISO-10303-21;DATA('name',('SCHEMA_A'));#1=A();ENDSEC;", 1, 0},
        {"ISO-10303-21;DATA;#1=A();ENDSEC;HEADER;FILE_NAME();ENDSEC;DATA;#2=B();ENDSEC;", 2, 1},
        {"ISO-10303-21;", 0, 0},
        {"ISO-10303-21;HEADER;ANY_NAME(1);FILE_NAME($);FILE_NAME(2);ENDSEC;", 0, 3},
    };
    for (const auto& c : cases) {
        EntityArena a = parse_ok(c.text);
        EXPECT_EQ(a.instances.size(), c.instances) << c.text;
        EXPECT_EQ(a.header.size(), c.header_rows) << c.text;
    }
    // Index 5 is the row with two DATA sections around a HEADER, whose instances share one list in
    // file order. Rows added above it would shift this index.
    EntityArena a = parse_ok(cases[5].text);
    EXPECT_EQ(a.instances[0].id, 1u);
    EXPECT_EQ(a.instances[1].id, 2u);
}

TEST(ParseExchangeFile, SyntaxErrorsCarryMessageAndOffset) {
    const struct {
        // The parser reports the position after the token it refuses: in "DATA;" that is 4. A
        // lexical fault is reported at its token's start instead, so the string opened in A('x)
        // gives 23, where its quote stands. Errors at Eof give the length of the text.
        std::string_view text, display;
    } cases[] = {
        {"", "STEP syntax error at byte 0: expected ISO-10303-21 header, found Eof"},
        {"ISO-10303-21 HEADER;", "STEP syntax error at byte 19: expected Semi, found Ident(\"HEADER\")"},
        {"DATA;", "STEP syntax error at byte 4: expected ISO-10303-21 header, found Ident(\"DATA\")"},
        {"ISO-10303-21;FOO;", "STEP syntax error at byte 16: unexpected token at top level: Ident(\"FOO\")"},
        {"ISO-10303-21;DATA,", "STEP syntax error at byte 18: bad DATA header: Comma"},
        {"ISO-10303-21;DATA(;", "STEP syntax error at byte 19: unexpected end of file"},
        {"ISO-10303-21;DATA('x')#1", "STEP syntax error at byte 24: expected Semi, found Hash(1)"},
        {"ISO-10303-21;HEADER;", "STEP syntax error at byte 20: unexpected end of file in HEADER"},
        {"ISO-10303-21;HEADER;#1", "STEP syntax error at byte 22: unexpected token in HEADER: Hash(1)"},
        {"ISO-10303-21;HEADER;A(1)", "STEP syntax error at byte 24: expected Semi, found Eof"},
        {"ISO-10303-21;HEADER;ENDSEC", "STEP syntax error at byte 26: expected Semi, found Eof"},
        {"ISO-10303-21;DATA;", "STEP syntax error at byte 18: unexpected end of file in DATA"},
        {"ISO-10303-21;DATA;;", "STEP syntax error at byte 19: unexpected token in DATA: Semi"},
        {"ISO-10303-21;DATA;#1 A();", "STEP syntax error at byte 22: expected Eq, found Ident(\"A\")"},
        {"ISO-10303-21;DATA;#1=5;", "STEP syntax error at byte 22: expected entity type after '=', found Int(5)"},
        {"ISO-10303-21;DATA;#1=A;", "STEP syntax error at byte 23: expected LParen, found Semi"},
        {"ISO-10303-21;DATA;#1=A(1 2);", "STEP syntax error at byte 26: expected ',' or ')', found Int(2)"},
        {"ISO-10303-21;DATA;#1=A(1)", "STEP syntax error at byte 25: expected Semi, found Eof"},
        {"ISO-10303-21;DATA;#1=A(,);", "STEP syntax error at byte 24: unexpected token in value: Comma"},
        {"ISO-10303-21;DATA;#1=A(1,;", "STEP syntax error at byte 26: unexpected token in value: Semi"},
        {"ISO-10303-21;DATA;#1=A((", "STEP syntax error at byte 24: unexpected token in value: Eof"},
        {"ISO-10303-21;DATA;#1=A((1)", "STEP syntax error at byte 26: expected ',' or ')', found Eof"},
        {"ISO-10303-21;DATA;#1=A(B 1);", "STEP syntax error at byte 26: expected LParen, found Int(1)"},
        {"ISO-10303-21;DATA;#1=A(=);", "STEP syntax error at byte 24: unexpected token in value: Eq"},
        {"ISO-10303-21;DATA;#1=();", "STEP syntax error at byte 24: complex instance has no parts"},
        {"ISO-10303-21;DATA;#1=(A()1);", "STEP syntax error at byte 26: unexpected token in complex instance: Int(1)"},
        {"ISO-10303-21;DATA;#1=(A);", "STEP syntax error at byte 24: expected LParen, found RParen"},
        {"ISO-10303-21;DATA;#1=A('x);", "STEP syntax error at byte 23: unterminated string"},
        {"ISO-10303-21;DATA;#1=A(1.5E);", "STEP syntax error at byte 23: invalid real 1.5E"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.display) << c.text;
}

TEST(ParseExchangeFile, NestingIsBounded) {
    // Any opener is closed by a single parenthesis, so "T(" can be passed to nest typed values
    // with the same helper.
    auto nested = [](std::size_t depth, std::string_view open = "(") {
        std::string list;
        for (std::size_t i = 0; i < depth; ++i) list += open;
        list += "1";
        for (std::size_t i = 0; i < depth; ++i) list += ")";
        return file("#1=A" + list + ";");
    };
    // The instance's own parentheses are the first level.
    EntityArena a = parse_ok(nested(kMaxListNesting));
    // The 2 are the header's values. The innermost 1 and the 255 lists around it make the other
    // 256, as the outermost parentheses belong to the instance and add no list value.
    EXPECT_EQ(a.values.size(), 2 + kMaxListNesting);
    // 56 bytes of wrapper, 4 for "#1=A" and 257 opening parentheses make 317, the position just
    // after the first one too many.
    EXPECT_EQ(parse_error(nested(kMaxListNesting + 1)),
              "STEP syntax error at byte 317: parameter lists nested deeper than 256 levels");
    // Typed values count as levels too ("#1=AT(T(...": the instance's own list is AT's).
    EXPECT_TRUE(parse_error(nested(kMaxListNesting, "T(")).empty());
    // Compares only part of the message, because the offset depends on the opener's length.
    EXPECT_NE(parse_error(nested(kMaxListNesting + 1, "T(")).find("nested deeper"), std::string::npos);
    // Far beyond the bound the parse still ends with an error, not a stack overflow.
    const std::string deep = file("#1=A" + std::string(1'000'000, '('));
    // None of the parentheses is closed, so the bound has to act on the way in and cannot wait for
    // a list to end.
    EXPECT_NE(parse_error(deep).find("nested deeper than 256"), std::string::npos);
}

// A SCOPE's instances are read as the file's own and the owner takes the record after
// ENDSCOPE; scopes nest, and an export list, a missing ENDSCOPE or a stray one are handled.
TEST(ParseExchangeFile, ScopesAreReadAsPlainInstances) {
    EntityArena a =
        parse_ok(file("#1=B(#2);#2=&SCOPE\n#3=A(1);#4=&SCOPE #5=A(2); ENDSCOPE C(#5);"
                      "#6=A(3);ENDSCOPE /#3, #6/ B(#3,#4);#7=A(4);"));
    // Nested scopes are counted as well: one opened by #2 and one by #4 inside it.
    EXPECT_EQ(a.scopes, 2u);
    // The owners #2 and #4 count along with the instances inside their scopes, so #1 to #7 give
    // one record each.
    EXPECT_EQ(a.instances.size(), 7u);
    EXPECT_EQ(arena_count_of_type(a, "A"), 4u);
    // #1 refers to #2 before its scope is read, and the name must lead to the B(#3,#4) that
    // follows ENDSCOPE, not to an instance inside.
    const auto owner = arena_resolve_id(a, 2);
    ASSERT_TRUE(owner);
    EXPECT_EQ(a.type_names[a.instances[owner->index].type_id], "B");
    EXPECT_EQ(a.instances[owner->index].value_count, 2u);
    EXPECT_EQ(parse_ok(file("#1=A(1);")).scopes, 0u);
    // The scope is still open when ENDSEC arrives, which must be an error and not an implied
    // close.
    EXPECT_NE(parse_error(file("#1=&SCOPE #2=A(1);")).find("SCOPE not closed before ENDSEC"),
              std::string::npos);
    EXPECT_NE(parse_error(file("#1=A(1);ENDSCOPE A(2);")).find("ENDSCOPE without an open SCOPE"),
              std::string::npos);
    // The export list has no closing slash, and the error is the one the lexer gives for a lone
    // '/'.
    EXPECT_NE(
        parse_error(file("#1=&SCOPE #2=A(1); ENDSCOPE /#2 A(2);")).find("unexpected byte '/'"),
        std::string::npos);
}

TEST(ParseExchangeFile, NamesAreInternedOnce) {
    EntityArena a = parse_ok(file("#1=IfcWall(.A.);#2=IFCWALL(.a.);#3=ifcwall(.A.,IFCWALL(1));"));
    EXPECT_EQ(a.type_names.size(), 2u);  // FILE_SCHEMA and IFCWALL
    EXPECT_EQ(a.instances[0].type_id, a.instances[1].type_id);
    // The third record also uses IFCWALL for a typed value inside it, and that shares the same
    // entry in the table.
    EXPECT_EQ(a.instances[1].type_id, a.instances[2].type_id);
    EXPECT_EQ(a.enum_names.size(), 2u);  // A and a keep their case
    EXPECT_EQ(arena_count_of_type(a, "FILE_SCHEMA"), 0u);
    // Being in the type table does not mean a type has instances; header row names are there too.
    EXPECT_TRUE(a.type_names.find("FILE_SCHEMA"));
}

TEST(ParseExchangeFile, RepeatedNamesKeepBothInstances) {
    EntityArena a = parse_ok(file("#7=A(1);#7=A(2);"));
    EXPECT_EQ(a.instances.size(), 2u);
    EXPECT_EQ(arena_count_of_type(a, "A"), 2u);
    const auto found = arena_resolve_id(a, 7);
    ASSERT_TRUE(found);
    // Both records stay in the list and in the type count, but lookup by name gives the later one.
    EXPECT_EQ(found->index, 1u);
}

TEST(StepError, DisplayTexts) {
    EXPECT_EQ(to_string(syntax_error("bad", 19)), "STEP syntax error at byte 19: bad");
    // A build without the EXPRESS texts says so after the names.
    const std::string without = quillmont::express::BUILTIN_SCHEMAS.empty() ? kBuiltWithoutSchemas : "";
    EXPECT_EQ(to_string(StepError{StepError::NoSchema{{"AP214", "q\"x\\"}}}),
              "no registered schema matches FILE_SCHEMA [\"AP214\", \"q\\\"x\\\\\"]; register one with "
              "SchemaRegistry::register*" + without);
    EXPECT_EQ(to_string(StepError{StepError::NoSchema{}}),
              "no registered schema matches FILE_SCHEMA []; register one with SchemaRegistry::register*" +
                  without);
    // The given message is shown in place of the error code's own text.
    EXPECT_EQ(to_string(StepError{StepError::Io{std::make_error_code(std::errc::invalid_argument), "bad schema"}}),
              "I/O error: bad schema");
    EXPECT_EQ(fmt::format("{}", syntax_error("x", 1)), "STEP syntax error at byte 1: x");
}

TEST(ParseStepBytes, DecodesBeforeParsing) {
    // UTF-16 little-endian with a mark; offsets then count bytes of the UTF-8 text.
    std::string utf16 = "\xFF\xFE";
    // Each byte becomes one 16-bit unit, low byte first. The two bytes C3 A9 thus turn into two
    // characters, not one é, which does not matter here because only the instance count is
    // checked.
    for (char c : file("#1=A('\xC3\xA9');")) {
        utf16 += c;
        utf16 += '\0';
    }
    auto a = parse_step_bytes(utf16);
    ASSERT_TRUE(a) << to_string(a.error());
    EXPECT_FALSE(a->decode_warning);
    EXPECT_EQ(a->instances.size(), 1u);

    auto marked = parse_step_bytes("\xEF\xBB\xBFISO-10303-21 ;DATA;");
    ASSERT_FALSE(marked);
    // The text after the mark is 19 bytes long and ends inside DATA. Counting the three bytes of
    // the mark would give 22.
    EXPECT_EQ(std::get<StepError::Syntax>(marked.error().error).offset, 19u);  // counted after the mark

    auto legacy = parse_step_bytes(file("#1=PRODUCT('Caf\xE9','na\xEFve');"));
    ASSERT_TRUE(legacy);
    // A lone E9 byte is not valid UTF-8, so the text is read as a legacy encoding, and the warning
    // tells the caller so. The parse still succeeds, and E9 becomes é.
    ASSERT_TRUE(legacy->decode_warning);
    EXPECT_EQ(value_text(*legacy, instance_values({&*legacy, 0})[0]), "Caf\u00e9");

    auto plain = parse_step_bytes(file("#1=A();"));
    ASSERT_TRUE(plain);
    // Plain ASCII without a mark needs no fallback, so no warning is set.
    EXPECT_FALSE(plain->decode_warning);
}

}  // namespace
