/*
 * Checks the STL writer at three depths: its exact bytes and text in a memory sink, its behaviour
 * when the sink fails, and whole saves through the registry into a real folder. The save tests
 * share a fixture that gives each test a fresh folder with the two STL writers registered, and
 * count its entries to show that no temporary file stays. A last test hands saved files to the
 * external program admesh and compares the volume it reports; it is skipped where admesh cannot be
 * run.
 */
#include "quillmont-stl/stl_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "quillmont/number_text.hpp"

namespace quillmont {
namespace {

// Fails every operation after `budget` successful ones.
class FailingSink final : public ByteSink {
public:
    // The budget counts calls, not bytes, so a test can choose exactly which write of a writer
    // fails.
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    std::error_code write_all(std::span<const std::uint8_t> bytes) override {
        if (budget_ == 0) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        --budget_;
        written.insert(written.end(), bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::uint8_t> written;

private:
    std::size_t budget_;
};

// Counter-clockwise seen from +z, so its normal is (0, 0, 1).
Mesh xy_triangle() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    return m;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Reads four bytes, lowest first, with no bounds check: at + 3 must lie inside b. The casts come
// before the shifts so that the top byte is not shifted into the sign bit of an int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

float f32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return std::bit_cast<float>(u32_at(b, at)); }

TEST(StlWriter, BinaryLayout) {
    Mesh m = xy_triangle();
    // With a fourth vertex, 3 is the last valid index and 4 the first invalid one.
    m.positions.push_back({0, 0, 1});
    // A triple naming the vertex count is skipped; the seventh index is a partial triple.
    m.indices = {0, 1, 2, 0, 1, 4, 1, 2, 3, 0};
    VectorSink sink;
    ASSERT_TRUE(StlWriter().write_mesh(m, sink));
    // An 80-byte header and a 4-byte count, then 50 bytes for each of the two triples that
    // survive.
    ASSERT_EQ(sink.bytes.size(), 84u + 2 * 50u);
    EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.begin() + 22), "quillmont-stl (binary)");
    EXPECT_TRUE(std::all_of(sink.bytes.begin() + 22, sink.bytes.begin() + 80, [](auto b) { return b == 0; }));
    EXPECT_EQ(u32_at(sink.bytes, 80), 2u);
    // First facet: normal (0, 0, 1), then the corners in index order, then the attribute word.
    const float first[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The first record starts at 84; its 12 floats take 48 bytes and end at 132, where the two
    // attribute bytes follow. The second record therefore starts at 134.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f32_at(sink.bytes, 84 + 4 * i), first[i]) << i;
    EXPECT_EQ(sink.bytes[132], 0);
    EXPECT_EQ(sink.bytes[133], 0);
    // Second facet is (1, 2, 3): normal (1, 1, 1)/√3.
    EXPECT_FLOAT_EQ(f32_at(sink.bytes, 134), static_cast<float>(1.0 / std::sqrt(3.0)));
}

TEST(StlWriter, EmptyAndDegenerate) {
    Mesh empty;
    empty.positions = {{0, 0, 0}};
    // Two indices make no whole triple, so there is no facet, yet both forms must still write
    // their frame.
    empty.indices = {0, 0};
    VectorSink binary;
    ASSERT_TRUE(StlWriter().write_mesh(empty, binary));
    EXPECT_EQ(binary.bytes.size(), 84u);
    EXPECT_EQ(u32_at(binary.bytes, 80), 0u);
    VectorSink ascii;
    ASSERT_TRUE(StlWriter("quillmont").write_mesh(empty, ascii));
    EXPECT_EQ(text_of(ascii.bytes), "solid quillmont\nendsolid quillmont\n");

    Mesh line;
    // Collinear points: the edges (1, 1, 1) and (2, 2, 2) have a zero cross product. The facet
    // must still be written, with a zero normal and not with NaN.
    line.positions = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    line.indices = {0, 1, 2};
    VectorSink degenerate;
    ASSERT_TRUE(StlWriter("quillmont").write_mesh(line, degenerate));
    EXPECT_NE(text_of(degenerate.bytes).find("  facet normal 0e0 0e0 0e0\n"), std::string::npos);
    VectorSink degenerate_binary;
    ASSERT_TRUE(StlWriter().write_mesh(line, degenerate_binary));
    // Comparing the bits and not the floats also rules out a negative zero.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u32_at(degenerate_binary.bytes, 84 + 4 * i), 0u);
}

TEST(StlWriter, AsciiText) {
    Mesh m = xy_triangle();
    // The values cover a fraction, a negative zero whose sign must survive in the text, and a
    // number with a positive exponent.
    m.positions[1] = {0.25, -0.0, 1500.0};
    VectorSink sink;
    ASSERT_TRUE(StlWriter("quillmont").write_mesh(m, sink));
    // The edges (0.25, -0, 1500) and (0, 1, 0) have the cross product (-1500, 0, 0.25), here
    // divided by its length.
    const Vec3 n{-1500.0 / std::hypot(1500.0, 0.25), 0.0, 0.25 / std::hypot(1500.0, 0.25)};
    EXPECT_EQ(text_of(sink.bytes), "solid quillmont\n"
                                   "  facet normal " + shortest_exponent(n.x) + " " + shortest_exponent(n.y) +
                                       " " + shortest_exponent(n.z) +
                                       "\n"
                                       "    outer loop\n"
                                       "      vertex 0e0 0e0 0e0\n"
                                       "      vertex 2.5e-1 -0e0 1.5e3\n"
                                       "      vertex 0e0 1e0 0e0\n"
                                       "    endloop\n"
                                       "  endfacet\n"
                                       "endsolid quillmont\n");
    // Pins the expected normal to a positive zero; the -0e0 in the text comes from the vertex
    // alone.
    EXPECT_EQ(shortest_exponent(n.y), "0e0");
}

TEST(StlWriter, StopsAtTheFirstFailedWrite) {
    for (const bool binary : {true, false}) {
        const StlWriter writer = binary ? StlWriter() : StlWriter("quillmont");
        // In binary these budgets fail the header, the count and the first record; in ASCII the
        // solid line, the facet line and the outer loop line.
        for (std::size_t budget : {0u, 1u, 2u}) {
            FailingSink sink(budget);
            const auto result = writer.write_mesh(xy_triangle(), sink);
            ASSERT_FALSE(result);
            const auto* error = std::get_if<CoreError::WriteError>(&result.error().kind);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->error, std::make_error_code(std::errc::no_space_on_device));
            // The writer knows no file name; the path is filled in by the caller that opened the
            // file.
            EXPECT_TRUE(error->path.empty());
        }
    }
}

class SaveMesh : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quillmont-stl-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name can repeat between runs, and leftovers would upset the entry counts.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        mesh_writer_register(registry_, {"stl"}, std::make_unique<StlWriter>());
        mesh_writer_register(registry_, {"stl-ascii"}, std::make_unique<StlWriter>("quillmont"));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Bare file names in no particular order, so the tests rely on the number of entries alone.
    std::vector<std::filesystem::path> entries() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename());
        return out;
    }
    std::filesystem::path dir_;
    MeshWriterRegistry registry_;
};

