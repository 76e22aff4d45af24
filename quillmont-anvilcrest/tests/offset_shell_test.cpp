#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/foundation/loop_layout.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/offset/face_loops.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/offset_walls.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

constexpr double kShellPi = std::numbers::pi;

// The face whose plane faces along +z.
std::uint64_t top_face(const TrimmedBrep& body) {
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const FaceGeom g = face_geom(body, f);
        if (const auto* p = std::get_if<FaceGeom::Plane>(&g.kind); p && p->normal.z > 0.5) return f;
    }
    return body.faces.size();
}

struct Recorder final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

TEST(OffsetWalls, AnalyticKindsAndCollapses) {
    Frame f;
    const auto cylinder = offset_walls(Surface{Surface::Cylinder{f, 2.0}}, -1.0, 0.5);
    ASSERT_TRUE(cylinder);
    EXPECT_EQ(std::get<Surface::Cylinder>(std::get<Surface>(cylinder->kind).kind).radius, 1.0);
    struct Case {
        Surface surface;
        double d;
        const char* reason;
    };
    const Case collapses[] = {
        {Surface{Surface::Cylinder{f, 2.0}}, -1.5, "too thick: a cylinder's radius is gone"},
        {Surface{Surface::Sphere{f, 1.0}}, -2.0, "too thick: a sphere's radius is gone"},
        {Surface{Surface::Cone{f, 0.0, 0.5}}, -0.1, "too thick: a cone's radius is gone"},
        {Surface{Surface::Torus{f, 1.0, 3.0}}, -3.0, "too thick: a torus tube's radius is gone"},
        {Surface{Surface::Cylinder{f, 2.0}}, std::nan(""),
         "too thick: a cylinder's radius is gone"},
    };
    for (const Case& c : collapses) {
        const auto wall = offset_walls(c.surface, c.d, 0.5);
        ASSERT_TRUE(wall) << c.reason;
        ASSERT_TRUE(std::holds_alternative<OffsetWall::Collapsed>(wall->kind)) << c.reason;
        EXPECT_EQ(std::get<OffsetWall::Collapsed>(wall->kind).reason, c.reason);
    }
    const auto cone = offset_walls(Surface{Surface::Cone{f, 1.0, 0.5}}, 0.3, 1e-6);
    ASSERT_TRUE(cone);
    const auto& k = std::get<Surface::Cone>(std::get<Surface>(cone->kind).kind);
    EXPECT_DOUBLE_EQ(k.radius, 1.0 + 0.3 / std::cos(0.5));
    EXPECT_EQ(k.half_angle, 0.5);

    const auto plane = offset_walls(Surface{Surface::Plane{f}}, 2.5, 1e-6);
    EXPECT_EQ(std::get<Surface::Plane>(std::get<Surface>(plane->kind).kind).frame.origin.z, 2.5);

    EXPECT_EQ(error_text(offset_walls(Surface{Surface::Cone{f, 1.0, kShellPi / 2}}, 0.0, 1e-6)),
              "no transform recipe for a Cone surface");
    Surface::Sum sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}},
                     Curve{Curve::Line{{0, 0, 0}, {0, 1, 0}}},
                     {0, 0, 0}};
    EXPECT_EQ(error_text(offset_walls(Surface{sum}, 1.0, 1e-6)),
              "no transform recipe for a Sum surface");
    // A tube grown wider than its ring would pass through the axis: refused, not collapsed.
    EXPECT_EQ(error_text(offset_walls(Surface{Surface::Torus{f, 1.0, 3.0}}, 1.0, 1e-6)),
              "shell: a torus wall's tube would be wider than its ring");
    EXPECT_TRUE(offset_walls(Surface{Surface::Torus{f, 5.0, 1.0}}, 1.0, 1e-6));
}

TEST(OffsetWalls, SweptKindsOffsetTheirCurves) {
    // A circle of radius 2 swept along z: its wall is the circle of radius 2 + d.
    const Surface tube{
        Surface::Extrusion{Curve{Curve::Circle{2.0, 0.0, kShellPi, Frame{}}}, {0, 0, 5}}};
    auto wall = offset_walls(tube, 0.5, 1e-6);
    ASSERT_TRUE(wall) << error_text(wall);
    const auto& moved = std::get<Surface::Extrusion>(std::get<Surface>(wall->kind).kind);
    EXPECT_NEAR(std::abs(std::get<Curve::Circle>(moved.curve.kind).radius - 2.0), 0.5, 1e-9);
    EXPECT_EQ(moved.direction.z, 5.0);
    auto gone =
        offset_walls(tube, std::get<Curve::Circle>(moved.curve.kind).radius > 2 ? -2.0 : 2.0, 1e-6);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(std::holds_alternative<OffsetWall::Collapsed>(gone->kind));
    EXPECT_EQ(std::get<OffsetWall::Collapsed>(gone->kind).reason,
              "too thick: a wall's arc is gone");

    // A line at radius 2 turned about z: its wall's profile runs at radius 2 +- d, the axis and
    // angle ranges kept.
    Surface::Revolution turned;
    turned.profile = Curve{Curve::Line{{2, 0, 0}, {2, 0, 3}}};
    turned.axis_origin = {0, 0, 0};
    turned.axis_direction = {0, 0, 1};
    turned.angles = {0.0, kShellPi};
    turned.angle_params = {0.0, 1.0};
    auto ring = offset_walls(Surface{turned}, 0.25, 1e-6);
    ASSERT_TRUE(ring) << error_text(ring);
    const auto& r = std::get<Surface::Revolution>(std::get<Surface>(ring->kind).kind);
    const auto& line = std::get<Curve::Line>(r.profile.kind);
    EXPECT_NEAR(std::abs(line.start.x - 2.0), 0.25, 1e-6);
    EXPECT_NEAR(line.start.x, line.end.x, 1e-9);
    EXPECT_EQ(r.angles, turned.angles);
    EXPECT_EQ(r.profile_params, curve_domain(r.profile));
}

