#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-csg/primitives.hpp"
#include "quillmont-ifc/geometry/boolean_results.hpp"
#include "quillmont-ifc/geometry/element_bodies.hpp"
#include "quillmont-ifc/geometry/half_spaces.hpp"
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

TEST(MeshCsgBoolean, ACutterOfShellsThatOverlapCutsAsTheirUnion) {
    // One mesh of a unit cube and a block beside it whose face towards the cube leans by 1e-3,
    // so that the two overlap in a wedge 5e-4 thick along y = 0: its surface crosses itself,
    // and the tree of it alone took cells of the block beside the wedge as outside. A bar
    // through both along y = 0.1 to 0.4 keeps only what lies above them.
    Mesh cutter = box_mesh({0, 0, 0}, {1, 1, 1});
    const double lean = 1e-3;
    const std::vector<Vec3> block{
        {1 - 0.5 * lean, 0, 0.25}, {2, 0, 0.25}, {2, 1, 0.25}, {1 + 0.5 * lean, 1, 0.25},
        {1 - 0.5 * lean, 0, 0.75}, {2, 0, 0.75}, {2, 1, 0.75}, {1 + 0.5 * lean, 1, 0.75}};
    const std::uint32_t first = static_cast<std::uint32_t>(cutter.positions.size());
    cutter.positions.insert(cutter.positions.end(), block.begin(), block.end());
    for (const auto& quad : {std::array<std::uint32_t, 4>{0, 3, 2, 1},
                             {4, 5, 6, 7},
                             {0, 1, 5, 4},
                             {1, 2, 6, 5},
                             {2, 3, 7, 6},
                             {3, 0, 4, 7}}) {
        for (const std::uint32_t i : {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]})
            cutter.indices.push_back(first + i);
    }
    cutter.normals.clear();
    cutter.uvs.clear();
    cutter.colors.clear();
    const Mesh bar = box_mesh({0.5, 0.1, 0.3}, {1, 0.3, 0.9});
    const Mesh result = mesh_csg_boolean(bar, cutter, csg::CsgOp::Difference);
    // Above the cube from z = 1 and above the block from z = 0.75, each half a unit long.
    EXPECT_NEAR(mesh_volume(result), 0.5 * 0.3 * 0.2 + 0.5 * 0.3 * 0.45, 1e-9);
    EXPECT_EQ(open_or_misoriented_edges(result), 0u);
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

struct ConvertedBoolean {
    IfcItemCollector collector;
    Mesh mesh;
};

