// The IFC reader over small files: header metadata, units, the spatial tree and the node table,
// property sets and quantities, colours from styles and materials, hidden layers and the
// failures that end a read.

#include <algorithm>
#include <string>
#include <vector>

#include "quillmont-ifc/structure/property_sets.hpp"
#include "quillmont-ifc/structure/spatial_tree.hpp"
#include "quillmont-ifc/structure/styles.hpp"
#include "quillmont-ifc/structure/units.hpp"
#include "quillmont-ifc/structure/values.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::ifc {
namespace {

using test::bound;
using test::ifc_file;
using test::read_text;

// A project with a site, a building with two storeys; the ground floor contains a wall with an
// opening; a door stands in no storey. The wall has a property set, quantities and a styled
// extrusion; the door's type is associated with a coloured material.
constexpr std::string_view kHouse = R"(#1=IFCPROJECT('0p',$,'House',$,$,$,$,$,#2);
#2=IFCUNITASSIGNMENT((#3,#4));
#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);
#4=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);
#10=IFCSITE('0s',$,'Site',$,$,$,$,$,$,$,$,$,$,$);
#11=IFCBUILDING('0b',$,'Building',$,$,$,$,$,$,$,$,$);
#12=IFCBUILDINGSTOREY('0g',$,'   ',$,$,#50,$,'Ground floor',$,$);
#13=IFCBUILDINGSTOREY('0u',$,'Upper',$,$,$,$,$,$,$);
#20=IFCRELAGGREGATES('r1',$,$,$,#1,(#10));
#21=IFCRELAGGREGATES('r2',$,$,$,#10,(#11));
#22=IFCRELAGGREGATES('r3',$,$,$,#11,(#12,#13));
#23=IFCRELCONTAINEDINSPATIALSTRUCTURE('r4',$,$,$,(#30),#12);
#24=IFCRELVOIDSELEMENT('r5',$,$,$,#30,#31);
#30=IFCWALL('0w',$,'Wall',$,$,#51,#60,$,$);
#31=IFCOPENINGELEMENT('0o',$,'Hole',$,$,$,#63,$,$);
#32=IFCDOOR('0d',$,' Door ',$,$,#52,#64,$,$,$,$,$,$);
#50=IFCLOCALPLACEMENT($,#53);
#51=IFCLOCALPLACEMENT(#50,#54);
#52=IFCLOCALPLACEMENT($,$);
#53=IFCAXIS2PLACEMENT3D(#55,$,$);
#54=IFCAXIS2PLACEMENT3D(#56,#57,$);
#55=IFCCARTESIANPOINT((0.,0.,3000.));
#56=IFCCARTESIANPOINT((10.,0.,0.));
#57=IFCDIRECTION((1.,0.,0.));
#60=IFCPRODUCTDEFINITIONSHAPE($,$,(#61,#62));
#61=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#70));
#62=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#71));
#63=IFCPRODUCTDEFINITIONSHAPE($,$,(#65));
#64=IFCPRODUCTDEFINITIONSHAPE($,$,(#66));
#65=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#72));
#66=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#73));
#70=IFCPOLYLINE((#55,#56));
#71=IFCEXTRUDEDAREASOLID($,$,$,3000.);
#72=IFCEXTRUDEDAREASOLID($,$,$,1000.);
#73=IFCBLOCK($,1.,2.,3.);
#80=IFCSTYLEDITEM(#71,(#81),$);
#81=IFCSURFACESTYLE($,.BOTH.,(#82));
#82=IFCSURFACESTYLERENDERING(#83,0.25,$,$,$,$,$,$,.NOTDEFINED.);
#83=IFCCOLOURRGB($,0.5,0.25,1.);
#90=IFCPROPERTYSET('ps',$,'Pset_WallCommon',$,(#91,#92,#93,#94,#95));
#91=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.T.),$);
#92=IFCPROPERTYSINGLEVALUE('Reference',$,IFCIDENTIFIER('W-1'),$);
#93=IFCPROPERTYBOUNDEDVALUE('Range',$,IFCREAL(2.),IFCREAL(1.),$,$);
#94=IFCPROPERTYLISTVALUE('Empty',$,(),$);
#95=IFCPROPERTYTABLEVALUE('Table',$,(IFCINTEGER(1),IFCINTEGER(2)),(IFCREAL(10.)),$,$,$,$);
#96=IFCRELDEFINESBYPROPERTIES('rp',$,$,$,(#30),#90);
#97=IFCELEMENTQUANTITY('eq',$,'Qto_WallBaseQuantities',$,$,(#98));
#98=IFCQUANTITYLENGTH('Length',$,$,5.,$);
#99=IFCRELDEFINESBYPROPERTIES('rq',$,$,$,(#30),#97);
#100=IFCDOORTYPE('dt',$,'DoorType',$,$,$,$,$,$,.DOOR.,.NOTDEFINED.,$,$);
#101=IFCRELDEFINESBYTYPE('rt',$,$,$,(#32),#100);
#102=IFCRELASSOCIATESMATERIAL('rm',$,$,$,(#100),#103);
#103=IFCMATERIAL('Oak',$,$);
#104=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#105),#103);
#105=IFCSTYLEDREPRESENTATION($,$,$,(#106));
#106=IFCSTYLEDITEM($,(#107),$);
#107=IFCSURFACESTYLE($,.BOTH.,(#108));
#108=IFCSURFACESTYLESHADING(#109,$);
#109=IFCCOLOURRGB($,0.6,0.4,0.2);
)";

// Scans the node table in order and returns the first match. The pointer refers into scene.nodes,
// so it holds as long as the scene lives and that vector is left alone. Ids are the text form with
// the hash sign, such as "#32", and an id without a node gives nullptr, which the tests check
// before they dereference.
const SceneNode* node_by_id(const Scene& scene, std::string_view id) {
    for (const SceneNode& n : scene.nodes) {
        if (n.id == id) return &n;
    }
    return nullptr;
}

