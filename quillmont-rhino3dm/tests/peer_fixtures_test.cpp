// The corpus against the values an independent reader gives (tests/data/rhino3dm_fixtures.tsv,
// written by scripts/rhino3dm_fixtures.mjs): object counts by kind, exact mesh triangle counts,
// the unit, the groups, the instance definitions and the layers with their parents. Version 1
// archives are left out: this reader does not read them (it warns instead).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "quillmont-rhino3dm/archive/archive.hpp"

namespace quillmont::rhino3dm {
namespace {

std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, by)) out.push_back(field);
    return out;
}

TEST(PeerFixtures3dm, CountsLayersAndTrianglesMatch) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir = root ? std::filesystem::path(root) / "3dm" : "";
    if (!root || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "the corpus is absent";
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    std::ifstream table(std::filesystem::path(data) / "rhino3dm_fixtures.tsv");
    ASSERT_TRUE(table);
    std::string line;
    std::getline(table, line);
    std::size_t compared = 0;
    while (std::getline(table, line)) {
        const auto f = split(line, '\t');
        ASSERT_GE(f.size(), 10u) << line;
        std::ifstream in(dir / f[0], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto archive = open_3dm_archive(bytes);
        ASSERT_TRUE(archive) << f[0];
        if (archive->version == 1) continue;
        ++compared;
        std::size_t kinds[10] = {};
        std::uint64_t triangles = 0;
        for (const Object3dm& o : archive->objects) {
            ++kinds[static_cast<int>(geometry_kind(o.geometry))];
            if (const auto* mesh = std::get_if<Mesh>(&o.geometry))
                triangles += mesh->indices.size() / 3;
        }
        SCOPED_TRACE(f[0]);
        EXPECT_EQ(std::to_string(archive->objects.size()), f[1]);
        EXPECT_EQ(std::to_string(kinds[0]), f[2]);
        EXPECT_EQ(std::to_string(triangles), f[3]);
        EXPECT_EQ(std::to_string(kinds[1]), f[4]);
        EXPECT_EQ(std::to_string(kinds[2]), f[5]);
        EXPECT_EQ(std::to_string(kinds[7]), f[6]);
        EXPECT_EQ(std::to_string(archive->unit_system.code), f[7]);
        EXPECT_EQ(std::to_string(archive->groups.size()), f[8]);
        EXPECT_EQ(std::to_string(archive->instance_definitions.size()), f[9]);
        std::string layers;
        for (const Layer3dm& layer : archive->layers) {
            int parent = -1;
            for (std::size_t j = 0; j < archive->layers.size() && !(layer.parent_id == Uuid3dm{});
                 ++j) {
                if (archive->layers[j].id == layer.parent_id) {
                    parent = static_cast<int>(j);
                    break;
                }
            }
            if (!layers.empty()) layers += '|';
            layers += layer.name + ">" + std::to_string(parent);
        }
        EXPECT_EQ(layers, f.size() > 10 ? f[10] : "");
    }
    EXPECT_GT(compared, 90u);
}

}  // namespace
}  // namespace quillmont::rhino3dm
