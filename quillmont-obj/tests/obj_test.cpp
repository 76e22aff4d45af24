/*
 * Pins the OBJ and MTL output down to exact text. The first tests call the mesh writer, the
 * builder and the name cleaner directly, the scene test checks how colours become materials, and
 * the fixture's tests write into a temporary directory and look at what lands there. Small helpers
 * build the meshes and scenes and pick lines by prefix, so that a test can check one kind of
 * statement alone.
 */
#include "quillmont-obj/obj_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/tests/scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_node;
using testing::scene_triangle;

// Positions and indices only, so faces come out as plain numbers unless a test adds attributes.
Mesh bare_triangle() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    return m;
}

// A scene of n nodes, each with its own triangle at x = i, and the given colours.
Scene coloured_scene(const std::vector<std::optional<Rgba>>& colors) {
    // Sources are filed in node order, so that node i and geometry i belong together.
    std::vector<MeshSource> sources;
    Scene s;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        s.nodes.push_back(scene_node(i));
        s.nodes.back().name = "n" + std::to_string(i);
        if (colors[i]) {
            s.nodes.back().colors = {*colors[i]};
        }
        // Captures i by value, because the source may be called after the loop has moved on.
        sources.push_back([i] { return scene_triangle(static_cast<double>(i)); });
    }
    s.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "test"));
    return s;
}

// The prefix needs its trailing blank where keywords share a start: "v" would also pick up "vn"
// and "vt" lines.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
}

TEST(ObjWriter, SingleTriangleMesh) {
    VectorSink sink;
    ASSERT_TRUE(ObjWriter().write_mesh(bare_triangle(), sink));
    EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()),
              "# quillmont-obj\no mesh\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
}

TEST(ObjWriter, AttributesAndFaceItems) {
    Mesh m = bare_triangle();
    // The NaN coordinate is expected to come out as 0 in the second "v" line below.
    m.positions[1].x = std::numeric_limits<double>::quiet_NaN();
    m.positions.push_back({0.5, 0.5, 1e-7});  // unused, still written
    m.indices.insert(m.indices.end(), {0, 4, 1, 2});  // out of range, then a partial triple
    // Alpha 0.25 must not show up in the "v" lines, and 0.1f must print as 0.1 rather than with
    // the digits of its double.
    m.colors = {{1, 0, 0.5f, 0.25f}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.1f, 0, 0, 1}};
    m.uvs = {{0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}};
    m.normals = {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    ObjBuilder b = new_obj_builder(false);
    // A scale by 2 in z with a translation: normals made unit again, a zero one written 0 0 0.
    Transform t;
    t.z = {0, 0, 2};
    t.origin = {10, 0, 0};
    write_obj_text(b, "a", m, t, std::nullopt);
    EXPECT_EQ(b.obj_text, "# quillmont-obj\no a\n"
                          "v 10 0 0 1 0 0.5\nv 0 0 0 0 0 0\nv 10 1 0 0 0 0\nv 10.5 0.5 0.0000002 0.1 0 0\n"
                          "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\n"
                          "vn 0 0 1\nvn 0 0 0\nvn 0 0 1\nvn 0 0 1\n"
                          "f 1/1/1 2/2/2 3/3/3\n");
    // The next mesh carries on from the bases; without uvs its items are v//n.
    Mesh second = scene_triangle();
    // The first mesh wrote 4 positions, 4 normals and 4 uvs, so this one starts at 5 in both lists
    // it uses.
    write_obj_text(b, "b", second, Transform::identity(), std::nullopt);
    EXPECT_EQ(lines_starting(b.obj_text, "f ").back(), "f 5//5 6//6 7//7");
    // One normal short: plain vertex items and no vn lines.
    Mesh third = scene_triangle();
    // Two normals for three positions, so the whole list is dropped. The face numbers still move
    // on to 8 because the second mesh added 3 positions.
    third.normals.pop_back();
    const auto before = lines_starting(b.obj_text, "vn").size();
    write_obj_text(b, "c", third, Transform::identity(), std::nullopt);
    EXPECT_EQ(lines_starting(b.obj_text, "f ").back(), "f 8 9 10");
    EXPECT_EQ(lines_starting(b.obj_text, "vn").size(), before);
    // One face from each of the three meshes; the out-of-range triple and the partial one are not
    // counted.
    EXPECT_EQ(b.faces_written, 3u);
    EXPECT_FALSE(b.uses_materials);
}

TEST(ObjWriter, MeshWithoutValidTriangleWritesNothing) {
    ObjBuilder b = new_obj_builder(false);
    Mesh m = bare_triangle();
    // Index 3 is just past the three positions, the smallest value that must be refused.
    m.indices = {0, 1, 3};
    // A material is passed on purpose: the refusal has to happen before it is registered.
    write_obj_text(b, "x", m, Transform::identity(), ObjMaterial{std::nullopt, Rgba{1, 0, 0, 1}});
    EXPECT_EQ(b.obj_text, "# quillmont-obj\n");
    EXPECT_TRUE(b.materials.empty());
    EXPECT_EQ(b.vertex_base, 0u);
    // Numbering from 1 shows that the refused mesh left the bases where they were.
    write_obj_text(b, "y", bare_triangle(), Transform::identity(), std::nullopt);
    EXPECT_EQ(lines_starting(b.obj_text, "f ").back(), "f 1 2 3");
}

