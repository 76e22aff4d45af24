// The default geometry store: builders and mesh sources, the cells they fill, forgetting,
// estimates, bounds from each of their sources, and generator texts.

#include <gtest/gtest.h>

#include "quillmont/fault.hpp"
#include "quillmont/scene/geometry_table.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_triangle;

// A mesh with positions but no indices counts as no mesh, yet the builder's edges are still
// served. The three-point polyline gives two segments and the one-point polyline none.
TEST(GeometryTable, BuilderWithoutTrianglesStillGivesItsEdges) {
    GeometryTable t = geometry_table_from_builders(
        {[] {
            NodeBuild b;
            b.mesh.positions = {{0, 0, 0}};
            b.edge_polylines = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{5, 5, 5}}};
            b.edge_styles = {{1, 7}, {0, 0}};
            return b;
        }},
        "brep");
    EXPECT_EQ(t.mesh(0), nullptr);
    EXPECT_FALSE(t.is_meshed(0));
    ASSERT_NE(t.edge_polylines(0), nullptr);
    EXPECT_EQ(t.edge_polylines(0)->size(), 2u);
    // Three points and one point: two segments.
    ASSERT_NE(t.edge_beziers(0), nullptr);
    ASSERT_EQ(t.edge_beziers(0)->size(), 2u);
    EXPECT_EQ(t.edge_beziers(0)->at(1), straight_cubic({1, 0, 0}, {1, 1, 0}));
    ASSERT_NE(t.edge_styles(0), nullptr);
    EXPECT_EQ(t.edge_styles(0)->at(0), (EdgeStyle{1, 7}));
}

// The given segment is on no edge of the triangle's polylines, so getting it back shows nothing
// was derived. Empty styles are reported as null, whereas empty polylines come back as an empty
// list.
TEST(GeometryTable, BuilderBeziersWinOverPolylinesAndEmptyStylesAreNone) {
    const BezierSegment given = straight_cubic({0, 0, 0}, {0, 0, 9});
    GeometryTable t = geometry_table_from_builders(
        {[given] {
            NodeBuild b;
            b.mesh = scene_triangle();
            b.edge_beziers = {given};
            return b;
        }},
        "brep");
    ASSERT_NE(t.edge_beziers(0), nullptr);
    EXPECT_EQ(*t.edge_beziers(0), std::vector<BezierSegment>{given});
    ASSERT_NE(t.edge_polylines(0), nullptr);  // present even when empty
    EXPECT_TRUE(t.edge_polylines(0)->empty());
    EXPECT_EQ(t.edge_styles(0), nullptr);
}