TEST(OffsetWalls, FreeFormWalls) {
    // A flat bicubic patch over [0, 3]^2: its wall is the plane moved by d, reaching 2 per cent
    // of the domain past each side.
    std::vector<Vec3> poles;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) poles.push_back({double(i), double(j), 0.0});
    }
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    const NurbsSurface flat = nurbs_surface_new(3, 3, 4, 4, poles, std::nullopt, knots, knots);
    auto wall = offset_walls(Surface{Surface::Nurbs{flat}}, 0.5, 1e-3);
    ASSERT_TRUE(wall) << error_text(wall);
    const auto& fitted = std::get<Surface::Nurbs>(std::get<Surface>(wall->kind).kind).surface;
    const Vec3 n = nurbs_surface_normal(flat, 0.5, 0.5);
    const Vec3 centre = nurbs_surface_point(fitted, 0.5, 0.5);
    EXPECT_NEAR(centre.z, 0.5 * n.z, 1e-4);
    EXPECT_NEAR(fitted.knots_u.front(), -0.02, 1e-12);
    EXPECT_NEAR(fitted.knots_u.back(), 1.02, 1e-12);

    // A quarter of a cylinder of radius 1 offset 1.5 one way grows; the other way, towards the
    // axis, it folds over.
    const double w = std::sqrt(0.5);
    const NurbsSurface quarter = nurbs_surface_new(
        2, 1, 3, 2, {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0, 1, 0}, {0, 1, 1}},
        std::vector<double>{1, 1, w, w, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1});
    auto plus = offset_walls(Surface{Surface::Nurbs{quarter}}, 1.5, 1e-3);
    auto minus = offset_walls(Surface{Surface::Nurbs{quarter}}, -1.5, 1e-3);
    ASSERT_TRUE(plus && minus);
    const bool plus_folds = std::holds_alternative<OffsetWall::Collapsed>(plus->kind);
    const bool minus_folds = std::holds_alternative<OffsetWall::Collapsed>(minus->kind);
    EXPECT_NE(plus_folds, minus_folds);
    const auto& folded = plus_folds ? *plus : *minus;
    EXPECT_EQ(std::get<OffsetWall::Collapsed>(folded.kind).reason,
              "too thick: a free-form wall's offset folds over");

    const NurbsSurface empty =
        nurbs_surface_new(3, 3, 4, 4, poles, std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}, knots);
    EXPECT_EQ(error_text(offset_walls(Surface{Surface::Nurbs{empty}}, 0.5, 1e-3)),
              "shell: a free-form wall has no area to offset");
}

TEST(OffsetWalls, PointOntoWallAndWallNormal) {
    const Surface cyl{Surface::Cylinder{Frame{}, 2.0}};
    const Surface wall{Surface::Cylinder{Frame{}, 1.0}};
    const auto p = offset_point_onto_wall(cyl, wall, -1.0, {2.0, 0.0, 3.0});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 1.0, 1e-12);
    EXPECT_NEAR(p->z, 3.0, 1e-12);
    const Vec3 n = wall_normal(cyl, 0.0, 0.5);
    EXPECT_NEAR(n.x, 1.0, 1e-6);
    // A point 3e-9 beside a sphere's pole keeps its side of the axis on the wall; the general
    // inversion put it on the pole itself, a hair off in no particular direction.
    const Surface ball{Surface::Sphere{Frame{}, 2.0}};
    const Surface inner{Surface::Sphere{Frame{}, 1.0}};
    const auto q = offset_point_onto_wall(ball, inner, -1.0, {3e-9, 0.0, -2.0});
    ASSERT_TRUE(q);
    EXPECT_NEAR(q->x, 1.5e-9, 1e-15);
    EXPECT_EQ(q->y, 0.0);
    EXPECT_NEAR(q->z, -1.0, 1e-15);
}

