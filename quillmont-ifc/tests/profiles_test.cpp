// Profile outlines against their closed-form areas, the fillet builder, the curve readers the
// arbitrary profiles stand on, and the refusals of derived chains and broken B-splines.

#include <cmath>
#include <numbers>
#include <string>

#include "quillmont-ifc/curves/curve_points.hpp"
#include "quillmont-ifc/profile/fillet_outline.hpp"
#include "quillmont-ifc/profile/profiles.hpp"
#include "quillmont-ifc/tests/ifc_text.hpp"

namespace quillmont::ifc {
namespace {

using test::bound;

double ring_area(const std::vector<Vec3>& ring) {
    double s = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec3& a = ring[i];
        const Vec3& b = ring[(i + 1) % ring.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return 0.5 * s;
}

double outline_area(const IfcProfileOutline& o) {
    double a = ring_area(o.outer);
    for (const auto& h : o.holes) a += ring_area(h);  // holes run clockwise
    return a;
}

// The area of the regular n-gon inscribed in a circle of radius r.
double polygon_circle(double r, double n = 32) {
    return 0.5 * n * r * r * std::sin(2.0 * std::numbers::pi / n);
}

constexpr double kFillet = 1.0 - std::numbers::pi / 4.0;  // what a fillet of radius 1 adds

TEST(IfcProfiles, EveryKindHasItsClosedFormArea) {
    QUILLMONT_NEED_SCHEMAS();
    struct Case {
        std::string entity;
        double area;
        double tolerance;  // relative; fillets are arcs of eight chords
    };
    const double w = 0.2, d = 0.4, tw = 0.01, tf = 0.02, r = 0.015, e = 0.005;
    const std::vector<Case> cases = {
        {"IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.)", 2.0, 1e-12},
        {"IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,2.,1.,0.1,$,$)", 2.0 - 1.8 * 0.8, 1e-12},
        // Outer corners rounded by 0.3, inner ones by 0.2 (the chords of the outer arcs take
        // more than the inner ones give back); a rounded rectangle of 0.25.
        {"IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,$,2.,1.,0.1,0.2,0.3)",
         2.0 - 4 * kFillet * 0.09 - (1.8 * 0.8 - 4 * kFillet * 0.04), 3e-3},
        {"IFCROUNDEDRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.,0.25)", 2.0 - 4 * kFillet * 0.0625, 1e-3},
        {"IFCCIRCLEPROFILEDEF(.AREA.,$,$,0.5)", polygon_circle(0.5), 1e-12},
        {"IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,$,0.5,0.1)", polygon_circle(0.5) - polygon_circle(0.4),
         1e-12},
        {"IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,0.015,$,$)",
         2 * w * tf + (d - 2 * tf) * tw + (4 - std::numbers::pi) * r * r, 1e-3},
        {"IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,0.015,0.005,$)",
         2 * w * tf + (d - 2 * tf) * tw + 4 * kFillet * (r * r - e * e), 1e-3},
        {"IFCLSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.02,0.015,0.005,$)",
         tf * (d + w - tf) + kFillet * (r * r - 2 * e * e), 1e-3},
        {"IFCLSHAPEPROFILEDEF(.AREA.,$,$,0.4,$,0.02,$,$,0.)", tf * (2 * d - tf), 1e-12},
        {"IFCTSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.01,0.02,0.015,$,$,$,$)",
         w * tf + (d - tf) * tw + 2 * kFillet * r * r, 1e-3},
        {"IFCUSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.01,0.02,0.015,0.005,$)",
         2 * w * tf + (d - 2 * tf) * tw + 2 * kFillet * (r * r - e * e), 1e-3},
        // A lipped channel 0.4 deep, 0.2 wide, of 0.02 wall and 0.05 lips; then bent round
        // inner corners of 0.01, so that its four outer corners round by 0.03.
        {"IFCCSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.02,0.05,$)", tf * (d + 2 * (w - tf) + 2 * 0.03),
         1e-12},
        {"IFCCSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.02,0.05,0.01)",
         tf * (d + 2 * (w - tf) + 2 * 0.03) + 4 * kFillet * (0.01 * 0.01 - 0.03 * 0.03), 2e-3},
        // A 2 by 1 rectangle drawn clockwise, with a 0.5 square hole.
        {"IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#20,(#30,#99))", 2.0 - 0.25, 1e-12},
        // A centre line of two legs 2 long, 0.2 thick: the mitre keeps the corner square.
        {"IFCCENTERLINEPROFILEDEF(.AREA.,$,#40,0.2)", 0.2 * 4.0, 1e-12},
        // The rectangle turned by a quarter and doubled.
        {"IFCDERIVEDPROFILEDEF(.AREA.,$,#50,#51,$)", 4.0 * 2.0, 1e-12},
    };
    const std::string shared =
        "#20=IFCPOLYLINE((#21,#24,#23,#22,#21));\n#21=IFCCARTESIANPOINT((0.,0.));\n"
        "#22=IFCCARTESIANPOINT((2.,0.));\n#23=IFCCARTESIANPOINT((2.,1.));\n"
        "#24=IFCCARTESIANPOINT((0.,1.));\n"
        "#30=IFCINDEXEDPOLYCURVE(#31,$,$);\n"
        "#31=IFCCARTESIANPOINTLIST2D(((0.5,0.25),(1.,0.25),(1.,0.75),(0.5,0.75)));\n"
        "#40=IFCPOLYLINE((#41,#42,#43));\n#41=IFCCARTESIANPOINT((0.,0.));\n"
        "#42=IFCCARTESIANPOINT((2.,0.));\n#43=IFCCARTESIANPOINT((2.,2.));\n"
        "#50=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n"
        "#51=IFCCARTESIANTRANSFORMATIONOPERATOR2D(#52,$,#53,2.);\n"
        "#52=IFCDIRECTION((0.,1.));\n#53=IFCCARTESIANPOINT((5.,5.));\n";
    const IfcCurveSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const auto arena = bound("#1=" + c.entity + ";\n" + shared);
        ASSERT_TRUE(arena);
        const ProfileResult p = build_ifc_profile(*arena, 1, settings);
        ASSERT_TRUE(p) << p.error();
        EXPECT_GT(ring_area(p->outer), 0.0);
        for (const auto& h : p->holes) EXPECT_LT(ring_area(h), 0.0);
        EXPECT_NEAR(outline_area(*p), c.area, c.tolerance * c.area);
    }
}

TEST(IfcProfiles, RefusalsAndPlacement) {
    QUILLMONT_NEED_SCHEMAS();
    const IfcCurveSettings settings;
    // A derived profile whose parent is itself stops at the nesting limit with its own text.
    auto arena = bound("#1=IFCDERIVEDPROFILEDEF(.AREA.,$,#1,$,$);\n");
    ASSERT_TRUE(arena);
    EXPECT_EQ(build_ifc_profile(*arena, 1, settings).error(), kProfileTooDeep);
    // Eight derived profiles around a rectangle are read; a ninth is refused.
    std::string chain = "#20=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,2.,1.);\n";
    for (int k = 11; k < 20; ++k)
        chain += "#" + std::to_string(k) + "=IFCDERIVEDPROFILEDEF(.AREA.,$,#" +
                 std::to_string(k + 1) + ",$,$);\n";
    arena = bound(chain);
    ASSERT_TRUE(arena);
    EXPECT_EQ(build_ifc_profile(*arena, 12, settings)->outer.size(), 4u);
    EXPECT_EQ(build_ifc_profile(*arena, 11, settings).error(), kProfileTooDeep);
    arena = bound(
        "#1=IFCLSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.02,$,$,2.);\n"
        "#2=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,$,#3,1.,1.);\n"
        "#3=IFCAXIS2PLACEMENT2D(#4,$);\n#4=IFCCARTESIANPOINT((10.,0.));\n"
        "#5=IFCELLIPSEPROFILEDEF(.AREA.,$,$,1.,2.);\n"
        "#6=IFCISHAPEPROFILEDEF(.AREA.,$,$,0.,0.,0.,0.,$,$,$);\n");
    ASSERT_TRUE(arena);
    EXPECT_EQ(build_ifc_profile(*arena, 1, settings).error(),
              "profile not read: L-shapes with sloped legs are not supported");
    const ProfileResult hollow = build_ifc_profile(*arena, 2, settings);
    ASSERT_TRUE(hollow);
    EXPECT_TRUE(hollow->holes.empty());  // the wall is as thick as the radius
    EXPECT_EQ(hollow->outer.front(), (Vec3{11.0, 0.0, 0.0}));
    EXPECT_EQ(hollow->outer_beziers.size(), 4u);
    EXPECT_EQ(build_ifc_profile(*arena, 5, settings).error(),
              "profile not read: ellipse profiles are not supported");
    EXPECT_EQ(build_ifc_profile(*arena, 6, settings).error(),
              "profile outer ring has fewer than three points");
    EXPECT_EQ(build_ifc_profile(*arena, 7, settings).error(),
              "dangling reference: no such profile");
}

// Sloped flanges keep their stated thickness at the middle of the outstand: thicker at the
// web, thinner at the tip, the area that of the flat flange. The slope is a plane angle.
TEST(IfcProfiles, SlopedFlangesPivotAboutTheMiddleOfTheOutstand) {
    QUILLMONT_NEED_SCHEMAS();
    const double slope = 5.0;  // degrees
    const double t = std::tan(slope * std::numbers::pi / 180.0);
    struct Case {
        const char* entity;
        double area;
        Vec3 tip;  // the bottom flange's inner face at its tip
    };
    const double w = 0.2, d = 0.4, tw = 0.01, tf = 0.02;
    const Case cases[] = {
        {"IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,$,$,5.)", 2 * w * tf + (d - 2 * tf) * tw,
         {0.5 * w, tf - 0.5 * d - 0.5 * (0.5 * w - 0.5 * tw) * t, 0.0}},
        {"IFCUSHAPEPROFILEDEF(.AREA.,$,$,0.4,0.2,0.01,0.02,$,$,5.)", 2 * w * tf + (d - 2 * tf) * tw,
         {0.5 * w, tf - 0.5 * d - 0.5 * (w - tw) * t, 0.0}},
    };
    IfcCurveSettings settings;
    settings.angle_factor = std::numbers::pi / 180.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const auto arena = bound(std::string("#1=") + c.entity + ";\n");
        ASSERT_TRUE(arena);
        const ProfileResult p = build_ifc_profile(*arena, 1, settings);
        ASSERT_TRUE(p) << p.error();
        EXPECT_NEAR(outline_area(*p), c.area, 1e-12);
        double nearest = 1.0;
        for (const Vec3& v : p->outer) nearest = std::min(nearest, distance(v, c.tip));
        EXPECT_LT(nearest, 1e-12);
    }
    // A slope steep enough to take the whole flange away at its tip is refused.
    const auto steep = bound("#1=IFCISHAPEPROFILEDEF(.AREA.,$,$,0.2,0.4,0.01,0.02,$,$,80.);\n");
    ASSERT_TRUE(steep);
    EXPECT_EQ(build_ifc_profile(*steep, 1, settings).error(),
              "profile not read: the I-shape's sloped flanges leave no flange or web");
}

TEST(IfcProfiles, FilletCornersAreTangentArcs) {
    FilletOutline path(4);
    path.fillet_path_point(0, 0);
    path.fillet_path_corner(2, 0, 0.5);
    path.fillet_path_point(2, 1);
    path.fillet_path_point(2, 1);  // a repeat is emitted once
    path.fillet_path_point(0, 1);
    const std::vector<Vec3> points = std::move(path).fillet_path_finish();
    ASSERT_EQ(points.size(), 8u);
    EXPECT_NEAR(points[1].x, 1.5, 1e-12);
    EXPECT_NEAR(points[5].y, 0.5, 1e-12);
    for (std::size_t k = 1; k <= 5; ++k)
        EXPECT_NEAR(distance(points[k], Vec3{1.5, 0.5, 0.0}), 0.5, 1e-12);
}

TEST(IfcCurves, ArcsPolyCurvesAndBrokenBsplines) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = bound(
        "#1=IFCINDEXEDPOLYCURVE(#2,(IFCARCINDEX((1,2,3)),IFCLINEINDEX((3,4,0,9))),$);\n"
        "#2=IFCCARTESIANPOINTLIST2D(((3.,1.),(1.,3.),(-1.,1.),(-1.,-5.)));\n"
        "#3=IFCINDEXEDPOLYCURVE(#2,(IFCARCINDEX((1,4,3))),$);\n"
        "#4=IFCINDEXEDPOLYCURVE(#2,(IFCFOO((1,2))),$);\n"
        "#10=IFCBSPLINECURVEWITHKNOTS(2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.,"
        "(1000000000000000000,3),(0.,1.),.UNSPECIFIED.);\n"
        "#11=IFCCARTESIANPOINT((0.,0.));\n#12=IFCCARTESIANPOINT((1.,1.));\n"
        "#13=IFCCARTESIANPOINT((2.,0.));\n"
        "#14=IFCBSPLINECURVEWITHKNOTS(2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),"
        ".UNSPECIFIED.);\n"
        "#20=IFCTRIMMEDCURVE(#21,(IFCPARAMETERVALUE(350.)),(IFCPARAMETERVALUE(10.)),.T.,"
        ".PARAMETER.);\n#21=IFCCIRCLE($,0.2);\n");
    ASSERT_TRUE(arena);
    IfcCurveSettings settings;
    const auto ccw = ifc_curve_points(*arena, 1, settings, 0);
    ASSERT_TRUE(ccw) << ccw.error();
    ASSERT_EQ(ccw->size(), 9u + 1u);  // the arc's nine points, then point 4
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(distance((*ccw)[k], Vec3{1.0, 1.0, 0.0}), 2.0, 1e-12);
    EXPECT_GT((*ccw)[4].y, 2.9);  // through (1, 3), counter-clockwise
    const auto cw = ifc_curve_points(*arena, 3, settings, 0);
    ASSERT_TRUE(cw);
    EXPECT_LT((*cw)[4].y, -2.9);  // through the far side of the circle, clockwise
    EXPECT_EQ(ifc_curve_points(*arena, 4, settings, 0).error(),
              "unsupported IfcIndexedPolyCurve segment type");
    // A multiplicity of 1e18 is refused by its sum before any knot is written.
    EXPECT_EQ(ifc_curve_points(*arena, 10, settings, 0).error(),
              "IfcBSplineCurveWithKnots does not hold together");
    const auto parabola = ifc_curve_points(*arena, 14, settings, 0);
    ASSERT_TRUE(parabola);
    EXPECT_EQ(parabola->front(), (Vec3{0.0, 0.0, 0.0}));
    EXPECT_NEAR(parabola->back().x, 2.0, 1e-12);
    settings.angle_factor = std::numbers::pi / 180.0;
    const auto arc = ifc_curve_points(*arena, 20, settings, 0);
    ASSERT_TRUE(arc);
    EXPECT_EQ(arc->size(), 3u);  // 20 degrees: the two-segment minimum
    EXPECT_NEAR(arc->back().y, 0.2 * std::sin(10.0 * std::numbers::pi / 180.0), 1e-12);
}

