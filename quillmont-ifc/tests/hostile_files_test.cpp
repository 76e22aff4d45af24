// Broken and hostile IFC files: each fault is named in the scene's warnings or its geometry
// diagnostics, and only what it reaches is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "quillmont-ifc/tests/ifc_text.hpp"

namespace quillmont::ifc {
namespace {

// A wall with an extruded body: `solid` defines #22 (and what it names), `placement` defines #30
// (and what it names).
std::string broken_file_wall(const std::string& placement, const std::string& solid) {
    // The shared frame takes #1 to #6, #10, #20 and #21; the wall #10 points at #30 and #20, and
    // #21 at #22. The texts passed in must keep clear of those ids, because an id given twice adds
    // a warning of its own and most tests here compare the whole list of messages. The placement
    // text goes last, so a test that leaves it empty gives a wall whose #30 leads nowhere.
    return test::ifc_file(
        "#1=IFCPROJECT('0p',$,'P',$,$,$,$,$,#5);\n#2=IFCBUILDING('0b',$,'B',$,$,$,$,$,$,$,$,$);\n"
        "#3=IFCRELAGGREGATES('r',$,$,$,#1,(#2));\n"
        "#4=IFCRELCONTAINEDINSPATIALSTRUCTURE('c',$,$,$,(#10),#2);\n"
        "#5=IFCUNITASSIGNMENT((#6));\n#6=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
        "#10=IFCWALL('w1',$,'W1',$,$,#30,#20,$,$);\n"
        "#20=IFCPRODUCTDEFINITIONSHAPE($,$,(#21));\n"
        "#21=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#22));\n" +
        solid + placement);
}

// A 2 by 1 rectangle swept 3 along z: six faces of two triangles each, the 12 that the tests
// expect wherever the wall is drawn. Tests edit the depth by searching for "3.)", which must
// therefore first occur there.
const std::string kBrokenFileBox =
    "#22=IFCEXTRUDEDAREASOLID(#23,$,#26,3.);\n#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
    "#26=IFCDIRECTION((0.,0.,1.));\n";
// Only #31 and #32 are defined here. Each test writes its own #30, which is the record most of the
// placement faults are put in.
const std::string kBrokenFilePlacement =
    "#31=IFCAXIS2PLACEMENT3D(#32,$,$);\n#32=IFCCARTESIANPOINT((0.,0.,0.));\n";

// Sums over every node, so a stray mesh on the project or the building would change the count as
// well as one on the wall.
std::size_t broken_file_triangles(const Scene& scene) {
    std::size_t n = 0;
    // The source is asked by node index and gives null for a node without a mesh; such a node adds
    // nothing. Three indices make one triangle.
    for (std::size_t i = 0; i < scene.nodes.size(); ++i)
        if (const Mesh* m = scene.source->mesh(i)) n += m->indices.size() / 3;
    return n;
}

// The whole line must match, not a part of it, but other lines may stand beside it. Tests that
// allow no further message compare the full list instead.
bool broken_file_lists(const std::vector<std::string>& lines, std::string_view text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Placements and instances that the reading passes over are named; the wall is still drawn.
TEST(IfcBrokenFiles, BrokenReferencesAreNamed) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        std::string placement;
        std::string warning;
    };
    // The first case is a ring of two, #30 to #33 and back, the second a ring of one; both are
    // reported once and under #30, the placement the wall names. The empty text leaves #30
    // undefined. The last case appends a second #32 after the one in the shared placement text.
    const std::vector<Case> cases = {
        {"#30=IFCLOCALPLACEMENT(#33,#31);\n#33=IFCLOCALPLACEMENT(#30,#31);\n" +
             kBrokenFilePlacement,
         "placement #30 is placed relative to itself through its PlacementRelTo chain; the chain "
         "is cut"},
        {"#30=IFCLOCALPLACEMENT(#30,#31);\n" + kBrokenFilePlacement,
         "placement #30 is placed relative to itself through its PlacementRelTo chain; the chain "
         "is cut"},
        {"#30=IFCCARTESIANPOINT((0.,0.,0.));\n",
         "#10: its ObjectPlacement #30 is an IFCCARTESIANPOINT, not an IFCLOCALPLACEMENT; it is "
         "placed at the origin"},
        {"", "#10: its ObjectPlacement #30 names no instance; it is placed at the origin"},
        {"#30=IFCLOCALPLACEMENT(#34,#31);\n#34=IFCDIRECTION((1.,0.,0.));\n" + kBrokenFilePlacement,
         "#30: its PlacementRelTo #34 is an IFCDIRECTION, not an IFCLOCALPLACEMENT; it is placed "
         "relative to the origin"},
        {"#30=IFCLOCALPLACEMENT($,#31);\n" + kBrokenFilePlacement +
             "#32=IFCCARTESIANPOINT((5.,0.,0.));\n",
         "#32 is given 2 times; only the last of them is read"},
    };
    for (const Case& c : cases) {
        const auto scene = test::read_text(broken_file_wall(c.placement, kBrokenFileBox));
        ASSERT_TRUE(scene) << core_error_debug(scene.error());
        // Equality with a list of one line also fails when the same fault is reported twice or
        // brings a second message with it.
        EXPECT_EQ(scene->diagnostics, std::vector<std::string>{c.warning}) << c.placement;
        // All 12 triangles of the box are expected: a bad placement may move the wall but must not
        // cost it its shape.
        EXPECT_EQ(broken_file_triangles(*scene), 12u) << c.placement;
    }
}

// The corpus's tessellated cube with one record of its shape taken out draws nothing, and says
// which reference leads nowhere.
TEST(IfcBrokenFiles, ADanglingShapeRecordIsNamed) {
    QUILLMONT_NEED_SCHEMAS();
    const auto path = std::filesystem::path(QUILLMONT_CORPUS_DIR) /
                      "ifc/ifcopenshell-files/basic_shape_Tessellation.ifc";
    std::ifstream in(path, std::ios::binary);
    // Without the corpus file there is nothing to cut, so the test is skipped rather than failed.
    if (!in) GTEST_SKIP() << "no " << path;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    struct Case {
        // The start of the record to take out, with its equals sign and space, so that the search
        // finds the definition and not a reference to the same id.
        std::string record;
        std::string warning;
        std::string geometry;
    };
    // The records are cut at three depths: the shape itself, its representation, and the item in
    // it. Only the missing item also reaches the geometry diagnostics; for the other two the empty
    // string means that those diagnostics are not checked, not that they must be empty.
    const std::vector<Case> cases = {
        {"#1010= ", "#1000: its Representation #1010 names no instance; it has no geometry", ""},
        {"#1020= ",
         "#1000: its representation #1020 names no instance; that representation is left out", ""},
        {"#1021= ", "#1020: its item #1021 names no instance; that item is left out",
         "#1000: #1021: dangling reference: no such instance"},
    };
    for (const Case& c : cases) {
        const std::size_t at = text.find(c.record);
        // The test has to stop here when the record is not found: the cut below would otherwise
        // join the whole text to a second copy of most of it.
        ASSERT_NE(at, std::string::npos) << c.record;
        const std::size_t end = text.find(";\n", at);
        // Skipping two characters past the match drops the semicolon and the line end too.
        // References to the record stay in the text, and that is what leaves them dangling.
        const std::string cut = text.substr(0, at) + text.substr(end + 2);
        const auto scene = test::read_text(cut);
        // The file must still read as a scene; a dangling reference costs the shape, not the read.
        ASSERT_TRUE(scene) << core_error_debug(scene.error());
        EXPECT_EQ(broken_file_triangles(*scene), 0u) << c.record;
        if (!c.warning.empty()) {
            EXPECT_TRUE(broken_file_lists(scene->diagnostics, c.warning)) << c.record;
        }
        if (!c.geometry.empty()) {
            EXPECT_TRUE(broken_file_lists(scene->source->geometry_diagnostics(), c.geometry))
                << c.record;
        }
    }
}

// 1.E400 reads as infinite: the extrusion is refused by name rather than drawn flat.
TEST(IfcBrokenFiles, AnInfiniteDepthIsNamed) {
    QUILLMONT_NEED_SCHEMAS();
    std::string solid = kBrokenFileBox;
    // The search includes the bracket to find the depth, but only the two characters "3." are
    // replaced: "#26,3.)" becomes "#26,1.E400)".
    solid.replace(solid.find("3.)"), 2, "1.E400");
    const auto scene = test::read_text(
        broken_file_wall("#30=IFCLOCALPLACEMENT($,#31);\n" + kBrokenFilePlacement, solid));
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    EXPECT_EQ(broken_file_triangles(*scene), 0u);
    EXPECT_TRUE(
        broken_file_lists(scene->source->geometry_diagnostics(),
                          "#10: IFCEXTRUDEDAREASOLID #22: IfcExtrudedAreaSolid has a Depth that is "
                          "not a finite number"));
}

// Changes the first occurrence only. When the text to change is missing, the test is marked as
// failed and the input comes back unchanged, so a case cannot pass unnoticed on an unedited file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

bool broken_file_finite(const Scene& scene) {
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        // A node without a mesh passes, so for a refused item this check holds trivially; the
        // triangle count tells whether anything was drawn.
        if (const Mesh* m = scene.source->mesh(i)) {
            for (const Vec3& p : m->positions)
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        }
    }
    return true;
}

