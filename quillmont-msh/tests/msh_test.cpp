#include "quillmont-msh/msh_writer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace quillmont {
namespace {

std::string section(const std::string& text, const std::string& name) {
    const auto start = text.find("$" + name + "\n");
    const auto end = text.find("$End" + name + "\n");
    EXPECT_NE(start, std::string::npos) << name;
    EXPECT_NE(end, std::string::npos) << name;
    return text.substr(start + name.size() + 2, end - start - name.size() - 2);
}

std::string fem_text(const FemMesh& m) {
    const auto text = write_fem_msh(m);
    EXPECT_TRUE(text) << (text ? "" : text.error().text());
    return text ? *text : std::string();
}

// Two triangles of face 0 and one of face 1, a square split along its diagonal plus a flap;
// points 0 and 1 at the ends of edge 0 (the diagonal), edge 1 merged into face 0.
FemMesh two_face_mesh() {
    FemMesh m;
    m.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}, {9, 9, 9}};
    m.triangles = {{0, 1, 2}, {0, 2, 3}, {2, 3, 4}, {0, 1, 7}};
    m.triangle_faces = {0, 0, 1, 0};
    m.node_tags = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {2, 1}, {1, 9}};
    m.vertex_points = {Vec3{0, 0, 0}, Vec3{1, 1, 0}, std::nullopt};
    m.vertex_nodes = {0, 2, 1};
    FemEdge diagonal;
    diagonal.chain_nodes = {0, 2};
    diagonal.chain_starts = {0};
    diagonal.first_face = 0;
    diagonal.second_face = 1;
    diagonal.start_vertex = 0;
    diagonal.end_vertex = 1;
    FemEdge merged;
    merged.chain_nodes = {1};
    merged.chain_starts = {0};
    merged.first_face = 1;
    merged.seam = 1;
    m.edges = {diagonal, merged};
    m.face_count = 2;
    m.watertight = 1;
    return m;
}

TEST(FemMsh, EmptyMesh) {
    EXPECT_EQ(fem_text(FemMesh{}),
              "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n"
              "$PhysicalNames\n1\n2 1 \"face_1\"\n$EndPhysicalNames\n"
              "$Entities\n0 0 1 0\n1 0e0 0e0 0e0 0e0 0e0 0e0 1 1 0\n$EndEntities\n"
              "$Nodes\n0 0 0 0\n$EndNodes\n"
              "$Elements\n0 0 0 0\n$EndElements\n");
}

TEST(FemMsh, EntitiesNodesAndElements) {
    const std::string text = fem_text(two_face_mesh());
    EXPECT_EQ(section(text, "PhysicalNames"),
              "6\n0 1 \"vertex_1\"\n0 2 \"vertex_2\"\n1 1 \"edge_1\"\n2 1 \"face_1\"\n2 2 "
              "\"face_2\"\n3 1 \"body\"\n");
    EXPECT_EQ(section(text, "Entities"),
              "2 1 2 1\n"
              "1 0e0 0e0 0e0 1 1\n"
              "2 1e0 1e0 0e0 1 2\n"
              "1 0e0 0e0 0e0 1e0 1e0 0e0 1 1 2 1 2\n"
              "1 0e0 0e0 0e0 1e0 1e0 0e0 1 1 1 1\n"
              "2 0e0 5e-1 0e0 1e0 1e0 1e0 1 2 1 1\n"
              "1 0e0 0e0 0e0 9e0 9e0 9e0 1 1 2 1 2\n");
    // Node 0 at point 1; node 1 on the merged edge, so in face 1 (surface 2); node 2 at point 2;
    // node 3 on the diagonal curve; node 4 inside face 1; node 5's site is out of range and no
    // triangle uses it: surface 1.
    EXPECT_EQ(section(text, "Nodes"),
              "5 6 1 6\n"
              "0 1 0 1\n1\n0e0 0e0 0e0\n"
              "0 2 0 1\n3\n1e0 1e0 0e0\n"
              "1 1 0 1\n4\n0e0 1e0 0e0\n"
              "2 1 0 1\n6\n9e0 9e0 9e0\n"
              "2 2 0 2\n2\n5\n1e0 0e0 0e0\n5e-1 5e-1 1e0\n");
    // The fourth triangle names a missing node and joins no surface.
    EXPECT_EQ(section(text, "Elements"),
              "5 6 1 6\n"
              "0 1 15 1\n1 1\n"
              "0 2 15 1\n2 3\n"
              "1 1 1 1\n3 1 3\n"
              "2 1 2 2\n4 1 2 3\n5 1 3 4\n"
              "2 2 2 1\n6 3 4 5\n");
}

