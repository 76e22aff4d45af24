/*
 * Checks how STEP curve, edge and wireframe records turn into kernel curves and sampled points.
 * The tests build small STEP texts, bind them into an arena with bound_file, pick records by id
 * and compare the converter's result with values worked out by hand or with reference arcs. They
 * go from single curves (kinds, trims, spline knots) up to what is built on them: wireframe sets,
 * composite segments, oriented edges and face wrappers. Refusals matter as much as results, so
 * many records are broken on purpose and the exact label is compared. The tests share only
 * constant text and the fixture's schema check, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quillmont-step-ap/bspline.hpp"
#include "quillmont-step-ap/curves.hpp"
#include "quillmont-step-ap/wireframe.hpp"
#include "quillmont/bezier.hpp"
#include "quillmont/numeric.hpp"
#include "step_text.hpp"

namespace {

using namespace quillmont;
using namespace quillmont::step;
using test::bound_file;
using test::entity;

class Curves : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the tests below can bind
    // files without repeating the schema check.
    void SetUp() override {
        if (!test::have_builtin_schemas()) GTEST_SKIP() << "built without the EXPRESS texts";
    }
};

// Takes ids #1 to #4: the origin, the z and x directions and a placement made of them. Text
// appended to it has to number its own records from #5 upward, or an id would be defined twice.
const char* kFrame =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=DIRECTION('',(0.,0.,1.));#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

// Gives the refusal label of a failed conversion. A success yields "converted", which matches no
// expected label, so the comparison fails with a readable message instead of reading the error of
// a result that has none. The kind is checked here too, so callers compare only the text.
std::string missing_label(const tl::expected<Curve, StepGeometryError>& r) {
    if (r) return "converted";
    EXPECT_EQ(r.error().kind, StepGeometryError::Kind::Missing);
    return std::string(r.error().text);
}

// Covers three outcomes: a converted curve, a Missing error that names the absent or unusable
// attribute, and a successful conversion to Curve::Unsupported for kinds the converter recognises
// but does not build.
TEST_F(Curves, KindsAndLabels) {
    const auto a =
        bound_file(std::string(kFrame) +
                   "#5=DIRECTION('',(0.,0.,2.));#6=VECTOR('',#5,5.);#7=LINE('',#1,#6);\n"
                   "#8=VECTOR('',#5,$);#9=LINE('',#1,#8);\n"
                   "#10=CIRCLE('',#4,3);\n"
                   "#11=PARABOLA('',#4,0.);#12=HYPERBOLA('',#4,2.,-1.);\n"
                   "#13=CIRCLE('',$,1.);#14=AXIS2_PLACEMENT_3D('',$,$,$);#15=CIRCLE('',#14,1.);\n"
                   "#16=LINE('',$,#6);#17=LINE('',#1,$);\n"
                   "#18=SEAM_CURVE('',#10,(),.CURVE_3D.);#19=SEAM_CURVE('',$,(),.CURVE_3D.);\n"
                   "#20=POLYLINE('',(#1,#1));#21=PCURVE('',$,$);#22=COMPOSITE_CURVE('',(),.F.);\n"
                   "#23=OFFSET_CURVE_3D('',#10,1.,.F.,#5);\n"
                   "#24=ELLIPSE('',#4,2.,$);#25=TRIMMED_CURVE('',$,(),(),.T.,.PARAMETER.);\n");
    ASSERT_TRUE(a);
    auto line = convert_step_curve(*a, entity(*a, 7));
    ASSERT_TRUE(line);
    const auto& l = std::get<Curve::Line>(line->kind);
    // The direction (0,0,2) has length 2 and the vector magnitude is 5. An end at z = 5 shows that
    // the direction is normalised before it is scaled; without that the line would end at 10.
    EXPECT_EQ(l.end.z, 5.0);
    auto unit = convert_step_curve(*a, entity(*a, 9));
    ASSERT_TRUE(unit);
    // With the magnitude left out, the line still converts and gets length 1, neither 2 from the
    // raw direction nor an error.
    EXPECT_EQ(std::get<Curve::Line>(unit->kind).end.z, 1.0);
    auto circle = convert_step_curve(*a, entity(*a, 10));
    ASSERT_TRUE(circle);
    // The radius is written as the integer 3 in the file, and it must be accepted where a real is
    // expected.
    EXPECT_EQ(std::get<Curve::Circle>(circle->kind).radius, 3.0);
    EXPECT_EQ(std::get<Curve::Circle>(circle->kind).t1, test::kFullTurn);
    auto seam = convert_step_curve(*a, entity(*a, 18));
    ASSERT_TRUE(seam);
    // The seam curve leaves no wrapper behind: the result is directly the circle of its 3D curve.
    EXPECT_TRUE(std::holds_alternative<Curve::Circle>(seam->kind));
    // The labels tell apart cases that look alike. Circle #13 has no placement at all ("conic
    // position"), while #15 has one whose attributes are all absent ("conic frame"). A zero focal
    // distance and a negative semi-axis count as missing, because no conic can be built from them.
    const std::pair<std::uint64_t, const char*> labels[] = {
        {11, "parabola focal distance"},
        {12, "hyperbola semi imaginary axis"},
        {13, "conic position"},
        {15, "conic frame"},
        {16, "line point"},
        {17, "line vector"},
        {19, "surface curve has no 3d curve"},
        {24, "ellipse axis 2"},
        {25, "trimmed basis curve"},
    };
    for (const auto& [id, label] : labels)
        EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, id))), label) << id;
    // These conversions succeed and carry the kind as text, so a caller can tell an unhandled
    // curve from a damaged one. Kinds without a text of their own, such as the offset curve #23,
    // share "other curve".
    const std::pair<std::uint64_t, std::string_view> unsupported[] = {
        {20, "POLYLINE"}, {21, "PCURVE"}, {22, "COMPOSITE_CURVE"}, {23, "other curve"}};
    for (const auto& [id, kind] : unsupported) {
        auto c = convert_step_curve(*a, entity(*a, id));
        ASSERT_TRUE(c) << id;
        ASSERT_TRUE(std::holds_alternative<Curve::Unsupported>(c->kind)) << id;
        EXPECT_EQ(std::get<Curve::Unsupported>(c->kind).kind_text, kind);
    }
}

TEST_F(Curves, TrimmedConicsInDegrees) {
    const auto a = bound_file(
        test::units_context(true) + kFrame +
        "#10=CIRCLE('',#4,1.);\n"
        "#11=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(90.)),(PARAMETER_VALUE(180.)),.T.,.PARAMETER.);"
        "\n"
        "#12=CARTESIAN_POINT('',(0.,1.,0.));#13=CARTESIAN_POINT('',(-1.,0.,0.));\n"
        "#14=TRIMMED_CURVE('',#10,(#12),(#13),.T.,.CARTESIAN.);\n"
        "#15=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);\n"
        "#16=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.U.,.PARAMETER.);"
        "\n");
    ASSERT_TRUE(a);
    auto t = convert_step_curve(*a, entity(*a, 11));
    ASSERT_TRUE(t);
    const auto& w = std::get<Curve::Trimmed>(t->kind);
    EXPECT_EQ(w.same_sense, 1);
    // Parameter trims are written into the range of the basis circle itself, converted from the
    // file's degrees: 90 and 180 become π/2 and π.
    const auto& c = std::get<Curve::Circle>(w.basis.get()->kind);
    EXPECT_NEAR(c.t0, kPi / 2, 1e-12);
    EXPECT_NEAR(c.t1, kPi, 1e-12);
    auto points = convert_step_curve(*a, entity(*a, 14));
    ASSERT_TRUE(points);
    // Trims given as points leave the basis circle at its full turn here; convert_step_curve does
    // not project the points to parameters.
    EXPECT_EQ(std::get<Curve::Circle>(std::get<Curve::Trimmed>(points->kind).basis.get()->kind).t1,
              test::kFullTurn);
    auto against = convert_step_curve(*a, entity(*a, 15));
    ASSERT_TRUE(against);
    const auto& wa = std::get<Curve::Trimmed>(against->kind);
    EXPECT_EQ(wa.same_sense, 0);
    // Against the sense the curve runs 0 → −270°: it covers the arc from −270° up to 0.
    const auto& ca = std::get<Curve::Circle>(wa.basis.get()->kind);
    // The 90° trim is moved down by one turn, 90 − 360 = −270°, so that t0 stays below t1. The
    // direction of travel is kept apart from the range, in same_sense = 0.
    EXPECT_NEAR(ca.t0, -1.5 * kPi, 1e-12);
    EXPECT_NEAR(ca.t1, 0.0, 1e-12);
    // An unknown sense (.U.) reads as agreement, the same as .T.
    EXPECT_EQ(std::get<Curve::Trimmed>(convert_step_curve(*a, entity(*a, 16))->kind).same_sense, 1);
}

// Curves that refer to each other in a cycle, and trimmed chains far deeper than any file
// needs, end in a labelled refusal instead of exhausting the stack.
TEST_F(Curves, CyclesAndDeepChainsAreRefused) {
    std::string data =
        std::string(kFrame) +
        "#10=TRIMMED_CURVE('',#11,(),(),.T.,.PARAMETER.);\n"
        "#11=SURFACE_CURVE('',#10,(),.CURVE_3D.);\n"
        "#12=CIRCLE('',#4,1.);\n"
        "#13=SURFACE_CURVE('',#14,(),.CURVE_3D.);#14=SEAM_CURVE('',#13,(),.CURVE_3D.);\n";
    // The chain runs from #100 to #100099, each trimmed curve resting on the next id, and the last
    // one on circle #12. Starting at #100 therefore means 100000 nested wrappers, which plain
    // recursion could not be trusted to survive.
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        data += "#" + std::to_string(100 + i) + "=TRIMMED_CURVE('',#" +
                std::to_string(i == depth - 1 ? 12 : 101 + i) + ",(),(),.T.,.PARAMETER.);\n";
    }
    // Enters the same chain near its end: 100 + 100000 − 20 = #100080, which leaves the twenty
    // wrappers #100080 to #100099 before the circle. It shows that the depth limit does not refuse
    // ordinary nesting.
    data +=
        "#20=TRIMMED_CURVE('',#" + std::to_string(100 + depth - 20) + ",(),(),.T.,.PARAMETER.);\n";
    const auto a = bound_file(data);
    ASSERT_TRUE(a);
    // The label comes from the link where the walk gives up, so the two loops through surface
    // curves name the surface curve, while the pure trimmed chain names its basis.
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 10))),
              "surface curve has no 3d curve");
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 100))), "trimmed basis curve");
    EXPECT_FALSE(find_trimmed_curve(entity(*a, 13)));  // the cycle has no end
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 13))),
              "surface curve has no 3d curve");
    EXPECT_TRUE(convert_step_curve(*a, entity(*a, 20)));  // twenty levels are fine
}

TEST_F(Curves, BsplineKnotsAndForms) {
    // A valid knot vector has count + degree + 1 entries, here 5 + 2 + 1 = 8 or 4 + 3 + 1 = 8. The
    // uniform form starts at −degree with unit steps, the quasi-uniform one repeats its end knots
    // degree + 1 times, and the Bezier form has only the repeated ends.
    struct Case {
        const char* form;
        std::int64_t degree;
        std::size_t count;
        std::vector<double> knots;
    };
    const Case cases[] = {
        {"UNIFORM_CURVE", 2, 5, {-2, -1, 0, 1, 2, 3, 4, 5}},
        {"QUASI_UNIFORM_CURVE", 2, 5, {0, 0, 0, 1, 2, 3, 3, 3}},
        {"BEZIER_CURVE", 3, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto k = special_form_knots(c.form, c.degree, c.count);
        ASSERT_TRUE(k) << c.form;
        EXPECT_EQ(*k, c.knots) << c.form;
    }
    // A cubic Bezier span needs four poles, so three give no knots; a negative degree is refused
    // as well.
    EXPECT_FALSE(special_form_knots("BEZIER_CURVE", 3, 3));
    EXPECT_FALSE(special_form_knots("UNIFORM_CURVE", -1, 3));
    // A huge degree asks for no knots at all: the count of poles bounds every form.
    EXPECT_FALSE(special_form_knots("BEZIER_CURVE", std::int64_t{1} << 62, 4));
}

TEST_F(Curves, BsplineRecords) {
    const std::string pts =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));"
        "#3=CARTESIAN_POINT('',(2.,0.,0.));#4=CARTESIAN_POINT('',(3.,0.,0.));#5=DIRECTION('',(0.,0."
        ",1.));\n";
    // Unlike the other tests, this one leaves out kFrame and uses #1 to #4 for the poles. #5 is a
    // direction, placed so that #13 can name a record of the wrong type as a control point.
    // Records #17 to #19 spell out their supertypes, which takes them through the complex-record
    // path.
    const auto a = bound_file(
        pts +
        "#10=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),."
        "UNSPECIFIED.);\n"
        "#11=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(-1,4,4),(0.,1.,2.)"
        ",.UNSPECIFIED.);\n"
        "#12=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4.,4.),(0.,1.),."
        "UNSPECIFIED.);\n"
        "#13=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#5,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),."
        "UNSPECIFIED.);\n"
        "#14=B_SPLINE_CURVE_WITH_KNOTS('',3,$,.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
        "#15=B_SPLINE_CURVE_WITH_KNOTS('',3.,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),."
        "UNSPECIFIED.);\n"
        // A multiplicity of 10^18 is refused before anything is allocated for it.
        "#16=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,("
        "1000000000000000000,4),(0.,1.),"
        ".UNSPECIFIED.);\n"
        "#17=(BOUNDED_CURVE()B_SPLINE_CURVE(3,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_"
        "KNOTS((4,3),(0.,1.),"
        ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(''));\n"
        "#18=(BOUNDED_CURVE()B_SPLINE_CURVE(3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_"
        "WITH_KNOTS((4,4),(0.,1.),"
        ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,2.,'w',1.)"
        ")REPRESENTATION_ITEM(''));\n"
        "#19=(BOUNDED_CURVE()B_SPLINE_CURVE(3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_"
        "WITH_KNOTS((4,4),(0.,1.),"
        ".UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,2.,2.,1.))"
        "REPRESENTATION_ITEM(''));\n"
        "#20=BEZIER_CURVE('',3,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.);\n"
        "#21=B_SPLINE_CURVE_WITH_KNOTS('',-3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),."
        "UNSPECIFIED.);\n");
    ASSERT_TRUE(a);
    auto c10 = convert_bspline_curve(*a, entity(*a, 10));
    ASSERT_TRUE(c10);
    EXPECT_EQ(c10->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    // A non-rational spline still gets one weight of 1 per pole, so code that reads the curve need
    // not handle an empty weight list.
    EXPECT_EQ(c10->weights, (std::vector<double>{1, 1, 1, 1}));
    // The multiplicity −1 adds no knots and does not spoil the rest: 0 + 4 + 4 = 8, just what four
    // poles of degree 3 need.
    EXPECT_EQ(convert_bspline_curve(*a, entity(*a, 11))->knots.size(), 8u);
    // Multiplicities written as reals are not accepted. convert_bspline_curve reports this by
    // succeeding with an empty knot list, and it is convert_step_curve that turns the empty list
    // into a "spline knots" refusal, so direct callers of the former have to look at the knots
    // themselves.
    EXPECT_TRUE(convert_bspline_curve(*a, entity(*a, 12))->knots.empty());
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 12))),
              "spline knots");  // simple records are checked too
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 13))), "spline control point");
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 14))), "spline controls");
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 15))), "spline degree");
    auto huge = convert_bspline_curve(*a, entity(*a, 16));
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->knots.empty());
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 16))), "spline knots");
    // Reads the text of an Unsupported result. Anything else, a refusal included, comes back as
    // "converted", which is enough here because both must fail against "complex curve".
    const auto unsupported_text = [&](std::uint64_t id) {
        auto c = convert_step_curve(*a, entity(*a, id));
        return c && std::holds_alternative<Curve::Unsupported>(c->kind)
                   ? std::get<Curve::Unsupported>(c->kind).kind_text
                   : std::string_view("converted");
    };
    // The knot count alone would pass, since 3 + 3 + 1 = 7 = 4 + 3; it is the pole count that
    // falls short of degree + 1. A bad complex record ends as Unsupported, whereas a bad simple
    // record such as #12 gives a Missing label.
    EXPECT_EQ(unsupported_text(17), "complex curve");  // three poles for degree 3
    EXPECT_EQ(unsupported_text(18), "complex curve");  // a text weight leaves three weights
    auto rational = convert_step_curve(*a, entity(*a, 19));
    ASSERT_TRUE(rational);
    EXPECT_EQ(std::get<Curve::Nurbs>(rational->kind).curve.weights,
              (std::vector<double>{1, 2, 2, 1}));
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 20))), "spline knots");
    EXPECT_EQ(missing_label(convert_step_curve(*a, entity(*a, 21))), "spline knots");
}

// The arcs of trimmed circles as an independent reader draws them: a parameter-trimmed
// circle runs from trim_1 to trim_2 its own way round with the sense agreement and the other
// way against it, through the seam where it must; point trims likewise.
TEST_F(Curves, TrimmedCirclesRunFromTheFirstTrimToTheSecond) {
    const auto a = bound_file(
        test::units_context(true) + kFrame +
        "#10=CIRCLE('',#4,1.);\n"
        "#11=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(270.)),(PARAMETER_VALUE(90.)),.T.,.PARAMETER.);"
        "\n"
        "#12=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);\n"
        "#13=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.T.,.PARAMETER.);\n"
        "#20=CARTESIAN_POINT('',(1.,0.,0.));#21=CARTESIAN_POINT('',(0.,1.,0.));\n"
        "#14=TRIMMED_CURVE('',#10,(#20),(#21),.F.,.CARTESIAN.);\n"
        "#15=TRIMMED_CURVE('',#10,(#20),(#21),.T.,.CARTESIAN.);\n"
        "#30=GEOMETRIC_CURVE_SET('',(#11,#12,#13,#14,#15));\n"
        "#31=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#30),#90);\n"
        "#40=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#11);#41=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS."
        ",.T.,#12);\n"
        "#42=COMPOSITE_CURVE('',(#40,#41),.F.);\n");
    ASSERT_TRUE(a);
    // The reference's arcs (length, start, middle, end), read by Open CASCADE 7.6 from the
    // same curves.
    struct Arc {
        std::uint64_t id;
        double length;
        Vec3 start, middle, end;
    };
    // Cosine and sine of 45°, used for the arc middles. Curve #12 goes backward from 0 to −270°,
    // so its middle lies at −135°, which is (−h, −h).
    const double h = std::sqrt(0.5);
    const Arc arcs[] = {
        {11, kPi, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}},
        {12, 1.5 * kPi, {1, 0, 0}, {-h, -h, 0}, {0, 1, 0}},
        {13, 0.5 * kPi, {1, 0, 0}, {h, h, 0}, {0, 1, 0}},
        {14, 1.5 * kPi, {1, 0, 0}, {-h, -h, 0}, {0, 1, 0}},
        {15, 0.5 * kPi, {1, 0, 0}, {h, h, 0}, {0, 1, 0}},
    };
    const auto curves = representation_curves(*a, 31);
    // Has to stop the test on a mismatch, because the loop indexes arcs by the position of the
    // curve. The set's own order must also be kept for the ids to agree.
    ASSERT_EQ(curves.size(), std::size(arcs));
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const Arc& want = arcs[i];
        EXPECT_EQ(curves[i].first, want.id);
        std::vector<Vec3> points;
        for (const BezierSegment& s : curves[i].second) {
            // Neighbouring segments share an end point, so only the first contributes its k = 0
            // sample. The start value is worked out once, before points begins to fill.
            for (int k = points.empty() ? 0 : 1; k <= 64; ++k)
                points.push_back(eval_rational_cubic_bezier(s, k / 64.0));
        }
        // The length is a sum of chords and so slightly below the true arc, which is why its
        // tolerance is 1e-3 while the end points must agree to 1e-9.
        double length = 0;
        for (std::size_t k = 1; k < points.size(); ++k)
            length += distance(points[k - 1], points[k]);
        EXPECT_NEAR(length, want.length, 1e-3) << want.id;
        EXPECT_LT(distance(points.front(), want.start), 1e-9) << want.id;
        EXPECT_LT(distance(points.back(), want.end), 1e-9) << want.id;
        // Ends and length cannot settle the direction of a half circle: #11 from 270° to 90° has
        // length π either way round. Only the middle tells them apart, (1,0,0) through the seam
        // against (−1,0,0) on the other side. The tolerance allows for the gap between samples.
        double to_middle = 1e9;
        for (const Vec3& p : points) to_middle = std::min(to_middle, distance(p, want.middle));
        EXPECT_LT(to_middle, 0.05) << want.id;
    }
    // A composite's segments follow the same rule.
    const auto segments = convert_composite_segments(*a, entity(*a, 42));
    ASSERT_EQ(segments.size(), 2u);
    const std::vector<Vec3>& half = segments[0].points;
    EXPECT_LT(distance(half.front(), {0, -1, 0}), 1e-9);
    // Holding the middle sample to 1e-9 relies on evenly spread samples with an even number of
    // steps. Changing how arcs are sampled can break this line even when the arcs themselves are
    // right.
    EXPECT_LT(distance(half[half.size() / 2], {1, 0, 0}), 1e-9);
    EXPECT_LT(distance(half.back(), {0, 1, 0}), 1e-9);
    const std::vector<Vec3>& three_quarters = segments[1].points;
    EXPECT_LT(distance(three_quarters.front(), {1, 0, 0}), 1e-9);
    EXPECT_LT(distance(three_quarters[three_quarters.size() / 2], {-h, -h, 0}), 1e-9);
    EXPECT_LT(distance(three_quarters.back(), {0, 1, 0}), 1e-9);
}

// A segment's parent may be a surface curve written with its supertypes spelled out; its
// trimmed curve still bounds it, by parameters or by points alike.
TEST_F(Curves, CompositeSegmentsReadTheTrimsThroughAComplexSurfaceCurve) {
    const auto a = bound_file(
        test::units_context() + kFrame +
        "#10=CARTESIAN_POINT('',(0.,50.,0.));#11=DIRECTION('',(0.,1.,0.));"
        "#12=VECTOR('',#11,1.);#13=LINE('',#10,#12);\n"
        "#14=CARTESIAN_POINT('',(0.,0.,0.));#15=CARTESIAN_POINT('',(0.,100.,0.));\n"
        "#16=TRIMMED_CURVE('',#13,(#14),(#15),.T.,.CARTESIAN.);\n"
        "#17=TRIMMED_CURVE('',#13,(PARAMETER_VALUE(50.)),(PARAMETER_VALUE(-50.)),.T.,"
        ".PARAMETER.);\n"
        "#20=PLANE('',#4);\n"
        "#21=(BOUNDED_CURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')"
        "SURFACE_CURVE(#16,(#20),.CURVE_3D.));\n"
        "#22=(BOUNDED_CURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM('')"
        "SURFACE_CURVE(#17,(#20),.CURVE_3D.));\n"
        "#30=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#21);"
        "#31=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#22);\n"
        "#32=COMPOSITE_CURVE('',(#30,#31),.F.);\n");
    ASSERT_TRUE(a);
    const auto segments = convert_composite_segments(*a, entity(*a, 32));
    ASSERT_EQ(segments.size(), 2u);
    // The line starts at y = 50 and has a unit vector, so parameter 50 is y = 100 and −50 is y =
    // 0. The second segment thus runs downward although its sense is .T.: the order of the trims
    // sets the direction, and on a line nothing wraps round.
    const std::pair<Vec3, Vec3> ends[] = {{{0, 0, 0}, {0, 100, 0}}, {{0, 100, 0}, {0, 0, 0}}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_LT(distance(segments[i].points.front(), ends[i].first), 1e-9) << i;
        EXPECT_LT(distance(segments[i].points.back(), ends[i].second), 1e-9) << i;
    }
}

TEST_F(Curves, WireframeItemsAndSets) {
    const auto a = bound_file(
        std::string(kFrame) +
        "#5=DIRECTION('',(1.,0.,0.));#6=VECTOR('',#5,2.);#7=LINE('',#1,#6);\n"
        "#8=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(0.25)),(PARAMETER_VALUE(0.75)),.T.,.PARAMETER.);\n"
        "#9=LINE('',$,#6);#10=CIRCLE('',#4,1.);\n"
        "#11=GEOMETRIC_SET('',(#9,#8,#1));\n"
        "#12=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#11,#10),#90);\n"
        "#13=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(),#90);\n" +
        test::units_context());
    ASSERT_TRUE(a);
    const auto curves = representation_curves(*a, 12);
    // The nested set is flattened in place, so its trimmed line comes before the circle listed
    // next to it. One unreadable member does not cost the others.
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].first, 8u);  // the unreadable line is left out, the point gives nothing
    // The vector has length 2, so the trims 0.25 and 0.75 fall at x = 0.5 and x = 1.5. They are
    // parameters in units of the vector, not distances.
    const BezierSegment& s = curves[0].second.front();
    EXPECT_LT(distance(eval_rational_cubic_bezier(s, 0), {0.5, 0, 0}),
              1e-12);  // line trims as written
    EXPECT_LT(distance(eval_rational_cubic_bezier(curves[0].second.back(), 1), {1.5, 0, 0}), 1e-12);
    EXPECT_EQ(curves[1].first, 10u);
    EXPECT_TRUE(representation_curves(*a, 13).empty());
    // An id that is not in the file gives an empty list, the same as a representation without
    // items.
    EXPECT_TRUE(representation_curves(*a, 999).empty());
}

TEST_F(Curves, OrientedEdges) {
    const auto a = bound_file(
        std::string(kFrame) +
        "#5=CARTESIAN_POINT('',(1.,0.,0.));#6=VERTEX_POINT('',#1);#7=VERTEX_POINT('',#5);\n"
        "#8=DIRECTION('',(1.,0.,0.));#9=VECTOR('',#8,1.);#10=LINE('',#1,#9);\n"
        "#11=EDGE_CURVE('',#6,#7,#10,.T.);#12=ORIENTED_EDGE('',*,*,#11,.F.);\n"
        "#13=EDGE_CURVE('',#6,#7,#10,.F.);#14=ORIENTED_EDGE('',*,*,#13,.F.);\n"
        "#15=EDGE_CURVE('',#6,#7,$,.T.);#16=ORIENTED_EDGE('',*,*,#15,.T.);\n"
        "#17=VERTEX_POINT('',$);#18=EDGE_CURVE('',#6,#17,#10,.T.);#19=ORIENTED_EDGE('',*,*,#18,.T.)"
        ";\n"
        "#20=ORIENTED_EDGE('',*,*,$,.T.);\n"
        "#21=PARABOLA('',#4,1.);#22=CARTESIAN_POINT('',(4.,4.,0.));#23=CARTESIAN_POINT('',(1.,-2.,"
        "0.));\n"
        "#24=VERTEX_POINT('',#22);#25=VERTEX_POINT('',#23);#26=EDGE_CURVE('',#24,#25,#21,.T.);\n"
        "#27=ORIENTED_EDGE('',*,*,#26,.T.);\n");
    ASSERT_TRUE(a);
    auto e12 = convert_oriented_edge(*a, entity(*a, 12));
    ASSERT_TRUE(e12);
    // The edge runs from x = 0 to x = 1, and the .F. of the oriented edge turns its points round.
    EXPECT_EQ(e12->points.front().x, 1.0);
    EXPECT_EQ(e12->points.back().x, 0.0);
    auto e16 = convert_oriented_edge(*a, entity(*a, 16));
    ASSERT_TRUE(e16);
    // An edge without geometry is not an error: it becomes the straight chord between its two
    // vertices, with no curve set. A vertex without a point, as in #19, does fail, since there is
    // nothing to draw to.
    EXPECT_EQ(e16->points.size(), 2u);
    EXPECT_FALSE(e16->curve);
    auto e19 = convert_oriented_edge(*a, entity(*a, 19));
    ASSERT_FALSE(e19);
    EXPECT_EQ(e19.error().text, "edge vertex");
    EXPECT_EQ(convert_oriented_edge(*a, entity(*a, 20)).error().text,
              "oriented edge has no element");
    auto e27 = convert_oriented_edge(*a, entity(*a, 27));
    ASSERT_TRUE(e27);
    const auto& p = std::get<Curve::Parabola>(e27->curve->kind);
    // With focal distance 1 the parabola is (t², 2t), so the start (4,4) is t = 2 and the end
    // (1,−2) is t = −1. The range is stored in ascending order even though the edge runs from the
    // higher parameter to the lower.
    EXPECT_NEAR(p.t0, -1.0, 1e-12);
    EXPECT_NEAR(p.t1, 2.0, 1e-12);
}

// Each edge curve is used three times through one cache (forward, backward, forward again
// after the cache gave it away): every use must read exactly as the edge does alone.
TEST_F(Curves, OrientedEdgesThroughTheCacheReadAsAlone) {
    const auto a = bound_file(
        std::string(kFrame) +
        "#5=CARTESIAN_POINT('',(1.,2.,0.));#6=CARTESIAN_POINT('',(3.,2.,0.));"
        "#7=CARTESIAN_POINT('',(4.,0.,0.));#8=CARTESIAN_POINT('',(1.,0.,0.));"
        "#9=CARTESIAN_POINT('',(0.,1.,0.));#10=CARTESIAN_POINT('',(2.,0.,0.));"
        "#11=CARTESIAN_POINT('',(2.,2.,0.));#12=CARTESIAN_POINT('',(0.,2.,0.));"
        "#13=CARTESIAN_POINT('',(1.9,1.2,0.));#14=CARTESIAN_POINT('',(0.1,1.3,0.));\n"
        "#20=VERTEX_POINT('',#1);#21=VERTEX_POINT('',#7);#22=VERTEX_POINT('',#8);"
        "#23=VERTEX_POINT('',#9);#24=VERTEX_POINT('',#13);#25=VERTEX_POINT('',#14);"
        "#26=VERTEX_POINT('',$);\n"
        // an open cubic, a closed one run across its seam, an arc, no geometry, no vertex
        "#30=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#5,#6,#7),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),"
        ".UNSPECIFIED.);\n"
        "#31=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#10,#11,#12,#1),.UNSPECIFIED.,.T.,.F.,(4,1,4),"
        "(0.,0.5,1.),.UNSPECIFIED.);\n"
        "#32=CIRCLE('',#4,1.);\n"
        "#40=EDGE_CURVE('',#20,#21,#30,.T.);#41=EDGE_CURVE('',#25,#24,#31,.T.);"
        "#42=EDGE_CURVE('',#22,#23,#32,.F.);#43=EDGE_CURVE('',#20,#22,$,.T.);"
        "#44=EDGE_CURVE('',#20,#26,#30,.T.);#45=EDGE_CURVE('',#20,#20,#31,.T.);\n"
        "#50=ORIENTED_EDGE('',*,*,#40,.T.);#51=ORIENTED_EDGE('',*,*,#40,.F.);"
        "#52=ORIENTED_EDGE('',*,*,#41,.T.);#53=ORIENTED_EDGE('',*,*,#41,.F.);"
        "#54=ORIENTED_EDGE('',*,*,#42,.T.);#55=ORIENTED_EDGE('',*,*,#42,.F.);"
        "#56=ORIENTED_EDGE('',*,*,#43,.T.);#57=ORIENTED_EDGE('',*,*,#43,.F.);"
        "#58=ORIENTED_EDGE('',*,*,#44,.T.);#59=ORIENTED_EDGE('',*,*,#44,.F.);"
        "#60=ORIENTED_EDGE('',*,*,#45,.T.);#61=ORIENTED_EDGE('',*,*,#45,.F.);\n");
    ASSERT_TRUE(a);
    // One cache serves all the edges, and some share geometry: #40 and #44 both use spline #30,
    // and #41 and #45 both use the closed spline #31. What one edge leaves in the cache must not
    // change how another reads.
    EdgeCurveCache cache;
    // The ids come in pairs, an oriented edge with .T. followed by the one with .F. on the same
    // edge curve, so first + 1 is the backward use.
    for (const std::uint64_t first : {50, 52, 54, 56, 58, 60}) {
        for (const std::uint64_t id : {first, first + 1, first}) {
            SCOPED_TRACE(id);
            const auto alone = convert_oriented_edge(*a, entity(*a, id), 1.0);
            const auto cached = convert_oriented_edge(*a, entity(*a, id), 1.0, cache);
            ASSERT_EQ(alone.has_value(), cached.has_value());
            if (!alone) {
                // Failures have to match too: #58 and #59 end on a vertex without a point, and a
                // filled cache must not hide or reword that error.
                EXPECT_EQ(alone.error(), cached.error());
                continue;
            }
            EXPECT_EQ(alone->points, cached->points);
            ASSERT_EQ(alone->curve.has_value(), cached->curve.has_value());
            if (!alone->curve) continue;
            EXPECT_EQ(alone->curve->kind.index(), cached->curve->kind.index());
            const auto [t0, t1] = curve_domain(*alone->curve);
            // The comparison is exact, with both curves evaluated at the same parameters. The
            // fraction 0.3 is off centre, so a curve left reversed would show up even if it were
            // symmetric about its middle.
            for (const double f : {0.0, 0.3, 1.0}) {
                EXPECT_EQ(curve_point(*alone->curve, t0 + f * (t1 - t0)),
                          curve_point(*cached->curve, t0 + f * (t1 - t0)));
            }
        }
    }
    // The run across the seam is sampled, not a chord: the cached search is really used.
    const auto seam = convert_oriented_edge(*a, entity(*a, 52), 1.0);
    ASSERT_TRUE(seam);
    EXPECT_GT(seam->points.size(), 2u);
}

TEST_F(Curves, OrientedFacesAndTrimLookups) {
    std::string data = "#1=ADVANCED_FACE('',(),$,.T.);\n";
    const char* orientation[] = {".F.", ".T.", ".T.", ".T.", ".T.", ".T.", ".T.", ".T."};
    // Builds wrappers #10 to #17, with #10 around the face #1 and the others around the id just
    // below. The orientation index runs backward, so i = 7 takes entry 0 and the single .F. lands
    // on #17.
    for (int i = 0; i < 8; ++i) {
        data += "#" + std::to_string(10 + i) + "=ORIENTED_FACE('',(),#" +
                std::to_string(i == 0 ? 1 : 9 + i) + "," + orientation[7 - i] + ");\n";
    }
    data +=
        "#30=CARTESIAN_POINT('',(0.,0.,0.));\n#31=TRIMMED_CURVE('',$,(#30,PARAMETER_VALUE(0.5)),(3)"
        ",.T.,.PARAMETER.);\n"
        "#32=SURFACE_CURVE('',#31,(),.CURVE_3D.);\n";
    const auto a = bound_file(data);
    ASSERT_TRUE(a);
    const auto seven = resolve_oriented_face(*a, 16);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->face.record().id, 1u);
    EXPECT_FALSE(seven->reversed);  // the .F. wrapper is the eighth, outermost
    // Eight wrappers are one more than the resolver follows. It returns nothing rather than the
    // face it might have reached.
    EXPECT_FALSE(resolve_oriented_face(*a, 17));
    const auto one = resolve_oriented_face(*a, 10);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->reversed);
    // The search goes through the surface curve to #31 even though that trimmed curve has no
    // basis, so finding the trims does not depend on the curve being convertible.
    const auto t = find_trimmed_curve(entity(*a, 32));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->record().id, 31u);
    // The trim set holds a point and a parameter; the point is passed over and the parameter is
    // taken.
    EXPECT_EQ(read_parameter_value(*t, "trim_1"), 0.5);
    // The bare integer 3 shows how the two readers differ: read_parameter_value accepts a plain
    // number, while read_trim_parameter wants the typed form.
    EXPECT_EQ(read_parameter_value(*t, "trim_2"), 3.0);
    EXPECT_FALSE(read_trim_parameter(*t, "trim_2"));  // a bare number is no PARAMETER_VALUE
}

}  // namespace
