// Coordinate conventions: the check and its messages, the presets on worked examples, the
// re-winding rule, and the converting source.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillmont/scene/converted.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_triangle;

// Builds a convention from axis codes; the messages below show 0 as X, 2 as Z, 3 as NegX and 5 as
// NegZ.
Convention axes(std::uint8_t x, std::uint8_t y, std::uint8_t z, std::uint8_t invert = 0) {
    return Convention{1.0, x, y, z, 0, invert};
}

// Compares whole messages, so any change in wording or number format fails here. The first three
// cases each break a different pair: x with y, x with z, then y with z. Opposite axes fail as well
// as equal ones, with a dot of -1.
TEST(ValidateConvention, MessagesByteForByte) {
    EXPECT_EQ(validate_convention(axes(0, 0, 2)).value(),
              "convention.x (X -> Vec3 { x: 1.0, y: 0.0, z: 0.0 }) and convention.y (X -> Vec3 { x: "
              "1.0, y: 0.0, z: 0.0 }) are not orthogonal (dot = 1)");
    EXPECT_EQ(validate_convention(axes(0, 1, 3)).value(),
              "convention.x (X -> Vec3 { x: 1.0, y: 0.0, z: 0.0 }) and convention.z (NegX -> Vec3 { "
              "x: -1.0, y: -0.0, z: -0.0 }) are not orthogonal (dot = -1)");
    EXPECT_EQ(validate_convention(axes(0, 5, 2)).value(),
              "convention.y (NegZ -> Vec3 { x: -0.0, y: -0.0, z: -1.0 }) and convention.z (Z -> Vec3 "
              "{ x: 0.0, y: 0.0, z: 1.0 }) are not orthogonal (dot = -1)");
    Convention zero_units = axes(0, 1, 2);
    zero_units.units_per_metre = 0.0;
    EXPECT_EQ(validate_convention(zero_units).value(),
              "convention.units_per_metre is 0, which is not a positive finite number; "
              "this convention converts into the target's units and cannot use it");
    zero_units.units_per_metre = std::nan("");
    EXPECT_NE(validate_convention(zero_units).value().find("is NaN, which"), std::string::npos);
    zero_units.units_per_metre = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(validate_convention(zero_units).has_value());
    // With file_units set, units_per_metre is not checked, so even 0 passes.
    zero_units.file_units = 1;
    zero_units.units_per_metre = 0.0;
    EXPECT_FALSE(validate_convention(zero_units).has_value());
    EXPECT_FALSE(validate_convention(axes(0, 1, 5)).has_value());  // mirrored is valid
    // Code 6 is the first past the six signed axes and must be reported as a code, not as an
    // orthogonality failure.
    EXPECT_NE(validate_convention(axes(0, 1, 6)).value().find("convention.z has the axis code 6"),
              std::string::npos);
    for (std::uint32_t i = 0; i < kConventionPresetCount; ++i) {
        EXPECT_FALSE(validate_convention(*convention_preset(i)).has_value()) << i;
    }
    // Presets 0 to 4 are used in these tests; an index past the end yields no value.
    EXPECT_FALSE(convention_preset(5).has_value());
}

