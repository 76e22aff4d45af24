/*
 * Checks the loader that turns a program text and the files it names into one set of parsed
 * sources: an include is spliced into the statements around it, while a used file becomes a
 * numbered library. Most tests hand a map of names to texts to a loader callback, print the
 * resulting statements back and compare them, together with the unresolved names and the warnings.
 * The folder test writes real files under the temporary directory instead. The last two tests
 * cover a main text that does not parse and the helpers for folder lists and paths.
 */
#include "quillmont-openscad/source/source_set.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "quillmont-openscad/parser/print.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmont::openscad;
using Files = std::map<std::string, std::string>;

// The map is captured by value, so a temporary may be passed in; `asked` is kept as a pointer and
// must outlive each load made with these options. Lookup is by exact key, so a file is found only
// if its path arrives spelled as in the map.
ScadSourceOptions with_files(const Files& files, std::vector<std::string>* asked = nullptr) {
    ScadSourceOptions o;
    o.loader = [files, asked](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
        // Logged before the lookup, so names that the map lacks are recorded too.
        if (asked != nullptr) asked->emplace_back(name);
        const auto it = files.find(std::string(name));
        if (it == files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    };
    return o;
}

// Statement ids index the arena of their set, so `file` has to belong to `set`. Libraries are not
// printed along with it.
std::string printed(const ScadSourceSet& set, const ScadSourceFile& file) {
    std::string out;
    for (const ScadStatementId s : file.statements) out += print_scad_statement(set.arena, s);
    return out;
}

// For texts whose main source parses; a load that is meant to fail calls load_scad_sources
// directly. The streamed error() is evaluated only when the expectation fails.
ScadSourceSet load(std::string_view text, const ScadSourceOptions& o) {
    auto set = load_scad_sources("main.scad", text, o);
    EXPECT_TRUE(set.has_value()) << set.error();
    return std::move(*set);
}

TEST(ScadSourceSet, IncludesSpliceAndCyclesEnd) {
    // Names resolve from the folder of the file that holds the include: <b.scad> inside lib/a.scad
    // is lib/b.scad. From there <../lib/a.scad> leads back to lib/a.scad, which is still being
    // expanded.
    const Files files = {{"lib/a.scad", "a = 1; include <b.scad>"},
                         {"lib/b.scad", "b = 2; include <../lib/a.scad>"},
                         {"main.scad", "m = 3; include <main.scad>"},
                         {"bad.scad", "x = ;"}};
    const ScadSourceSet set = load(
        "include <lib/a.scad> x = 0; include <missing.scad> include <bad.scad>", with_files(files));
    EXPECT_EQ(printed(set, set.main), "a = 1;\nb = 2;\nx = 0;\n");
    // A file that does not parse is reported just like a missing one, in order of appearance, and
    // the load goes on.
    EXPECT_EQ(set.unresolved, (std::vector<std::string>{"missing.scad", "bad.scad"}));
    EXPECT_EQ(set.warnings, std::vector<std::string>{"include <../lib/a.scad> left out: it would "
                                                     "include a file inside itself"});

    const ScadSourceSet self = load("include <main.scad>", with_files(files));
    // The loader's main.scad has another text than the main source, so it is spliced once; the
    // include within that copy is the one left out.
    EXPECT_EQ(printed(self, self.main), "m = 3;\n");
    EXPECT_EQ(self.warnings.size(), 1u);
    // The main source met again under its own text, whatever its name; a library's own path.
    const ScadSourceSet same = load("m = 3; include <main.scad>", with_files(files));
    // Here both texts are the same, so the statement must not appear a second time.
    EXPECT_EQ(printed(same, same.main), "m = 3;\n");
    EXPECT_EQ(same.warnings.size(), 1u);
    const ScadSourceSet library =
        load("use <l.scad>", with_files({{"l.scad", "module l() {} include <l.scad>"}}));
    ASSERT_EQ(library.libraries.size(), 1u);
    EXPECT_EQ(printed(library, library.libraries[0]), "module l()\n  {\n  }\n");
    EXPECT_EQ(library.warnings.size(), 1u);
}

TEST(ScadSourceSet, UsesNumberLibrariesOnce) {
    const Files files = {{"a.scad", "use <b.scad> module ma() {}"},
                         {"b.scad", "use <a.scad> module mb() {}"},
                         {"c.scad", "use <b.scad>"},
                         {"bad.scad", "module ("}};
    const ScadSourceSet set =
        load("use <a.scad> use <a.scad> include <c.scad> use <bad.scad>", with_files(files));
    ASSERT_EQ(set.libraries.size(), 2u);
    EXPECT_EQ(set.libraries[0].path, "a.scad");
    EXPECT_EQ(set.libraries[1].path, "b.scad");
    // The numbers are positions in set.libraries, given in order of first meeting: a.scad is 0 and
    // b.scad is 1. Two libraries that use each other therefore just hold each other's number.
    EXPECT_EQ(set.libraries[0].used_libraries, (std::vector<std::size_t>{1}));
    EXPECT_EQ(set.libraries[1].used_libraries, (std::vector<std::size_t>{0}));
    // The included file's use is the includer's too.
    EXPECT_EQ(set.main.used_libraries, (std::vector<std::size_t>{0, 1}));
    // A library that does not parse gets no number.
    EXPECT_EQ(set.unresolved, (std::vector<std::string>{"bad.scad"}));
    // A use adds no statement at the top level, and c.scad holds nothing else.
    EXPECT_TRUE(set.main.statements.empty());
}

TEST(ScadSourceSet, PathsFromTheProgramAreConfined) {
    std::vector<std::string> asked;
    const Files files = {{"/etc/x.scad", "x = 1;"}, {"b.scad", "b = 1;"}, {"../up.scad", "u = 1;"}};
    // The NUL is appended as a character, since a string literal converted to std::string would
    // end at it.
    const std::string nul = std::string("include <b.scad") + '\0' + "x>";
    const ScadSourceSet set = load(
        "include </etc/x.scad> include <../up.scad> include <a/../b.scad> include "
        "<a/../../up.scad>" +
            nul,
        with_files(files, &asked));
    EXPECT_EQ(printed(set, set.main), "b = 1;\n");
    // Refused are the absolute path, the two that climb above the start, and the name with the
    // NUL. <a/../b.scad> reduces to b.scad and is allowed.
    EXPECT_EQ(set.unresolved.size(), 4u);
    // Refused names must not even reach the loader.
    EXPECT_EQ(asked, (std::vector<std::string>{"b.scad"}));
    // An include inside a module body is spliced into that body; a use there stays.
    const ScadSourceSet inner =
        load("module m() { include <b.scad> use <b.scad> }", with_files(files));
    EXPECT_EQ(printed(inner, inner.main), "module m()\n  {\n    b = 1;\n    use <b.scad>\n  }\n");
    EXPECT_TRUE(inner.libraries.empty());
}

TEST(ScadSourceSet, IncludeExpansionIsBounded) {
    // Each file includes the next one twice, thirty deep.
    Files files;
    // Unbounded, f30.scad would be spliced 2^30 times, over a thousand million.
    for (int i = 0; i < 30; ++i) {
        files["f" + std::to_string(i) + ".scad"] = "x = " + std::to_string(i) + "; include <f" +
                                                   std::to_string(i + 1) + ".scad> include <f" +
                                                   std::to_string(i + 1) + ".scad>";
    }
    files["f30.scad"] = "y = 1;";
    ScadSourceOptions o = with_files(files);
    o.max_sources = 1000;
    const ScadSourceSet set = load("include <f0.scad>", o);
    // Each file brings one statement of its own, so the cap on sources also caps the statements.
    EXPECT_LE(set.main.statements.size(), 1000u);
    EXPECT_FALSE(set.unresolved.empty());

    // A file over the size cap is not read.
    ScadSourceOptions small = with_files({{"big.scad", std::string(100, ' ') + "x = 1;"}});
    // The file has 106 bytes: 100 spaces and 6 characters of code.
    small.max_file_bytes = 50;
    EXPECT_EQ(load("include <big.scad>", small).unresolved, (std::vector<std::string>{"big.scad"}));
    // Nor a file that is not UTF-8.
    EXPECT_EQ(
        load("include <l1.scad>", with_files({{"l1.scad", "x = \"\xe9\";"}})).unresolved.size(),
        1u);
}

TEST(ScadSourceSet, LibraryFoldersOnlyWhenAllowed) {
    // The process id keeps runs in parallel apart; what an earlier run left under the same id is
    // removed first.
    const fs::path root = fs::temp_directory_path() / ("scad-libs-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "lib1" / "MCAD");
    // A directory with the name of a source file: it exists but cannot be read as one.
    fs::create_directories(root / "lib2" / "dir.scad");
    fs::create_directories(root / "outside");
    const auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
    write(root / "lib1" / "MCAD" / "gears.scad", "g = 1; include <teeth.scad>");
    write(root / "lib1" / "MCAD" / "teeth.scad", "t = 2;");
    write(root / "outside" / "secret.scad", "s = 3;");
    // The link stands inside an allowed folder but its target does not, so it must stay
    // unresolved.
    fs::create_symlink(root / "outside" / "secret.scad", root / "lib1" / "link.scad");
    write(root / "lib2" / "other.scad", "o = 4;");

    ScadSourceOptions o;
    o.library_folders =
        std::vector<std::string>{(root / "lib1").string(), (root / "lib2").string()};
    const std::string text =
        "include <MCAD/gears.scad> include <other.scad> include <link.scad> include <dir.scad> "
        "include <../outside/secret.scad>";
    // Naming the folders is not enough: without read_library_folders all five includes stay
    // unresolved.
    const ScadSourceSet denied = load(text, o);
    EXPECT_TRUE(denied.main.statements.empty());
    EXPECT_EQ(denied.unresolved.size(), 5u);

    o.read_library_folders = true;
    const ScadSourceSet set = load(text, o);
    // teeth.scad is found beside gears.scad, the file that includes it, and other.scad in the
    // second folder.
    EXPECT_EQ(printed(set, set.main), "g = 1;\nt = 2;\no = 4;\n");
    EXPECT_EQ(set.unresolved,
              (std::vector<std::string>{"link.scad", "dir.scad", "../outside/secret.scad"}));
    fs::remove_all(root);
}

TEST(ScadSourceSet, MainSyntaxErrorFailsTheLoad) {
    const auto set = load_scad_sources("main.scad", "cube(1", ScadSourceOptions{});
    ASSERT_FALSE(set.has_value());
    // The text has six characters, so the error points at column 7, just past its end.
    EXPECT_EQ(set.error().substr(0, 9), " --> 1:7\n");
}

TEST(ScadSourceSet, LibraryFolderListAndPaths) {
    // Blanks around an entry are trimmed and empty entries dropped.
    EXPECT_EQ(scad_library_folders(" /a ;; \t/b\n;"), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(scad_library_folders("/a:/b; /c"), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_TRUE(scad_library_folders("").empty());
    const std::pair<const char*, const char*> paths[] = {
        {"a/./b/../c", "a/c"},        {"../x", "../x"}, {"a/../../x", "../x"}, {"/a/../..", "/.."},
        {"./main.scad", "main.scad"}, {"a//b", "a/b"},
    };
    // A step up that has nothing left to cancel is kept: in a/../../x the first one removes a and
    // the second stays, giving ../x. A path that climbs out thus remains recognisable.
    for (const auto& [in, want] : paths) EXPECT_EQ(normalize_scad_path(in), want) << in;
}

}  // namespace
