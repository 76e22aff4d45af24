// Corpus archives damaged the ways files are found damaged: each loses only what the damage
// reaches, and the scene says what was lost.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "quillmont-rhino3dm/lib/reader.hpp"

namespace quillmont::rhino3dm {
namespace {

std::vector<std::uint8_t> corpus_file(const char* name) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    if (!root) return {};
    std::ifstream in(std::filesystem::path(root) / "3dm/opennurbs-examples/V7" / name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | b[at + k];
    return v;
}

bool mentions(const Scene& scene, std::string_view text) {
    return std::any_of(scene.diagnostics.begin(), scene.diagnostics.end(),
                       [&](const std::string& d) { return d.find(text) != std::string::npos; });
}

TEST(Damaged3dm, NonFiniteVerticesLeaveTheMeshWithTheirFaces) {
    std::vector<std::uint8_t> bytes = corpus_file("v7_my_mesh.3dm");
    if (bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    // The vertex block of its nine vertices is stored as it is: its size (108), the CRC of the
    // bytes, the method 0, the bytes.
    std::size_t block = 0;
    for (std::size_t at = 0; at + 9 + 108 <= bytes.size() && block == 0; ++at)
        if (u32_at(bytes, at) == 108 && bytes[at + 8] == 0 &&
            u32_at(bytes, at + 4) == crc32(0, bytes.data() + at + 9, 108))
            block = at + 9;
    ASSERT_NE(block, 0u);
    const auto mesh_of = [](const Scene& scene) -> const Mesh* {
        for (std::size_t i = 0; i < scene.nodes.size(); ++i)
            if (scene.nodes[i].kind == "ON_Mesh") return scene.source->mesh(i);
        return nullptr;
    };
    const auto intact = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(intact);
    const Mesh* whole = mesh_of(*intact);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->positions.size(), 9u);
    // The triangles that touch neither vertex 0 nor vertex 4.
    std::size_t kept = 0;
    for (std::size_t t = 0; t < whole->indices.size(); t += 3) {
        bool clear = true;
        for (std::size_t k = t; k < t + 3; ++k)
            clear = clear && whole->indices[k] != 0 && whole->indices[k] != 4;
        kept += clear ? 1 : 0;
    }
    ASSERT_GT(kept, 0u);

    // Vertices 0 and 4 become NaN and infinite, and the CRC is made to match.
    put_u32(bytes, block, 0x7FC00000u);
    put_u32(bytes, block + 4 * 12 + 8, 0x7F800000u);
    put_u32(bytes, block - 5, static_cast<std::uint32_t>(crc32(0, bytes.data() + block, 108)));
    auto scene = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(scene) << core_error_display(scene.error());
    EXPECT_TRUE(mentions(*scene, "2 vertices of a mesh whose coordinates are not finite"));
    const Mesh* mesh = mesh_of(*scene);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions.size(), 7u);
    EXPECT_EQ(mesh->indices.size(), 3 * kept);
    for (const Vec3& p : mesh->positions) EXPECT_TRUE(is_finite(p));
    for (const Vec3& n : mesh->normals) EXPECT_TRUE(is_finite(n));
    for (const std::uint32_t k : mesh->indices) EXPECT_LT(k, mesh->positions.size());
}

// An object record whose typecode was damaged is named, not passed over.
TEST(Damaged3dm, ADamagedRecordTypecodeIsNamed) {
    std::vector<std::uint8_t> bytes = corpus_file("v7_my_brep.3dm");
    if (bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    const auto intact = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(intact);
    const auto count = [](const Scene& s, std::string_view kind) {
        return std::count_if(s.nodes.begin(), s.nodes.end(),
                             [&](const SceneNode& n) { return n.kind == kind; });
    };
    ASSERT_EQ(count(*intact, "ON_Brep"), 1);
    const std::uint8_t record[] = {0x70, 0x80, 0x00, 0x20};
    const auto at = std::search(bytes.begin(), bytes.end(), record, record + 4);
    ASSERT_NE(at, bytes.end());
    put_u32(bytes, static_cast<std::size_t>(at - bytes.begin()), 0x7FFFFFFFu);
    const auto damaged = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(count(*damaged, "ON_Brep"), 0);
    EXPECT_TRUE(mentions(*damaged, "a 0x7FFFFFFF chunk in the objects table"));
}

// Cut anywhere past the header, the file opens with what came before the cut and says that
// the rest is missing; cut inside its object table, it keeps the layers.
TEST(Damaged3dm, ACutFileKeepsWhatCameBefore) {
    const std::vector<std::uint8_t> bytes = corpus_file("v7_my_brep.3dm");
    if (bytes.empty()) GTEST_SKIP() << "the corpus is absent";
    const auto intact = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(intact);
    EXPECT_FALSE(mentions(*intact, "missing"));
    for (std::size_t size = 40; size < bytes.size(); size += 97) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + size);
        const auto scene = read_3dm(cut, 0.5f);
        ASSERT_TRUE(scene) << size << ": " << core_error_display(scene.error());
        EXPECT_TRUE(mentions(*scene, "the rest of the file is missing")) << size;
        if (size > 3200) {
            EXPECT_TRUE(mentions(*scene, "objects table")) << size;
            EXPECT_GE(scene->nodes.size(), 1u) << size;
        }
    }
}

}  // namespace
}  // namespace quillmont::rhino3dm
