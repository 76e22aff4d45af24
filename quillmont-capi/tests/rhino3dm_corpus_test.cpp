// Every 3dm file of the shared corpus through the C interface, as a host opens it: each opens
// (none of them is refused), and the outcome of every file is printed with its node and root
// counts, its unit and its first diagnostic. Skipped when the corpus is absent.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

TEST(Rhino3dmCorpus, EveryFileOpens) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "3dm";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".3dm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    QuillmontOpenOptions options;
    quillmont_open_options_init(&options);
    for (const fs::path& path : files) {
        const std::string rel = fs::relative(path, corpus).generic_string();
        QuillmontDocument* d = quillmont_open(path.string().c_str(), &options);
        ASSERT_NE(d, nullptr) << rel << ": " << quillmont_last_error();
        const uint32_t n = quillmont_node_count(d);
        std::string outcome = std::to_string(n) + " nodes, " +
                              std::to_string(quillmont_root_count(d)) + " roots, " +
                              std::to_string(quillmont_metres_per_unit(d)) + " m per unit";
        if (quillmont_diagnostic_count(d) > 0)
            outcome += std::string("; ") + quillmont_diagnostic(d, 0);
        std::printf("%s\t%s\n", rel.c_str(), outcome.c_str());
        quillmont_close(d);
    }
}

}  // namespace
