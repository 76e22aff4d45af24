// A fuzzer finding kept as found: a STEP file of one B-spline face with a pole moved 1e15 away.
// Its grid, thinned to the node cap, doubled per direction when the station chain filled its
// wide gaps: 714,000 interior points and 1.4 million triangles through the filler's flips,
// where the capped grid gives a quarter of that.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "quillmont.h"

namespace {

TEST(StretchedFace, GridStaysWithinItsNodeCapAfterTheStationChain) {
    const char* dir = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(dir, nullptr);
    std::ifstream in(std::filesystem::path(dir) / "slow-bspline-face-618k-triangles.stp",
                     std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    QuillmontDocument* d = quillmont_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 bytes.size(), "step", nullptr);
    ASSERT_NE(d, nullptr) << quillmont_last_error();
    std::uint64_t triangles = 0;
    for (std::uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        triangles += quillmont_node_mesh64(d, n).index_count / 3;
    }
    // The capped grid welds into 4,942 triangles; the grid the station chain had doubled gave
    // 18,154 (and four times the filler's work on the way).
    EXPECT_GT(triangles, 0u);
    EXPECT_LT(triangles, 9000u);
    quillmont_close(d);
}

}  // namespace