TEST(ObjWriter, WindingFlipsOnMirrorAndReverseFlag) {
    Transform mirror;
    // Negating one axis makes the transform a mirror.
    mirror.x = {-1, 0, 0};
    struct Case {
        bool reverse;
        bool mirrored;
        const char* face;
    };
    // The four combinations of flag and mirror: exactly one of them being set flips the face, both
    // together cancel.
    for (const Case c : {Case{false, false, "f 1 2 3"}, Case{true, false, "f 1 3 2"},
                         Case{false, true, "f 1 3 2"}, Case{true, true, "f 1 2 3"}}) {
        ObjBuilder b = new_obj_builder(c.reverse);
        write_obj_text(b, "m", bare_triangle(), c.mirrored ? mirror : Transform::identity(), std::nullopt);
        EXPECT_EQ(lines_starting(b.obj_text, "f ").back(), c.face) << c.reverse << c.mirrored;
    }
}

TEST(ObjWriter, SanitizedNames) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Covers trimming at both ends, names made only of blanks, an empty name, a run of mixed
    // Unicode blanks, DEL as a separator, a slash that is kept, and a stray byte that becomes
    // U+FFFD. The literals are split after \x7f and \xff because a hex escape would swallow the
    // following letter.
    for (const Case c : {Case{"  Part  7\t", "Part_7"}, Case{"   ", "_"}, Case{"", "_"},
                         Case{"a\u00a0\u3000b\x7f" "c", "a_b_c"}, Case{"\u00e9t\u00e9/x", "\u00e9t\u00e9/x"},
                         Case{"a\xff" "b", "a\ufffd" "b"}}) {
        EXPECT_EQ(sanitize_obj_name(c.in), c.out) << c.in;
    }
}

TEST(ObjScene, MaterialsPerDistinctColour) {
    const Rgba red{1, 0, 0, 1};
    // Red appears twice to test sharing, and -0 beside 0 to test that colours are told apart by
    // their bits.
    Scene s = coloured_scene({red, std::nullopt, red, Rgba{0, 0.5f, 0, 0.25f}, Rgba{-0.0f, 0, 0, 1},
                              Rgba{0, 0, 0, 1}});
    const ObjTexts texts = save_scene_obj(s, "my model", false);
    EXPECT_TRUE(texts.obj.starts_with("# quillmont-obj\nmtllib my_model.mtl\no n0\nusemtl m0\n"));
    // Five lines for six nodes: the uncoloured one has none, and both red ones name m0.
    EXPECT_EQ(lines_starting(texts.obj, "usemtl"),
              (std::vector<std::string>{"usemtl m0", "usemtl m0", "usemtl m1", "usemtl m2", "usemtl m3"}));
    EXPECT_TRUE(texts.mtl.starts_with("# quillmont-obj\nnewmtl m0\nKa 0 0 0\nKd 1 0 0\nd 1\nillum 2\nnewmtl m1\n"));
    EXPECT_NE(texts.mtl.find("Kd 0 0.5 0\nd 0.25\n"), std::string::npos);
    // The sign of zero survives into the text, so the two blacks differ there too.
    EXPECT_NE(texts.mtl.find("Kd -0 0 0\n"), std::string::npos);
    EXPECT_EQ(lines_starting(texts.obj, "o "),
              (std::vector<std::string>{"o n0", "o n1", "o n2", "o n3", "o n4", "o n5"}));
    // Node 1 has no colour: its object carries no usemtl line.
    EXPECT_NE(texts.obj.find("o n1\nv 1 0 0"), std::string::npos);

    Scene plain = coloured_scene({std::nullopt, std::nullopt});
    const ObjTexts none = save_scene_obj(plain, "x", false);
    // Without any material the library line is missing and the MTL text stays at its header.
    EXPECT_EQ(none.obj.find("mtllib"), std::string::npos);
    EXPECT_EQ(none.mtl, "# quillmont-obj\n");
}

// Gives each test a directory named after it, so tests do not see each other's files and can count
// the entries.
class ObjFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quillmont-obj-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier, interrupted run may have left, which would upset the file
        // counts.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir_;
};

TEST_F(ObjFiles, LibraryLineNamesTheWrittenFile) {
    Scene s = coloured_scene({Rgba{1, 0, 0, 1}});
    const auto path = dir_ / "two words.obj";
    ASSERT_TRUE(save_scene_obj_files(s, path.string(), false));
    // The blank in the file name has to become "_" both in this line and in the name of the file
    // on disk.
    EXPECT_NE(read(path).find("\nmtllib two_words.mtl\n"), std::string::npos);
    EXPECT_TRUE(read(dir_ / "two_words.mtl").starts_with("# quillmont-obj\nnewmtl m0\n"));
    // Exactly the OBJ and its library: no temporary file may stay behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(ObjFiles, NoMaterialNoLibrary) {
    Scene s = coloured_scene({std::nullopt});
    const auto path = dir_ / "plain.obj";
    ASSERT_TRUE(save_scene_obj_files(s, path.string(), false));
    // An MTL file holding nothing but a header must not be written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(ObjFiles, FailedWriteCarriesThePath) {
    Scene s = coloured_scene({Rgba{1, 0, 0, 1}});
    // The parent directory does not exist, so the first write already fails.
    const auto path = (dir_ / "missing" / "a.obj").string();
    const auto saved = save_scene_obj_files(s, path, false);
    ASSERT_FALSE(saved);
    EXPECT_EQ(std::get<CoreError::WriteError>(saved.error().kind).path, path);
}

}  // namespace
}  // namespace quillmont
