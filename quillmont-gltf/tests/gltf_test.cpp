/*
 * Checks the glTF exporter by comparing its output with exact JSON text and buffer bytes. A test
 * builds a mesh or a scene, turns it into a GltfDocument with build_gltf_mesh or build_gltf_scene,
 * and then inspects that document directly or after write_glb or write_gltf_text has serialised
 * it. The decoding helpers rely on accessor i using buffer view i, so an expected accessor number
 * also fixes the order in which attributes and indices are laid down. One test hands a mix of
 * awkward documents to an external validator through the shell, and the last one checks the table
 * of mesh formats against the writers.
 */
#include "quillmont-gltf/gltf_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <limits>

#include "quillmont/scene/geometry_table.hpp"
#include "quillmont/scene/tests/scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_node;
using testing::scene_triangle;

// The outer object is left open on purpose: an expected text goes on with further members, or
// closes it with a single brace when the document is empty.
constexpr std::string_view kAsset = R"({"asset":{"version":"2.0","generator":"quillmont-gltf"})";

Mesh bare_triangle() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2};
    return m;
}

// The buffer entry is passed in as a fixed object, so an expected text does not change with the
// real buffer length. That length is checked separately.
std::string json_of(const GltfDocument& d) { return write_gltf_json(d, R"({"byteLength":0})"); }

// Decodes an index accessor back to numbers from the little-endian bytes. The caller states the
// width with `narrow`, since this helper does not look at componentType; a wrong width gives wrong
// values rather than an error.
std::vector<std::uint32_t> indices_of(const GltfDocument& d, std::size_t accessor, bool narrow) {
    // Accessor i uses buffer view i; find its offset in the view's JSON.
    const std::string& view = d.buffer_views[accessor];
    // stoul stops at the first character that is not a digit, so the text after the key can be
    // handed over without finding where the number ends.
    const auto number = [&](std::string_view key) {
        const auto at = view.find(key) + key.size();
        return std::stoul(view.substr(at));
    };
    const std::size_t offset = number("\"byteOffset\":");
    const std::size_t length = number("\"byteLength\":");
    std::vector<std::uint32_t> out;
    for (std::size_t i = offset; i < offset + length; i += narrow ? 2 : 4) {
        std::uint32_t v = d.buffer[i] | d.buffer[i + 1] << 8;
        // The two upper bytes are widened to unsigned before shifting, because a byte of 128 or
        // more shifted by 24 would not fit a signed int.
        if (!narrow) v |= static_cast<std::uint32_t>(d.buffer[i + 2]) << 16 | static_cast<std::uint32_t>(d.buffer[i + 3]) << 24;
        out.push_back(v);
    }
    return out;
}

// Copies the view's bytes straight into floats, which needs a host with the file's little-endian
// order. The 13 is the length of either quoted key with its colon, and the view has to hold
// tightly packed floats for length / 4 to be their count.
std::vector<float> floats_of(const GltfDocument& d, std::size_t accessor) {
    const std::string& view = d.buffer_views[accessor];
    const auto offset = std::stoul(view.substr(view.find("\"byteOffset\":") + 13));
    const auto length = std::stoul(view.substr(view.find("\"byteLength\":") + 13));
    std::vector<float> out(length / 4);
    std::memcpy(out.data(), d.buffer.data() + offset, length);
    return out;
}

// Pins the whole JSON text, including member order. Three positions of 12 bytes give the 36-byte
// view, and the three 16-bit indices begin right behind it at offset 36.
TEST(GltfMesh, OneTriangleDocument) {
    Mesh m = bare_triangle();
    m.indices.push_back(1);  // a trailing partial triple is ignored
    const GltfDocument d = build_gltf_mesh(m);
    EXPECT_EQ(json_of(d),
              std::string(kAsset) +
                  R"(,"buffers":[{"byteLength":0}],)"
                  R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36,"target":34962},)"
                  R"({"buffer":0,"byteOffset":36,"byteLength":6,"target":34963}],)"
                  R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
                  R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
                  R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.62,0.64,0.67,1],"metallicFactor":0,"roughnessFactor":0.8}}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0,"mode":4}]}],)"
                  R"("nodes":[{"name":"mesh","mesh":0}],"scene":0,"scenes":[{"nodes":[0]}]})");
    EXPECT_EQ(d.buffer.size(), 44u);  // the 6 index bytes padded to 8
}

