/*
 * Checks how STEP placements, transformation operators and units become frames and numeric
 * factors. Most tests bind a short STEP text, pick an instance by its number and pass it to a
 * reader whose result may be empty, so a missing value is tested apart from a wrong one. Unit
 * factors are metres or radians per unit, while a representation's length scale is relative to the
 * file's own length unit. The fixtures skip their tests when the schemas are not built in; the
 * transform and prefix tests need no schema and run regardless.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-step-ap/faces.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"
#include "step_text.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::step;
using test::bound_file;
using test::entity;

// The tolerance is absolute and applies to each component. A mismatch does not stop the test, so
// the label in what tells which vector failed.
void expect_near(const Vec3& got, const Vec3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-8) << what;
    EXPECT_NEAR(got.y, want.y, 1e-8) << what;
    EXPECT_NEAR(got.z, want.z, 1e-8) << what;
}

class Placements : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests need no schema check
    // of their own.
    void SetUp() override {
        if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    }
};

TEST_F(Placements, AxisPlacements) {
    const auto a = bound_file(
        "#1=CARTESIAN_POINT('',(1.,2.,3.));\n"
        "#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
        "#3=DIRECTION('',(0.,0.,2.));#4=DIRECTION('',(1.,1.,0.));\n"
        "#5=AXIS2_PLACEMENT_3D('',#1,#3,#4);\n"
        "#6=DIRECTION('',(1.,0.,0.));\n"
        "#7=AXIS2_PLACEMENT_3D('',#1,#6,#6);\n"
        "#8=DIRECTION('',(0.,0.,0.));\n"
        "#9=AXIS2_PLACEMENT_3D('',#1,#8,$);\n"
        "#10=CARTESIAN_POINT('',(4.,5.));#11=AXIS2_PLACEMENT_2D('',#10,$);\n"
        "#12=CARTESIAN_POINT('',());#13=AXIS2_PLACEMENT_3D('',#12,$,$);\n"
        "#14=CARTESIAN_POINT('',(1.,'x',3));#15=AXIS2_PLACEMENT_3D('',#14,$,$);\n");
    ASSERT_TRUE(a);
    struct Case {
        std::uint64_t id;
        Vec3 origin, x, y, z;
    };
    // Each component of (1,1,0) after normalising, since 1/sqrt(2) = sqrt(0.5). In case 5, y is z
    // cross x: (0,0,1) x (h,h,0) = (-h,h,0). The axis there is given with length 2 and must come
    // back as a unit vector.
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {2, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {5, {1, 2, 3}, {h, h, 0}, {-h, h, 0}, {0, 0, 1}},
        {7, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  // reference along the axis
        {9, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // zero-length axis
        {11, {4, 5, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {15, {1, 0, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // a text coordinate reads as 0
    };
    for (const Case& c : cases) {
        const auto f = read_axis_placement(entity(*a, c.id));
        // A case that yields no frame ends the test here, before the result is dereferenced.
        ASSERT_TRUE(f) << c.id;
        expect_near(f->origin, c.origin, "origin");
        expect_near(f->x_axis, c.x, "x");
        expect_near(f->y_axis, c.y, "y");
        expect_near(f->z_axis, c.z, "z");
    }
    // A point without coordinates gives no placement at all, whereas #15 above still reads with
    // its one bad coordinate set to 0.
    EXPECT_FALSE(read_axis_placement(entity(*a, 13)));  // empty coordinates
}

TEST_F(Placements, TransformationOperatorsAreOrthonormalisedAsTheStandardDerivesThem) {
    const auto a = bound_file(
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
        "#2=DIRECTION('',(0.,1.,0.));#3=DIRECTION('',(-1.,0.,0.));\n"
        "#4=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#2,#3,#1,2.,$);\n"
        "#5=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#2,#3,#1,2,$);\n"
        "#6=DIRECTION('',(1.,0.,0.));#7=DIRECTION('',(1.,1.,0.));\n"
        "#8=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#6,#7,#1,$,$);\n"
        // First axis unset: x is derived across z, not taken from the second axis.
        "#9=DIRECTION('',(0.,0.,1.));\n"
        "#10=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,#2,#1,$,#9);\n"
        "#11=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$,$,$,$);\n"
        // Names that differ: the item's and the transformation's are two attributes.
        "#12=CARTESIAN_POINT('',(5.,0.,0.));\n"
        "#13=CARTESIAN_TRANSFORMATION_OPERATOR_3D('a','b',$,#2,#3,#12,2.,$);\n"
        "#14=CARTESIAN_TRANSFORMATION_OPERATOR_3D('b','b',$,$,$,#12,1.,#2);\n");
    ASSERT_TRUE(a);
    const auto f4 = read_transformation_operator(entity(*a, 4));
    ASSERT_TRUE(f4);
    // The scale is carried in the length of the axes, so they are orthogonal but not unit vectors.
    // The third axis is the cross product of the first two, (0,1,0) x (-1,0,0) = (0,0,1), doubled
    // like the others.
    expect_near(f4->x_axis, {0, 2, 0}, "scaled axis1");
    expect_near(f4->y_axis, {-2, 0, 0}, "scaled axis2");
    expect_near(f4->z_axis, {0, 0, 2}, "scaled axis3");
    const auto f5 = read_transformation_operator(entity(*a, 5));
    ASSERT_TRUE(f5);
    // #5 differs from #4 only in writing the scale as 2 instead of 2., and the axes stay at length
    // 1. Coordinates are more lenient: the integer 3 in #14 of the previous test is accepted.
    expect_near(f5->x_axis, {0, 1, 0}, "an integer scale is no scale");
    const auto f8 = read_transformation_operator(entity(*a, 8));
    ASSERT_TRUE(f8);
    expect_near(f8->x_axis, {1, 0, 0}, "axis1");
    // Axis2 is given as (1,1,0). Removing its part along axis1 leaves (0,1,0), so axis1 keeps its
    // direction and axis2 gives way.
    expect_near(f8->y_axis, {0, 1, 0}, "axis2 made perpendicular");
    const auto f10 = read_transformation_operator(entity(*a, 10));
    ASSERT_TRUE(f10);
    expect_near(f10->x_axis, {1, 0, 0}, "derived axis1");
    expect_near(f10->y_axis, {0, 1, 0}, "axis2 kept");
    expect_near(f10->z_axis, {0, 0, 1}, "axis3");
    // With every reference unset, the origin included, there is no frame. The unset scale is not
    // the cause, because #8 and #10 leave it out and still read.
    EXPECT_FALSE(read_transformation_operator(entity(*a, 11)));
    // The third value is $ in #13 and #14, a description left unset. It must not be mistaken for
    // an unset first axis, which would shift every later value by one place.
    const auto f13 = read_transformation_operator(entity(*a, 13));
    ASSERT_TRUE(f13);
    expect_near(f13->origin, {5, 0, 0}, "origin after two names");
    expect_near(f13->x_axis, {0, 2, 0}, "axis1 after two names");
    expect_near(f13->y_axis, {-2, 0, 0}, "axis2 after two names");
    const auto f14 = read_transformation_operator(entity(*a, 14));
    ASSERT_TRUE(f14);
    expect_near(f14->origin, {5, 0, 0}, "origin, axes unset");
    expect_near(f14->z_axis, {0, 1, 0}, "axis3 after two names");
}

TEST(TransformFrame, MapsOriginAndAxesWithoutRenormalising) {
    const Frame f{{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(transform_frame(f, Transform::identity()), f);
    // Three columns that scale by 2, then a translation of (1,0,0). The origin takes both, (1,1,1)
    // to (3,2,2), but the axes take only the scaling and so come out with length 2.
    const Transform t{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0}};
    const Frame g = transform_frame(f, t);
    expect_near(g.origin, {3, 2, 2}, "origin");
    expect_near(g.x_axis, {2, 0, 0}, "x");
    expect_near(g.z_axis, {0, 0, 2}, "z");
}

TEST(SiPrefix, TableAndCase) {
    EXPECT_EQ(si_prefix_factor("MILLI"), 1e-3);
    EXPECT_EQ(si_prefix_factor("milli"), 1e-3);
    EXPECT_EQ(si_prefix_factor("Kilo"), 1e3);
    EXPECT_EQ(si_prefix_factor("EXA"), 1e18);
    EXPECT_EQ(si_prefix_factor("ATTO"), 1e-18);
    EXPECT_EQ(si_prefix_factor(""), 1.0);
    // The whole word has to match: a known prefix with an extra letter counts as unknown, and
    // unknown names give the neutral factor 1.
    EXPECT_EQ(si_prefix_factor("MILLIS"), 1.0);
    EXPECT_EQ(si_prefix_factor("FOO"), 1.0);
}

// Inherits the schema check from Placements, so these tests skip under the same condition.
class Units : public Placements {};

TEST_F(Units, UnitInstances) {
    const auto a = bound_file(
        "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
        "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
        "#3=SI_UNIT(*,$,.METRE.);\n"
        "#4=SI_UNIT(*,$,.SECOND.);\n"
        "#5=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
        "#6=(CONVERSION_BASED_UNIT('INCH',#5)LENGTH_UNIT()NAMED_UNIT(#9));\n"
        "#7=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#8=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#7);\n"
        "#9=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
        "#10=(CONVERSION_BASED_UNIT('DEGREE',#8)NAMED_UNIT(#9)PLANE_ANGLE_UNIT());\n"
        "#11=PLANE_ANGLE_MEASURE_WITH_UNIT(2,#7);\n"
        "#12=(CONVERSION_BASED_UNIT('TWO',#11)NAMED_UNIT(#9)PLANE_ANGLE_UNIT());\n"
        "#13=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#14);\n"
        "#14=(CONVERSION_BASED_UNIT('SELF',#13)LENGTH_UNIT()NAMED_UNIT(#9));\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(length_unit_factor(*a, entity(*a, 1), 0), 1e-3);
    EXPECT_EQ(length_unit_factor(*a, entity(*a, 2), 0), 1.0);
    EXPECT_EQ(length_unit_factor(*a, entity(*a, 3), 0), 1.0);  // named metre, no length part
    // A second is not a length, so the result is empty rather than a default of 1.
    EXPECT_FALSE(length_unit_factor(*a, entity(*a, 4), 0));
    // The inch is 25.4 of unit #1, which is a millimetre: 25.4 * 1e-3 = 0.0254.
    EXPECT_NEAR(*length_unit_factor(*a, entity(*a, 6), 0), 0.0254, 1e-15);
    EXPECT_NEAR(*plane_angle_unit_factor(*a, entity(*a, 10), 0), 0.0174532925, 1e-15);
    // #11 gives its value as a bare integer with no measure type around it, and it is still read
    // as 2.0.
    EXPECT_EQ(plane_angle_unit_factor(*a, entity(*a, 12), 0), 2.0);
    // #14 converts through #13, which is measured in #14 again. The lookup has to end without a
    // factor instead of recursing forever.
    EXPECT_FALSE(length_unit_factor(*a, entity(*a, 14), 0));  // refers to itself
    // The last argument is the depth already reached. At 8 even the plain SI unit #1, which
    // resolves at depth 0, is refused.
    EXPECT_FALSE(length_unit_factor(*a, entity(*a, 1), 8));
}

// Seven conversion-based units in front of an SI unit resolve; eight do not.
TEST_F(Units, ConversionChainsStopAtEightLevels) {
    for (const int levels : {7, 8}) {
        std::string data =
            "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n#2=DIMENSIONAL_EXPONENTS(1.,0.,0.,"
            "0.,0.,0.,0.);\n";
        std::uint64_t inner = 1;
        for (int i = 0; i < levels; ++i) {
            // Each level takes two instance numbers, 10 and 11, then 12 and 13, and so on, which
            // keeps them clear of #1 and #2.
            const std::uint64_t m = 10 + 2 * i;
            data += "#" + std::to_string(m) + "=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#" +
                    std::to_string(inner) + ");\n";
            data += "#" + std::to_string(m + 1) + "=(CONVERSION_BASED_UNIT('U',#" +
                    std::to_string(m) + ")LENGTH_UNIT()NAMED_UNIT(#2));\n";
            // The next level is measured in the unit just written, so after the loop inner names
            // the outermost unit, where the lookup starts.
            inner = m + 1;
        }
        const auto a = bound_file(data);
        ASSERT_TRUE(a);
        const auto f = length_unit_factor(*a, entity(*a, inner), 0);
        if (levels == 7) {
            ASSERT_TRUE(f);
            // Each level doubles the metre, so seven give 2^7 = 128. Powers of two are exact in
            // floating point, which allows an exact comparison.
            EXPECT_EQ(*f, 128.0);
        } else {
            EXPECT_FALSE(f);
        }
    }
}

TEST_F(Units, FileFactors) {
    const auto context = bound_file(test::units_context(true));
    ASSERT_TRUE(context);
    EXPECT_EQ(file_length_factor(*context), 1e-3);
    EXPECT_NEAR(file_plane_angle_factor(*context), 0.0174532925199433, 1e-16);
    const auto fallback = bound_file("#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n");
    ASSERT_TRUE(fallback);
    // No context assigns units here, so the lone length unit in the file is used instead.
    EXPECT_EQ(file_length_factor(*fallback), 1e-3);
    EXPECT_EQ(file_plane_angle_factor(*fallback), 1.0);
    const auto none = bound_file("#1=CARTESIAN_POINT('',(0.,0.,0.));\n");
    ASSERT_TRUE(none);
    // The two factors differ when nothing is found: length comes back empty and callers must check
    // it, while the plane angle falls back to 1, meaning radians.
    EXPECT_FALSE(file_length_factor(*none));
    EXPECT_EQ(file_plane_angle_factor(*none), 1.0);
}

// The corpus's cube in inches, metres and millimetres.
TEST_F(Units, CorpusCubes) {
    const std::filesystem::path dir =
        std::filesystem::path(QUILLMONT_CORPUS_DIR) / "step/occt-import-js/cube-units";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    const std::pair<const char*, double> cases[] = {
        {"cube-in.step", 0.0254}, {"cube-m.step", 1.0}, {"cube-mm.step", 0.001}};
    std::vector<double> sizes;
    for (const auto& [name, metres] : cases) {
        std::ifstream in(dir / name, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        auto arena = parse_step_bytes(bytes);
        ASSERT_TRUE(arena) << name;
        // The arena has to be bound to a schema before its instances are looked up by type below.
        ASSERT_TRUE(bind_schema(*arena, test::builtin_registry())) << name;
        const auto f = file_length_factor(*arena);
        ASSERT_TRUE(f) << name;
        EXPECT_NEAR(*f, metres, metres * 1e-12) << name;
        EXPECT_NEAR(file_plane_angle_factor(*arena), 1.0, 1e-12) << name;
        // The same cube in each unit: its faces, converted in the file's unit, span one size
        // in metres.
        std::vector<FaceRecord> records;
        for (const EntityRef solid : arena_instances_of_type(*arena, "MANIFOLD_SOLID_BREP")) {
            collect_face_records(*arena, solid.record().id, Transform::identity(), 0, records);
        }
        const FacesBrep body = faces_to_brep(*arena, records);
        EXPECT_EQ(body.body.faces.size(), 6u) << name;
        // size is in the file's unit, so multiplying by metres per unit makes the three cubes
        // comparable.
        sizes.push_back(body.size * *f);
    }
    // Stops the test before the indexing below if a file added no size.
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_NEAR(sizes[0], sizes[1], sizes[1] * 1e-9);
    EXPECT_NEAR(sizes[2], sizes[1], sizes[1] * 1e-9);
}

// Two contexts of different units: each representation answers with its own, scaled into the
// file's length unit (the first context's).
TEST_F(Units, RepresentationsInTheirOwnContextsUnits) {
    // #90 and #84 come from units_context: the millimetre context and a degree unit. The added
    // context #61 pairs the metre with that degree unit.
    const auto a = bound_file(
        test::units_context(false) +
        "#60=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
        "#61=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#60,#84))"
        "REPRESENTATION_CONTEXT('',''));\n"
        "#70=SHAPE_REPRESENTATION('mm',(),#90);\n#71=SHAPE_REPRESENTATION('m',(),#61);\n");
    ASSERT_TRUE(a);
    const RepresentationUnits mm = representation_units(*a, entity(*a, 70));
    EXPECT_EQ(mm.length_scale, 1.0);
    EXPECT_EQ(mm.angle_factor, 1.0);
    const RepresentationUnits m = representation_units(*a, entity(*a, 71));
    // One metre is 1 / 0.001 = 1000 of the file's millimetres. The mm representation already uses
    // the file's unit, so its scale is 1.
    EXPECT_NEAR(m.length_scale, 1000.0, 1e-9);
    EXPECT_NEAR(m.angle_factor, 0.0174532925199433, 1e-16);
}

}  // namespace
