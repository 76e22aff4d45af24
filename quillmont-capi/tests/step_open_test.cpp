// STEP files through the open exports: the format table's entry, the format keys, and the
// EXPRESS schemas that the options name, loaded for that open only.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quillmont-capi/tests/corpus_step_file.hpp"
#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

// A file of a schema no built-in covers: it binds only when that schema is given.
const std::string kTinyFile =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('TINY_SCHEMA'));\nENDSEC;\nDATA;\n#1=TINY_THING('a');\nENDSEC;\nEND-ISO-10303-21;\n";
// The names here are in lower case while kTinyFile writes TINY_SCHEMA and TINY_THING in upper
// case, so a successful open also shows that the schema is matched without regard to case.
const std::string kTinySchema = "SCHEMA tiny_schema;\nENTITY tiny_thing;\n  label : STRING;\nEND_ENTITY;\nEND_SCHEMA;\n";

// The format key carries blanks, a dot and mixed case on purpose: an open that succeeds through
// here also shows that the key is normalised before the reader is looked up. The caller closes the
// document it gets.
QuillmontDocument* open_tiny(const QuillmontOpenOptions* o) {
    return quillmont_open_memory(reinterpret_cast<const uint8_t*>(kTinyFile.data()), kTinyFile.size(), "  .Stp",
                                 o);
}

// Copies the text, so a later library call cannot change what is compared, and turns null into an
// empty string, since a std::string may not be built from null.
std::string last_error() {
    const char* e = quillmont_last_error();
    return e ? e : "";
}

using quillmont::test::corpus_step_file;