// The scale is the file's metres per unit times the preset's units per metre: 0.001 * 100 = 0.1,
// with y negated.
TEST(ConventionMatrix, PresetOneOfAMillimetreFile) {
    const auto m = convention_matrix(*convention_preset(1), 0.001);
    const std::array<double, 16> expected{0.1, 0, 0, 0, 0, -0.1, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(m[i], expected[i]) << i;
    // File units ignore the declared unit.
    const auto native = convention_matrix(*convention_preset(0), 0.001);
    EXPECT_EQ(native[0], 1.0);
    EXPECT_EQ(native[5], 1.0);
}

// A scene of one node whose mesh is the given mesh and whose transform is given.
Scene one_node_scene(Mesh mesh, Transform t, double metres_per_unit) {
    // The lambda owns a copy of the mesh, so the source can build it again after a forget.
    std::vector<MeshSource> sources{[mesh] { return mesh; }};
    Scene s = testing::scene_of_table(geometry_table_new(std::move(sources), "mesh"), 1);
    s.nodes[0].transform = t;
    s.metres_per_unit = metres_per_unit;
    return s;
}

// Only the first position changes, which lets a test follow one known point while indices and
// normals stay those of the plain triangle.
Mesh point_mesh(const Vec3& p) {
    Mesh m = scene_triangle();
    m.positions[0] = p;
    return m;
}

// Negating y is a mirror, yet the indices stay 0, 1, 2 because this preset also inverts the
// winding rule. The normal takes the axis change without the 0.1 scale, so its z remains 1.
TEST(ApplyConvention, PresetOneMillimetresToCentimetresKeepsWinding) {
    auto s = apply_convention(one_node_scene(point_mesh({1, 2, 3}), {}, 0.001), *convention_preset(1));
    ASSERT_TRUE(s);
    const Mesh* m = s->source->mesh(0);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->positions[0].x, 0.1, 1e-15);
    EXPECT_NEAR(m->positions[0].y, -0.2, 1e-15);
    EXPECT_NEAR(m->positions[0].z, 0.3, 1e-15);
    EXPECT_EQ(m->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(m->normals[0], (Vec3{0, -0.0, 1}));
}

TEST(ApplyConvention, PresetThreeRotatesPointsAndTransforms) {
    // The preset maps (x, y, z) to (x, z, -y). A node transform has to be conjugated: undo the
    // axis change, apply the old transform, redo the change. The new x axis starts as (1, 0, 0),
    // the quarter turn makes it (0, 1, 0), and the change gives (0, 0, -1).
    Transform quarter{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    auto s = apply_convention(one_node_scene(point_mesh({1, 2, 3}), quarter, 1.0), *convention_preset(3));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source->mesh(0)->positions[0], (Vec3{1, 3, -2}));
    const Transform& t = s->nodes[0].transform;
    EXPECT_EQ(t.x, (Vec3{0, 0, -1}));
    EXPECT_EQ(t.y, (Vec3{0, 1, 0}));
    EXPECT_EQ(t.z, (Vec3{1, 0, 0}));
    EXPECT_EQ(t.origin, (Vec3{1, 3, -2}));
    // A rotation keeps the winding.
    EXPECT_EQ(s->source->mesh(0)->indices, (std::vector<std::uint32_t>{0, 1, 2}));

    // Without a rotation the axis change and its inverse cancel, so the axes stay as they were and
    // only the origin moves.
    auto identity = apply_convention(one_node_scene(scene_triangle(), Transform::translation({1, 2, 3}), 1.0),
                                     *convention_preset(3));
    EXPECT_EQ(identity->nodes[0].transform.x, (Vec3{1, 0, 0}));
    EXPECT_EQ(identity->nodes[0].transform.y, (Vec3{0, 1, 0}));
    EXPECT_EQ(identity->nodes[0].transform.z, (Vec3{0, 0, 1}));
    EXPECT_EQ(identity->nodes[0].transform.origin, (Vec3{1, 3, -2}));
}

// Triangles are rewound when exactly one of two things holds: the axes mirror, or the rule is
// inverted. Rewinding swaps the last two indices of each full triple, so 0, 1, 2 becomes 0, 2, 1,
// and the leftover pair 0, 1 is kept as it is.
TEST(ApplyConvention, RewindingUnderMirrors) {
    Mesh m = scene_triangle();
    m.indices = {0, 1, 2, 0, 2, 1, 0, 1};  // two triangles and a trailing partial one
    const struct {
        Convention c;
        bool rewound;
    } cases[] = {
        {axes(0, 1, 5, 0), true},   // mirror
        {axes(0, 1, 5, 1), false},  // mirror, inverted rule
        {axes(0, 2, 4, 0), false},  // rotation
        {axes(0, 2, 4, 1), true},   // rotation, inverted rule
        {*convention_preset(2), true},
    };
    for (const auto& c : cases) {
        auto s = apply_convention(one_node_scene(m, {}, 1.0), c.c);
        ASSERT_TRUE(s);
        const auto& idx = s->source->mesh(0)->indices;
        const std::vector<std::uint32_t> expected =
            c.rewound ? std::vector<std::uint32_t>{0, 2, 1, 0, 1, 2, 0, 1} : m.indices;
        EXPECT_EQ(idx, expected);
    }
}

// UVs tagged 1 are lengths and scale with the positions, here by 0.001, so (3, 4) becomes (0.003,
// 0.004). Tag 0 marks UVs that no unit change may touch.
TEST(ApplyConvention, WorldUvsScaleWithPositions) {
    Mesh m = scene_triangle();
    m.uvs = {{1, 2}, {3, 4}, {5, 6}};
    m.uv_tag = 1;
    Mesh plain = m;
    plain.uv_tag = 0;
    auto world = apply_convention(one_node_scene(m, {}, 0.001), *convention_preset(4));
    auto param = apply_convention(one_node_scene(plain, {}, 0.001), *convention_preset(4));
    EXPECT_EQ(world->source->mesh(0)->uvs[1], (Point2{0.003, 0.004}));
    EXPECT_EQ(world->source->mesh(0)->uv_tag, 1);
    EXPECT_EQ(param->source->mesh(0)->uvs[1], (Point2{3, 4}));
}

// A declared unit of 0 makes a metric conversion fail with an error value. Preset 0 keeps file
// units and succeeds with the same scene.
TEST(ApplyConvention, DeclaredUnitMustBeUsableUnlessFileUnits) {
    const auto fails = apply_convention(one_node_scene(scene_triangle(), {}, 0.0), *convention_preset(4));
    ASSERT_FALSE(fails);
    const auto* e = std::get_if<CoreError::InvalidConvention>(&fails.error().kind);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, "this convention converts into the target's units, but the file declares "
                          "meters_per_unit = 0, which is not a positive finite number");
    EXPECT_TRUE(apply_convention(one_node_scene(scene_triangle(), {}, 0.0), *convention_preset(0)));
    // File units with other axes convert the axes only.
    Convention swapped = *convention_preset(2);
    swapped.file_units = 1;
    // A NaN unit would spoil every coordinate if it entered the matrix; the exact result (1, 3, 2)
    // shows it is not used.
    auto s = apply_convention(one_node_scene(point_mesh({1, 2, 3}), {}, std::nan("")), swapped);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source->mesh(0)->positions[0], (Vec3{1, 3, 2}));
}

