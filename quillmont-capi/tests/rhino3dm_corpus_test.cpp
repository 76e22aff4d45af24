// Every 3dm file of the shared corpus through the C interface, as a host opens it: each opens
// (none of them is refused), and the outcome of every file is printed with its node and root
// counts, its unit and its first diagnostic. Skipped when the corpus is absent. Files whose
// bodies the face mesher shows give the same meshes and edge lines in every process.


#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-capi/tests/child_test.hpp"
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

// Every mesh, edge line and edge Bezier of the file, in the order the interface hands them out.
std::uint64_t output_digest(const char* path) {
    std::uint64_t h = 1469598103934665603ull;
    const auto add = [&h](const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        h = (h ^ n) * 1099511628211ull;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    QuillmontDocument* d = quillmont_open(path, nullptr);
    if (d == nullptr) return 0;
    quillmont_realize_all(d);
    for (uint32_t node = 0; node < quillmont_node_count(d); ++node) {
        const MeshView64 m = quillmont_node_mesh64(d, node);
        if (m.positions) add(m.positions, std::size_t{m.vertex_count} * 3 * sizeof(double));
        if (m.indices) add(m.indices, std::size_t{m.index_count} * sizeof(uint32_t));
        const PolylineView e = quillmont_node_edges(d, node);
        if (e.points) add(e.points, std::size_t{e.point_count} * 3 * sizeof(float));
        if (e.counts) add(e.counts, std::size_t{e.polyline_count} * sizeof(uint32_t));
        const BezierView64 b = quillmont_node_edge_beziers64(d, node);
        if (b.points) add(b.points, std::size_t{b.segment_count} * 12 * sizeof(double));
    }
    quillmont_close(d);
    return h;
}

// Run in a process of its own by the test below, with the file to digest in the environment.
TEST(Rhino3dmCorpus, DigestInChildProcess) {
    const char* path = std::getenv("QUILLMONT_TEST_DIGEST_OF");
    if (path == nullptr) GTEST_SKIP() << "only run as a child of SameOutputInEveryProcess";
    std::printf("digest=%016llx\n", static_cast<unsigned long long>(output_digest(path)));
}

std::string digest_in_child(const fs::path& file) {
    const quillmont::test::ChildRun run = quillmont::test::run_test_in_child(
        {"digest", "Rhino3dmCorpus.DigestInChildProcess", "QUILLMONT_TEST_DIGEST_OF", file.string(),
         0, true});
    if (!run.ran) return "no child";
    const std::size_t at = run.out.find("digest=");
    if (at == std::string::npos) return "no digest";
    return run.out.substr(at, 23);
}

// Hash tables in the mesher are seeded per process, so only separate processes show whether
// their order reaches the output.
TEST(Rhino3dmCorpus, SameOutputInEveryProcess) {
    const fs::path corpus = fs::path(QUILLMONT_CORPUS_DIR);
    if (!fs::exists(corpus / "3dm")) GTEST_SKIP() << "corpus not found at " << corpus;
    for (const char* file :
         {"3dm/opennurbs-examples/V2/v2_my_brep.3dm", "3dm/opennurbs-examples/V3/v3_T-Joint2.3dm",
          "3dm/opennurbs-examples/V5/v5_example_file.3dm", "brep/occt-data/bug21427a.brep",
          "sat/ezdxf/prism.sat"}) {
        const std::string first = digest_in_child(corpus / file);
        ASSERT_EQ(first.rfind("digest=", 0), 0u) << file << ": " << first;
        ASSERT_NE(first, "digest=0000000000000000") << file << ": not opened";
        for (int run = 0; run < 3; ++run) EXPECT_EQ(digest_in_child(corpus / file), first) << file;
    }
}

}  // namespace