// Item #1 of the data converted alone, under the identity, as an element's only item.
ConvertedBoolean convert_with_operands(const std::string& data,
                                       const IfcCurveSettings& settings = {}) {
    ConvertedBoolean out;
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

double bodies_volume(const std::vector<TrimmedBrep>& bodies) {
    double v = 0.0;
    for (const TrimmedBrep& b : bodies)
        v += mesh_volume(mesh_brep_default_filler(b, 1e-4, 0.0).mesh);
    return v;
}

TEST(IfcBooleanResults, MeshesMeetClosedFormVolumesAndStayClosed) {
    QUILLMONT_NEED_SCHEMAS();
    // The kernel's evaluation of reader bodies is slow under the sanitizers: a few cases check
    // that the exact pieces make the same solid.
    struct Case {
        std::string data;
        double volume;
        bool exact = false;
    };
    const std::vector<Case> cases = {
        {"#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#20);\n", 21.0, true},
        {"#1=IFCBOOLEANRESULT(.union.,#10,#20);\n", 26.0},
        // No operator is a difference.
        {"#1=IFCBOOLEANRESULT($,#10,#20);\n", 21.0},
        {"#1=IFCBOOLEANRESULT(.INTERSECTION.,#10,#20);\n", 3.0},
        // Agreement false: the plane's normal points into the removed material.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCHALFSPACESOLID(#31,.F.);\n#31=IFCPLANE(#97);\n",
         8.0, true},
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCHALFSPACESOLID(#31,.T.);\n#31=IFCPLANE(#97);\n",
         16.0},
        // Clipped exactly at its bottom face: nothing goes, and no cap doubles the face.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
         "#30=IFCHALFSPACESOLID(#31,.T.);\n#31=IFCPLANE(#90);\n",
         24.0},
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
         16.0, true},
        // A closed shell of two opposite triangles has no volume to take away; the BSP tree of
        // such a sliver would eat into the block.
        {"#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#60);\n#60=IFCFACETEDBREP(#61);\n"
         "#61=IFCCLOSEDSHELL((#62,#63));\n#62=IFCFACE((#64));\n#63=IFCFACE((#65));\n"
         "#64=IFCFACEOUTERBOUND(#66,.T.);\n#65=IFCFACEOUTERBOUND(#67,.T.);\n"
         "#66=IFCPOLYLOOP((#68,#69,#70));\n#67=IFCPOLYLOOP((#70,#69,#68));\n"
         "#68=IFCCARTESIANPOINT((0.,0.,1.));\n#69=IFCCARTESIANPOINT((1.,0.,1.));\n"
         "#70=IFCCARTESIANPOINT((0.,0.5,1.));\n",
         24.0},
        // Nested: the bar cut from the block, then the top above z = 1 clipped off.
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#2,#30);\n"
         "#2=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#20);\n"
         "#30=IFCHALFSPACESOLID(#31,.F.);\n#31=IFCPLANE(#97);\n",
         7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const ConvertedBoolean r = convert_with_operands(c.data);
        EXPECT_EQ(warning_texts(r.collector), "");
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 1e-6 * c.volume);
        EXPECT_EQ(open_or_misoriented_edges(r.mesh), 0u);
        ASSERT_TRUE(r.collector.brep_pieces);
        if (!c.exact) continue;
        const auto bodies = evaluate_brep_boolean_tree(*r.collector.brep_pieces);
        ASSERT_TRUE(bodies) << bodies.error().reason;
        EXPECT_NEAR(bodies_volume(*bodies), c.volume, 1e-6 * c.volume);
        for (const TrimmedBrep& b : *bodies) EXPECT_EQ(brep_manifold_counts(b).open_edges, 0u);
    }
}

TrimmedBrep cuboid_at(const Vec3& corner, const Vec3& size) {
    auto box = anvilcrest::build_cuboid(size.x, size.y, size.z);
    EXPECT_TRUE(box);
    // The kernel's cuboid is centred on the origin.
    auto moved = anvilcrest::translate_solid(*box, corner + size * 0.5);
    EXPECT_TRUE(moved);
    return std::move(*moved);
}

TrimmedBrep cylinder_at(const Vec3& base, double r, double h) {
    auto c = anvilcrest::build_cylinder(r, h);
    EXPECT_TRUE(c);
    auto moved = anvilcrest::translate_solid(*c, base);
    EXPECT_TRUE(moved);
    return std::move(*moved);
}

BrepPiece body_node(TrimmedBrep body) {
    BrepPiece p;
    p.body = std::move(body);
    return p;
}

BrepPiece operation(std::vector<BrepPiece> left, std::vector<BrepPiece> right, std::uint8_t op) {
    BrepPiece p;
    p.boolean = true;
    p.op = op;
    p.first = std::move(left);
    p.second = std::move(right);
    return p;
}

std::vector<BrepPiece> nodes_of(BrepPiece a) {
    std::vector<BrepPiece> v;
    v.push_back(std::move(a));
    return v;
}

std::vector<BrepPiece> nodes_of(BrepPiece a, BrepPiece b) {
    std::vector<BrepPiece> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
}