// A circle's chords stand within a millimetre of it: the settings' 32 per turn where they do,
// more where the circle is big (the curved walls of the corpus run to 15 m of radius, where 32
// chords stand 35 mm inside the arc and openings drawn for the true wall leave slivers of it),
// and at most 1024 per turn however big.
TEST(IfcCurves, CircleChordsStayWithinAMillimetreOfTheirCircle) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = bound("#1=IFCCIRCLE($,100.);\n#2=IFCCIRCLE($,14578.);\n");
    ASSERT_TRUE(arena);
    struct Case {
        std::uint64_t circle;
        double length_scale;     // file units into converted ones
        double metres_per_unit;  // of the converted ones
        std::size_t segments;    // 0: as the millimetre asks, more than 32
    };
    const Case cases[] = {
        {1, 1.0, 1e-3, 32},   // 0.1 m: 32 chords stand 0.48 mm off
        {2, 1.0, 1e-3, 0},    // 14.578 m, a file of millimetres as the reader converts it
        {2, 1e-3, 1.0, 0},    // the same scaled into metres on conversion
        {2, 1.0, 1.0, 1024},  // 14.578 km
    };
    for (const Case& c : cases) {
        IfcCurveSettings settings;
        settings.length_scale = c.length_scale;
        settings.metres_per_unit = c.metres_per_unit;
        const auto ring = ifc_curve_points(*arena, c.circle, settings, 0);
        ASSERT_TRUE(ring) << ring.error();
        const std::size_t n = ring->size() - 1;
        const double r = length((*ring)[0]) * c.length_scale * c.metres_per_unit;
        const auto offset = [&](std::size_t k) {
            return r * (1.0 - std::cos(std::numbers::pi / static_cast<double>(k)));
        };
        if (c.segments != 0) {
            EXPECT_EQ(n, c.segments) << c.circle;
        } else {
            EXPECT_GT(n, 32u);
            EXPECT_LE(offset(n), 1e-3) << n;
            EXPECT_GT(offset(n - 1), 1e-3) << n;  // none more than it takes
        }
    }
}

