/*
 * Checks how schemas are registered, looked up and loaded on demand, and how schema names are
 * trimmed, reduced to a base and ranked. A registry maps names, compared without case, to cells
 * that produce a model when first asked and then keep the result, success or failure. Several
 * tests therefore compare model handles for identity, and delete or recreate files between calls
 * to show when the disk is read.
 */
#include "quillmont-step/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "quillmont-express/builtins.hpp"
#include "quillmont-express/parser.hpp"

namespace {

using namespace quillmont::step;
using quillmont::express::BUILTIN_SCHEMAS;
using quillmont::express::ExpressError;

// The text must parse: EXPECT_TRUE records a failure without stopping, and the result is
// dereferenced right after it.
quillmont::express::ExpressModel model_of(std::string_view text) {
    auto m = quillmont::express::schema_from_express(text);
    EXPECT_TRUE(m);
    return std::move(*m);
}

std::filesystem::path temp_file(const std::string& name, std::string_view content) {
    // The process id keeps test runs going on at the same time from overwriting each other's
    // files.
    const auto path = std::filesystem::temp_directory_path() /
                      ("quillmont-registry-" + std::to_string(::getpid()) + "-" + name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned. Binary mode writes the bytes unaltered.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(SchemaRegistry, BuiltinsByNameInAnyCaseDecodedOncePerProcess) {
    // Without built-in texts the lookups below would find nothing to compare, so the test is
    // skipped rather than failed.
    if (BUILTIN_SCHEMAS.empty()) GTEST_SKIP() << "built without the EXPRESS texts";
    const SchemaRegistry a = SchemaRegistry::with_builtins();
    EXPECT_EQ(a.size(), BUILTIN_SCHEMAS.size());
    const auto upper = a.get("IFC4");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->schema_name(0), "IFC4");
    // Equal handles mean one shared model, not merely a second decoding with equal content.
    EXPECT_EQ(a.get("ifc4"), upper);
    EXPECT_EQ(a.get("Ifc4"), upper);
    // Another registry, as another open would build it, shares the decoded model.
    const SchemaRegistry b = SchemaRegistry::with_builtins();
    EXPECT_EQ(b.get("IFC4"), upper);
    EXPECT_EQ(a.find("config_control_design")->schema, b.find("CONFIG_CONTROL_DESIGN")->schema);
    // Copies share the cells too.
    const SchemaRegistry c = a;
    EXPECT_EQ(c.get("ifc4"), upper);
}

TEST(SchemaRegistry, UnknownNamesAndReplacement) {
    SchemaRegistry r = SchemaRegistry::with_builtins();
    const std::size_t n = r.size();
    EXPECT_EQ(r.get("no_such_schema"), nullptr);
    EXPECT_EQ(r.size(), n);

    // The key and the schema's own name are independent: this model calls itself mine but is
    // stored under ifc4, where it takes the place of the built-in IFC4.
    r.register_model("ifc4", model_of("SCHEMA mine; ENTITY x; END_ENTITY; END_SCHEMA;"));
    const auto got = r.get("IFC4");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->schema_name(0), "mine");
    EXPECT_EQ(r.find("IFC4")->registered_name, "ifc4");
    // Replacement leaves the count alone; it grows by one only if there was no built-in entry to
    // replace.
    EXPECT_EQ(r.size(), BUILTIN_SCHEMAS.empty() ? n + 1 : n);
    // The built-in cell itself is untouched for other registries.
    if (!BUILTIN_SCHEMAS.empty()) {
        EXPECT_EQ(SchemaRegistry::with_builtins().get("IFC4")->schema_name(0), "IFC4");
    }
}

TEST(SchemaRegistry, RegisterExpressText) {
    SchemaRegistry r = SchemaRegistry::with_builtins();
    const std::size_t n = r.size();
    auto name = r.register_express("SCHEMA Ifc2x3; ENTITY IfcRoot; END_ENTITY; END_SCHEMA;");
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "Ifc2x3");
    // Lookup ignores case, but the entry remembers the spelling found in the text.
    EXPECT_EQ(r.find("IFC2X3")->registered_name, "Ifc2x3");
    EXPECT_EQ(r.get("IFC2X3")->entity_count(0), 1u);