TEST_F(SaveMesh, WritesAndReplaces) {
    const std::string path = (dir_ / "out.stl").string();
    { std::ofstream(path) << "an older and much longer file than the new one will be, by far"; }
    const auto saved = save_mesh_with_writer(registry_, xy_triangle(), path, "stl-ascii");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, SaveMeshOutcome::written);
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "solid quillmont");
    // The exact size shows that nothing of the old text remains: 16 for the solid line, 27 and 15
    // for the facet and loop lines, 3 × 25 for the vertices, 12 and 11 for the closing lines and
    // 19 for endsolid make 175.
    EXPECT_EQ(std::filesystem::file_size(path), 175u);
    EXPECT_EQ(entries().size(), 1u);  // no temporary left behind
}

TEST_F(SaveMesh, UnknownKeyTouchesNothing) {
    const std::string path = (dir_ / "out.stl").string();
    const auto saved = save_mesh_with_writer(registry_, xy_triangle(), path, "STL");
    // An unknown key is a normal outcome, not an error: the result holds a value, and that value
    // tells the two cases apart.
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, SaveMeshOutcome::no_such_writer);
    EXPECT_TRUE(entries().empty());
}

// A writer that fails halfway: the target keeps its old content and nothing else stays.
class HalfWriter final : public MeshWriter {
public:
    tl::expected<void, CoreError> write_mesh(const Mesh&, ByteSink& sink) const override {
        (void)sink.write_text("partial");
        return tl::unexpected(write_error(std::make_error_code(std::errc::no_space_on_device)));
    }
    std::string_view format_name() const override { return "half"; }
    bool is_binary() const override { return false; }
};

