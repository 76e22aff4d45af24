#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-iges/geometry/faces.hpp"
#include "quillmont-iges/geometry/grid.hpp"
#include "quillmont-iges/geometry/surfaces.hpp"
#include "quillmont-iges/lib/reader.hpp"
#include "quillmont-iges/tests/iges_text.hpp"

namespace quillmont::iges {
namespace {

using testing::IgesBuilder;
using testing::parse;

TEST(IgesCurves, ConicArcs) {
    IgesBuilder b;
    // y = x² as x² - y = 0: a parabola (form 3) from (-1, 1) to (2, 4), and run backwards.
    b.add(104, "1.,0.,0.,0.,-1.,0.,5.,-1.,1.,2.,4.;", "00000000", 0, 3);
    b.add(104, "1.,0.,0.,0.,-1.,0.,0.,2.,4.,-1.,1.;", "00000000", 0, 3);
    // x² - y² = 1: the branch through the start point (1, 0), to (cosh 1, sinh 1).
    b.add(104, fmt::format("1.,0.,-1.,0.,0.,-1.,0.,1.,0.,{},{};", std::cosh(1.0), std::sinh(1.0)),
          "00000000", 0, 2);
    // The same end on the other branch is not on the arc; ellipses are not read.
    b.add(104, fmt::format("1.,0.,-1.,0.,0.,-1.,0.,1.,0.,{},{};", -std::cosh(1.0), std::sinh(1.0)),
          "00000000", 0, 2);
    b.add(104, "1.,0.,1.,0.,0.,-1.,0.,1.,0.,0.,1.;", "00000000", 0, 1);
    const IgesFile file = parse(b.text());
    const IgesCurveSettings settings;
    const auto forward = iges_curve_points(file, file.entities[0], settings);
    const auto backward = iges_curve_points(file, file.entities[1], settings);
    ASSERT_GE(forward.size(), 10u);
    EXPECT_NEAR(forward.front().x, -1.0, 1e-9);
    EXPECT_NEAR(forward.back().x, 2.0, 1e-9);
    for (const Vec3& p : forward) {
        EXPECT_NEAR(p.y, p.x * p.x, 1e-9);
        EXPECT_EQ(p.z, 5.0);
    }
    ASSERT_GE(backward.size(), 2u);
    EXPECT_NEAR(backward.front().x, 2.0, 1e-9);
    EXPECT_NEAR(backward.back().x, -1.0, 1e-9);
    const auto hyperbola = iges_curve_points(file, file.entities[2], settings);
    ASSERT_GE(hyperbola.size(), 2u);
    for (const Vec3& p : hyperbola) EXPECT_NEAR(p.x * p.x - p.y * p.y, 1.0, 1e-9);
    EXPECT_TRUE(iges_curve_points(file, file.entities[3], settings).empty());
    EXPECT_TRUE(iges_curve_points(file, file.entities[4], settings).empty());
    // In a parameter plane the conic keeps its (x, y); arcs are not read there.
    const auto flat = iges_curve_points_2d(file, file.entities[0], 16, 0.001);
    ASSERT_EQ(flat.size(), forward.size());
    EXPECT_EQ(flat.back().x, forward.back().x);
}

TEST(IgesCurves, ParameterPlaneCurves) {
    IgesBuilder b;
    // A spline from (0, 0) to (3, 0), a line with a z, an arc and a composite of the first two.
    b.add(126,
          "3,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,1.,0.,2.,1.,0.,3.,0.,"
          "0.,0.,1.;");
    b.add(110, "3.,0.,7.,0.,5.,7.;", "00000000", 99);  // its matrix pointer does not count here
    b.add(100, "0.,0.,0.,1.,0.,1.,0.;");
    b.add(102, "3,1,-3,5.5;");
    const IgesFile file = parse(b.text());
    const auto spline = iges_curve_points_2d(file, file.entities[0], 16, 0.001);
    // 32 even samples; the end, left to a member that would follow, closes nothing here and
    // is kept.
    ASSERT_EQ(spline.size(), 33u);
    EXPECT_EQ(spline.front().x, 0.0);
    EXPECT_LT(spline[31].x, 3.0);
    EXPECT_NEAR(spline.back().x, 3.0, 1e-12);
    const auto line = iges_curve_points_2d(file, file.entities[1], 16, 0.001);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[1].y, 5.0);
    EXPECT_TRUE(iges_curve_points_2d(file, file.entities[2], 16, 0.001).empty());
    // -3 names the line; 5.5 is not a pointer.
    EXPECT_EQ(iges_curve_points_2d(file, file.entities[3], 16, 0.001).size(), 34u);
}

TEST(IgesSurfaces, BsplineSurfaces) {
    IgesBuilder b;
    // K1 = 2, K2 = 1: the file lists P00, P10, P20, P01, P11, P21 (x = the file index).
    b.add(128,
          "2,1,1.0,1.,0,0,1,0,0,0.,0.,0.5,1.,1.,0.,0.,1.,1.,1,1,1,1,1,1,0.,0.,0.,1.,0.,0.,"
          "2.,0.,0.,3.,0.,0.,4.,0.,0.,5.,0.,0.;");
    b.add(128, "2,1,2.5,1,0,0,1,0,0,0.,0.,0.5,1.,1.,0.,0.,1.,1.;");
    b.add(128, "1,1,1;");
    b.add(128, "9223372036854775806,9223372036854775806,1,1,0,0,1,0,0,0.;");
    b.add(128, "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1H1,0.,0.,0.;");
    const IgesFile file = parse(b.text());
    const auto s = read_iges_nurbs_surface(file.entities[0]);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->count_u, 3u);
    EXPECT_EQ(s->count_v, 2u);
    const double stored[] = {0, 3, 1, 4, 2, 5};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s->poles[i].x, stored[i]) << i;
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_FALSE(read_iges_nurbs_surface(file.entities[i]).has_value()) << i;
    const IgesBaseSurface base{Surface{Surface::Nurbs{*s}}};
    const auto polygon = base_surface_domain_polygon(base);
    ASSERT_TRUE(polygon.has_value());
    ASSERT_EQ(polygon->size(), 96u);
    EXPECT_EQ((*polygon)[24], (Point2{1.0, 0.0}));
    EXPECT_EQ((*polygon)[48], (Point2{1.0, 1.0}));
    EXPECT_EQ((*polygon)[95].x, 0.0);
    EXPECT_NEAR((*polygon)[95].y, 1.0 / 24.0, 1e-15);
    EXPECT_FALSE(base_surface_uv(base, {0, 0, 0}).has_value());
}