TEST(BrepBooleanTree, OperationsEvaluateToTheirBodies) {
    // A unit cube minus a cylinder through it: one body with a round hole.
    {
        const auto tree =
            nodes_of(operation(nodes_of(body_node(cuboid_at({0, 0, 0}, {1, 1, 1}))),
                               nodes_of(body_node(cylinder_at({0.5, 0.5, -1}, 0.25, 3))), 2));
        const auto bodies = evaluate_brep_boolean_tree(tree);
        ASSERT_TRUE(bodies) << bodies.error().reason;
        ASSERT_EQ(bodies->size(), 1u);
        EXPECT_NEAR(bodies_volume(*bodies), 1.0 - 3.141592653589793 * 0.0625, 2e-3);
        EXPECT_EQ(brep_manifold_counts(bodies->front()).open_edges, 0u);
    }
    // A cutter that encloses its host removes it: no body, and no failure.
    {
        const auto tree =
            nodes_of(operation(nodes_of(body_node(cuboid_at({0, 0, 0}, {1, 1, 1}))),
                               nodes_of(body_node(cuboid_at({-1, -1, -1}, {3, 3, 3}))), 2));
        const auto bodies = evaluate_brep_boolean_tree(tree);
        ASSERT_TRUE(bodies) << bodies.error().reason;
        EXPECT_TRUE(bodies->empty());
    }
    // Two hosts side by side, two cutters: each cutter bites every host that is left.
    {
        const auto tree =
            nodes_of(operation(nodes_of(body_node(cuboid_at({0, 0, 0}, {1, 1, 1})),
                                        body_node(cuboid_at({2, 0, 0}, {1, 1, 1}))),
                               nodes_of(body_node(cuboid_at({-1, -1, 0.5}, {5, 3, 1})),
                                        body_node(cuboid_at({0.5, -1, -1}, {2, 3, 3}))),
                               2));
        const auto bodies = evaluate_brep_boolean_tree(tree);
        ASSERT_TRUE(bodies) << bodies.error().reason;
        ASSERT_EQ(bodies->size(), 2u);
        // Each host keeps its lower half, and the bar takes the inner half of that.
        EXPECT_NEAR(bodies_volume(*bodies), 0.25 + 0.25, 1e-6);
    }
    // Union and intersection with one body a side; bodies beside an operation pass through.
    for (const auto& [op, volume] : {std::pair<std::uint8_t, double>{0, 1.875}, {1, 0.125}}) {
        const auto tree =
            nodes_of(operation(nodes_of(body_node(cuboid_at({0, 0, 0}, {1, 1, 1}))),
                               nodes_of(body_node(cuboid_at({0.5, 0.5, 0.5}, {1, 1, 1}))), op),
                     body_node(cuboid_at({5, 0, 0}, {1, 1, 1})));
        const auto bodies = evaluate_brep_boolean_tree(tree);
        ASSERT_TRUE(bodies) << bodies.error().reason;
        ASSERT_EQ(bodies->size(), 2u);
        EXPECT_NEAR(bodies_volume(*bodies), volume + 1.0, 1e-6) << int(op);
    }
}

TEST(BrepBooleanTree, RefusalsFailTheWholeEvaluation) {
    // A union whose left side evaluates to two bodies is refused, not folded.
    const auto two_left =
        nodes_of(operation(nodes_of(body_node(cuboid_at({0, 0, 0}, {1, 1, 1})),
                                    body_node(cuboid_at({2, 0, 0}, {1, 1, 1}))),
                           nodes_of(body_node(cuboid_at({0.5, 0, 0}, {2, 1, 1}))), 0));
    EXPECT_FALSE(evaluate_brep_boolean_tree(two_left));

    // The host's cancel flag stops the kernel.
    const auto cut =
        nodes_of(operation(nodes_of(body_node(cuboid_at({0, 0, 0}, {1, 1, 1}))),
                           nodes_of(body_node(cuboid_at({0.5, 0.5, 0.5}, {1, 1, 1}))), 2));
    std::atomic<std::uint8_t> cancel{1};
    EXPECT_FALSE(evaluate_brep_boolean_tree(cut, &cancel));
    cancel = 0;
    EXPECT_TRUE(evaluate_brep_boolean_tree(cut, &cancel));
}