// Keys are matched whole, so a property needs its set's name in front, as in
// "Pset_WallCommon.Reference". nullptr means that the node has no such entry, which the tests tell
// apart from an entry with an empty value, such as "[]".
const AttributeValue* attribute(const SceneNode& node, std::string_view key) {
    for (const auto& [k, v] : node.attributes) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Turns a missing attribute into a visible text, so that a lookup that finds nothing fails as a
// string mismatch with both sides printed instead of dereferencing a null pointer.
std::string display(const AttributeValue* v) {
    return v == nullptr ? "<absent>" : attribute_value_display(*v);
}

// Works on the scene's own metadata, not on a node, and returns the text by value. A key without
// an entry gives the same "<absent>" marker as display().
std::string metadata(const Scene& scene, std::string_view key) {
    for (const auto& [k, v] : scene.metadata) {
        if (k == key) return attribute_value_display(v);
    }
    return "<absent>";
}

// Reads kHouse once and checks the whole result: header, tree, attributes, placements, colours and
// geometry nodes. Many expectations use positions in scene.nodes, so adding an instance to kHouse
// that becomes a tree node can shift the numbers used further down.
TEST(IfcReader, HouseTreeNodesAndAttributes) {
    QUILLMONT_NEED_SCHEMAS();
    // The author list is empty and the organisation is padded with spaces, so this one header
    // covers both an entry that is left out and a text that is trimmed.
    const std::string text = ifc_file(
        kHouse, "IFC4",
        "FILE_NAME('house.ifc','2026-12-19T10:00:00',(),('  North Office  '),'pre','sys','')");
    auto scene = read_text(text);
    // An ASSERT, not an EXPECT: all that follows dereferences the result, so the test has to stop
    // here when the read failed.
    ASSERT_TRUE(scene) << core_error_debug(scene.error());

    EXPECT_EQ(metadata(*scene, "Name"), "house.ifc");
    EXPECT_EQ(metadata(*scene, "Author"), "<absent>");
    EXPECT_EQ(metadata(*scene, "Organization"), "North Office");
    EXPECT_EQ(metadata(*scene, "Originating system"), "sys");
    // This text comes from the header that ifc_file builds around the data, not from the FILE_NAME
    // line given above.
    EXPECT_EQ(metadata(*scene, "Description"), "ViewDefinition [CoordinationView]");
    EXPECT_EQ(metadata(*scene, "Schema"), "IFC4");
    // "Schema" repeats what the header names, while "Schema read" is the schema the file was read
    // with. They agree here because the header names a single one.
    EXPECT_EQ(metadata(*scene, "Schema read"), "IFC4");
    // The length unit #3 is a metre with the prefix MILLI, so one file unit is 0.001 m.
    // Coordinates are not converted: the placements checked below are still in millimetres.
    EXPECT_DOUBLE_EQ(scene->metres_per_unit, 0.001);
    EXPECT_TRUE(scene->diagnostics.empty());

    // Tree order: project, site, building, the storeys, the wall, its opening.
    const std::vector<std::string> ids = {"#1", "#10", "#11", "#12", "#13", "#30", "#31"};
    // The position in this list is the node's index. The checks below rely on it: 2 is the
    // building, 3 the ground floor, 5 the wall and 6 the opening.
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(scene->nodes[i].id, ids[i]) << i;
    // Roots and parents are indices into scene.nodes, not instance numbers: 0 stands for the
    // project #1.
    ASSERT_EQ(scene->roots, std::vector<std::uint64_t>{0});
    // The Name of storey #12 is three spaces. A blank name counts as none, so the long name takes
    // its place.
    EXPECT_EQ(scene->nodes[3].name, "Ground floor");
    EXPECT_EQ(scene->nodes[3].kind, "IFCBUILDINGSTOREY");
    EXPECT_EQ(scene->nodes[5].parent, std::optional<std::uint64_t>(3));
    // The opening hangs under the wall it voids through relation #24, although no containment or
    // aggregation names it.
    EXPECT_EQ(scene->nodes[6].parent, std::optional<std::uint64_t>(5));

    // The door stands in no storey: it hangs under the one building, after the storeys.
    const SceneNode* door = node_by_id(*scene, "#32");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->name, "Door");
    // Index 2 is the building #11. No relation in the data places the door there; the reader
    // supplies the link.
    EXPECT_EQ(door->parent, std::optional<std::uint64_t>(2));
    const auto& building_children = scene->nodes[2].children;
    ASSERT_EQ(building_children.size(), 3u);
    // Children are stored as node indices too. The two storeys take the first two places, so the
    // door comes third.
    EXPECT_EQ(building_children[2], door->index);

    // Relations and property definitions are nodes without a parent.
    const SceneNode* pset = node_by_id(*scene, "#90");
    ASSERT_NE(pset, nullptr);
    EXPECT_EQ(pset->kind, "IFCPROPERTYSET");
    // An empty parent alone does not make a node a root: the property set has no parent, yet the
    // list of roots checked above holds just the project.
    EXPECT_FALSE(pset->parent);

    // The wall: own attributes, then its property set and quantities.
    const SceneNode& wall = scene->nodes[5];
    EXPECT_EQ(display(attribute(wall, "GlobalId")), "0w");
    // An attribute that points to another instance is shown as that instance's number; the
    // placement is not expanded into the text.
    EXPECT_EQ(display(attribute(wall, "ObjectPlacement")), "#51");
    // OwnerHistory is unset in the file, and an unset attribute leaves no entry at all instead of
    // an empty one.
    EXPECT_EQ(attribute(wall, "OwnerHistory"), nullptr);
    EXPECT_EQ(display(attribute(wall, "Pset_WallCommon.IsExternal")), "true");
    EXPECT_EQ(display(attribute(wall, "Pset_WallCommon.Reference")), "W-1");
    // Property #93 has an upper bound of 2 and a lower bound of 1 but no set point, and it gives
    // no attribute.
    EXPECT_EQ(attribute(wall, "Pset_WallCommon.Range"), nullptr);
    // An empty list is a value of its own and is kept, unlike the bounded value above, which
    // leaves no entry.
    EXPECT_EQ(display(attribute(wall, "Pset_WallCommon.Empty")), "[]");
    // The table has two defining values, 1 and 2, but one defined value, 10. Rows are made from
    // pairs, so 1 goes with 10 and the 2 without a partner gives no row.
    EXPECT_EQ(display(attribute(wall, "Pset_WallCommon.Table")), "[[1, 10]]");
    EXPECT_EQ(display(attribute(wall, "Qto_WallBaseQuantities.Length")), "5");
    // Checks the order as well as the presence: the quantity comes after the wall's own attributes
    // and after its property set.
    EXPECT_EQ(wall.attributes.back().first, "Qto_WallBaseQuantities.Length");

    // Placements: the storey's 3 m up, the wall 10 along x from it and turned nowhere.
    EXPECT_EQ(wall.transform.origin, (Vec3{10.0, 0.0, 3000.0}));
    // The door's placement #52 has neither a parent placement nor a relative one, and that counts
    // as the identity, not as a failure.
    EXPECT_EQ(door->transform, Transform::identity());

    // Colours: the wall's styled extrusion, the door through its type's material.
    ASSERT_EQ(wall.colors.size(), 1u);
    // The rendering states a transparency, the colour holds an opacity: 0.25 becomes an alpha of 1
    // - 0.25 = 0.75. The other three components come unchanged from #83.
    EXPECT_EQ(wall.colors[0], (Rgba{0.5f, 0.25f, 1.0f, 0.75f}));
    ASSERT_EQ(door->colors.size(), 1u);
    // The door itself has no style or material. The colour is found from #32 over relation #101 to
    // the type #100, over #102 to the material #103, and from there through #104 to the shading
    // #108 and the colour #109. Without a transparency the alpha is 1.
    EXPECT_EQ(door->colors[0], (Rgba{0.6f, 0.4f, 0.2f, 1.0f}));

    // The wall has an opening, so a geometry node of its own, named after its body item.
    ASSERT_EQ(wall.children.size(), 2u);
    // The opening is the wall's first child, so the geometry node is the second.
    const SceneNode& wall_geometry = scene->nodes[wall.children[1]];
    // The wall's shape also has an Axis representation with the polyline #70. The node takes its
    // name from the extrusion in the Body representation instead.
    EXPECT_EQ(wall_geometry.id, "#71");
    EXPECT_EQ(wall_geometry.kind, "IFCEXTRUDEDAREASOLID");
    // Picking the geometry is meant to select the element, so the node refers back to the wall's
    // index.
    EXPECT_EQ(wall_geometry.select_as, std::optional<std::uint64_t>(wall.index));
    // The geometry node repeats the wall's transform instead of holding an identity. The wall's
    // origin (10, 0, 3000) already contains the storey's 3000, so these transforms are not offsets
    // to be multiplied down the tree.
    EXPECT_EQ(wall_geometry.transform, wall.transform);
    EXPECT_EQ(wall_geometry.has_geometry, 1);
    // The door has no opening, so its geometry node comes first. at() throws on an empty list,
    // which fails the test instead of reading past the end.
    const SceneNode& door_geometry = scene->nodes[door->children.at(0)];
    EXPECT_EQ(door_geometry.kind, "IFCBLOCK");
    // Openings get no geometry node.
    EXPECT_EQ(scene->nodes[6].children.size(), 0u);
}