TEST(Shell, WallsThatMeetAtAShallowAngleAreMet) {
    // A unit sphere and the plane that cuts it 10 degrees from its pole: projecting onto each in
    // turn gains cos^2(10 degrees) a pass, and 200 passes left a point 0.07 away 1e-4 off.
    const Surface ball{Surface::Sphere{Frame{}, 1.0}};
    Frame lid;
    lid.origin = {0, 0, std::cos(10.0 * std::numbers::pi / 180.0)};
    const Surface plane{Surface::Plane{lid}};
    const Surface* walls[] = {&ball, &plane};
    const Vec3 start{0.17 + 0.07, 0.0, 0.99};
    const Vec3 met = anvilcrest::offset_detail::meet_walls(start, walls, 1e-6);
    EXPECT_TRUE(anvilcrest::offset_detail::point_on_walls(walls, met, 1e-6))
        << met.x << " " << met.y << " " << met.z;
    EXPECT_NEAR(met.x, std::sin(10.0 * std::numbers::pi / 180.0), 1e-3);
}

TEST(FaceLoops, SplitInsertsTJunctionVerticesInOrder) {
    // A 4 x 1 face beside two unit faces and a 2 x 1 face: its long lower side carries three
    // vertices of the faces below.
    SolidBuilder b(1e-6);
    const Surface plane{Surface::Plane{Frame{}}};
    b.add_face(plane, {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}}, std::nullopt, {}, std::nullopt,
               false);
    b.add_face(plane, {{2, 0, 0}, {0, 0, 0}, {0, -1, 0}, {2, -1, 0}}, std::nullopt, {},
               std::nullopt, false);
    b.add_face(plane, {{3, 0, 0}, {2, 0, 0}, {2, -1, 0}, {3, -1, 0}}, std::nullopt, {},
               std::nullopt, false);
    b.add_face(plane, {{4, 0, 0}, {3, 0, 0}, {3, -1, 0}, {4, -1, 0}}, std::nullopt, {},
               std::nullopt, false);
    const TrimmedBrep body = std::move(b).into_parts().body;
    auto fl = index_face_loops(body, 1e-8);
    ASSERT_TRUE(fl);
    split_loops_at_vertices(*fl, 1e-8);
    const WallLoop& top = fl->loops[0][0];
    ASSERT_EQ(top.points.size(), 6u);
    EXPECT_EQ(top.points[1].x, 2.0);
    EXPECT_EQ(top.points[2].x, 3.0);
    const std::uint64_t id = top.ids[1];
    EXPECT_NE(std::find(fl->faces_at_vertex[id].begin(), fl->faces_at_vertex[id].end(), 0u),
              fl->faces_at_vertex[id].end());
    // The unit faces' sides are too short for anything to split.
    EXPECT_EQ(fl->loops[2][0].points.size(), 4u);
}

TEST(FaceLoops, RaiseEdgeTolerancesNeverLowers) {
    TrimmedBrep box = *build_cuboid(1, 1, 1);
    const std::vector<std::uint64_t> faces{0, 99};
    raise_edge_tolerances(box, faces, 0.5);
    raise_edge_tolerances(box, faces, 0.25);
    raise_edge_tolerances(box, faces, std::nan(""));
    std::size_t raised = 0;
    for (const auto& [key, value] : box.edge_tolerances) {
        EXPECT_EQ(value, 0.5);
        ++raised;
    }
    EXPECT_EQ(raised, 4u);
}

TEST(FaceLoops, SettleLeavesCrossingSurfacesAlone) {
    const Surface a{Surface::Plane{Frame{}}};
    Frame side;
    side.z_axis = {1, 0, 0};
    side.x_axis = {0, 1, 0};
    side.y_axis = {0, 0, 1};
    const Surface b{Surface::Plane{side}};
    const Surface* both[] = {&a, &b};
    Vec3 p{0.0, 0.3, 0.0};
    settle_tangent_vertex(p, both, 1e-3);
    EXPECT_EQ(p.y, 0.3);
}

TEST(Shell, BoxWithItsTopOpen) {
    const TrimmedBrep box = *build_cuboid(10, 10, 10);
    const std::uint64_t top = top_face(box);
    ASSERT_LT(top, box.faces.size());
    Recorder progress;
    const std::vector<std::uint64_t> open{top, top};
    auto shelled = shell_solid(box, 1.0, open, 1e-3, progress);
    ASSERT_TRUE(shelled) << error_text(shelled);
    EXPECT_EQ(shelled->faces.size(), 11u);
    EXPECT_NEAR(body_volume(*shelled), 1000.0 - 8.0 * 8.0 * 9.0, 1e-6);
    EXPECT_EQ(brep_manifold_counts(*shelled).open_edges, 0u);
    // Every edge is a line; the inner ones are the input edges rebuilt at their new places.
    for (const Curve& c : shelled->space_curves) {
        EXPECT_TRUE(std::holds_alternative<Curve::Line>(c.kind));
    }
    std::size_t offsetting = 0, facing = 0, snapping = 0;
    for (const StageProgress& p : progress.reports) {
        EXPECT_LT(p.done, p.total);
        offsetting += p.stage == "offsetting";
        facing += p.stage == "facing";
        snapping += p.stage == "snapping";
    }
    EXPECT_EQ(offsetting, 6u);
    EXPECT_EQ(facing, 6u);
    EXPECT_EQ(snapping, 8u);
}

