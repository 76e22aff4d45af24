#include "quillmont-step-ap/csg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quillmont-step-resources/units.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"
#include "step_text.hpp"

namespace quillmont::step {
namespace {

using test::bound_file;
using test::entity;

// Placements and a 10 mm cube #20 at the origin that the trees below combine.
const std::string kCsgBase =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=DIRECTION('',(0.,0.,1.));\n"
    "#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
    "#5=CARTESIAN_POINT('',(5.,5.,0.));\n"
    "#6=AXIS1_PLACEMENT('',#5,#2);\n"
    "#7=CARTESIAN_POINT('',(0.,0.,5.));\n"
    "#8=AXIS2_PLACEMENT_3D('',#7,#2,#3);\n"
    "#9=PLANE('',#8);\n"
    "#20=BLOCK('',#4,10.,10.,10.);\n"
    "#21=RIGHT_CIRCULAR_CYLINDER('',#6,10.,2.);\n";

double ngon_area(double r, int n) {
    return 0.5 * n * r * r * std::sin(2.0 * kPi / n);
}

// Volume of a closed, outward mesh; -1 when the welded mesh is open or turned inside out.
double solid_volume(Mesh m) {
    mesh_weld(m, 1e-7);
    if (mesh_is_closed_oriented(m) != 0u) return -1.0;
    return mesh_volume(m);
}

// A tree that gives no mesh says why; one that gives a mesh says nothing.
std::optional<Mesh> tree_mesh(const EntityArena& arena, std::uint64_t id, double angle = 1.0) {
    CsgSolidMesh r = csg_solid_mesh(arena, id, angle);
    EXPECT_EQ(r.diagnostic.has_value(), !r.mesh) << r.diagnostic.value_or("(no diagnostic)");
    return std::move(r.mesh);
}

TEST(StepCsg, BooleanTreesGiveClosedSolidsOfTheRightVolume) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const double hole = ngon_area(2.0, 48) * 10.0;
    struct Case {
        const char* tree;
        double volume;  // negative: no mesh
    };
    const Case cases[] = {
        {"#30=BOOLEAN_RESULT('',.DIFFERENCE.,#20,#21);\n#31=CSG_SOLID('',#30);\n", 1000.0 - hole},
        {"#30=BOOLEAN_RESULT('',.intersection.,#20,#21);\n#31=CSG_SOLID('',#30);\n", hole},
        {"#30=BOOLEAN_RESULT('',.UNION.,#20,#21);\n#31=CSG_SOLID('',#30);\n", 1000.0},
        {"#30=BOOLEAN_RESULT('',.XOR.,#20,#21);\n#31=CSG_SOLID('',#30);\n", -1.0},
        // An unreadable operand fails the whole tree.
        {"#30=BOOLEAN_RESULT('',.UNION.,#20,#99);\n#31=CSG_SOLID('',#30);\n", -1.0},
        // The half space z < 5 cut off the cube, and kept by an intersection.
        {"#30=HALF_SPACE_SOLID('',#9,.T.);\n#31=BOOLEAN_RESULT('',.DIFFERENCE.,#20,#30);\n"
         "#32=CSG_SOLID('',#31);\n",
         500.0},
        {"#30=HALF_SPACE_SOLID('',#9,.F.);\n#31=BOOLEAN_RESULT('',.INTERSECTION.,#20,#30);\n"
         "#32=CSG_SOLID('',#31);\n",
         500.0},
        // A boxed half space yields at most its enclosure.
        {"#40=CARTESIAN_POINT('',(0.,0.,0.));\n#41=BOX_DOMAIN(#40,2.,2.,8.);\n"
         "#30=BOXED_HALF_SPACE('',#9,.F.,#41);\n#31=BOOLEAN_RESULT('',.INTERSECTION.,#20,#30);\n"
         "#32=CSG_SOLID('',#31);\n",
         20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        const auto arena = bound_file(kCsgBase + c.tree);
        ASSERT_TRUE(arena);
        const std::uint64_t root =
            std::string_view(c.tree).find("#32=") != std::string_view::npos ? 32 : 31;
        const auto mesh = tree_mesh(*arena, root);
        if (c.volume < 0.0) {
            EXPECT_FALSE(mesh);
            continue;
        }
        ASSERT_TRUE(mesh);
        EXPECT_NEAR(solid_volume(*mesh), c.volume, 1e-6 * 1000.0);
    }
}

TEST(StepCsg, HalfSpacesAreSizedFromTheModelNotAFixedBox) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    // A 6 m cube in millimetres cut at half height; the half space comes first, where no
    // operand box sizes it, so it must reach past the whole cube.
    const auto arena = bound_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n"
        "#3=DIRECTION('',(1.,0.,0.));\n#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
        "#7=CARTESIAN_POINT('',(0.,0.,3000.));\n#8=AXIS2_PLACEMENT_3D('',#7,#2,#3);\n"
        "#9=PLANE('',#8);\n#20=BLOCK('',#4,6000.,6000.,6000.);\n"
        "#30=HALF_SPACE_SOLID('',#9,.F.);\n#31=BOOLEAN_RESULT('',.INTERSECTION.,#30,#20);\n"
        "#32=CSG_SOLID('',#31);\n"
        "#33=BOOLEAN_RESULT('',.DIFFERENCE.,#20,#30);\n#34=CSG_SOLID('',#33);\n");
    ASSERT_TRUE(arena);
    for (const std::uint64_t root : {32u, 34u}) {
        const auto mesh = tree_mesh(*arena, root);
        ASSERT_TRUE(mesh);
        const double v = solid_volume(*mesh);
        EXPECT_NEAR(v, 6000.0 * 6000.0 * 3000.0, 1e-6 * v) << "root #" << root;
    }
    // A half space alone is still a finite closed box around its plane.
    const auto alone = tree_mesh(*arena, 30);
    ASSERT_TRUE(alone);
    EXPECT_GT(solid_volume(*alone), 0.0);
}