TEST(BrepBooleanTree, ARefusedCutPrintsTheVoiddbgLineOnlyWhenAsked) {
    // A host with a face missing is no solid the kernel will cut.
    TrimmedBrep open = cuboid_at({0, 0, 0}, {1, 1, 1});
    open.faces.pop_back();
    std::vector<TrimmedBrep> hosts;
    hosts.push_back(trimmed_brep_clone(open));
    std::vector<TrimmedBrep> cutters;
    cutters.push_back(cuboid_at({0.5, 0.5, 0.5}, {1, 1, 1}));

    unsetenv("QUILLMONT_VOIDDBG");
    testing::internal::CaptureStderr();
    const auto quiet = cut_bodies(std::move(hosts), cutters);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(quiet);

    setenv("QUILLMONT_VOIDDBG", "1", 1);
    hosts.clear();
    hosts.push_back(trimmed_brep_clone(open));
    testing::internal::CaptureStderr();
    const auto loud = cut_bodies(std::move(hosts), cutters);
    const std::string line = testing::internal::GetCapturedStderr();
    unsetenv("QUILLMONT_VOIDDBG");
    ASSERT_FALSE(loud);
    EXPECT_EQ(line, "[voiddbg] cut refused: " + loud.error().reason +
                        " (solid 5 faces, cutter 6 faces)\n");
}

TEST(BrepBooleanTolerance, PlanarPairsAreFinerThanCurvedOnes) {
    // a spans a box with diagonal 10 (a 10 / sqrt(3) cube).
    const double side = 10.0 / std::sqrt(3.0);
    const TrimmedBrep a = cuboid_at({0, 0, 0}, {side, side, side});
    EXPECT_NEAR(brep_boolean_tolerance(a, cuboid_at({1, 1, 1}, {1, 1, 1})), 1e-4, 1e-12);
    // A cylinder at least as large as a: a's size over 217.
    EXPECT_NEAR(brep_boolean_tolerance(a, cylinder_at({0, 0, -5}, 8.0, 20.0)), 10.0 / 217.0, 1e-9);
    // A small round opening is meshed at its own size, not the host's.
    const TrimmedBrep hole = cylinder_at({1, 1, -1}, 0.1, 8.0);
    EXPECT_LT(brep_boolean_tolerance(a, hole), 10.0 / 217.0);
    EXPECT_NEAR(brep_boolean_tolerance(a, hole), brep_boolean_tolerance(hole, a), 1e-15);
    // No points at all: the floor.
    EXPECT_EQ(brep_boolean_tolerance(trimmed_brep_new(), trimmed_brep_new()), 1e-9);
}

void expect_box(const TrimmedBrep& body, const Vec3& lo, const Vec3& hi) {
    Vec3 blo{INFINITY, INFINITY, INFINITY};
    Vec3 bhi = -blo;
    for (const auto& list : body.point_lists) {
        for (const Vec3& p : list) {
            blo = {std::fmin(blo.x, p.x), std::fmin(blo.y, p.y), std::fmin(blo.z, p.z)};
            bhi = {std::fmax(bhi.x, p.x), std::fmax(bhi.y, p.y), std::fmax(bhi.z, p.z)};
        }
    }
    EXPECT_LT(length(blo - lo), 1e-12) << blo.x << " " << blo.y << " " << blo.z;
    EXPECT_LT(length(bhi - hi), 1e-12) << bhi.x << " " << bhi.y << " " << bhi.z;
}

