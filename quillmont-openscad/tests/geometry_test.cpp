#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "quillmont-openscad/scene/reader.hpp"
#include "quillmont/mesh_weld.hpp"

namespace geometry_test {

using namespace quillmont;
using namespace quillmont::openscad;

struct Box {
    Vec3 lo{1e300, 1e300, 1e300};
    Vec3 hi{-1e300, -1e300, -1e300};
};

double volume(const Mesh& m) {
    double v = 0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vec3& a = m.positions[m.indices[i]];
        const Vec3& b = m.positions[m.indices[i + 1]];
        const Vec3& c = m.positions[m.indices[i + 2]];
        v += a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
             a.z * (b.x * c.y - b.y * c.x);
    }
    return v / 6.0;
}

Box bounds(const Mesh& m) {
    Box b;
    for (const std::uint32_t i : m.indices) {
        const Vec3& p = m.positions[i];
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

ScadProgramResult build(std::string_view text) {
    auto r = evaluate_openscad(text, empty_file_loader(), ScadImportOptions{});
    EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error());
    return r ? std::move(*r) : ScadProgramResult{};
}

double volume_of(std::string_view text) {
    const ScadProgramResult r = build(text);
    double v = 0;
    for (const ScadSolid& s : r.solids) v += volume(s.mesh);
    return v;
}

void expect_box(std::string_view text, Vec3 lo, Vec3 hi) {
    const ScadProgramResult r = build(text);
    ASSERT_EQ(r.solids.size(), 1u) << text;
    const Box b = bounds(r.solids[0].mesh);
    EXPECT_NEAR(b.lo.x, lo.x, 1e-9) << text;
    EXPECT_NEAR(b.lo.y, lo.y, 1e-9) << text;
    EXPECT_NEAR(b.lo.z, lo.z, 1e-9) << text;
    EXPECT_NEAR(b.hi.x, hi.x, 1e-9) << text;
    EXPECT_NEAR(b.hi.y, hi.y, 1e-9) << text;
    EXPECT_NEAR(b.hi.z, hi.z, 1e-9) << text;
}

std::string error_of(std::string_view text) {
    auto r = evaluate_openscad(text, empty_file_loader(), ScadImportOptions{});
    return r ? std::string("<no error>") : r.error();
}

TEST(ScadGeometry, PrimitivesReadTheirArgumentsAsTheLanguageDoes) {
    expect_box("cube();", {0, 0, 0}, {1, 1, 1});
    expect_box("cube(2, true);", {-1, -1, -1}, {1, 1, 1});
    expect_box("cube(size = [2, 3]);", {0, 0, 0}, {2, 3, 1});
    expect_box("cube(\"x\");", {0, 0, 0}, {1, 1, 1});
    // Primitives without volume give nothing, so they cannot spoil a boolean.
    EXPECT_TRUE(
        build("cube([1, 1, 0]); sphere(0); cylinder(h = 0); cylinder(r = 0);").solids.empty());
    EXPECT_NEAR(volume_of("union() { cube(2); cube([3, 0, 3]); }"), 8, 1e-9);
    // Positional radii and heights, as the language reads them.
    expect_box("cylinder(10, 2, 2, $fn = 4);", {-2, -2, 0}, {2, 2, 10});
    expect_box("cylinder(h = 4, d = 2, center = true, $fn = 4);", {-1, -1, -2}, {1, 1, 2});
    // Two rings at 45 and 135 degrees from the pole, no points at the poles.
    const double k = 5 * std::sqrt(0.5);
    expect_box("sphere(d = 10, $fn = 4);", {-k, -k, -k}, {k, k, k});
    expect_box("linear_extrude(3) circle(5, $fn = 4);", {-5, -5, 0}, {5, 5, 3});
    expect_box("linear_extrude(height = 10, center = true) square(2);", {0, 0, -5}, {2, 2, 5});
    // cylinder(10, 2) is a cone frustum from radius 2 to the default 1.
    EXPECT_NEAR(volume_of("cylinder(10, 2, $fn = 4);"), 10.0 / 3 * (8 + 2 + 4), 1e-9);
    EXPECT_NEAR(volume_of("cylinder(r = 1, d1 = 4, h = 3, $fn = 4);"), 1.0 * (8 + 2 + 4), 1e-9);
}

// A prism of 20,000 sides: a fan of each cap from its first point has triangles thinner than
// the booleans' plane band near that point, which no polygon takes, so the caps are kept
// whole. Mirrored, the faces turn round with it and the solid stays outward.
TEST(ScadGeometry, APolyhedronFaceOfManyPointsKeepsItsArea) {
    const std::string prism =
        "n = 20000;"
        "pts = concat([for (i = [0:n-1]) [cos(360*i/n), sin(360*i/n), 0]],"
        "             [for (i = [0:n-1]) [cos(360*i/n), sin(360*i/n), 1]]);"
        "faces = concat([[for (i = [0:n-1]) i]], [[for (i = [n-1:-1:0]) n+i]],"
        "               [for (i = [0:n-1]) [i, n+i, n+(i+1)%n, (i+1)%n]]);";
    const double area = 20000 / 2.0 * std::sin(2 * M_PI / 20000);
    for (const char* call :
         {"polyhedron(pts, faces);", "mirror([1, 0, 0]) polyhedron(pts, faces);"}) {
        SCOPED_TRACE(call);
        const ScadProgramResult r = build(prism + call);
        ASSERT_EQ(r.solids.size(), 1u);
        EXPECT_NEAR(volume(r.solids[0].mesh), area, 1e-9);
        Mesh welded = r.solids[0].mesh;
        mesh_weld(welded, 0.0);
        EXPECT_EQ(mesh_is_closed_oriented(welded), 0u);
    }
}

TEST(ScadGeometry, FragmentsFollowTheSpecialVariablesOfTheProgram) {
    // A regular n-gon of circumradius 1 has the area n/2 sin(2 pi / n).
    const auto ngon = [](double n) { return n / 2 * std::sin(2 * M_PI / n); };
    EXPECT_NEAR(volume_of("$fn = 64; linear_extrude(1) circle(1);"), ngon(64), 1e-9);
    EXPECT_NEAR(volume_of("module m() linear_extrude(1) circle(1); m($fn = 7);"), ngon(7), 1e-9);
    EXPECT_NEAR(volume_of("linear_extrude(1) circle(r = 5);"), 25 * ngon(16), 1e-9);
    EXPECT_NEAR(volume_of("linear_extrude(1) circle(1);"), ngon(5), 1e-9);
    EXPECT_NEAR(volume_of("linear_extrude(1) circle(1, $fn = 3.9);"), ngon(3), 1e-9);
    // An explicit argument beats the program's setting; siblings keep theirs.
    EXPECT_NEAR(volume_of("$fn = 64; translate([0, 0, 0], $fn = 6) linear_extrude(1) circle(1);"
                          "translate([5, 0, 0]) linear_extrude(1) circle(1);"),
                ngon(6) + ngon(64), 1e-9);
}

TEST(ScadGeometry, BooleansHullsAndTransforms) {
    EXPECT_NEAR(volume_of("difference() { cube(10); translate([2, 2, -1]) cube([6, 6, 12]); }"),
                1000 - 360, 1e-6);
    EXPECT_NEAR(volume_of("intersection() { cube(10); translate([5, 5, 5]) cube(10); }"), 125,
                1e-6);
    EXPECT_NEAR(volume_of("hull() { cube(1); translate([4, 0, 0]) cube(1); }"), 5, 1e-6);
    expect_box("mirror([1, 0, 0]) cube(1);", {-1, 0, 0}, {0, 1, 1});
    EXPECT_NEAR(volume_of("mirror([1, 0, 0]) cube(1);"), 1, 1e-9);  // not inside out
    expect_box("translate(5) cube(1);", {0, 0, 0}, {1, 1, 1});
    expect_box("translate([5]) cube(1);", {5, 0, 0}, {6, 1, 1});
    expect_box("rotate(a = 90, v = [0, 1, 0]) cube(1);", {0, 0, -1}, {1, 1, 0});
    expect_box("multmatrix([[1, 0, 0, 5], [0, 1, 0, 0], [0, 0, 1, 0]]) cube(1);", {5, 0, 0},
               {6, 1, 1});
    expect_box("scale([2, 1, 3]) cube(1);", {0, 0, 0}, {2, 1, 3});
    expect_box("linear_extrude(10) translate([5, 0]) square(2);", {5, 0, 0}, {7, 2, 10});
    // Polyhedron faces are clockwise seen from outside and come out with outward normals.
    EXPECT_NEAR(volume_of("polyhedron([[0,0,0],[1,0,0],[0,1,0],[0,0,1]],"
                          "[[0,1,2],[0,3,1],[0,2,3],[1,3,2]]);"),
                1.0 / 6, 1e-9);
    EXPECT_NEAR(volume_of("rotate_extrude($fn = 8) translate([2, 0]) square(1);"),
                (9 - 4) * 8 / 2 * std::sin(2 * M_PI / 8), 1e-9);
    // The angle comes first; a quarter turn takes a quarter of the segments.
    EXPECT_NEAR(volume_of("rotate_extrude(90, $fn = 32) translate([2, 0]) square(1);"),
                (9 - 4) * 8 / 2 * std::sin(M_PI / 2 / 8), 1e-9);
    EXPECT_NEAR(volume_of("linear_extrude(1) offset(delta = 1) square(2);"), 16, 1e-9);
    EXPECT_NEAR(volume_of("linear_extrude(1) resize([10, 0]) square(1);"), 10, 1e-9);
    // Pieces apart are put together, pieces that meet (faces, overlaps) united: a row of cubes
    // face to face is one solid, and overlapping pairs count their overlap once.
    const ScadProgramResult row = build("union() { for (i = [0 : 9]) translate([i, 0, 0]) cube(1); }");
    ASSERT_EQ(row.solids.size(), 1u);
    EXPECT_NEAR(volume(row.solids[0].mesh), 10, 1e-9);
    EXPECT_NEAR(volume_of("for (i = [0 : 9]) translate([3 * i, 0, 0]) "
                          "{ cube(2); translate([1, 1, 1]) cube(2); }"),
                10 * 15, 1e-9);
}

// A for loop, a module call or children() is one operand of a difference or an intersection:
// its parts unite first. An operand that yields nothing empties an intersection, and a
// difference whose base is empty; an empty group() is passed over.
// Volumes of OpenSCAD 2021: they depend on the slice counts, on how the quads between twisted
// slices are split and on the segments of a revolution.
TEST(ScadGeometry, ExtrusionsBuildWhatOpenScadBuilds) {
    const struct {
        const char* program;
        double volume;
    } cases[] = {
        {"linear_extrude(height = 5, twist = 200, scale = 0.5, slices = 4) square(3);", 26.4738462},
        {"linear_extrude(height = 20, twist = 90) square([20, 10]);", 4299.53224},  // 8 slices
        {"linear_extrude(height = 10, twist = 360, scale = [0.3, 0.6]) translate([2, 0]) circle(3);",
         146.099942},
        // The hole's sides turn the other way round the origin on two of its edges.
        {"linear_extrude(height = 5, twist = 100, slices = 3) polygon([[0, 0], [6, 0], [6, 6], "
         "[0, 6], [2, 2], [4, 2], [4, 4], [2, 4]], [[0, 1, 2, 3], [4, 5, 6, 7]]);",
         184.196678},
        {"linear_extrude(height = 5, twist = -100, slices = 3, scale = 0.7) polygon([[0, 0], [6, 0], "
         "[6, 6], [0, 6], [2, 2], [4, 2], [4, 4], [2, 4]], [[0, 1, 2, 3], [4, 5, 6, 7]]);",
         122.403459},
        // The segments of a revolution are those of its own $fn, not of the profile's.
        {"rotate_extrude($fn = 8) translate([5, 0]) circle(1, $fn = 40);", 88.4927555},
        {"rotate_extrude(angle = 90, $fn = 32) translate([5, 0]) square(1);", 8.58396667},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(volume_of(c.program), c.volume, 1e-5 * c.volume) << c.program;
    }
}

// An extrusion of a boolean extrudes the outline the children make, as one: the volumes and
// facet counts of OpenSCAD 2021, and a closed solid (each edge met once each way).
TEST(ScadGeometry, AnExtrusionTakesTheShapeItsChildrenMakeAsOne) {
    const struct {
        const char* program;
        double volume;
        std::size_t facets;
    } cases[] = {
        {"linear_extrude(height = 10, twist = 90) difference() { square(10, center = true); "
         "circle(3); }",
         790.227661, 252},
        {"linear_extrude(height = 5, twist = -60, scale = 0.5) { square(4); translate([2, 2]) "
         "square(4); }",
         83.084999, 92},
        // The screw of the corpus example: a circle less seven notches, turned 411 degrees.
        {"linear_extrude(height = 100, twist = 360 * 8 / 7) difference() { circle(20); "
         "for (i = [0 : 6]) rotate(i * 360 / 7) polygon([[40, 0], [20, 0], "
         "[15 * cos(90 / 7), 15 * sin(90 / 7)], [15 * cos(180 / 7), 15 * sin(180 / 7)], "
         "[20 * cos(270 / 7), 20 * sin(270 / 7)], [40 * cos(270 / 7), 40 * sin(270 / 7)]]); }",
         95987.914, 2516},
        // A revolution takes its segments from the reach of the whole shape.
        {"rotate_extrude() { translate([5, 0]) square(1); translate([20, 0]) square(1); }",
         162.173264, 480},
        {"rotate_extrude(angle = 200) difference() { translate([5, 0]) square(10); "
         "translate([8, 3]) circle(2); }",
         3159.798096, 374},
    };
    for (const auto& c : cases) {
        const ScadProgramResult r = build(c.program);
        ASSERT_EQ(r.solids.size(), 1u) << c.program;
        const Mesh& m = r.solids[0].mesh;
        // The reference volumes are of the reference's STL, in single precision.
        EXPECT_NEAR(volume(m), c.volume, 1e-4 * c.volume) << c.program;
        EXPECT_EQ(m.indices.size() / 3, c.facets) << c.program;
        std::map<std::array<double, 6>, long> uses;
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                const Vec3& a = m.positions[m.indices[i + k]];
                const Vec3& b = m.positions[m.indices[i + (k + 1) % 3]];
                const std::array<double, 6> ab{a.x, a.y, a.z, b.x, b.y, b.z};
                const std::array<double, 6> ba{b.x, b.y, b.z, a.x, a.y, a.z};
                if (ab < ba) {
                    ++uses[ab];
                } else {
                    --uses[ba];
                }
            }
        }
        EXPECT_TRUE(std::all_of(uses.begin(), uses.end(), [](const auto& u) { return u.second == 0; }))
            << c.program;
    }
    // A background child is its own solid once, whether the outline is taken or (a solid
    // among the children) each piece is extruded as it comes.
    for (const char* program : {"linear_extrude(2) { square(1); %square(3); }",
                                "linear_extrude(2) { sphere(1); %square(3); }"}) {
        const ScadProgramResult r = build(program);
        EXPECT_EQ(std::count_if(r.solids.begin(), r.solids.end(),
                                [](const ScadSolid& s) { return s.background; }),
                  1)
            << program;
    }
}