TEST(StepCsg, PrimitivesPlacementsAndTheConeAngleUnit) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena = bound_file(
        test::units_context(true) + kCsgBase +
        "#40=DIRECTION('',(0.,1.,0.));\n#41=AXIS2_PLACEMENT_3D('',#1,#2,#40);\n"
        "#42=BLOCK('',#41,4.,2.,1.);\n"
        "#43=AXIS1_PLACEMENT('',#1,#2);\n"
        "#44=RIGHT_CIRCULAR_CONE('',#43,4.,3.,30.);\n"
        "#45=RIGHT_ANGULAR_WEDGE('',#4,4.,2.,3.,$);\n"
        "#46=SPHERE('',2.,#1);\n"
        "#47=TORUS('',#43,5.,1.);\n"
        "#48=AXIS2_PLACEMENT_3D('',#5,#2,#40);\n#49=RIGHT_CIRCULAR_CYLINDER('',#48,10.,2.);\n"
        "#50=LINE('',#1,$);\n");
    ASSERT_TRUE(arena);
    // The block turned by its reference direction: 4 along y, 2 along -x.
    const auto block = csg_primitive_mesh(entity(*arena, 42), 1.0);
    ASSERT_TRUE(block);
    SceneBox box = empty_box();
    for (const Vec3& p : block->positions) box_add(box, p);
    EXPECT_NEAR(box.min.x, -2.0, 1e-12);
    EXPECT_NEAR(box.max.y, 4.0, 1e-12);

    // The semi-angle is in degrees here: 30 degrees narrows the radius 3 by 4 tan 30°.
    const double degree = file_plane_angle_factor(*arena);
    EXPECT_NEAR(degree, kPi / 180.0, 1e-12);
    const auto cone = csg_primitive_mesh(entity(*arena, 44), degree);
    ASSERT_TRUE(cone);
    const double top = 3.0 - 4.0 * std::tan(kPi / 6.0);
    const double expected = 4.0 / 3.0 *
                            (ngon_area(3.0, 48) + ngon_area(top, 48) +
                             std::sqrt(ngon_area(3.0, 48) * ngon_area(top, 48)));
    EXPECT_NEAR(solid_volume(*cone), expected, 1e-6 * expected);

    const auto wedge = csg_primitive_mesh(entity(*arena, 45), 1.0);
    ASSERT_TRUE(wedge);
    EXPECT_NEAR(solid_volume(*wedge), 0.5 * 4.0 * 3.0 * 2.0, 1e-9);
    EXPECT_TRUE(csg_primitive_mesh(entity(*arena, 46), 1.0));
    EXPECT_TRUE(csg_primitive_mesh(entity(*arena, 47), 1.0));
    // The cylinder ignores the reference direction of its placement.
    EXPECT_EQ(*csg_primitive_mesh(entity(*arena, 49), 1.0),
              *csg_primitive_mesh(entity(*arena, 21), 1.0));

    for (const std::uint64_t id : {20u, 42u, 44u, 45u, 46u, 47u, 49u})
        EXPECT_TRUE(is_csg_solid(*arena, id));
    EXPECT_FALSE(is_csg_solid(*arena, 50));
    EXPECT_FALSE(is_csg_solid(*arena, 999));
    EXPECT_FALSE(tree_mesh(*arena, 50));
}