TEST(HalfSpaceDifferencePiece, TheCutterCoversWhatLiesInTheHalfSpace) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = test::bound(
        "#30=IFCHALFSPACESOLID(#31,.F.);\n#31=IFCPLANE(#97);\n"
        "#40=IFCPOLYGONALBOUNDEDHALFSPACE(#31,.F.,#90,#44);\n"
        "#44=IFCPOLYLINE((#45,#46,#45));\n#45=IFCCARTESIANPOINT((0.,0.));\n"
        "#46=IFCCARTESIANPOINT((1.,0.));\n" +
        kOperands);
    ASSERT_TRUE(arena);
    IfcCurveSettings settings;
    IfcItemCollector collector;
    const IfcItemContext context{
        std::nullopt, 1, *arena, settings, collector, 0, {}, {}, std::vector<BrepPiece>{}};
    const EntityRef plain = *step::arena_resolve_id(*arena, 30);
    const EntityRef bounded = *step::arena_resolve_id(*arena, 40);
    const auto cube = [] {
        std::vector<BrepPiece> v;
        v.push_back(body_node(cuboid_at({0, 0, 0}, {1, 1, 1})));
        return std::optional(std::move(v));
    };
    const Transform id = Transform::identity();

    // Through the middle of the unit cube: the half size is 0.5 + the margin 0.01, and the box
    // reaches 0.51 above the plane.
    const auto cut =
        half_space_difference_piece(cube(), {{0.5, 0.5, 0.5}, {0, 0, 1}}, plain, context, id);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->boolean);
    EXPECT_EQ(cut->op, 2);
    ASSERT_EQ(cut->first.size(), 1u);
    ASSERT_EQ(cut->second.size(), 1u);
    EXPECT_FALSE(cut->second[0].boolean);
    expect_box(cut->second[0].body, {-0.01, -0.01, 0.5}, {1.01, 1.01, 1.01});

    // Nothing of the cube in the half space, or no normal: nothing is removed.
    for (const HalfSpacePlane plane :
         {HalfSpacePlane{{0, 0, 2}, {0, 0, 1}}, HalfSpacePlane{{0.5, 0.5, 0.5}, {0, 0, 0}}}) {
        const auto kept = half_space_difference_piece(cube(), plane, plain, context, id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->op, 2);
        EXPECT_EQ(kept->first.size(), 1u);
        EXPECT_TRUE(kept->second.empty());
    }

    // The prism spans the box along the boundary's axis with a margin of 0.01 when every extent
    // is below 1.
    const auto arena2 = test::bound(
        "#40=IFCPOLYGONALBOUNDEDHALFSPACE(#31,.F.,#90,#44);\n#31=IFCPLANE(#97);\n"
        "#44=IFCPOLYLINE((#45,#46,#47,#45));\n#45=IFCCARTESIANPOINT((0.,0.));\n"
        "#46=IFCCARTESIANPOINT((1.,0.));\n#47=IFCCARTESIANPOINT((0.,1.));\n" +
        kOperands);
    ASSERT_TRUE(arena2);
    const auto prism =
        bounded_half_space_prism(*arena2, settings, *step::arena_resolve_id(*arena2, 40), id,
                                 {0.1, 0.1, 0.2}, {0.5, 0.4, 0.7});
    ASSERT_TRUE(prism);
    EXPECT_NEAR(prism->frame.origin.z, 0.19, 1e-15);
    EXPECT_NEAR(prism->vector.z, 0.52, 1e-15);
    EXPECT_EQ(prism->outer.size(), 3u);

    // No first operand, or a bounded half space whose boundary has two distinct points: none.
    EXPECT_FALSE(half_space_difference_piece(std::nullopt, {{0.5, 0.5, 0.5}, {0, 0, 1}}, plain,
                                             context, id));
    EXPECT_FALSE(
        half_space_difference_piece(cube(), {{0.5, 0.5, 0.5}, {0, 0, 1}}, bounded, context, id));
}