// A mesh with no usable triangle must give a document without buffers, nodes or scene, not one
// with empty arrays.
TEST(GltfMesh, EmptyDocumentForms) {
    Mesh m = bare_triangle();
    // Index 3 is one past the last of three vertices, so the only triangle is dropped and nothing
    // is left to write.
    m.indices = {0, 1, 3};
    const GltfDocument d = build_gltf_mesh(m);
    EXPECT_TRUE(d.buffer.empty() && d.accessors.empty() && d.materials.empty() && d.nodes.empty());
    const std::string expected = std::string(kAsset) + "}";
    EXPECT_EQ(expected.size(), 56u);
    EXPECT_EQ(json_of(d), expected);
    const auto text = write_gltf_text(d);
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    const auto glb = write_glb(d);
    ASSERT_TRUE(glb);
    // 12 bytes of file header, 8 of chunk header and 56 of JSON make 76. The JSON length is
    // already a multiple of 4, so it needs no padding, and with an empty buffer there is no binary
    // chunk.
    ASSERT_EQ(glb->size(), 76u);
    const std::uint32_t header[5] = {0x46546C67, 2, 76, 56, 0x4E4F534A};
    EXPECT_EQ(std::memcmp(glb->data(), header, 20), 0);  // little-endian host
}

TEST(GltfMesh, IndexWidth) {
    struct Case {
        std::uint32_t highest;
        bool narrow;
    };
    // 65535 is the primitive-restart value of u16 indices and switches to u32 as well.
    for (const Case c : {Case{65534, true}, Case{65535, false}, Case{65536, false}}) {
        Mesh m;
        // One vertex more than the highest index keeps that index in range; otherwise the triangle
        // would be dropped as in EmptyDocumentForms. The vertices all coincide, so this also shows
        // that a triangle without area is kept.
        m.positions.resize(c.highest + 1);
        m.indices = {0, 1, c.highest};
        const GltfDocument d = build_gltf_mesh(m);
        EXPECT_NE(d.accessors[1].find(c.narrow ? "\"componentType\":5123" : "\"componentType\":5125"),
                  std::string::npos) << c.highest;
        EXPECT_EQ(indices_of(d, 1, c.narrow), (std::vector<std::uint32_t>{0, 1, c.highest}));
    }
}

