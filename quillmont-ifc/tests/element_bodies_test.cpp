// Elements' exact bodies as the scene hands them out: extrusions and faceted B-reps under
// placements that scale and mirror, merged into one body per element, and the elements whose
// items have no exact form.

#include <cmath>
#include <numbers>
#include <string>

#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"

namespace quillmont::ifc {
namespace {

// One proxy element whose body representation holds the items #1 (and #8 when given).
std::string element(const std::string& items, const std::string& data) {
    return "#100=IFCBUILDINGELEMENTPROXY('0x',$,'Box',$,$,$,#101,$,$);\n"
           "#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#102));\n"
           "#102=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" +
           items + "));\n" + data;
}

// #1 maps #7 through the operator #6.
std::string mapped(const std::string& operator_line, const std::string& inner) {
    return "#1=IFCMAPPEDITEM(#5,#6);\n#5=IFCREPRESENTATIONMAP(#90,#4);\n"
           "#4=IFCSHAPEREPRESENTATION($,'Body','Brep',(#7));\n" +
           operator_line +
           "#90=IFCAXIS2PLACEMENT3D(#91,$,$);\n#91=IFCCARTESIANPOINT((0.,0.,0.));\n" + inner;
}

std::string extrusion(int id, const std::string& profile, double depth) {
    const std::string n = std::to_string(id);
    return "#" + n + "=IFCEXTRUDEDAREASOLID(#" + std::to_string(id + 20) + ",$,#99," +
           std::to_string(depth) + ");\n#" + std::to_string(id + 20) + "=" + profile + ";\n";
}

const std::string kUp = "#99=IFCDIRECTION((0.,0.,1.));\n";

// The profile as item #id swept along an L of two legs 2 long.
std::string sweep(const std::string& profile, int id = 1) {
    return "#" + std::to_string(id) +
           "=IFCSURFACECURVESWEPTAREASOLID(#62,$,#63,$,$,#64);\n#62=" + profile +
           ";\n#63=IFCPOLYLINE((#65,#66,#67));\n#65=IFCCARTESIANPOINT((0.,0.,0.));\n"
           "#66=IFCCARTESIANPOINT((2.,0.,0.));\n#67=IFCCARTESIANPOINT((2.,2.,0.));\n"
           "#64=IFCPLANE(#68);\n#68=IFCAXIS2PLACEMENT3D(#65,$,$);\n";
}

// The unit cube as item #id, six poly loops over the points #11 to #18.
std::string cube(int id) {
    const char* loops[6] = {"#11,#14,#13,#12", "#15,#16,#17,#18", "#11,#12,#16,#15",
                            "#12,#13,#17,#16", "#13,#14,#18,#17", "#14,#11,#15,#18"};
    std::string s = "#" + std::to_string(id) +
                    "=IFCFACETEDBREP(#2);\n#2=IFCCLOSEDSHELL((#20,#21,#22,#23,#24,#25));\n"
                    "#11=IFCCARTESIANPOINT((0.,0.,0.));\n#12=IFCCARTESIANPOINT((1.,0.,0.));\n"
                    "#13=IFCCARTESIANPOINT((1.,1.,0.));\n#14=IFCCARTESIANPOINT((0.,1.,0.));\n"
                    "#15=IFCCARTESIANPOINT((0.,0.,1.));\n#16=IFCCARTESIANPOINT((1.,0.,1.));\n"
                    "#17=IFCCARTESIANPOINT((1.,1.,1.));\n#18=IFCCARTESIANPOINT((0.,1.,1.));\n";
    for (int k = 0; k < 6; ++k) {
        const std::string f = std::to_string(20 + k);
        s += "#" + f + "=IFCFACE((#" + std::to_string(30 + k) + "));\n#" + std::to_string(30 + k) +
             "=IFCFACEOUTERBOUND(#" + std::to_string(40 + k) + ",.T.);\n#" +
             std::to_string(40 + k) + "=IFCPOLYLOOP((" + loops[k] + "));\n";
    }
    return s;
}

struct Body {
    bool present = false;
    std::size_t faces = 0;
    double volume = 0.0;
    bool same_on_second_call = false;
    bool has_patches = false;
    ManifoldCounts census;
};

Body element_body(const std::string& data) {
    Body out;
    const std::string text = test::ifc_file(data);
    const ReadResult scene = test::read_text(text);
    if (!scene) {
        ADD_FAILURE() << "the file does not read";
        return out;
    }
    for (const SceneNode& n : scene->nodes) {
        if (!n.has_geometry) continue;
        const std::optional<SceneBrep> handle = scene->source->brep(n.index);
        if (!handle) return out;
        const SharedBrep body = shared_brep_of(*handle);
        if (!body) {
            ADD_FAILURE() << "the handle holds no TrimmedBrep";
            return out;
        }
        out.present = true;
        out.faces = body->faces.size();
        out.census = brep_manifold_counts(*body);
        out.volume = mesh_volume(mesh_brep_default_filler(*body, 1e-3, 0.0).mesh);
        out.same_on_second_call = scene->source->brep(n.index)->body() == handle->body();
        out.has_patches = scene->source->surfaces(n.index) != nullptr;
    }
    return out;
}

TEST(IfcElementBodies, ExactBodiesUnderTheirPlacements) {
    QUILLMONT_NEED_SCHEMAS();
    const double pi = std::numbers::pi;
    const std::string rectangle = "IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.)";
    const std::string circle = "IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.)";
    // The census: faces, edges, vertices, open edges, edges on three or more faces, pinches.
    // A closed body has every edge on two faces: the kernel's booleans take it as an operand.
    const ManifoldCounts box{6, 12, 8, 0, 0, 0};
    // Four quarter arcs: four side faces, an edge per arc on each cap, one per profile vertex
    // along the sides.
    const ManifoldCounts cylinder{6, 12, 8, 0, 0, 0};
    struct Case {
        const char* name;
        std::string data;
        std::size_t faces;
        double volume;
        ManifoldCounts census;
    };
    const Case cases[] = {
        {"box extrusion", element("#1", extrusion(1, rectangle, 3.0) + kUp), 6, 6.0, box},
        {"cylinder extrusion", element("#1", extrusion(1, circle, 2.0) + kUp), 0, 2.0 * pi,
         cylinder},
        // A ring of two circles: the hole's sides and cap edges close as the outer ones do.
        {"hollow cylinder extrusion",
         element("#1", extrusion(1, "IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,1.,0.5)", 2.0) + kUp),
         10,
         2.0 * pi * 0.75,
         {10, 24, 16, 0, 0, 0}},
        // Each box is closed; where the two overlap at their bottom corners they only touch.
        {"two extrusions merge",
         element("#1,#8", extrusion(1, rectangle, 3.0) + extrusion(8, rectangle, 1.0) + kUp),
         12,
         8.0,
         {12, 24, 12, 0, 0, 4}},
        {"faceted cube", element("#1", cube(1)), 6, 1.0, box},
        // Scale -1 mirrors: the planes' loops turn, and the faces must be turned back.
        {"mirrored cube",
         element("#1",
                 mapped("#6=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#91,-1.,$);\n", cube(7))),
         6, 1.0, box},
        {"cylinder scaled by 2",
         element("#1", mapped("#6=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#91,2.,$);\n",
                              extrusion(7, circle, 2.0) + kUp)),
         0, 16.0 * pi, cylinder},
        // Two prisms meeting on the mitre plane of the L's corner; a mirror turns the faces.
        {"rectangle swept along an L",
         element("#1", sweep("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.1)")),
         0,
         0.08,
         {10, 20, 12, 0, 0, 0}},
        {"mirrored sweep",
         element("#1", mapped("#6=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#91,-1.,$);\n",
                              sweep("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,0.1)", 7))),
         0,
         0.08,
         {10, 20, 12, 0, 0, 0}},
        {"box stretched unevenly",
         element("#1", mapped("#6=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#91,2.,$,"
                              "3.,0.5);\n",
                              extrusion(7, rectangle, 3.0) + kUp)),
         6, 18.0, box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Body b = element_body(c.data);
        ASSERT_TRUE(b.present);
        if (c.faces != 0) {
            EXPECT_EQ(b.faces, c.faces);
        }
        // Outward faces give a positive volume, also where shared edges let the mesher turn
        // faces to agree with their neighbours.
        EXPECT_NEAR(b.volume, c.volume, 0.01 * c.volume);
        EXPECT_TRUE(b.same_on_second_call);
        EXPECT_TRUE(b.has_patches);
        EXPECT_EQ(b.census, c.census);
    }
}

TEST(IfcElementBodies, ItemsWithoutAnExactFormLeaveTheElementWithoutABody) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string block =
        "#8=IFCBLOCK(#90,1.,1.,1.);\n#90=IFCAXIS2PLACEMENT3D(#91,$,$);\n"
        "#91=IFCCARTESIANPOINT((0.,0.,0.));\n";
    const std::string faces =
        "#8=IFCTRIANGULATEDFACESET(#9,$,$,((1,2,3)),$);\n"
        "#9=IFCCARTESIANPOINTLIST3D(((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));\n";
    const std::string box = extrusion(1, "IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.)", 3.0) + kUp;
    for (const std::string& other : {block, faces}) {
        SCOPED_TRACE(other.substr(0, 20));
        // After the extrusion or before it, the meshed-only item takes the body away.
        EXPECT_FALSE(element_body(element("#1,#8", box + other)).present);
        EXPECT_FALSE(element_body(element("#8,#1", box + other)).present);
    }
    // A circle is swept as a flattened ring: mesh only.
    EXPECT_FALSE(element_body(element("#1", sweep("IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.1)"))).present);
    // A cylinder stretched unevenly is no cylinder any more: mesh only.
    EXPECT_FALSE(
        element_body(
            element("#1", mapped("#6=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM("
                                 "$,$,#91,2.,$,3.,0.5);\n",
                                 extrusion(7, "IFCCIRCLEPROFILEDEF(.AREA.,$,$,1.)", 2.0) + kUp)))
            .present);
    // An item that gives nothing at all (here a curve) leaves the extrusion's body.
    const std::string curve =
        "#8=IFCPOLYLINE((#91,#92));\n#91=IFCCARTESIANPOINT((0.,0.,0.));\n"
        "#92=IFCCARTESIANPOINT((1.,0.,0.));\n";
    EXPECT_TRUE(element_body(element("#1,#8", box + curve)).present);
}

}  // namespace
}  // namespace quillmont::ifc
