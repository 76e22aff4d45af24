// Every IGES file of the shared corpus through the C interface, as a host opens it: each opens,
// or fails with the reader's message. The outcome of every file is printed, with its node
// count and unit. Skipped when the corpus is absent.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

// Files that do not open, with their messages.
const std::map<std::string, std::string> kIgesRefused = {
    // Its third start line has the section letter in column 74.
    {"brlcad/woodie.igs", "line 3 is not an IGES card"},
};

// Files that open without a node: every entity in them is physically dependent or not
// geometry (subfigure definitions and their members).
const std::set<std::string> kIgesNoNodes = {"occt-data/Disc.igs"};

TEST(IgesCorpus, EveryFileOpensOrFailsWithTheReadersMessage) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "iges";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    QuillmontOpenOptions options;
    quillmont_open_options_init(&options);
    std::size_t opened = 0;
    std::size_t failed = 0;
    for (const fs::path& path : files) {
        const std::string rel = fs::relative(path, corpus).generic_string();
        QuillmontDocument* d = quillmont_open(path.string().c_str(), &options);
        const auto refused = kIgesRefused.find(rel);
        std::string outcome;
        if (d == nullptr) {
            ++failed;
            const std::string message = quillmont_last_error();
            outcome = "refused: " + message;
            ASSERT_NE(refused, kIgesRefused.end()) << rel << " failed: " << message;
            EXPECT_EQ(message, "ParsingError(\"" + refused->second + "\")") << rel;
        } else {
            ++opened;
            EXPECT_EQ(refused, kIgesRefused.end()) << rel << " opened, but is expected to fail";
            const uint32_t n = quillmont_node_count(d);
            EXPECT_EQ(n == 0, kIgesNoNodes.count(rel) == 1) << rel << ": " << n << " nodes";
            outcome = "opened: " + std::to_string(n) + " nodes, " +
                      std::to_string(quillmont_metres_per_unit(d)) + " m per unit";
            quillmont_close(d);
        }
        std::printf("%s\t%s\n", rel.c_str(), outcome.c_str());
    }
    std::printf("%zu opened, %zu refused\n", opened, failed);
    EXPECT_EQ(failed, kIgesRefused.size());
}

}  // namespace
