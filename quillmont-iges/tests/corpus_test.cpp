// Corpus files that show the card cutting of files written without line ends.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "quillmont-iges/entity/iges_file.hpp"

namespace quillmont::iges {
namespace {

std::filesystem::path corpus_dir() {
    return std::filesystem::path(QUILLMONT_CORPUS_DIR) / "iges";
}

// Its 80-column records have no line ends; cut into cards they give all 51 entries.
TEST(IgesCorpus, RecordsWithoutLineEndsAreCards) {
    const auto path = corpus_dir() / "occt-data/Disc.igs";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "no " << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const auto file = decode_iges_text(bytes);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->entities.size(), 51u);
    EXPECT_EQ(file->global.unit_name, "MM");
}

}  // namespace
}  // namespace quillmont::iges
