/*
 * Builds small STEP exchange files as text, binds them into an entity arena and checks which
 * placed shapes the product code finds in them. Most tests go from bound_file to solids and
 * compare the representation, link, name, transform and chain of assembly levels that come back;
 * representation_body_items is checked for the bodies of a single representation. The chain table
 * and the rigid inverse are tested on hand-made values, so that test needs no schemas, while those
 * that bind a file skip themselves when there are no built-in ones.
 */
#include "quillmont-step-ap/products.hpp"

#include <gtest/gtest.h>

#include <string>

#include "step_text.hpp"

namespace quillmont::step {
namespace {

using test::bound_file;

// Part #100 (solid #110 'Body1' and placement #4) placed twice into assembly #200, at #5 and
// #6, through relationships #400 and #410; products 'Asm' and ' Part ' with shape definitions.
const std::string kAssembly =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#3=PLANE('',#2);\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
    "#7=CARTESIAN_POINT('',(10.,0.,0.));\n#5=AXIS2_PLACEMENT_3D('',#7,$,$);\n"
    "#8=CARTESIAN_POINT('',(0.,20.,0.));\n#6=AXIS2_PLACEMENT_3D('',#8,$,$);\n"
    "#11=CLOSED_SHELL('',(#12));\n#12=ADVANCED_FACE('',(),#3,.T.);\n"
    "#110=MANIFOLD_SOLID_BREP('Body1',#11);\n#111=MANIFOLD_SOLID_BREP('none',#11);\n"
    "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#110,#4),#90);\n"
    "#200=SHAPE_REPRESENTATION('',(#4,#5,#6),#90);\n"
    "#320=APPLICATION_CONTEXT('');\n#321=PRODUCT_CONTEXT('',#320,'mechanical');\n"
    "#300=PRODUCT('A1','Asm','',(#321));\n#301=PRODUCT_DEFINITION_FORMATION('','',#300);\n"
    "#302=PRODUCT_DEFINITION('design','',#301,$);\n#303=PRODUCT_DEFINITION_SHAPE('','',#302);\n"
    "#304=SHAPE_DEFINITION_REPRESENTATION(#303,#200);\n"
    "#310=PRODUCT('P1',' Part ','  ',(#321));\n#311=PRODUCT_DEFINITION_FORMATION('','',#310);\n"
    "#312=PRODUCT_DEFINITION('design','',#311,$);\n#313=PRODUCT_DEFINITION_SHAPE('','',#312);\n"
    "#314=SHAPE_DEFINITION_REPRESENTATION(#313,#100);\n"
    "#400=(REPRESENTATION_RELATIONSHIP('','',#100,#200)"
    "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#401)SHAPE_REPRESENTATION_RELATIONSHIP());\n"
    "#401=ITEM_DEFINED_TRANSFORMATION('','',#4,#5);\n"
    "#410=(REPRESENTATION_RELATIONSHIP('','',#100,#200)"
    "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#411)SHAPE_REPRESENTATION_RELATIONSHIP());\n"
    "#411=ITEM_DEFINED_TRANSFORMATION('','',#4,#6);\n" +
    test::units_context();

// Fixes the set of representation types to those for solids, so the tests below differ in their
// file text alone. The set does not shut out a plain SHAPE_REPRESENTATION: the shape aspect test
// gets #130, which is one, as an instance.
ShapeInstances solids(const EntityArena& arena) {
    return collect_shape_instances(arena, kSolidRepresentationTypes);
}

// The base case: one part and two placements give two instances of the same representation that
// differ in link and transform. The solid #111 is listed by no representation, so it has to stay
// out of the results.
TEST(StepProducts, PartPlacedTwiceInAnAssembly) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = bound_file(kAssembly);
    ASSERT_TRUE(arena);
    const ShapeInstances found = solids(*arena);
    EXPECT_FALSE(found.diagnostic);
    // ASSERT ends the test here, since the loop below indexes both entries and would read past the
    // end of a shorter list.
    ASSERT_EQ(found.instances.size(), 2u);
    // The origins follow from the transformations: #401 carries placement #4 at (0, 0, 0) onto #5
    // at (10, 0, 0), a shift by (10, 0, 0), and #411 carries #4 onto #6, a shift by (0, 20, 0).
    // Instances are expected in the order of their relationships, #400 before #410.
    const Vec3 origins[] = {{10, 0, 0}, {0, 20, 0}};
    const std::uint64_t links[] = {400, 410};
    for (std::size_t k = 0; k < 2; ++k) {
        const ShapeInstance& s = found.instances[k];
        EXPECT_EQ(s.representation, 100u);
        // The product points straight at the geometry here, so both ids are #100. They differ once
        // a second representation stands between the two, as in the next test.
        EXPECT_EQ(s.linked_representation, 100u);
        // The link is the relationship that puts the part into its innermost level.
        EXPECT_EQ(s.link, links[k]);
        // The product's name is written ' Part ' and comes out trimmed, whereas the attribute
        // checked further down keeps its blanks.
        EXPECT_EQ(s.name, "Part");
        EXPECT_EQ(s.transform, Transform::translation(origins[k]));
        ASSERT_EQ(s.levels.size(), 1u);
        EXPECT_EQ(s.levels[0].representation, 200u);
        EXPECT_EQ(s.levels[0].name, "Asm");
        // The outermost level is placed into nothing, so it has no link.
        EXPECT_FALSE(s.levels[0].link);
    }
    // Texts kept as written, blank ones and references left out.
    const NodeAttributes& a = found.instances[0].attributes;
    // PRODUCT #310 has four values: the id 'P1', the name ' Part ', a description of two blanks
    // and a list of references. The last two drop out, which leaves two entries in the order of
    // the file.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].first, "id");
    EXPECT_EQ(std::get<AttributeValue::Text>(a[0].second.kind).value, "P1");
    EXPECT_EQ(std::get<AttributeValue::Text>(a[1].second.kind).value, " Part ");

