// Every SAT file of the public corpus parses into a model with a body, or fails with the
// header message its fault earns.

#include "quillmont-acis/lib/model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The files whose header breaks the format: a counted text that claims more or fewer characters
// than it has, or `@` before the header's lengths.
const std::map<std::string, std::string> kFailures = {
    {"adapy/degenerate_first_loop.sat",
     "line 2: `nimal-fixture` is not a length, reading the date"},
    {"adapy/exactcur_full_nubs.sat", "line 2: `.1` is not a length, reading the ACIS version"},
    {"adapy/point_with_refs.sat", "line 2: `.1` is not a length, reading the ACIS version"},
    {"ezdxf/cube777.sat", "line 2: `@33` is not a length, reading the product name"},
    {"ezdxf/prism.sat", "line 2: `@33` is not a length, reading the product name"},
};

TEST(SatCorpus, EveryFileParses) {
    const fs::path dir = fs::path(QUILLMONT_CORPUS_DIR) / "sat";
    if (!fs::exists(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sat")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const auto model = quillmont::acis::decode_sat_text(bytes.str());
        const std::string name = fs::relative(path, dir).generic_string();
        if (const auto failure = kFailures.find(name); failure != kFailures.end()) {
            ASSERT_FALSE(model) << name;
            EXPECT_EQ(model.error(), failure->second) << name;
            continue;
        }
        ASSERT_TRUE(model) << name << ": " << model.error();
        const auto bodies =
            std::count_if(model->entities.begin(), model->entities.end(), [](const auto& slot) {
                return slot && std::holds_alternative<quillmont::acis::SatEntity::Body>(slot->kind);
            });
        EXPECT_GT(bodies, 0) << path;
    }
}

}  // namespace