// The reader has three entry points, and the one with options is called twice. The scenes are
// compared by node order, ids, number of attributes and colours.
TEST(IfcReader, EverySlotOfTheFormatReaderGivesTheSameScene) {
    QUILLMONT_NEED_SCHEMAS();
    const IfcReader reader(test::builtin_registry());
    EXPECT_EQ(reader.name(), "IFC");
    const std::string text = ifc_file(kHouse);
    // The span only looks at the characters of text and owns nothing, so text has to stay alive
    // and unchanged until the last read below.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ReadOptions options;
    options.colors = 1;
    std::vector<ReadResult> scenes;
    scenes.push_back(reader.read(bytes));
    // The null pointer stands for a call without a context; the read has to succeed and give the
    // same scene.
    scenes.push_back(reader.read_with_context(bytes, nullptr));
    scenes.push_back(reader.read_with_options(bytes, ReadOptions{}, nullptr));
    // Setting the colours option must not change the result either: the colours compared below
    // have to equal those of a read with default options.
    scenes.push_back(reader.read_with_options(bytes, options, nullptr));
    for (const ReadResult& s : scenes) {
        // The first scene is compared with itself in the first round. That round is still needed:
        // it proves that scenes[0] holds a value before the later rounds dereference it.
        ASSERT_TRUE(s);
        // An ASSERT, because the loop below uses one index for both node lists and would run past
        // the shorter one.
        ASSERT_EQ(s->nodes.size(), scenes[0]->nodes.size());
        for (std::size_t i = 0; i < s->nodes.size(); ++i) {
            EXPECT_EQ(s->nodes[i].id, scenes[0]->nodes[i].id);
            EXPECT_EQ(s->nodes[i].attributes.size(), scenes[0]->nodes[i].attributes.size());
            EXPECT_EQ(s->nodes[i].colors, scenes[0]->nodes[i].colors);
        }
    }
}

// Two stages at which a read ends with an error instead of a scene: text that does not parse as an
// exchange file, and a file that parses but names a schema the registry does not hold.
TEST(IfcReader, FailuresThatEndTheRead) {
    QUILLMONT_NEED_SCHEMAS();
    const auto not_ifc = read_text("this is not an exchange file");
    ASSERT_FALSE(not_ifc);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // byte offset that follows in the message is left open.
    EXPECT_EQ(
        core_error_debug(not_ifc.error()).rfind("ParsingError(\"STEP syntax error at byte", 0), 0u)
        << core_error_debug(not_ifc.error());
    // The entity name is unknown as well, but the error has to be about the schema, since without
    // one no entity name can be looked up.
    const auto unknown = read_text(ifc_file("#1=FROBNICATOR('x');\n", "NO_SUCH_SCHEMA"));
    ASSERT_FALSE(unknown);
    EXPECT_NE(core_error_debug(unknown.error()).find("no registered schema matches FILE_SCHEMA"),
              std::string::npos)
        << core_error_debug(unknown.error());
}

TEST(IfcReader, HeaderSchemasAndMissingLengthUnit) {
    QUILLMONT_NEED_SCHEMAS();
    // The schema argument carries inner quotes, so that between the quotes of the helper it
    // becomes a list of two names. The only unit is an angle, which leaves the length unit
    // unstated.
    const std::string text = ifc_file(
        "#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,#2);\n#2=IFCUNITASSIGNMENT((#3));\n"
        "#3=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n",
        "IFC2X3','IFC4", "FILE_NAME('','',('A','B'),(''),'','','')");
    auto scene = read_text(text);
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    EXPECT_EQ(metadata(*scene, "Schema"), "IFC2X3, IFC4");
    // Several authors are joined with a comma and a space into one entry, in the same way as the
    // schema names above.
    EXPECT_EQ(metadata(*scene, "Author"), "A, B");
    // Without a length unit the factor falls back to 1, that is to metres. The read goes on, and
    // the diagnostic below is the only sign that the value was assumed.
    EXPECT_DOUBLE_EQ(scene->metres_per_unit, 1.0);
    ASSERT_EQ(scene->diagnostics.size(), 1u);
    EXPECT_EQ(scene->diagnostics[0],
              "no length unit stated in the file's IfcUnitAssignment; assumed metres");
    // A project and nothing that relates it: no tree, so no roots; the project is a node.
    EXPECT_TRUE(scene->roots.empty());
    // The unit assignment #2 and the unit #3 are instances of the file but do not become nodes.
    EXPECT_EQ(scene->nodes.size(), 1u);
}