// An ellipse trimmed by points ends on those points: the pie of the corpus's ellipse_pies file,
// whose arc overshot its start point by the difference between polar and conic angle and
// folded the profile over its own straight side.
TEST(IfcCurves, EllipsesTrimmedByPointsEndOnThem) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = bound(
        "#1=IFCCARTESIANPOINT((-69.282032302755,25.));\n#2=IFCCARTESIANPOINT((80.,0.));\n"
        "#3=IFCCARTESIANPOINT((0.,0.));\n#4=IFCDIRECTION((1.,0.));\n"
        "#5=IFCAXIS2PLACEMENT2D(#3,#4);\n#6=IFCELLIPSE(#5,80.,50.);\n"
        "#7=IFCTRIMMEDCURVE(#6,(#2),(#1),.T.,.CARTESIAN.);\n"
        "#8=IFCTRIMMEDCURVE(#6,(#1),(#2),.F.,.CARTESIAN.);\n"
        "#9=IFCCIRCLE(#5,50.);\n#10=IFCCARTESIANPOINT((0.,-50.));\n"
        "#11=IFCTRIMMEDCURVE(#9,(#2),(#10),.T.,.CARTESIAN.);\n");
    ASSERT_TRUE(arena);
    const IfcCurveSettings settings;
    const Vec3 start{80.0, 0.0, 0.0};
    const Vec3 end{-69.282032302755, 25.0, 0.0};
    for (const std::uint64_t name : {7u, 8u}) {
        const auto arc = ifc_curve_points(*arena, name, settings, 0);
        ASSERT_TRUE(arc) << arc.error();
        EXPECT_LT(distance(arc->front(), name == 7 ? start : end), 1e-9) << name;
        EXPECT_LT(distance(arc->back(), name == 7 ? end : start), 1e-9) << name;
        for (const Vec3& p : *arc) {
            EXPECT_NEAR(p.x * p.x / 6400.0 + p.y * p.y / 2500.0, 1.0, 1e-12) << name;
            EXPECT_GE(p.y, -1e-9) << name;  // 0 to 150 degrees, never below the axis
        }
    }
    // A circle's point trims are polar angles, as before: three quarters round from (50, 0).
    const auto circle = ifc_curve_points(*arena, 11, settings, 0);
    ASSERT_TRUE(circle) << circle.error();
    EXPECT_LT(distance(circle->back(), Vec3{0.0, -50.0, 0.0}), 1e-9);
}

