// Every IFC file of the shared corpus through the C interface, as a host opens it: each opens,
// or fails with the reader's message for a syntax error or a schema that no registered one
// fits. The outcome of every file is printed, with its node and root counts, its unit and its
// first diagnostic (a file without spatial relations has no roots: its nodes stand alone).
// The crash, abort, hang and out-of-memory reproducers among them open or fail like any other.
// Skipped when the corpus is absent.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> ifc_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".ifc" || ext == ".ifc_") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Files that do not open, with the start of the message they fail with.
const std::map<std::string, std::string> kRefused = {
    // No HEADER section: the data section starts the file.
    {"ifcopenshell-files/invalid.ifc", "ParsingError(\"STEP syntax error"},
};

TEST(IfcCorpus, EveryFileOpensOrFailsWithTheReadersMessage) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR) / "ifc";
    if (!fs::exists(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
    QuillmontOpenOptions options;
    quillmont_open_options_init(&options);
    std::size_t opened = 0;
    std::size_t failed = 0;
    for (const fs::path& path : ifc_files(corpus)) {
        const std::string rel = fs::relative(path, corpus).generic_string();
        // .ifc_ marks files kept from their tests' timeouts; they are IFC files all the same,
        // opened from memory under the format's name.
        QuillmontDocument* d = nullptr;
        if (path.extension() == ".ifc_") {
            const std::vector<uint8_t> bytes = file_bytes(path);
            d = quillmont_open_memory(bytes.data(), bytes.size(), "ifc", &options);
        } else {
            d = quillmont_open(path.string().c_str(), &options);
        }
        std::string outcome;
        const auto refused = kRefused.find(rel);
        if (d == nullptr) {
            ++failed;
            const std::string message = quillmont_last_error();
            outcome = "refused: " + message.substr(0, 120);
            ASSERT_NE(refused, kRefused.end()) << rel << " failed: " << message;
            EXPECT_EQ(message.rfind(refused->second, 0), 0u) << rel << ": " << message;
        } else {
            ++opened;
            EXPECT_EQ(refused, kRefused.end()) << rel << " opened, but is expected to fail";
            const uint32_t n = quillmont_node_count(d);
            outcome = "opened: " + std::to_string(n) + " nodes, " +
                      std::to_string(quillmont_root_count(d)) + " roots, " +
                      std::to_string(quillmont_metres_per_unit(d)) + " m per unit";
            if (quillmont_diagnostic_count(d) > 0)
                outcome += std::string("; ") + quillmont_diagnostic(d, 0);
            quillmont_close(d);
        }
        std::printf("%s\t%s\n", rel.c_str(), outcome.c_str());
    }
    std::printf("%zu opened, %zu refused\n", opened, failed);
    EXPECT_EQ(failed, kRefused.size());
}

}  // namespace