// Each case is a small data section and the factors expected from it: metres per length unit and
// radians per angle unit. Both factors are 1 where the file states nothing usable.
TEST(IfcUnits, Table) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        const char* what;
        std::string data;
        double length;
        double angle;
        // Tells a file that states metres from one that states no length unit, since the length
        // factor is 1 in both cases.
        bool stated;
    };
    // The cases that start with this line have to define the unit assignment as #2, unless they
    // mean to go without one as the last case does.
    const std::string project = "#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,#2);\n";
    // A conversion-based unit is its measure times the factor of the unit it refers to: a foot is
    // 0.3048 times a metre, so 0.3048. If that unit is left out it counts as 1, so the inch still
    // gives 0.0254. A derived unit is not accepted as a length even when its type says so, and
    // leaves the factor at 1 and the unit unstated.
    const std::vector<Case> cases = {
        {"millimetres",
         project + "#2=IFCUNITASSIGNMENT((#3));\n#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n",
         0.001, 1.0, true},
        {"feet through a conversion",
         project +
             "#2=IFCUNITASSIGNMENT((#3));\n#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#5);\n"
             "#4=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n#5=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0."
             "3048),#6);\n"
             "#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n",
         0.3048, 1.0, true},
        {"degrees, no length unit",
         project + "#2=IFCUNITASSIGNMENT((#3));\n#3=IFCCONVERSIONBASEDUNIT(#4,.PLANEANGLEUNIT.,'"
                   "DEGREE',#5);\n"
                   "#4=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n#5=IFCMEASUREWITHUNIT("
                   "IFCPLANEANGLEMEASURE(0.017453293),#6);\n"
                   "#6=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n",
         1.0, 0.017453293, false},
        {"a conversion without a unit component",
         project +
             "#2=IFCUNITASSIGNMENT((#3));\n#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'INCH',#5);\n"
             "#4=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n#5=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0."
             "0254),$);\n",
         0.0254, 1.0, true},
        {"a unit type in lower case",
         project + "#2=IFCUNITASSIGNMENT((#3));\n#3=IFCSIUNIT(*,.lengthunit.,.CENTI.,.METRE.);\n",
         0.01, 1.0, true},
        {"a derived unit listed as length",
         project + "#2=IFCUNITASSIGNMENT((#3));\n#3=IFCDERIVEDUNIT((),.LENGTHUNIT.,$);\n", 1.0, 1.0,
         false},
        {"a project library's units",
         "#1=IFCPROJECTLIBRARY('0l',$,'L',$,$,$,$,$,#2);\n#2=IFCUNITASSIGNMENT((#3));\n"
         "#3=IFCSIUNIT(*,.LENGTHUNIT.,.KILO.,.METRE.);\n",
         1000.0, 1.0, true},
        {"no unit assignment", "#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,$);\n", 1.0, 1.0, false},
    };
    for (const Case& c : cases) {
        auto arena = bound(c.data);
        // The case's name is printed with each failure, because all cases share the same lines of
        // code.
        ASSERT_TRUE(arena) << c.what;
        const IfcUnits u = read_ifc_units(*arena);
        EXPECT_DOUBLE_EQ(u.length_factor, c.length) << c.what;
        EXPECT_DOUBLE_EQ(u.plane_angle_factor, c.angle) << c.what;
        EXPECT_EQ(u.length_unit_stated, c.stated) << c.what;
    }
}

TEST(IfcUnits, ConversionChainsStopAtTheDepthLimit) {
    QUILLMONT_NEED_SCHEMAS();
    // Twelve conversion-based units, each 2 of the next, ending in a metre: the chain is cut
    // at depth 8, where the unit counts its component as 1.
    std::string data =
        "#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,#2);\n#2=IFCUNITASSIGNMENT((#10));\n"
        "#3=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n";
    // Units take the even numbers from #10 to #32, and each one's measure takes the odd number
    // after it. For k = 0, unit #10 uses measure #11, which is 2 of unit #12.
    for (int k = 0; k < 12; ++k) {
        const int unit = 10 + 2 * k;
        data += "#" + std::to_string(unit) + "=IFCCONVERSIONBASEDUNIT(#3,.LENGTHUNIT.,'U',#" +
                std::to_string(unit + 1) + ");\n#" + std::to_string(unit + 1) +
                "=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(2.),#" + std::to_string(unit + 2) + ");\n";
    }
    // The last measure, #33, refers to 10 + 2 * 12 = 34, so the metre has to carry this number for
    // the chain to be complete.
    data += "#34=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";
    auto arena = bound(data);
    ASSERT_TRUE(arena);
    // Eight levels of 2 give 2^8 = 256. Following the chain to its end would give 2^12 = 4096, so
    // the value shows exactly where it was cut.
    EXPECT_DOUBLE_EQ(read_ifc_units(*arena).length_factor, 256.0);
}

// Gives objects several competing parents. What has to hold is that an object keeps its first
// parent and that following parents upwards always ends.
TEST(IfcSpatialTree, FirstLinkWinsAndNoCycleCloses) {
    QUILLMONT_NEED_SCHEMAS();
    auto arena = bound(R"(#1=IFCBUILDINGSTOREY('a',$,'A',$,$,$,$,$,$,$);
#2=IFCBUILDINGSTOREY('b',$,'B',$,$,$,$,$,$,$);
#3=IFCWALL('w',$,'W',$,$,$,$,$,$);
#10=IFCRELAGGREGATES('1',$,$,$,#1,(#2));
#11=IFCRELAGGREGATES('2',$,$,$,#2,(#1));
#12=IFCRELAGGREGATES('3',$,$,$,#2,(#2));
#13=IFCRELAGGREGATES('4',$,$,$,#1,());
#14=IFCRELCONTAINEDINSPATIALSTRUCTURE('5',$,$,$,(#3),#1);
#15=IFCRELCONTAINEDINSPATIALSTRUCTURE('6',$,$,$,(#3,#99),#2);
#16=IFCRELASSIGNSTOPRODUCT('7',$,$,$,(#3),$,#2);
)");
    ASSERT_TRUE(arena);
    // Relation #10 puts #2 under #1. #11 would then put #1 under #2 and close a cycle, and #12
    // would put #2 under itself. #13 relates nothing. #14 puts the wall under #1, so #15 comes too
    // late for the wall but still adds #99 under #2.
    const IfcSpatialTree tree = read_ifc_spatial_tree(*arena);
    ASSERT_EQ(tree.nodes.size(), 4u);
    // If the link of #11 were taken, #1 would have a parent too and the tree would have no root
    // left.
    EXPECT_EQ(tree.roots, std::vector<std::uint64_t>{0});
    EXPECT_EQ(tree.nodes[1].parent, std::optional<std::uint64_t>(0));
    // A node's position and its instance number differ: the wall #3 is at index 2, and the parents
    // here are indices.
    EXPECT_EQ(tree.nodes[2].instance, 3u);
    EXPECT_EQ(tree.nodes[2].parent, std::optional<std::uint64_t>(0));
    EXPECT_EQ(tree.nodes[2].relation, IfcRelationKind::Containment);
    // No instance #99 exists in the data. The relation still gives it a node with this marker as
    // its type, so the dangling reference stays visible in the tree.
    EXPECT_EQ(tree.nodes[3].type_name, "<missing>");
    EXPECT_EQ(tree.nodes[3].parent, std::optional<std::uint64_t>(1));
    // The cycle, the self link and the second containment; not the product assignment.
    EXPECT_EQ(tree.refused_links, 3u);
}