    // Of the items (#110, #4) of #100 the placement #4 is no body, so one item is left, named by
    // the solid's own text and not by the product.
    const std::vector<BodyItem> items = representation_body_items(*arena, 100);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item, 110u);
    EXPECT_EQ(items[0].name, "Body1");
}

// The product names the shape representation that its geometry is linked to: the part is
// named after the product, not after the geometric representation.
TEST(StepProducts, PartNamedAfterTheProductOfItsLinkedRepresentation) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = bound_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#3=PLANE('',#2);\n"
        "#11=CLOSED_SHELL('',(#12));\n#12=ADVANCED_FACE('',(),#3,.T.);\n"
        "#110=MANIFOLD_SOLID_BREP('Body1',#11);\n"
        "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('geometry',(#110,#2),#90);\n"
        "#150=SHAPE_REPRESENTATION('',(#2),#90);\n"
        "#151=SHAPE_REPRESENTATION_RELATIONSHIP('','',#150,#100);\n"
        "#320=APPLICATION_CONTEXT('');\n#321=PRODUCT_CONTEXT('',#320,'mechanical');\n"
        "#310=PRODUCT('P1','Part','',(#321));\n#311=PRODUCT_DEFINITION_FORMATION('','',#310);\n"
        "#312=PRODUCT_DEFINITION('design','',#311,$);\n#313=PRODUCT_DEFINITION_SHAPE('','',#312);\n"
        "#314=SHAPE_DEFINITION_REPRESENTATION(#313,#150);\n" +
        test::units_context());
    ASSERT_TRUE(arena);
    const ShapeInstances found = solids(*arena);
    // #151 carries no transformation, so it ties two representations of one part together instead
    // of placing one into the other. It must not yield a second instance.
    ASSERT_EQ(found.instances.size(), 1u);
    // The geometry is in #100 while the product points at #150; the instance keeps both ids, so
    // either can be found again.
    EXPECT_EQ(found.instances[0].representation, 100u);
    EXPECT_EQ(found.instances[0].linked_representation, 150u);
    EXPECT_EQ(found.instances[0].name, "Part");
}