TEST(Shell, ClosedBoxAndOutwardWalls) {
    const TrimmedBrep box = *build_cuboid(10, 10, 10);
    NullProgressSink none;
    auto hollow = shell_solid(box, 1.0, {}, 1e-3, none);
    ASSERT_TRUE(hollow) << error_text(hollow);
    EXPECT_EQ(hollow->faces.size(), 12u);
    EXPECT_NEAR(body_volume(*hollow), 1000.0 - 512.0, 1e-6);

    const std::vector<std::uint64_t> open{top_face(box)};
    auto outside = shell_solid(box, -1.0, open, 1e-3, none);
    ASSERT_TRUE(outside) << error_text(outside);
    EXPECT_EQ(outside->faces.size(), 11u);
    EXPECT_NEAR(body_volume(*outside), 12.0 * 12.0 * 11.0 - 1000.0, 1e-6);
    // The skins turn inside out, the walls keep the faces' own flags.
    EXPECT_EQ(outside->faces[0].reversed, box.faces[0].reversed == 0 ? 1 : 0);
}

// Whether two loops of one face touch: a point of one on a side of another.
bool face_loops_touch(const TrimmedBrep& body, std::size_t face) {
    std::vector<std::vector<Vec3>> loops;
    for (const std::uint64_t l : body.faces[face].loops) {
        std::vector<Vec3>& pts = loops.emplace_back();
        for (const std::uint64_t t : body.loops[l].trims) {
            if (const auto* list = brep_point_list(body, body.trims[t].point_list))
                pts.insert(pts.end(), list->begin(), list->end());
        }
    }
    for (std::size_t i = 0; i < loops.size(); ++i) {
        for (std::size_t j = 0; j < loops.size(); ++j) {
            if (i == j || loops[j].size() < 2) continue;
            for (const Vec3& p : loops[i]) {
                for (std::size_t k = 0; k + 1 < loops[j].size(); ++k) {
                    const Vec3 a = loops[j][k];
                    const Vec3 d = loops[j][k + 1] - a;
                    const double t = std::clamp(dot(p - a, d) / dot(d, d), 0.0, 1.0);
                    if (distance(p, a + d * t) < 1e-6) return true;
                }
            }
        }
    }
    return false;
}

TEST(Shell, NeighbouringOpenFaces) {
    // A 25 x 25 x 15 box (centred on the origin) with faces that meet opened: the rim of an
    // open face along an open neighbour is not a ring but an L or a U, or two strips where
    // both its neighbours across are open; the walls' line there runs along its own edge.
    const TrimmedBrep box = *build_cuboid(25, 25, 15);
    auto facing = [&](double x, double y, double z) {
        for (std::size_t f = 0; f < box.faces.size(); ++f) {
            const FaceGeom g = face_geom(box, f);
            const auto* p = std::get_if<FaceGeom::Plane>(&g.kind);
            if (p && dot(p->normal, Vec3{x, y, z}) > 0.5) return std::uint64_t{f};
        }
        return std::uint64_t{box.faces.size()};
    };
    const std::uint64_t px = facing(1, 0, 0), nx = facing(-1, 0, 0), py = facing(0, 1, 0),
                        pz = facing(0, 0, 1), nz = facing(0, 0, -1);
    struct Case {
        std::vector<std::uint64_t> open;
        double thickness;
        double volume;
    };
    const Case cases[] = {
        {{px, pz}, 1.0, 9375.0 - 24 * 23 * 14},
        {{px, pz}, -1.0, 26 * 27 * 16 - 9375.0},
        {{px, py, pz}, 1.0, 9375.0 - 24 * 24 * 14},
        {{px, nx, pz}, 1.0, 9375.0 - 25 * 23 * 14},
        {{px, nx, pz}, -2.5, 25 * 30 * 17.5 - 9375.0},
        {{pz, nz, px}, 2.5, 9375.0 - 22.5 * 20 * 15},
    };
    NullProgressSink none;
    for (const Case& c : cases) {
        auto shelled = shell_solid(box, c.thickness, c.open, 1e-3, none);
        ASSERT_TRUE(shelled) << error_text(shelled);
        EXPECT_NEAR(body_volume(*shelled), c.volume, 1e-6 * c.volume) << c.thickness;
        EXPECT_EQ(brep_manifold_counts(*shelled).open_edges, 0u) << c.thickness;
        for (std::size_t f = 0; f < shelled->faces.size(); ++f)
            EXPECT_FALSE(face_loops_touch(*shelled, f)) << c.thickness << ", face " << f;
    }
    // Five faces open leave one face's wall and no rim that closes round it.
    const std::vector<std::uint64_t> five{px, nx, py, facing(0, -1, 0), pz};
    EXPECT_EQ(error_text(shell_solid(box, 1.0, five, 1e-3, none)),
              "shell: open faces that meet leave a rim that cannot be traced");
}