TEST(IfcValues, Conversions) {
    QUILLMONT_NEED_SCHEMAS();
    auto arena = bound(R"(#1=IFCPROPERTYLISTVALUE('L',$,(IFCLOGICAL(.U.),$),$);
#2=IFCPROPERTYSINGLEVALUE('S',$,IFCLABEL('Wall'),$);
#3=IFCPROPERTYSINGLEVALUE('S',$,#42,$);
#4=IFCWALL('g',$,'  none ',' ',$,$,$,'nonexistent',$);
)");
    ASSERT_TRUE(arena);
    // Dereferences the lookup without a check, so it may be called only with numbers defined in
    // the data above, 1 to 4.
    const auto entity = [&](std::uint64_t n) { return *step::arena_resolve_id(*arena, n); };
    const StepValue list = step::instance_attr(entity(1), "ListValues");
    // The list holds a logical of unknown value and an unset entry. Read as a single property
    // value it gives nothing; read as a list it exists but is empty, because both entries are
    // dropped. Callers can therefore tell no value from an empty list.
    EXPECT_FALSE(ifc_property_value(*arena, list));
    ASSERT_TRUE(list_attribute_value(*arena, list));
    EXPECT_EQ(attribute_value_display(*list_attribute_value(*arena, list)), "[]");
    // The label arrives wrapped in its type, IFCLABEL('Wall'), and has to come out as the bare
    // text.
    EXPECT_EQ(attribute_value_display(
                  *ifc_property_value(*arena, step::instance_attr(entity(2), "NominalValue"))),
              "Wall");
    // There is no instance #42 in this data. The value is kept as a reference with its number, so
    // it does not depend on the target being present.
    const auto ref = ifc_property_value(*arena, step::instance_attr(entity(3), "NominalValue"));
    ASSERT_TRUE(ref);
    EXPECT_TRUE(std::holds_alternative<AttributeValue::Reference>(ref->kind));
    EXPECT_EQ(attribute_value_display(*ref), "#42");
    std::vector<std::string> keys;
    // The Name, "none" between spaces, and the blank Description give no entry. The Tag
    // "nonexistent" begins with the same four letters and is kept, so the placeholder is compared
    // with the whole text, not with its start.
    for (const auto& [k, v] : named_property_values(entity(4))) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"GlobalId", "Tag"}));
    EXPECT_EQ(node_name(std::string("   "), std::string(" Ground floor "), 7), "Ground floor");
    // With no usable name at all, the instance number becomes the name, so a node's name is not
    // left blank.
    EXPECT_EQ(node_name(std::string("   "), std::nullopt, 7), "#7");
}

// The table is filed under the instance numbers that the relations name. #10, #11 and #12 are not
// defined in this data, so the reader does not need the objects themselves.
TEST(IfcPropertySets, RelationsFileEntriesPerObject) {
    QUILLMONT_NEED_SCHEMAS();
    auto arena = bound(R"(#1=IFCPROPERTYSET('a',$,$,$,(#2));
#2=IFCPROPERTYSINGLEVALUE('Bare',$,IFCINTEGER(3),$);
#3=IFCRELDEFINESBYPROPERTIES('r',$,$,$,(#10,#10),#1);
#4=IFCRELDEFINESBYPROPERTIES('s',$,$,$,(#10),#1);
#5=IFCRELDEFINESBYPROPERTIES('t',$,$,$,(#11),(#1));
#6=IFCPROPERTYSET('b',$,'Set',$,(#7));
#7=IFCPROPERTYLISTVALUE('Unset',$,$,$);
#8=IFCRELDEFINESBYPROPERTIES('u',$,$,$,(#12),#6);
)");
    ASSERT_TRUE(arena);
    // Entries are added once for each mention and duplicates are not merged, so a set that is
    // related twice appears twice on its object.
    const RelatedAttributes related = read_ifc_property_sets(*arena);
    ASSERT_EQ(related.count(10), 1u);
    // Named twice in one relation and once more in another: three entries.
    ASSERT_EQ(related.at(10).size(), 3u);
    // The set #1 has no name, so the key is the property's name alone, without the set name and
    // dot seen in kHouse.
    EXPECT_EQ(related.at(10)[0].first, "Bare");
    EXPECT_EQ(related.count(11), 0u);  // a definition given as a list
    // The list in #7 is unset, unlike the empty list in kHouse that is kept as "[]". Since the set
    // holds nothing else, the object gets no entry in the table.
    EXPECT_EQ(related.count(12), 0u);  // nothing to file
}

