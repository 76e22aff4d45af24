// Per-item colours of element meshes: which elements get the coloured mesher, and the colours
// its vertices carry.

#include <cmath>
#include <string>

#include "quillmont-ifc/geometry/item_colour_map.hpp"
#include "quillmont-ifc/geometry/item_dispatch.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"

namespace quillmont::ifc {
namespace {

using test::bound;

// The three keyed polygons sit at heights 0, 1 and 2 and the loose facet at 5, so no two triangles
// share a position and each vertex can be traced to one source.
PlanarPolygon triangle(double z) {
    return PlanarPolygon{std::nullopt, {{0, 0, z}, {1, 0, z}, {0, 1, z}}, {}};
}

constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};
// Alpha differs from the other two colours, so a comparison against green also checks that
// transparency reaches the vertices.
constexpr Rgba kGreen{0, 1, 0, 0.5f};

TEST(IfcColouredMesh, VerticesTakeTheirPolygonsColours) {
    IfcItemCollector c;
    // The three polygon lists run in parallel: entry i of the keys and of the items belongs to
    // polygon i, so they must stay the same length.
    c.polygons = {triangle(0), triangle(1), triangle(2)};
    c.polygon_keys = {10, 20, 30};  // 30 has no colour of its own
    c.polygon_items = {1, 1, 1};
    // This facet goes straight into the collector's mesh and has no polygon key, so it can only
    // get its colour from the fallback.
    mesh_push_facet(c.mesh, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});

    IfcMeshColours colours{{{10, kRed}, {20, kBlue}}, kGreen, {}};
    Mesh m = mesh_collector_coloured(c, colours);
    // Three polygons and one facet, each a triangle with its own corners: 4 x 3 = 12.
    ASSERT_EQ(m.positions.size(), 12u);
    // Polygon vertices come first, in list order, and the loose mesh follows. Key 10 gives red and
    // 20 gives blue; key 30 and the facet both fall back to the element's green.
    const std::vector<Rgba> expected = {kRed,   kRed,   kRed,   kBlue,  kBlue,  kBlue,
                                        kGreen, kGreen, kGreen, kGreen, kGreen, kGreen};
    EXPECT_EQ(m.colors, expected);
    // The same triangles as the plain mesher makes.
    Mesh plain = mesh_collector(c);
    // Colouring may only add the colour array: vertex order and triangles must equal the plain
    // result, or colours would no longer line up by index.
    EXPECT_EQ(m.positions, plain.positions);
    EXPECT_EQ(m.indices, plain.indices);

    // Without an element colour the rest is white.
    colours.element.reset();
    m = mesh_collector_coloured(c, colours);
    EXPECT_EQ(m.colors.back(), kWhite);
    // Vertex 6 is the first corner of the third polygon, whose key 30 has no entry, while the last
    // vertex belongs to the facet. Both fallback paths are checked.
    EXPECT_EQ(m.colors[6], kWhite);

    // One colour everywhere is no per-vertex colour; a NaN component never matches.
    IfcMeshColours same{{{10, kRed}, {20, kRed}, {30, kRed}}, kRed, {}};
    // Key 30 is listed here too and the facet takes the element's red, so all twelve vertices
    // agree and the array is dropped.
    EXPECT_TRUE(mesh_collector_coloured(c, same).colors.empty());
    const float nan = std::nanf("");
    IfcMeshColours odd{
        {{10, Rgba{nan, 0, 0, 1}}, {20, Rgba{nan, 0, 0, 1}}, {30, Rgba{nan, 0, 0, 1}}},
        Rgba{nan, 0, 0, 1},
        {}};
    // NaN is unequal even to itself, so the twelve identical entries don't count as one colour and
    // the array stays.
    EXPECT_EQ(mesh_collector_coloured(c, odd).colors.size(), 12u);
}