// Whether some loop of a face after its first lies inside another such loop, in the face's
// (u, v): holes one inside the other bound no region a reader can take.
bool face_holes_nest(const TrimmedBrep& body, std::size_t face) {
    const Surface* surface = brep_face_surface(body, body.faces[face]);
    std::vector<std::vector<Point2>> uv;
    for (std::size_t i = 1; i < body.faces[face].loops.size(); ++i) {
        std::vector<Vec3> pts;
        for (const std::uint64_t t : body.loops[body.faces[face].loops[i]].trims) {
            if (const auto* list = brep_point_list(body, body.trims[t].point_list))
                pts.insert(pts.end(), list->begin(), list->end());
        }
        const auto layout = lay_out_loop(*surface, pts);
        if (!layout) return true;
        uv.push_back(layout->uv);
    }
    for (std::size_t i = 0; i < uv.size(); ++i) {
        for (std::size_t j = 0; j < uv.size(); ++j) {
            if (i == j) continue;
            const Point2 p = uv[i].front();
            bool in = false;
            for (std::size_t a = 0, b = uv[j].size() - 1; a < uv[j].size(); b = a++) {
                const Point2 u = uv[j][a];
                const Point2 w = uv[j][b];
                if ((u.y > p.y) != (w.y > p.y) && p.x < (w.x - u.x) * (p.y - u.y) / (w.y - u.y) + u.x)
                    in = !in;
            }
            if (in) return true;
        }
    }
    return false;
}

TEST(Shell, OpenFaceWithAHole) {
    // A plate 20 x 20 x 4 with a bore of radius 3 through it, its top open: the top's rim is two
    // rings, round the outline and round the bore, not the top with four holes of which the
    // bore's wall holds the bore.
    const Profile outline{{LineSegment{{20, 0}}, LineSegment{{20, 20}}, LineSegment{{0, 20}},
                           LineSegment{{0, 0}}},
                          {Profile{{ArcSegment{{7, 10}, {10, 10}, 1}, ArcSegment{{13, 10}, {10, 10}, 1}},
                                   {},
                                   {13, 10}}},
                          {0, 0}};
    const TrimmedBrep plate = *extrude(outline, Frame{}, 4);
    const std::vector<std::uint64_t> open{top_face(plate)};
    const double plate_volume = (400 - kShellPi * 9) * 4;
    struct Case {
        double thickness;
        double volume;
    };
    NullProgressSink none;
    for (const Case& c : {Case{0.5, plate_volume - (361 - kShellPi * 3.5 * 3.5) * 3.5},
                          Case{-0.5, (441 - kShellPi * 2.5 * 2.5) * 4.5 - plate_volume}}) {
        auto shelled = shell_solid(plate, c.thickness, open, 1e-3, none);
        ASSERT_TRUE(shelled) << error_text(shelled);
        EXPECT_NEAR(body_volume(*shelled), c.volume, 1e-3 * c.volume) << c.thickness;
        EXPECT_EQ(brep_manifold_counts(*shelled).open_edges, 0u) << c.thickness;
        for (std::size_t f = 0; f < shelled->faces.size(); ++f)
            EXPECT_FALSE(face_holes_nest(*shelled, f)) << c.thickness << ", face " << f;
    }
}

TEST(Shell, CylinderWithItsTopOpen) {
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const std::uint64_t top = top_face(cylinder);
    ASSERT_LT(top, cylinder.faces.size());
    NullProgressSink none;
    const std::vector<std::uint64_t> open{top};
    auto shelled = shell_solid(cylinder, 1.0, open, 1e-3, none);
    ASSERT_TRUE(shelled) << error_text(shelled);
    EXPECT_NEAR(body_volume(*shelled), kShellPi * (25.0 * 10.0 - 16.0 * 9.0), 0.5);
    // The inner wall's rims are circles of radius 4 on the axis.
    std::size_t inner_rims = 0;
    for (const Curve& c : shelled->space_curves) {
        if (const auto* circle = std::get_if<Curve::Circle>(&c.kind);
            circle && circle->radius < 4.5) {
            EXPECT_NEAR(circle->radius, 4.0, 1e-9);
            EXPECT_NEAR(std::hypot(circle->frame.origin.x, circle->frame.origin.y), 0.0, 1e-9);
            ++inner_rims;
        }
    }
    EXPECT_EQ(inner_rims, 2u);
    EXPECT_EQ(brep_manifold_counts(*shelled).open_edges, 0u);
}

// A w x w box of height h whose four upright edges are rounded by r.
TrimmedBrep rounded_box(double w, double r, double h) {
    const double a = w - r;
    Profile p{{LineSegment{{a, 0}}, ArcSegment{{w, r}, {a, r}, 1}, LineSegment{{w, a}},
               ArcSegment{{a, w}, {a, a}, 1}, LineSegment{{r, w}}, ArcSegment{{0, a}, {r, a}, 1},
               LineSegment{{0, r}}, ArcSegment{{r, 0}, {r, r}, 1}},
              {},
              {r, 0}};
    return *extrude(p, Frame{}, h);
}