// Checks the two tables the reader later takes colours from: one by geometry item, filled from
// styled items, and one by object, filled from materials and types.
TEST(IfcStyles, ColoursFromStylesMaterialsAndTypes) {
    QUILLMONT_NEED_SCHEMAS();
    auto arena = bound(R"(#1=IFCSTYLEDITEM(#50,(#2,#3),$);
#2=IFCCURVESTYLE($,$,$,$,$);
#3=IFCSURFACESTYLE($,.BOTH.,(#4,#5));
#4=IFCSURFACESTYLERENDERING($,$,$,$,$,$,$,$,.NOTDEFINED.);
#5=IFCSURFACESTYLESHADING(#6,1.5);
#6=IFCCOLOURRGB($,255.,0.,0.);
#7=IFCSTYLEDITEM(#50,(#8),$);
#8=IFCPRESENTATIONSTYLEASSIGNMENT((#9));
#9=IFCPRESENTATIONSTYLEASSIGNMENT((#8));
#20=IFCMATERIAL('M1',$,$);
#21=IFCMATERIAL('M2',$,$);
#22=IFCMATERIALLAYER(#20,0.2,$,$,$,$,$);
#23=IFCMATERIALLAYERSET((#22),$,$);
#24=IFCMATERIALLAYERSETUSAGE(#23,.AXIS2.,.POSITIVE.,0.,$);
#25=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#26),#20);
#26=IFCSTYLEDREPRESENTATION($,$,$,(#27));
#27=IFCSTYLEDITEM($,(#28),$);
#28=IFCSURFACESTYLE($,.BOTH.,(#29));
#29=IFCSURFACESTYLESHADING(#30,$);
#30=IFCCOLOURRGB($,0.1,0.2,0.3);
#31=IFCMATERIALDEFINITIONREPRESENTATION($,$,(#32),#21);
#32=IFCSTYLEDREPRESENTATION($,$,$,(#33));
#33=IFCSTYLEDITEM($,(#34),$);
#34=IFCSURFACESTYLE($,.BOTH.,(#35));
#35=IFCSURFACESTYLESHADING(#36,$);
#36=IFCCOLOURRGB($,0.9,0.8,0.7);
#40=IFCRELASSOCIATESMATERIAL('a',$,$,$,(#60),#24);
#41=IFCRELDEFINESBYTYPE('t',$,$,$,(#61,#62),#63);
#42=IFCRELASSOCIATESMATERIAL('b',$,$,$,(#63),#21);
#43=IFCRELASSOCIATESMATERIAL('c',$,$,$,(#62),#20);
)");
    ASSERT_TRUE(arena);
    // The assignments #8 and #9 name each other, so this call returns only if the search through
    // nested assignments stops at a cycle.
    const IfcStyleTables tables = read_ifc_styles_materials(*arena);
    // The later styled item names a cyclic assignment and gives nothing, so the first stands:
    // the shading after a rendering without colour, transparency clamped, components kept.
    ASSERT_EQ(tables.item_colours.count(50), 1u);
    // The fourth component here is the transparency as stated, not an alpha: 0 is opaque and 1 is
    // fully clear. The stated 1.5 is cut to 1, while the red of 255 is passed on without scaling.
    EXPECT_EQ(tables.item_colours.at(50), (StyleColour{255.0f, 0.0f, 0.0f, 1.0f}));
    // The first layer's material through a layer set usage.
    EXPECT_EQ(tables.object_colours.at(60), (StyleColour{0.1f, 0.2f, 0.3f, 0.0f}));
    // The type's colour, unless the object has its own material, whatever the order.
    EXPECT_EQ(tables.object_colours.at(61), (StyleColour{0.9f, 0.8f, 0.7f, 0.0f}));
    // #61 and #62 share the type #63, whose material #21 gives 0.9, 0.8, 0.7. #62 also has the
    // material #20 of its own, from relation #43, the last in the data. A reader that took the
    // first colour it met would give #62 the type's colour.
    EXPECT_EQ(tables.object_colours.at(62), (StyleColour{0.1f, 0.2f, 0.3f, 0.0f}));
}