TEST(IfcBooleanResults, RefusalsWarnOnTheItemAndAddNothing) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        std::string data;
        std::string warnings;
    };
    const std::vector<Case> cases = {
        {"#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,$);\n",
         "#1 IFCBOOLEANRESULT: IfcBooleanResult is missing an operand\n"},
        {"#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#777);\n",
         "#1 IFCBOOLEANRESULT: IfcBooleanResult SecondOperand is dangling\n"},
        {"#1=IFCBOOLEANRESULT(.UNION.,#10,#30);\n#30=IFCBOXEDHALFSPACE(#31,.T.,$);\n"
         "#31=IFCPLANE(#97);\n",
         "#1 IFCBOOLEANRESULT: a half space as anything but a subtraction is not supported\n"},
        {"#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n#30=IFCHALFSPACESOLID($,.T.);\n",
         "#1 IFCBOOLEANCLIPPINGRESULT: half space has no usable base plane\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const ConvertedBoolean r = convert_with_operands(c.data);
        EXPECT_EQ(warning_texts(r.collector), c.warnings);
        EXPECT_TRUE(r.mesh.indices.empty());
    }
}

TEST(IfcBooleanResults, EmptyOperandsAndUnreadableBoundaries) {
    QUILLMONT_NEED_SCHEMAS();
    // #50 is an extrusion with no depth: it warns and gives no mesh.
    const std::string empty = "#50=IFCEXTRUDEDAREASOLID(#11,#90,#92,0.);\n";
    // A union with an empty first operand shows the second and keeps no exact geometry.
    {
        const ConvertedBoolean r =
            convert_with_operands("#1=IFCBOOLEANRESULT(.UNION.,#50,#20);\n" + empty);
        EXPECT_NEAR(mesh_volume(r.mesh), 5.0, 1e-9);
        EXPECT_FALSE(r.collector.brep_pieces);
    }
    // An intersection with an empty second operand adds nothing.
    {
        const ConvertedBoolean r =
            convert_with_operands("#1=IFCBOOLEANRESULT(.INTERSECTION.,#10,#50);\n" + empty);
        EXPECT_TRUE(r.mesh.indices.empty());
        EXPECT_FALSE(r.collector.brep_pieces);
    }
    // A bounded half space whose boundary has two distinct points clips by its plane alone,
    // and says so on the half space.
    {
        const ConvertedBoolean r = convert_with_operands(
            "#1=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#10,#30);\n"
            "#30=IFCPOLYGONALBOUNDEDHALFSPACE(#31,.F.,#90,#34);\n#31=IFCPLANE(#97);\n"
            "#34=IFCPOLYLINE((#35,#36));\n#35=IFCCARTESIANPOINT((0.,-2.));\n"
            "#36=IFCCARTESIANPOINT((3.,-2.));\n");
        EXPECT_EQ(warning_texts(r.collector),
                  "#30 IFCPOLYGONALBOUNDEDHALFSPACE: clipped by the base plane only: "
                  "IfcPolygonalBoundedHalfSpace's lateral polygon boundary could not be read, "
                  "which over-clips when the polygon does not extend past the element\n");
        EXPECT_NEAR(mesh_volume(r.mesh), 8.0, 1e-6);
        EXPECT_FALSE(r.collector.brep_pieces);
    }
}