// What OpenSCAD 2021 makes of resize on solids, a multmatrix with a last row other than
// (0, 0, 0, 1) and the colour names and hex forms beyond the sixteen basic names.
TEST(ScadGeometry, ResizeMultmatrixAndColoursReadAsOpenScadReadsThem) {
    const struct {
        const char* program;
        double volume;
    } cases[] = {
        {"resize([10, 20, 30]) cube(5);", 6000},
        {"resize([10, 1, 0], auto = true) cube(5);", 100},  // z takes the largest scale
        {"resize([10, 0, 0], auto = [false, true, false]) cube([5, 2, 3]);", 120},
        {"resize(10) cube([5, 2, 3]);", 30},
        {"multmatrix([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 2]]) cube(2);", 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(volume_of(c.program), c.volume, 1e-9) << c.program;
    // Scaled about the resize's origin, then placed by what is around it.
    expect_box("resize([10, 0, 0]) translate([1, 1, 1]) cube([5, 2, 3]);", {2, 1, 1}, {12, 3, 4});
    expect_box("translate([5, 0, 0]) mirror([1, 0, 0]) resize([4, 0, 0]) cube(2);", {1, 0, 0},
               {5, 2, 2});
    EXPECT_NEAR(volume_of("mirror([1, 0, 0]) resize([4, 0, 0]) cube(2);"), 16, 1e-9);

    const ScadProgramResult r = build(
        "color(\"Teal\") cube(1); color(\"#ff000080\") cube(1); color(\"#0f0\") cube(1);"
        "color(\"transparent\") cube(1); color(\"xyz\") cube(1);");
    ASSERT_EQ(r.solids.size(), 5u);
    EXPECT_TRUE(r.solids[0].colour_set);
    EXPECT_EQ(r.solids[0].g, 128.0f / 255.0f);
    EXPECT_EQ(r.solids[1].r, 1.0f);
    EXPECT_EQ(r.solids[1].alpha, 128.0f / 255.0f);
    EXPECT_EQ(r.solids[2].g, 1.0f);
    EXPECT_EQ(r.solids[3].alpha, 0.0f);
    EXPECT_FALSE(r.solids[4].colour_set);
    EXPECT_EQ(r.notes,
              std::vector<std::string>{
                  "color: \"xyz\" is no colour name or #hex form, so it sets no colour"});
    EXPECT_EQ(build("multmatrix([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [1, 0, 0, 1]]) cube(1);")
                  .notes,
              std::vector<std::string>{
                  "multmatrix: the first three entries of the last row were taken as 0"});
}

TEST(ScadGeometry, OneStatementIsOneOperand) {
    const struct {
        const char* text;
        double volume;
    } cases[] = {
        {"difference() { for (x = [0, 2]) translate([x, 0, 0]) cube(2); cube(1); }", 15},
        {"module two() { cube(2); translate([2, 0, 0]) cube(2); }"
         "difference() { two(); cube(1); }",
         15},
        {"module cut() difference() { children(); cube(1); }"
         "cut() { cube(2); translate([2, 0, 0]) cube(2); }",
         15},
        {"intersection() { for (x = [0, 1]) translate([x, 0, 0]) cube(2); cube([3, 1, 1]); }", 3},
        {"intersection_for (x = [0, 1]) translate([x, 0, 0]) cube(2);", 4},
        {"difference() { cube(2); for (x = [0, 1]) translate([x, 0, 0]) cube(1); }", 6},
        {"intersection() { union() {} cube(10); }", 0},
        {"intersection() { cube(10); cube(0); }", 0},
        {"difference() { intersection() {} cube(10); }", 0},
        {"difference() { group(); cube(2); }", 8},
        {"intersection() { group(); cube(2); }", 8},
        {"intersection() { for (i = []) cube(1); cube(2); }", 8},
    };
    for (const auto& c : cases) EXPECT_NEAR(volume_of(c.text), c.volume, 1e-6) << c.text;
}

// A child that could not be built (a module not built here, a file not found) is an empty
// child, with its warning: it empties an intersection and a difference it is the base of, cuts
// nothing, and a union goes on without it. A statement that makes no node is no child.
TEST(ScadGeometry, AChildThatCannotBeBuiltIsNotPassedOver) {
    const struct {
        const char* text;
        double volume;
    } cases[] = {
        {"difference() { minkowski() { cube(1); sphere(0.2, $fn = 8); } cube(3); }", 0},
        {"intersection() { import(\"missing.stl\"); cube(3); }", 0},
        {"intersection() { cube(3); render() import(\"missing.stl\"); }", 0},
        // OpenSCAD 2021: 27 for a file not found.
        {"difference() { cube(3); translate([1, 1, 1]) import(\"missing.stl\"); }", 27},
        {"intersection() { cube(3); difference() { foo(); cube(1); } }", 0},
        {"union() { foo(); cube(1); }", 1},
        // OpenSCAD 2021: 0.5, the union without the missing file cut by the slab.
        {"difference() { union() { import(\"missing.stl\"); cube(1); }"
         " translate([0, 0, 0.5]) cube(3); }",
         0.5},
        {"intersection() { if (false) cube(1); cube(3); }", 27},
        {"difference() { if (false) cube(1); cube(3); }", 27},
    };
    for (const auto& c : cases) {
        const ScadProgramResult r = build(c.text);
        double v = 0;
        for (const ScadSolid& s : r.solids) v += volume(s.mesh);
        EXPECT_NEAR(v, c.volume, 1e-6) << c.text;
        EXPECT_EQ(r.warnings.size(), std::string_view(c.text).find("false") == std::string::npos)
            << c.text;
    }
}

// Volumes of OpenSCAD 2021 after extrusion to 1 or 2, here in closed form: a chamfer cuts each
// corner across its bisector at the distance from it, and an offset takes the outline that
// its children make together (a union, a difference, an intersection of flat shapes).
TEST(ScadGeometry, OffsetsFollowTheOutlineOfTheirChildren) {
    const double corner = std::sqrt(2.0) - 1;  // height of a chamfered corner's triangle
    const double sixteen_gon = 8 * std::sin(M_PI / 8);
    const struct {
        const char* text;
        double volume;
    } cases[] = {
        // OpenSCAD: 58.627
        {"linear_extrude(height = 2) offset(delta = 1, chamfer = true) square([3, 4]);",
         2 * (30 - 4 * corner * corner)},
        // OpenSCAD: 88.25
        {"linear_extrude(height = 2) offset(r = 1, $fn = 16)"
         " union() { square([3, 4]); translate([5, 0]) square(2); }",
         2 * (26 + 12 + 2 * sixteen_gon)},
        {"linear_extrude(1) offset(r = 0.5, $fn = 16)"
         " difference() { square(4); translate([1, 1]) square(2); }",
         16 + 4 * 4 * 0.5 + sixteen_gon / 4 - 1},
        // Overlapping squares shrink as one 3 x 2 outline, not each on its own.
        {"linear_extrude(1) offset(delta = -0.5) union() { square(2); translate([1, 0]) square(2); "
         "}",
         2},
        {"linear_extrude(1) offset(delta = 0.5)"
         " translate([1, 0]) intersection() { square(2); translate([1, 0]) square(2); }",
         6},
    };
    for (const auto& c : cases) {
        const ScadProgramResult r = build(c.text);
        double v = 0;
        for (const ScadSolid& s : r.solids) v += volume(s.mesh);
        EXPECT_NEAR(v, c.volume, 1e-9 * c.volume) << c.text;
        EXPECT_TRUE(r.warnings.empty()) << c.text;
    }
    // An offset that shrinks its shape away leaves nothing, which cuts nothing.
    EXPECT_NEAR(volume_of("difference() { cube(3); offset(r = -2) square(2); }"), 27, 1e-9);

    // Where offset rings would cross themselves (a slot that closes, a waist that parts,
    // holes that shut), the shape is united with, or cut by, what its edges and corners
    // sweep. OpenSCAD 2021's volumes, to the precision of its STL text.
    const struct {
        const char* text;
        double volume;
        double within;
    } crossing[] = {
        {"linear_extrude(1) offset(r = 1, $fn = 16)"
         " polygon([[0, 0], [5, 0], [5, 5], [3, 5], [3, 1], [2, 1], [2, 5], [0, 5]]);",
         48.005268, 2e-5},
        {"linear_extrude(1) offset(delta = 1)"
         " polygon([[0, 0], [5, 0], [5, 5], [3, 5], [3, 1], [2, 1], [2, 5], [0, 5]]);",
         49, 1e-9},
        {"linear_extrude(1) offset(r = -0.6, $fn = 16) polygon([[0, 0], [5, 0], [5, 1], [3, 1],"
         " [3, 4], [5, 4], [5, 5], [0, 5], [0, 4], [2, 4], [2, 1], [0, 1]]);",
         0.010600, 1e-5},
        {"linear_extrude(1) offset(r = 0.6, $fn = 12) difference() { square(6);"
         " translate([1, 1]) square([1, 4]); translate([2.5, 1]) square([1, 4]); }",
         36 + 4 * 6 * 0.6 + 3 * 0.36, 1e-9},
    };
    for (const auto& c : crossing) {
        const ScadProgramResult r = build(c.text);
        double v = 0;
        for (const ScadSolid& s : r.solids) v += volume(s.mesh);
        EXPECT_NEAR(v, c.volume, c.within) << c.text;
        EXPECT_TRUE(r.warnings.empty()) << c.text;
    }
    // Rebuilding costs booleans by the corner: a star of 20,000 teeth that close is refused.
    const ScadProgramResult star = build(
        "linear_extrude(1) offset(r = 1, $fn = 8) polygon([for (i = [0 : 19999])"
        " (i % 2 == 0 ? 10 : 9.9) * [cos(i * 360 / 20000), sin(i * 360 / 20000)]]);");
    EXPECT_TRUE(star.solids.empty());
    EXPECT_EQ(star.warnings,
              std::vector<std::string>{"offset of a polygon of 20000 points whose offset crosses "
                                       "itself: more than the 4000 pieces a read may rebuild such "
                                       "offsets from"});
}

TEST(ScadGeometry, SolidsAreGroupedByColourAboveTheFirstBoolean) {
    const ScadProgramResult a = build("cube(1); translate([3, 0, 0]) cube(1);");
    EXPECT_EQ(a.solids.size(), 2u);
    const ScadProgramResult b =
        build("union() { cube(1); translate([3, 0, 0]) color(\"red\") cube(1); }");
    ASSERT_EQ(b.solids.size(), 2u);
    EXPECT_FALSE(b.solids[0].colour_set);
    EXPECT_TRUE(b.solids[1].colour_set);
    EXPECT_EQ(b.solids[1].r, 1.0f);
    const ScadProgramResult c = build(
        "difference() { union() { color(\"red\") cube(1);"
        "color(\"blue\") translate([2, 0, 0]) cube(1); }"
        "translate([10, 0, 0]) cube(1); }");
    ASSERT_EQ(c.solids.size(), 1u);
    EXPECT_EQ(c.solids[0].name, "difference");
    EXPECT_EQ(c.solids[0].r, 1.0f);
    const ScadProgramResult d = build("color(\"red\", 0.5) color(\"blue\") cube(1);");
    ASSERT_EQ(d.solids.size(), 1u);
    EXPECT_EQ(d.solids[0].b, 1.0f);
    EXPECT_EQ(d.solids[0].alpha, 1.0f);
    const ScadProgramResult e = build("difference() { cube(2); %sphere(1); }");
    ASSERT_EQ(e.solids.size(), 2u);
    // The background sphere is filed while the difference is built, so it comes first.
    EXPECT_EQ(e.solids[0].name, "sphere");
    EXPECT_TRUE(e.solids[0].background);
    EXPECT_FALSE(e.solids[1].background);
    const ScadProgramResult f = build("cube(1); translate([5, 0, 0]) !sphere(1);");
    ASSERT_EQ(f.solids.size(), 1u);
    EXPECT_EQ(f.solids[0].name, "sphere");
    const ScadProgramResult g = build("square(2, true);");
    ASSERT_EQ(g.solids.size(), 1u);
    EXPECT_TRUE(g.solids[0].flat);
    EXPECT_NEAR(bounds(g.solids[0].mesh).hi.z, 0.002 * std::sqrt(2.0), 1e-12);
}

TEST(ScadGeometry, WhatGivesNoGeometryWarnsOnce) {
    const ScadProgramResult r = build(
        "foo(); foo(); minkowski() { cube(1); sphere(1); } projection() cube(1);"
        "surface(\"x.dat\"); import(\"x.stl\"); offset(1) cube(1); offset(1);"
        "offset(1) { square(1); cube(1); } offset(r = -2) square(2); text(\" \"); text(42);");
    EXPECT_TRUE(r.solids.empty());
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "foo", "minkowski", "projection", "surface", "import",
                  "offset of cube, which is not a flat shape", "offset with nothing under it",
                  "offset of 2 shapes at once", "offset of square: nothing is left",
                  "text (no font could be read)"}));
}