TEST(IgesSurfaces, PlanesAndRevolutions) {
    IgesBuilder b;
    b.add(108, "0.,0.,1.,3.,0,0.,0.,0.,0.;");
    b.add(108, "1.,0.,0.,5.;");
    b.add(108, "0.,0.,0.,5.;");
    const std::uint64_t axis = b.add(110, "0.,0.,0.,0.,0.,2.;");
    const std::uint64_t profile = b.add(110, "1.,0.,0.,1.,0.,2.;");
    b.add(120, fmt::format("{},{};", axis, profile));
    b.add(120, fmt::format("{},{},1H0,1HX;", axis, profile));
    b.add(120, fmt::format("{},{};", axis, axis));
    const IgesFile file = parse(b.text());
    const IgesCurveSettings settings;
    const auto frame = [&](std::size_t i) {
        const auto base = read_iges_base_surface(file, file.entities[i], settings);
        EXPECT_TRUE(base.has_value());
        return base ? std::get<Surface::Plane>(base->surface().kind).frame : Frame{};
    };
    const Frame z = frame(0);
    EXPECT_EQ(z.origin, (Vec3{0, 0, 3}));
    EXPECT_EQ(z.x_axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(z.y_axis, (Vec3{-1, 0, 0}));
    const Frame x = frame(1);
    EXPECT_EQ(x.origin, (Vec3{5, 0, 0}));
    EXPECT_EQ(x.x_axis, (Vec3{0, 0, 1}));
    EXPECT_EQ(x.y_axis, (Vec3{0, -1, 0}));
    EXPECT_FALSE(read_iges_base_surface(file, file.entities[2], settings).has_value());

    const auto cylinder = read_iges_base_surface(file, file.entities[5], settings);
    ASSERT_TRUE(cylinder.has_value() && cylinder->is_revolution());
    const auto& rev = std::get<Surface::Revolution>(cylinder->surface().kind);
    EXPECT_EQ(rev.angles.second, 2.0 * std::numbers::pi);
    const auto strings = read_iges_base_surface(file, file.entities[6], settings);
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ(std::get<Surface::Revolution>(strings->surface().kind).angles,
              (std::pair<double, double>{0.0, 2.0 * std::numbers::pi}));
    // A point on the axis has no angle of its own: it is marked so that its loop can give it
    // its neighbour's.
    const auto apex = base_surface_point_uv(*cylinder, {0, 0, 2});
    ASSERT_TRUE(apex.has_value());
    EXPECT_TRUE(apex->on_axis);
    EXPECT_EQ(apex->uv.y, 1.0);
    // So does one that a few written digits put a hundredth of the radius off it.
    EXPECT_TRUE(base_surface_point_uv(*cylinder, {0.005, 0, 1})->on_axis);
    EXPECT_FALSE(base_surface_point_uv(*cylinder, {0.5, 0, 1})->on_axis);

    // A quarter turn about z from the generatrix, halfway up.
    const auto uv = base_surface_uv(*cylinder, {0, 1, 1});
    ASSERT_TRUE(uv.has_value());
    EXPECT_NEAR(uv->x, std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(uv->y, 0.5, 1e-12);
    EXPECT_FALSE(
        base_surface_domain_polygon(*read_iges_base_surface(file, file.entities[0], settings)));
}

TEST(IgesGrid, KnotsAndBisection) {
    IgesBuilder b;
    b.add(128, testing::square_surface(10.0));
    // Degree 2 in u over knots 0, 0, 0, 1, 1, 2, 2, 2, flat: the breakpoint 1 appears once.
    b.add(128,
          "4,1,2,1,0,0,1,0,0,0.,0.,0.,1.,1.,2.,2.,2.,0.,0.,1.,1.,1,1,1,1,1,1,1,1,1,1,0.,0.,"
          "0.,1.,0.,0.,2.,0.,0.,3.,0.,0.,4.,0.,0.,0.,1.,0.,1.,1.,0.,2.,1.,0.,3.,1.,0.,4.,1.,"
          "0.;");
    const IgesFile file = parse(b.text());
    const auto square = read_iges_nurbs_surface(file.entities[0]);
    ASSERT_TRUE(square.has_value());
    const auto [us, vs] = iges_nurbs_surface_grid(*square, 0.5f);
    ASSERT_EQ(us.size(), 17u);
    ASSERT_EQ(vs.size(), 17u);
    for (std::size_t i = 0; i < 17; ++i) EXPECT_DOUBLE_EQ(us[i], i / 16.0);
    const auto knotted = read_iges_nurbs_surface(file.entities[1]);
    ASSERT_TRUE(knotted.has_value());
    const auto [ku, kv] = iges_nurbs_surface_grid(*knotted, 0.5f);
    EXPECT_EQ(std::count(ku.begin(), ku.end(), 1.0), 1);
    EXPECT_EQ(ku.front(), 0.0);
    EXPECT_EQ(ku.back(), 2.0);
}

TEST(IgesFaces, TrimmedAndBoundedSurfaces) {
    IgesBuilder b;
    const std::uint64_t square = b.add(128, testing::square_surface(1.0));
    // A 144 on the square without PTO takes the domain polygon; N2 = 2 with one hole present.
    const std::uint64_t hole =
        b.add(106, "1,4,0.,0.2,0.2,0.4,0.2,0.4,0.4,0.2,0.4;", "00000000", 0, 11);
    b.add(144, fmt::format("{},1,2,0,{};", square, hole));
    b.add(144, fmt::format("{},1,-3,0,{};", square, hole));
    // A plane needs a boundary.
    const std::uint64_t plane = b.add(108, "0.,0.,1.,0.;");
    b.add(144, fmt::format("{},1,0,0;", plane));
    // A 143 on the plane from four lines, two of them against the boundary's sense, and a
    // second boundary of the same area: the later one is the outer loop.
    const std::uint64_t l1 = b.add(110, "0.,0.,0.,2.,0.,0.;");
    const std::uint64_t l2 = b.add(110, "2.,2.,0.,2.,0.,0.;");
    const std::uint64_t l3 = b.add(110, "0.,2.,0.,2.,2.,0.;");
    const std::uint64_t l4 = b.add(110, "0.,2.,0.,0.,0.,0.;");
    const std::uint64_t boundary =
        b.add(141, fmt::format("0,0,{},4,{},1,0,{},2,0,{},2,0,{},1,0;", plane, l1, l2, l3, l4));
    const std::uint64_t copy =
        b.add(141, fmt::format("0,0,{},4,{},1,0,{},2,0,{},2,0,{},1,0;", plane, l1, l2, l3, l4));
    b.add(143, fmt::format("0,{},3,{},0,{};", plane, boundary, copy));
    const IgesFile file = parse(b.text());
    const IgesCurveSettings settings;

    const auto with_hole = read_iges_trimmed_surface(file, file.entities[2], settings);
    ASSERT_TRUE(with_hole.has_value());
    EXPECT_EQ(with_hole->outer.size(), 96u);
    EXPECT_EQ(with_hole->inner.size(), 1u);
    const auto without = read_iges_trimmed_surface(file, file.entities[3], settings);
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(without->inner.empty());
    EXPECT_FALSE(read_iges_trimmed_surface(file, file.entities[5], settings).has_value());

    const auto bounded = read_iges_bounded_surface(file, file.entities[12], settings);
    ASSERT_TRUE(bounded.has_value());
    ASSERT_EQ(bounded->outer.size(), 8u);
    EXPECT_EQ(bounded->inner.size(), 1u);
    // Sense 2 turns the second and third lines round, so the loop runs corner to corner; on
    // the plane z = 0, (u, v) is (y, -x).
    const std::vector<Point2> corners{{0, 0},  {0, -2}, {0, -2}, {2, -2},
                                      {2, -2}, {2, 0},  {2, 0},  {0, 0}};
    EXPECT_EQ(bounded->outer, corners);

    const IgesFaceBrep face =
        assemble_iges_face_brep(with_hole->base, with_hole->outer, with_hole->inner, 0.001, 1.0);
    ASSERT_EQ(face.body.faces.size(), 1u);
    ASSERT_EQ(face.body.loops.size(), 2u);
    EXPECT_EQ(face.body.loops[0].kind, LoopKind::Outer);
    EXPECT_EQ(face.body.loops[1].kind, LoopKind::Inner);
    // 96 points and the step back to the first.
    EXPECT_EQ(face.body.trims[0].t1, 96.0);
    EXPECT_EQ(face.tolerance, 0.001);
    EXPECT_DOUBLE_EQ(face.max_edge, 0.10060361695253237);
}

// A half cone (a line turned half a turn about an axis through its end) bounded by its model
// space curve: the base arc, the line up one side to the apex and the line down the other. The
// loop runs along the apex from the angle it arrives at to the one it leaves at, so it covers
// the whole parameter rectangle and the mesh has the half cone's area, instead of cutting across
// the face from the apex to the base.
TEST(IgesFaces, LoopThroughAnApexRunsAlongIt) {
    IgesBuilder b;
    const std::uint64_t axis = b.add(110, "0.,0.,0.,0.,0.,1.;");
    const std::uint64_t profile = b.add(110, "1.,0.,0.,0.,0.,1.;");
    const std::uint64_t cone =
        b.add(120, fmt::format("{},{},0.,3.141592653589793;", axis, profile));
    const std::uint64_t arc = b.add(100, "0.,0.,0.,1.,0.,-1.,0.;");
    const std::uint64_t up = b.add(110, "-1.,0.,0.,0.,0.,1.;");
    const std::uint64_t down = b.add(110, "0.,0.,1.,1.,0.,0.;");
    const std::uint64_t curve = b.add(102, fmt::format("3,{},{},{};", arc, up, down));
    const std::uint64_t boundary = b.add(142, fmt::format("0,{},0,{},2;", cone, curve));
    const std::uint64_t trimmed = b.add(144, fmt::format("{},1,0,{};", cone, boundary));
    const std::string text = b.text();
    const IgesFile file = parse(text);
    const auto face = read_iges_trimmed_surface(file, file.entities[8], IgesCurveSettings{});
    ASSERT_TRUE(face.has_value());
    double twice_area = 0.0;
    for (std::size_t i = 0; i < face->outer.size(); ++i)
        twice_area += cross(face->outer[i], face->outer[(i + 1) % face->outer.size()]);
    EXPECT_NEAR(std::abs(twice_area) / 2, std::numbers::pi, 1e-3);

    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto scene = import_iges(bytes);
    ASSERT_TRUE(scene.has_value());
    std::size_t node = scene->nodes.size();
    for (std::size_t i = 0; i < scene->nodes.size(); ++i)
        if (scene->nodes[i].id == std::to_string(trimmed)) node = i;
    ASSERT_LT(node, scene->nodes.size());
    const Mesh* mesh = scene->source->mesh(node);
    ASSERT_NE(mesh, nullptr);
    double area = 0.0;
    for (std::size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
        const Vec3& p = mesh->positions[mesh->indices[i]];
        area += 0.5 * length(cross(mesh->positions[mesh->indices[i + 1]] - p,
                                   mesh->positions[mesh->indices[i + 2]] - p));
    }
    EXPECT_NEAR(area, std::numbers::pi * std::sqrt(2.0) / 2, 0.01);
}

}  // namespace
}  // namespace quillmont::iges
