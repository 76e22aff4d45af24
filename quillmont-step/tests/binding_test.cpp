/*
 * Checks how a parsed exchange file is matched to an EXPRESS schema and what the arena can answer
 * afterwards. Small schemas are registered from text, a STEP text is parsed into an arena, and
 * bind_schema then sets the arena's schema name, fallback and attribute names. Lookups by
 * attribute name and by subtype rest on that binding, so the tests bind first and query after. The
 * last test takes the same path over a corpus on disk, comparing the chosen schema with a fixture
 * and values found by name with values found by position.
 */
#include "quillmont-step/binding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "quillmont-express/builtins.hpp"
#include "quillmont-express/parser.hpp"
#include "quillmont-step/model.hpp"
#include "quillmont-step/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmont::step;

// The tail of the no-schema text in a build without the EXPRESS texts.
std::string built_without_schemas() {
    // Expected error texts append this result, so the same assertions hold in builds with and
    // without the EXPRESS texts.
    return quillmont::express::BUILTIN_SCHEMAS.empty() ? kBuiltWithoutSchemas : "";
}

// An exchange file with the given FILE_SCHEMA list (as written between the parentheses) and
// DATA lines.
std::string step_file(std::string_view file_schema, std::string_view data) {
    // An empty file_schema gives FILE_SCHEMA(()), a list with no names, and empty data gives a
    // DATA section with no instances. The data text is pasted in as it is, so callers end each
    // line with their own newline.
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA((" +
           std::string(file_schema) + "));\nENDSEC;\nDATA;\n" + std::string(data) +
           "ENDSEC;\nEND-ISO-10303-21;\n";
}

// A parse error is recorded as a non-fatal failure and an empty arena comes back, so the caller
// carries on and its own assertions run against no instances.
EntityArena arena_of(const std::string& text) {
    auto a = parse_exchange_file(text);
    EXPECT_TRUE(a) << (a ? "" : to_string(a.error()));
    return a ? std::move(*a) : EntityArena{};
}

// A schema named `name` with entities A (x, y), B SUBTYPE OF A (z) and C (c).
std::string tiny_schema(std::string_view name) {
    // B inherits x and y, so a plain instance of B writes them before its own z, as in
    // B(1.,2.,'zed').
    return "SCHEMA " + std::string(name) +
           ";\nENTITY A; x : REAL; y : REAL; END_ENTITY;\n"
           "ENTITY B SUBTYPE OF (A); z : STRING; END_ENTITY;\nENTITY C; c : INTEGER; "
           "END_ENTITY;\nEND_SCHEMA;\n";
}

// The schemas differ in name alone. Coverage of a file's types therefore cannot tell them apart,
// and just the name rules or the tie rule can decide between them.
SchemaRegistry registry_of(std::initializer_list<std::string_view> names) {
    SchemaRegistry r;
    for (const std::string_view n : names) EXPECT_TRUE(r.register_express(tiny_schema(n)));
    return r;
}

// What one binding produced. On success name is the arena's schema name; on failure it holds
// "error: " and the message. fallback stays empty when FILE_SCHEMA itself named a registered
// schema.
struct Outcome {
    std::string name;
    std::optional<std::string> fallback;
};

// The default data is a single A with two values, which a schema from tiny_schema covers fully.
// Tests of name matching can leave it out, and tests of coverage pass their own lines.
Outcome bind_text(std::string_view file_schema, const SchemaRegistry& r,
                  std::string_view data = "#1=A(1.,2.);\n") {
    // The arena lives just for this call, so the results are handed back as strings of their own.
    EntityArena a = arena_of(step_file(file_schema, data));
    const auto b = bind_schema(a, r);
    if (!b) return {"error: " + to_string(b.error()), std::nullopt};
    return {*a.schema_name, a.schema_fallback};
}

TEST(SchemaBinding, ByFileSchemaName) {
    // Coverage would be a tie between these six, and ties go to the first name in byte order,
    // AUTOMOTIVE_DESIGN. A case that expects an IFC name therefore shows that the name rules
    // decided.
    const SchemaRegistry r =
        registry_of({"IFC4", "IFC2X3", "IFC4X3_ADD2", "IFC4X3", "IFC4X3_RC4", "AUTOMOTIVE_DESIGN"});
    // Matching ignores case, yet the reported name keeps the file's spelling: 'ifc2x3' finds
    // IFC2X3 and is reported as ifc2x3. Text in braces after the name is dropped, unregistered
    // names are passed over, and the first registered one wins. For 'IFC4X3_TC1' the candidate
    // IFC4X3_RC4 is greater in byte order than IFC4X3_ADD2 but ranks behind the releases, and of
    // these ADD2 is greater than plain IFC4X3.
    const struct {
        const char* file_schema;
        const char* name;
        std::optional<std::string> fallback;
    } cases[] = {
        {"'IFC4'", "IFC4", std::nullopt},
        {"'ifc2x3'", "ifc2x3", std::nullopt},
        {"'AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'", "AUTOMOTIVE_DESIGN", std::nullopt},
        {"'A','IFC4'", "IFC4", std::nullopt},
        {"'IFC4','IFC2X3'", "IFC4", std::nullopt},
        // By base name: releases before candidates, the greater name first.
        {"'IFC4X3_TC1'", "IFC4X3_ADD2", "IFC4X3_ADD2"},
        {"'IFC4_ADD2_TC1'", "IFC4", "IFC4"},
        {"'IFC4X3_RC1'", "IFC4X3_ADD2", "IFC4X3_ADD2"},
    };
    for (const auto& c : cases) {
        const Outcome o = bind_text(c.file_schema, r);
        EXPECT_EQ(o.name, c.name) << c.file_schema;
        EXPECT_EQ(o.fallback, c.fallback) << c.file_schema;
    }
}

TEST(SchemaBinding, AFileSchemaThatFailsToLoadFallsBackToCoverage) {
    SchemaRegistry r = registry_of({"good_one"});
    // Registering a lazy schema does not touch the path. The missing file shows up when binding
    // needs the schema, and the search then goes on to the other registered ones.
    r.insert("broken", LazySchema::file("/nonexistent/broken.exp"));
    const Outcome o = bind_text("'BROKEN'", r);
    EXPECT_EQ(o.name, "good_one");
    EXPECT_EQ(o.fallback, "good_one");
    // The failed load is kept in the registry under the registered key "broken", not under the
    // file's spelling 'BROKEN', and it is listed once.
    ASSERT_EQ(r.load_failures().size(), 1u);
    EXPECT_EQ(r.load_failures()[0].first, "broken");
}

// next_id is advanced through the reference, so several calls sharing one counter give ids that do
// not repeat within a file.
std::string repeat_lines(std::string_view type, int count, int& next_id, std::string_view params) {
    std::string out;
    for (int i = 0; i < count; ++i) out += fmt::format("#{}={}({});\n", next_id++, type, params);
    return out;
}

TEST(SchemaBinding, CoverageThreshold) {
    // S1 defines A and B, S2 defines only its own D; U is defined by neither.
    SchemaRegistry r;
    ASSERT_TRUE(r.register_express(tiny_schema("S1")));
    // Registering S2 makes D a known type that S1 lacks. Without it D would count as unknown, like
    // U, and the limits below would shift.
    ASSERT_TRUE(r.register_express("SCHEMA S2; ENTITY D; END_ENTITY; END_SCHEMA;"));
    const auto file = [](int a, int d, int u) {
        int id = 1;
        // The operands of + may be evaluated in any order, so which type gets the low ids is open.
        // The ids stay unique, because each call finishes its run on the shared counter before
        // another starts.
        return repeat_lines("A", a, id, "1.,2.") + repeat_lines("D", d, id, "") +
               repeat_lines("U", u, id, "");
    };
    // With 20 unknown instances of 1000 the unknown ones are left out of the total, and 99 % of
    // the remaining 980 is 970.2, so 971 is the smallest count that binds and 970 fails. With 21
    // unknown they stay in the total, and 979 falls short of 990. With none unknown, 990 of 1000
    // is exactly 99 % and is enough.
    EXPECT_EQ(bind_text("", r, file(971, 9, 20)).name,
              "S1");  // 20 unknown of 1000: 971 of 980 needed
    EXPECT_EQ(bind_text("", r, file(970, 10, 20)).name.rfind("error: ", 0), 0u);
    EXPECT_EQ(bind_text("", r, file(979, 0, 21)).name.rfind("error: ", 0), 0u);  // T stays 1000
    EXPECT_EQ(bind_text("", r, file(990, 10, 0)).name, "S1");
    // A FILE_SCHEMA that matches nothing does not stop the coverage search; its result is then
    // reported as the fallback too.
    const Outcome o = bind_text("'UNKNOWN_SCHEMA'", r, file(1000, 0, 0));
    EXPECT_EQ(o.name, "S1");
    EXPECT_EQ(o.fallback, "S1");
}

TEST(SchemaBinding, CoverageTiesGoToTheFirstNameInByteOrder) {
    SchemaRegistry r;
    for (const char* n : {"alpha", "Zeta", "beta"}) ASSERT_TRUE(r.register_express(tiny_schema(n)));
    // All three cover the file equally. 'Z' is 0x5A and 'a' is 0x61, so byte order puts Zeta
    // before alpha, where an order that ignores case would not.
    EXPECT_EQ(bind_text("", r).name, "Zeta");
    // The chosen name is that of the model's first schema, not the registered one.
    r.register_model("aaa", *quillmont::express::schema_from_express(tiny_schema("Inner") +
                                                                     "SCHEMA second; END_SCHEMA;"));
    // The tie is decided on the registered names, where Zeta comes before aaa. Were the inner
    // names compared, Inner would come before Zeta and win.
    EXPECT_EQ(bind_text("", r).name, "Zeta");
    // With a single candidate there is no tie, so this registry shows which name is reported.
    SchemaRegistry only;
    only.register_model("registered",
                        *quillmont::express::schema_from_express(tiny_schema("Inner")));
    EXPECT_EQ(bind_text("", only).name, "Inner");
}

TEST(SchemaBinding, NoSchemaLeavesTheArenaAsItWas) {
    const SchemaRegistry r = registry_of({"S"});
    // A header but no instances, and a FILE_SCHEMA nobody registered.
    EntityArena a = arena_of(step_file("'NOT_THERE','say \"q\"'", ""));
    // Binding may replace short type names by long ones, so a copy is taken here to show that a
    // failed attempt renamed nothing.
    const std::vector<std::string> types_before = a.type_names.names();
    const auto b = bind_schema(a, r);
    ASSERT_FALSE(b);
    // The message lists the FILE_SCHEMA strings in double quotes and escapes quotes inside them.
    // Although S is registered, it is not chosen: a file without instances offers nothing to
    // cover.
    EXPECT_EQ(
        to_string(b.error()),
        "no registered schema matches FILE_SCHEMA [\"NOT_THERE\", \"say \\\"q\\\"\"]; register one "
        "with SchemaRegistry::register*" +
            built_without_schemas());
    EXPECT_FALSE(a.schema);
    EXPECT_FALSE(a.schema_name);
    EXPECT_FALSE(a.schema_fallback);
    EXPECT_EQ(a.type_names.names(), types_before);
    // With a registered FILE_SCHEMA the same empty file binds.
    EXPECT_EQ(bind_text("'s'", r, "").name, "s");
    // No FILE_SCHEMA strings at all.
    EntityArena none = arena_of(step_file("", "#1=Q();\n"));
    EXPECT_EQ(
        to_string(bind_schema(none, r).error()),
        "no registered schema matches FILE_SCHEMA []; register one with SchemaRegistry::register*" +
            built_without_schemas());
}

// A short name is replaced when its first instance has as many values as the long type has
// attributes and the file does not use the long name itself. cartesian_point has two, the
// inherited name and its own coordinates, so CRTPNT('',(0.,1.,2.)) fits.
TEST(SchemaBinding, ShortNamesAreExpandedWhenTheyFit) {
    SchemaRegistry r;
    ASSERT_TRUE(
        r.register_express("SCHEMA geo; ENTITY representation_item; name : STRING; END_ENTITY;\n"
                           "ENTITY cartesian_point SUBTYPE OF (representation_item); coordinates : "
                           "LIST OF REAL; END_ENTITY;\n"
                           "END_SCHEMA;"));
    EntityArena a =
        arena_of(step_file("'geo'", "#1=CRTPNT('',(0.,1.,2.));\n#2=CRTPNT('p',(3.,4.,5.));\n"));
    ASSERT_TRUE(bind_schema(a, r));
    // After binding the instances are found under the long name, in file order, so points[1] is
    // #2.
    const auto points = arena_instances_of_type(a, "CARTESIAN_POINT");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(instance_attr_text(points[1], "NAME"), "p");
    EXPECT_TRUE(instance_attr(points[0], "coordinates").is(StepValue::List));

    // The first instance has three values: the short name stays, and has no attribute names.
    EntityArena b =
        arena_of(step_file("'geo'", "#1=CRTPNT('',(0.,1.,2.),3);\n#2=CRTPNT('',(0.,1.,2.));\n"));
    // One instance decides for the whole type: #2 would fit with its two values, but #1 came first
    // with three. Binding still succeeds, since 'geo' is matched by name.
    ASSERT_TRUE(bind_schema(b, r));
    EXPECT_EQ(arena_count_of_type(b, "CRTPNT"), 2u);
    // A type without attribute names answers Absent to a lookup by name; its values can still be
    // read by position.
    EXPECT_TRUE(
        instance_attr(arena_instances_of_type(b, "CRTPNT")[1], "name").is(StepValue::Absent));

    // The file also uses the long name: the short one stays.
    EntityArena c = arena_of(
        step_file("'geo'", "#1=CRTPNT('',(0.,1.,2.));\n#2=CARTESIAN_POINT('',(0.,1.,2.));\n"));
    // Expanding here would merge two types that the file keeps apart, so each must still count one
    // instance.
    ASSERT_TRUE(bind_schema(c, r));
    EXPECT_EQ(arena_count_of_type(c, "CRTPNT"), 1u);
    EXPECT_EQ(arena_count_of_type(c, "CARTESIAN_POINT"), 1u);
}

TEST(SchemaBinding, AttributesByNameAndComplexInstances) {
    const SchemaRegistry r = registry_of({"S"});
    EntityArena a =
        arena_of(step_file("'S'", "#1=B(1.,2.,'zed');\n#2=(A(5.,6.)C(7));\n#3=(B('w')C(8));\n"));
    ASSERT_TRUE(bind_schema(a, r));
    // An EntityRef holds a pointer to the arena and a zero-based position, not the id written in
    // the file: position 0 is #1. The arena must outlive it.
    const EntityRef b{&a, 0};
    EXPECT_EQ(instance_attr_number(b, "X"), 1.0);
    EXPECT_EQ(instance_attr_number(b, "y"), 2.0);
    EXPECT_EQ(instance_attr_text(b, "z"), "zed");
    // Asking for an attribute that the type does not have gives Absent, not an error.
    EXPECT_TRUE(instance_attr(b, "w").is(StepValue::Absent));
    // Each part of a complex instance reads its own parameters by its own attributes.
    EXPECT_EQ(instance_attr_number(EntityRef{&a, 1}, "y"), 6.0);
    EXPECT_EQ(instance_attr_number(EntityRef{&a, 1}, "c"), 7.0);
    // In a complex instance a part writes just the attributes its own entity declares. The B part
    // of #3 therefore has z as its first value, where a plain B has it third, after x and y. This
    // is why the arena keeps separate attribute names for parts.
    EXPECT_EQ(instance_attr_text(EntityRef{&a, 2}, "z"), "w");
    EXPECT_EQ(instance_attr_number(EntityRef{&a, 2}, "c"), 8.0);
}

TEST(SchemaBinding, SameNamedAttributesOfTwoSupertypesAreBothRead) {
    // Both supertypes declare a name and files write a value for each: every later attribute
    // stands one place further on. A redeclaration in a subtype still takes its slot.
    SchemaRegistry r;
    ASSERT_TRUE(r.register_express(
        "SCHEMA geo; ENTITY representation_item; name : STRING; END_ENTITY;\n"
        "ENTITY geometric_representation_item SUBTYPE OF (representation_item); END_ENTITY;\n"
        "ENTITY functionally_defined_transformation; name : STRING; description : OPTIONAL "
        "STRING; END_ENTITY;\n"
        "ENTITY cartesian_transformation_operator SUBTYPE OF (geometric_representation_item, "
        "functionally_defined_transformation); axis1 : OPTIONAL STRING; local_origin : STRING; "
        "scale : OPTIONAL REAL; END_ENTITY;\n"
        "ENTITY named_operator SUBTYPE OF (cartesian_transformation_operator); "
        "SELF\\functionally_defined_transformation.description : STRING; END_ENTITY;\n"
        "END_SCHEMA;"));
    // The six values stand for name, name, description, axis1, local_origin and scale. If the
    // second name were dropped, local_origin would read the $ of axis1 and scale would read
    // 'origin'.
    EntityArena a =
        arena_of(step_file("'geo'",
                           "#1=CARTESIAN_TRANSFORMATION_OPERATOR('item','op',$,$,'origin',2.);\n"
                           "#2=NAMED_OPERATOR('item','op','text','x','origin',3.);\n"));
    ASSERT_TRUE(bind_schema(a, r));
    for (std::uint32_t i = 0; i < 2; ++i) {
        const EntityRef op{&a, i};
        EXPECT_EQ(instance_attr_text(op, "name"), "item");
        EXPECT_EQ(instance_attr_text(op, "local_origin"), "origin");
        EXPECT_EQ(instance_attr_number(op, "scale"), i == 0 ? 2.0 : 3.0);
    }
    // The redeclared description keeps the third place it has in the supertype. NAMED_OPERATOR
    // thus also takes six values, and 'text' is read from there.
    EXPECT_EQ(instance_attr_text(EntityRef{&a, 1}, "description"), "text");
}

TEST(SchemaBinding, KindQueriesFollowTheBoundSubtypes) {
    const SchemaRegistry r = registry_of({"S"});
    EntityArena a = arena_of(step_file("'S'", "#1=A(1.,2.);\n#2=B(3.,4.,'b');\n#3=C(5);\n"));
    ASSERT_TRUE(bind_schema(a, r));
    const auto names = arena_subtype_names(a, "A");
    // The subtype list includes the type itself: A and B. Instances of kind A are therefore #1 and
    // #2, while B and C, which have no subtypes, give one each.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(arena_instances_of_kind(a, "A").size(), 2u);
    EXPECT_EQ(arena_instances_of_kind(a, "b").size(), 1u);
    EXPECT_EQ(arena_instances_of_kind(a, "C").size(), 1u);
}

// The schema chosen for each corpus file, as the independent reader of the fixture chose it.
std::map<std::string, std::string> expected_schemas() {
    // Each row is a path relative to the corpus, a tab and a schema name. A fixture that cannot be
    // opened gives an empty map, which the caller's size check catches.
    std::ifstream in(fs::path(QUILLMONT_TEST_DATA_DIR) / "bound_schemas.tsv");
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        out.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return out;
}

// Every named attribute must give exactly the value at its position. Counts the checks.
void check_names_match_positions(const EntityArena& a, const std::string& file,
                                 std::size_t& checked) {
    // Plain instances are checked against the attribute names of their type, complex ones part by
    // part. A failed ASSERT leaves just this function, so the caller goes on with its next file.
    for (std::uint32_t i = 0; i < a.instances.size(); ++i) {
        const EntityRef e{&a, i};
        const InstanceRecord& rec = a.instances[i];
        if (!rec.complex) {
            const auto& names = a.attribute_names[rec.type_id];
            // No names are kept for a type the schema does not describe, so there is nothing to
            // compare.
            if (!names) continue;
            const auto values = instance_values(e);
            // Both lengths limit the loop, as a file may write fewer or more values than the type
            // has attributes.
            for (std::size_t k = 0; k < names->size() && k < values.size(); ++k) {
                // Of two attributes of one name (from two supertypes) the first answers.
                const auto first = std::find_if(names->begin(), names->end(), [&](const auto& n) {
                    return same_attribute_name(n, (*names)[k]);
                });
                // With the names (name, name, description), k = 1 finds its first match at 0 and
                // is skipped: a lookup by that name would give the value at 0, not the one at 1.
                if (first - names->begin() != static_cast<std::ptrdiff_t>(k)) continue;
                ASSERT_EQ(instance_attr(e, (*names)[k]), values[k])
                    << file << " #" << rec.id << " " << (*names)[k];
                ++checked;
            }
            continue;
        }
        std::vector<std::string> earlier;  // a name found in an earlier part answers from there
        for (const InstancePart& part : instance_parts(e)) {
            // The part gives its type as text, so it is turned back into the type id that indexes
            // part_attribute_names.
            const auto id = a.type_names.find(std::string(part.type_name));
            const auto& names = a.part_attribute_names[*id];
            if (!names) continue;
            for (std::size_t k = 0; k < names->size() && k < part.values.size(); ++k) {
                if (std::find_if(earlier.begin(), earlier.end(), [&](const std::string& n) {
                        return same_attribute_name(n, (*names)[k]);
                    }) != earlier.end()) {
                    continue;
                }
                ASSERT_EQ(instance_attr(e, (*names)[k]), part.values[k])
                    << file << " #" << rec.id << " " << (*names)[k];
                ++checked;
            }
            // Added after the loop, so a part's names are held against the parts before it and not
            // against itself.
            earlier.insert(earlier.end(), names->begin(), names->end());
        }
    }
}

TEST(SchemaBinding, CorpusFilesBindToTheIndependentChoice) {
    const fs::path corpus = QUILLMONT_CORPUS_DIR;
    if (!fs::exists(corpus / "step") || !fs::exists(corpus / "ifc"))
        GTEST_SKIP() << "corpus not found at " << corpus;
    if (quillmont::express::BUILTIN_SCHEMAS.empty())
        GTEST_SKIP() << "built without the EXPRESS texts";
    const auto expected = expected_schemas();
    // A missing or cut-off fixture must fail here rather than later as a long run of unknown
    // files.
    ASSERT_GT(expected.size(), 700u);
    const SchemaRegistry registry = SchemaRegistry::with_builtins();
    std::size_t bound = 0;
    std::size_t unparsed = 0;
    std::size_t files = 0;
    std::size_t checked = 0;
    for (const char* folder : {"step", "ifc"}) {
        for (const auto& entry : fs::recursive_directory_iterator(corpus / folder)) {
            std::string ext = entry.path().extension().string();
            // tolower takes an int in the range of unsigned char; a negative char passed directly
            // would be undefined behaviour.
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!entry.is_regular_file() ||
                (ext != ".stp" && ext != ".step" && ext != ".ifc" && ext != ".ifc_"))
                continue;
            ++files;
            // The generic form uses forward slashes on every platform, as the keys of the fixture
            // do.
            const std::string rel = fs::relative(entry.path(), corpus).generic_string();
            const auto want = expected.find(rel);
            ASSERT_NE(want, expected.end()) << rel << " is not in the fixture";
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep this from being read as the
            // declaration of a function.
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            auto arena = parse_step_bytes(bytes);
            if (!arena) {
                ++unparsed;  // the parser refuses it; nothing to bind
                continue;
            }
            const auto b = bind_schema(*arena, registry);
            // For these files the right outcome is that binding fails. They are counted neither as
            // bound nor as unparsed.
            if (want->second == "NOSCHEMA") {
                EXPECT_FALSE(b) << rel;
                continue;
            }
            ASSERT_TRUE(b) << rel << ": " << to_string(b.error());
            EXPECT_EQ(*arena->schema_name, want->second) << rel;
            check_names_match_positions(*arena, rel, checked);
            ++bound;
        }
    }
    // Each file found was looked up in the fixture above, so equal counts also mean that no row of
    // the fixture lacks its file.
    EXPECT_EQ(files, expected.size());
    EXPECT_LE(unparsed, 8u);
    // Lower limits keep the test from passing when files stop binding or types lose their
    // attribute names and the checks are quietly skipped.
    EXPECT_GT(bound, 750u);
    EXPECT_GT(checked, 1'000'000u);
}

}  // namespace
