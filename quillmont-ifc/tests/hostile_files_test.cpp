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

const std::string kBrokenFileBox =
    "#22=IFCEXTRUDEDAREASOLID(#23,$,#26,3.);\n#23=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
    "#26=IFCDIRECTION((0.,0.,1.));\n";
const std::string kBrokenFilePlacement =
    "#31=IFCAXIS2PLACEMENT3D(#32,$,$);\n#32=IFCCARTESIANPOINT((0.,0.,0.));\n";

std::size_t broken_file_triangles(const Scene& scene) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < scene.nodes.size(); ++i)
        if (const Mesh* m = scene.source->mesh(i)) n += m->indices.size() / 3;
    return n;
}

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
        EXPECT_EQ(scene->diagnostics, std::vector<std::string>{c.warning}) << c.placement;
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
    if (!in) GTEST_SKIP() << "no " << path;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    struct Case {
        std::string record;
        std::string warning;
        std::string geometry;
    };
    const std::vector<Case> cases = {
        {"#1010= ", "#1000: its Representation #1010 names no instance; it has no geometry", ""},
        {"#1020= ",
         "#1000: its representation #1020 names no instance; that representation is left out", ""},
        {"#1021= ", "#1020: its item #1021 names no instance; that item is left out",
         "#1000: #1021: dangling reference: no such instance"},
    };
    for (const Case& c : cases) {
        const std::size_t at = text.find(c.record);
        ASSERT_NE(at, std::string::npos) << c.record;
        const std::size_t end = text.find(";\n", at);
        const std::string cut = text.substr(0, at) + text.substr(end + 2);
        const auto scene = test::read_text(cut);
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
        const double a = 6.283185307179586 * i / kPoints;
        solid += (i ? ",#" : "#") + std::to_string(1000 + i);
        points += "#" + std::to_string(1000 + i) + "=IFCCARTESIANPOINT((" +
                  std::to_string(std::cos(a)) + "," + std::to_string(std::sin(a)) + "));\n";
    }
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
    for (std::size_t i = 0; i < scene->nodes.size(); ++i)
        EXPECT_FALSE(scene->source->brep(i).has_value());
}

}  // namespace
}  // namespace quillmont::ifc
