/*
 * Turns short STEP texts held in strings into scene nodes and checks the tree, names, ids,
 * colours, visibility and placements that come out. Each text goes through bound_file to become an
 * arena, which nodes_of carries through shape collection and item tables to the nodes. The first
 * and third tests share kTwoBodies, and the third appends records to it, so a change to its ids or
 * placements shifts the expected values in both. The tests skip when the schemas are not built in.
 */
#include "quillmont-step-ap/scene_nodes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "step_text.hpp"

namespace quillmont::step {
namespace {

using test::bound_file;

// Part #100 with solids #110 'Body1' (red) and #111 'none' (hidden), placed twice into #200.
const std::string kTwoBodies =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#3=PLANE('',#2);\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
    "#7=CARTESIAN_POINT('',(10.,0.,0.));\n#5=AXIS2_PLACEMENT_3D('',#7,$,$);\n"
    "#11=CLOSED_SHELL('',(#12));\n#12=ADVANCED_FACE('',(),#3,.T.);\n"
    "#110=MANIFOLD_SOLID_BREP('Body1',#11);\n#111=MANIFOLD_SOLID_BREP('none',#11);\n"
    "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('Part',(#110,#111,#4),#90);\n"
    "#200=SHAPE_REPRESENTATION('Asm',(#4,#5),#90);\n"
    "#400=(REPRESENTATION_RELATIONSHIP('','',#100,#200)"
    "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#401)SHAPE_REPRESENTATION_RELATIONSHIP());\n"
    "#401=ITEM_DEFINED_TRANSFORMATION('','',#4,#4);\n"
    "#410=(REPRESENTATION_RELATIONSHIP('','',#100,#200)"
    "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#411)SHAPE_REPRESENTATION_RELATIONSHIP());\n"
    "#411=ITEM_DEFINED_TRANSFORMATION('','',#4,#5);\n"
    "#600=STYLED_ITEM('',(#601),#110);\n#601=PRESENTATION_STYLE_ASSIGNMENT((#602));\n"
    "#602=FILL_AREA_STYLE_COLOUR('',#603);\n#603=COLOUR_RGB('',1.,0.,0.);\n"
    "#610=INVISIBILITY((#111));\n" +
    test::units_context();

// Solids and wireframes are collected separately, and the same two instance lists go to both the
// table and the node builder, so that the nodes are built against tables made from those very
// instances. Pass tables_out to inspect the per-item tables as well; by default they are dropped.
StepSceneNodes nodes_of(const EntityArena& arena, StepItemTables* tables_out = nullptr) {
    const ShapeInstances solids = collect_shape_instances(arena, kSolidRepresentationTypes);
    const ShapeInstances wires = collect_shape_instances(arena, kWireframeRepresentationTypes);
    StepItemTables tables = build_item_tables(arena, solids.instances, wires.instances);
    StepSceneNodes nodes = build_scene_nodes(tables, solids.instances, wires.instances);
    // The move has to come after build_scene_nodes, which still reads the tables.
    if (tables_out) *tables_out = std::move(tables);
    return nodes;
}

TEST(StepSceneNodes, BodiesUnderSharedAssemblyNodes) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = bound_file(kTwoBodies);
    ASSERT_TRUE(arena);
    StepItemTables tables;
    const StepSceneNodes s = nodes_of(*arena, &tables);
    // One item list and one colour per item, however often the part is placed.
    EXPECT_EQ(tables.body_items, (std::vector<std::uint64_t>{110, 111}));
    // at() throws for a missing key, so these two lines also require an entry for each solid, even
    // the unstyled #111, whose colour list is empty.
    EXPECT_EQ(tables.item_colours.at(110).size(), 1u);
    EXPECT_TRUE(tables.item_colours.at(111).empty());
    EXPECT_FALSE(tables.edge_colours);