// A product whose name is blank or 'None' gives the part no name: the part is named by its
// representation or its first named item, never by the product's id.
TEST(StepProducts, PartsOfUnnamedProductsAreNamedByTheirRepresentation) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // A row gives three texts in the order they are tried, then the name expected. 'None' counts
    // as blank in the spellings used here, but only as the whole text: 'cube-None' stands. Row
    // three falls through product and representation to the solid's 'Body1'; the last row has no
    // text left and ends at the id of the representation, '#100'.
    struct Case {
        const char* product;
        const char* representation;
        const char* solid;
        const char* name;
    } const cases[] = {
        {"Part", "geometry", "Body1", "Part"},
        {" ", "geometry", "Body1", "geometry"},
        {"None", "NONE", "Body1", "Body1"},
        {"", "cube-None", "", "cube-None"},
        {"none", "", "", "#100"},
    };
    for (const Case& c : cases) {
        const auto arena = bound_file(
            "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
            "#3=PLANE('',#2);\n#11=CLOSED_SHELL('',(#12));\n#12=ADVANCED_FACE('',(),#3,.T.);\n"
            "#110=MANIFOLD_SOLID_BREP('" +
            std::string(c.solid) +
            "',#11);\n"
            "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('" +
            c.representation +
            "',(#110),#90);\n"
            "#150=SHAPE_REPRESENTATION('',(#2),#90);\n"
            "#151=SHAPE_REPRESENTATION_RELATIONSHIP('','',#150,#100);\n"
            "#320=APPLICATION_CONTEXT('');\n#321=PRODUCT_CONTEXT('',#320,'mechanical');\n"
            "#310=PRODUCT('bolt','" +
            c.product +
            "','',(#321));\n#311=PRODUCT_DEFINITION_FORMATION('','',#310);\n"
            "#312=PRODUCT_DEFINITION('design','',#311,$);\n"
            "#313=PRODUCT_DEFINITION_SHAPE('','',#312);\n"
            "#314=SHAPE_DEFINITION_REPRESENTATION(#313,#150);\n" +
            test::units_context());
        ASSERT_TRUE(arena) << c.product;
        const ShapeInstances found = solids(*arena);
        ASSERT_EQ(found.instances.size(), 1u) << c.product;
        // The product's id is 'bolt' in every row, so a name wrongly taken from the id would show
        // up here.
        EXPECT_EQ(found.instances[0].name, c.name) << "product '" << c.product << "'";
    }
}

// Solids given as the shape of parts of a part's shape: a plain shape aspect's (a thread's
// explicit geometry) is drawn with the part, as an independent reader draws it; a feature's (a
// hole, the material taken away) and a validation property's copy of the part are not.
TEST(StepProducts, ShapeAspectsGiveTheirSolidsOnlyWhenPlainAspectsOfThePart) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // The shared text holds the part #100 with solid #110 and, apart from it, #130 with solid
    // #120. Nothing in it ties #130 to the product; the entities of each case do that through
    // aspect #140 of the shape #313.
    const std::string part =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
        "#3=PLANE('',#2);\n#11=CLOSED_SHELL('',(#12));\n#12=ADVANCED_FACE('',(),#3,.T.);\n"
        "#110=MANIFOLD_SOLID_BREP('body',#11);\n#120=MANIFOLD_SOLID_BREP('aspect',#11);\n"
        "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#110),#90);\n"
        "#320=APPLICATION_CONTEXT('');\n#321=PRODUCT_CONTEXT('',#320,'mechanical');\n"
        "#310=PRODUCT('bolt','bolt','',(#321));\n#311=PRODUCT_DEFINITION_FORMATION('','',#310);\n"
        "#312=PRODUCT_DEFINITION('design','',#311,$);\n"
        "#313=PRODUCT_DEFINITION_SHAPE('','',#312);\n"
        "#314=SHAPE_DEFINITION_REPRESENTATION(#313,#100);\n"
        "#130=SHAPE_REPRESENTATION('explicit geometry',(#2,#120),#90);\n" +
        test::units_context();
    struct Case {
        const char* aspect;  // the entities that give #130 as the shape of aspect #140
        // The part itself is included in the count: 2 when the aspect's solid is drawn, 1 when it
        // is left out.
        std::size_t instances;
    } const cases[] = {
        {"#140=SHAPE_ASPECT('thread','',#313,.T.);\n"
         "#141=PRODUCT_DEFINITION_SHAPE('','',#140);\n"
         "#142=SHAPE_DEFINITION_REPRESENTATION(#141,#130);\n",
         2},
        {"#140=(CHARACTERIZED_OBJECT('','')FEATURE_DEFINITION()INSTANCED_FEATURE()"
         "SHAPE_ASPECT('hole','',#313,.T.));\n"
         "#141=PRODUCT_DEFINITION_SHAPE('','',#140);\n"
         "#142=SHAPE_DEFINITION_REPRESENTATION(#141,#130);\n",
         1},
        {"#140=SHAPE_ASPECT('solid','',#313,.F.);\n"
         "#141=PROPERTY_DEFINITION('','Shape for Validation Properties',#140);\n"
         "#142=SHAPE_DEFINITION_REPRESENTATION(#141,#130);\n",
         1},
    };
    for (const Case& c : cases) {
        const auto arena = bound_file(part + c.aspect);
        ASSERT_TRUE(arena) << c.aspect;
        const ShapeInstances found = solids(*arena);
        ASSERT_EQ(found.instances.size(), c.instances) << c.aspect;
        // The part comes first and the aspect's solid after it. No relationship places #130, so it
        // stands in the part's own frame with the identity transform.
        EXPECT_EQ(found.instances[0].representation, 100u) << c.aspect;
        if (c.instances == 2) {
            EXPECT_EQ(found.instances[1].representation, 130u);
            EXPECT_EQ(found.instances[1].transform, Transform::identity());
        }
    }
}

