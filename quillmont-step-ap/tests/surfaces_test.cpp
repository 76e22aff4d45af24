/*
 * Checks how STEP surface instances become Surface values, or a refusal with a kind and a text.
 * Each test binds a small file, picks instances by id, converts them with a Transform and reads
 * the variant alternative it expects. Accepted elementary and swept surfaces come first, then the
 * refusals as a table, then B-spline records whose knots or weights have to be filled in.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-step-ap/surfaces.hpp"
#include "quillmont/numeric.hpp"
#include "step_text.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::step;
using test::bound_file;
using test::entity;

class Surfaces : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests need no check of
        // their own.
        if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    }
};

// #4 sits at height 5 and #6 at the origin with the same axes; #7 has no location, so a surface
// placed by it has no usable position. Tests that include this text number their own instances
// from #10.
const char* kPlacements =
    "#1=CARTESIAN_POINT('',(0.,0.,5.));#2=DIRECTION('',(0.,0.,1.));#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);#5=CARTESIAN_POINT('',(0.,0.,0.));#6=AXIS2_PLACEMENT_3D('',"
    "#5,#2,#3);\n"
    "#7=AXIS2_PLACEMENT_3D('',$,$,$);\n";

// Turns a result into one comparable string, with success as its own word so that an unexpected
// conversion shows in the failure message. The error kind indexes the array, so its enumerators
// must keep the order missing, invalid, unsupported, and a further one needs an entry here.
std::string refusal(const SurfaceResult& r) {
    if (r) return "converted";
    const char* kinds[] = {"Missing ", "Invalid ", "Unsupported "};
    return kinds[static_cast<int>(r.error().kind)] + std::string(r.error().text);
}

TEST_F(Surfaces, KindsPlacedByTheTransform) {
    const auto a = bound_file(
        test::units_context(true) + kPlacements +
        "#10=PLANE('',#4);\n#11=CONICAL_SURFACE('',#6,1.,45.);\n"
        "#12=DEGENERATE_TOROIDAL_SURFACE('',#6,1.,2.,.T.);\n"
        "#13=CIRCLE('',#6,1.);#14=DIRECTION('',(1.,0.,0.));#15=AXIS1_PLACEMENT('',#1,#14);\n"
        "#16=SURFACE_OF_REVOLUTION('',#13,#15);\n"
        "#17=DIRECTION('',(0.,0.,3.));#18=VECTOR('',#17,10.);#19=SURFACE_OF_LINEAR_EXTRUSION('',#"
        "13,#18);\n"
        "#20=VECTOR('',#17,$);#21=SURFACE_OF_LINEAR_EXTRUSION('',#13,#20);\n");
    ASSERT_TRUE(a);
    const Transform shift = Transform::translation({1, 0, 0});
    auto plane = convert_step_surface(*a, entity(*a, 10), shift);
    ASSERT_TRUE(plane);
    // The origin (0,0,5) of #4 moved by (1,0,0). std::get throws if another kind of surface came
    // back, so the kind is checked too.
    EXPECT_EQ(std::get<Surface::Plane>(plane->kind).frame.origin, (Vec3{1, 0, 5}));
    // The half-angle as written, and in radians for a face.
    EXPECT_EQ(
        std::get<Surface::Cone>(convert_step_surface(*a, entity(*a, 11), {})->kind).half_angle,
        45.0);
    // A tolerance is needed because the file's degree factor has 15 significant digits: 45 times
    // 0.0174532925199433 need not equal the double for pi/4.
    EXPECT_NEAR(
        std::get<Surface::Cone>(convert_face_surface(*a, entity(*a, 11), {})->kind).half_angle,
        kPi / 4, 1e-12);
    // The degenerate torus comes back as a plain Torus, and its minor radius 2 stays the minor one
    // although the major radius is 1.
    EXPECT_EQ(
        std::get<Surface::Torus>(convert_step_surface(*a, entity(*a, 12), {})->kind).minor_radius,
        2.0);
    // The images of x, y and z, then the translation: a quarter turn about z and a move by 5 along
    // y. The axis direction (1,0,0) turns into (0,1,0) and its origin (0,0,5) becomes (0,5,5).
    const Transform quarter{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 5, 0}};
    auto revolution = convert_step_surface(*a, entity(*a, 16), quarter);
    ASSERT_TRUE(revolution);
    const auto& r = std::get<Surface::Revolution>(revolution->kind);
    EXPECT_NEAR(r.axis_direction.y, 1.0, 1e-12);
    EXPECT_EQ(r.axis_origin, (Vec3{0, 5, 5}));
    EXPECT_EQ(r.profile_params.second, test::kFullTurn);
    EXPECT_EQ(r.angles.second, test::kFullTurn);
    auto extrusion = convert_step_surface(*a, entity(*a, 19), Transform::translation({0, 5, 0}));
    ASSERT_TRUE(extrusion);
    const auto& e = std::get<Surface::Extrusion>(extrusion->kind);
    // The direction (0,0,3) is normalised before the magnitude 10 is applied, giving 10 and not
    // 30. The translation moves the swept curve but must leave this vector alone.
    EXPECT_EQ(e.direction, (Vec3{0, 0, 10}));
    EXPECT_EQ(std::get<Curve::Circle>(e.curve.kind).frame.origin, (Vec3{0, 5, 0}));
    // Without a magnitude the normalised direction is kept at length 1.
    EXPECT_EQ(
        std::get<Surface::Extrusion>(convert_step_surface(*a, entity(*a, 21), {})->kind).direction,
        (Vec3{0, 0, 1}));
}

TEST_F(Surfaces, Refusals) {
    const auto a = bound_file(
        std::string(kPlacements) +
        "#10=CYLINDRICAL_SURFACE('',#6,$);#11=CYLINDRICAL_SURFACE('',$,$);\n"
        "#12=SPHERICAL_SURFACE('',$,1.);#13=PLANE('',#7);\n"
        "#14=OFFSET_SURFACE('',#13,1.,.F.);#15=RECTANGULAR_TRIMMED_SURFACE('',#13,0.,1.,0.,1.,.T.,."
        "T.);\n"
        "#16=CURVE_BOUNDED_SURFACE('',#13,(),.F.);#17=CARTESIAN_POINT('',(0.,0.,0.));\n"
        "#18=POLYLINE('',(#17,#1));#19=AXIS1_PLACEMENT('',#1,#2);#20=SURFACE_OF_REVOLUTION('',#18,#"
        "19);\n"
        "#21=CIRCLE('',#6,1.);#22=AXIS1_PLACEMENT('',$,#2);#23=SURFACE_OF_REVOLUTION('',#21,#22);\n"
        "#24=SURFACE_OF_LINEAR_EXTRUSION('',#21,$);\n"
        "#30=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#5),(#17,#1)),.UNSPECIFIED.,.F.,.F.,.F.,(2),("
        "2,2),"
        "(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#31=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#5),(#17,#1)),.UNSPECIFIED.,.F.,.F.,.F.)"
        "B_SPLINE_SURFACE_WITH_KNOTS((2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)GEOMETRIC_"
        "REPRESENTATION_ITEM()"
        "REPRESENTATION_ITEM('')SURFACE());\n"
        "#32=(GEOMETRIC_REPRESENTATION_ITEM()PLANE(#6)REPRESENTATION_ITEM('')SURFACE());\n"
        "#33=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#5),(#17)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,"
        "2),"
        "(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#34=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#5),(#17,#1)),.UNSPECIFIED.,.F.,.F.,.F.,"
        "(1000000000000000000,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);\n");
    ASSERT_TRUE(a);
    // Where several things are wrong, the text pins which one is reported: #11 lacks both position
    // and radius and names the position, and #14 to #16 name their own type although their basis
    // plane #13 is itself refused. #30 has one multiplicity for two knots, #33 has pole rows of
    // unequal length, and the multiplicity of 10^18 in #34 has to be rejected without expanding
    // the knots.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {10, "Missing cylinder radius"},
        {11, "Missing cylinder position"},
        {12, "Missing sphere position"},
        {13, "Missing plane position"},
        {14, "Unsupported OFFSET_SURFACE"},
        {15, "Unsupported RECTANGULAR_TRIMMED_SURFACE"},
        {16, "Unsupported CURVE_BOUNDED_SURFACE"},
        {17, "Unsupported other surface"},
        {20, "Invalid SURFACE_OF_REVOLUTION"},
        {23, "Missing revolution origin"},
        {24, "Missing extrusion_axis"},
        {30, "Invalid B_SPLINE_SURFACE"},
        {31, "Unsupported complex surface"},
        {32, "Unsupported complex surface"},
        {33, "Invalid B_SPLINE_SURFACE"},
        {34, "Invalid B_SPLINE_SURFACE"},
    };
    for (const auto& [id, want] : cases)
        EXPECT_EQ(refusal(convert_step_surface(*a, entity(*a, id), {})), want) << id;
}

TEST_F(Surfaces, BsplineSurfaceRecords) {
    const auto a = bound_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));#3=CARTESIAN_POINT('',"
        "(0.,1.,0.));"
        "#4=CARTESIAN_POINT('',(1.,1.,1.));\n"
        "#10=BEZIER_SURFACE('',1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.);\n"
        "#11=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.)"
        "B_SPLINE_SURFACE_WITH_KNOTS((2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)GEOMETRIC_"
        "REPRESENTATION_ITEM()"
        "RATIONAL_B_SPLINE_SURFACE(((1.,2.),(3.,'x')))REPRESENTATION_ITEM('')SURFACE());\n");
    ASSERT_TRUE(a);
    auto bezier = convert_step_surface(*a, entity(*a, 10), Transform::translation({10, 0, 0}));
    ASSERT_TRUE(bezier);
    const NurbsSurface& s = std::get<Surface::Nurbs>(bezier->kind).surface;
    // The Bezier record carries no knots, so they follow from the degree: degree 1 with two poles
    // gives each end knot twice.
    EXPECT_EQ(s.knots_u, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(s.knots_v, (std::vector<double>{0, 0, 1, 1}));
    // Poles are stored row by row, so index 3 is #4 at (1,1,1), moved by 10 along x.
    EXPECT_EQ(s.poles[3], (Vec3{11, 1, 1}));
    auto rational = convert_step_surface(*a, entity(*a, 11), {});
    ASSERT_TRUE(rational);
    // One weight that is not a number resets all four to 1, including the valid 2 and 3, while the
    // surface is still converted.
    EXPECT_EQ(std::get<Surface::Nurbs>(rational->kind).surface.weights,
              (std::vector<double>{1, 1, 1, 1}));
}

}  // namespace