    // One assembly node plus two bodies for each of two placements: 1 + 2 * 2 = 5.
    ASSERT_EQ(s.nodes.size(), 5u);
    EXPECT_EQ(s.roots, std::vector<std::uint64_t>{0});
    EXPECT_EQ(s.nodes[0].kind, "assembly");
    EXPECT_EQ(s.nodes[0].name, "Asm");
    EXPECT_EQ(s.nodes[0].children, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // Bodies run in item order within each placement: nodes 1 and 2 are #110 and #111 under #400,
    // nodes 3 and 4 the same pair under #410. Odd n therefore means the red, visible #110 and even
    // n the uncoloured, hidden #111.
    for (std::uint64_t n = 1; n <= 4; ++n) {
        const SceneNode& node = s.nodes[n];
        EXPECT_EQ(node.index, n);
        EXPECT_EQ(node.kind, "part");
        // The part's name on each of its bodies, not the items' ("Body1", "#111").
        EXPECT_EQ(node.name, "Part");
        EXPECT_EQ(node.id, n % 2 ? "#110" : "#111");
        EXPECT_EQ(node.visible, n % 2 ? 1 : 0);
        EXPECT_EQ(node.colors.size(), n % 2 ? 1u : 0u);
        EXPECT_EQ(s.body_item[n], n % 2 ? 110u : 111u);
        // #401 maps #4 onto itself, so nodes 1 and 2 stay at the origin. #411 maps #4 onto #5,
        // which sits at point #7, so nodes 3 and 4 move to x = 10.
        EXPECT_EQ(node.transform.origin.x, n <= 2 ? 0.0 : 10.0);
    }
    EXPECT_FALSE(s.body_item[0]);
    // Placements are not in node order: those of the bodies come first, two for each relationship,
    // and the assembly's own entry, for node 0, is last.
    ASSERT_EQ(s.placements.size(), 5u);
    EXPECT_EQ(s.placements[0].parent_representation, 200u);
    EXPECT_EQ(s.placements[0].placing_relationship, 400u);
    EXPECT_EQ(s.placements[2].placing_relationship, 410u);
    EXPECT_EQ(s.placements[4].node, 0u);
    // Nothing places the root assembly, so it has neither a parent nor a relationship.
    EXPECT_FALSE(s.placements[4].parent_representation);
    EXPECT_FALSE(s.placements[4].placing_relationship);
    EXPECT_EQ(s.placements[4].representations, std::vector<std::uint64_t>{200});
}

TEST(StepSceneNodes, SingleBodiesRepresentationNodesAndHiddenRepresentations) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = bound_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#3=PLANE('',#2);\n"
        "#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#11=CLOSED_SHELL('',(#12));\n"
        "#12=ADVANCED_FACE('',(),#3,.T.);\n#110=MANIFOLD_SOLID_BREP('Body1',#11);\n"
        "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('Rep',(#110),#90);\n"
        "#130=ADVANCED_BREP_SHAPE_REPRESENTATION('Empty',(#2),#90);\n"
        "#600=STYLED_ITEM('',(#601),#130);\n#601=PRESENTATION_STYLE_ASSIGNMENT((#602));\n"
        "#602=FILL_AREA_STYLE_COLOUR('',#603);\n#603=COLOUR_RGB('',1.,0.,0.);\n"
        "#610=INVISIBILITY((#100));\n" +
        test::units_context());
    ASSERT_TRUE(arena);
    const StepSceneNodes s = nodes_of(*arena);
    // No relationship joins #100 and #130, so each gives a root of its own.
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.roots, (std::vector<std::uint64_t>{0, 1}));
    // One body: named after its representation, with the item's id; hidden with it.
    EXPECT_EQ(s.nodes[0].name, "Rep");
    EXPECT_EQ(s.nodes[0].id, "#110");
    EXPECT_EQ(s.nodes[0].visible, 0);
    EXPECT_FALSE(s.placements[0].parent_representation);
    // No body: a representation node, without geometry or colour even when styled.
    EXPECT_EQ(s.nodes[1].id, "#130");
    EXPECT_EQ(s.nodes[1].has_geometry, 0);
    EXPECT_TRUE(s.nodes[1].colors.empty());
    EXPECT_FALSE(s.body_item[1]);
}