// Covers files in which the chain from a part to its top is missing, in which the geometry is
// reached through a mapped item, or in which the chain closes on itself.
TEST(StepProducts, StandAloneCyclesAndMappedSources) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    {
        // No product structure: the part stands at its one placement item.
        const auto arena = bound_file(
            "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
            "#3=PLANE('',#2);\n#7=CARTESIAN_POINT('',(1.,2.,3.));\n"
            "#5=AXIS2_PLACEMENT_3D('',#7,$,$);\n#11=CLOSED_SHELL('',(#12));\n"
            "#12=ADVANCED_FACE('',(),#3,.T.);\n#110=MANIFOLD_SOLID_BREP('',#11);\n"
            "#111=MANIFOLD_SOLID_BREP('NONE',#11);\n#112=BLOCK('',#2,1.,1.,1.);\n"
            "#100=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#110,#5,#111,#112,#1),#90);\n"
            "#120=REPRESENTATION_MAP(#2,#100);\n#121=MAPPED_ITEM('',#120,#5);\n"
            "#130=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#121),#90);\n" +
            test::units_context());
        ASSERT_TRUE(arena);
        const ShapeInstances found = solids(*arena);
        // #100 is only the source of a mapped item of #130.
        ASSERT_EQ(found.instances.size(), 1u);
        EXPECT_EQ(found.instances[0].representation, 130u);
        // With no assembly above it, the instance has neither levels nor a link.
        EXPECT_TRUE(found.instances[0].levels.empty());
        EXPECT_FALSE(found.instances[0].link);
        const std::vector<BodyItem> items = representation_body_items(*arena, 100);
        // #100 lists (#110, #5, #111, #112, #1). The placement #5 and the point #1 are passed
        // over, and the three bodies keep the order of the list. A blank name and 'NONE' both give
        // way to the id of the item.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].name, "#110");
        EXPECT_EQ(items[1].name, "#111");
        EXPECT_EQ(items[2].item, 112u);
        const std::vector<BodyItem> mapped = representation_body_items(*arena, 130);
        // The mapped item counts as one body under its own id; it is not opened up into the three
        // bodies of #100.
        ASSERT_EQ(mapped.size(), 1u);
        EXPECT_EQ(mapped[0].item, 121u);
    }
    {
        // The assembly placed back into its part: the chain ends where it closes.
        const auto arena = bound_file(kAssembly +
                                      "#420=(REPRESENTATION_RELATIONSHIP('','',#200,#100)"
                                      "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#421)"
                                      "SHAPE_REPRESENTATION_RELATIONSHIP());\n"
                                      "#421=ITEM_DEFINED_TRANSFORMATION('','',#5,#4);\n");
        ASSERT_TRUE(arena);
        const ShapeInstances found = solids(*arena);
        // Walking up from #100 leads through #400 or #410 to #200 and through #420 to #100 again,
        // where it has to stop or it would never end. That leaves two chains, one for each
        // placement of the part.
        ASSERT_EQ(found.instances.size(), 2u);
        for (const ShapeInstance& s : found.instances) {
            // Levels run from the outside in: the closing #100, then #200. A level's link is the
            // relationship that places it into the level before, hence #420 on #200, while #400 or
            // #410 stays on the instance.
            ASSERT_EQ(s.levels.size(), 2u);
            EXPECT_EQ(s.levels[0].representation, 100u);
            EXPECT_EQ(s.levels[1].representation, 200u);
            EXPECT_EQ(s.levels[1].link, 420u);
        }
    }
}