// Nodes sharing a mesh and edges must hand out those very objects, so the checks compare addresses
// and not only contents.
TEST(GeometryTable, SharedMeshAndEdgesAreHandedOutByEveryNodeThatHoldsThem) {
    const SharedMesh one = std::make_shared<Mesh>(scene_triangle());
    const auto edges = std::make_shared<const NodeEdges>(
        NodeEdges{{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {}, {{1, 7}}});
    const auto holder = [one, edges] {
        NodeBuild b;
        b.shared_mesh = one;
        b.shared_edges = edges;
        return b;
    };
    const auto empty = [] {
        NodeBuild b;
        b.shared_mesh = std::make_shared<Mesh>();
        return b;
    };
    GeometryTable t = geometry_table_from_builders({holder, holder, empty}, "brep");
    // Taken once the builders sit in the table and before any build, so the number of copies they
    // hold does not matter to the final comparison.
    const long held_by_builders = one.use_count();
    ASSERT_EQ(t.mesh(0), one.get());
    EXPECT_EQ(t.mesh(1), one.get());
    EXPECT_EQ(t.mesh(2), nullptr);  // a shared mesh without triangles is none too
    EXPECT_FALSE(t.is_meshed(2));
    EXPECT_EQ(t.triangle_estimate(1), 1u);
    for (const std::uint64_t n : {0u, 1u}) {
        EXPECT_EQ(t.edge_polylines(n), &edges->polylines) << n;
        EXPECT_EQ(t.edge_styles(n), &edges->styles) << n;
        // No Bezier edges given: each node's are its polylines' segments.
        ASSERT_NE(t.edge_beziers(n), nullptr) << n;
        EXPECT_EQ(*t.edge_beziers(n), polyline_segments(edges->polylines)) << n;
    }
    // One list under both nodes: the first to ask takes it.
    const std::vector<std::uint32_t> indices = one->indices;
    EXPECT_EQ(t.take_mesh_indices(1), indices);
    EXPECT_TRUE(t.take_mesh_indices(0).empty());
    t.forget_all();
    EXPECT_FALSE(t.is_meshed(0));
    // The count is back at its earlier value, so the table keeps no reference to the mesh after
    // forget_all.
    EXPECT_EQ(one.use_count(), held_by_builders);
}

// The three faces meet at right angles, so the mesh has creases to derive edges from. Node 1 has
// an empty source and must give null for mesh, edges and isocurves alike.
TEST(GeometryTable, MeshSourceNodesDeriveCreasesAndIsocurves) {
    Mesh cube;  // an open box corner: three perpendicular faces
    cube.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cube.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2};
    GeometryTable t = geometry_table_new({[cube] { return cube; }, {}}, "mesh");
    EXPECT_EQ(t.edge_polylines(0), nullptr);  // no builder: never present
    ASSERT_NE(t.mesh(0), nullptr);
    EXPECT_EQ(t.edge_polylines(0), nullptr);
    ASSERT_NE(t.edge_beziers(0), nullptr);
    EXPECT_FALSE(t.edge_beziers(0)->empty());
    ASSERT_NE(t.isocurve_beziers(0), nullptr);
    EXPECT_EQ(t.mesh(1), nullptr);
    EXPECT_EQ(t.edge_beziers(1), nullptr);
    EXPECT_EQ(t.isocurve_beziers(1), nullptr);
}

// Before meshing the estimator's 40 is returned; afterwards the real count replaces it. Seven
// indices make 7 / 3 = 2 whole triangles, and the odd one is ignored. A node past the table has no
// estimate.
TEST(GeometryTable, EstimateBeforeAndAfterMeshing) {
    Mesh two = scene_triangle();
    two.indices = {0, 1, 2, 0, 2, 1, 0};
    GeometryTable t = geometry_table_with_triangle_estimators(geometry_table_new({[two] { return two; }}, "mesh"),
                                                              {[] { return std::optional<std::uint64_t>(40); }});
    EXPECT_EQ(t.triangle_estimate(0), 40u);
    t.mesh(0);
    EXPECT_EQ(t.triangle_estimate(0), 2u);
    EXPECT_EQ(t.triangle_estimate(3), std::nullopt);
}