TEST(Shell, RoundedBoxKeepsOrCollapsesItsRoundings) {
    NullProgressSink none;
    // Roundings of 2 shelled by 1 become roundings of 1 inside.
    const TrimmedBrep round2 = rounded_box(10, 2, 10);
    const std::vector<std::uint64_t> open2{top_face(round2)};
    auto kept = shell_solid(round2, 1.0, open2, 1e-3, none);
    ASSERT_TRUE(kept) << error_text(kept);
    EXPECT_EQ(kept->faces.size(), round2.faces.size() * 2 - 1);
    EXPECT_NEAR(body_volume(*kept), 424.0 - 31.0 * (4.0 - kShellPi), 0.05);
    EXPECT_EQ(brep_manifold_counts(*kept).open_edges, 0u);

    // Roundings of 0.5 are swallowed: their skins stay, the plane walls meet in sharp corners.
    const TrimmedBrep round05 = rounded_box(10, 0.5, 10);
    const std::vector<std::uint64_t> open05{top_face(round05)};
    auto collapsed = shell_solid(round05, 1.0, open05, 1e-3, none);
    ASSERT_TRUE(collapsed) << error_text(collapsed);
    EXPECT_EQ(collapsed->faces.size(), round05.faces.size() * 2 - 1 - 4);
    // Two runs through the collapsed faces' tangent neighbours build the same body.
    auto again = shell_solid(round05, 1.0, open05, 1e-3, none);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->point_lists, collapsed->point_lists);
    EXPECT_NEAR(body_volume(*collapsed), 424.0 - 2.5 * (4.0 - kShellPi), 0.05);
    EXPECT_EQ(brep_manifold_counts(*collapsed).open_edges, 0u);
}

