// Every OpenSCAD source of the corpus parses or fails with the six-line syntax error; the
// files that fail are listed with the error's place and message.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    std::size_t parsed = 0;
    std::string listing;
    for (const fs::path& file : files) {
        const std::string text = read_file(file);
        const auto result = parse_scad_file(text);
        const std::string name = fs::relative(file, root).generic_string();
        if (result) {
            ++parsed;
            continue;
        }
        EXPECT_TRUE(is_six_line_error(result.error())) << name << ":\n" << result.error();
        const std::string& e = result.error();
        listing += name + " " + e.substr(e.find("--> ") + 4, e.find('\n') - e.find("--> ") - 4) +
                   " " + e.substr(e.rfind(" = ") + 3) + "\n";
    }
    std::cout << parsed << " of " << files.size() << " sources parse; the others:\n" << listing;
}

}  // namespace