// Structure the reading passes over or takes as unset is named in the scene's warnings: the
// wall is drawn where it can be, and left out where its shape is no shape.
TEST(IfcBrokenFiles, MisfitStructureIsNamed) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string placed = "#30=IFCLOCALPLACEMENT($,#31);\n" + kBrokenFilePlacement;
    const std::string wall = broken_file_wall(placed, kBrokenFileBox);
    // The same box reached through a map: #22 to #40 to #42 to #43. The map record has one
    // attribute too many, and the item's target is unset, yet the box is still expected in full.
    const std::string mapped =
        "#22=IFCMAPPEDITEM(#40,$);\n#40=IFCREPRESENTATIONMAP(#31,#42,$);\n"
        "#42=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#43));\n"
        "#43=IFCEXTRUDEDAREASOLID(#23,$,#26,3.);\n#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
        "#26=IFCDIRECTION((0.,0.,1.));\n";
    struct Case {
        std::string file;
        std::string warning;
        std::size_t triangles;
    };
    // The first two cases damage the shape's own chain, so nothing is drawn. In the others a
    // default stands in for the faulty part and the 12 triangles remain.
    const std::vector<Case> cases = {
        {replaced(wall, "(#21));", "(#6));"),
         "#10: its representation #6 is an IFCSIUNIT, not a representation; it is left out", 0},
        {replaced(wall, "(#22));", "());"),
         "#10: its representation #21 has no items; it draws nothing", 0},
        {replaced(wall, "IFCAXIS2PLACEMENT3D(#32,$,$)", "IFCAXIS2PLACEMENT3D(#32,#30,$)"),
         "#31: its Axis #30 is an IFCLOCALPLACEMENT, not an IFCDIRECTION; the default axis is "
         "taken",
         12},
        {replaced(wall, "IFCAXIS2PLACEMENT3D(#32,$,$)", "IFCAXIS2PLACEMENT3D(#32)"),
         "#31 is an IFCAXIS2PLACEMENT3D of 1 attribute where the type has 3; the missing ones "
         "read as unset",
         12},
        {broken_file_wall(placed, mapped),
         "#40 is an IFCREPRESENTATIONMAP of 3 attributes where the type has 2; the extra ones are "
         "not read",
         12},
        {broken_file_wall("#30=IFCLOCALPLACEMENT($,#31);\n#31=IFCNOSUCHTHING(#32,$,$);\n"
                          "#32=IFCCARTESIANPOINT((0.,0.,0.));\n",
                          kBrokenFileBox),
         "#30: its RelativePlacement #31 is an IFCNOSUCHTHING, not an IFCAXIS2PLACEMENT3D; it is "
         "placed at its parent's origin",
         12},
    };
    for (const Case& c : cases) {
        const auto scene = test::read_text(c.file);
        ASSERT_TRUE(scene) << core_error_debug(scene.error());
        // One fault, one warning: the full list is compared, so the edits must not break anything
        // else in the file.
        EXPECT_EQ(scene->diagnostics, std::vector<std::string>{c.warning});
        EXPECT_EQ(broken_file_triangles(*scene), c.triangles) << c.warning;
    }
}

