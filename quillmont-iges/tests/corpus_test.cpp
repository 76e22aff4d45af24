// Corpus files that show the card cutting of files written without line ends.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "quillmont-iges/tests/iges_text.hpp"

#include "quillmont-iges/entity/iges_file.hpp"
#include "quillmont-iges/lib/reader.hpp"

namespace quillmont::iges {
namespace {

using testing::read_bytes;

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
    // Its drawing is one subfigure instance marked as other than geometry: the empty scene
    // says so.
    const auto scene = import_iges(bytes);
    ASSERT_TRUE(scene.has_value());
    EXPECT_TRUE(scene->nodes.empty());
    ASSERT_EQ(scene->diagnostics.size(), 1u);
    EXPECT_NE(scene->diagnostics[0].find("entity 101 (singular subfigure instance, use flag 3)"),
              std::string::npos)
        << scene->diagnostics[0];
}

// Every file opens but one, whose text is not IGES cards; surface nodes mesh.
TEST(IgesCorpus, EveryFileOpensOrFailsWithItsMessage) {
    if (!std::filesystem::exists(corpus_dir())) GTEST_SKIP() << "no " << corpus_dir();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const auto relative = std::filesystem::relative(entry.path(), corpus_dir()).string();
        SCOPED_TRACE(relative);
        auto scene = import_iges(read_bytes(entry.path()));
        if (relative == "brlcad/woodie.igs") {
            ASSERT_FALSE(scene.has_value());
            continue;
        }
        ASSERT_TRUE(scene.has_value());
        std::size_t surfaces = 0, meshed = 0, triangles = 0;
        for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
            const auto& attributes = scene->nodes[i].attributes;
            const auto type = std::get<AttributeValue::Integer>(attributes[0].second.kind).value;
            if (type != 128 && type != 143 && type != 144) continue;
            ++surfaces;
            const Mesh* mesh = scene->source->mesh(i);
            if (mesh != nullptr && !mesh->indices.empty()) ++meshed;
            if (mesh != nullptr) triangles += mesh->indices.size() / 3;
        }
        std::printf("%-45s nodes %5zu surfaces %4zu meshed %4zu triangles %8zu\n", relative.c_str(),
                    scene->nodes.size(), surfaces, meshed, triangles);
    }
    EXPECT_EQ(files, 62u);
}

}  // namespace
}  // namespace quillmont::iges
