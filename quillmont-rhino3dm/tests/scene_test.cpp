#include "quillmont-rhino3dm/lib/scene.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "quillmont-platform/files.hpp"
#include "quillmont-rhino3dm/lib/reader.hpp"
#include "quillmont-rhino3dm/lib/source.hpp"

namespace quillmont::rhino3dm {
namespace {

Mesh triangle() {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    m.indices = {0, 1, 2};
    return m;
}

Object3dm object(Geometry3dm g, std::int32_t layer = 0) {
    Object3dm o;
    o.geometry = std::move(g);
    o.attributes.layer_index = layer;
    return o;
}

// The whole file, or nothing where it cannot be read.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    auto bytes = quillmont::platform::read_whole_file(path.string());
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

bool flag(const SceneNode& node, const char* key) {
    for (const auto& [k, v] : node.attributes)
        if (k == key) return std::get<AttributeValue::Boolean>(v.kind).value != 0;
    ADD_FAILURE() << key;
    return false;
}

TEST(Scene3dm, NodesColoursAndUnits) {
    Archive3dm a;
    a.layers.resize(2);
    a.layers[0].id.data1 = 1;
    a.layers[1].id.data1 = 2;
    a.layers[1].parent_id.data1 = 1;
    a.layers[1].locked = true;
    a.groups = {"g0", "g1", "g2", "g3"};
    a.unit_system.code = 9;
    Object3dm first = object(triangle());
    first.attributes.groups = {3};
    Object3dm second = object(Point3dm{{1, 2, 3}});
    second.attributes.groups = {-1, 3};
    second.attributes.color = {10, 20, 30, 255};
    second.attributes.color_source = 1;
    Object3dm third = object(Unsupported3dm{"text dot"}, 1);
    third.attributes.groups = {3};
    a.objects = {std::move(first), std::move(second), std::move(third)};
    a.unreadable = {"x", "x"};
    const Scene scene = build_3dm_scene(std::move(a), 0.5f);
    // Two layers, a group under layer 0, two objects, a group under layer 1, one object.
    ASSERT_EQ(scene.nodes.size(), 7u);
    EXPECT_EQ(scene.roots, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(scene.nodes[1].parent, 0u);
    EXPECT_EQ(scene.nodes[2].kind, "ON_Group");
    EXPECT_EQ(scene.nodes[2].id, "group:3");
    EXPECT_EQ(scene.nodes[2].name, "g3");
    EXPECT_EQ(scene.nodes[2].children, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(scene.nodes[3].kind, "ON_Mesh");
    EXPECT_EQ(scene.nodes[3].name, "mesh");
    EXPECT_NEAR(scene.nodes[3].colors[0].r, 217 / 255.0, 1e-6);
    EXPECT_NEAR(scene.nodes[4].colors[0].g, 20 / 255.0, 1e-6);
    EXPECT_EQ(scene.nodes[5].parent, 1u);
    EXPECT_EQ(scene.nodes[5].id, "group:3");
    EXPECT_EQ(scene.nodes[6].kind, "text dot");
    EXPECT_EQ(scene.nodes[6].has_geometry, 0);
    EXPECT_TRUE(flag(scene.nodes[6], "Locked"));
    EXPECT_FALSE(flag(scene.nodes[3], "Locked"));
    EXPECT_EQ(scene.metres_per_unit, 0.3048);
    EXPECT_EQ(scene.diagnostics, std::vector<std::string>{"skipped as unreadable: x"});
    EXPECT_TRUE(scene.metadata.empty());

    SceneSource& source = *scene.source;
    EXPECT_EQ(source.triangle_estimate(3), 1u);
    EXPECT_FALSE(source.is_meshed(3));
    ASSERT_NE(source.mesh(3), nullptr);
    EXPECT_TRUE(source.is_meshed(3));
    source.forget(3);
    EXPECT_FALSE(source.is_meshed(3));
    ASSERT_NE(source.points(4), nullptr);
    EXPECT_EQ(source.points(4)->size(), 1u);
    EXPECT_EQ(source.bounds(3)->max.y, 2.0);
    EXPECT_EQ(source.mesh(0), nullptr);
    EXPECT_EQ(source.mesh(99), nullptr);
    EXPECT_EQ(source.generator(0), "brep");
    EXPECT_EQ(source.generator(3), "mesh");
    EXPECT_EQ(source.generator(4), "points");
}

// Layers that carry no ids (older files) are all top-level, not hung under the first.
TEST(Scene3dm, LayersWithoutIdsAreRoots) {
    Archive3dm a;
    a.layers.resize(3);
    const Scene scene = build_3dm_scene(std::move(a), 0.5f);
    EXPECT_EQ(scene.roots, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(Scene3dm, InstancesAndMembers) {
    Archive3dm a;
    InstanceDefinition3dm def;
    def.id.data1 = 5;
    def.name = "block";
    Uuid3dm member;
    member.data1 = 6;
    def.member_ids = {member};
    a.instance_definitions = {def};
    Object3dm inside = object(triangle(), -1);
    inside.attributes.id = member;
    InstanceRef3dm ref;
    ref.definition_id = def.id;
    ref.transform = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1};
    a.objects = {std::move(inside), object(ref, -1)};
    const Scene scene = build_3dm_scene(std::move(a), 0.5f);
    ASSERT_EQ(scene.nodes.size(), 3u);
    EXPECT_EQ(scene.nodes[0].children, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(scene.roots, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(scene.nodes[2].instance_of, 0u);
    EXPECT_EQ(scene.nodes[2].has_geometry, 0);
    EXPECT_EQ(scene.nodes[2].transform.origin.y, 8.0);
    EXPECT_EQ(
        scene.diagnostics,
        std::vector<std::string>{"no length unit stated in the file (no units); assumed metres"});
}

// Every unit code the format defines gives its scale; none, unset, custom units without a
// scale and codes the format does not define are assumed metres with a warning.
TEST(Scene3dm, UnitCodes) {
    struct Case {
        std::uint32_t code;
        double custom;
        double metres;
        const char* assumed;
    };
    const Case cases[] = {
        {0, 0, 1.0, "no units"},
        {2, 0, 0.001, nullptr},
        {10, 0, 1609.344, nullptr},
        {11, 0.25, 0.25, nullptr},
        {11, 0, 1.0, "custom units without a scale"},
        {12, 0, 1e-10, nullptr},
        {13, 0, 1e-9, nullptr},
        {14, 0, 0.1, nullptr},
        {15, 0, 10.0, nullptr},
        {16, 0, 100.0, nullptr},
        {17, 0, 1e6, nullptr},
        {18, 0, 1e9, nullptr},
        {19, 0, 0.9144, nullptr},
        {20, 0, 0.0254 / 72, nullptr},
        {21, 0, 0.0254 / 6, nullptr},
        {22, 0, 1852.0, nullptr},
        {23, 0, 1.4959787e11, nullptr},
        {24, 0, 9.4607304725808e15, nullptr},
        {25, 0, 3.08567758e16, nullptr},
        {255, 0, 1.0, "unset units"},
        {kOtherLengthUnit3dm, 0, 1.0, "units this does not know"},
    };
    for (const Case& c : cases) {
        Archive3dm a;
        a.unit_system.code = c.code;
        a.unit_system.custom_metres = c.custom;
        const Scene scene = build_3dm_scene(std::move(a), 0.5f);
        EXPECT_EQ(scene.metres_per_unit, c.metres) << c.code;
        const std::vector<std::string> warnings =
            c.assumed ? std::vector<std::string>{fmt::format(
                            "no length unit stated in the file ({}); assumed metres", c.assumed)}
                      : std::vector<std::string>{};
        EXPECT_EQ(scene.diagnostics, warnings) << c.code;
    }
}

std::string text_attribute(const SceneNode& node, const char* key) {
    for (const auto& [k, v] : node.attributes)
        if (k == key) return std::get<AttributeValue::Text>(v.kind).value;
    ADD_FAILURE() << key;
    return {};
}

// Archives that rhino3dm wrote in yards, with a point and two lights (a named spot light on the
// layer "lights", an unnamed point light on the default layer).
TEST(Reader3dm, LightsAndYardsOfThePeer) {
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    for (const char* name : {"lights_yards_v5.3dm", "lights_yards_v6.3dm", "lights_yards_v7.3dm",
                             "lights_yards_v8.3dm"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes =
            file_bytes(std::filesystem::path(data) / "lights" / name);
        ASSERT_FALSE(bytes.empty());
        const auto scene = read_3dm(bytes, 0.5f);
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->metres_per_unit, 0.9144);
        EXPECT_TRUE(scene->diagnostics.empty()) << scene->diagnostics.front();
        ASSERT_EQ(scene->nodes.size(), 5u);
        EXPECT_EQ(scene->nodes[0].name, "Default");
        EXPECT_EQ(scene->nodes[1].name, "lights");
        EXPECT_EQ(scene->nodes[2].kind, "ON_Point");
        const SceneNode& spot = scene->nodes[3];
        EXPECT_EQ(spot.kind, "ON_Light");
        EXPECT_EQ(spot.name, "spot");
        EXPECT_EQ(spot.parent, 1u);
        EXPECT_EQ(spot.has_geometry, 0);
        EXPECT_EQ(text_attribute(spot, "Light style"), "spot");
        EXPECT_TRUE(flag(spot, "Enabled"));
        const SceneNode& bulb = scene->nodes[4];
        EXPECT_EQ(bulb.name, "light");
        EXPECT_EQ(bulb.parent, 0u);
        EXPECT_EQ(text_attribute(bulb, "Light style"), "point");
        EXPECT_EQ(scene->nodes[1].children, (std::vector<std::uint64_t>{3}));
        EXPECT_EQ(scene->source->mesh(3), nullptr);
    }
}

// Layers open, locked, hidden and both, a point on the locked layer and a point light whose
// attributes hold two user strings, written by rhino3dm (npm) in versions 4 to 8:
//
//   for (const [name, locked, visible] of [['open', false, true], ['locked', true, true],
//                                          ['hidden', false, false], ['both', true, false]]) {
//     const l = new rhino.Layer(); l.name = name; l.locked = locked; l.visible = visible;
//     index[name] = doc.layers().add(l);
//   }
//   const a = new rhino.ObjectAttributes(); a.layerIndex = index['locked'];
//   doc.objects().addPointXYZ(1, 2, 3);
//   doc.objects().add(new rhino.Point([4, 5, 6]), a);
//   const bulb = new rhino.Light();
//   bulb.lightStyle = rhino.LightStyle.WorldPoint; bulb.location = [5, 5, 5];
//   const la = new rhino.ObjectAttributes();
//   la.setUserString('seq', '20'); la.setUserString('kind', 'light');
//   doc.objects().add(bulb, la);
//   // written with File3dmWriteOptions.version = 4 .. 8
//
// rhino3dm reads every layer's locked and visible state back as given, and the light's strings.
TEST(Reader3dm, LayerStatesAndLightUserTextOfThePeer) {
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    for (int version = 4; version <= 8; ++version) {
        const std::string name = fmt::format("layers_v{}.3dm", version);
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes =
            file_bytes(std::filesystem::path(data) / "layers" / name);
        ASSERT_FALSE(bytes.empty());
        const auto scene = read_3dm(bytes, 0.5f);
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->nodes.size(), 7u);
        const struct {
            const char* name;
            bool locked, visible;
        } layers[] = {{"open", false, true},
                      {"locked", true, true},
                      {"hidden", false, false},
                      {"both", true, false}};
        for (std::size_t i = 0; i < 4; ++i) {
            const SceneNode& layer = scene->nodes[i];
            EXPECT_EQ(layer.name, layers[i].name);
            EXPECT_EQ(flag(layer, "Locked"), layers[i].locked) << layer.name;
            EXPECT_EQ(flag(layer, "Visible"), layers[i].visible) << layer.name;
            EXPECT_EQ(layer.visible, layers[i].visible ? 1 : 0) << layer.name;
        }
        // An object takes its layer's lock.
        EXPECT_FALSE(flag(scene->nodes[4], "Locked"));
        EXPECT_TRUE(flag(scene->nodes[5], "Locked"));
        const SceneNode& bulb = scene->nodes[6];
        EXPECT_EQ(bulb.kind, "ON_Light");
        EXPECT_EQ(text_attribute(bulb, "Light style"), "point");
        EXPECT_EQ(text_attribute(bulb, "seq"), "20");
        EXPECT_EQ(text_attribute(bulb, "kind"), "light");
    }
}

// Sub-layers under a locked and under an open parent, beside the four states, written by
// rhino3dm (npm) in versions 4 and 8:
//
//   const add = (name, locked, visible, parent) => {
//     const l = new rhino.Layer(); l.name = name; l.locked = locked; l.visible = visible;
//     if (parent !== undefined) l.parentLayerId = doc.layers().get(parent).id;
//     return doc.layers().add(l);
//   };
//   add('open', false, true); add('locked', true, true); add('hidden', false, false);
//   add('hidden_locked', true, false);
//   const p = add('parent_locked', true, true); add('child_of_locked', false, true, p);
//   const q = add('parent_open', false, true); add('child_locked', true, true, q);
//
// rhino3dm reads each layer's own flags back as given: a sub-layer of a locked layer is not
// locked itself, and a locked sub-layer of an open one is.
TEST(Reader3dm, SubLayersKeepTheirOwnLockOfThePeer) {
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    for (const char* name : {"tree_v4.3dm", "tree_v8.3dm"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes =
            file_bytes(std::filesystem::path(data) / "layers" / name);
        ASSERT_FALSE(bytes.empty());
        const auto scene = read_3dm(bytes, 0.5f);
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->nodes.size(), 8u);
        const struct {
            bool locked, visible;
            std::optional<std::uint64_t> parent;
        } layers[] = {{false, true, {}}, {true, true, {}},  {false, false, {}}, {true, false, {}},
                      {true, true, {}},  {false, true, 4u}, {false, true, {}},  {true, true, 6u}};
        for (std::size_t i = 0; i < 8; ++i) {
            const SceneNode& layer = scene->nodes[i];
            EXPECT_EQ(flag(layer, "Locked"), layers[i].locked) << layer.name;
            EXPECT_EQ(flag(layer, "Visible"), layers[i].visible) << layer.name;
            EXPECT_EQ(layer.parent, layers[i].parent) << layer.name;
        }
    }
}

// Three curves and three texts: the texts are nodes that draw nothing, and are named so.
TEST(Reader3dm, TextObjectsAreNamed) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const auto path =
        std::filesystem::path(root ? root : "") / "3dm/opennurbs-examples/V8/v8_caps_and_joins.3dm";
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    if (bytes.empty()) GTEST_SKIP() << "no " << path;
    const auto scene = read_3dm(bytes, 0.5f);
    ASSERT_TRUE(scene);
    std::size_t texts = 0, curves = 0;
    for (std::size_t i = 0; i < scene->nodes.size(); ++i) {
        texts += scene->nodes[i].kind == "ON_Text" ? 1 : 0;
        const auto* beziers = scene->source->curve_beziers(i);
        curves += beziers != nullptr && !beziers->empty() ? 1 : 0;
    }
    EXPECT_EQ(texts, 3u);
    EXPECT_EQ(curves, 3u);
    EXPECT_EQ(scene->diagnostics,
              (std::vector<std::string>{
                  "3 text objects (ON_Text) are kept as nodes without geometry: this reader does "
                  "not draw text (\"Round Caps / Round Joins\", \"Flat Caps / Miter Joins\", "
                  "\"Square Caps / Bevel Joins\")"}));
}

// A definition of one square placed twice, as rhino3dm writes it. Version 2 keeps no
// definition table: the member is not drawn by itself at the origin, and both the member and
// the references say why nothing is drawn.
TEST(Reader3dm, InstancesOfAVersion2Archive) {
    const char* data = std::getenv("QUILLMONT_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    const auto read = [&](const char* name) {
        const std::vector<std::uint8_t> bytes =
            file_bytes(std::filesystem::path(data) / "instances" / name);
        EXPECT_FALSE(bytes.empty()) << name;
        return read_3dm(bytes, 0.5f);
    };
    const auto v3 = read("square_v3.3dm");
    ASSERT_TRUE(v3);
    const auto placed = scene_placements(*v3);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(v3->nodes[placed[0].geometry].kind, "ON_Mesh");
    EXPECT_EQ(placed[0].transform.origin.z, 10.0);
    EXPECT_EQ(placed[1].transform.origin.x, 5.0);
    EXPECT_TRUE(v3->diagnostics.empty());

    const auto v2 = read("square_v2.3dm");
    ASSERT_TRUE(v2);
    EXPECT_TRUE(scene_placements(*v2).empty());
    EXPECT_EQ(v2->roots, (std::vector<std::uint64_t>{0}));
    ASSERT_EQ(v2->nodes.size(), 5u);
    const SceneNode& holder = v2->nodes[1];
    EXPECT_EQ(holder.kind, "ON_InstanceDefinition");
    ASSERT_EQ(holder.children.size(), 1u);
    const SceneNode& member = v2->nodes[holder.children[0]];
    EXPECT_EQ(member.kind, "ON_Mesh");
    ASSERT_NE(v2->source->mesh(member.index), nullptr);
    EXPECT_EQ(v2->source->mesh(member.index)->indices.size(), 6u);  // kept, not drawn
    EXPECT_EQ(v2->diagnostics,
              (std::vector<std::string>{
                  "2 instance references name a definition that is not in the file (a version 2 "
                  "archive keeps no instance definitions); they draw nothing",
                  "1 objects are parts of an instance definition that is not in the file (a "
                  "version 2 archive keeps no instance definitions); they are kept apart and not "
                  "drawn"}));
}

TEST(Reader3dm, NameAndRefusal) {
    const Reader3dm reader;
    EXPECT_EQ(reader.name(), "Rhino 3DM");
    const std::vector<std::uint8_t> bytes(40, 'x');
    const auto read = reader.read(bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(core_error_display(read.error()),
              "parsing error: this does not begin like a .3dm file");
}

}  // namespace
}  // namespace quillmont::rhino3dm

namespace quillmont::rhino3dm {
namespace {

// Corrupted archives (cut short, or with bytes overwritten) read or fail, never crash; the
// sanitizer build turns any read out of bounds into a failure here.
TEST(Reader3dm, CorruptedCorpusFilesReadOrFail) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir =
        root ? std::filesystem::path(root) / "3dm" / "opennurbs-examples" : "";
    if (!root || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "the corpus is absent";
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (const char* name :
         {"V5/v5_example_file.3dm", "V7/v7_my_mesh.3dm", "V4/v4_example_file.3dm",
          "V2/v2_my_mesh.3dm", "V8/v8_selective_clipping.3dm"}) {
        const std::vector<std::uint8_t> bytes = file_bytes(dir / name);
        ASSERT_FALSE(bytes.empty()) << name;
        for (int round = 0; round < 40; ++round) {
            std::vector<std::uint8_t> broken = bytes;
            if (round % 2 == 0) {
                broken.resize(32 + next() % (broken.size() - 32));
            } else {
                for (int k = 0; k < 8; ++k)
                    broken[32 + next() % (broken.size() - 32)] = static_cast<std::uint8_t>(next());
            }
            auto scene = read_3dm(broken, 0.5f);
            if (!scene) continue;
            for (std::uint64_t node = 0; node < scene->nodes.size(); ++node) {
                if (const Mesh* mesh = scene->source->mesh(node)) {
                    for (const std::uint32_t i : mesh->indices)
                        ASSERT_LT(i, mesh->positions.size());
                }
                scene->source->bounds(node);
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::rhino3dm

namespace quillmont::rhino3dm {
namespace {

// Every B-rep and extrusion of the corpus meshes into triangles that name their vertices, with
// bounds; the files and their counts are listed.
TEST(Scene3dmSource, CorpusSolidsMesh) {
    const char* root = std::getenv("QUILLMONT_CORPUS_DIR");
    const std::filesystem::path dir = root ? std::filesystem::path(root) / "3dm" : "";
    if (!root || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "the corpus is absent";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".3dm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::size_t solids = 0, meshed = 0;
    for (const auto& path : files) {
        const std::vector<std::uint8_t> bytes = file_bytes(path);
        auto scene = read_3dm(bytes, 0.5f);
        if (!scene) continue;
        std::size_t here = 0, here_meshed = 0, triangles = 0;
        for (std::uint64_t node = 0; node < scene->nodes.size(); ++node) {
            const std::string& kind = scene->nodes[node].kind;
            if (kind != "ON_Brep" && kind != "ON_Extrusion") continue;
            ++here;
            const Mesh* mesh = scene->source->mesh(node);
            if (!mesh) continue;
            ++here_meshed;
            triangles += mesh->indices.size() / 3;
            for (const std::uint32_t i : mesh->indices) ASSERT_LT(i, mesh->positions.size());
            EXPECT_NE(scene->source->bounds(node), nullptr);
        }
        if (here == 0) continue;
        std::printf("%s: %zu of %zu solids meshed, %zu triangles\n",
                    std::filesystem::relative(path, dir).c_str(), here_meshed, here, triangles);
        for (const std::string& d : scene->source->geometry_diagnostics())
            std::printf("    %s\n", d.c_str());
        solids += here, meshed += here_meshed;
    }
    std::printf("%zu of %zu solids meshed\n", meshed, solids);
    EXPECT_EQ(meshed, solids);
}

}  // namespace
}  // namespace quillmont::rhino3dm

namespace quillmont::rhino3dm {
namespace {

TEST(Scene3dmSource, JobsByKind) {
    std::vector<std::optional<Geometry3dm>> items;
    CurveGeometry3dm curve;
    curve.points = {{0, 0, 0}, {3, 4, 0}};
    curve.beziers = {straight_cubic(curve.points[0], curve.points[1])};
    items.emplace_back(curve);
    Subd3dm quad;
    quad.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.faces = {{0, 1, 2, 3}};
    items.emplace_back(quad);
    const double nan = std::nan("");
    items.emplace_back(PointCloud3dm{{{nan, nan, nan}}});
    items.emplace_back(Mesh{});
    items.emplace_back(SharedBrep::make(trimmed_brep_new()));
    items.emplace_back();
    Scene3dmSource source(std::move(items), 0.5f);

    EXPECT_EQ(source.mesh(0), nullptr);
    ASSERT_NE(source.curve_beziers(0), nullptr);
    EXPECT_EQ(source.curve_beziers(0)->size(), 1u);
    ASSERT_NE(source.bounds(0), nullptr);
    EXPECT_EQ(source.bounds(0)->max.y, 4.0);
    EXPECT_EQ(source.edge_beziers(0), nullptr);
    EXPECT_EQ(source.isocurve_beziers(0), nullptr);

    ASSERT_NE(source.mesh(1), nullptr);
    EXPECT_EQ(source.mesh(1)->indices.size() / 3, 128u);
    ASSERT_NE(source.edge_beziers(1), nullptr);
    ASSERT_EQ(source.edge_beziers(1)->size(), 4u);
    EXPECT_EQ((*source.edge_beziers(1))[1].poles[0], (Vec3{1, 0, 0}));
    EXPECT_EQ((*source.edge_beziers(1))[1].poles[3], (Vec3{1, 1, 0}));
    ASSERT_NE(source.isocurve_beziers(1), nullptr);
    EXPECT_EQ(source.isocurve_beziers(1)->size(), 40u);  // 16 quads after two levels
    EXPECT_NE(source.bounds(1), nullptr);

    EXPECT_EQ(source.bounds(2), nullptr);  // every coordinate NaN
    EXPECT_EQ(source.bounds(3), nullptr);  // a mesh without vertices
    // A body of size 0: nothing to mesh by, but its isocurves are still asked of it.
    EXPECT_EQ(source.mesh(4), nullptr);
    EXPECT_EQ(source.bounds(4), nullptr);
    EXPECT_EQ(source.surfaces(4), nullptr);
    EXPECT_EQ(source.edge_beziers(4), nullptr);
    EXPECT_NE(source.isocurve_beziers(4), nullptr);
    EXPECT_FALSE(source.brep(4).has_value());  // a body without faces is not handed out
    EXPECT_EQ(source.triangle_estimate(4), 0u);
    EXPECT_EQ(source.generator(0), "curve");
    EXPECT_EQ(source.generator(1), "subd");
    EXPECT_EQ(source.generator(5), "brep");
    EXPECT_FALSE(source.is_surface_body(4));
    for (std::uint64_t node : {5u, 6u}) {
        EXPECT_EQ(source.mesh(node), nullptr);
        EXPECT_EQ(source.bounds(node), nullptr);
    }
}

TEST(Scene3dmSource, SimpleMeshSwitch) {
    const char* saved = std::getenv("QUILLMONT_SIMPLE_MESH");
    const std::string keep = saved ? saved : "";
    const struct {
        const char* value;
        bool simple;
    } cases[] = {{nullptr, false}, {"", false},  {"0", false},    {"1", true},
                 {"yes", true},    {"00", true}, {"0false", true}};
    for (const auto& c : cases) {
        if (c.value) {
            setenv("QUILLMONT_SIMPLE_MESH", c.value, 1);
        } else {
            unsetenv("QUILLMONT_SIMPLE_MESH");
        }
        EXPECT_EQ(simple_mesh_requested(), c.simple) << (c.value ? c.value : "unset");
    }
    if (saved) {
        setenv("QUILLMONT_SIMPLE_MESH", keep.c_str(), 1);
    } else {
        unsetenv("QUILLMONT_SIMPLE_MESH");
    }
}

}  // namespace
}  // namespace quillmont::rhino3dm