// An optional attribute is written when it has a usable value for each vertex, and is left out as
// a whole otherwise.
TEST(GltfMesh, AttributesOnlyWhenWhole) {
    Mesh m = bare_triangle();
    m.normals = {{0, 0, 2}, {0, 0, 1}, {0, 0, 0.5}};
    // Two texture coordinates for three vertices: the attribute is omitted, and COLOR_0 moves up
    // to accessor 2 with no gap in the numbering.
    m.uvs = {{0, 0}, {1, 0}};
    // The colours cover values above 1, below 0 and not a number; the first row 2, -1, 0.5, 1 has
    // to come out as 1, 0, 0.5, 1 and the NaN as 0.
    m.colors = {{2, -1, 0.5f, 1}, {0, 0, 0, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}};
    const GltfDocument d = build_gltf_mesh(m);
    EXPECT_NE(d.meshes[0].find(R"("attributes":{"POSITION":0,"NORMAL":1,"COLOR_0":2})"), std::string::npos);
    // Normals come out unit length, colours inside 0..1.
    EXPECT_EQ(floats_of(d, 1), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(floats_of(d, 2), (std::vector<float>{1, 0, 0.5f, 1, 0, 0, 0, 0.5f, 0, 0, 0, 1}));

    // A zero normal has no direction to scale to unit length, so one such entry costs the mesh its
    // whole NORMAL attribute.
    Mesh zero = bare_triangle();
    zero.normals = {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(build_gltf_mesh(zero).meshes[0].find("NORMAL"), std::string::npos);
    Mesh short_list = bare_triangle();
    short_list.normals = {{0, 0, 1}, {0, 0, 1}};
    EXPECT_EQ(build_gltf_mesh(short_list).meshes[0].find("NORMAL"), std::string::npos);
}

TEST(GltfMesh, NonFiniteValuesNeverWritten) {
    Mesh m = bare_triangle();
    // NaN has no JSON form and 1e300 is beyond the range of a float, so both are stored as 0 while
    // the finite -2 beside them survives.
    m.positions[1] = {std::numeric_limits<double>::quiet_NaN(), 1e300, -2};
    const GltfDocument d = build_gltf_mesh(m);
    EXPECT_EQ(floats_of(d, 0), (std::vector<float>{0, 0, 0, 0, 0, -2, 0, 1, 0}));
    // The bounds must agree with the stored floats, not with the source doubles: the x values are
    // 0, 0, 0, so the maximum x is 0 here.
    EXPECT_NE(d.accessors[0].find(R"("min":[0,0,-2],"max":[0,1,0])"), std::string::npos);
}

TEST(GltfJson, ValueWriters) {
    EXPECT_EQ(json_string("a\"b\\c\td\ne\rf\x01g\x1f/\u00e9"), "\"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\\u001f/\u00e9\"");
    EXPECT_EQ(json_index_list(std::vector<std::uint64_t>{}), "[]");
    EXPECT_EQ(json_index_list(std::vector<std::uint64_t>{3, 10}), "[3,10]");
    // Numbers come out in plain decimal notation with the fewest digits that still identify the
    // float, so 0.1f is 0.1. Negative zero keeps its sign, and infinity is replaced by 0.
    const float values[] = {1.0f, -0.0f, 1e-7f, 3e38f, std::numeric_limits<float>::infinity(), 0.1f};
    EXPECT_EQ(json_float_list(values), "[1,-0,0.0000001,300000000000000000000000000000000000000,0,0.1]");
}

TEST(GltfJson, Base64Padding) {
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The three prefixes cover the three remainders of a division by 3: 4 bytes leave one over and
    // take two padding signs, 8 leave two and take one, 12 leave none.
    EXPECT_EQ(base64_encode(std::span(bytes).first(4)), "AAECAw==");
    EXPECT_EQ(base64_encode(std::span(bytes).first(8)), "AAECAwQFBgc=");
    EXPECT_EQ(base64_encode(bytes), "AAECAwQFBgcICQoL");
    // The leading six-bit groups of FB FF are 62 and 63, which reach the last two symbols of the
    // alphabet, + and /.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(GltfGlb, PaddingAndLimit) {
    GltfDocument d = build_gltf_mesh(bare_triangle());
    const auto glb = write_glb(d);
    ASSERT_TRUE(glb);
    // The JSON chunk's length stands at byte 12, right after the file header. Its text starts at
    // byte 20, so the binary chunk's own length is found at 20 + j.
    std::uint32_t j = 0;
    std::memcpy(&j, glb->data() + 12, 4);
    EXPECT_EQ(j % 4, 0u);
    // 28 is the 12-byte file header plus two chunk headers of 8 bytes each.
    EXPECT_EQ(glb->size(), 28u + j + d.buffer.size());
    // Padding counts as part of the JSON chunk and has to be spaces, so that the chunk still
    // parses as JSON.
    EXPECT_EQ((*glb)[20 + j - 1] == ' ' || (*glb)[20 + j - 1] == '}', true);
    std::uint32_t b = 0;
    std::memcpy(&b, glb->data() + 20 + j, 4);
    EXPECT_EQ(b, d.buffer.size());
    // Past the 32-bit lengths the container is refused, not wrapped.
    const auto refused = detail::write_glb_within(d, glb->size() - 1);
    // A limit one byte below the finished size is already enough for a refusal, which tests the
    // check without building a file of 4 GB.
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<CoreError::WriteError>(refused.error().kind).error,
              std::make_error_code(std::errc::file_too_large));
    // The text form embeds the same buffer.
    const auto text = write_gltf_text(d);
    EXPECT_NE(std::string(text.begin(), text.end()).find(R"({"byteLength":44,"uri":"data:application/octet-stream;base64,)"),
              std::string::npos);
}

// The file has to reach the sink in a single call, and a failed call must be neither repeated nor
// followed by another. The sink's own error code must come back inside the WriteError.
TEST(GltfGlb, FailingSinkGetsOneWrite) {
    class Refusing final : public ByteSink {
    public:
        std::error_code write_all(std::span<const std::uint8_t>) override {
            ++calls;
            return std::make_error_code(std::errc::io_error);
        }
        int calls = 0;
    } sink;
    const auto result = GltfWriter(false).write_mesh(bare_triangle(), sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(std::get<CoreError::WriteError>(result.error().kind).error, std::make_error_code(std::errc::io_error));
}

// Node 0 is a group with children 1 and 2; 3 and 4 are instances of the definition 5.
Scene instanced_scene() {
    Scene s;
    for (std::uint64_t i = 0; i < 6; ++i) s.nodes.push_back(scene_node(i, i >= 1));
    s.nodes[0].name = "group";
    s.nodes[0].children = {1, 2};
    s.nodes[1].parent = 0;
    s.nodes[2].parent = 0;
    s.nodes[1].name = "a";
    s.nodes[2].name = "b";
    s.nodes[3].name = "i3";
    s.nodes[4].name = "i4";
    s.nodes[5].name = "def";
    // The two instances have no geometry of their own and draw node 5's, so they differ only in
    // name and placement.
    for (const std::uint64_t i : {3, 4}) {
        s.nodes[i].instance_of = 5;
        s.nodes[i].has_geometry = 0;
    }
    s.nodes[3].transform = Transform::translation({5, 0, 0});
    s.nodes[4].transform = Transform::translation({0, 7, 0});
    s.nodes[5].parent = std::nullopt;
    std::vector<MeshSource> sources;
    // There is one source per node, in node order, because the table is looked up by node index.
    for (int i = 0; i < 6; ++i) sources.push_back([] { return scene_triangle(); });
    s.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "test"));
    return s;
}