TEST(StepCsg, ReplicasMoveTheirParentAndNeedATransform) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    const auto arena =
        bound_file(kCsgBase +
                   "#40=CARTESIAN_POINT('',(100.,0.,0.));\n"
                   "#41=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$,#40,2.,$);\n"
                   "#42=SOLID_REPLICA('',#20,#41);\n"
                   "#43=SOLID_REPLICA('',#20,$);\n"
                   "#44=BOOLEAN_RESULT('',.UNION.,#20,#42);\n#45=CSG_SOLID('',#44);\n");
    ASSERT_TRUE(arena);
    const auto moved = tree_mesh(*arena, 42);
    ASSERT_TRUE(moved);
    SceneBox box = empty_box();
    for (const Vec3& p : moved->positions) box_add(box, p);
    EXPECT_NEAR(box.min.x, 100.0, 1e-9);
    EXPECT_NEAR(box.max.x, 120.0, 1e-9);
    EXPECT_NEAR(solid_volume(*moved), 8000.0, 1e-6);
    // Without a transform the replica has no place: nothing, not the parent where it stands.
    EXPECT_FALSE(tree_mesh(*arena, 43));
    const auto both = tree_mesh(*arena, 45);
    ASSERT_TRUE(both);
    EXPECT_NEAR(solid_volume(*both), 9000.0, 1e-6);
}

// CSG_SOLID wrappers n deep above the cube.
std::string wrapped_cube(int n) {
    std::string s = kCsgBase;
    for (int k = 0; k < n; ++k) {
        const int below = k == 0 ? 20 : 1000 + k - 1;
        s += "#" + std::to_string(1000 + k) + "=CSG_SOLID(''," + "#" + std::to_string(below) +
             ");\n";
    }
    return s;
}

TEST(StepCsg, DepthLimitAndSharedOperands) {
    if (!test::have_builtin_schemas()) GTEST_SKIP() << "no built-in schemas";
    {
        // The cube 64 references below the root converts; 65 below, the tree yields nothing.
        const auto arena = bound_file(wrapped_cube(65));
        ASSERT_TRUE(arena);
        EXPECT_TRUE(tree_mesh(*arena, 1063));
        EXPECT_FALSE(tree_mesh(*arena, 1064));
    }
    {
        // Each level is the union of the level below with itself, 60 levels: 2^60 leaves
        // without sharing the converted operand.
        std::string s = kCsgBase;
        for (int k = 0; k < 60; ++k) {
            const int below = k == 0 ? 20 : 1000 + k - 1;
            s += "#" + std::to_string(1000 + k) + "=BOOLEAN_RESULT('',.UNION.,#" +
                 std::to_string(below) + ",#" + std::to_string(below) + ");\n";
        }
        s += "#2000=CSG_SOLID('',#1059);\n";
        const auto arena = bound_file(s);
        ASSERT_TRUE(arena);
        const auto mesh = tree_mesh(*arena, 2000);
        ASSERT_TRUE(mesh);
        EXPECT_NEAR(solid_volume(*mesh), 1000.0, 1e-6);
    }
    {
        // A balanced tree of 8191 distinct nodes: more than the limit, refused with a reason.
        std::string s = kCsgBase;
        const int leaves = 4096;
        for (int k = 0; k < leaves; ++k)
            s += "#" + std::to_string(10000 + k) + "=BLOCK('',#4,1.,1.,1.);\n";
        int level_start = 10000;
        int count = leaves;
        int next = 20000;
        while (count > 1) {
            const int first = next;
            for (int k = 0; k < count / 2; ++k)
                s += "#" + std::to_string(next++) + "=BOOLEAN_RESULT('',.UNION.,#" +
                     std::to_string(level_start + 2 * k) + ",#" +
                     std::to_string(level_start + 2 * k + 1) + ");\n";
            level_start = first;
            count /= 2;
        }
        const auto arena = bound_file(s);
        ASSERT_TRUE(arena);
        const CsgSolidMesh r = csg_solid_mesh(*arena, static_cast<std::uint64_t>(next - 1), 1.0);
        EXPECT_FALSE(r.mesh);
        ASSERT_TRUE(r.diagnostic);
        EXPECT_NE(r.diagnostic->find("tree nodes"), std::string::npos) << *r.diagnostic;
    }
}

}  // namespace
}  // namespace quillmont::step
