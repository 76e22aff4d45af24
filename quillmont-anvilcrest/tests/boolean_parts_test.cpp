// The boolean's pieces on small fixtures: polygon splits, BSP trees, the triangle and face
// grids, shared-surface matching, welding and pinning.

#include "quillmont-anvilcrest/tests/boolean_support.hpp"

#include <algorithm>
#include <limits>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/bsp_tree.hpp"
#include "quillmont-anvilcrest/boolean/face_grid.hpp"
#include "quillmont-anvilcrest/boolean/hand_over.hpp"
#include "quillmont-anvilcrest/boolean/kept_pieces.hpp"
#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/boolean/side_classification.hpp"
#include "quillmont-anvilcrest/boolean/vertex_welding.hpp"
#include "quillmont-anvilcrest/foundation/triangle_distance.hpp"

namespace quillmont::anvilcrest::boolean {
namespace {

using namespace test;

BspVertex mesh_vertex(std::uint32_t index, const Vec3& p) {
    return BspVertex{VertexOrigin{VertexOrigin::kMesh, index}, p, std::nullopt};
}

BspPolygon polygon(const std::vector<Vec3>& points, std::uint8_t operand = 0,
                   std::uint32_t face = 0) {
    BspPolygon p;
    for (std::uint32_t i = 0; i < points.size(); ++i)
        p.vertices.push_back(mesh_vertex(i, points[i]));
    const Vec3 n = newell_vector(std::span<const Vec3>(points));
    p.normal = n / length(n);
    p.offset = dot(p.normal, points[0]);
    p.source_triangle = {points[0], points[1], points[2]};
    p.operand = operand;
    p.face = face;
    return p;
}

struct NullControl {
    NullProgressSink sink;
    BooleanControl control{sink, nullptr};
};

TEST(BspSplit, ClassifiesWithinEpsilon) {
    const SplitPlane plane{{0, 0, 1}, 0.0, 1, 7};
    const double eps = 1e-6;
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        std::size_t kind;  // index of the SplitResult alternative
    };
    const std::vector<Case> cases{
        {"within epsilon either side", {{0, 0, 0.9e-6}, {1, 0, -0.9e-6}, {0, 1, 0}}, 0},
        {"front", {{0, 0, 1}, {1, 0, 1}, {0, 1, 0}}, 1},
        {"half an epsilon in front counts as on", {{0, 0, 0.5e-6}, {1, 0, -1}, {0, 1, -1}}, 2},
        {"spanning", {{0, 0, 1}, {1, 0, -1}, {0, 1, -1}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bsp_split_polygon(plane, polygon(c.points), eps).kind.index(), c.kind);
    }
    BspPolygon empty;
    EXPECT_EQ(bsp_split_polygon(plane, empty, eps).kind.index(), 0u);
}

TEST(BspSplit, CrossingNearAnEndTakesItOnceAndEveryCrossingNamesThePlane) {
    // A, B lie 2 eps in front, C, D far behind; edges B-C and D-A are perpendicular to the plane.
    const double eps = 1e-6;
    const SplitPlane plane{{0, 0, 1}, 0.0, 1, 3};
    const Vec3 a{0, 0, 2e-6}, b{1, 0, 2e-6}, c{1, 0, -1}, d{0, 0, -1};
    BspPolygon p = polygon({a, b, c, d});
    p.normal = {0, 1, 0};  // pieces keep whatever plane their source had
    p.flipped = 1;
    auto result = bsp_split_polygon(plane, p, eps);
    auto* span = std::get_if<SplitResult::Spanning>(&result.kind);
    ASSERT_NE(span, nullptr);
    ASSERT_TRUE(span->front && span->back);
    // Front A, B, p with p kept at its computed position (the snap was used up on B-C).
    ASSERT_EQ(span->front->vertices.size(), 3u);
    EXPECT_EQ(span->front->vertices[0].position, a);
    EXPECT_EQ(span->front->vertices[1].position, b);
    EXPECT_EQ(span->front->vertices[2].position, (Vec3{0, 0, 0}));
    EXPECT_FALSE(span->front->vertices[2].origin.is_mesh());
    // Back: B's copy (snapped, with B's origin and the cut plane), C, D, p.
    ASSERT_EQ(span->back->vertices.size(), 4u);
    EXPECT_EQ(span->back->vertices[0].position, b);
    EXPECT_EQ(span->back->vertices[0].origin, p.vertices[1].origin);
    EXPECT_EQ(span->back->vertices[0].cut_plane, (FaceRef{1, 3}));
    EXPECT_EQ(span->back->vertices[3].cut_plane, (FaceRef{1, 3}));
    EXPECT_FALSE(span->back->vertices[1].cut_plane);
    for (const auto& piece : {*span->front, *span->back}) {
        EXPECT_EQ(piece.normal, p.normal);
        EXPECT_EQ(piece.flipped, 1);
        EXPECT_EQ(piece.source_triangle, p.source_triangle);
    }
    // A sliver below the Newell floor disappears.
    EXPECT_FALSE(polygon_with_vertices(p, {mesh_vertex(0, {0, 0, 0}), mesh_vertex(1, {1e-7, 0, 0}),
                                           mesh_vertex(2, {0, 1e-7, 0})}));
}

// V lies half an epsilon behind the plane, W well in front along an edge that grazes it, so the
// strict sides put the crossing on V-W ten epsilons from V. Both triangles on that edge, whichever
// way they walk it, take V itself there: a cut point a hair from V on one side only would leave
// the pieces a crack too wide to weld.
TEST(BspSplit, CrossingNextToAnEndOnThePlaneTakesThatEnd) {
    const double eps = 1e-6;
    const SplitPlane plane{{0, 0, 1}, 0.0, 1, 3};
    const Vec3 v{0, 0, -0.5e-6}, w{1, 0, 0.05}, u{0, 1, -1}, x{1, -1, -1};
    for (const auto& points : {std::vector<Vec3>{v, w, u}, std::vector<Vec3>{w, v, x}}) {
        const BspPolygon p = polygon(points);
        auto result = bsp_split_polygon(plane, p, eps);
        auto* span = std::get_if<SplitResult::Spanning>(&result.kind);
        ASSERT_NE(span, nullptr);
        ASSERT_TRUE(span->front && span->back);
        for (const auto& piece : {*span->front, *span->back}) {
            const auto at_v = std::find_if(piece.vertices.begin(), piece.vertices.end(),
                                           [&](const BspVertex& k) { return k.position == v; });
            ASSERT_NE(at_v, piece.vertices.end());
            EXPECT_TRUE(at_v->origin.is_mesh());
            for (const BspVertex& k : piece.vertices)
                EXPECT_TRUE(k.position == v || distance(k.position, v) > 0.1) << "a cut point by V";
        }
    }
}

TEST(BspTree, BuildsInvertsAndCollectsWithoutRecursion) {
    NullControl nc;
    EXPECT_FALSE(bsp_build({}, 1e-7, nc.control).nodes[0].plane);
    // Two opposite faces of one plane share a node; a polygon in front goes to a child.
    std::vector<BspPolygon> list{polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                                 polygon({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}),
                                 polygon({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}})};
    BspTree tree = bsp_build(list, 1e-7, nc.control);
    ASSERT_EQ(tree.nodes[0].polygons.size(), 2u);
    ASSERT_TRUE(tree.nodes[0].front);
    EXPECT_EQ(bsp_all_polygons(tree).size(), 3u);
    tree.planes.push_back({{0, 0, 1}, 2.0, 0, 0});
    const BspTree before = tree;
    bsp_invert(tree);
    EXPECT_TRUE(tree.inverted);
    EXPECT_EQ(tree.nodes[0].back, before.nodes[0].front);
    EXPECT_EQ(tree.nodes[0].polygons[0].flipped, 1);
    bsp_invert(tree);
    EXPECT_FALSE(tree.inverted);
    EXPECT_EQ(tree.planes, before.planes);
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        EXPECT_EQ(tree.nodes[i].polygons, before.nodes[i].polygons);
        EXPECT_EQ(tree.nodes[i].plane, before.nodes[i].plane);
        EXPECT_EQ(tree.nodes[i].front, before.nodes[i].front);
    }
    // A polygon without corners, and one whose corner is NaN, count as lying in every plane,
    // here the plane of all three.
    {
        const BspPolygon flat = polygon({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
        BspPolygon bare = flat;
        bare.vertices.clear();
        BspPolygon nan_corner = flat;
        nan_corner.vertices[0].position.x = std::numeric_limits<double>::quiet_NaN();
        const BspTree odd = bsp_build({flat, bare, nan_corner}, 1e-7, nc.control);
        EXPECT_EQ(odd.nodes[0].polygons.size(), 3u);
        // A polygon lying off its own plane stays with the node that chose that plane instead
        // of being handed down and chosen again without end.
        BspPolygon off = flat;
        off.offset = 2.0;
        const BspTree lone = bsp_build({off}, 1e-7, nc.control);
        ASSERT_EQ(lone.nodes.size(), 1u);
        EXPECT_EQ(lone.nodes[0].polygons.size(), 1u);
    }
    // The sides of a prism over a regular 3000-gon: every side has the others behind it, so
    // the tree is one chain as deep as the list; the walks keep their own stacks.
    const int sides = 3000;
    std::vector<BspPolygon> prism;
    for (int i = 0; i < sides; ++i) {
        const double a0 = 2 * kPi * i / sides;
        const double a1 = 2 * kPi * (i + 1) / sides;
        const Vec3 p0{std::cos(a0), std::sin(a0), 0};
        const Vec3 p1{std::cos(a1), std::sin(a1), 0};
        prism.push_back(polygon({p0, p1, p1 + Vec3{0, 0, 1}}));
    }
    BspTree deep = bsp_build(prism, 1e-9, nc.control);
    EXPECT_EQ(deep.nodes.size(), static_cast<std::size_t>(sides));
    EXPECT_EQ(bsp_all_polygons(deep).size(), prism.size());
    // Taking the polygons out gives the same list and leaves an empty root.
    for (const BspTree* t : {&tree, &deep}) {
        BspTree taken = *t;
        EXPECT_EQ(bsp_take_polygons(taken), bsp_all_polygons(*t));
        ASSERT_EQ(taken.nodes.size(), 1u);
        EXPECT_TRUE(taken.nodes[0].polygons.empty());
        EXPECT_FALSE(taken.nodes[0].plane);
    }
    // Each side lies in its own node's plane facing with it, so it reaches that node's empty
    // front and is kept: nothing of the chain's own surface is lost.
    EXPECT_EQ(bsp_clip_polygons(deep, prism, nc.control).size(), prism.size());
}

TEST(BspTree, ClipKeepsOutsideAndSettlesSurfacePiecesByTheLeafSide) {
    // The closed mesh of a unit cube as the clipping operand.
    NullControl nc;
    const TrimmedBrep cube = box_at({1, 1, 1}, {0, 0, 0});
    auto mesh = check_mesh_closed(cube, 1, 1e-3, "the second solid", true);
    ASSERT_TRUE(mesh);
    const FaceTriangles ft = file_face_triangles(OperandMesh{}, *mesh);
    BspTree tree = bsp_build(mesh->polygons, 1e-7, nc.control);
    std::vector<GridEntry> entries;
    for (const auto& [face, tris] : ft[1]) {
        for (const Triangle& t : tris) entries.push_back({face, t});
    }
    tree.triangle_grid = build_triangle_grid(entries, 1e-3);
    tree.tolerance = 1e-3;
    ASSERT_TRUE(tree.triangle_grid);
    const BspPolygon outside = polygon({{2, 0, 0}, {3, 0, 0}, {2, 1, 0}});
    const BspPolygon inside = polygon({{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}});
    // On the top face, facing up with it (kept) and facing down against it (dropped).
    const BspPolygon on_top_up = polygon({{0, 0, 0.5}, {0.1, 0, 0.5}, {0, 0.1, 0.5}});
    const BspPolygon on_top_down = polygon({{0, 0, 0.5}, {0, 0.1, 0.5}, {0.1, 0, 0.5}});
    EXPECT_EQ(bsp_point_side(tree, inside.vertices), 0);
    EXPECT_EQ(bsp_point_side(tree, outside.vertices), 1);
    EXPECT_EQ(bsp_point_side(tree, on_top_up.vertices), 2);
    auto kept = bsp_clip_polygons(tree, {outside, inside, on_top_up, on_top_down}, nc.control);
    // The outside triangle comes back whole or cut along the cube's planes; the inside one and
    // the one facing against the top face are gone.
    double area = 0.0;
    for (const BspPolygon& k : kept) {
        area += polygon_area(k);
        EXPECT_GT(k.normal.z, 0.0);
        EXPECT_FALSE(k.vertices[0].position.z == 0.0 && k.vertices[0].position.x < 1.0);
    }
    EXPECT_NEAR(area, polygon_area(outside) + polygon_area(on_top_up), 1e-12);
    bsp_invert(tree);
    EXPECT_EQ(bsp_point_side(tree, inside.vertices), 1);
    // A tree without planes and grid keeps everything.
    EXPECT_EQ(bsp_clip_polygons(bsp_new(1e-7), {outside, inside}, nc.control).size(), 2u);
}

TEST(BspTree, RunsOfOneChildNodesClipAsTheNodeByNodeWalk) {
    // A sphere's tree is one long run; a second sphere's polygons cross it, so pieces leave the
    // run at many of its nodes, are cut on the way or pass it whole. Stepping over blocks of the
    // run must leave the same pieces in the same order as walking it node by node, also with the
    // tree turned over (the child then on the front side).
    NullControl nc;
    const double tol = 1e-2;
    auto mesh_a = check_mesh_closed(sphere_at(1, {0, 0, 0}), 0, tol, "the first solid", true);
    auto mesh_b = check_mesh_closed(sphere_at(0.8, {0.7, 0.2, 0.1}), 1, tol, "the second", true);
    ASSERT_TRUE(mesh_a && mesh_b);
    const FaceTriangles ft = file_face_triangles(*mesh_a, *mesh_b);
    BspTree tree = bsp_build(mesh_a->polygons, 1e-4 * tol, nc.control);
    std::vector<GridEntry> entries;
    for (const auto& [face, tris] : ft[0]) {
        for (const Triangle& t : tris) entries.push_back({face, t});
    }
    tree.triangle_grid = build_triangle_grid(entries, tol);
    tree.tolerance = tol;
    std::size_t in_runs = 0;
    for (const BspRun& run : tree.runs.runs) in_runs += run.nodes.size();
    EXPECT_GT(in_runs, tree.nodes.size() / 2);
    BspTree walked = tree;
    walked.runs = {};
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn == 0 ? "as built" : "turned over");
        const auto stepped = bsp_clip_polygons(tree, mesh_b->polygons, nc.control);
        const auto node_by_node = bsp_clip_polygons(walked, mesh_b->polygons, nc.control);
        EXPECT_EQ(stepped, node_by_node);
        std::size_t cut = 0;
        for (const BspPolygon& p : stepped) {
            for (const BspVertex& v : p.vertices) cut += !v.origin.is_mesh();
        }
        EXPECT_GT(cut, 0u);
        EXPECT_GT(stepped.size(), 10u);
        EXPECT_LT(stepped.size(), 2 * mesh_b->polygons.size());
        bsp_invert(tree);
        bsp_invert(walked);
    }
}