// A scratch folder that lives as long as the object. The path depends on the process id alone, so
// keep one TempDir alive at a time: a second would empty the folder of the first.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("quillmont-step-open-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind, as a stray .exp
        // file would change what a folder of schemas loads.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form does not throw on a file system error; an exception leaving a
        // destructor would end the whole test program.
        fs::remove_all(path, ec);
    }
    void write(const std::string& name, const std::string& text) const {
        // A stream does not create folders, so a name such as "sub/tiny.EXP" needs its parent made
        // first.
        fs::create_directories((path / name).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the library reads it.
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

TEST(StepOpen, FormatTableListsTheReader) {
    bool found = false;
    for (uint32_t i = 0; i < quillmont_format_count(); ++i) {
        if (std::strcmp(quillmont_format_name(i), "STEP") == 0) {
            found = true;
            EXPECT_STREQ(quillmont_format_extensions(i), "step;stp");
        }
    }
    EXPECT_TRUE(found);
}

TEST(StepOpen, SchemasFromTheOptionsBindForThatOpenOnly) {
    EXPECT_EQ(open_tiny(nullptr), nullptr);
    EXPECT_NE(last_error().find("no registered schema matches FILE_SCHEMA"), std::string::npos) << last_error();

    QuillmontOpenOptions o;
    // Fills in the whole record first; the fields set afterwards are the only ones that differ
    // from the defaults.
    quillmont_open_options_init(&o);
    o.schema_text = reinterpret_cast<const uint8_t*>(kTinySchema.data());
    o.schema_text_len = kTinySchema.size();
    QuillmontDocument* d = open_tiny(&o);
    ASSERT_NE(d, nullptr) << last_error();
    // The single TINY_THING is no shape, so a document without nodes still counts as a successful
    // open.
    EXPECT_EQ(quillmont_node_count(d), 0u);
    EXPECT_STREQ(quillmont_schema(d), "TINY_SCHEMA");
    quillmont_close(d);
    // Repeats the first call after a successful one: it would open if the schema had stayed
    // registered beyond the call that named it.
    EXPECT_EQ(open_tiny(nullptr), nullptr);

    // The same schema as a file in a folder (upper-case extension, one level down).
    const TempDir dir;
    dir.write("sub/tiny.EXP", kTinySchema);
    // Has to be passed over by its extension: its text declares no schema, and loading it would
    // fail the open.
    dir.write("notes.txt", "not a schema");
    const std::string folder = dir.path.string();
    const char* paths[] = {folder.c_str()};
    // Back to the defaults, so that the schema text set above cannot be what makes this open
    // succeed.
    quillmont_open_options_init(&o);
    o.schemas = paths;
    o.schema_count = 1;
    d = open_tiny(&o);
    ASSERT_NE(d, nullptr) << last_error();
    quillmont_close(d);
}

// A file of a schema the library carries opens; a build made without the EXPRESS texts says
// so instead of only naming the schema it lacks.
TEST(StepOpen, AKnownSchemaOpensOrTheBuildSaysItHasNone) {
    const std::string file =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
    QuillmontDocument* d =
        quillmont_open_memory(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "step", nullptr);
    // A document settles the test. Without one, both phrases must stand in the same error text.
    if (d != nullptr) {
        quillmont_close(d);
        return;
    }
    EXPECT_NE(last_error().find("no registered schema matches FILE_SCHEMA"), std::string::npos) << last_error();
    EXPECT_NE(last_error().find("this library was built without its schemas"), std::string::npos)
        << last_error();
}

TEST(StepOpen, SchemaSourcesThatCannotBeLoadedFailTheOpen) {
    const TempDir dir;
    // Makes the folder exist with a file in it but no .exp file, which is a different case from a
    // missing path.
    dir.write("empty/readme.txt", "nothing here");
    dir.write("noschema.exp", "(* no schema declared *)\n");
    const std::string empty = (dir.path / "empty").string();
    const std::string missing = (dir.path / "missing.exp").string();
    const std::string noschema = (dir.path / "noschema.exp").string();
    struct Case {
        std::string path;
        std::string expected_start;
    };
    // The expected texts quote the paths, so they are built at run time. The one for the missing
    // file stops after "I/O error: ", where the system's own wording begins.
    const Case cases[] = {
        {empty, "schema: no .exp files under " + empty},
        {missing, "schema " + missing + ": I/O error: "},
        {noschema, "schema " + noschema + ": I/O error: " + noschema + ": no SCHEMA declaration"},
    };
    for (const Case& c : cases) {
        const char* paths[] = {c.path.c_str()};
        QuillmontOpenOptions o;
        quillmont_open_options_init(&o);
        o.schemas = paths;
        o.schema_count = 1;
        EXPECT_EQ(open_tiny(&o), nullptr);
        // rfind from position 0 can match only at the start, so 0 means "begins with". The message
        // is what proves the case: kTinyFile fails without its schema anyway, so a null document
        // alone would not show that the source was refused.
        EXPECT_EQ(last_error().rfind(c.expected_start, 0), 0u) << last_error();
    }
    // A schema text that does not parse fails before any reader runs.
    const std::string broken = "SCHEMA broken; ENTITY ;";
    QuillmontOpenOptions o;
    quillmont_open_options_init(&o);
    o.schema_text = reinterpret_cast<const uint8_t*>(broken.data());
    o.schema_text_len = broken.size();
    EXPECT_EQ(open_tiny(&o), nullptr);
    EXPECT_EQ(last_error().rfind("schema: ", 0), 0u) << last_error();
}

// The realised meshes of a STEP document are given back: asking again derives them anew.
TEST(StepOpen, ForgetMeshesFreesTheDerivedMeshes) {
    const fs::path file = corpus_step_file("occt-import-js/cube-10x10mm/Cube 10x10.stp");
    if (file.empty()) GTEST_SKIP() << "corpus not found";
    QuillmontDocument* d = quillmont_open(file.c_str(), nullptr);
    ASSERT_NE(d, nullptr) << last_error();
    uint32_t body = UINT32_MAX;
    for (uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        // The generator may be null, so it is tested before strcmp reads it.
        if (quillmont_node_generator(d, n) != nullptr && std::strcmp(quillmont_node_generator(d, n), "brep") == 0)
            body = n;
    }
    ASSERT_NE(body, UINT32_MAX);
    const MeshView64 first = quillmont_node_mesh64(d, body);
    ASSERT_GT(first.index_count, 0u);
    EXPECT_TRUE(quillmont_node_is_meshed(d, body));
    quillmont_forget_meshes(d);
    EXPECT_FALSE(quillmont_node_is_meshed(d, body));
    const MeshView64 again = quillmont_node_mesh64(d, body);
    // The count was copied into the view struct, so it can still be read after the meshes were
    // given back; the first view's arrays are not touched.
    EXPECT_EQ(again.index_count, first.index_count);
    quillmont_close(d);
}

// Nodes that show one body item hand out one mesh: the same 64-bit and 32-bit arrays. Forgetting
// the meshes leaves every 32-bit view handed out as it was, those of the sharing nodes too.
TEST(StepOpen, NodesOfOneItemShareTheirMeshes) {
    const fs::path file = corpus_step_file("occt-import-js/cax-if/as1-oc-214.stp");
    if (file.empty()) GTEST_SKIP() << "corpus not found";
    QuillmontDocument* d = quillmont_open(file.c_str(), nullptr);
    ASSERT_NE(d, nullptr) << last_error();
    // A view as it was handed out, with copies of its contents taken at that moment to compare
    // against once the meshes are forgotten.
    struct Held {
        MeshView view;
        std::vector<float> positions;
        std::vector<uint32_t> indices;
    };
    // Keyed by the address of the 64-bit positions: nodes land in one entry only if they were
    // given the very same array.
    std::map<const double*, std::vector<uint32_t>> by_mesh;
    std::map<uint32_t, Held> held;
    for (uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        const MeshView64 w = quillmont_node_mesh64(d, n);
        if (w.positions == nullptr) continue;
        const MeshView v = quillmont_node_mesh(d, n);
        ASSERT_EQ(v.vertex_count, w.vertex_count);
        ASSERT_EQ(v.index_count, w.index_count);
        by_mesh[w.positions].push_back(n);
        held[n] = {v, std::vector<float>(v.positions, v.positions + 3 * std::size_t{v.vertex_count}),
                   std::vector<uint32_t>(v.indices, v.indices + v.index_count)};
    }
    std::size_t shared = 0;
    for (const auto& [positions, nodes] : by_mesh) {
        if (nodes.size() < 2) continue;
        ++shared;
        for (const uint32_t n : nodes) {
            EXPECT_EQ(held[n].view.positions, held[nodes[0]].view.positions) << n;
            EXPECT_EQ(held[n].view.indices, held[nodes[0]].view.indices) << n;
        }
    }
    // Without this, a file in which no two nodes share a mesh would pass with the loop above
    // checking nothing.
    EXPECT_GT(shared, 0u);
    quillmont_forget_meshes(d);
    for (const auto& [n, h] : held) {
        EXPECT_EQ(std::vector<float>(h.view.positions, h.view.positions + h.positions.size()), h.positions) << n;
        EXPECT_EQ(std::vector<uint32_t>(h.view.indices, h.view.indices + h.indices.size()), h.indices) << n;
        // Derives the mesh anew while later nodes still wait for their check, so the old 32-bit
        // views must survive new meshes as well as the forgetting.
        const MeshView64 again = quillmont_node_mesh64(d, n);
        EXPECT_EQ(again.index_count, h.indices.size()) << n;
        EXPECT_EQ(std::vector<uint32_t>(again.indices, again.indices + again.index_count), h.indices) << n;
    }
    quillmont_close(d);
}

}  // namespace