TEST(FemMsh, EdgeRuns) {
    FemMesh m;
    m.nodes = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    FemEdge edge;
    edge.chain_nodes = {0, 1, 2, 3};
    edge.chain_starts = {0};
    m.edges = {edge};
    const auto lines = [&](bool closed, std::vector<std::uint32_t> runs) {
        m.edges[0].closed = closed ? 1 : 0;
        m.edges[0].chain_starts = std::move(runs);
        const std::string elements = section(fem_text(m), "Elements");
        std::istringstream in(elements);
        std::string header;
        std::getline(in, header);
        return header;
    };
    EXPECT_EQ(lines(false, {0}), "1 3 1 3");
    EXPECT_EQ(lines(true, {0}), "1 4 1 4");
    EXPECT_EQ(lines(true, {0, 2}), "1 4 1 4");   // two closed runs of two nodes: 2 + 2
    EXPECT_EQ(lines(false, {0, 9}), "1 3 1 3");  // a start past the chain is clamped
    m.edges[0].chain_nodes = {0, 7};
    EXPECT_EQ(lines(false, {0}), "0 0 0 0");  // no segment: no block, the entity stays
    EXPECT_NE(fem_text(m).find("1 \"edge_1\""), std::string::npos);
}

class MshFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quillmont-msh-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(MshFiles, RefusalLeavesTheFileAlone) {
    FemMesh m;
    m.nodes = {{0, 0, 0}};
    m.triangles = {{0, 0, 0}};
    m.face_count = 3;  // one more than nodes plus triangles
    const auto text = write_fem_msh(m);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(text.error().text(),
              "FemMesh.face_count (3) exceeds triangles.len() + nodes.len() (1 + 1 = 2); refusing "
              "rather than "
              "allocating one surface entity per claimed face");
    const auto path = dir_ / "kept.msh";
    { std::ofstream(path) << "previous"; }
    ASSERT_FALSE(write_fem_msh_file(m, path.string()));
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "previous");
    m.face_count = 2;
    ASSERT_TRUE(write_fem_msh_file(m, path.string()));
    EXPECT_EQ(std::filesystem::file_size(path), fem_text(m).size());
}

TEST(MeshMsh, TriangleMesh) {
    Mesh mesh;
    mesh.positions = {{1, 0.5, 0}, {2, 0, 0}, {0, 1, -1}};
    mesh.indices = {0, 1, 2, 0, 1};
    VectorSink sink;
    ASSERT_TRUE(MshWriter().write_mesh(mesh, sink));
    EXPECT_EQ(
        std::string(sink.bytes.begin(), sink.bytes.end()),
        "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$Entities\n0 0 1 0\n1 0e0 0e0 -1e0 2e0 1e0 0e0 0 0\n"
        "$EndEntities\n$Nodes\n1 3 1 3\n2 1 0 3\n1\n2\n3\n1e0 5e-1 0e0\n2e0 0e0 0e0\n0e0 1e0 -1e0\n"
        "$EndNodes\n$Elements\n1 1 1 1\n2 1 2 1\n1 1 2 3\n$EndElements\n");
    mesh.indices = {0, 1, 3};
    VectorSink none;
    ASSERT_TRUE(MshWriter().write_mesh(mesh, none));
    const std::string text(none.bytes.begin(), none.bytes.end());
    EXPECT_NE(text.find("$Elements\n0 0 0 0\n$EndElements\n"), std::string::npos);
    EXPECT_NE(text.find("$Nodes\n1 3 1 3\n"), std::string::npos);
    VectorSink empty;
    ASSERT_TRUE(MshWriter().write_mesh(Mesh{}, empty));
    EXPECT_EQ(
        std::string(empty.bytes.begin(), empty.bytes.end()),
        "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$Entities\n0 0 0 0\n$EndEntities\n$Nodes\n0 0 0 0\n"
        "$EndNodes\n$Elements\n0 0 0 0\n$EndElements\n");
}

// Runs a Python script with gmsh (Debian's python3-gmsh) on a file; its output, or nullopt
// (the caller skips) when gmsh is not installed.
std::optional<std::string> run_gmsh(const std::string& script, const std::filesystem::path& path) {
    if (std::system("/usr/bin/python3 -c 'import gmsh' > /dev/null 2>&1") != 0) return std::nullopt;
    const auto script_path = path.string() + ".py";
    {
        std::ofstream(script_path) << "import gmsh, sys\n"
                                      "gmsh.initialize(['', '-v', '0'])\n"
                                      "gmsh.open(sys.argv[1])\n"
                                   << script << "gmsh.finalize()\n";
    }
    std::FILE* pipe =
        popen(("/usr/bin/python3 '" + script_path + "' '" + path.string() + "' 2>&1").c_str(), "r");
    std::string output;
    if (pipe != nullptr) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
        pclose(pipe);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(script_path);
    return output;
}

