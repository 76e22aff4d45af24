// A closed body's node mesh holds every face of the body, watertight, wherever some of its faces
// store triangulations: shown partly from stored triangles and partly from surfaces, the body
// leaked along every rim between the two (or lost faces altogether).

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corpus_files.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/scene_brep.hpp"

namespace quillmont::brep_file {
namespace closed_body_meshes_test {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_closed(const TrimmedBrep& body) {
    const ManifoldCounts c = brep_manifold_counts(body);
    return c.faces > 0 && c.open_edges == 0 && c.multi_face_edges == 0 && c.pinch_vertices == 0;
}

// Directed edges of the mesh, its vertices welded where their positions are equal, that are not
// used exactly once each way: 0 for a watertight mesh.
std::size_t unpaired_edges(const Mesh& mesh) {
    std::map<std::array<double, 3>, std::uint32_t> ids;
    std::vector<std::uint32_t> id(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        id[i] = ids.try_emplace({p.x, p.y, p.z}, static_cast<std::uint32_t>(ids.size())).first->second;
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t k[3] = {id[mesh.indices[t]], id[mesh.indices[t + 1]], id[mesh.indices[t + 2]]};
        for (int e = 0; e < 3; ++e) {
            if (k[e] != k[(e + 1) % 3]) ++directed[{k[e], k[(e + 1) % 3]}];
        }
    }
    std::size_t unpaired = 0;
    for (const auto& [edge, n] : directed) {
        const auto back = directed.find({edge.second, edge.first});
        if (n != 1 || back == directed.end() || back->second != 1) ++unpaired;
    }
    return unpaired;
}

struct ClosedTally {
    std::size_t closed = 0;     // closed body nodes
    std::size_t meshed = 0;     // of them, meshed by the body itself
    std::vector<std::string> leaks;  // "node N: K unpaired edges"
};

ClosedTally closed_body_meshes(const std::string& bytes) {
    ClosedTally out;
    auto scene = import_brep_text(bytes_of(bytes));
    if (!scene) return out;
    for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
        const auto brep = scene->source->brep(i);
        if (!brep || brep->type() != trimmed_brep_scene_type()) continue;
        const auto* body = static_cast<const TrimmedBrep*>(brep->body());
        // A top-most face keeps its body for saving; it shows what it stores.
        if (body == nullptr || scene->nodes[i].kind == "face" || !is_closed(*body)) continue;
        ++out.closed;
        const Mesh* mesh = scene->source->mesh(i);
        if (mesh == nullptr || mesh->indices.empty()) {
            // Every face of it shows its own stored triangles, as a node of its own.
            continue;
        }
        ++out.meshed;
        const std::size_t unpaired = unpaired_edges(*mesh);
        if (unpaired != 0) out.leaks.push_back("node " + std::to_string(i) + ": " + std::to_string(unpaired));
    }
    return out;
}

TEST(ClosedBodyMeshes, FacesWithStoredTrianglesJoinTheBodyMesh) {
    struct Case {
        std::filesystem::path path;
        std::size_t triangles_at_least;  // the whole body, not one face's worth
    };
    const Case cases[] = {
        // One face's stored triangles fit the chord tolerance, the other five do not.
        {std::filesystem::path(QUILLMONT_CORPUS_DIR) / ".." / "fixtures" / "box-one-face-stored.brep", 12},
        // The end faces store triangles, the side none.
        {testing::brep_corpus_dir() / "occt-data" / "OCC22306-cyl.brep", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        if (!std::filesystem::exists(c.path)) GTEST_SKIP() << "absent: " << c.path;
        const std::string bytes = testing::read_file_bytes(c.path);
        auto scene = import_brep_text(bytes_of(bytes));
        ASSERT_TRUE(scene);
        const Mesh* mesh = scene->source->mesh(0);
        ASSERT_NE(mesh, nullptr);
        EXPECT_GE(mesh->indices.size() / 3, c.triangles_at_least);
        EXPECT_EQ(unpaired_edges(*mesh), 0u);
        // No face below it shows its stored triangles on top of the body's.
        for (std::size_t i = 1; i < scene->nodes.size(); ++i) {
            const Mesh* face = scene->source->mesh(i);
            EXPECT_TRUE(face == nullptr || face->indices.empty()) << "node " << i;
        }
    }
}

// Every closed body of the corpus, those whose faces store triangles among them, and those
// whose faces lie within the ring weld of each other (OCC14536-sh2's two wedge walls on planes
// 5.3e-6 rad apart).
TEST(ClosedBodyMeshes, EveryClosedBodyOfTheCorpusIsWatertight) {
    const auto files = testing::brep_corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << testing::brep_corpus_dir();
    std::size_t closed = 0;
    std::size_t meshed = 0;
    std::size_t stored_files = 0;
    std::vector<std::string> leaks;
    for (const std::string& name : files) {
        const std::string bytes = testing::read_file_bytes(testing::brep_corpus_dir() / name);
        if (bytes.find("\nTriangulations ") != std::string::npos &&
            bytes.find("\nTriangulations 0") == std::string::npos) {
            ++stored_files;
        }
        const ClosedTally t = closed_body_meshes(bytes);
        closed += t.closed;
        meshed += t.meshed;
        for (const std::string& l : t.leaks) leaks.push_back(name + " " + l);
    }
    EXPECT_GT(stored_files, 100u);
    EXPECT_GT(meshed, 150u) << "of " << closed << " closed bodies";
    EXPECT_EQ(leaks, std::vector<std::string>{});
}

}  // namespace closed_body_meshes_test
}  // namespace quillmont::brep_file
