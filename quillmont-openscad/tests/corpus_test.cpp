// Every OpenSCAD source of the corpus parses or fails with the six-line syntax error; the
// files that fail are listed with the error's place and message. Our verdicts are held against
// those of the reference reader (tests/data/openscad-2021-status.txt, made by
// tools/make_reference_status.sh): where they differ, the file and the reason are listed here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillmont-openscad/parser/parse_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmont::openscad;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Six lines: the arrow with line and column, a bar, the numbered line, the marker, a bar, and
// the message.
bool is_six_line_error(const std::string& e) {
    if (std::count(e.begin(), e.end(), '\n') < 5 || e.back() == '\n') return false;
    const std::size_t arrow = e.find("--> ");
    const std::size_t message = e.rfind("\n");
    return arrow != std::string::npos && e.find_first_not_of(' ') == arrow &&
           e.find(" = ", message) == message + 1 + arrow && e.find("^---") != std::string::npos;
}

// Sources on which the two verdicts differ, and why.
const std::map<std::string, std::string> kDiffer = {
    // The reference reader accepts, we refuse.
    {"examples/Old/example023.scad", "a name may not begin with a digit (8bit_polyfont)"},
    {"tests-data/scad/2D/features/text-search-test.scad", "a name may not begin with a digit"},
    {"tests-data/scad/customizer/allexpressionscomment.scad",
     "no for comprehension with initialiser, condition and step"},
    {"tests-data/scad/misc/allexpressions.scad",
     "no for comprehension with initialiser, condition and step"},
    {"tests-data/scad/functions/list-comprehensions.scad",
     "no for comprehension with initialiser, condition and step"},
    {"tests-data/scad/misc/for-c-style-infinite-loop.scad",
     "no for comprehension with initialiser, condition and step"},
    {"tests-data/scad/misc/no-break-space-test.scad", "U+00A0 is not white space"},
    {"tests-data/scad/misc/nbsp-latin1-test.scad", "not UTF-8: a Latin-1 no-break space"},
    // The reference reader refuses, we accept.
    {"tests-data/scad/2D/issues/issue5137.scad", "a comma after the last argument"},
    {"tests-data/scad/misc/assert-tests.scad", "a comma after the last argument"},
    {"tests-data/scad/misc/echo-tests.scad", "a comma after the last argument"},
    {"tests-data/scad/misc/let-module-tests.scad", "a comma after the last binding"},
    {"tests-data/scad/functions/let-tests.scad", "a comma after the last binding"},
};

std::map<std::string, std::string> reference_verdicts() {
    std::map<std::string, std::string> out;
    std::ifstream in(fs::path(QUILLMONT_TEST_DATA_DIR) / "openscad-2021-status.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        out[line.substr(space + 1)] = line.substr(0, space);
    }
    return out;
}

TEST(ScadCorpus, EverySourceParsesOrFailsWithTheSyntaxError) {
    const fs::path root = fs::path(QUILLMONT_CORPUS_DIR) / "scad";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder absent: " << root;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".scad")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const auto reference = reference_verdicts();
    EXPECT_FALSE(reference.empty()) << "no reference verdicts in " << QUILLMONT_TEST_DATA_DIR;
    std::size_t parsed = 0;
    std::string listing;
    std::string differ;
    for (const fs::path& file : files) {
        const std::string text = read_file(file);
        const auto result = parse_scad_file(text);
        const std::string name = fs::relative(file, root).generic_string();
        // "fails" is a reference run that stopped for another reason than its parser.
        const auto ref = reference.find(name);
        if (ref != reference.end() && ref->second != "fails") {
            const bool agree = (ref->second == "accepts") == result.has_value();
            const auto known = kDiffer.find(name);
            EXPECT_EQ(agree, known == kDiffer.end()) << name << ": reference " << ref->second
                                                     << ", we " << (result ? "accept" : "refuse");
            if (!agree) {
                differ += name + ": reference " + ref->second + ", we " +
                          (result ? "accept" : "refuse") + " (" +
                          (known == kDiffer.end() ? "?" : known->second) + ")\n";
            }
        }
        if (result) {
            ++parsed;
            continue;
        }
        EXPECT_TRUE(is_six_line_error(result.error())) << name << ":\n" << result.error();
        const std::string& e = result.error();
        listing += name + " " + e.substr(e.find("--> ") + 4, e.find('\n') - e.find("--> ") - 4) +
                   " " + e.substr(e.rfind(" = ") + 3) + "\n";
    }
    std::cout << parsed << " of " << files.size() << " sources parse; the others:\n"
              << listing << "verdicts that differ from the reference reader's:\n"
              << differ;
}

}  // namespace