    // One text with two schemas makes one entry, keyed by the first name. The second schema is
    // inside that model, yet cannot be looked up by its own name.
    name = r.register_express("SCHEMA first; END_SCHEMA; SCHEMA second; END_SCHEMA;");
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "first");
    EXPECT_EQ(r.get("first")->schema_count(), 2u);
    EXPECT_EQ(r.get("second"), nullptr);

    // Text that does not parse: the rendered note, and nothing registered.
    const std::size_t before = r.size();
    const auto bad = r.register_express("SCHEMA broken;\nENTITY e;\nEND_SCHEMA;\n");
    ASSERT_FALSE(bad);
    ASSERT_TRUE(std::holds_alternative<ExpressError::Parse>(bad.error().error));
    EXPECT_EQ(quillmont::express::to_string(bad.error()),
              "EXPRESS parse error:\n"
              " --> 3:1\n"
              "  |\n"
              "3 | END_SCHEMA;\n"
              "  | ^---\n"
              "  |\n"
              "  = expected KW_END_ENTITY, KW_DERIVE, KW_INVERSE, KW_UNIQUE, KW_WHERE, or KW_SELF");
    EXPECT_EQ(r.size(), before);
    EXPECT_EQ(r.get("broken"), nullptr);
    (void)n;
}

TEST(SchemaRegistry, FileCellsLoadOnceAndKeepTheirFailure) {
    const auto good = temp_file("good.exp", "SCHEMA from_file; ENTITY a; END_ENTITY; END_SCHEMA;");
    const auto gone = temp_file("gone.exp", "SCHEMA gone; END_SCHEMA;");
    const auto broken = temp_file("broken.exp", "SCHEMA broken; ENTITY a; END_SCHEMA;");
    // The byte 0xFF cannot occur in UTF-8, so this file fails while being read as text, before any
    // parsing.
    const auto binary = temp_file("binary.exp", "SCHEMA b\xff; END_SCHEMA;");
    SchemaRegistry r;
    r.insert("from_file", LazySchema::file(good));
    r.insert("gone", LazySchema::file(gone));
    r.insert("broken", LazySchema::file(broken));
    r.insert("binary", LazySchema::file(binary));
    // Removed after its cell was inserted but before the first get, so the failure below shows
    // that inserting does not read the file.
    std::filesystem::remove(gone);
    EXPECT_TRUE(r.load_failures().empty());  // nothing asked for yet

    const auto m = r.get("FROM_FILE");
    ASSERT_TRUE(m);
    std::filesystem::remove(good);
    EXPECT_EQ(r.get("from_file"), m);  // loaded once; the file is not read again

    EXPECT_EQ(r.get("gone"), nullptr);
    // Puts a valid file back, so a retry would succeed; the null that follows can only come from
    // the remembered failure.
    temp_file("gone.exp", "SCHEMA gone; END_SCHEMA;");
    EXPECT_EQ(r.get("gone"), nullptr);  // a failed load is not retried
    EXPECT_EQ(r.get("broken"), nullptr);
    EXPECT_EQ(r.get("binary"), nullptr);

    // The failures come back ordered by name, not in the order they happened, which was gone,
    // broken, binary.
    const auto failures = r.load_failures();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].first, "binary");
    EXPECT_EQ(failures[0].second, "I/O error: stream did not contain valid UTF-8");
    EXPECT_EQ(failures[1].first, "broken");
    // rfind with position 0 can match only at the start, so this is a prefix test; the exact
    // column and expectation list are left open.
    EXPECT_EQ(failures[1].second.rfind("EXPRESS parse error:\n --> 1:", 0), 0u)
        << failures[1].second;
    EXPECT_EQ(failures[2].first, "gone");
    // The rest of the message is the system's own wording and varies by platform, so only the
    // prefix is compared.
    EXPECT_EQ(failures[2].second.rfind("I/O error: ", 0), 0u);
    // gone is in the list because it was created a second time; good was already deleted above.
    for (const auto& p : {gone, broken, binary}) std::filesystem::remove(p);
}