TEST(TriangleGrid, CellRunsHoldEveryTriangleWhoseBoxMeetsTheCell) {
    // Triangles scattered through a box, some large: each cell's run, in space and across each
    // ray, lists exactly the triangles whose (widened) box reaches it, in ascending order, and
    // cells off the block are empty.
    const double tol = 1e-3;
    std::vector<GridEntry> entries;
    std::uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (std::uint32_t i = 0; i < 60; ++i) {
        const Vec3 a{next() * 4 - 2, next() * 3, next() - 5};
        const double size = i % 10 == 0 ? 2.0 : 0.1;
        entries.push_back(
            {i, {a, a + size * Vec3{next(), next(), 0}, a + size * Vec3{0, next(), next()}}});
    }
    auto grid = build_triangle_grid(entries, tol);
    ASSERT_TRUE(grid);
    const auto& cells = grid->cells;
    ASSERT_EQ(cells.starts.size(), cells.count[0] * cells.count[1] * cells.count[2] + 1);
    for (std::uint64_t x = 0; x < cells.count[0]; ++x) {
        for (std::uint64_t y = 0; y < cells.count[1]; ++y) {
            for (std::uint64_t z = 0; z < cells.count[2]; ++z) {
                const CellKey key{cells.first[0] + static_cast<std::int64_t>(x),
                                  cells.first[1] + static_cast<std::int64_t>(y),
                                  cells.first[2] + static_cast<std::int64_t>(z)};
                std::vector<std::uint32_t> expected;
                for (std::uint32_t t = 0; t < entries.size(); ++t) {
                    Box3 b;
                    for (const Vec3& p : entries[t].triangle) b.add(p);
                    const CellKey lo = cell_of(b.lo - Vec3{tol, tol, tol}, grid->cell);
                    const CellKey hi = cell_of(b.hi + Vec3{tol, tol, tol}, grid->cell);
                    bool in = true;
                    for (int d = 0; d < 3; ++d) in = in && lo[d] <= key[d] && key[d] <= hi[d];
                    if (in) expected.push_back(t);
                }
                const auto run = cells.at(key);
                ASSERT_EQ(std::vector<std::uint32_t>(run.begin(), run.end()), expected);
            }
        }
    }
    for (const RayGrid& ray : grid->rays) {
        std::size_t filed = 0;
        for (std::uint32_t t = 0; t < entries.size(); ++t) {
            double lo_u = kBoxInf, hi_u = -kBoxInf, lo_v = kBoxInf, hi_v = -kBoxInf;
            for (const Vec3& p : entries[t].triangle) {
                lo_u = std::fmin(lo_u, dot(p, ray.u));
                hi_u = std::fmax(hi_u, dot(p, ray.u));
                lo_v = std::fmin(lo_v, dot(p, ray.v));
                hi_v = std::fmax(hi_v, dot(p, ray.v));
            }
            const std::int64_t u0 = grid_coordinate(lo_u, grid->cell_2d);
            const std::int64_t v0 = grid_coordinate(lo_v, grid->cell_2d);
            const std::int64_t u1 = grid_coordinate(hi_u, grid->cell_2d);
            const std::int64_t v1 = grid_coordinate(hi_v, grid->cell_2d);
            filed += static_cast<std::size_t>((u1 - u0 + 1) * (v1 - v0 + 1));
            for (const CellKey2& key : {CellKey2{u0, v0}, CellKey2{u1, v1}}) {
                const auto run = ray.cells.at(key);
                EXPECT_TRUE(std::find(run.begin(), run.end(), t) != run.end());
                EXPECT_TRUE(std::is_sorted(run.begin(), run.end()));
            }
        }
        EXPECT_EQ(ray.cells.items.size(), filed);
    }
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    for (const CellKey& key : {CellKey{lowest, lowest, lowest}, CellKey{highest, highest, highest},
                               CellKey{cells.first[0] - 1, cells.first[1], cells.first[2]},
                               CellKey{cells.first[0], cells.first[1],
                                       cells.first[2] + static_cast<std::int64_t>(cells.count[2])}})
        EXPECT_TRUE(cells.at(key).empty());
}