TEST(IfcBooleanResults, HostileTreesAreBounded) {
    QUILLMONT_NEED_SCHEMAS();
    // A boolean that holds itself stops at the nesting limit.
    {
        const ConvertedBoolean r =
            convert_with_operands("#1=IFCBOOLEANRESULT(.DIFFERENCE.,#1,#20);\n");
        ASSERT_FALSE(r.collector.warnings.empty());
        EXPECT_EQ(r.collector.warnings.front().message, "boolean operands nested too deeply");
        EXPECT_TRUE(r.mesh.indices.empty());
    }
    // Forty levels that each use the level below twice would expand to 2^40 operands.
    {
        std::string data;
        for (int i = 1; i <= 40; ++i) {
            const std::string below = i == 40 ? "#10" : "#" + std::to_string(100 + i);
            data += (i == 1 ? std::string("#1") : "#" + std::to_string(99 + i)) +
                    "=IFCBOOLEANRESULT(.UNION.," + below + "," + below + ");\n";
        }
        const ConvertedBoolean r = convert_with_operands(data);
        bool capped = false;
        for (const IfcItemWarning& w : r.collector.warnings)
            capped = capped || w.message.starts_with("boolean operands past the limit");
        EXPECT_TRUE(capped);
    }
    // An element whose booleans need more work than it may spend shows the first operand of a
    // difference uncut, says so, and keeps no exact geometry.
    {
        const auto arena = test::bound("#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#20);\n" + kOperands);
        ASSERT_TRUE(arena);
        IfcCurveSettings settings;
        IfcItemCollector collector;
        IfcItemContext context{
            std::nullopt, 1, *arena, settings, collector, 0, {}, {}, std::vector<BrepPiece>{}};
        IfcBooleanBudget budget;
        budget.mesh_work.remaining = 10;
        context.boolean_budget = &budget;
        convert_ifc_item(context, 1, Transform::identity());
        EXPECT_EQ(warning_texts(collector),
                  "#1 IFCBOOLEANRESULT: mesh boolean skipped: its operands need more work than "
                  "one element may spend; a union shows both operands, a difference its first "
                  "operand uncut, an intersection nothing\n");
        EXPECT_NEAR(mesh_volume(mesh_collector(collector)), 24.0, 1e-9);
        EXPECT_FALSE(context.brep_pieces);
    }
    // A cancelled open stops the mesh boolean at once; the element keeps its first operand.
    {
        std::atomic<std::uint8_t> cancel{1};
        IfcCurveSettings settings;
        settings.cancel = &cancel;
        const ConvertedBoolean r =
            convert_with_operands("#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#20);\n", settings);
        EXPECT_EQ(warning_texts(r.collector),
                  "#1 IFCBOOLEANRESULT: mesh boolean stopped: the open was cancelled\n");
        EXPECT_NEAR(mesh_volume(r.mesh), 24.0, 1e-9);
        EXPECT_FALSE(r.collector.brep_pieces);
    }
}

// The first faces of the cube [0.5, 1.5]^3 as #60, six of them closing it.
std::string cube_shell(int faces) {
    const char* loops[6] = {"#61,#64,#63,#62", "#65,#66,#67,#68", "#61,#62,#66,#65",
                            "#62,#63,#67,#66", "#63,#64,#68,#67", "#64,#61,#65,#68"};
    std::string shell;
    for (int k = 0; k < faces; ++k) shell += (k ? ",#" : "#") + std::to_string(70 + k);
    std::string s =
        "#60=IFCFACETEDBREP(#69);\n#69=IFCCLOSEDSHELL((" + shell +
        "));\n"
        "#61=IFCCARTESIANPOINT((0.5,0.5,0.5));\n#62=IFCCARTESIANPOINT((1.5,0.5,0.5));\n"
        "#63=IFCCARTESIANPOINT((1.5,1.5,0.5));\n#64=IFCCARTESIANPOINT((0.5,1.5,0.5));\n"
        "#65=IFCCARTESIANPOINT((0.5,0.5,1.5));\n#66=IFCCARTESIANPOINT((1.5,0.5,1.5));\n"
        "#67=IFCCARTESIANPOINT((1.5,1.5,1.5));\n#68=IFCCARTESIANPOINT((0.5,1.5,1.5));\n";
    for (int k = 0; k < faces; ++k) {
        s += "#" + std::to_string(70 + k) + "=IFCFACE((#" + std::to_string(76 + k) + "));\n#" +
             std::to_string(76 + k) + "=IFCFACEOUTERBOUND(#" + std::to_string(82 + k) +
             ",.T.);\n#" + std::to_string(82 + k) + "=IFCPOLYLOOP((" + loops[k] + "));\n";
    }
    return s;
}

// Five faces: a shell the mesh boolean takes and the kernel refuses.
std::string open_cube() {
    return cube_shell(5);
}