// The box [0, 3]^2 x [-1, 0] whose top is a flat bicubic patch with its (u, v) at the corners.
TrimmedBrep box_with_free_form_top() {
    std::vector<Vec3> poles;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) poles.push_back({double(i), double(j), 0.0});
    }
    const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
    SolidBuilder b(1e-6);
    const std::vector<Vec3> top{{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
    CurveSlots lines;
    for (int i = 0; i < 4; ++i)
        lines.push_back(b.add_curve(Curve{Curve::Line{top[i], top[(i + 1) % 4]}}));
    b.face_with_curves_and_params(
        Surface{Surface::Nurbs{nurbs_surface_new(3, 3, 4, 4, poles, std::nullopt, knots, knots)}},
        ParamLoop{top, lines, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {}, false);
    const double z = -1.0;
    EXPECT_TRUE(add_planar_face(b, {{0, 0, z}, {0, 3, z}, {3, 3, z}, {3, 0, z}}, true));
    EXPECT_TRUE(add_planar_face(b, {{0, 0, z}, {3, 0, z}, {3, 0, 0}, {0, 0, 0}}, true));
    EXPECT_TRUE(add_planar_face(b, {{3, 0, z}, {3, 3, z}, {3, 3, 0}, {3, 0, 0}}, true));
    EXPECT_TRUE(add_planar_face(b, {{3, 3, z}, {0, 3, z}, {0, 3, 0}, {3, 3, 0}}, true));
    EXPECT_TRUE(add_planar_face(b, {{0, 3, z}, {0, 0, z}, {0, 0, 0}, {0, 3, 0}}, true));
    return std::move(b).finish();
}

// The largest distance between a face's trims' ends and its surface at their (u, v): what a
// reader that bounds the face by its parameter curves sees.
double trim_ends_off_surface(const TrimmedBrep& body, std::size_t face) {
    const Surface* surface = brep_face_surface(body, body.faces[face]);
    double worst = 0.0;
    for (const std::uint64_t l : body.faces[face].loops) {
        for (const std::uint64_t t : body.loops[l].trims) {
            const BrepTrim& trim = body.trims[t];
            const Curve* pc = brep_pcurve(body, trim.pcurve);
            const auto* points = brep_point_list(body, trim.point_list);
            if (surface == nullptr || pc == nullptr || points == nullptr || points->empty())
                return INFINITY;
            const Vec3 a = curve_point(*pc, trim.t0);
            const Vec3 b = curve_point(*pc, trim.t1);
            worst = std::fmax(worst, distance(surface_point(*surface, a.x, a.y), points->front()));
            worst = std::fmax(worst, distance(surface_point(*surface, b.x, b.y), points->back()));
        }
    }
    return worst;
}

TEST(Shell, FreeFormFaceGetsAFittedWall) {
    const TrimmedBrep box = box_with_free_form_top();
    ASSERT_EQ(brep_manifold_counts(box).open_edges, 0u);
    NullProgressSink none;
    auto hollow = shell_solid(box, 0.2, {}, 1e-3, none);
    ASSERT_TRUE(hollow) << error_text(hollow);
    EXPECT_EQ(hollow->faces.size(), 12u);
    EXPECT_NEAR(std::abs(body_volume(*hollow)), 9.0 - 2.6 * 2.6 * 0.6, 1e-3);
    EXPECT_EQ(brep_manifold_counts(*hollow).open_edges, 0u);
    std::size_t nurbs_walls = 0;
    for (const auto& s : hollow->surfaces)
        nurbs_walls += s && std::holds_alternative<Surface::Nurbs>(s->kind);
    EXPECT_EQ(nurbs_walls, 2u);  // the carried skin and its fitted wall
    ASSERT_FALSE(hollow->edge_tolerances.empty());
    for (const auto& [key, value] : hollow->edge_tolerances) EXPECT_GE(value, 0.5e-3);
    // The wall's corners moved in by 0.2 along the wall as well: its (u, v) are its own, not
    // the top's, whose corners would bound the wall by the top's 3 x 3 square.
    for (std::size_t f = 0; f < hollow->faces.size(); ++f) {
        const Surface* s = brep_face_surface(*hollow, hollow->faces[f]);
        if (s == nullptr || !std::holds_alternative<Surface::Nurbs>(s->kind)) continue;
        EXPECT_LT(trim_ends_off_surface(*hollow, f), 1e-3) << "face " << f;
    }
}

TEST(Shell, RefusalTexts) {
    const TrimmedBrep box = *build_cuboid(10, 10, 1);
    NullProgressSink none;
    const std::vector<std::uint64_t> all{0, 1, 2, 3, 4, 5};
    const std::vector<std::uint64_t> beyond{6};
    struct Case {
        double thickness;
        double tolerance;
        std::vector<std::uint64_t> open;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 1e-3, {}, "shell: the thickness must be nonzero and finite"},
        {-0.0, std::nan(""), {}, "shell: the thickness must be nonzero and finite"},
        {INFINITY, 1e-3, {}, "shell: the thickness must be nonzero and finite"},
        {1.0, 0.0, {}, "shell: the tolerance must be positive and finite"},
        {1.0, INFINITY, {}, "shell: the tolerance must be positive and finite"},
        {0.1, 1e-3, beyond, "shell: no such face to open"},
        {0.1, 1e-3, all, "shell: every face open leaves nothing"},
        // A slab 1 thick shelled by 0.6: the side walls turn inside out.
        {0.6, 1e-3, {}, "shell: too thick: a face is narrower than two walls"},
        // Walls within a hundredth of the tolerance of their skins weld onto them.
        {1e-300, 1e-3, {}, "shell: the thickness is too small for the tolerance"},
        {-1e-5, 1e-3, {}, "shell: the thickness is too small for the tolerance"},
        {1e-300, 1e-3, {4}, "shell: the thickness is too small for the tolerance"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(shell_solid(box, c.thickness, c.open, c.tolerance, none)), c.text)
            << c.thickness;
    }
    // A cube shelled past half its width: every wall crosses its opposite one, the corners land
    // mirrored and every straight edge runs backwards.
    const TrimmedBrep cube = *build_cuboid(10, 10, 10);
    // Just over the tolerance's hundredth, the walls stand clear: a closed skin round a cavity.
    auto thin = shell_solid(cube, 2e-5, {}, 1e-3, none);
    ASSERT_TRUE(thin) << error_text(thin);
    EXPECT_EQ(thin->faces.size(), 12u);
    EXPECT_EQ(brep_manifold_counts(*thin).open_edges, 0u);
    EXPECT_EQ(error_text(shell_solid(cube, 6.0, {}, 1e-3, none)),
              "shell: too thick: a face is narrower than two walls");
    // A cone's tip capped by a ball of radius 0.3 about its apex, shelled by 0.1: the cone's wall
    // has its apex 0.224 below the old one, under the ball's wall, and meets that wall only on
    // its other nappe, where the two bounded a small cavity turned inside out.
    const auto ball = translate_solid(*build_sphere(0.3), {0, 0, 2});
    ASSERT_TRUE(ball);
    const auto tip = boolean::run_boolean(*build_cone(1, 2), *ball, boolean::BooleanOp::Common,
                                          1e-3, none);
    ASSERT_TRUE(tip) << error_text(tip);
    EXPECT_EQ(error_text(shell_solid(*tip, 0.1, {}, 1e-3, none)),
              "shell: too thick: a face is narrower than two walls");
    // Shelled by 0.02 the cone's wall keeps its apex inside the ball's wall, where the tip's
    // apex goes (the wall's point nearest the old apex lies on its other nappe): a cavity.
    auto hollow_tip = shell_solid(*tip, 0.02, {}, 1e-3, none);
    ASSERT_TRUE(hollow_tip) << error_text(hollow_tip);
    const ManifoldCounts counts = brep_manifold_counts(*hollow_tip);
    EXPECT_EQ(counts.open_edges + counts.multi_face_edges, 0u);
    EXPECT_LT(body_volume(*hollow_tip), body_volume(*tip));
    EXPECT_GT(body_volume(*hollow_tip), 0.5 * body_volume(*tip));
    EXPECT_EQ(error_text(shell_solid(trimmed_brep_new(), 1.0, {}, 1e-3, none)),
              "shell: every face open leaves nothing");
    TrimmedBrep broken = box;
    broken.faces[1].surface.reset();
    EXPECT_EQ(error_text(shell_solid(broken, 0.1, {}, 1e-3, none)),
              "shell: a face has no surface");
}

// A pyramid over the rectangle [-2, 2] x [-1, 1] with its apex at (0, 0, 3).
TrimmedBrep pyramid() {
    SolidBuilder b(1e-6);
    const Vec3 apex{0, 0, 3};
    const std::vector<Vec3> base{{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}};
    EXPECT_TRUE(add_planar_face(b, {base[0], base[3], base[2], base[1]}, true));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(add_planar_face(b, {base[i], base[(i + 1) % 4], apex}, true));
    return std::move(b).finish();
}

TEST(Shell, CollapsedWallsAndTheWallsThatNoLongerMeet) {
    // The four sides of a pyramid over a rectangle, moved in alike, meet two by two at
    // different heights: no point lies on all four walls at the apex.
    NullProgressSink quiet;
    EXPECT_EQ(error_text(shell_solid(pyramid(), 0.1, {}, 1e-3, quiet)),
              "shell: too thick: the walls' offsets no longer meet where an edge was -- at (0.00, "
              "0.00, 3.00), where a plane, a plane, a plane, a plane meet");
    TrimmedBrep unread = *build_cuboid(2, 2, 2);
    unread.trims[3].point_list.reset();
    EXPECT_EQ(error_text(shell_solid(unread, 0.1, {}, 1e-3, quiet)),
              "shell: a face's loop is not given as space edges");

    // A cylinder of radius 0.5 shelled inward by 1: its side collapses, and the two caps'
    // walls alone cannot hold a vertex of the side.
    const TrimmedBrep thin = *build_cylinder(0.5, 10);
    NullProgressSink none;
    EXPECT_EQ(error_text(shell_solid(thin, 1.0, {}, 1e-3, none)),
              "shell: too thick: a cylinder's radius is gone");

    // A sphere shelled so thick that the wall's radius is gone everywhere.
    const TrimmedBrep ball = *build_sphere(1.0);
    const auto r = shell_solid(ball, 2.0, {}, 1e-3, none);
    EXPECT_FALSE(r);

    // A ball with a rod through it that stands out at both ends, the ball's face opened: every
    // edge of the ball's face is concave, and the rims laid on it overlapped, leaving edges that
    // three faces bound (once answered as a solid turned inside out).
    const Vec3 x{0.99770869294666953, 0.056332324947547342, 0.037470430804198977};
    const Vec3 y{-0.05672421927334665, 0.9983448922408098, 0.0094783481954987675};
    const Vec3 z{-0.036874475812919923, -0.011582111322628607, 0.99925278470006407};
    const auto rod = boolean::run_boolean(
        *place_solid(*build_cylinder(0.35090677206501125, 0.8885580514533763),
                     Frame{{0.01638255618834639, 0.0051456891342754807, -0.44394705364122455}, x,
                           y, z}),
        *place_solid(*build_cylinder(0.28058157311462772, 1.5408081962373505),
                     Frame{{0.032347061782838971, 0.010160070408309886, -0.87656545213970749}, x,
                           y, z}),
        boolean::BooleanOp::Common, 1e-3, none);
    ASSERT_TRUE(rod) << error_text(rod);
    const auto pierced = boolean::run_boolean(
        *rod,
        *place_solid(*build_sphere(0.5008220061097528),
                     Frame{{0.025469420380232102, -0.21237094408108598, 0.038319032275869365},
                           {-0.48446428112556045, -0.62601885248993927, -0.6110603543355384},
                           {0.8540652431547453, -0.1872456934134491, -0.48529538503177888},
                           {0.18938564029123159, -0.7569936899507792, 0.62537479372467841}}),
        boolean::BooleanOp::Join, 1e-3, none);
    ASSERT_TRUE(pierced) << error_text(pierced);
    std::vector<std::uint64_t> sphere_face;
    for (std::uint64_t f = 0; f < pierced->faces.size(); ++f) {
        const auto& s = pierced->surfaces[*pierced->faces[f].surface];
        if (s && std::holds_alternative<Surface::Sphere>(s->kind)) sphere_face.push_back(f);
    }
    ASSERT_EQ(sphere_face.size(), 1u);
    for (const double tol : {1e-3, 1e-6}) {
        EXPECT_EQ(error_text(shell_solid(*pierced, 0.017877980604839416, sphere_face, tol, none)),
                  "shell: the walls and rims do not join into a closed solid")
            << tol;
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