TEST(TriangleGrid, LargeTrianglesCannotFillTheCubeOfCells) {
    EXPECT_FALSE(build_triangle_grid({}, 1e-3));
    EXPECT_FALSE(build_triangle_grid({{0, {Vec3{1, 1, 1}, Vec3{1, 1, 1}, Vec3{1, 1, 1}}}}, 1e-3));
    // One triangle across the box diagonal would enter 49^3 cells at 1/48 of the extent.
    auto grid = build_triangle_grid({{0, {Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{0.5, 0.5, 1}}}}, 1e-6);
    ASSERT_TRUE(grid);
    EXPECT_LT(grid->cells.items.size(), 49u * 49u * 49u / 2u);
    EXPECT_GT(grid->cell, 1.0 / 48.0);
    for (const RayGrid& ray : grid->rays) EXPECT_LE(ray.cells.filled(), 70000u);
}

TEST(TriangleGrid, AReachFilesLessAndAnswersItsPointsAsTheWholeGrid) {
    // A row of three balls' meshes, and a reach round the end of the last: points in the reach,
    // off the mesh, on it and inside, find the same triangles near them and the same side by ray
    // parity as in the grid of every triangle, while the far balls are not filed.
    const double tol = 1e-2;
    std::vector<GridEntry> entries;
    for (int k = 0; k < 3; ++k) {
        auto mesh = check_mesh_closed(sphere_at(1, {1.5 * k, 0, 0}), 0, tol, "a ball", true);
        ASSERT_TRUE(mesh);
        for (const BspPolygon& p : mesh->polygons)
            entries.push_back(
                {static_cast<std::uint32_t>(k),
                 {p.vertices[0].position, p.vertices[1].position, p.vertices[2].position}});
    }
    Box3 reach;
    reach.add({3.4, -0.4, -0.3});
    reach.add({4.1, 0.3, 0.4});
    BspTree whole = bsp_new(1e-4 * tol);
    BspTree part = bsp_new(1e-4 * tol);
    whole.triangle_grid = build_triangle_grid(entries, tol);
    part.triangle_grid = build_triangle_grid(entries, tol, &reach);
    ASSERT_TRUE(whole.triangle_grid && part.triangle_grid);
    EXPECT_LT(part.triangle_grid->cells.items.size(), whole.triangle_grid->cells.items.size() / 4);
    const auto near = [&](const TriangleGrid& g, const Vec3& p) {
        std::vector<std::uint32_t> found;
        for (const std::uint32_t t : g.cells.at(cell_of(p, g.cell))) {
            const Triangle& tri = g.triangles[t];
            if (point_triangle_distance(p, tri[0], tri[1], tri[2]).distance <= g.near)
                found.push_back(t);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    std::size_t on_mesh = 0;
    std::size_t inside = 0;
    for (int i = 0; i <= 6; ++i) {
        for (int j = 0; j <= 6; ++j) {
            for (int k = 0; k <= 6; ++k) {
                const Vec3 q = reach.lo + Vec3{(reach.hi.x - reach.lo.x) * i / 6.0,
                                               (reach.hi.y - reach.lo.y) * j / 6.0,
                                               (reach.hi.z - reach.lo.z) * k / 6.0};
                // Each lattice point, and where the ray from the last ball's centre through it
                // meets that ball, when that lies in the reach.
                const Vec3 from_centre = q - Vec3{3.0, 0, 0};
                const Vec3 on_ball = Vec3{3.0, 0, 0} + from_centre / length(from_centre);
                for (const Vec3& p : {q, on_ball}) {
                    if (p.x < reach.lo.x || p.x > reach.hi.x || p.y < reach.lo.y ||
                        p.y > reach.hi.y || p.z < reach.lo.z || p.z > reach.hi.z)
                        continue;
                    SCOPED_TRACE(testing::Message() << p.x << " " << p.y << " " << p.z);
                    const auto found = near(*whole.triangle_grid, p);
                    EXPECT_EQ(near(*part.triangle_grid, p), found);
                    const std::vector<BspVertex> at{BspVertex{{}, p, {}}};
                    const int side = bsp_point_side(whole, at);
                    EXPECT_EQ(bsp_point_side(part, at), side);
                    on_mesh += !found.empty();
                    inside += side == 0;
                }
            }
        }
    }
    EXPECT_GT(on_mesh, 10u);
    EXPECT_GT(inside, 10u);
}

TEST(FaceGrid, OutlineOrientationAndLocation) {
    const Surface plane{Surface::Plane{Frame{}}};
    // Two counter-clockwise triangles making the unit square.
    std::vector<Triangle> square{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}},
                                 {Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}};
    const FaceGrid g = build_face_grid({{0, 0}}, plane, square, 1e-3, 0.0, 8e-3);
    EXPECT_EQ(g.orientation, 1.0);
    EXPECT_EQ(g.boundary_edges.size(), 4u);
    EXPECT_EQ(g.boundary_vertices.size(), 4u);
    EXPECT_TRUE(point_near_face_mesh(g, {0.5, 0.5, 2e-3}));
    EXPECT_FALSE(point_near_face_mesh(g, {0.5, 0.5, 3e-3}));
    const auto at = locate_on_face(g, {0.25, 0.5, 1e-3});
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->point.z, 0.0, 1e-12);
    const Vec3 n{0, 0, 1};
    EXPECT_TRUE(point_inside_face_outline(g, {0.5, 0.5, 0}, n));
    EXPECT_TRUE(point_inside_face_outline(g, {0.5, -0.5e-6, 0}, n));  // within the slack
    EXPECT_FALSE(point_inside_face_outline(g, {0.5, -2e-6, 0}, n));
    EXPECT_FALSE(point_inside_face_outline(g, {-2e-6, -2e-6, 0}, n));  // beyond a corner
    std::vector<Triangle> clockwise{{Vec3{0, 0, 0}, Vec3{1, 1, 0}, Vec3{1, 0, 0}}};
    EXPECT_EQ(build_face_grid({{0, 0}}, plane, clockwise, 1e-3, 0.0, 8e-3).orientation, -1.0);
    const FaceGrid empty = build_face_grid({{0, 0}}, plane, {}, 1e-3, 0.0, 8e-3);
    EXPECT_FALSE(locate_on_face(empty, {0, 0, 0}));
    EXPECT_FALSE(point_inside_face_outline(empty, {0, 0, 0}, n));
    // An edge of three triangles is no boundary edge, and -0.0 is a point of its own.
    std::vector<Triangle> fan{{Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}},
                              {Vec3{1, 0, 0}, Vec3{0, 0, 0}, Vec3{0, -1, 0}},
                              {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}}};
    const FaceGrid f = build_face_grid({{0, 0}}, plane, fan, 1e-3, 0.0, 8e-3);
    EXPECT_FALSE(f.boundary_edges.contains(edge_key({0, 0, 0}, {1, 0, 0})));
    EXPECT_NE(edge_key({0, 0, 0}, {1, 0, 0}), edge_key({-0.0, 0, 0}, {1, 0, 0}));
}