TEST_F(SaveMesh, FailedWriteKeepsTheExistingFile) {
    mesh_writer_register(registry_, {"half"}, std::make_unique<HalfWriter>());
    const std::string path = (dir_ / "keep.msh").string();
    { std::ofstream(path) << "old"; }
    const auto saved = save_mesh_with_writer(registry_, xy_triangle(), path, "half");
    ASSERT_FALSE(saved);
    // The text ends with the target path although HalfWriter gave none, so the save must have
    // added it.
    EXPECT_EQ(core_error_display(saved.error()),
              "I/O error (" + std::make_error_code(std::errc::no_space_on_device).message() +
                  ") occurred while writing " + path);
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "old");
    // The one entry is the old file itself; the temporary file with the partial text is gone.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(SaveMesh, MissingFolderFailsWithThePath) {
    // Neither folder exists and the save must not create them, so opening the temporary file
    // fails.
    const std::string path = (dir_ / "no" / "such" / "out.stl").string();
    const auto saved = save_mesh_with_writer(registry_, xy_triangle(), path, "stl");
    ASSERT_FALSE(saved);
    const auto* error = std::get_if<CoreError::WriteError>(&saved.error().kind);
    ASSERT_NE(error, nullptr);
    // The error names the target the caller asked for, not the temporary file.
    EXPECT_EQ(error->path, path);
    EXPECT_EQ(error->error, std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

// A closed box of 2 × 3 × 0.5 made of 12 triangles, counter-clockwise seen from outside.
Mesh closed_box() {
    Mesh m;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z.
        // Vertex 5 is (2, 0, 0.5).
        m.positions.push_back({i & 1 ? 2.0 : 0.0, i & 2 ? 3.0 : 0.0, i & 4 ? 0.5 : 0.0});
    }
    m.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

// admesh (Debian's admesh package) reads both forms with the volume of the mesh.
TEST(StlClients, AdmeshReadsTheVolume) {
    if (std::system("admesh --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "admesh is not installed";
    const Mesh box = closed_box();
    // Checks the box itself first, 2 × 3 × 0.5 = 3, so that a later mismatch points to the files
    // and not to the mesh.
    ASSERT_NEAR(mesh_volume(box), 3.0, 1e-12);
    MeshWriterRegistry registry;
    mesh_writer_register(registry, {"stl"}, std::make_unique<StlWriter>());
    mesh_writer_register(registry, {"stl-ascii"}, std::make_unique<StlWriter>("quillmont"));
    for (const char* key : {"stl", "stl-ascii"}) {
        // The process id and the key keep parallel runs and the two forms from sharing a file.
        const auto path = std::filesystem::temp_directory_path() /
                          ("quillmont-stl-" + std::to_string(getpid()) + "-" + key + ".stl");
        ASSERT_TRUE(save_mesh_with_writer(registry, box, path.string(), key));
        std::FILE* pipe = popen(("admesh '" + path.string() + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
        pclose(pipe);
        // Removed before the output is checked, so a failed check leaves no file behind.
        std::filesystem::remove(path);
        const auto at = output.find("Volume   :");
        ASSERT_NE(at, std::string::npos) << output;
        // The label is 10 characters long; stod skips the blanks after it and stops at the end of
        // the number.
        EXPECT_NEAR(std::stod(output.substr(at + 10)), 3.0, 1e-5) << key;
        EXPECT_NE(output.find("Number of facets                 :    12"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace quillmont