TEST(SchemaRegistry, ConcurrentFirstLoadsRunOnce) {
    const auto path = temp_file("threads.exp", "SCHEMA t; ENTITY a; END_ENTITY; END_SCHEMA;");
    const auto cell = LazySchema::file(path);
    std::atomic<int> ready{0};
    // Sized before any thread starts, so no reallocation happens while the threads store into
    // their own separate elements without a lock.
    std::vector<quillmont::express::SharedModel> seen(8);
    {
        // jthread joins on destruction, so leaving this block waits for all eight loads before
        // seen is read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                // Spins until all eight threads have arrived, so that their first loads overlap as
                // closely as possible.
                while (ready.load() < static_cast<int>(seen.size())) {
                }
                seen[i] = cell->load();
            });
        }
    }
    std::filesystem::remove(path);
    // Needed before the comparison, since eight null handles would also be equal to each other.
    ASSERT_TRUE(seen[0]);
    for (const auto& m : seen) EXPECT_EQ(m, seen[0]);
}

TEST(SchemaNames, TrimBaseAndCandidateOrder) {
    EXPECT_EQ(trim_schema_name("AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }"), "AUTOMOTIVE_DESIGN");
    // Surrounding spaces and dots are stripped, including the multi-byte space U+2003 at the end.
    EXPECT_EQ(trim_schema_name(" .IFC4.\xe2\x80\x83"), "IFC4");
    EXPECT_EQ(trim_schema_name("{ 1 2 }"), "");
    // A dot inside the name is kept.
    EXPECT_EQ(trim_schema_name("A.B"), "A.B");

    // Suffixes are peeled repeatedly from the end: _TC1 goes first, then _ADD2, leaving IFC4.
    EXPECT_EQ(schema_name_base("IFC4_ADD2_TC1"), "IFC4");
    EXPECT_EQ(schema_name_base("IFC4X3_ADD2"), "IFC4X3");
    EXPECT_EQ(schema_name_base("IFC4X3_TC1"), "IFC4X3");
    EXPECT_EQ(schema_name_base("IFC4X3_RC4"), "IFC4X3");
    EXPECT_EQ(schema_name_base("ifc4x3_rc2 "), "ifc4x3");
    // A suffix needs digits right after its letters, so a bare _RC stays, as does _TCx1 below.
    // _CC2 is not one of the recognised suffixes.
    EXPECT_EQ(schema_name_base("AP214_RC"), "AP214_RC");
    EXPECT_EQ(schema_name_base("CONFIG_CONTROL_DESIGN"), "CONFIG_CONTROL_DESIGN");
    EXPECT_EQ(schema_name_base("AUTOMOTIVE_DESIGN_CC2"), "AUTOMOTIVE_DESIGN_CC2");
    EXPECT_EQ(schema_name_base("X_RC"), "X_RC");
    EXPECT_EQ(schema_name_base("X_TCx1"), "X_TCx1");

    std::vector<std::string> names = {"IFC4X3_RC4", "IFC4X3", "IFC4X3_ADD2", "IFC4X3_RC1"};
    // The ranking puts an addendum before the plain name and release candidates last, with the
    // higher candidate number first, so RC4 precedes RC1.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return compare_schema_candidates(a, b);
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"IFC4X3_ADD2", "IFC4X3", "IFC4X3_RC4", "IFC4X3_RC1"}));
}

}  // namespace