// Geometry out of any reach of a double's squares, a scale of no size, a negative depth and a
// curve that walks its one segment a thousand times: each item is named, and nothing that is
// not finite is drawn.
TEST(IfcBrokenFiles, UnmeasurableGeometryIsNamed) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string placed = "#30=IFCLOCALPLACEMENT($,#31);\n" + kBrokenFilePlacement;
    // A triangle with corners (0, 0), (@X, 0) and (0, 1), closed by naming #42 again. "@X" is no
    // number, so each case has to replace it before the text is read.
    const std::string triangle =
        "#22=IFCEXTRUDEDAREASOLID(#23,$,#26,3.);\n#26=IFCDIRECTION((0.,0.,1.));\n"
        "#23=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#24);\n#24=IFCPOLYLINE((#42,#43,#44,#42));\n"
        "#42=IFCCARTESIANPOINT((0.,0.));\n#43=IFCCARTESIANPOINT((@X,0.));\n"
        "#44=IFCCARTESIANPOINT((0.,1.));\n";
    // The added second bracket opens the segment list, and the next replacement fills and closes
    // it. The old point list moves to the polyline #41, which the segment #40 runs along.
    std::string composite = replaced(triangle, "#24=IFCPOLYLINE(", "#24=IFCCOMPOSITECURVE((");
    std::string segments;
    // Each entry names the same segment #40, so the curve goes round the one triangle a thousand
    // times.
    for (int i = 0; i < 1000; ++i) segments += i ? ",#40" : "#40";
    composite = replaced(composite, "(#42,#43,#44,#42));",
                         segments +
                             "),.F.);\n#40=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#41);\n"
                             "#41=IFCPOLYLINE((#42,#43,#44,#42));");
    // The scale 1.E-310 is above zero but below the smallest normal double, about 2.2E-308, so a
    // test against zero alone would let it through. One case sets the scale to 1 and enlarges the
    // profile instead, and then the profile #23 is named rather than the mapped item.
    const std::string mapped =
        "#22=IFCMAPPEDITEM(#40,#45);\n#40=IFCREPRESENTATIONMAP(#31,#42);\n"
        "#42=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#43));\n"
        "#43=IFCEXTRUDEDAREASOLID(#23,$,#26,3.);\n#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
        "#26=IFCDIRECTION((0.,0.,1.));\n"
        "#45=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#32,1.E-310,$);\n";
    // A tetrahedron whose third point lies at y = 1.E308, a finite number whose square overflows.
    // The face (1,4,2) does not touch that point, yet no triangle is expected: the item is dropped
    // whole.
    const std::string faces =
        "#22=IFCTRIANGULATEDFACESET(#27,$,$,((1,2,3),(1,3,4),(1,4,2),(2,4,3)),$);\n"
        "#27=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.E308,0.),(0.,0.,1.)));\n";
    struct Case {
        std::string solid;
        std::string diagnostic;
        std::size_t triangles;
    };
    const std::string profile_reach =
        ": profile reaches farther than 1e100 from its origin (or is not finite)";
    // 1.E154 squared is 1.E308 and still fits a double, so the first case is refused by the 1e100
    // bound and not by an overflow. The negative value shows that distance counts, not sign. The
    // negative depth is the one case that is named and still drawn, with all 12 triangles.
    const std::vector<Case> cases = {
        {replaced(triangle, "@X", "1.E154"),
         "#10: IFCARBITRARYCLOSEDPROFILEDEF #23" + profile_reach, 0},
        {replaced(triangle, "@X", "-1.E308"),
         "#10: IFCARBITRARYCLOSEDPROFILEDEF #23" + profile_reach, 0},
        {replaced(replaced(mapped, "2.,1.", "1.E300,1.E300"), "1.E-310", "1."),
         "#10: IFCRECTANGLEPROFILEDEF #23" + profile_reach, 0},
        {mapped,
         "#10: IFCMAPPEDITEM #22: IfcMappedItem's MappingTarget has a scale that is not a normal "
         "number within 1e100; the item is not drawn",
         0},
        {faces,
         "#10: IFCTRIANGULATEDFACESET #22: the item reaches farther than 1e100 from the origin, or "
         "to a point that is not a finite number; it is not drawn",
         0},
        {replaced(kBrokenFileBox, "3.)", "-3.)"),
         "#10: IFCEXTRUDEDAREASOLID #22: IfcExtrudedAreaSolid has a negative Depth; it is "
         "extruded against its ExtrudedDirection",
         12},
        {replaced(composite, "@X", "1."),
         "#10: IFCARBITRARYCLOSEDPROFILEDEF #23: IfcCompositeCurve lists one of its segments more "
         "than once, so it retraces itself",
         0},
    };
    for (const Case& c : cases) {
        const auto scene = test::read_text(broken_file_wall(placed, c.solid));
        ASSERT_TRUE(scene) << core_error_debug(scene.error());
        // Exactly one line per item: neither the thousand passes of the composite curve nor the
        // many uses of a far point may repeat the message.
        EXPECT_EQ(scene->source->geometry_diagnostics(), std::vector<std::string>{c.diagnostic});
        EXPECT_EQ(broken_file_triangles(*scene), c.triangles) << c.diagnostic;
        EXPECT_TRUE(broken_file_finite(*scene)) << c.diagnostic;
    }
}