TEST(IfcReader, HiddenLayersAndSharedShapes) {
    QUILLMONT_NEED_SCHEMAS();
    // Three walls map one representation map; the third has an opening, so it keeps a geometry
    // node of its own and the other two share a prototype. A layer that is off hides the map's
    // representation, so the prototype (named after the map's first item) is not drawn; a
    // space's geometry node is never drawn.
    auto scene = read_text(ifc_file(R"(#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,$);
#2=IFCBUILDING('0b',$,'B',$,$,$,$,$,$,$,$,$);
#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));
#4=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(#10,#11,#12,#13),#2);
#5=IFCRELVOIDSELEMENT('v',$,$,$,#12,#14);
#10=IFCWALL('w1',$,'W1',$,$,$,#20,$,$);
#11=IFCWALL('w2',$,'W2',$,$,$,#20,$,$);
#12=IFCWALL('w3',$,'W3',$,$,$,#20,$,$);
#13=IFCSPACE('sp',$,'S',$,$,$,#24,$,$,$,$);
#14=IFCOPENINGELEMENT('o',$,$,$,$,$,$,$,$);
#20=IFCPRODUCTDEFINITIONSHAPE($,$,(#21));
#21=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#22));
#22=IFCMAPPEDITEM(#23,$);
#23=IFCREPRESENTATIONMAP($,#25);
#24=IFCPRODUCTDEFINITIONSHAPE($,$,(#27));
#25=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#26));
#26=IFCEXTRUDEDAREASOLID($,$,$,1.);
#27=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#28));
#28=IFCEXTRUDEDAREASOLID($,$,$,2.);
#30=IFCPRESENTATIONLAYERWITHSTYLE('Off',$,(#25),$,.F.,.F.,.F.,());
#31=IFCPRESENTATIONLAYERWITHSTYLE('On',$,(#27),$,.U.,.F.,.F.,());
)"));
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    const SceneNode* w1 = node_by_id(*scene, "#10");
    const SceneNode* w2 = node_by_id(*scene, "#11");
    const SceneNode* w3 = node_by_id(*scene, "#12");
    // Checks the three pointers at once, before the members are read through them.
    ASSERT_TRUE(w1 && w2 && w3);
    ASSERT_TRUE(w1->instance_of);
    // Compares the optional indices. The line above has made sure that the first one holds a
    // value, so two empty ones cannot pass as equal.
    EXPECT_EQ(w1->instance_of, w2->instance_of);
    // instance_of is an index into scene.nodes, so the prototype is a node in the same table as
    // the walls that use it.
    const SceneNode& prototype = scene->nodes[*w1->instance_of];
    // The name follows the mapping to its source: the walls' representation holds the mapped item
    // #22, but the prototype is called after the extrusion #26 inside the map.
    EXPECT_EQ(prototype.id, "#26");
    EXPECT_EQ(prototype.kind, "IFCEXTRUDEDAREASOLID");
    // Layer #30 names the map's representation #25, not the walls or their own representation #21.
    // Being off there is enough to hide the shape for the walls that share it.
    EXPECT_EQ(prototype.visible, 0);
    // The prototype serves several walls, so it carries no placement of its own.
    EXPECT_EQ(prototype.transform, Transform::identity());
    EXPECT_FALSE(w3->instance_of);
    // Its opening, then its geometry node.
    ASSERT_EQ(w3->children.size(), 2u);
    // The third wall's own geometry node comes from the same map, so the layer hides it as well.
    EXPECT_EQ(scene->nodes[w3->children[1]].visible, 0);
    const SceneNode* space = node_by_id(*scene, "#13");
    ASSERT_TRUE(space && space->children.size() == 1);
    // The layer 'On' has an unknown state, not a false one, so it is not what hides this node. It
    // is hidden because it belongs to a space.
    EXPECT_EQ(scene->nodes[space->children[0]].visible, 0);
    EXPECT_EQ(scene->nodes[space->children[0]].id, "#28");
}

// The world area of everything the scene draws.
double drawn_area(const Scene& scene) {
    double area = 0.0;
    // A shared mesh comes up once for each place where it is drawn, so two walls with one
    // prototype count twice.
    for (const ScenePlacement& p : scene_placements(scene)) {
        const Mesh* m = scene.source->mesh(p.geometry);
        // A placement may have no mesh; it then adds nothing to the area.
        if (m == nullptr) continue;
        // Takes three indices at a time. Writing the test as t + 2 < size avoids a subtraction
        // that would wrap around for an empty mesh, and leaves out an incomplete triangle at the
        // end.
        for (std::size_t t = 0; t + 2 < m->indices.size(); t += 3) {
            // mesh_triangle counts triangles, not indices, hence t / 3.
            const auto tri = mesh_triangle(*m, t / 3);
            const Vec3 a = transform_point(p.transform, tri[0]);
            // Half the length of the cross product of two edges is the triangle's area. The
            // corners are transformed first, so a scale in the placement counts: at scale 2 the
            // area is four times as large.
            area += 0.5 * length(cross(transform_point(p.transform, tri[1]) - a,
                                       transform_point(p.transform, tri[2]) - a));
        }
    }
    return area;
}

TEST(IfcReader, ElementsMappingOneMapKeepTheirOwnOperators) {
    QUILLMONT_NEED_SCHEMAS();
    // A unit cube mapped by four walls: at scale 1 (twice, with operators of their own), at
    // scale 2 and at scale 1 moved by 5 along x. Only the two identical ones may share a shape.
    auto scene = read_text(ifc_file(R"(#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,$);
#2=IFCBUILDING('0b',$,'B',$,$,$,$,$,$,$,$,$);
#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));
#4=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(#10,#11,#12,#13),#2);
#10=IFCWALL('w1',$,'W1',$,$,$,#20,$,$);
#11=IFCWALL('w2',$,'W2',$,$,$,#21,$,$);
#12=IFCWALL('w3',$,'W3',$,$,$,#22,$,$);
#13=IFCWALL('w4',$,'W4',$,$,$,#23,$,$);
#20=IFCPRODUCTDEFINITIONSHAPE($,$,(#30));
#21=IFCPRODUCTDEFINITIONSHAPE($,$,(#31));
#22=IFCPRODUCTDEFINITIONSHAPE($,$,(#32));
#23=IFCPRODUCTDEFINITIONSHAPE($,$,(#33));
#30=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#40));
#31=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#41));
#32=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#42));
#33=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(#43));
#40=IFCMAPPEDITEM(#50,#60);
#41=IFCMAPPEDITEM(#50,#61);
#42=IFCMAPPEDITEM(#50,#62);
#43=IFCMAPPEDITEM(#50,#63);
#50=IFCREPRESENTATIONMAP(#70,#51);
#51=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#52));
#52=IFCEXTRUDEDAREASOLID(#53,$,#73,1.);
#53=IFCRECTANGLEPROFILEDEF(.AREA.,$,#74,1.,1.);
#60=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#71,$,$);
#61=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#71,1.,$);
#62=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#71,2.,$);
#63=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#72,$,$);
#70=IFCAXIS2PLACEMENT3D(#71,$,$);
#71=IFCCARTESIANPOINT((0.,0.,0.));
#72=IFCCARTESIANPOINT((5.,0.,0.));
#73=IFCDIRECTION((0.,0.,1.));
#74=IFCAXIS2PLACEMENT2D(#75,$);
#75=IFCCARTESIANPOINT((0.5,0.5));
)"));
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    const SceneNode* w1 = node_by_id(*scene, "#10");
    const SceneNode* w2 = node_by_id(*scene, "#11");
    const SceneNode* w3 = node_by_id(*scene, "#12");
    const SceneNode* w4 = node_by_id(*scene, "#13");
    ASSERT_TRUE(w1 && w2 && w3 && w4);
    ASSERT_TRUE(w1->instance_of);
    // Operator #60 leaves its scale unset and #61 states 1. They are different instances with the
    // same effect, so shapes are shared by what the operator does, not by its number.
    EXPECT_EQ(w1->instance_of, w2->instance_of);
    // If this wall shared the prototype of the first two, its scale of 2 would be lost. The same
    // goes for the fourth wall and its shift.
    EXPECT_FALSE(w3->instance_of);
    EXPECT_FALSE(w4->instance_of);
    // A unit cube has an area of 6. The two sharing walls and the moved one give 6 each, and the
    // one at scale 2 gives 6 * 4 = 24, together 42.
    EXPECT_NEAR(drawn_area(*scene), 6.0 + 6.0 + 24.0 + 6.0, 1e-9);
    // Starting at 0 is enough, because the profile is centred on (0.5, 0.5) and the cube therefore
    // reaches from 0 to 1 along x.
    double max_x = 0.0;
    for (const ScenePlacement& p : scene_placements(*scene)) {
        if (const Mesh* m = scene->source->mesh(p.geometry)) {
            for (const Vec3& v : m->positions) max_x = std::max(max_x, transform_point(p.transform, v).x);
        }
    }
    // The area cannot show whether the shift was applied, but the extent can: the moved cube ends
    // at 5 + 1 = 6, while the cube at scale 2 ends at 2.
    EXPECT_NEAR(max_x, 6.0, 1e-9);
}

TEST(IfcReader, ProductsOutsideTheElementsAreMeshedByTheirBody) {
    QUILLMONT_NEED_SCHEMAS();
    // A proxy, a virtual element and a structural surface member (IFC4), and a referent
    // (IFC4X3), each with a unit cube as its body; a proxy with only an axis stays without
    // geometry.
    constexpr std::string_view kCube = R"(#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,$);
#20=IFCPRODUCTDEFINITIONSHAPE($,$,(#21));
#21=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#22));
#22=IFCEXTRUDEDAREASOLID(#23,$,#24,1.);
#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);
#24=IFCDIRECTION((0.,0.,1.));
#25=IFCPRODUCTDEFINITIONSHAPE($,$,(#26));
#26=IFCSHAPEREPRESENTATION($,'Axis','Curve2D',(#27));
#27=IFCPOLYLINE((#28,#29));
#28=IFCCARTESIANPOINT((0.,0.));
#29=IFCCARTESIANPOINT((1.,0.));
)";
    struct Case {
        std::string_view schema;
        std::string_view products;
        // Ids of the products that must get geometry; plain lists those that must stay without.
        std::vector<std::string_view> meshed;
        std::vector<std::string_view> plain;
    };
    // Two cases are needed because the products come from different schemas. Within the first case
    // the three meshed products all use the same shape #20.
    const Case cases[] = {
        {"IFC4",
         "#10=IFCPROXY('a',$,'Proxy',$,$,$,#20,.PRODUCT.,$);\n"
         "#11=IFCVIRTUALELEMENT('b',$,'Virtual',$,$,$,#20,$);\n"
         "#13=IFCSTRUCTURALSURFACEMEMBER('d',$,'Member',$,$,$,#20,.SHELL.,0.2);\n"
         "#14=IFCPROXY('e',$,'Axis only',$,$,$,#25,.PRODUCT.,$);\n",
         {"#10", "#11", "#13"},
         {"#14"}},
        {"IFC4X3_ADD2", "#12=IFCREFERENT('c',$,'Referent',$,$,$,#20,$);\n", {"#12"}, {}},
    };
    for (const Case& c : cases) {
        // Adds the schema to each failure inside the loop, since both cases run through the same
        // checks.
        SCOPED_TRACE(c.schema);
        auto scene = read_text(ifc_file(std::string(kCube) + std::string(c.products), c.schema));
        ASSERT_TRUE(scene) << core_error_debug(scene.error());
        for (const std::string_view id : c.meshed) {
            const SceneNode* n = node_by_id(*scene, id);
            ASSERT_TRUE(n) << id;
            // Geometry reaches a product in one of two ways: by a prototype it shares with others,
            // or by a geometry node among its children. Either one counts, so the check does not
            // depend on how many products use the shape.
            EXPECT_TRUE(n->instance_of || !n->children.empty()) << id;
        }
        for (const std::string_view id : c.plain) {
            const SceneNode* n = node_by_id(*scene, id);
            ASSERT_TRUE(n) << id;
            // The product is still a node; it merely has neither kind of geometry.
            EXPECT_FALSE(n->instance_of || !n->children.empty()) << id;
        }
        // Each cube adds 6, so the first case gives 18 and the second 6. This also catches a shape
        // that is attached to its product but never drawn, or drawn twice.
        EXPECT_NEAR(drawn_area(*scene), 6.0 * static_cast<double>(c.meshed.size()), 1e-9);
    }
}

TEST(IfcReader, ItemsThatGiveNothingAreNamedInTheGeometryDiagnostics) {
    QUILLMONT_NEED_SCHEMAS();
    const ReadResult scene = test::read_text(test::ifc_file(
        "#100=IFCBUILDINGELEMENTPROXY('0x',$,'Line',$,$,$,#101,$,$);\n"
        "#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#102));\n"
        "#102=IFCSHAPEREPRESENTATION($,'Body','Curve',(#1));\n"
        "#1=IFCPOLYLINE((#2,#3));\n"
        "#2=IFCCARTESIANPOINT((0.,0.,0.));\n#3=IFCCARTESIANPOINT((1.,0.,0.));\n"));
    // An item without a mesh does not fail the read. The scene is complete, and the reason is
    // found in the diagnostics of its source.
    ASSERT_TRUE(scene);
    const std::vector<std::string> lines = scene->source->geometry_diagnostics();
    // Looks for one whole line, not a part of it: the element's number, the item's kind and
    // number, and the reason.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "#100: IFCPOLYLINE #1: curves, not surfaces: an Axis or FootPrint "
                        "representation with nothing to tessellate into a solid"),
              lines.end());
}