TEST(IfcBooleanResults, ReaderBodiesAreClosedOperandsOfTheKernel) {
    QUILLMONT_NEED_SCHEMAS();
    // Extrusions and faceted shells share their edges, so the exact level cuts them without
    // falling back to the mesh.
    struct Case {
        const char* name;
        std::string data;
        double volume;
    };
    const std::string wall =
        "#40=IFCEXTRUDEDAREASOLID(#41,#90,#92,3.);\n"
        "#41=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4.,0.2);\n"
        "#50=IFCEXTRUDEDAREASOLID(#51,#52,#92,2.);\n"
        "#51=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,1.,1.);\n"
        "#52=IFCAXIS2PLACEMENT3D(#53,$,$);\n#53=IFCCARTESIANPOINT((0.,0.,0.5));\n";
    const std::vector<Case> cases = {
        {"wall minus an opening through it", "#1=IFCBOOLEANRESULT(.DIFFERENCE.,#40,#50);\n" + wall,
         2.4 - 0.4},
        // The cube reaches 0.5 past the block's side at y = 1.
        {"block minus a faceted cube",
         "#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#60);\n" + cube_shell(6), 24.0 - 0.5},
        {"faceted cube minus a block",
         "#1=IFCBOOLEANRESULT(.DIFFERENCE.,#60,#10);\n" + cube_shell(6), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedBoolean r = convert_with_operands(c.data);
        EXPECT_EQ(warning_texts(r.collector), "");
        EXPECT_NEAR(mesh_volume(r.mesh), c.volume, 1e-6 * c.volume);
        ASSERT_TRUE(r.collector.brep_pieces);
        for (const BrepPiece& operation : *r.collector.brep_pieces) {
            for (const auto* side : {&operation.first, &operation.second}) {
                for (const BrepPiece& operand : *side) {
                    const ManifoldCounts census = brep_manifold_counts(operand.body);
                    EXPECT_EQ(census.open_edges, 0u);
                    EXPECT_EQ(census.edges, 12u);
                }
            }
        }
        const auto bodies = evaluate_brep_boolean_tree(*r.collector.brep_pieces);
        ASSERT_TRUE(bodies) << bodies.error().reason;
        EXPECT_NEAR(bodies_volume(*bodies), c.volume, 1e-6 * c.volume);
        for (const TrimmedBrep& b : *bodies) EXPECT_EQ(brep_manifold_counts(b).open_edges, 0u);
    }
}

TEST(IfcBooleanResults, AFailedExactBooleanLeavesTheMeshAndSaysWhy) {
    QUILLMONT_NEED_SCHEMAS();
    const std::string text = test::ifc_file(
        "#100=IFCBUILDINGELEMENTPROXY('0x',$,'Box',$,$,$,#101,$,$);\n"
        "#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#102));\n"
        "#102=IFCSHAPEREPRESENTATION($,'Body','CSG',(#1));\n"
        "#1=IFCBOOLEANRESULT(.DIFFERENCE.,#10,#60);\n" +
        open_cube() + kOperands);
    const ReadResult scene = test::read_text(text);
    ASSERT_TRUE(scene);
    std::optional<std::uint64_t> node;
    for (const SceneNode& n : scene->nodes) {
        if (n.has_geometry) node = n.index;
    }
    ASSERT_TRUE(node);
    EXPECT_FALSE(scene->source->brep(*node));
    const Mesh* mesh = scene->source->mesh(*node);
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->indices.empty());
    const auto failed = [&] {
        std::vector<std::string> lines;
        for (const std::string& d : scene->source->geometry_diagnostics()) {
            if (d.starts_with("#100: its exact boolean failed, so it has its mesh only: "))
                lines.push_back(d);
        }
        return lines;
    };
    EXPECT_EQ(failed().size(), 1u);
    // Asking again evaluates again but says it once.
    scene->source->surfaces(*node);
    EXPECT_EQ(failed().size(), 1u);
}

}  // namespace
}  // namespace quillmont::ifc
