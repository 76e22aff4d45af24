/*
 * Pins the exact text the Part 21 writer produces, from single reals and strings up to a whole
 * file. Most cases parse a tiny schema, build a writer from the resulting model, add instances and
 * compare the accumulated data text or the rendered error. Writers are stateful: an accepted
 * instance takes the next number, so the order of adds within a test decides the expected ids.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quillmont-step/emit.hpp"
#include "quillmont-step/registry.hpp"

namespace quillmont::step {
namespace {

// The entities cover different rules: point inherits name from item and leaves tag optional, a has
// a required attribute, b has an optional one, and c has none.
constexpr const char* kEmitSchema =
    "SCHEMA tiny;\n"
    "ENTITY item; name : STRING; END_ENTITY;\n"
    "ENTITY point SUBTYPE OF (item); coords : LIST [1:3] OF REAL; tag : OPTIONAL STRING; "
    "END_ENTITY;\n"
    "ENTITY a; x : INTEGER; END_ENTITY;\n"
    "ENTITY b; y : OPTIONAL INTEGER; END_ENTITY;\n"
    "ENTITY c; END_ENTITY;\n"
    "END_SCHEMA;\n";

// The registry is local to this function, so the returned handle has to keep the model usable
// after the registry is gone.
quillmont::express::SharedModel emit_tiny_model() {
    auto registry = SchemaRegistry::with_builtins();
    auto name = registry.register_express(kEmitSchema);
    EXPECT_TRUE(name);
    return registry.get("tiny");
}

// The upper-case NAME checks that attribute names match in any case. Leaving out tag makes the
// writer fill in $, so x = 1.0 gives ('p',(1.,(2.)),$).
Part21Attributes emit_point_attrs(double x) {
    Part21Attributes a;
    a.emplace_back("NAME", p21_string("p"));
    a.emplace_back("coords", p21_list({p21_real(x), p21_list({p21_real(2.0)})}));
    return a;
}

}  // namespace

// Compares text rather than parsed values, because digits, decimal point and exponent form all
// matter here.
TEST(Part21Writer, RealsTakeTheShortestDigitsInPart21Form) {
    // The cases straddle both switches to exponent form: 0.0001 and 1e15 stay plain, while 0.00001
    // becomes 1.E-5 and 1e16 becomes 1.E16. The point stays even without a fraction, and negative
    // zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0."},          {-0.0, "-0."},          {1.0, "1."},
        {100.0, "100."},      {0.1, "0.1"},           {0.0001, "0.0001"},
        {0.00001, "1.E-5"},   {1.5e-7, "1.5E-7"},     {1e15, "1000000000000000."},
        {1e16, "1.E16"},      {-2.5e300, "-2.5E300"}, {25.4, "25.4"},
        {-12.375, "-12.375"},
    };
    for (const auto& [v, text] : cases) {
        std::string out;
        step_append_real(out, v);
        EXPECT_EQ(out, text) << v;
    }
}

TEST(Part21Writer, StringsDoubleQuotesAndEncodeRunsOfNonAscii) {
    EXPECT_EQ(step_quote_string(""), "''");
    EXPECT_EQ(step_quote_string("a'b"), "'a''b'");
    // A backslash opens a control directive in these strings, so a literal one is written doubled.
    EXPECT_EQ(step_quote_string("a\\b"), "'a\\\\b'");
    // A control character is encoded like non-ASCII text: newline is U+000A, hence the four digits
    // 000A between the directive and its terminator.
    EXPECT_EQ(step_quote_string("\n"), "'\\X2\\000A\\X0\\'");
    // Two neighbouring non-ASCII characters share one run; a quote right after it is doubled.
    EXPECT_EQ(step_quote_string("\xC3\xA9\xC3\xBC'"), "'\\X2\\00E900FC\\X0\\'''");
    // Above U+FFFF: a surrogate pair.
    EXPECT_EQ(step_quote_string("\xF0\x9F\x98\x80"), "'\\X2\\D83DDE00\\X0\\'");
}

TEST(Part21Writer, InstancesFollowTheSchemaOrderAndNumberFromOne) {
    auto model = emit_tiny_model();
    ASSERT_TRUE(model);
    Part21Writer w = part21_writer_new(*model, "TINY");
    // The mixed-case entity name is accepted and comes out as POINT in the data.
    auto first = step_add_entity(w, "Point", emit_point_attrs(1.0));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    // NaN deep inside a nested list fails the whole add and uses no number.
    auto bad = step_add_entity(w, "point", emit_point_attrs(std::nan("")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(step_emit_error_message(bad.error()),
              "point.coords is NaN, which Part 21 cannot express");
    // Infinity goes through the same refusal as NaN, and only the word in the message differs.
    auto second =
        step_add_entity(w, "point", emit_point_attrs(std::numeric_limits<double>::infinity()));
    ASSERT_FALSE(second);
    EXPECT_EQ(step_emit_error_message(second.error()),
              "point.coords is inf, which Part 21 cannot express");
    auto third = step_add_entity(w, "c", {});
    ASSERT_TRUE(third);
    // Two adds failed since number 1, yet this one gets 2: a refused instance neither advances the
    // counter nor leaves partial text behind.
    EXPECT_EQ(*third, 2u);
    // The inherited name comes before the attributes declared by point itself, and the omitted tag
    // still holds its place as $.
    EXPECT_EQ(w.data, "#1=POINT('p',(1.,(2.)),$);\n#2=C();\n");
}

TEST(Part21Writer, RefusesWhatTheSchemaDoesNotAllow) {
    auto model = emit_tiny_model();
    ASSERT_TRUE(model);
    Part21Writer w = part21_writer_new(*model, "TINY");
    // Turns an add into a comparable string, so accepted and refused calls share one form. It
    // writes to the same w throughout, which is why the final check on the data covers the earlier
    // refusals too.
    auto message = [&](std::string_view entity, Part21Attributes a) {
        auto r = step_add_entity(w, entity, std::move(a));
        return r ? std::string("ok") : step_emit_error_message(r.error());
    };
    EXPECT_EQ(message("nothing", {}), "the schema has no entity nothing");
    Part21Attributes unknown;
    unknown.emplace_back("z", p21_integer(1));
    EXPECT_EQ(message("c", std::move(unknown)), "c has no attribute z");
    Part21Attributes twice;
    twice.emplace_back("x", p21_integer(1));
    // Differs from the first x only in case, so it counts as a duplicate. The message keeps the
    // caller's A for the entity but prints x, not the later X.
    twice.emplace_back("X", p21_integer(2));
    EXPECT_EQ(message("A", std::move(twice)), "A.x was given twice");
    EXPECT_EQ(message("a", {}), "a.x is not OPTIONAL and was not given");
    EXPECT_EQ(message("b", {}), "ok");
    // Only b was accepted, so it is number 1 and the sole line.
    EXPECT_EQ(w.data, "#1=B($);\n");
}

TEST(Part21Writer, ComplexInstancesSortTheirPartsAndKeepOwnAttributes) {
    auto model = emit_tiny_model();
    ASSERT_TRUE(model);
    Part21Writer w = part21_writer_new(*model, "TINY");
    std::vector<Part21Part> parts;
    Part21Attributes b;
    // An enumeration is accepted here although y is declared INTEGER, and it is written in upper
    // case between dots.
    b.emplace_back("y", p21_enum("milli"));
    parts.emplace_back("b", std::move(b));
    parts.emplace_back("c", Part21Attributes{});
    Part21Attributes a;
    a.emplace_back("x", p21_typed("length_measure", p21_real(25.4)));
    // Added last but written first: the parts arrive as b, c, a and are emitted as A, B, C.
    parts.emplace_back("a", std::move(a));
    auto id = step_add_complex(w, std::move(parts));
    ASSERT_TRUE(id);
    EXPECT_EQ(w.data, "#1=(A(LENGTH_MEASURE(25.4))B(.MILLI.)C());\n");

    auto empty = step_add_complex(w, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(step_emit_error_message(empty.error()),
              "a complex instance must have at least one part");
    std::vector<Part21Part> repeated;
    repeated.emplace_back("c", Part21Attributes{});
    // Duplicates are found regardless of case, so c and C collide.
    repeated.emplace_back("C", Part21Attributes{});
    auto again = step_add_complex(w, std::move(repeated));
    ASSERT_FALSE(again);
    EXPECT_EQ(step_emit_error_message(again.error()), "C appears twice in one complex instance");
}

TEST(Part21Writer, EmptyWriterStillGivesACompleteFile) {
    auto model = emit_tiny_model();
    ASSERT_TRUE(model);
    // A fixed time of 1767596889 seconds makes the header reproducible; it renders as
    // 2026-01-05T07:08:09.
    const std::string text =
        step_emit_file_at(part21_writer_new(*model, "TINY"), "d", "f.stp", 1767596889);
    EXPECT_EQ(text,
              "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('d'),'2;1');\n"
              "FILE_NAME('f.stp','2026-01-05T07:08:09',(''),(''),'quillmont 0.8.1',"
              "'quillmont 0.8.1','');\nFILE_SCHEMA(('TINY'));\nENDSEC;\nDATA;\nENDSEC;\n"
              "END-ISO-10303-21;\n");
    // Times before the epoch are clamped to it instead of giving a 1969 date.
    EXPECT_EQ(step_time_stamp(-5), "1970-01-01T00:00:00");
}

}  // namespace quillmont::step
