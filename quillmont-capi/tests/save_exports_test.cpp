// Saving meshes and scenes through the exports, on a hand-made scene: the format table, the
// order of the argument checks, which mesh a node writes, the winding of a document that inverts
// it, the OBJ material file, and files that a failed save must leave alone.

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/tests/test_scene.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::capi::save_tests {
namespace {

// 0: a coloured mesh; 1: instances 0; 2: geometry flagged, but its source makes no triangle;
// 3: no geometry at all.
using SavedDocument = test_scenes::TestDocument;

SavedDocument make_document(std::uint32_t convention = 0) {
    Scene scene;
    for (std::uint64_t i = 0; i < 4; ++i)
        scene.nodes.push_back(test_scenes::test_scene_node(i, i == 0 || i == 2));
    scene.nodes[0].colors = {Rgba{0.25f, 0.5f, 0.75f, 1.0f}};
    scene.nodes[1].instance_of = 0;
    scene.nodes[1].transform.origin = {3, 0, 0};
    scene.roots = {0, 1, 2, 3};
    std::vector<MeshSource> sources(4);
    sources[0] = test_scenes::test_square_mesh;
    sources[2] = [] {
        Mesh m;
        m.positions = {{0, 0, 0}};
        return m;
    };
    scene.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "mesh"));
    return SavedDocument(std::move(scene), convention);
}

class SaveExports : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("quillmont-save-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The corner triples of the "f" lines of an OBJ text (1-based as written).
std::vector<std::uint32_t> obj_faces(const std::string& text) {
    std::vector<std::uint32_t> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("f ")) continue;
        std::istringstream corners(line.substr(2));
        std::string corner;
        while (corners >> corner)
            out.push_back(
                static_cast<std::uint32_t>(std::stoul(corner.substr(0, corner.find('/')))));
    }
    return out;
}

std::string error_text() {
    return quillmont_last_error() ? quillmont_last_error() : "(none)";
}

TEST(SaveFormatTable, ListsTheSixRowsThenNull) {
    ASSERT_EQ(quillmont_mesh_format_count(), 6u);
    const char* keys[] = {"stl", "stl-ascii", "msh", "glb", "gltf", "obj"};
    const char* extensions[] = {"stl", "stl", "msh", "glb", "gltf", "obj"};
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(quillmont_mesh_format(i), keys[i]);
        EXPECT_STREQ(quillmont_mesh_format_extension(i), extensions[i]);
        EXPECT_NE(quillmont_mesh_format_label(i), nullptr);
    }
    EXPECT_STREQ(quillmont_mesh_format_label(1), "STL (ASCII)");
    for (const std::uint32_t i : {6u, 4294967295u}) {
        EXPECT_EQ(quillmont_mesh_format(i), nullptr);
        EXPECT_EQ(quillmont_mesh_format_extension(i), nullptr);
        EXPECT_EQ(quillmont_mesh_format_label(i), nullptr);
    }
}

TEST_F(SaveExports, ChecksPathThenFormatThenDocument) {
    SavedDocument d = make_document();
    const std::string path = at("a.stl");
    struct Case {
        QuillmontDocument* document;
        const char* path;
        const char* format;
        const char* message;
    };
    const char bad_utf8[] = {'a', static_cast<char>(0xC3), '.', 's', 't', 'l', 0};
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "no path given"},
        {d.handle, bad_utf8, "stl", "no path given"},
        {nullptr, path.c_str(), nullptr, "no format given"},
        {d.handle, path.c_str(), "\xff", "no format given"},
        {nullptr, path.c_str(), "stl", "no scene given"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillmont_node_save_mesh(c.document, 0, c.path, c.format), 0);
        EXPECT_EQ(error_text(), c.message);
        EXPECT_EQ(quillmont_scene_save(c.document, c.path, c.format), 0);
        EXPECT_EQ(error_text(), c.message);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(SaveExports, EveryTableKeyWritesTheNodeMesh) {
    SavedDocument d = make_document();
    for (std::uint32_t i = 0; i < quillmont_mesh_format_count(); ++i) {
        const std::string path = at(std::string("mesh-") + quillmont_mesh_format(i) + "." +
                                    quillmont_mesh_format_extension(i));
        ASSERT_EQ(quillmont_node_save_mesh(d.handle, 0, path.c_str(), quillmont_mesh_format(i)), 1)
            << error_text();
        EXPECT_GT(std::filesystem::file_size(path), 0u) << path;
    }
    // Binary STL: header, count, one 50-byte record per triangle.
    EXPECT_EQ(std::filesystem::file_size(at("mesh-stl.stl")), 84u + 50u * 4u);
    EXPECT_TRUE(read_text(at("mesh-stl-ascii.stl")).starts_with("solid quillmont"));
    EXPECT_TRUE(read_text(at("mesh-msh.msh")).starts_with("$MeshFormat\n4.1"));
    EXPECT_TRUE(read_text(at("mesh-glb.glb")).starts_with("glTF"));
    // Nothing but the targets is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator{}),
              6);
}