// Trims that give both a point and a parameter follow the curve's MasterRepresentation: the
// corpus's wall arcs carry points and parameters 0 and 18.5 in a file without an angle unit,
// which read as radians swept the arc round three times.
TEST(IfcCurves, TrimsWithBothFormsFollowTheMasterRepresentation) {
    QUILLMONT_NEED_SCHEMAS();
    const auto arena = bound(
        "#1=IFCCIRCLE($,1.);\n#2=IFCCARTESIANPOINT((1.,0.));\n#3=IFCCARTESIANPOINT((0.,1.));\n"
        "#10=IFCTRIMMEDCURVE(#1,(#2,IFCPARAMETERVALUE(0.)),(#3,IFCPARAMETERVALUE(18.5)),.T.,"
        ".CARTESIAN.);\n"
        "#11=IFCTRIMMEDCURVE(#1,(IFCPARAMETERVALUE(0.),#2),(IFCPARAMETERVALUE(3.14159265358979),#3),"
        ".T.,.PARAMETER.);\n"
        "#12=IFCTRIMMEDCURVE(#1,(#2,IFCPARAMETERVALUE(0.)),(#3,IFCPARAMETERVALUE(3.14159265358979)),"
        ".T.,.UNSPECIFIED.);\n"
        "#20=IFCLINE(#21,#22);\n#21=IFCCARTESIANPOINT((0.,0.));\n#22=IFCVECTOR(#23,1.);\n"
        "#23=IFCDIRECTION((1.,0.));\n"
        "#24=IFCTRIMMEDCURVE(#20,(#2,IFCPARAMETERVALUE(2.)),(#3,IFCPARAMETERVALUE(5.)),.T.,"
        ".PARAMETER.);\n"
        "#25=IFCTRIMMEDCURVE(#20,(#2,IFCPARAMETERVALUE(2.)),(#3,IFCPARAMETERVALUE(5.)),.T.,"
        ".CARTESIAN.);\n");
    ASSERT_TRUE(arena);
    const IfcCurveSettings settings;  // no angle unit: radians
    struct Case {
        std::uint64_t curve;
        Vec3 end;
    };
    for (const Case& c : {Case{10, {0.0, 1.0, 0.0}}, Case{11, {-1.0, 0.0, 0.0}},
                          Case{12, {-1.0, 0.0, 0.0}}, Case{24, {5.0, 0.0, 0.0}},
                          Case{25, {0.0, 1.0, 0.0}}}) {
        const auto points = ifc_curve_points(*arena, c.curve, settings, 0);
        ASSERT_TRUE(points) << c.curve << ": " << points.error();
        EXPECT_LT(distance(points->back(), c.end), 1e-9) << c.curve;
    }
}

}  // namespace
}  // namespace quillmont::ifc
