#include "quillmont-csg/bsp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "quillmont-csg/primitives.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/tests/small_stack.hpp"

namespace quillmont::csg {
namespace {

PolygonSet cube_at(const Vec3& corner, double size = 1.0) {
    return mesh_to_polygons(csg_box(CsgPlacement{corner}, size, size, size));
}

PolygonSet sphere_at(const Vec3& centre, double radius, std::uint64_t segments) {
    return mesh_to_polygons(*csg_sphere(centre, radius, segments));
}

// Closed and consistently oriented once coincident points are merged exactly.
void expect_watertight(const Mesh& triangulated) {
    Mesh welded = triangulated;
    mesh_weld(welded, 0.0);
    EXPECT_EQ(mesh_is_closed_oriented(welded), 0u);
}

TEST(CsgBoolean, CubeBooleansHaveTheirClosedVolumes) {
    struct Case {
        CsgOp op;
        double volume;
    };
    for (const Case c : {Case{CsgOp::Union, 1.875}, Case{CsgOp::Intersection, 0.125},
                         Case{CsgOp::Difference, 0.875}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        const PolygonSet result = csg_boolean(cube_at({0, 0, 0}), cube_at({0.5, 0.5, 0.5}), c.op);
        const Mesh mesh = csg_rings(result);
        EXPECT_NEAR(mesh_volume(mesh), c.volume, 1e-12);
        expect_watertight(mesh);
    }
}

TEST(CsgBoolean, SphereBooleansStayWithinTheTessellationError) {
    // Two unit spheres whose centres are one radius apart: the lens of their intersection has
    // volume 5 pi / 12 and the union 2 (4 pi / 3) minus that.
    const double sphere = 4.0 * kPi / 3.0;
    const double lens = 5.0 * kPi / 12.0;
    const double tessellated = mesh_volume(*csg_sphere({0, 0, 0}, 1.0, 32));
    const double error = 2.0 * (sphere - tessellated);
    struct Case {
        CsgOp op;
        double volume;
    };
    for (const Case c : {Case{CsgOp::Union, 2 * sphere - lens}, Case{CsgOp::Intersection, lens},
                         Case{CsgOp::Difference, sphere - lens}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        const Mesh mesh =
            csg_rings(csg_boolean(sphere_at({0, 0, 0}, 1, 32), sphere_at({1, 0, 0}, 1, 32), c.op));
        EXPECT_NEAR(mesh_volume(mesh), c.volume, error);
        expect_watertight(mesh);
    }
}

TEST(CsgBoolean, CylinderThroughABoxLeavesAClosedHole) {
    const CsgPlacement axis = csg_placement_from_axis({0.5, 0.5, -0.5}, {0, 0, 1});
    PolygonSet drill = mesh_to_polygons(*csg_cylinder(axis, 2.0, 0.25, 48));
    const Mesh mesh =
        csg_rings(csg_boolean(cube_at({0, 0, 0}), std::move(drill), CsgOp::Difference));
    const double hole = 0.5 * 48 * 0.25 * 0.25 * std::sin(2 * kPi / 48);  // the 48-gon's area
    EXPECT_NEAR(mesh_volume(mesh), 1.0 - hole, 1e-9);
    expect_watertight(mesh);
}

// A triangular prism standing on the xy plane, its corners (first, second, third) counter-
// clockwise seen from above, one unit high.
PolygonSet triangular_prism(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 up{0, 0, 1};
    const std::vector<Vec3> points{a, b, c, a + up, b + up, c + up};
    const std::vector<std::vector<std::uint64_t>> faces{
        {0, 2, 1}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};
    return polyhedron_polygons(points, faces, true);
}

TEST(CsgBoolean, CornersWithinTheBandOfACutCloseTheResult) {
    // The prism's first vertical edge lies half a band beyond or short of the box's face
    // x = 0.3, so the prism's faces end there uncut; the box's face must end on the same
    // edge, where the planes of the prism's faces through it would cut it 5e-6 and more off.
    // The edge counts as on the face: the prism short of x = 0.3 is the triangle from it to
    // (0.3, 0.6 + 0.1 · 0.9 / 1.7) and (-0.5, 0.7), one unit high.
    const double left = 0.5 * (0.6 + 0.1 * 0.9 / 1.7) * 0.8;
    const double prism_volume = 0.5 * (0.9 * 0.7 + 0.6 * 0.8);
    const double d = 0.5 * kPlaneBand;
    struct Case {
        const char* name;
        double corner_x;
        CsgOp op;
        double volume;
    };
    for (const Case c :
         {Case{"beyond, difference", 0.3 + d, CsgOp::Difference, left},
          Case{"short of, difference", 0.3 - d, CsgOp::Difference, left},
          Case{"beyond, intersection", 0.3 + d, CsgOp::Intersection, prism_volume - left},
          Case{"short of, union", 0.3 - d, CsgOp::Union, 18.0 + left}}) {
        SCOPED_TRACE(c.name);
        PolygonSet prism = triangular_prism({c.corner_x, 0, 0}, {1.2, 0.6, 0}, {-0.5, 0.7, 0});
        const Mesh result = csg_rings(
            csg_boolean(std::move(prism),
                        mesh_to_polygons(csg_box(CsgPlacement{{0.3, -1, -1}}, 2, 3, 3)), c.op));
        expect_watertight(result);
        EXPECT_NEAR(mesh_volume(result), c.volume, 1e-12);
    }
}

// A prism of unit height over `ring` (counter-clockwise seen from above), as triangles: each
// cap fanned from its first point, each side two triangles.
Mesh prism_triangles(const std::vector<Vec3>& ring) {
    Mesh m;
    const std::size_t n = ring.size();
    for (const Vec3& p : ring) m.positions.push_back(p);
    for (std::size_t i = 0; i < n; ++i) m.positions.push_back(ring[i] + Vec3{0, 0, 1});
    const auto tri = [&](std::size_t a, std::size_t b, std::size_t c) {
        m.indices.insert(m.indices.end(),
                         {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                          static_cast<std::uint32_t>(c)});
    };
    for (std::size_t i = 1; i + 1 < n; ++i) {
        tri(0, i + 1, i);
        tri(n, n + i, n + i + 1);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        tri(i, j, n + j);
        tri(i, n + j, n + i);
    }
    return m;
}

TEST(CsgBoolean, ThinFacesOfAClosedMeshStayInIt) {
    // A unit square prism with one corner cut off by a chamfer 4e-6 long: the chamfer's side
    // triangles are thinner than the plane band, and the solid is open without them.
    const double c = 4e-6;
    const Mesh chamfered =
        prism_triangles({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {c, 1, 0}, {0, 1 - c, 0}});
    PolygonSet solid = mesh_to_polygons(chamfered);
    EXPECT_EQ(solid.size(), chamfered.indices.size() / 3);
    const double volume = 1.0 - 0.5 * c * c;
    const Mesh result = csg_rings(csg_boolean(
        std::move(solid), mesh_to_polygons(csg_box(CsgPlacement{{0.25, 0.25, -1}}, 0.5, 0.5, 3)),
        CsgOp::Difference));
    expect_watertight(result);
    EXPECT_NEAR(mesh_volume(result), volume - 0.25, 1e-12);
}

TEST(CsgBoolean, VolumesAddUpForTiltedAndCurvedSolids) {
    // |A ∪ B| + |A ∩ B| = |A| + |B| and |A − B| = |A| − |A ∩ B| hold for the polygonal
    // solids exactly, whatever the planes cut: a wrong inside test or a lost piece breaks them.
    const CsgPlacement tilted = csg_placement_from_axis({0.2, -0.1, -1.2}, {0.3, 0.2, 1});
    struct Case {
        const char* name;
        Mesh a;
        Mesh b;
    };
    const Case cases[] = {
        {"sphere and tilted cylinder", *csg_sphere({0, 0, 0}, 1, 16),
         *csg_cylinder(tilted, 2.5, 0.4, 12)},
        {"torus and box", *csg_torus(CsgPlacement{}, 1.0, 0.35, 12),
         csg_box(CsgPlacement{{0.3, -2, -1}}, 2, 4, 2)},
        {"cone and sphere", *csg_cone(tilted, 2, 1, 0.4, 14), *csg_sphere({0.3, 0, 0.4}, 0.8, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double va = mesh_volume(c.a);
        const double vb = mesh_volume(c.b);
        double v[3] = {};
        for (const CsgOp op : {CsgOp::Union, CsgOp::Intersection, CsgOp::Difference}) {
            const Mesh m = csg_rings(csg_boolean(mesh_to_polygons(c.a), mesh_to_polygons(c.b), op));
            expect_watertight(m);
            v[static_cast<int>(op)] = mesh_volume(m);
        }
        EXPECT_GT(v[1], 0.01);
        EXPECT_NEAR(v[0] + v[1], va + vb, 1e-9);
        EXPECT_NEAR(v[2], va - v[1], 1e-9);
    }
}

TEST(CsgBoolean, DisjointAndEmptyOperandsTakeTheShortCut) {
    // 2e-5 apart on x is beyond the overlap band; 0.5e-5 apart is within it.
    const PolygonSet a = cube_at({0, 0, 0});
    const PolygonSet far = cube_at({1 + 2e-5, 0, 0});
    PolygonSet u = csg_boolean(a, far, CsgOp::Union);
    ASSERT_EQ(u.size(), 24u);
    EXPECT_EQ(u[0].points, a[0].points);
    EXPECT_EQ(u[12].points, far[0].points);
    EXPECT_TRUE(csg_boolean(a, far, CsgOp::Intersection).empty());
    const PolygonSet d = csg_boolean(a, far, CsgOp::Difference);
    ASSERT_EQ(d.size(), a.size());
    EXPECT_EQ(d[5].points, a[5].points);

    const PolygonSet touching = cube_at({1 + 0.5e-5, 0, 0});
    // The BSP path merges the coplanar faces and the repair splits edges: not a plain concat.
    const Mesh joined = csg_rings(csg_boolean(a, touching, CsgOp::Union));
    EXPECT_NEAR(mesh_volume(joined), 2.0, 1e-4);

    EXPECT_EQ(csg_boolean({}, a, CsgOp::Union).size(), a.size());
    EXPECT_TRUE(csg_boolean({}, a, CsgOp::Intersection).empty());
    EXPECT_TRUE(csg_boolean({}, a, CsgOp::Difference).empty());
    EXPECT_EQ(csg_boolean(a, {}, CsgOp::Difference).size(), a.size());
}

TEST(CsgBoolean, WorkBudgetsStopBooleansAndStaySpent) {
    const PolygonSet a = sphere_at({0, 0, 0}, 1, 32);
    const PolygonSet b = sphere_at({1, 0, 0}, 1, 32);
    const PolygonSet full = csg_boolean(a, b, CsgOp::Union);
    CsgWork ample{std::uint64_t{1} << 40, false};
    const auto paid = csg_boolean_within(a, b, CsgOp::Union, ample);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->size(), full.size());
    EXPECT_LT(ample.remaining, std::uint64_t{1} << 40);
    const std::uint64_t cost = (std::uint64_t{1} << 40) - ample.remaining;
    // Just too little fails, and every later boolean on the spent budget gives up at once,
    // the short cut of disjoint operands included.
    CsgWork short_by_one{cost - 1, false};
    EXPECT_FALSE(csg_boolean_within(a, b, CsgOp::Union, short_by_one));
    EXPECT_TRUE(short_by_one.spent);
    EXPECT_FALSE(csg_boolean_within(a, sphere_at({9, 0, 0}, 1, 8), CsgOp::Union, short_by_one));
    CsgWork exact{cost, false};
    EXPECT_TRUE(csg_boolean_within(a, b, CsgOp::Union, exact));
}

TEST(CsgBoolean, DeepTreesDoNotUseTheStack) {
    // Every face plane of a convex mesh has all the other faces behind it, so its tree is a
    // chain as long as the mesh (1,560 triangles here); 64 KiB of stack would not hold a
    // recursion through it.
    double volume = 0.0;
    ASSERT_TRUE(testing::run_on_small_stack(
        [&] {
            const Mesh mesh = csg_rings(csg_boolean(
                sphere_at({0, 0, 0}, 1, 40), sphere_at({0.5, 0, 0}, 1, 40), CsgOp::Intersection));
            volume = mesh_volume(mesh);
        },
        64 * 1024));
    EXPECT_GT(volume, 2.0);
}

TEST(PolygonFromPoints, RefusesSliversAndKeepsTheNewellPlane) {
    EXPECT_FALSE(polygon_from_points({{0, 0, 0}, {1, 0, 0}, {0.5, 1e-6, 0}}));
    EXPECT_FALSE(polygon_from_points({{0, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(polygon_from_points({{0, 0, 0}, {kNan, 0, 0}, {0, 1, 0}}));
    const auto p = polygon_from_points({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->plane.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(p->plane.offset, 2.0);
}

TEST(SplitPolygon, ClassifiesWithTheBand) {
    const CsgPlane plane{{0, 0, 1}, 0.0};
    const auto shallow = polygon_from_points({{0, 0, -0.5e-5}, {1, 0, 1}, {0, 1, 1}});
    const PolygonSplit s = split_polygon(plane, *shallow);
    ASSERT_TRUE(std::holds_alternative<PolygonSplit::Front>(s.value));
    EXPECT_EQ(std::get<PolygonSplit::Front>(s.value).polygon.points.size(), 3u);

    const auto facing_away = polygon_from_points({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    EXPECT_TRUE(std::holds_alternative<PolygonSplit::CoplanarBack>(
        split_polygon(plane, *facing_away).value));

    const auto across = polygon_from_points({{0, 0, -1}, {1, 0, -1}, {1, 0, 1}, {0, 0, 1}});
    const PolygonSplit cut = split_polygon(plane, *across);
    ASSERT_TRUE(std::holds_alternative<PolygonSplit::Spanning>(cut.value));
    const auto& pieces = std::get<PolygonSplit::Spanning>(cut.value);
    ASSERT_TRUE(pieces.front && pieces.back);
    for (const Vec3& p : pieces.front->points) EXPECT_GE(p.z, 0.0);
    for (const Vec3& p : pieces.back->points) EXPECT_LE(p.z, 0.0);
    EXPECT_NEAR(dot(pieces.front->plane.normal, across->plane.normal), 1.0, 1e-12);
}

TEST(BspTree, ListsNodeThenBackThenFront) {
    detail::BspTree tree;
    const auto middle = polygon_from_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const auto above = polygon_from_points({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
    const auto below = polygon_from_points({{0, 0, -1}, {1, 0, -1}, {0, 1, -1}});
    // The middle plane balances the other two, so it is chosen for the root.
    detail::bsp_build(tree, {*above, *middle, *below});
    const auto all = detail::bsp_all_polygons(std::move(tree));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].points[0].z, 0.0);
    EXPECT_EQ(all[1].points[0].z, -1.0);
    EXPECT_EQ(all[2].points[0].z, 1.0);
}

TEST(TJunctionRepair, InsertsPointsOnUnmatchedEdges) {
    PolygonSet set;
    set.push_back(*polygon_from_points({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}));
    set.push_back(*polygon_from_points({{1, 0, 0}, {0, 0, 0}, {0, -1, 0}}));
    set.push_back(*polygon_from_points({{2, 0, 0}, {1, 0, 0}, {2, -1, 0}}));
    detail::repair_t_junctions(set);
    EXPECT_EQ(set[0].points,
              (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(set[1].points.size(), 3u);
    EXPECT_EQ(set[2].points.size(), 3u);

    // An edge that two polygons use is left alone, whatever point lies on it.
    PolygonSet matched;
    matched.push_back(*polygon_from_points({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}));
    matched.push_back(*polygon_from_points({{2, 0, 0}, {0, 0, 0}, {0, -1, 0}, {2, -1, 0}}));
    matched.push_back(*polygon_from_points({{1, 0, 0}, {1, 0, 1}, {1, -1, 1}}));
    detail::repair_t_junctions(matched);
    EXPECT_EQ(matched[0].points.size(), 4u);
    EXPECT_EQ(matched[1].points.size(), 4u);
    EXPECT_EQ(matched[2].points.size(), 3u);
}

TEST(ConvexRing, TurnsOneWayAndOnceRound) {
    const Vec3 up{0, 0, 1};
    const struct {
        const char* what;
        std::vector<Vec3> points;
        bool convex;
    } cases[] = {
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true},
        {"square with a point on a side",
         {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         true},
        {"square the other way round", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, false},
        {"L", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}, false},
        {"pentagram, twice round",
         {{1, 0, 0},
          {-0.809, 0.588, 0},
          {0.309, -0.951, 0},
          {0.309, 0.951, 0},
          {-0.809, -0.588, 0}},
         false},
        {"a spike back along a side", {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(convex_ring(c.points, up), c.convex) << c.what;
}

// A flat convex face is one polygon; a face that is not flat, or not convex, is fanned.
TEST(PolyhedronPolygons, KeepsFlatConvexFacesWhole) {
    const std::vector<Vec3> points{{0, 0, 0}, {1, 0, 0},   {1, 1, 0},
                                   {0, 1, 0}, {1, 1, 0.5}, {0.7, 0.3, 0}};
    const std::vector<std::vector<std::uint64_t>> faces{{0, 1, 2, 3}, {0, 1, 4, 3}, {0, 1, 2, 5}};
    const PolygonSet set = polyhedron_polygons(points, faces, true);
    ASSERT_EQ(set.size(), 5u);
    EXPECT_EQ(set[0].points.size(), 4u);
    EXPECT_NEAR(set[0].plane.normal.z, 1.0, 1e-12);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(set[i].points.size(), 3u);
    // Faces are reversed unless their winding is kept.
    EXPECT_NEAR(polyhedron_polygons(points, faces, false)[0].plane.normal.z, -1.0, 1e-12);
}

TEST(MeshToPolygons, ReadsWholeTriplesInRange) {
    Mesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.indices = {0, 1, 2, 0, 2, 3, 1};
    EXPECT_EQ(mesh_to_polygons(mesh).size(), 2u);
    mesh.indices = {0, 1, 9, 0, 1, 2};
    EXPECT_EQ(mesh_to_polygons(mesh).size(), 1u);
}

}  // namespace
}  // namespace quillmont::csg

namespace quillmont::csg {
namespace {

TEST(BspMendLeaves, ShellsThatOverlapInAThinWedgeClassifyAsTheirUnion) {
    // A unit cube and, beside it, a block whose face towards the cube leans by 1e-4: the block
    // overlaps the cube in a wedge 5e-5 thick along y = 0 and leaves a gap as thin along y = 1,
    // one set of polygons whose surface crosses itself. Probes at every interior point of a grid
    // through both must be dropped by the tree, those beyond them kept.
    PolygonSet solid = cube_at({0, 0, 0});
    const double lean = 1e-4;
    const std::vector<Vec3> block{
        {1 - 0.5 * lean, 0, 0.25}, {2, 0, 0.25}, {2, 1, 0.25}, {1 + 0.5 * lean, 1, 0.25},
        {1 - 0.5 * lean, 0, 0.75}, {2, 0, 0.75}, {2, 1, 0.75}, {1 + 0.5 * lean, 1, 0.75}};
    const std::vector<std::vector<std::uint64_t>> faces{{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                        {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (CsgPolygon& p : polyhedron_polygons(block, faces, true)) solid.push_back(std::move(p));
    const auto probe = [](const Vec3& c) {
        const double s = 1e-3;
        return *polygon_from_points({c, c + Vec3{s, 0, 0}, c + Vec3{0, s, 0}});
    };
    std::vector<CsgPolygon> inside;
    std::vector<CsgPolygon> outside;
    for (int i = 1; i < 20; ++i) {
        for (int j = 1; j < 10; ++j) {
            for (int k = 1; k < 10; ++k) {
                const Vec3 c{0.1 * i + 0.003, 0.1 * j + 0.003, 0.1 * k + 0.003};
                const bool in_block = c.x > 1 && c.z > 0.25 && c.z < 0.75;
                if (c.x < 1 || in_block) inside.push_back(probe(c));
                outside.push_back(probe(c + Vec3{0, 0, 2}));
            }
        }
    }
    detail::BspTree tree;
    detail::bsp_build(tree, solid);
    EXPECT_GT(detail::bsp_mend_leaves(tree, solid), 0u);
    EXPECT_EQ(detail::bsp_clip_polygons(tree, inside).size(), 0u);
    EXPECT_EQ(detail::bsp_clip_polygons(tree, outside).size(), outside.size());
}

}  // namespace
}  // namespace quillmont::csg
