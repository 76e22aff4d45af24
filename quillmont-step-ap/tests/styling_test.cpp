#include "quillmont-step-ap/styling.hpp"

#include <gtest/gtest.h>

#include <string>

#include "step_text.hpp"

namespace quillmont::step {
namespace {

using test::bound_file;

// A fill-area style chain from styled item #n0 down to colour instance `colour` for item
// `item`; ids n0..n0+5.
std::string styled(int n0, std::string_view item, std::string_view colour,
                   std::string_view type = "STYLED_ITEM") {
    auto id = [&](int k) { return "#" + std::to_string(n0 + k); };
    return id(0) + "=" + std::string(type) + "('',(" + id(1) + ")," + std::string(item) + ");\n" +
           id(1) + "=PRESENTATION_STYLE_ASSIGNMENT((" + id(2) + "));\n" + id(2) +
           "=SURFACE_STYLE_USAGE(.BOTH.," + id(3) + ");\n" + id(3) + "=SURFACE_SIDE_STYLE('',(" +
           id(4) + "));\n" + id(4) + "=SURFACE_STYLE_FILL_AREA(" + id(5) + ");\n" + id(5) +
           "=FILL_AREA_STYLE('',(" + id(6) + "));\n" + id(6) + "=FILL_AREA_STYLE_COLOUR(''," +
           std::string(colour) + ");\n";
}

// A solid #10 with a closed shell #11 of faces #12 to #16; #17 orients #16 and the shell
// lists #17 in place of #16.
const std::string kSolid =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#3=PLANE('',#2);\n"
    "#10=MANIFOLD_SOLID_BREP('',#11);\n#11=CLOSED_SHELL('',(#12,#13,#14,#15,#17));\n"
    "#12=ADVANCED_FACE('',(),#3,.T.);\n#13=ADVANCED_FACE('',(),#3,.T.);\n"
    "#14=ADVANCED_FACE('',(),#3,.T.);\n#15=ADVANCED_FACE('',(),#3,.T.);\n"
    "#16=ADVANCED_FACE('',(),#3,.T.);\n#17=ORIENTED_FACE('',*,#16,.F.);\n"
    "#900=COLOUR_RGB('',1.,0.,0.);\n#901=COLOUR_RGB('',0.,0.,1.);\n#902=COLOUR_RGB('',0.,1.,0.);\n";

// The same chain with its styles bound to one occurrence: a presentation style by context
// naming representation #600.
std::string styled_in_context(int n0, std::string_view item, std::string_view colour) {
    std::string s = styled(n0, item, colour);
    const std::string from = "PRESENTATION_STYLE_ASSIGNMENT((#" + std::to_string(n0 + 2) + "))";
    s.replace(s.find(from), from.size(),
              "PRESENTATION_STYLE_BY_CONTEXT((#" + std::to_string(n0 + 2) + "),#600)");
    return s;
}

void expect_colour(const std::optional<StyleColour>& c, StyleColour want) {
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->r, want.r);
    EXPECT_FLOAT_EQ(c->g, want.g);
    EXPECT_FLOAT_EQ(c->b, want.b);
    EXPECT_FLOAT_EQ(c->a, want.a);
}

TEST(StepStyles, ColourTableFromStyleChains) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    struct Case {
        std::string data;
        std::optional<StyleColour> want;  // the entry of item #500
    };
    const std::string item = "#500=CARTESIAN_POINT('',(0.,0.,0.));\n";
    const Case cases[] = {
        {styled(100, "#500", "#200") + "#200=COLOUR_RGB('',0.2,0.4,0.6);\n",
         StyleColour{0.2f, 0.4f, 0.6f, 1.0f}},
        {styled(100, "#500", "#200") + "#200=COLOUR_RGB('',1.5,-0.25,2.);\n",
         StyleColour{1.5f, -0.25f, 2.0f, 1.0f}},
        {styled(100, "#500", "#200") + "#200=DRAUGHTING_PRE_DEFINED_COLOUR(' Yellow ');\n",
         StyleColour{1, 1, 0, 1}},
        {styled(100, "#500", "#200") + "#200=DRAUGHTING_PRE_DEFINED_COLOUR('orange');\n",
         std::nullopt},
        // An unset item: the other values are a name and a list, so no key.
        {styled(100, "$", "#200") + "#200=COLOUR_RGB('',0.2,0.4,0.6);\n", std::nullopt},
        // The over-riding style wins whatever the order.
        {styled(100, "#500", "#200", "OVER_RIDING_STYLED_ITEM") + styled(110, "#500", "#201") +
             "#200=COLOUR_RGB('',0.,1.,0.);\n#201=COLOUR_RGB('',1.,0.,0.);\n",
         StyleColour{0, 1, 0, 1}},
        // Styles bound to two occurrences of one item: one entry, the later style's.
        {"#600=SHAPE_REPRESENTATION('',(),$);\n" + styled_in_context(100, "#500", "#200") +
             styled_in_context(110, "#500", "#201") +
             "#200=COLOUR_RGB('',0.,1.,0.);\n#201=COLOUR_RGB('',0.,0.,1.);\n",
         StyleColour{0, 0, 1, 1}},
        // Too few numbers: the search goes on to the curve colour of the same style.
        {"#100=STYLED_ITEM('',(#101),#500);\n#101=PRESENTATION_STYLE_ASSIGNMENT((#102,#103));\n"
         "#102=FILL_AREA_STYLE_COLOUR('',#200);\n#200=COLOUR_RGB('',0.5,0.5);\n"
         "#103=CURVE_STYLE('',$,$,#201);\n#201=COLOUR_RGB('',0.,0.,1.);\n",
         StyleColour{0, 0, 1, 1}},
        // The colour of the surface's boundary curves is an edge colour: the fill area's is
        // the item's, whichever comes first, and a boundary alone gives no entry.
        {"#100=STYLED_ITEM('',(#101),#500);\n#101=PRESENTATION_STYLE_ASSIGNMENT((#102));\n"
         "#102=SURFACE_STYLE_USAGE(.BOTH.,#103);\n#103=SURFACE_SIDE_STYLE('',(#104,#106));\n"
         "#104=SURFACE_STYLE_BOUNDARY(#105);\n#105=CURVE_STYLE('',$,$,#201);\n"
         "#106=SURFACE_STYLE_FILL_AREA(#107);\n#107=FILL_AREA_STYLE('',(#108));\n"
         "#108=FILL_AREA_STYLE_COLOUR('',#200);\n"
         "#200=COLOUR_RGB('',0.,1.,0.);\n#201=COLOUR_RGB('',0.,0.,0.);\n",
         StyleColour{0, 1, 0, 1}},
        {"#100=STYLED_ITEM('',(#101),#500);\n#101=PRESENTATION_STYLE_ASSIGNMENT((#102));\n"
         "#102=SURFACE_STYLE_USAGE(.BOTH.,#103);\n#103=SURFACE_SIDE_STYLE('',(#104));\n"
         "#104=SURFACE_STYLE_BOUNDARY(#105);\n#105=CURVE_STYLE('',$,$,#201);\n"
         "#201=COLOUR_RGB('',0.,0.,0.);\n",
         std::nullopt},
        // A transparency beside a colour; alone it gives no entry.
        {"#100=STYLED_ITEM('',(#101),#500);\n#101=PRESENTATION_STYLE_ASSIGNMENT((#102));\n"
         "#102=SURFACE_STYLE_USAGE(.BOTH.,#103);\n#103=SURFACE_SIDE_STYLE('',(#104));\n"
         "#104=SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.,#200,(#105));\n"
         "#105=SURFACE_STYLE_TRANSPARENT(0.25);\n#200=COLOUR_RGB('',1.,1.,1.);\n",
         StyleColour{1, 1, 1, 0.75f}},
        {"#100=STYLED_ITEM('',(#101),#500);\n#101=PRESENTATION_STYLE_ASSIGNMENT((#102));\n"
         "#102=SURFACE_STYLE_USAGE(.BOTH.,#103);\n#103=SURFACE_SIDE_STYLE('',(#104));\n"
         "#104=SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.,$,(#105));\n"
         "#105=SURFACE_STYLE_TRANSPARENT(1.5);\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const auto arena = bound_file(item + c.data);
        ASSERT_TRUE(arena);
        const StyledColourTable table = collect_styled_colours(*arena);
        const auto it = table.find(500);
        if (!c.want) {
            EXPECT_EQ(it, table.end());
            continue;
        }
        ASSERT_NE(it, table.end());
        expect_colour(it->second, *c.want);
    }
}

TEST(StepStyles, DeepChainsAndTransparencyBounds) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // A colour 16 references below the styled item is found; 17 below it is not.
    for (const int levels : {15, 16}) {
        std::string s =
            "#500=CARTESIAN_POINT('',(0.,0.,0.));\n#100=STYLED_ITEM('',(#1000),#500);\n";
        for (int k = 0; k < levels; ++k)
            s += "#" + std::to_string(1000 + k) + "=PRESENTATION_STYLE_ASSIGNMENT((#" +
                 std::to_string(1001 + k) + "));\n";
        s += "#" + std::to_string(1000 + levels) + "=COLOUR_RGB('',1.,0.,0.);\n";
        const auto arena = bound_file(s);
        ASSERT_TRUE(arena);
        EXPECT_EQ(collect_styled_colours(*arena).contains(500), levels + 1 <= 16)
            << levels << " levels";
    }
    const auto arena = bound_file(
        "#500=CARTESIAN_POINT('',(0.,0.,0.));\n#501=CARTESIAN_POINT('',(0.,0.,0.));\n"
        "#100=STYLED_ITEM('',(#101),#500);\n#101=PRESENTATION_STYLE_ASSIGNMENT((#102));\n"
        "#102=SURFACE_STYLE_USAGE(.BOTH.,#103);\n#103=SURFACE_SIDE_STYLE('',(#104));\n"
        "#104=SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.,#200,(#105));\n"
        "#105=SURFACE_STYLE_TRANSPARENT(1.5);\n#200=COLOUR_RGB('',1.,1.,1.);\n"
        "#110=STYLED_ITEM('',(#111),#501);\n#111=PRESENTATION_STYLE_ASSIGNMENT((#112));\n"
        "#112=SURFACE_STYLE_USAGE(.BOTH.,#113);\n#113=SURFACE_SIDE_STYLE('',(#114));\n"
        "#114=SURFACE_STYLE_RENDERING_WITH_PROPERTIES(.NORMAL_SHADING.,#200,(#115));\n"
        "#115=SURFACE_STYLE_TRANSPARENT(-0.5);\n");
    ASSERT_TRUE(arena);
    const StyledColourTable table = collect_styled_colours(*arena);
    expect_colour(table.at(500), {1, 1, 1, 0});
    expect_colour(table.at(501), {1, 1, 1, 1});
}