std::filesystem::path gmsh_file_path(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("quillmont-msh-" + name + "-" + std::to_string(getpid()) + ".msh");
}

// gmsh loads what we write with the node and element counts we wrote.
TEST(MshClients, GmshLoadsTheCounts) {
    const auto path = gmsh_file_path("gmsh");
    FemMesh m = two_face_mesh();
    m.triangles.pop_back();  // gmsh itself would refuse a missing node; we never write one
    m.triangle_faces.pop_back();
    ASSERT_TRUE(write_fem_msh_file(m, path.string()));
    const auto output = run_gmsh(
        "tags, _, _ = gmsh.model.mesh.getNodes()\n"
        "types, elements, _ = gmsh.model.mesh.getElements()\n"
        "print(len(tags), sum(len(e) for e in elements), len(gmsh.model.getPhysicalGroups()))\n",
        path);
    if (!output) GTEST_SKIP() << "python3-gmsh is not installed";
    EXPECT_EQ(*output, "6 6 6\n");
}

// A cube as a display mesh has it: four positions per side, each corner repeated on its three
// sides, one of them as -0.
Mesh display_cube() {
    Mesh mesh;
    for (int axis = 0; axis < 3; ++axis) {
        for (const double side : {0.0, 1.0}) {
            const auto base = static_cast<std::uint32_t>(mesh.positions.size());
            for (const auto& [a, b] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}) {
                double c[3];
                c[axis] = side;
                c[(axis + 1) % 3] = a;
                c[(axis + 2) % 3] = b;
                mesh.positions.push_back({c[0], c[1], c[2]});
                mesh.normals.push_back({axis == 0 ? side * 2 - 1 : 0, axis == 1 ? side * 2 - 1 : 0,
                                        axis == 2 ? side * 2 - 1 : 0});
            }
            mesh.indices.insert(mesh.indices.end(),
                                {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    mesh.positions[0].x = -0.0;
    return mesh;
}

// Each position is written once, so that a FEM reader sees one connected surface: the corners
// of the cube's sides become its 8 nodes, and every triangle names them.
TEST(MeshMsh, EachPositionOnce) {
    const Mesh cube = display_cube();
    VectorSink sink;
    ASSERT_TRUE(MshWriter().write_mesh(cube, sink));
    const std::string text(sink.bytes.begin(), sink.bytes.end());
    std::istringstream nodes(section(text, "Nodes"));
    std::string header, block;
    std::getline(nodes, header);
    std::getline(nodes, block);
    EXPECT_EQ(header, "1 8 1 8");
    EXPECT_EQ(block, "2 1 0 8");
    std::vector<Vec3> written;
    for (int i = 0; i < 8; ++i) std::getline(nodes, block);  // the tags
    for (int i = 0; i < 8; ++i) {
        Vec3 p;
        nodes >> p.x >> p.y >> p.z;
        written.push_back(p);
    }
    std::istringstream elements(section(text, "Elements"));
    std::getline(elements, header);
    EXPECT_EQ(header, "1 12 1 12");
    std::getline(elements, block);
    for (std::size_t t = 0; t < 12; ++t) {
        std::uint64_t tag = 0, n[3] = {};
        elements >> tag >> n[0] >> n[1] >> n[2];
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(n[k], 1u);
            ASSERT_LE(n[k], 8u);
            const Vec3& want = cube.positions[cube.indices[3 * t + k]];
            EXPECT_EQ(written[n[k] - 1].x, want.x);
            EXPECT_EQ(written[n[k] - 1].y, want.y);
            EXPECT_EQ(written[n[k] - 1].z, want.z);
        }
    }
}

// gmsh's own duplicate search (the one its mesh check runs) finds nothing to merge in a saved
// display mesh.
TEST(MshClients, GmshFindsNoDuplicateNodes) {
    const auto path = gmsh_file_path("duplicates");
    const MshWriter writer;
    ASSERT_TRUE(write_file_replacing(
        path.string(), [&](ByteSink& sink) { return writer.write_mesh(display_cube(), sink); }));
    const auto output = run_gmsh(
        "before = len(gmsh.model.mesh.getNodes()[0])\n"
        "gmsh.model.mesh.removeDuplicateNodes()\n"
        "print(before, len(gmsh.model.mesh.getNodes()[0]))\n",
        path);
    if (!output) GTEST_SKIP() << "python3-gmsh is not installed";
    EXPECT_EQ(*output, "8 8\n");
}

}  // namespace
}  // namespace quillmont
