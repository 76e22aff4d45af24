#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-csg/primitives.hpp"
#include "quillmont-ifc/geometry/ifc_booleans.hpp"
#include "quillmont-ifc/geometry/item_dispatch.hpp"
#include "quillmont-ifc/geometry_assembly.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"
#include "quillmont/mesh_weld.hpp"

namespace quillmont::ifc {
namespace {

Mesh box_mesh(const Vec3& corner, const Vec3& size) {
    return csg::csg_box(csg::CsgPlacement{corner}, size.x, size.y, size.z);
}

// Closed and consistently oriented once coincident points are merged exactly.
std::uint64_t open_or_misoriented_edges(const Mesh& mesh) {
    Mesh welded = mesh;
    mesh_weld(welded, 0.0);
    return mesh_is_closed_oriented(welded);
}

TEST(MeshCsgBoolean, BoxBooleansKeepClosedFormVolumesAndStayClosed) {
    // A 4 x 2 x 3 box and a 1 x 1 x 5 bar through it: the bar passes wholly through, so the
    // difference has a hole and the union sticks out on both sides.
    const Mesh host = box_mesh({0, 0, 0}, {4, 2, 3});
    const Mesh bar = box_mesh({1, 0.5, -1}, {1, 1, 5});
    struct Case {
        csg::CsgOp op;
        double volume;
    };
    for (const Case c :
         {Case{csg::CsgOp::Difference, 24.0 - 3.0}, Case{csg::CsgOp::Union, 24.0 + 2.0},
          Case{csg::CsgOp::Intersection, 3.0}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        const Mesh result = mesh_csg_boolean(host, bar, c.op);
        EXPECT_NEAR(mesh_volume(result), c.volume, 1e-6 * c.volume);
        EXPECT_EQ(open_or_misoriented_edges(result), 0u);
    }
}

TEST(MeshCsgBoolean, SpentWorkGivesNoneAndACancelSpendsIt) {
    const Mesh host = box_mesh({0, 0, 0}, {4, 2, 3});
    const Mesh bar = box_mesh({1, 0.5, -1}, {1, 1, 5});
    csg::CsgWork tiny{4, false};
    EXPECT_FALSE(mesh_csg_boolean_within(host, bar, csg::CsgOp::Difference, tiny));
    EXPECT_TRUE(tiny.spent);

    std::atomic<std::uint8_t> cancel{1};
    csg::CsgWork plenty{kMeshBooleanWork, false, &cancel};
    EXPECT_FALSE(mesh_csg_boolean_within(host, bar, csg::CsgOp::Difference, plenty));

    cancel = 0;
    csg::CsgWork again{kMeshBooleanWork, false, &cancel};
    const auto done = mesh_csg_boolean_within(host, bar, csg::CsgOp::Difference, again);
    ASSERT_TRUE(done);
    EXPECT_NEAR(mesh_volume(*done), 21.0, 21e-6);
}

// A 4 x 2 x 3 block centred on the z axis from z = 0 (#10), a 1 x 1 bar from z = -1 to 4 through
// its middle (#20), placements #90 (the origin) and #95 (z = -1), and the boolean or half space
// of each test as #1 and #30 onwards.
const std::string kOperands =
    "#10=IFCEXTRUDEDAREASOLID(#11,#90,#92,3.);\n"
    "#11=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,2.);\n"
    "#20=IFCEXTRUDEDAREASOLID(#21,#95,#92,5.);\n"
    "#21=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n"
    "#90=IFCAXIS2PLACEMENT3D(#91,$,$);\n#91=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#92=IFCDIRECTION((0.,0.,1.));\n"
    "#95=IFCAXIS2PLACEMENT3D(#96,$,$);\n#96=IFCCARTESIANPOINT((0.,0.,-1.));\n"
    "#97=IFCAXIS2PLACEMENT3D(#98,$,$);\n#98=IFCCARTESIANPOINT((0.,0.,1.));\n";

struct Converted {
    IfcItemCollector collector;
    Mesh mesh;
};

// Item #1 of the data converted alone, under the identity, as an element's only item.
Converted convert_one(const std::string& data, const IfcCurveSettings& settings = {}) {
    Converted out;
    const auto arena = test::bound(data + kOperands);
    if (!arena) return out;
    IfcItemContext context{
        std::nullopt, 1, *arena, settings, out.collector, 0, {}, {}, std::vector<BrepPiece>{}};
    convert_ifc_item(context, 1, Transform::identity());
    out.collector.brep_pieces = std::move(context.brep_pieces);
    out.mesh = mesh_collector(out.collector);
    return out;
}

std::string warning_texts(const IfcItemCollector& c) {
    std::string out;
    for (const IfcItemWarning& w : c.warnings)
        out += "#" + std::to_string(w.instance) + " " + w.type_name + ": " +
               std::string(w.message) + "\n";
    return out;
}

TEST(IfcBooleanResults, MeshesMeetClosedFormVolumesAndStayClosed) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        std::string data;
        double volume;
    };
    const std::vector<Case> cases = {
        {"#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#20);\n", 21.0},
        {"#1=IFCBOOLEANRESULT(.union.,#10,#20);\n", 26.0},
        {"#1=IFCBOOLEANRESULT(.INTERSECTION.,#10,#20);\n", 3.0},
        // Agreement false: the plane's normal points into the removed material.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCHALFSPACESOLID(#31,.F.);\n#31=IFCPLANE(#97);\n",
         8.0},
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCHALFSPACESOLID(#31,.T.);\n#31=IFCPLANE(#97);\n",
         16.0},
        // The boxed form's box is ignored.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCBOXEDHALFSPACE(#31,.T.,#33);\n#31=IFCPLANE(#97);\n"
         "#33=IFCBOUNDINGBOX(#91,0.1,0.1,0.1);\n",
         16.0},
        // Bounded by the square x in [0, 3], y in [-2, 2] (repeated end point): only x > 0 of
        // the block loses its top 2 units.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCPOLYGONALBOUNDEDHALFSPACE(#31,.F.,#90,#34);\n#31=IFCPLANE(#97);\n"
         "#34=IFCPOLYLINE((#35,#36,#37,#38,#35));\n#35=IFCCARTESIANPOINT((0.,-2.));\n"
         "#36=IFCCARTESIANPOINT((3.,-2.));\n#37=IFCCARTESIANPOINT((3.,2.));\n"
         "#38=IFCCARTESIANPOINT((0.,2.));\n",
         16.0},
        // Nested: the bar cut from the block, then the top above z = 1 clipped off.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#2,#30);\n"
         "#2=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#20);\n"
         "#30=IFCHALFSPACESOLID(#31,.F.);\n#31=IFCPLANE(#97);\n",
         7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const Converted r = convert_one(c.data);
        EXPECT_EQ(warning_texts(r.collector), "");
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 1e-6 * c.volume);
        EXPECT_EQ(open_or_misoriented_edges(r.mesh), 0u);
    }
}

}  // namespace
}  // namespace quillmont::ifc
