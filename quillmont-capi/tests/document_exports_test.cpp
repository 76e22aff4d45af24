// The exports on hand-made scenes: the rules that the .brep reader's scenes do not reach
// (instances, colours, attribute kinds, texts with NUL bytes, parent cycles), the caches'
// sharing and lifetimes, and realisation's counters.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-capi/document.hpp"
#include "quillmont-capi/tests/test_scene.hpp"
#include "quillmont/scene/converted.hpp"
#include "quillmont/scene/geometry_table.hpp"

namespace quillmont::capi {
namespace {

Mesh square() { return test_scenes::test_square_mesh(); }

SceneNode node(std::uint64_t index, bool geometry) { return test_scenes::test_scene_node(index, geometry); }

// 0: a mesh with a colour; 1: instances 0; 2: instances 1 (two levels); 3: has geometry, no
// colour, instances 0; 4: a mesh without colour, its name holding a NUL byte; 5: a parent
// cycle with 6.
struct Fixture {
    QuillmontDocument* handle = nullptr;
    ~Fixture() { quillmont_close(handle); }
    Document& doc() { return *doc_of(handle); }
};

Fixture make_fixture() {
    Scene scene;
    for (std::uint64_t i = 0; i < 7; ++i) scene.nodes.push_back(node(i, i == 0 || i == 3 || i == 4));
    scene.nodes[0].colors = {Rgba{0.25f, 0.5f, 0.75f, 1.0f}};
    scene.nodes[1].instance_of = 0;
    scene.nodes[2].instance_of = 1;
    scene.nodes[3].instance_of = 0;
    scene.nodes[4].name = std::string("cut\0here", 8);
    scene.nodes[5].parent = 6;
    scene.nodes[6].parent = 5;
    scene.nodes[0].attributes = {
        {"length", AttributeValue{AttributeValue::Real{2.5}}},
        {"list", AttributeValue{AttributeValue::List{{AttributeValue{AttributeValue::Integer{1}},
                                                      AttributeValue{AttributeValue::Integer{2}},
                                                      AttributeValue{AttributeValue::Integer{3}}}}}},
        {"ref", AttributeValue{AttributeValue::Reference{"#12"}}},
        {"flag", AttributeValue{AttributeValue::Boolean{1}}}};
    scene.roots = {0, 1, 2, 3, 4};
    std::vector<MeshSource> sources(7);
    sources[0] = square;
    sources[4] = [] {
        Mesh m = square();
        m.normals.assign(m.positions.size(), Vec3{0, 0, 1});
        return m;
    };
    scene.source = std::make_unique<GeometryTable>(geometry_table_new(std::move(sources), "mesh"));
    scene.metadata.emplace_back("Schema", AttributeValue{AttributeValue::Text{"IFC4"}});
    Fixture f;
    f.handle = reinterpret_cast<QuillmontDocument*>(
        document_new(std::move(scene), *convention_preset(0), std::string("member.brep")).release());
    return f;
}

TEST(DocumentExports, InstancesResolveOneLevel) {
    Fixture f = make_fixture();
    const MeshView own = quillmont_node_mesh(f.handle, 0);
    const MeshView instanced = quillmont_node_mesh(f.handle, 1);
    ASSERT_EQ(own.index_count, 12u);
    EXPECT_EQ(instanced.positions, own.positions);
    EXPECT_EQ(instanced.indices, own.indices);
    EXPECT_EQ(quillmont_node_mesh(f.handle, 2).positions, nullptr);  // only one level is followed
    // A definition is not drawn by itself (0, and 1, which node 2 instances); the others are.
    EXPECT_FALSE(quillmont_node_can_mesh(f.handle, 0));
    EXPECT_FALSE(quillmont_node_can_mesh(f.handle, 1));
    EXPECT_TRUE(quillmont_node_can_mesh(f.handle, 3));
    EXPECT_FALSE(quillmont_node_can_mesh(f.handle, 2));  // resolves to nothing
    EXPECT_EQ(std::string(quillmont_node_generator(f.handle, 1)), "mesh");
    EXPECT_EQ(quillmont_node_generator(f.handle, 2), nullptr);
    EXPECT_STREQ(quillmont_source_name(f.handle), "member.brep");
}

TEST(DocumentExports, ColoursAttributesAndTexts) {
    Fixture f = make_fixture();
    float rgba[4] = {};
    EXPECT_TRUE(quillmont_node_color(f.handle, 1, rgba));  // no geometry: the target's colour
    EXPECT_EQ(rgba[2], 0.75f);
    EXPECT_FALSE(quillmont_node_color(f.handle, 3, rgba));  // geometry of its own, no colour
    EXPECT_FALSE(quillmont_node_color(f.handle, 2, nullptr));

    const NodeAttribute real = quillmont_node_attribute(f.handle, 0, 0);
    EXPECT_STREQ(real.name, "length");
    EXPECT_EQ(real.kind, 3u);
    EXPECT_EQ(real.real, 2.5);
    EXPECT_EQ(real.text, nullptr);
    const NodeAttribute list = quillmont_node_attribute(f.handle, 0, 1);
    EXPECT_EQ(list.kind, 5u);
    EXPECT_STREQ(list.text, "[1, 2, 3]");
    EXPECT_EQ(quillmont_node_attribute(f.handle, 0, 2).kind, 6u);
    EXPECT_STREQ(quillmont_node_attribute(f.handle, 0, 2).text, "#12");
    const NodeAttribute flag = quillmont_node_attribute(f.handle, 0, 3);
    EXPECT_EQ(flag.kind, 4u);
    EXPECT_EQ(flag.boolean, 1);
    EXPECT_EQ(quillmont_node_attribute(f.handle, 0, 4).kind, 0u);

    EXPECT_STREQ(quillmont_node_name(f.handle, 4), "cut");
    EXPECT_EQ(quillmont_node_name(f.handle, 4), quillmont_node_name(f.handle, 4));
    EXPECT_EQ(quillmont_node_name(f.handle, 7), nullptr);
    EXPECT_STREQ(quillmont_schema(f.handle), "IFC4");
    EXPECT_STREQ(quillmont_schema_read(f.handle), "");
    EXPECT_EQ(quillmont_node_depth(f.handle, 5), 8u);  // a parent cycle: node count + 1
    EXPECT_EQ(quillmont_node_depth(f.handle, 0), 0u);
    EXPECT_EQ(quillmont_node_visible(f.handle, 99), 1);
    EXPECT_EQ(quillmont_geometry_diagnostic(f.handle, 0), nullptr);
}

TEST(DocumentExports, MeshCachesAndLevels) {
    Fixture f = make_fixture();
    const MeshView full = quillmont_node_mesh(f.handle, 0);
    EXPECT_EQ(full.normals, nullptr);
    EXPECT_EQ(full.uvs, nullptr);
    EXPECT_EQ(full.colors, nullptr);
    EXPECT_NE(quillmont_node_mesh(f.handle, 4).normals, nullptr);
    const MeshView level0 = quillmont_node_mesh_lod(f.handle, 0, 0);
    EXPECT_EQ(std::memcmp(&level0, &full, sizeof full), 0);
    for (std::uint32_t level = 1; level <= 3; ++level) {
        const MeshView lod = quillmont_node_mesh_lod(f.handle, 1, level);
        EXPECT_EQ(lod.positions, full.positions);
        EXPECT_LE(lod.index_count, full.index_count);
        EXPECT_GE(quillmont_node_lod_error(f.handle, 0, level), 0.0f);
    }
    EXPECT_EQ(quillmont_node_mesh_lod(f.handle, 0, 4).positions, nullptr);
    EXPECT_EQ(quillmont_node_lod_error(f.handle, 0, 0), 0.0f);

    const MeshView64 before = quillmont_node_mesh64(f.handle, 0);
    ASSERT_NE(before.positions, nullptr);
    EXPECT_EQ(before.positions[3], 1.0);
    EXPECT_TRUE(quillmont_node_is_meshed(f.handle, 0));
    quillmont_forget_meshes(f.handle);
    EXPECT_FALSE(quillmont_node_is_meshed(f.handle, 0));
    // The f32 copy stays; the f64 mesh is made anew.
    EXPECT_EQ(quillmont_node_mesh(f.handle, 0).positions, full.positions);
    EXPECT_NE(quillmont_node_mesh64(f.handle, 0).positions, nullptr);
    EXPECT_EQ(quillmont_node_triangle_estimate(f.handle, 5), -1);
}

// The 32-bit indices are the 64-bit mesh's own list; forgetting the 64-bit meshes, converted
// or not, leaves that buffer to the 32-bit view, which stays put and readable while the
// source derives its meshes anew.
TEST(DocumentExports, ForgetMeshesKeepsTheIndicesHandedOut) {
    for (const bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "converted" : "native");
        Scene scene;
        scene.nodes = {node(0, true), node(1, true)};
        scene.roots = {0, 1};
        scene.metres_per_unit = 0.001;
        scene.source = std::make_unique<GeometryTable>(geometry_table_new({square, square}, "mesh"));
        if (converted) scene = *apply_convention(std::move(scene), *convention_preset(2));
        test_scenes::TestDocument d(std::move(scene), converted ? 2 : 0);

        const MeshView first = quillmont_node_mesh(d.handle, 0);
        ASSERT_EQ(first.index_count, 12u);
        const std::vector<std::uint32_t> numbers(first.indices, first.indices + first.index_count);
        EXPECT_EQ(quillmont_node_mesh64(d.handle, 0).indices, first.indices);
        quillmont_forget_meshes(d.handle);
        const MeshView64 again = quillmont_node_mesh64(d.handle, 0);
        ASSERT_EQ(again.index_count, 12u);
        EXPECT_NE(again.indices, first.indices);
        const MeshView kept = quillmont_node_mesh(d.handle, 0);
        EXPECT_EQ(std::memcmp(&kept, &first, sizeof kept), 0);
        EXPECT_EQ(std::vector<std::uint32_t>(first.indices, first.indices + first.index_count), numbers);
        // A mesh first made after the forget lends its indices too; a second forget hands
        // them over as well.
        const MeshView later = quillmont_node_mesh(d.handle, 1);
        ASSERT_EQ(later.index_count, 12u);
        quillmont_forget_meshes(d.handle);
        quillmont_forget_meshes(d.handle);
        EXPECT_EQ(std::vector<std::uint32_t>(later.indices, later.indices + later.index_count), numbers);
        EXPECT_EQ(std::vector<std::uint32_t>(first.indices, first.indices + first.index_count), numbers);
    }
}

TEST(DocumentExports, RealisationCounters) {
    Fixture f = make_fixture();
    EXPECT_EQ(quillmont_realize_all(f.handle), 2u);  // nodes 0 and 4 have meshes of their own
    EXPECT_EQ(quillmont_realize_total(f.handle), 7u);
    EXPECT_EQ(quillmont_realized(f.handle), 7u);
    quillmont_forget_meshes(f.handle);
    EXPECT_EQ(quillmont_realized(f.handle), 0u);
    EXPECT_EQ(quillmont_realize_total(f.handle), 7u);
    quillmont_cancel(f.handle);
    EXPECT_EQ(quillmont_realize_all(f.handle), 0u);
    EXPECT_EQ(quillmont_realized(f.handle), 0u);
    EXPECT_EQ(quillmont_realize_total(f.handle), 7u);

    Scene empty;
    empty.source = std::make_unique<GeometryTable>(geometry_table_new({}, "mesh"));
    auto* e = reinterpret_cast<QuillmontDocument*>(
        document_new(std::move(empty), *convention_preset(0), std::string("a\0b", 3)).release());
    EXPECT_EQ(quillmont_source_name(e), nullptr);  // a name holding a NUL byte is dropped
    EXPECT_EQ(quillmont_realize_all(e), 0u);
    EXPECT_EQ(quillmont_realize_total(e), 0u);
    EXPECT_EQ(quillmont_node_mesh(e, 0).positions, nullptr);
    quillmont_close(e);
}

}  // namespace
}  // namespace quillmont::capi