TEST(StepStyles, ItemColourOwnElseByFaceVote) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const StyleColour red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
    struct Case {
        std::string styles;
        std::optional<StyleColour> want;
    };
    const Case cases[] = {
        // Three red faces against two blue (one of them styled on the face an oriented face
        // stands for).
        {styled(100, "#12", "#900") + styled(110, "#13", "#900") + styled(120, "#14", "#900") +
             styled(130, "#15", "#901") + styled(140, "#16", "#901"),
         red},
        // Two against two: the colour seen later wins.
        {styled(100, "#12", "#900") + styled(110, "#13", "#900") + styled(120, "#14", "#901") +
             styled(130, "#16", "#901"),
         blue},
        // Green as a whole, one face red: the solid's own colour.
        {styled(100, "#10", "#902") + styled(110, "#12", "#900"), green},
        // Green as a whole, every face over-ridden red: still the solid's own colour (the
        // faces carry theirs).
        {styled(100, "#10", "#902") + styled(110, "#12", "#900", "OVER_RIDING_STYLED_ITEM") +
             styled(120, "#13", "#900", "OVER_RIDING_STYLED_ITEM") +
             styled(130, "#14", "#900", "OVER_RIDING_STYLED_ITEM") +
             styled(140, "#15", "#900", "OVER_RIDING_STYLED_ITEM") +
             styled(150, "#16", "#900", "OVER_RIDING_STYLED_ITEM"),
         green},
        // Faces of three colours, one vote each, the rest unstyled: the last colour met.
        {styled(100, "#12", "#900") + styled(110, "#13", "#902") + styled(120, "#14", "#901"),
         blue},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        const auto arena = bound_file(kSolid + c.styles);
        ASSERT_TRUE(arena);
        const auto colour = item_colour(*arena, collect_styled_colours(*arena), 10);
        if (!c.want) {
            EXPECT_FALSE(colour);
            continue;
        }
        expect_colour(colour, *c.want);
    }
    // An item without faces: its own colour.
    const auto arena = bound_file(kSolid + styled(100, "#1", "#901"));
    ASSERT_TRUE(arena);
    expect_colour(item_colour(*arena, collect_styled_colours(*arena), 1), blue);
    EXPECT_FALSE(item_colour(*arena, collect_styled_colours(*arena), 3));
}