// Two squares of a faceted B-rep, styled as the case says.
std::string two_faces(const std::string& styles) {
    // Face #20 is the unit square in z = 0 and #21 the one in y = 0; they meet along the edge from
    // #11 to #12. Style #60 is red with transparency 0.25 and #63 is blue. The caller's styled
    // items come last and refer to these ids.
    return "#1=IFCFACETEDBREP(#2);\n#2=IFCCLOSEDSHELL((#20,#21));\n"
           "#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((1.,0.,0.));\n"
           "#13=IFCCARTESIANPOINT((1.,1.,0.));\n#14=IFCCARTESIANPOINT((0.,1.,0.));\n"
           "#15=IFCCARTESIANPOINT((0.,0.,1.));\n#16=IFCCARTESIANPOINT((1.,0.,1.));\n"
           "#20=IFCFACE((#30));\n#30=IFCFACEOUTERBOUND(#40,.T.);\n"
           "#40=IFCPOLYLOOP((#11,#14,#13,#12));\n"
           "#21=IFCFACE((#31));\n#31=IFCFACEOUTERBOUND(#41,.T.);\n"
           "#41=IFCPOLYLOOP((#11,#12,#16,#15));\n"
           "#60=IFCSURFACESTYLE($,.BOTH.,(#61));\n#61=IFCSURFACESTYLERENDERING(#62,0.25,$,$,$,$,$,"
           "$,.NOTDEFINED.);\n#62=IFCCOLOURRGB($,1.,0.,0.);\n"
           "#63=IFCSURFACESTYLE($,.BOTH.,(#64));\n#64=IFCSURFACESTYLESHADING(#65,$);\n"
           "#65=IFCCOLOURRGB($,0.,0.,1.);\n" +
           styles;
}

TEST(IfcColouredMesh, TheCollectorsStylesChooseTheMesher) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        const char* name;
        std::string styles;
        // Says whether a colour map is returned, not whether the mesh ends up with colours: two
        // faces styled alike give a map but an empty colour array.
        bool coloured;
    };
    const Case cases[] = {
        {"no styles", "", false},
        {"the item styled once", "#70=IFCSTYLEDITEM(#1,(#60),$);\n", false},
        {"one face styled", "#70=IFCSTYLEDITEM(#20,(#60),$);\n", true},
        {"both faces alike", "#70=IFCSTYLEDITEM(#20,(#63),$);\n#71=IFCSTYLEDITEM(#21,(#63),$);\n",
         true},
        {"two face colours", "#70=IFCSTYLEDITEM(#20,(#60),$);\n#71=IFCSTYLEDITEM(#21,(#63),$);\n",
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto arena = bound(two_faces(k.styles));
        ASSERT_TRUE(arena);
        const IfcStyleTables tables = read_ifc_styles_materials(*arena);
        IfcItemCollector c;
        const IfcCurveSettings settings;
        // The context writes into the collector c, which the checks below read after the
        // conversion.
        IfcItemContext context{
            std::nullopt, 1, *arena, settings, c, 0, {}, {}, std::vector<BrepPiece>{}};
        convert_ifc_item(context, 1, Transform::identity());
        ASSERT_EQ(c.polygons.size(), 2u);
        // A polygon's key is the instance id of its face, the same id that a styled item names,
        // which is how a style on #20 finds its polygon.
        ASSERT_EQ(c.polygon_keys, (std::vector<std::optional<std::uint64_t>>{20, 21}));
        const auto colours = item_colour_map(c, tables, *arena, kGreen);
        ASSERT_EQ(colours.has_value(), k.coloured);
        if (!colours) continue;
        const Mesh m = mesh_collector_coloured(c, *colours);
        if (k.styles.find("#21") == std::string::npos) {
            // The unstyled face takes the element colour; the styled one is 25% transparent.
            ASSERT_EQ(m.colors.size(), 8u);
            // Opacity is 1 - 0.25 = 0.75, which a float holds exactly, so plain equality works.
            EXPECT_EQ(m.colors.front(), (Rgba{1, 0, 0, 0.75f}));
            EXPECT_EQ(m.colors.back(), kGreen);
        } else if (k.styles.find("#60") == std::string::npos) {
            EXPECT_TRUE(m.colors.empty());  // the direct styles agree: the colours fold away
        } else {
            // Two squares of four corners each: the edge they share is not merged, so each side
            // can keep its own colour.
            ASSERT_EQ(m.colors.size(), 8u);
            EXPECT_EQ(m.colors.back(), kBlue);
        }
    }
}