// A polyline profile past the exact-body bound keeps its mesh, says why it has no exact body,
// and is welded and meshed in a few seconds rather than minutes.
TEST(IfcBrokenFiles, AHugePolylineProfileKeepsItsMesh) {
    QUILLMONT_NEED_SCHEMAS();
    constexpr int kPoints = 70000;
    std::string solid =
        "#22=IFCEXTRUDEDAREASOLID(#23,$,#26,3.);\n#26=IFCDIRECTION((0.,0.,1.));\n"
        "#23=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#24);\n#24=IFCPOLYLINE((";
    std::string points;
    for (int i = 0; i < kPoints; ++i) {
        // Neighbouring points lie about 9E-5 apart, and std::to_string keeps six decimals, so they
        // stay distinct after rounding. Where one coordinate hardly changes, the other still does.
        const double a = 6.283185307179586 * i / kPoints;
        // The ids run from 1000 to 70999, clear of those of the wall and the solid.
        solid += (i ? ",#" : "#") + std::to_string(1000 + i);
        points += "#" + std::to_string(1000 + i) + "=IFCCARTESIANPOINT((" +
                  std::to_string(std::cos(a)) + "," + std::to_string(std::sin(a)) + "));\n";
    }
    // Naming #1000 again closes the ring, and the point records follow the polyline that refers to
    // them.
    solid += ",#1000));\n" + points;
    const auto scene = test::read_text(
        broken_file_wall("#30=IFCLOCALPLACEMENT($,#31);\n" + kBrokenFilePlacement, solid));
    ASSERT_TRUE(scene) << core_error_debug(scene.error());
    // Two caps of kPoints - 2 triangles and two per side.
    EXPECT_EQ(broken_file_triangles(*scene), 4u * kPoints - 4u);
    EXPECT_TRUE(broken_file_lists(
        scene->source->geometry_diagnostics(),
        "#10: IFCEXTRUDEDAREASOLID #22: IfcExtrudedAreaSolid profile has too many "
        "segments for an exact body; the element has its mesh only"));
    // Every node is asked, so the exact body must be absent from the whole scene while the mesh
    // counted above is complete.
    for (std::size_t i = 0; i < scene->nodes.size(); ++i)
        EXPECT_FALSE(scene->source->brep(i).has_value());
}

}  // namespace
}  // namespace quillmont::ifc