// Every kind of item or profile that makes no mesh here says so for its element: nothing is
// left out silently.
TEST(IfcReader, EveryUnreadKindHasItsDiagnostic) {
    QUILLMONT_NEED_SCHEMAS();
    // Each entry is the right-hand side of one item and becomes the body of an element of its own,
    // so that each has a diagnostic to itself. The numbers they refer to are defined in the data
    // below.
    const std::vector<std::string> items = {
        "IFCEXTRUDEDAREASOLID(#50,$,#2,1.)", "IFCEXTRUDEDAREASOLID(#51,$,#2,1.)",
        "IFCEXTRUDEDAREASOLID(#52,$,#2,1.)", "IFCEXTRUDEDAREASOLID(#55,$,#2,1.)",
        "IFCEXTRUDEDAREASOLID(#56,$,#2,1.)", "IFCEXTRUDEDAREASOLID(#57,$,#2,1.)",
        "IFCEXTRUDEDAREASOLID(#58,$,#2,1.)", "IFCREVOLVEDAREASOLID(#60,$,#3,1.)",
        "IFCSWEPTDISKSOLID(#40,0.1,$,$,$)",
    };
    std::string data = R"(#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,$);
#2=IFCDIRECTION((0.,0.,1.));
#3=IFCAXIS1PLACEMENT(#4,#5);
#4=IFCCARTESIANPOINT((5.,0.,0.));
#5=IFCDIRECTION((0.,1.,0.));
#40=IFCPOLYLINE((#41,#42));
#41=IFCCARTESIANPOINT((0.,0.,0.));
#42=IFCCARTESIANPOINT((1.,0.,0.));
#50=IFCCOMPOSITEPROFILEDEF(.AREA.,$,(#60,#61),$);
#51=IFCELLIPSEPROFILEDEF(.AREA.,$,$,1.,0.5);
#52=IFCTRAPEZIUMPROFILEDEF(.AREA.,$,$,1.,0.5,0.5,0.2);
#55=IFCZSHAPEPROFILEDEF(.AREA.,$,$,0.2,0.1,0.01,0.02,$,$);
#56=IFCLSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.02,$,$,2.);
#57=IFCTSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.01,0.02,$,$,$,2.,$);
#58=IFCASYMMETRICISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,$,0.2,$,$,$,$,$,$,$);
#60=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);
#61=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,2.);
)";
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Each item gets a block of ten numbers starting at 100, clear of the fixed instances,
        // which end at #61. For k = 2 the element is #120, its shape #121, the representation #122
        // and the item #123.
        const std::string e = std::to_string(100 + 10 * k);
        // Gives the number at an offset within the current block. It captures k by reference and
        // is used only inside the same round of the loop.
        const auto id = [&](int offset) { return "#" + std::to_string(100 + 10 * k + offset); };
        data += "#" + e + "=IFCBUILDINGELEMENTPROXY('g" + e + "',$,'E',$,$,$," + id(1) + ",$,$);\n" +
                id(1) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + id(2) + "));\n" + id(2) +
                "=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + id(3) + "));\n" + id(3) + "=" +
                items[k] + ";\n";
    }
    const ReadResult scene = read_text(ifc_file(data));
    ASSERT_TRUE(scene);
    const std::vector<std::string> lines = scene->source->geometry_diagnostics();
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The colon and space end the number, so the prefix fits one element's lines only and not
        // those of a longer number that starts with the same digits.
        const std::string prefix = "#" + std::to_string(100 + 10 * k) + ": ";
        // One matching line is enough, and three wordings are accepted, because the message
        // depends on which part of the reader turned the item down.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(prefix) &&
                   (l.find("not read") != std::string::npos ||
                    l.find("not supported") != std::string::npos ||
                    l.find("unsupported") != std::string::npos);
        })) << items[k];
    }
}

}  // namespace
}  // namespace quillmont::ifc