TEST(SharedSurfaces, RoundSurfacesMatchOnOneCarrier) {
    auto cyl = [](double r, const Vec3& origin, const Vec3& z) {
        Frame f;
        f.origin = origin;
        f.z_axis = z;
        return Surface{Surface::Cylinder{f, r}};
    };
    auto cone = [](double half_angle, const Vec3& z, double r) {
        Frame f;
        f.z_axis = z;
        return Surface{Surface::Cone{f, r, half_angle}};
    };
    const double tol = 1e-3;
    struct Case {
        const char* name;
        Surface a;
        Surface b;
        bool same;
    };
    const std::vector<Case> cases{
        {"coaxial within tol", cyl(1, {0, 0, 0}, {0, 0, 1}), cyl(1 + 0.9e-3, {0, 0, 5}, {0, 0, 1}),
         true},
        {"radii apart", cyl(1, {0, 0, 0}, {0, 0, 1}), cyl(1.002, {0, 0, 0}, {0, 0, 1}), false},
        {"axes offset", cyl(1, {0, 0, 0}, {0, 0, 1}), cyl(1, {0.002, 0, 0}, {0, 0, 1}), false},
        {"flat cone never", cone(1e-13, {0, 0, 1}, 1), cone(1e-13, {0, 0, 1}, 1), false},
        {"cones opening apart", cone(0.3, {0, 0, 1}, 0), cone(0.3, {0, 0, -1}, 0), false},
        {"same cone", cone(0.3, {0, 0, 1}, 0), cone(0.3, {0, 0, 1}, 0), true},
        {"sphere and cylinder", Surface{Surface::Sphere{Frame{}, 1}}, cyl(1, {0, 0, 0}, {0, 0, 1}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_round_surface(c.a, c.b, tol), c.same);
    }
}

TEST(Welding, CornersWeldWithinTheRadiusButNeverAcrossASeam) {
    // Two cut corners of one face: at exactly r they share an id, just beyond it they do not.
    const TrimmedBrep cube = box_at({1, 1, 1}, {0, 0, 0});
    const TrimmedBrep tube = cylinder_z(1, 1, 0, 0, 0);
    const double tol = 1e-3;
    const double r = 1e-4 * tol;
    auto weld = [&](const TrimmedBrep& solid, std::vector<BspPolygon> polygons) {
        SurfaceOverrides none;
        const OperandSurfaces surfaces{none, solid, solid};
        FaceTriangles ft;
        FaceBoxMemo boxes(ft);
        auto hand = std::make_unique<KeptHandOver>(r);
        VertexFaceContext ctx{surfaces, boxes, {nullptr, nullptr}, tol, hand->vertex_faces};
        hand->kept_pieces = group_kept_pieces(std::move(polygons));
        hand->piece_keys = sorted_piece_keys(hand->kept_pieces);
        NullControl nc;
        weld_piece_vertices(*hand, ctx, nc.control);
        unite_merged_vertices(*hand);
        return hand;
    };
    auto cut_polygon = [](const std::vector<Vec3>& pts, std::uint32_t face) {
        BspPolygon p = polygon(pts, 0, face);
        for (BspVertex& v : p.vertices) v.origin = VertexOrigin{};
        return p;
    };
    const double step = std::nextafter(r, 1.0);
    auto hand = weld(cube, {cut_polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0),
                            cut_polygon({{r, 0, 0}, {1, 0.5, 0}, {0, 0.5, 0}}, 0),
                            cut_polygon({{0, step + r, 0}, {1, 0.7, 0}, {0, 0.7, 0}}, 0)});
    const auto& loops = hand->piece_loops[PieceKey{}];
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[0][0], loops[1][0]);
    EXPECT_NE(loops[0][0], loops[2][0]);
    // Corners 0.95 r apart across cell boundaries in x and z (cells are 2 r wide) weld too.
    auto across =
        weld(cube, {cut_polygon({{1.5 * r, 0.3, 0}, {1, 0.3, 0}, {0, 0.9, 0}}, 0),
                    cut_polygon({{2.4 * r, 0.3, -0.3 * r}, {1, 0.6, 0}, {0, 0.6, 0}}, 0)});
    const auto& across_loops = across->piece_loops[PieceKey{}];
    ASSERT_EQ(across_loops.size(), 2u);
    EXPECT_EQ(across_loops[0][0], across_loops[1][0]);
    // A polygon that welds to two ids makes no loop.
    auto thin = weld(cube, {cut_polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0),
                            cut_polygon({{0, 0, 0}, {1, 0, 0}, {r / 2, r / 2, 0}}, 0)});
    EXPECT_EQ(thin->piece_loops[PieceKey{}].size(), 1u);
    // On the cylinder, mesh corners within r of each other on either side of the seam.
    const Vec3 below = surface_point(Surface{Surface::Cylinder{Frame{}, 1}}, kPi - 1e-9, 0.5);
    const Vec3 above = surface_point(Surface{Surface::Cylinder{Frame{}, 1}}, -kPi + 1e-9, 0.5);
    ASSERT_LE(distance(below, above), r);
    BspPolygon left = polygon({below, {-0.9, 0.3, 0.2}, {-0.9, 0.3, 0.8}}, 0, 0);
    BspPolygon right = polygon({above, {-0.9, -0.3, 0.8}, {-0.9, -0.3, 0.2}}, 0, 0);
    right.vertices[0].origin.mesh_index = 10;
    right.vertices[1].origin.mesh_index = 11;
    right.vertices[2].origin.mesh_index = 12;
    auto seam = weld(tube, {left, right});
    const auto& seam_loops = seam->piece_loops[PieceKey{}];
    ASSERT_EQ(seam_loops.size(), 2u);
    EXPECT_NE(seam_loops[0][0], seam_loops[1][0]);
}