TEST(GltfScene, InstancesShareTheirAccessors) {
    // The scene is built twice, first with equal instances and then with one recoloured, so the
    // counts of the two documents can be compared.
    Scene s = instanced_scene();
    const GltfDocument same = build_gltf_scene(s, false);
    // Nodes: a, b, group, i3, i4 (the definition 5 is written only through its instances).
    ASSERT_EQ(same.nodes.size(), 5u);
    EXPECT_EQ(same.nodes[2].name, "group");
    // Children are numbered by position in the document, not in the scene. They are written before
    // their parent, so a and b are 0 and 1 and the group is 2.
    EXPECT_EQ(same.nodes[2].children, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_FALSE(same.nodes[2].matrix);
    EXPECT_EQ(same.scene_nodes, (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_EQ(same.nodes[3].mesh, same.nodes[4].mesh);
    EXPECT_EQ(same.meshes.size(), 3u);  // a, b and the definition, all in the default colour
    ASSERT_TRUE(same.nodes[3].matrix);
    // The matrix is stored column by column, so its last four numbers are the translation 5, 0, 0
    // and a closing 1.
    EXPECT_EQ(std::vector<float>(same.nodes[3].matrix->begin() + 12, same.nodes[3].matrix->end()),
              (std::vector<float>{5, 0, 0, 1}));
    EXPECT_FALSE(same.nodes[0].matrix);  // identity placements carry no matrix

    // A new colour on one instance needs a new mesh, because glTF ties the material to the mesh's
    // primitive. The count goes from 3 to 4, but no vertex data may be copied.
    s.nodes[4].colors = {{1, 0, 0, 0.5f}};
    const GltfDocument coloured = build_gltf_scene(s, false);
    ASSERT_EQ(coloured.meshes.size(), 4u);
    EXPECT_NE(coloured.nodes[3].mesh, coloured.nodes[4].mesh);
    // Cutting the mesh text before its material leaves the accessor numbers for attributes and
    // indices, which must match between the two instances.
    const auto attributes = [](const std::string& mesh) { return mesh.substr(0, mesh.find("\"material\"")); };
    EXPECT_EQ(attributes(coloured.meshes[*coloured.nodes[3].mesh]), attributes(coloured.meshes[*coloured.nodes[4].mesh]));
    EXPECT_EQ(coloured.accessors.size(), same.accessors.size());
    // The alpha of 0.5 is what makes the new material blended.
    EXPECT_NE(coloured.materials.back().find(R"(,"alphaMode":"BLEND","doubleSided":true})"), std::string::npos);
}

TEST(GltfScene, GroupOfPlacementsAndWinding) {
    Scene s;
    s.nodes = {scene_node(0), scene_node(1)};
    s.nodes[0].name = "owner";
    s.nodes[1].name = "geometry";
    // Node 1 counts as part of node 0, so node 0 becomes a group holding its own geometry and node
    // 1's. The name "owner" therefore appears twice: once on the geometry and once on the group.
    s.nodes[1].select_as = 0;
    std::vector<MeshSource> sources = {[] { return scene_triangle(); }, [] { return scene_triangle(3); }};
    s.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "test"));
    const GltfDocument d = build_gltf_scene(s, true);
    ASSERT_EQ(d.nodes.size(), 3u);
    EXPECT_EQ(d.nodes[0].name, "owner");
    EXPECT_EQ(d.nodes[1].name, "geometry");
    EXPECT_EQ(d.nodes[2].name, "owner");
    EXPECT_EQ(d.nodes[2].children, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(d.scene_nodes, (std::vector<std::uint64_t>{2}));  // node 1 yields nothing of its own
    // The second argument of build_gltf_scene was true, which reverses the winding: the triangle
    // reads 0, 2, 1 instead of 0, 1, 2.
    EXPECT_EQ(indices_of(d, 2, true), (std::vector<std::uint32_t>{0, 2, 1}));
}

TEST(GltfScene, ShearIsBakedIntoPositions) {
    Scene s;
    s.nodes = {scene_node(0)};
    s.nodes[0].transform.y = {1, 1, 0};  // a shear: no translation, rotation and scale gives it
    s.nodes[0].transform.origin = {0, 0, 2};
    std::vector<MeshSource> sources = {[] { return scene_triangle(); }};
    s.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "test"));
    const GltfDocument d = build_gltf_scene(s, false);
    ASSERT_EQ(d.nodes.size(), 1u);
    EXPECT_FALSE(d.nodes[0].matrix);
    // The vertex at (0, 1, 0) follows the slanted y axis to (1, 1, 0) and then the origin to (1,
    // 1, 2). With the placement already in the positions, a matrix on the node would apply it
    // twice.
    EXPECT_EQ(floats_of(d, 0), (std::vector<float>{0, 0, 2, 1, 0, 2, 1, 1, 2}));

    // Perpendicular axes of different lengths are accepted. These three are also mirrored, which
    // one negative scale factor can express.
    Transform rotation_scale;
    rotation_scale.x = {0, 2, 0};
    rotation_scale.y = {-3, 0, 0};
    rotation_scale.z = {0, 0, -1};
    EXPECT_TRUE(gltf_matrix_is_trs(rotation_scale));
    // An axis of length zero leaves no rotation to recover, so it is refused, as is one holding
    // NaN.
    rotation_scale.z = {0, 0, 0};
    EXPECT_FALSE(gltf_matrix_is_trs(rotation_scale));
    rotation_scale.z = {0, 0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(gltf_matrix_is_trs(rotation_scale));
}

TEST(GltfScene, CyclesAndEmptyScenes) {
    Scene s;
    s.nodes = {scene_node(0), scene_node(1)};
    // The two nodes are each other's child. The main check is that the build returns at all; after
    // that, the root must still be present.
    s.nodes[0].children = {1};
    s.nodes[1].children = {0};
    s.roots = {0};
    std::vector<MeshSource> sources = {[] { return scene_triangle(); }, [] { return scene_triangle(); }};
    s.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "test"));
    const GltfDocument d = build_gltf_scene(s, false);
    EXPECT_FALSE(d.scene_nodes.empty());

    // No nodes and no geometry source: the builder has to manage without either and give the bare
    // asset object.
    Scene empty;
    const GltfDocument none = build_gltf_scene(empty, false);
    EXPECT_EQ(json_of(none), std::string(kAsset) + "}");
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