TEST_F(SaveExports, NodesResolveLikeTheMeshExport) {
    SavedDocument d = make_document();
    // The instance writes its definition's mesh, in the definition's own coordinates.
    ASSERT_EQ(quillmont_node_save_mesh(d.handle, 1, at("instance.obj").c_str(), "obj"), 1)
        << error_text();
    ASSERT_EQ(quillmont_node_save_mesh(d.handle, 0, at("own.obj").c_str(), "obj"), 1)
        << error_text();
    EXPECT_EQ(read_text(at("instance.obj")), read_text(at("own.obj")));
    for (const std::uint32_t node : {2u, 3u, 4u, 4294967295u}) {
        EXPECT_EQ(quillmont_node_save_mesh(d.handle, node, at("none.stl").c_str(), "stl"), 0);
        EXPECT_EQ(error_text(), "node " + std::to_string(node) + " has no mesh to write");
    }
    EXPECT_FALSE(std::filesystem::exists(at("none.stl")));
}

TEST_F(SaveExports, InvertedWindingIsTurnedBackInTheFile) {
    SavedDocument plain = make_document(0);
    SavedDocument inverted = make_document(1);
    ASSERT_EQ(quillmont_node_save_mesh(plain.handle, 0, at("plain.obj").c_str(), "obj"), 1);
    ASSERT_EQ(quillmont_node_save_mesh(inverted.handle, 0, at("inverted.obj").c_str(), "obj"), 1);
    const MeshView view = quillmont_node_mesh(inverted.handle, 0);
    const auto faces = obj_faces(read_text(at("inverted.obj")));
    const auto plain_faces = obj_faces(read_text(at("plain.obj")));
    ASSERT_EQ(faces.size(), view.index_count);
    for (std::uint32_t t = 0; t < view.index_count; t += 3) {
        EXPECT_EQ(plain_faces[t + 1], view.indices[t + 1] + 1);
        EXPECT_EQ(faces[t], view.indices[t] + 1);
        EXPECT_EQ(faces[t + 1], view.indices[t + 2] + 1);
        EXPECT_EQ(faces[t + 2], view.indices[t + 1] + 1);
    }
}