// Styles and invisibility by the context of one occurrence (the representation of that
// occurrence's shape, or the relationship that places it) apply to that occurrence only; the
// item's own style still colours the others.
TEST(StepSceneNodes, StylesAndInvisibilityOfOneOccurrence) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // #704 ties relationship #400 to #703, the shape of occurrence #702, and #721 gives that shape
    // the representation #720. A style whose context is #720 thus reaches the first placement
    // through this chain, while #741 names relationship #410 directly.
    const std::string occurrences =
        "#700=PRODUCT_DEFINITION('','',$,$);#701=PRODUCT_DEFINITION('','',$,$);\n"
        "#702=NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','','',#700,#701,$);#703=PRODUCT_DEFINITION_SHAPE('"
        "','',#702);"
        "#704=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#400,#703);\n"
        "#712=NEXT_ASSEMBLY_USAGE_OCCURRENCE('2','','',#700,#701,$);#713=PRODUCT_DEFINITION_SHAPE('"
        "','',#712);"
        "#714=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#410,#713);\n"
        // The first occurrence's shape, the context of its style.
        "#720=SHAPE_REPRESENTATION('',(#4),#90);#721=SHAPE_DEFINITION_REPRESENTATION(#703,#720);\n"
        "#730=OVER_RIDING_STYLED_ITEM('',(#731),#110,#600);#731=PRESENTATION_STYLE_BY_CONTEXT((#"
        "732),#720);"
        "#732=FILL_AREA_STYLE_COLOUR('',#733);#733=COLOUR_RGB('',0.,0.,1.);\n"
        // The second occurrence hidden by a style placed by its relationship.
        "#740=STYLED_ITEM('',(#741),#110);#741=PRESENTATION_STYLE_BY_CONTEXT((#732),#410);"
        "#742=INVISIBILITY((#740));\n";
    const auto arena = bound_file(kTwoBodies + occurrences);
    ASSERT_TRUE(arena);
    const StepSceneNodes s = nodes_of(*arena);
    ASSERT_EQ(s.nodes.size(), 5u);
    // Nodes 1 and 3 show item #110 under #400 and #410.
    ASSERT_EQ(s.body_item[1], 110u);
    ASSERT_EQ(s.body_item[3], 110u);
    // Exactly one colour: the blue from the context replaces the item's red #600 instead of being
    // added to it.
    ASSERT_EQ(s.nodes[1].colors.size(), 1u);
    EXPECT_EQ(s.nodes[1].colors[0], (Rgba{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(s.nodes[1].visible, 1);
    // #740 is a plain STYLED_ITEM, not an overriding one, yet its context is enough for its blue
    // to win over red here.
    ASSERT_EQ(s.nodes[3].colors.size(), 1u);
    EXPECT_EQ(s.nodes[3].colors[0], (Rgba{0.0f, 0.0f, 1.0f, 1.0f}));
    // #742 hides the styled item #740, not the solid, so node 1, which shows the same #110, stays
    // visible.
    EXPECT_EQ(s.nodes[3].visible, 0);

    // Without the occurrence styles the item's own red colours both.
    const auto plain = bound_file(kTwoBodies + occurrences.substr(0, occurrences.find("#720")));
    // The cut at the first "#720" keeps the occurrence records #700 to #714 and drops both context
    // styles along with #742. Any mention of #720 placed earlier in the string would move the cut
    // and truncate a record.
    ASSERT_TRUE(plain);
    const StepSceneNodes p = nodes_of(*plain);
    for (const std::uint64_t n : {1u, 3u}) {
        ASSERT_EQ(p.nodes[n].colors.size(), 1u);
        EXPECT_EQ(p.nodes[n].colors[0], (Rgba{1.0f, 0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(p.nodes[n].visible, 1);
    }
}

}  // namespace
}  // namespace quillmont::step