// Everything the builders can be made to write, checked by the Khronos validator when node and
// the gltf-validator package are installed (see data/validate_gltf.js).
TEST(GltfClients, ValidatorAcceptsWhatWeWrite) {
    if (std::system("node --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "node is not installed";
    }
    // The process id keeps runs going on at the same time out of each other's directory, and the
    // removal below clears what an earlier process with the same id may have left.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quillmont-gltf-validator-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, GltfDocument>> documents;

    Mesh attributes = bare_triangle();
    attributes.normals = {{0, 0, 3}, {0, 0, 1}, {0, 0.1, 1}};
    attributes.uvs = {{0, 0}, {1, 0}, {0, 1}};
    attributes.colors = {{2, -1, 0.5f, 1}, {0, 0, 0, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}};
    documents.emplace_back("attributes", build_gltf_mesh(attributes));
    Mesh hostile = bare_triangle();
    hostile.positions[1] = {std::numeric_limits<double>::quiet_NaN(), 1e300, -2};
    hostile.normals = {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}};
    documents.emplace_back("hostile", build_gltf_mesh(hostile));
    Mesh wide;
    // 65536 vertices on a 256 by 256 grid, so index 65535 is the corner (255, 255) and forces
    // 32-bit indices. Real coordinates keep the triangles from being degenerate.
    wide.positions.resize(65536);
    for (std::size_t i = 0; i < wide.positions.size(); ++i) {
        wide.positions[i] = {static_cast<double>(i % 256), static_cast<double>(i / 256), 0};
    }
    wide.indices = {0, 1, 65535, 65535, 1, 256};
    documents.emplace_back("wide", build_gltf_mesh(wide));
    documents.emplace_back("empty", build_gltf_mesh(Mesh{}));
    Scene instanced = instanced_scene();
    instanced.nodes[4].colors = {{1, 0, 0, 0.5f}};
    // A quarter turn with a scale of 2. The axes stay perpendicular, so this placement can remain
    // a node matrix.
    instanced.nodes[3].transform.x = {0, 2, 0};
    instanced.nodes[3].transform.y = {-2, 0, 0};
    documents.emplace_back("instanced", build_gltf_scene(instanced, true));
    Scene sheared = instanced_scene();
    // Neither of these two placements splits into translation, rotation and scale: one is sheared
    // and the other flattened to zero in z.
    sheared.nodes[3].transform.y = {1, 1, 0};
    sheared.nodes[4].transform.z = {0, 0, 0};
    documents.emplace_back("sheared", build_gltf_scene(sheared, false));

    std::string files;
    for (const auto& [name, document] : documents) {
        const auto glb = write_glb(document);
        ASSERT_TRUE(glb);
        const auto text = write_gltf_text(document);
        for (const auto& [extension, bytes] : {std::pair{".glb", *glb}, std::pair{".gltf", text}}) {
            const auto path = dir / (name + extension);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
            files += " '" + path.string() + "'";
        }
    }
    const std::string script = std::string(QUILLMONT_TEST_DATA_DIR) + "/validate_gltf.js";
    // system returns a wait status rather than the exit code, hence the WIFEXITED and WEXITSTATUS
    // tests below; -1 means that no process could be started.
    const int status = std::system(("node '" + script + "'" + files).c_str());
    ASSERT_NE(status, -1);
    // The script reports a missing validator package with exit code 77, which has to skip the test
    // and not fail it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "the gltf-validator package is not installed";
    }
    // EXPECT and not ASSERT, so that the directory is still removed after a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the validator found errors (see above)";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmont

#include "quillmont-stl/mesh_formats.hpp"
#include "quillmont-stl/stl_writer.hpp"

namespace quillmont {
namespace {

// The rows of the writer table and what the writer behind each row says of itself.
TEST(MeshWriterTable, RowsAndWriters) {
    // The rows are added one by one inside a lambda because a braced list would have to copy its
    // elements, and unique_ptr cannot be copied.
    const std::vector<std::pair<std::unique_ptr<MeshWriter>, std::pair<const char*, bool>>> expected = [] {
        std::vector<std::pair<std::unique_ptr<MeshWriter>, std::pair<const char*, bool>>> rows;
        rows.emplace_back(std::make_unique<StlWriter>(), std::pair{"stl", true});
        rows.emplace_back(std::make_unique<StlWriter>("quillmont"), std::pair{"stl", false});
        rows.emplace_back(std::make_unique<GltfWriter>(false), std::pair{"glb", true});
        rows.emplace_back(std::make_unique<GltfWriter>(true), std::pair{"gltf", false});
        return rows;
    }();
    for (const auto& [writer, name_binary] : expected) {
        EXPECT_EQ(writer->format_name(), name_binary.first);
        EXPECT_EQ(writer->is_binary(), name_binary.second);
    }
    ASSERT_EQ(kMeshFormats.size(), 6u);
    // The key tells the two STL forms apart while the file extension is the same, so the extension
    // cannot serve to identify a row.
    EXPECT_STREQ(mesh_format_row(1)->key, "stl-ascii");
    EXPECT_STREQ(mesh_format_row(1)->extension, "stl");
    EXPECT_STREQ(mesh_format_row(5)->label, "Wavefront OBJ");
    // Rows count from 0, so 6 is the first position past the end and gives null.
    EXPECT_EQ(mesh_format_row(6), nullptr);
}

}  // namespace
}  // namespace quillmont