// Asking for bounds builds the mesh once. The box outlives both kinds of forget without another
// build, so the count rises only with the two explicit mesh requests, from 1 to 3.
TEST(GeometryTable, ForgetKeepsBoundsAndRederivesTheRest) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    GeometryTable t = geometry_table_new(testing::counting_triangles(1, calls), "mesh");
    const SceneBox first = *t.bounds(0);
    EXPECT_EQ(first, (SceneBox{{0, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(calls->load(), 1);
    t.forget(0);
    EXPECT_FALSE(t.is_meshed(0));
    EXPECT_EQ(*t.bounds(0), first);
    EXPECT_EQ(calls->load(), 1);
    t.mesh(0);
    t.forget_all();
    EXPECT_EQ(*t.bounds(0), first);
    t.mesh(0);
    EXPECT_EQ(calls->load(), 3);
}

// The box covers the poles, not the curve: the pole at y = 2 sets the top although the curve
// itself only reaches about 0.89. Node 1 has a curve list with nothing in it, which still names it
// a curve but leaves it without bounds.
TEST(GeometryTable, CurveNodesBoundByControlPointsAndNameThemselves) {
    BezierSegment s = straight_cubic({0, 0, 0}, {3, 0, 0});
    s.poles[1] = {1, 2, 0};  // a control point off the curve widens the box
    GeometryTable t = geometry_table_with_generators(
        geometry_table_new_with_curves({{}, {}, {}}, {std::vector<BezierSegment>{s}, std::vector<BezierSegment>{}, std::nullopt}, "brep"),
        {"", "", "csg"});
    ASSERT_NE(t.bounds(0), nullptr);
    EXPECT_EQ(*t.bounds(0), (SceneBox{{0, 0, 0}, {3, 2, 0}}));
    EXPECT_EQ(t.generator(0), "curve");
    EXPECT_EQ(t.generator(1), "curve");  // present though empty
    EXPECT_EQ(t.bounds(1), nullptr);
    EXPECT_EQ(t.generator(2), "csg");
    EXPECT_EQ(t.curve_beziers(2), nullptr);
}

TEST(GeometryTable, SurfaceNodesBoundByTheirPatches) {
    GeometryTable t = geometry_table_with_surface_sources(
        geometry_table_new({{}}, "brep"),
        {[] { return std::optional<std::vector<GpuSurfacePatch>>({testing::unit_plane_patch()}); }});
    ASSERT_NE(t.bounds(0), nullptr);
    EXPECT_EQ(*t.bounds(0), (SceneBox{{0, 0, 0}, {1, 1, 0}}));
    ASSERT_NE(t.surfaces(0), nullptr);
    EXPECT_EQ(t.surfaces(0), t.surfaces(0));
    const auto proxy = t.surface_proxy_mesh(0, 2);
    ASSERT_TRUE(proxy);
    // Two steps a side make 4 cells of 2 triangles each: 4 * 2 * 3 = 24 indices. Zero steps give
    // no mesh.
    EXPECT_EQ(proxy->indices.size(), 24u);
    EXPECT_FALSE(t.surface_proxy_mesh(0, 0));
    EXPECT_EQ(t.generator(0), "brep");
}

TEST(GeometryTable, EdgeSetAndBuilderOnOneNodeIsRefused) {
    GeometryTable t = geometry_table_from_builders({{}, [] { return NodeBuild{}; }}, "brep");
    try {
        // Node 1 is the one in conflict. Its edge set is empty but present, and presence alone is
        // enough to be refused.
        geometry_table_with_edges(std::move(t), {std::nullopt, std::vector<BezierSegment>{}});
        FAIL() << "accepted";
    } catch (const InternalFault& e) {
        EXPECT_STREQ(e.what(),
                     "node 1 has both a reader-supplied edge set and a builder that yields its own edges -- pick one");
    }
}

TEST(GeometryTable, ReaderEdgesAndIsocurvesAreReturnedAsGiven) {
    const std::vector<BezierSegment> e{straight_cubic({0, 0, 0}, {1, 0, 0})};
    GeometryTable t = geometry_table_with_isocurves(
        geometry_table_with_edges(geometry_table_new({[] { return scene_triangle(); }}, "mesh"), {e}), {e});
    EXPECT_EQ(*t.edge_beziers(0), e);
    EXPECT_EQ(*t.isocurve_beziers(0), e);
    // Asking for either set of lines must not trigger a mesh build when the reader supplied them.
    EXPECT_FALSE(t.is_meshed(0));  // given lines derive nothing
}

TEST(GeometryTable, BrepSourcesHandOutCountedReferences) {
    // The two callbacks capture nothing, so the counter they change has to be static.
    static int references = 0;
    static const SceneBrepType type{[](const void*) { ++references; }, [](const void*) noexcept { --references; }};
    static const int body = 0;
    GeometryTable t = geometry_table_with_breps(geometry_table_new({{}, {}}, "brep"), {[] {
                                                    // The source counts one reference itself and
                                                    // SceneBrep takes it over without adding another.
                                                    // The copy adds the second, so the check sees 2, and
                                                    // leaving the scope releases both.
                                                    ++references;
                                                    return std::optional<SceneBrep>(SceneBrep(&body, &type));
                                                }});
    {
        auto b = t.brep(0);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->type(), &type);
        EXPECT_EQ(b->body(), &body);
        auto copy = *b;
        EXPECT_EQ(references, 2);
    }
    EXPECT_EQ(references, 0);
    // Node 1 has no entry in the shorter source list and node 9 is past the table; both give an
    // empty result.
    EXPECT_FALSE(t.brep(1));
    EXPECT_FALSE(t.brep(9));
}

}  // namespace
}  // namespace quillmont