TEST(ApplyConvention, NativePresetLeavesTheSourceAlone) {
    Scene s = one_node_scene(scene_triangle(), Transform::translation({1, 2, 3}), 0.001);
    // The scene is moved below, so the address is taken first. Getting the same source back shows
    // that no converting wrapper was added.
    const SceneSource* before = s.source.get();
    auto out = apply_convention(std::move(s), *convention_preset(0));
    EXPECT_EQ(out->source.get(), before);
    EXPECT_EQ(out->nodes[0].transform.origin, (Vec3{1, 2, 3}));
}

// The converted source caches its conversions per node and drops them with forget.
TEST(ConvertedSource, CachesConvertsAndForgets) {
    // The counter is shared with the mesh sources, so it shows how often the inner meshes are
    // really built.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Both nodes have a mesh but only node 0 has a curve, so node 1 checks that an absent curve
    // stays null after conversion.
    GeometryTable table = geometry_table_new_with_curves(
        testing::counting_triangles(2, calls),
        {std::vector<BezierSegment>{straight_cubic({0, 0, 0}, {1, 2, 3})}, std::nullopt}, "mesh");
    Scene s = testing::scene_of_table(std::move(table), 2);
    s.metres_per_unit = 0.001;
    auto converted = apply_convention(std::move(s), *convention_preset(1));
    ASSERT_TRUE(converted);
    SceneSource& src = *converted->source;
    const Mesh* m = src.mesh(0);
    // The second request returns the same object and the count stays at 1, so neither the build
    // nor the conversion ran again.
    EXPECT_EQ(src.mesh(0), m);
    EXPECT_EQ(calls->load(), 1);
    EXPECT_NEAR(src.curve_beziers(0)->at(0).poles[3].y, -0.2, 1e-15);
    EXPECT_EQ(src.curve_beziers(1), nullptr);
    const SceneBox* b = src.bounds(0);
    ASSERT_NE(b, nullptr);
    // The mirrored y flips the corners; the box stays ordered.
    EXPECT_NEAR(b->min.y, -0.1, 1e-15);
    EXPECT_EQ(b->max.y, 0.0);
    EXPECT_EQ(src.generator(0), "curve");
    EXPECT_TRUE(src.is_meshed(0));
    EXPECT_EQ(src.mesh(5), nullptr);
    EXPECT_EQ(src.bounds(5), nullptr);

    // Forgetting reaches the inner table too: the next request builds the mesh again and the count
    // goes to 2. The pointer m must not be used from here on.
    src.forget(0);
    EXPECT_FALSE(src.is_meshed(0));
    EXPECT_NE(src.mesh(0), nullptr);
    EXPECT_EQ(calls->load(), 2);
    src.forget_all();
    EXPECT_FALSE(src.is_meshed(0));
    EXPECT_NE(src.mesh(0), nullptr);
    EXPECT_EQ(calls->load(), 3);
}

// Nodes whose inner mesh is one object share one converted copy; a forget leaves the other
// node's copy as it was, and the node asked again gets one of its own.
TEST(ConvertedSource, NodesOfOneInnerMeshShareTheirCopy) {
    const auto one = std::make_shared<Mesh>(point_mesh({1, 2, 3}));
    // Each build hands out the same shared mesh, which is how two nodes come to have one inner
    // object.
    const auto holder = [one] {
        NodeBuild b;
        b.shared_mesh = one;
        return b;
    };
    Scene s = testing::scene_of_table(geometry_table_from_builders({holder, holder}, "brep"), 2);
    s.metres_per_unit = 0.001;
    auto converted = apply_convention(std::move(s), *convention_preset(1));
    ASSERT_TRUE(converted);
    SceneSource& src = *converted->source;
    const Mesh* m = src.mesh(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(src.mesh(1), m);
    // Converted as a node of its own is, and the inner mesh left as it was.
    auto alone = apply_convention(one_node_scene(*one, {}, 0.001), *convention_preset(1));
    ASSERT_TRUE(alone);
    EXPECT_EQ(*m, *alone->source->mesh(0));
    EXPECT_NE(m->positions[0], one->positions[0]);
    EXPECT_EQ(one->positions[0], (Vec3{1, 2, 3}));
    // A copy by value is needed to show that the forget leaves the contents of node 1's mesh
    // unchanged, not only its address.
    const Mesh kept = *m;
    src.forget(0);
    EXPECT_EQ(src.mesh(1), m);
    EXPECT_EQ(*m, kept);
    const Mesh* again = src.mesh(0);
    ASSERT_NE(again, nullptr);
    // Node 1 still holds m, so its address cannot have been reused and a different pointer proves
    // a new copy.
    EXPECT_NE(again, m);
    EXPECT_EQ(*again, kept);
}

}  // namespace
}  // namespace quillmont