TEST(StepStyles, InvisibilityThroughLayersAndStyledItems) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // Layer #k+1 nested in layer #k; solid #20+k assigned to layer #k.
    std::string layers;
    for (int k = 0; k < 4; ++k) {
        const std::string next = k < 3 ? ",#" + std::to_string(301 + k) : "";
        layers += "#" + std::to_string(300 + k) + "=PRESENTATION_LAYER_ASSIGNMENT('L','',(#" +
                  std::to_string(20 + k) + next + "));\n";
    }
    std::string solids;
    for (int k = 0; k < 6; ++k)
        solids += "#" + std::to_string(20 + k) + "=MANIFOLD_SOLID_BREP('',#11);\n";
    const auto arena = bound_file(kSolid + solids + layers + styled(100, "#24", "#900") +
                                  "#400=INVISIBILITY((#300,#300,#100,#999));\n"
                                  "#401=CONTEXT_DEPENDENT_INVISIBILITY((#300,#25),#1);\n");
    ASSERT_TRUE(arena);
    const HiddenItemSet hidden = read_step_invisibility(*arena);
    // Layers at three nesting levels hide their solids; the fourth level is past the limit.
    EXPECT_TRUE(hidden.contains(20));
    EXPECT_TRUE(hidden.contains(21));
    EXPECT_TRUE(hidden.contains(22));
    EXPECT_FALSE(hidden.contains(23));
    // A styled item hides its item, not itself; layers are not hidden themselves.
    EXPECT_TRUE(hidden.contains(24));
    EXPECT_FALSE(hidden.contains(100));
    EXPECT_FALSE(hidden.contains(300));
    EXPECT_TRUE(hidden.contains(25));
    EXPECT_FALSE(hidden.contains(999));
    EXPECT_EQ(hidden.size(), 5u);

    const auto none = bound_file(kSolid);
    ASSERT_TRUE(none);
    EXPECT_TRUE(read_step_invisibility(*none).empty());
}

}  // namespace
}  // namespace quillmont::step