TEST(StepProducts, RelationshipsWrittenParentFirst) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // The relationship names the assembly as rep_1; the usage of the part's product shows that
    // rep_2 is the component, so the part is placed into the assembly all the same.
    std::string s = kAssembly;
    // The counts 44 and 40 are the lengths of the searched texts, so exactly those are exchanged.
    // The find stops at the first match, which changes #400 and #401 and leaves #410 and #411
    // written child first; the file then mixes both orders. If kAssembly is edited so that a text
    // no longer matches, replace throws.
    s.replace(s.find("REPRESENTATION_RELATIONSHIP('','',#100,#200)"), 44,
              "REPRESENTATION_RELATIONSHIP('','',#200,#100)");
    s.replace(s.find("ITEM_DEFINED_TRANSFORMATION('','',#4,#5)"), 40,
              "ITEM_DEFINED_TRANSFORMATION('','',#5,#4)");
    // Usage #700 names #302 as the assembly and #312 as the component, and #702 ties it to #400.
    // The direction has to come from here: by the relationship alone, #200 would look like the
    // component of #100.
    s += "#700=NEXT_ASSEMBLY_USAGE_OCCURRENCE('u1','','',#302,#312,$);\n"
         "#701=PRODUCT_DEFINITION_SHAPE('','',#700);\n"
         "#702=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#400,#701);\n";
    const auto arena = bound_file(s);
    ASSERT_TRUE(arena);
    const ShapeInstances found = solids(*arena);
    ASSERT_EQ(found.instances.size(), 2u);
    EXPECT_EQ(found.instances[0].link, 400u);
    // The shift is still (10, 0, 0); taking the pair #5, #4 as written would give (-10, 0, 0).
    EXPECT_EQ(found.instances[0].transform, Transform::translation({10, 0, 0}));
    ASSERT_EQ(found.instances[0].levels.size(), 1u);
    EXPECT_EQ(found.instances[0].levels[0].representation, 200u);
}

// Twenty-four levels need just 48 relationships in the file but make 16,777,216 chains, so the
// collector has to stop at a cap and say so in its diagnostic.
TEST(StepProducts, DeepAssembliesPlacedManyTimesAreCapped) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // Each level placed twice into the next: 2^24 chains from the part to the top.
    std::string s =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
        "#3=PLANE('',#2);\n#7=CARTESIAN_POINT('',(1.,0.,0.));\n"
        "#5=AXIS2_PLACEMENT_3D('',#7,$,$);\n#11=CLOSED_SHELL('',(#12));\n"
        "#12=ADVANCED_FACE('',(),#3,.T.);\n#110=MANIFOLD_SOLID_BREP('',#11);\n"
        "#1000=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#110,#2),#90);\n";
    for (int k = 1; k <= 24; ++k) {
        const std::string rep = "#" + std::to_string(1000 + k);
        const std::string below = "#" + std::to_string(1000 + k - 1);
        s += rep + "=SHAPE_REPRESENTATION('',(#2,#5),#90);\n";
        for (int copy = 0; copy < 2; ++copy) {
            // A level takes four ids, two for each copy: level 1 has 5010 to 5013 and level 24 has
            // 5240 to 5243, clear of the representations 1000 to 1024. The second copy is set at
            // #5, one unit along x, so the two placements differ.
            const int id = 5000 + 10 * k + 2 * copy;
            s += "#" + std::to_string(id) + "=(REPRESENTATION_RELATIONSHIP('',''," + below + "," +
                 rep + ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#" +
                 std::to_string(id + 1) + ")SHAPE_REPRESENTATION_RELATIONSHIP());\n#" +
                 std::to_string(id + 1) + "=ITEM_DEFINED_TRANSFORMATION('','',#2," +
                 (copy ? "#5" : "#2") + ");\n";
        }
    }
    const auto arena = bound_file(s + test::units_context());
    ASSERT_TRUE(arena);
    const ShapeInstances found = solids(*arena);
    EXPECT_EQ(found.instances.size(), kMaxShapeInstances);
    ASSERT_TRUE(found.diagnostic);
    EXPECT_NE(found.diagnostic->find("shape occurrences"), std::string::npos);
    ASSERT_FALSE(found.instances.empty());
    // The cap limits the number of chains and not their length: the first one still reaches
    // through all 24 levels.
    EXPECT_EQ(found.instances.front().levels.size(), 24u);
}