TEST(HandOver, PinnedVerticesAndGroupCounts) {
    const TrimmedBrep cube = box_at({1, 1, 1}, {0, 0, 0});
    const double r = 1e-7;
    const std::vector<Vec3> points{
        {0.5, 0.5, 0.5}, {0.5 + r, 0.5, 0.5}, {0.5, 0.5, 0.5 + 1.5 * r}, {0.5, 0.0, 0.5}};
    const IdSet pinned = find_pinned_vertices({&cube, &cube}, points, r);
    EXPECT_TRUE(pinned.contains(0));
    EXPECT_TRUE(pinned.contains(1));
    EXPECT_FALSE(pinned.contains(2));
    EXPECT_FALSE(pinned.contains(3));  // the middle of an edge is no vertex
    PieceLoops loops;
    loops[PieceKey{0, 0, 0}] = {{1, 2, 3}, {3, 2, 4}};
    loops[PieceKey{1, 0, 0}] = {{3, 5, 6}};
    const VertexGroupCounts counts = count_vertex_groups(loops);
    EXPECT_EQ(counts.at(3), 2u);
    EXPECT_EQ(counts.at(2), 1u);
    const Surface sphere{Surface::Sphere{Frame{}, 1}};
    EXPECT_NEAR(surface_distance_fn(sphere)({0, 0, 2}), 1.0, 1e-9);
    EXPECT_TRUE(std::isinf(surface_distance_fn(sphere)({kNan, 0, 0})));
    const Curve line{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    EXPECT_NEAR(curve_distance_fn(line)({0.5, 2, 0}), 2.0, 1e-12);
}

TEST(KeptPieces, SliversAlongTheOtherSolidsFacesGoAndTheRestStay) {
    // Operand 1 is a unit cube; its top face (1) lies at z = 0.5 facing up.
    const TrimmedBrep cube = box_at({1, 1, 1}, {0, 0, 0});
    const double tol = 1e-3;
    SurfaceOverrides none;
    const OperandSurfaces surfaces{none, cube, cube};
    auto sliver = [&](double dz, bool cut, double size) {
        BspPolygon p = polygon({{0, 0, 0.5 + dz}, {size, 0, 0.5 + dz}, {0, size, 0.5 + dz}}, 0, 0);
        if (cut) {
            for (BspVertex& v : p.vertices) v.cut_plane = FaceRef{1, 1};
        }
        return p;
    };
    struct Case {
        const char* name;
        BspPolygon polygon;
        BooleanOp op;
        bool removed;
    };
    const std::vector<Case> cases{
        {"just inside, join", sliver(-0.5 * tol, true, 0.01), BooleanOp::Join, true},
        {"just outside, join", sliver(0.5 * tol, true, 0.01), BooleanOp::Join, false},
        {"just outside, common", sliver(0.5 * tol, true, 0.01), BooleanOp::Common, true},
        {"on the face", sliver(0.5e-4 * tol, true, 0.01), BooleanOp::Join, false},
        {"beyond tol", sliver(-2 * tol, true, 0.01), BooleanOp::Join, false},
        {"no cut plane", sliver(-0.5 * tol, false, 0.01), BooleanOp::Join, false},
        {"too large", sliver(-0.5 * tol, true, 0.1), BooleanOp::Join, false},
    };
    const std::vector<double> areas{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const std::array<std::span<const double>, 2> face_areas{areas, areas};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptPieces pieces = group_kept_pieces({c.polygon});
        remove_sliver_groups(pieces, face_areas, surfaces, c.op, tol);
        EXPECT_EQ(pieces.empty(), c.removed);
    }
    // A face whose groups cover its mesh area is whole only while all its neighbours are.
    std::vector<BspPolygon> whole{polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 0),
                                  polygon({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 1)};
    KeptPieces pieces = group_kept_pieces(whole);
    const std::vector<PieceKey> keys = sorted_piece_keys(pieces);
    const std::vector<double> half{0.5, 0.5, 1.0};
    const std::array<FaceAdjacency, 2> pair{FaceAdjacency{{1}, {0}}, FaceAdjacency{}};
    const std::array<FaceAdjacency, 2> chain{FaceAdjacency{{1}, {0, 2}, {1}}, FaceAdjacency{}};
    EXPECT_EQ(find_whole_faces(pieces, keys, {half, half}, pair, tol).size(), 2u);
    EXPECT_TRUE(find_whole_faces(pieces, keys, {half, half}, chain, tol).empty());
}

TEST(OperandMesh, CornersSnapOntoTheirPlanesAndFacesSumTheirAreas) {
    const TrimmedBrep cube = box_at({1, 1, 1}, {0, 0, 0});
    auto mesh = check_mesh_closed(cube, 0, 1e-3, "the first solid", true);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->face_areas.size(), 6u);
    for (double a : mesh->face_areas) EXPECT_NEAR(a, 1.0, 1e-12);
    for (const BspPolygon& p : mesh->polygons) {
        ASSERT_EQ(p.vertices.size(), 3u);
        for (const BspVertex& v : p.vertices) {
            EXPECT_TRUE(v.origin.is_mesh());
            EXPECT_NEAR(std::fabs(dot(p.normal, v.position) - p.offset), 0.0, 1e-15);
        }
    }
    // On the top face: a corner 1e-9 above its plane moves onto it, one 1e-5 above (beyond
    // 1e-3 tol) stays, one on the plane has nothing to do.
    Mesh m;
    m.positions = {{0.3, 0.3, 0.5 + 1e-9}, {0.4, 0.3, 0.5 + 1e-5}, {0.3, 0.4, 0.5}};
    m.indices = {0, 1, 2};
    const std::vector<std::uint32_t> faces{1};
    const auto snapped = snap_to_face_planes(cube, m, faces, 1e-3);
    ASSERT_EQ(snapped.size(), 1u);
    EXPECT_EQ(snapped.at(position_bits(m.positions[0])), (Vec3{0.3, 0.3, 0.5}));
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