TEST(ScadGeometry, TextIsAFlatShape) {
    const ScadProgramResult a = build("text(\"A\");");
    ASSERT_EQ(a.solids.size(), 1u);
    EXPECT_TRUE(a.solids[0].flat);
    EXPECT_EQ(a.solids[0].name, "text");
    const ScadProgramResult b =
        build("linear_extrude(2) text(\"Hi\", size = 5, halign = \"center\");");
    ASSERT_EQ(b.solids.size(), 1u);
    const Box box = bounds(b.solids[0].mesh);
    EXPECT_NEAR(box.lo.x + box.hi.x, 0.0, 0.6);
    EXPECT_NEAR(box.hi.z, 2.0, 1e-9);
    EXPECT_GT(volume_of("linear_extrude(1) offset(r = 0.5) text(\"o\");"),
              volume_of("linear_extrude(1) text(\"o\");"));
    // Curved glyph pieces take as many straight ones as OpenSCAD 2021 gives them (its volumes,
    // the same font): floor(f / 8) + 1 for f fragments of a circle of the text's size.
    const struct {
        const char* program;
        double volume;
    } curved[] = {
        {"linear_extrude(2) text(\"ok\", size = 5.07);", 22.964134},
        {"linear_extrude(2) text(\"ok\", size = 5.07, $fn = 8);", 22.582052},
        {"linear_extrude(2) text(\"ok\", size = 5.07, $fn = 40);", 23.193344},
    };
    for (const auto& c : curved) EXPECT_NEAR(volume_of(c.program), c.volume, 0.01) << c.program;
}