TEST(StepProducts, AssemblyNodesShareChainPrefixes) {
    std::vector<SceneNode> nodes;
    std::vector<std::uint64_t> roots;
    AssemblyChainTable table;
    // The paths share the top level. Their second levels have the same name and representation and
    // differ in the link alone, 7 against 8, which is enough for two nodes: a sub-assembly placed
    // twice has two places in the tree.
    const std::vector<AssemblyLevel> a = {{std::nullopt, "Top", {}, 1}, {7, "Sub", {}, 2}};
    const std::vector<AssemblyLevel> b = {{std::nullopt, "Top", {}, 1}, {8, "Sub", {}, 2}};
    // The return value is the index of the innermost node: 1 for a, 1 again when a is asked for a
    // second time, and 2 for b. The same nodes, roots and table go into each call, as later paths
    // build on what earlier ones left there.
    const auto pa = ensure_assembly_path(a, nodes, roots, table);
    const auto pa2 = ensure_assembly_path(a, nodes, roots, table);
    const auto pb = ensure_assembly_path(b, nodes, roots, table);
    // A path without levels has no innermost node, so the answer is empty and no node is added.
    EXPECT_FALSE(ensure_assembly_path({}, nodes, roots, table));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(pa, 1u);
    EXPECT_EQ(pa2, 1u);
    EXPECT_EQ(pb, 2u);
    EXPECT_EQ(roots, std::vector<std::uint64_t>{0});
    EXPECT_EQ(nodes[0].children, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(nodes[2].parent, 0u);
    EXPECT_EQ(nodes[2].index, 2u);
    EXPECT_EQ(nodes[1].id, "#2");
    EXPECT_EQ(nodes[1].kind, "assembly");
    EXPECT_EQ(nodes[1].has_geometry, 0);
    EXPECT_EQ(nodes[1].visible, 1);
    // A path whose missing levels would pass the cap makes none of them.
    const std::vector<AssemblyLevel> c = {
        {std::nullopt, "Top", {}, 1}, {9, "Other", {}, 3}, {10, "Deeper", {}, 4}};
    // The path needs two nodes on top of the three there are. A cap of 4 refuses it whole, since
    // half a path would leave an assembly that holds nothing; a cap of 5 is met exactly and lets
    // both through.
    EXPECT_EQ(ensure_assembly_path(c, nodes, roots, table, nullptr, 4), kAssemblyNodesFull);
    EXPECT_EQ(nodes.size(), 3u);
    EXPECT_EQ(ensure_assembly_path(c, nodes, roots, table, nullptr, 5), 4u);
    EXPECT_EQ(nodes[4].parent, 3u);
    EXPECT_EQ(nodes[3].parent, 0u);

    // A quarter turn about z at (1, 2, 3): its inverse turns back, with origin (-2, 1, -3).
    const Transform t{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    // The inverse rotation is the transpose, with axes (0, -1, 0), (1, 0, 0) and (0, 0, 1). The
    // new origin is minus the old one measured along the old axes: the dot products are 2, -1 and
    // 3, which gives (-2, 1, -3). The values are small whole numbers, so exact equality holds.
    const Transform inv = invert_rigid_transform(t);
    EXPECT_EQ(inv, (Transform{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-2, 1, -3}}));
}

TEST(StepProducts, ShapeDefinitionsAndLinkedNodes) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = bound_file(kAssembly +
                                  "#315=SHAPE_DEFINITION_REPRESENTATION(#313,#200);\n"
                                  "#500=KINEMATIC_JOINT('j',#100,#200);\n");
    ASSERT_TRUE(arena);
    // The map goes from a product definition to the representations of its shape, stepping over
    // the PRODUCT_DEFINITION_SHAPE between them: #314 leads through #313 to #312. With #315 added,
    // #312 has two shapes, in file order, and #200 serves both products.
    const ShapeDefinitionMap map = shape_definition_map(*arena);
    EXPECT_EQ(map.at(312), (std::vector<std::uint64_t>{100, 200}));
    EXPECT_EQ(map.at(302), std::vector<std::uint64_t>{200});
    // Only #100 has a node here. #314 refers to it as used_representation and gets 5. Its
    // definition #313 has no entry, the next attribute name does not exist, and neither does #999:
    // those three give an empty answer and not a failure.
    const std::unordered_map<std::uint64_t, std::uint64_t> indices = {{100, 5}};
    EXPECT_EQ(linked_node_of(*arena, 314, indices, "used_representation"), 5u);
    EXPECT_FALSE(linked_node_of(*arena, 314, indices, "definition"));
    EXPECT_FALSE(linked_node_of(*arena, 314, indices, "no_such_attribute"));
    EXPECT_FALSE(linked_node_of(*arena, 999, indices, "used_representation"));
}

}  // namespace
}  // namespace quillmont::step