TEST_F(SaveExports, UnknownKeysTouchNoFile) {
    SavedDocument d = make_document();
    const std::string existing = at("keep.stl");
    std::ofstream(existing) << "old";
    EXPECT_EQ(quillmont_node_save_mesh(d.handle, 0, existing.c_str(), "STL"), 0);
    EXPECT_EQ(error_text(), "no mesh writer is registered as \"STL\"");
    for (const char* format : {"stl", "GLB", "step"}) {
        EXPECT_EQ(quillmont_scene_save(d.handle, existing.c_str(), format), 0);
        EXPECT_EQ(error_text(), std::string("no scene writer is registered as \"") + format +
                                    "\" (glb, gltf, obj, brep)");
    }
    EXPECT_EQ(read_text(existing), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST_F(SaveExports, MissingFolderIsAWriteErrorNamingThePath) {
    SavedDocument d = make_document();
    const std::string path = at("no/such/folder/out.glb");
    EXPECT_EQ(quillmont_node_save_mesh(d.handle, 0, path.c_str(), "glb"), 0);
    EXPECT_EQ(error_text(), "I/O error (No such file or directory) occurred while writing " + path);
    EXPECT_EQ(quillmont_scene_save(d.handle, path.c_str(), "glb"), 0);
    EXPECT_EQ(error_text(), "I/O error (No such file or directory) occurred while writing " + path);
}

TEST_F(SaveExports, SceneSavesEveryPlacement) {
    SavedDocument d = make_document();
    for (const char* format : {"glb", "gltf"}) {
        const std::string path = at(std::string("scene.") + format);
        ASSERT_EQ(quillmont_scene_save(d.handle, path.c_str(), format), 1) << error_text();
        EXPECT_GT(std::filesystem::file_size(path), 0u);
    }
    const std::string text = read_text(at("scene.gltf"));
    EXPECT_NE(text.find("\"asset\""), std::string::npos);
    EXPECT_NE(text.find("data:application/octet-stream;base64,"), std::string::npos);

    // One placement: the instance of the coloured definition (a definition is drawn only
    // through its instances); the material file named by mtllib.
    std::filesystem::create_directories(dir / "out");
    ASSERT_EQ(quillmont_scene_save(d.handle, at("out/model.obj").c_str(), "obj"), 1)
        << error_text();
    const std::string obj = read_text(at("out/model.obj"));
    EXPECT_EQ(obj_faces(obj).size(), 4u * 3u);
    EXPECT_NE(obj.find("\nv 3 0 0\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("mtllib model.mtl\n"), std::string::npos);
    EXPECT_NE(read_text(at("out/model.mtl")).find("Kd "), std::string::npos);

    // A failed save leaves the earlier file as it was.
    const std::string before = read_text(at("scene.glb"));
    EXPECT_EQ(quillmont_scene_save(d.handle, at("scene.glb").c_str(), "brep"), 0);
    EXPECT_EQ(read_text(at("scene.glb")), before);
}

TEST_F(SaveExports, SuccessLeavesNoText) {
    SavedDocument d = make_document();
    EXPECT_EQ(quillmont_scene_save(d.handle, nullptr, "glb"), 0);
    EXPECT_EQ(error_text(), "no path given");
    ASSERT_EQ(quillmont_node_save_mesh(d.handle, 0, at("a.stl").c_str(), "stl"), 1);
    EXPECT_EQ(quillmont_last_error(), nullptr);
    EXPECT_EQ(quillmont_scene_save(d.handle, nullptr, "glb"), 0);
    ASSERT_EQ(quillmont_scene_save(d.handle, at("a.glb").c_str(), "glb"), 1);
    EXPECT_EQ(quillmont_last_error(), nullptr);
}

// The patch kinds of every node of an opened file, counted.
std::map<std::uint32_t, int> patch_kinds(QuillmontDocument* d) {
    std::map<std::uint32_t, int> kinds;
    for (std::uint32_t n = 0; n < quillmont_node_count(d); ++n) {
        const SurfacesView v = quillmont_node_surfaces(d, n);
        for (std::uint32_t p = 0; p < v.patch_count; ++p) ++kinds[v.patches[p].kind];
    }
    return kinds;
}

// A .brep file's bodies keep their surfaces: the surface exports answer for its nodes, and the
// scene saved as BRep text opens again with the same patches by surface kind.
TEST_F(SaveExports, BrepFilesSaveAsBrepWithTheirSurfaces) {
    const std::filesystem::path root = std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep" / "occt-data";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) GTEST_SKIP() << "no corpus at " << root;
    for (const char* name : {"box.brep", "HollowedBall.brep", "OCC22306-cyl.brep"}) {
        SCOPED_TRACE(name);
        QuillmontDocument* original = quillmont_open((root / name).c_str(), nullptr);
        ASSERT_NE(original, nullptr) << error_text();
        const auto kinds = patch_kinds(original);
        EXPECT_FALSE(kinds.empty());
        const std::string path = at(std::string(name) + ".saved.brep");
        EXPECT_EQ(quillmont_scene_save(original, path.c_str(), "brep"), 1) << error_text();
        quillmont_close(original);
        QuillmontDocument* again = quillmont_open(path.c_str(), nullptr);
        ASSERT_NE(again, nullptr) << error_text();
        EXPECT_EQ(patch_kinds(again), kinds);
        quillmont_close(again);
    }
}

// A BRep save reports the faces it writes through the counters realisation reports its nodes
// through: the total is the body's faces, the count only rises while another thread watches and
// ends on the total. A cancel stops it before its next face, on a document cancelled beforehand
// at once, and leaves the file it would have replaced as it was.
TEST_F(SaveExports, BrepSaveReportsItsFacesAndStopsAtACancel) {
    const std::filesystem::path source =
        std::filesystem::path(QUILLMONT_CORPUS_DIR) / "brep" / "occt-data" / "bug23386_a.brep";
    std::error_code ec;
    if (!std::filesystem::exists(source, ec)) GTEST_SKIP() << "absent: " << source;
    const std::string target = at("watched.brep");
    struct Save {
        int32_t saved = -1;
        std::string error;
    };
    // The save on a thread of its own; `watch` runs on this one with the count it read, until
    // the save returns.
    const auto save_watched = [&](QuillmontDocument* d, const auto& watch) {
        Save out;
        std::atomic<bool> finished{false};
        std::thread saver([&] {
            out.saved = quillmont_scene_save(d, target.c_str(), "brep");
            if (out.saved == 0) out.error = error_text();
            finished.store(true);
        });
        while (!finished.load()) watch(quillmont_realized(d));
        saver.join();
        return out;
    };

    QuillmontDocument* watched = quillmont_open(source.c_str(), nullptr);
    ASSERT_NE(watched, nullptr) << error_text();
    std::vector<std::uint64_t> seen;
    const Save whole = save_watched(watched, [&](std::uint64_t done) {
        if (seen.empty() || seen.back() != done) seen.push_back(done);
    });
    EXPECT_EQ(whole.saved, 1) << whole.error;
    EXPECT_EQ(quillmont_realize_total(watched), 297u);
    EXPECT_EQ(quillmont_realized(watched), 297u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    quillmont_close(watched);
    const std::string written = read_text(target);
    ASSERT_FALSE(written.empty());

    QuillmontDocument* stopped = quillmont_open(source.c_str(), nullptr);
    ASSERT_NE(stopped, nullptr) << error_text();
    const Save cut = save_watched(stopped, [&](std::uint64_t done) {
        if (done >= 1) quillmont_cancel(stopped);
    });
    EXPECT_EQ(cut.saved, 0);
    EXPECT_EQ(cut.error, "the save was cancelled");
    EXPECT_LT(quillmont_realized(stopped), 297u);
    // Cancelled for good: the next save stops before its first face.
    EXPECT_EQ(quillmont_scene_save(stopped, target.c_str(), "brep"), 0);
    EXPECT_EQ(error_text(), "the save was cancelled");
    EXPECT_EQ(quillmont_realized(stopped), 0u);
    quillmont_close(stopped);
    EXPECT_EQ(read_text(target), written);
}

}  // namespace
}  // namespace quillmont::capi::save_tests