// Glyphs whose boxes keep apart are put together without booleans, and a text too long to
// build in reasonable time says so.
TEST(ScadGeometry, LongTextsAreBuiltOrRefusedByTheirOutlinePoints) {
    const ScadProgramResult line =
        build("linear_extrude(1) text(\"" + std::string(300, 'o') + "\");");
    ASSERT_EQ(line.solids.size(), 1u);
    EXPECT_TRUE(line.warnings.empty());
    const ScadProgramResult page =
        build("linear_extrude(1) text(\"" + std::string(8000, 'o') + "\");");
    EXPECT_TRUE(page.solids.empty());
    ASSERT_EQ(page.warnings.size(), 1u);
    EXPECT_EQ(page.warnings[0].rfind("text of 8000 characters: its outline has ", 0), 0u)
        << page.warnings[0];
}

TEST(ScadGeometry, SegmentAndSliceBudgetsEndTheRead) {
    EXPECT_NE(error_of("sphere(1, $fn = 1e9);").find("sphere"), std::string::npos);
    EXPECT_NE(error_of("linear_extrude(10, slices = 1e12) square(1);").find("linear_extrude"),
              std::string::npos);
    EXPECT_NE(
        error_of("rotate_extrude($fn = 5000) translate([2, 0]) square(1);").find("rotate_extrude"),
        std::string::npos);
    ScadImportOptions tight;
    tight.boolean_work = 1000;
    auto r = evaluate_openscad("difference() { sphere(5, $fn = 40); cube(5); }",
                               empty_file_loader(), tight);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the booleans need more work than a read may spend");
}

}  // namespace geometry_test
