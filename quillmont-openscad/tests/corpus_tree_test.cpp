// Our trees against the reference reader's: each corpus source that both accept is printed in
// the layout of that reader's syntax-tree dump (print_scad_dump) and its digest held against
// tests/data/openscad-2021-trees.txt (made by tools/make_reference_trees.sh). Every source whose
// digest differs is listed with the cause; one that differs for no listed cause fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "quillmont-openscad/parser/parse_file.hpp"
#include "quillmont-openscad/parser/print.hpp"
#include "quillmont-openscad/source/source_set.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmont::openscad;

// Reads in binary so the text reaches the parser byte for byte, with no line-end translation. A
// file that cannot be opened gives an empty string, not an error.
std::string read_source(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fixture script's digest: FNV-1a 64 over the dump without its comment-only lines.
std::string digest(const std::string& dump) {
    // FNV-1a starts from this fixed offset basis. The arithmetic is unsigned, so products wrap
    // modulo 2^64 as the hash requires.
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::istringstream lines(dump);
    std::string line;
    bool first = true;
    // The xor comes before the multiplication; the other order is plain FNV-1 and gives different
    // digests. Taking unsigned char keeps a byte above 0x7f from being sign-extended into the
    // upper bits of h.
    auto eat = [&](unsigned char c) { h = (h ^ c) * 0x100000001b3ull; };
    while (std::getline(lines, line)) {
        const std::size_t lead = line.find_first_not_of(" \t");
        // Blank lines have no lead and are still hashed; the npos test also keeps compare from
        // throwing on them. A comment that follows code on its line stays in the digest.
        if (lead != std::string::npos && line.compare(lead, 2, "//") == 0) continue;
        // The break is hashed before each kept line but the first, so a skipped line leaves no
        // trace: "a\n//x\nb\n" hashes as "a\nb\n".
        if (!first) eat('\n');
        first = false;
        for (const char c : line) eat(static_cast<unsigned char>(c));
    }
    // getline does not tell whether the last line ended in a break, so the dump itself is asked.
    if (!dump.empty() && dump.back() == '\n') eat('\n');
    // Sixteen digits and the terminator. Zero padding keeps the length fixed, as the fixture's
    // first column is cut at 16 characters.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// Looks at the file's top-level statements only and does not descend into blocks or module bodies.
bool has_include(const ScadParsedFile& f) {
    for (const ScadStatementId id : f.statements) {
        if (f.arena.statement(id).kind == ScadStatementKind::Include) return true;
    }
    return false;
}

// Sources whose dumps differ, and why.
const std::map<std::string, std::string> kTreeDiffer = {
    {"tests-data/scad/misc/include-recursive-test.scad",
     "includes itself: we end the cycle at once, the reference expands it twice more through "
     "its \"..\" spellings"},
    {"tests-data/scad/misc/linenumber.scad",
     "line breaks inside a string literal: the reference leaves them out of the string, we keep "
     "them"},
};

// Needs no corpus, so the layout is checked even where the corpus test is skipped. The strings
// must match exactly, down to tabs and the final line break. In the third case x is assigned 1 and
// later 5: the dump has one x, in the first one's place with the last one's value.
TEST(ScadDump, MatchesTheReferenceLayout) {
    // Dumps the reference reader wrote for these sources.
    const struct {
        const char* source;
        const char* dump;
    } cases[] = {
        {"a = 1 + 2 * 3 - -x[2].y; b = !a && b || c; c = +x;",
         "a = ((1 + (2 * 3)) - -x[2].y);\nb = ((!a && b) || c);\nc = x;\n"},
        {"z = v[0][1](2)(3).m; d = f(1)(2); w = [1:3]; q = [];",
         "z = ((v[0][1])(2))(3).m;\nd = (f(1))(2);\nw = [1 : 3];\nq = [];\n"},
        {"x = 1; a = [0.1, 1e10, 1e-7, 123456789, 3.0, 0.000123, 100000, 1000000, 2.5e-5, 1e-6,"
         " -2.65809e-6]; x = 5;",
         "x = 5;\na = [0.1, 1e+10, 1e-7, 1.23457e+8, 3, 0.000123, 100000, 1e+6, 0.000025, 1e-6,"
         " -2.65809e-6];\n"},
        {"r = [for (i = 1, j = 2) i, let (k = 1) k, each q, let (k = 1) for (i = 1) i];",
         "r = [for(i = 1) (for(j = 2) (i)), let(k = 1) k, each (q), let(k = 1) (for(i = 1) "
         "(i))];\n"},
        {"function f(p, q = 2) = p > q ? [for (i = [0:2:10]) if (i % 2 == 0) i else each [i]]"
         " : let (z = 3) z ^ 2;",
         "function f(p, q = 2) = ((p > q) ? [for(i = [0 : 2 : 10]) (if(((i % 2) == 0)) (i) else "
         "(each ([i])))] : let(z = 3) (z ^ 2));\n"},
        {"s = \"a\\tb\\\"c\\\\d\"; b = function(x) x + 1; c = echo(\"e\") assert(1) 5;",
         "s = \"a\\tb\\\"c\\\\d\";\nb = function(x) (x + 1);\nc = echo(\"e\") assert(1) 5;\n"},
        // Scopes: functions, modules, assignments, then instantiations; blocks open into their
        // scope; "*" drops an instantiation and the other modifiers are not written.
        {"module m(s) { cube(s, center = true); } !#m(1) { sphere(r = 2); translate([1, 2, 3])"
         " cylinder(h = \"s\", r = undef); } a = 1; function g() = 1; *cube(); %sphere(); ;"
         " { cube(); }",
         "function g() = 1;\nmodule m(s) {\n\tcube(s, center = true);\n}\na = 1;\nm(1) {\n\t"
         "sphere(r = 2);\n\ttranslate([1, 2, 3]) cylinder(h = \"s\", r = undef);\n}\n"
         "sphere();\ncube();\n"},
        {"module n() cube(); module o() { } if (a) cube(); else { sphere(); } if (1) { } else"
         " cube(); for (i = [1, 2], j = 3) echo(i) assert(true);"
         " intersection_for (i = [1:2]) let (a = 1) cube(a); translate() { }",
         "module n() {\n\tcube();\n}\nmodule o() {\n}\nif(a) cube();\nelse sphere();\nif(1);\n"
         "else cube();\nfor(i = [1, 2], j = 3) echo(i) assert(true);\n"
         "intersection_for(i = [1 : 2]) let(a = 1) cube(a);\ntranslate();\n"},
    };
    for (const auto& c : cases) {
        const auto f = parse_scad_file(c.source);
        // The next line dereferences f, so a source that does not parse ends the test here; a
        // wrong dump only fails its own case.
        ASSERT_TRUE(f) << c.source << "\n" << f.error();
        EXPECT_EQ(print_scad_dump(f->arena, f->statements), c.dump) << c.source;
    }
}

TEST(ScadCorpus, TreesAgreeWithTheReferenceReader) {
    const fs::path root = fs::path(QUILLMONT_CORPUS_DIR) / "scad";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder absent: " << root;
    std::ifstream in(fs::path(QUILLMONT_TEST_DATA_DIR) / "openscad-2021-trees.txt");
    std::string line;
    std::size_t compared = 0, same = 0;
    std::string listing;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // An entry is 16 hex digits, one separator and the path from column 17, which may itself
        // contain spaces. substr throws if the line is shorter than 17 characters.
        const std::string want = line.substr(0, 16);
        const std::string name = line.substr(17);
        const auto f = parse_scad_file(read_source(root / name));
        if (!f) continue;  // a verdict that differs: listed by the verdict test
        ++compared;
        std::string dump = print_scad_dump(f->arena, f->statements);
        if (has_include(*f)) {
            // The reference dumps an included file's statements in the includer's scope.
            ScadSourceOptions o;
            // Includes are looked up from the folder of the source itself, not from the corpus
            // root.
            o.loader = quillmont::sibling_file_loader((root / name).parent_path().string());
            const auto set =
                load_scad_sources((root / name).filename().string(), read_source(root / name), o);
            ASSERT_TRUE(set) << name;
            // The statement ids belong to the arena of the loaded set, so they must not be printed
            // with f->arena.
            dump = print_scad_dump(set->arena, set->main.statements);
        }
        if (digest(dump) == want) {
            ++same;
            continue;
        }
        // The table is consulted only after a mismatch, so an entry whose digest matches again is
        // not reported.
        const auto known = kTreeDiffer.find(name);
        std::string cause;
        if (known != kTreeDiffer.end()) {
            cause = known->second;
        }
        EXPECT_FALSE(cause.empty()) << name << ": tree differs from the reference reader's";
        listing += name + " (" + (cause.empty() ? "?" : cause) + ")\n";
    }
    // Without this, a fixture that is absent or empty would let the loop run zero times and the
    // test pass.
    EXPECT_GT(compared, 0u);
    std::cout << same << " of " << compared
              << " trees agree with the reference reader's; the others:\n"
              << listing;
}

}  // namespace