TEST(IfcColouredMesh, TheColourOptionOfTheReadMakesThem) {
    QUILLMONT_NEED_SCHEMAS();
    // The element's ids start at 100, clear of those in the B-rep text, and its body points at
    // item #1 there.
    const std::string text = test::ifc_file(
        "#100=IFCBUILDINGELEMENTPROXY('0x',$,'Box',$,$,$,#101,$,$);\n"
        "#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#102));\n"
        "#102=IFCSHAPEREPRESENTATION($,'Body','Brep',(#1));\n" +
        two_faces("#70=IFCSTYLEDITEM(#20,(#60),$);\n#71=IFCSTYLEDITEM(#21,(#63),$);\n"));
    // The span only views the string, so the text must outlive both reads.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (const std::uint8_t option : {0, 1}) {
        SCOPED_TRACE(int(option));
        const ReadResult scene = read_ifc(bytes, test::builtin_registry(), option, {});
        ASSERT_TRUE(scene);
        std::size_t shown = 0;
        for (const SceneNode& n : scene->nodes) {
            if (!n.has_geometry) continue;
            const Mesh* m = scene->source->mesh(n.index);
            ASSERT_NE(m, nullptr);
            // Eight positions are expected under either option, so the option changes the colours
            // and not the geometry.
            ASSERT_EQ(m->positions.size(), 8u);
            EXPECT_EQ(m->colors.size(), option ? 8u : 0u);
            ++shown;
        }
        // Without this count the test would pass when no node had geometry.
        EXPECT_EQ(shown, 1u);
    }
}

// A window mapped from a type: a red frame and a blue pane, two styled extrusions of one
// map. Each keeps its colour on all its faces, the sides (which are mesh, not polygons)
// included; the element's own colour is the first item's.
TEST(IfcColouredMesh, ItemsOfOneMapKeepTheirOwnStyles) {
    QUILLMONT_NEED_SCHEMAS();
    // The frame is 1 x 1 and 1 high, the pane 0.5 x 0.5 and 2 high, both centred on the axis. The
    // map's origin and target are the same point, so these sizes hold in the scene.
    const std::string text = test::ifc_file(R"(#100=IFCWINDOW('0x',$,'W',$,$,$,#101,$,$,$,$,$,$);
#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#102));
#102=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#103));
#103=IFCMAPPEDITEM(#104,#105);
#104=IFCREPRESENTATIONMAP(#106,#107);
#105=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#108,$,$);
#106=IFCAXIS2PLACEMENT3D(#108,$,$);
#107=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#1,#2));
#108=IFCCARTESIANPOINT((0.,0.,0.));
#1=IFCEXTRUDEDAREASOLID(#3,$,#5,1.);
#2=IFCEXTRUDEDAREASOLID(#4,$,#5,2.);
#3=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);
#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.5,0.5);
#5=IFCDIRECTION((0.,0.,1.));
#60=IFCSURFACESTYLE($,.BOTH.,(#61));
#61=IFCSURFACESTYLESHADING(#62,$);
#62=IFCCOLOURRGB($,1.,0.,0.);
#63=IFCSURFACESTYLE($,.BOTH.,(#64));
#64=IFCSURFACESTYLESHADING(#65,$);
#65=IFCCOLOURRGB($,0.,0.,1.);
#70=IFCSTYLEDITEM(#1,(#60),$);
#71=IFCSTYLEDITEM(#2,(#63),$);
)");
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const ReadResult scene = read_ifc(bytes, test::builtin_registry(), 1, {});
    ASSERT_TRUE(scene);
    std::size_t shown = 0;
    for (const SceneNode& n : scene->nodes) {
        if (!n.has_geometry) continue;
        const Mesh* m = scene->source->mesh(n.index);
        ASSERT_NE(m, nullptr);
        // Must hold before the loop below, which indexes colours by position.
        ASSERT_EQ(m->colors.size(), m->positions.size());
        // The pane alone reaches above z = 1, the frame alone beyond 0.25 from the axis.
        for (std::size_t v = 0; v < m->positions.size(); ++v) {
            const Vec3& p = m->positions[v];
            // The frame's top lies at z = 1 itself; the slack keeps rounding from taking it for
            // the pane, whose top is at 2.
            if (p.z > 1.0 + 1e-9) {
                EXPECT_EQ(m->colors[v], kBlue) << v;
            }
            // The frame's corners are at x = 0.5 either side and the pane's at 0.25, so the slack
            // plays the same part here.
            if (std::abs(p.x) > 0.25 + 1e-9) {
                EXPECT_EQ(m->colors[v], kRed) << v;
            }
        }
        ++shown;
    }
    EXPECT_EQ(shown, 1u);
}

}  // namespace
}  // namespace quillmont::ifc
