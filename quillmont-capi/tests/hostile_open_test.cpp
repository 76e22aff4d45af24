// Inputs the fuzzer of the C interface found slow, opened and realised as a host would.
// The fixture is a fuzzer output (capi_brep_fuzzer, from the .brep corpus seeds), kept as found.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "quillmont.h"

namespace {

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("QUILLMONT_TEST_DATA_DIR");
    if (dir == nullptr) return {};
    std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 34 shape records whose sharing expands to 98,303 uses (found by the fuzzer, 12 s per run
// there with every export called): the tree stays within the walk's node budget, and a
// realisation over it visits every node.
TEST(HostileOpen, SharedShapesExpandWithinTheBudget) {
    const std::string bytes = fixture("shared-shapes-expand-to-98303-nodes.brep");
    ASSERT_FALSE(bytes.empty());
    QuillmontDocument* d = quillmont_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                 "brep", nullptr);
    ASSERT_NE(d, nullptr) << quillmont_last_error();
    EXPECT_EQ(quillmont_node_count(d), 98303u);
    EXPECT_EQ(quillmont_realize_all(d), 0u);
    EXPECT_EQ(quillmont_realized(d), 98303u);
    EXPECT_EQ(quillmont_node_depth(d, 98302), quillmont_node_depth(d, quillmont_node_parent(d, 98302)) + 1);
    quillmont_close(d);
}

}  // namespace
