// The passes every FEM mesh goes through, on small hand-made meshes: the exact weld, the
// placement check and its application, open and folded sides, the quality measures, and the
// FEM mesh of a plain triangle mesh.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quillmont-brep/fem/fem_passes.hpp"
#include "quillmont/fault.hpp"

namespace quillmont {
namespace {

using Tri = std::array<std::uint32_t, 3>;

Mesh mesh_of(std::vector<Vec3> positions, std::vector<std::uint32_t> indices) {
    Mesh m;
    m.positions = std::move(positions);
    m.indices = std::move(indices);
    return m;
}

// A closed tetrahedron, wound outward.
Mesh tetrahedron() {
    return mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                   {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2});
}

TEST(FemWeld, ExactBitsOnlyAndSignedZero) {
    const double next = std::nextafter(1.0, 2.0);
    // Positions 0 and 2 differ only in the sign of a zero: one node with the first's bits.
    // Position 3 is one unit in the last place from position 1: a node of its own.
    const Mesh m = mesh_of({{-0.0, 0, 0}, {1, 0, 0}, {0.0, 0, 0}, {next, 0, 0}, {0, 1, 0}},
                           {0, 1, 4, 2, 3, 4});
    const FemWeld w = fem_weld_compact(m, std::vector<std::uint32_t>{7, 9});
    ASSERT_EQ(w.nodes.size(), 4u);
    EXPECT_TRUE(std::signbit(w.nodes[0].x));
    EXPECT_EQ(w.nodes[2].x, next);
    EXPECT_EQ(w.triangles, (std::vector<Tri>{{0, 1, 3}, {0, 2, 3}}));
    EXPECT_EQ(w.triangle_faces, (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(w.node_faces, (std::vector<std::uint32_t>{7, 7, 9, 7}));
    EXPECT_EQ(w.position_nodes, (std::vector<std::uint32_t>{0, 1, 0, 2, 3}));
}

TEST(FemWeld, CollapsedTrianglesDropWithTheirFacesAndNodes) {
    // Triangle 0 has two corners at one position; position 3 is used only by it.
    const Mesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {0, 0, 0}},
                           {3, 0, 4, 0, 1, 2, 7});  // a trailing incomplete index is ignored
    const FemWeld w = fem_weld_compact(m, std::vector<std::uint32_t>{4, 6});
    EXPECT_EQ(w.nodes, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(w.triangles, (std::vector<Tri>{{0, 1, 2}}));
    EXPECT_EQ(w.triangle_faces, (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(w.position_nodes[3], kFemNoNode);
}

TEST(FemWeld, BadIndexOrMissingFaceIdIsAnInternalFault) {
    EXPECT_THROW(fem_weld_compact(mesh_of({{0, 0, 0}}, {0, 0, 3}), std::vector<std::uint32_t>{0}),
                 InternalFault);
    EXPECT_THROW(fem_weld_compact(tetrahedron(), std::vector<std::uint32_t>{0, 0, 0}),
                 InternalFault);
}

TEST(FemPlacement, CheckAndApply) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Transform zero_z;
    zero_z.z = {0, 0, 0};
    Transform nan_origin;
    nan_origin.origin = {nan, 0, 0};
    Transform infinite_det;
    infinite_det.x = {1e200, 0, 0};
    infinite_det.y = {0, 1e200, 0};
    for (const Transform& t : {zero_z, nan_origin, infinite_det}) {
        const auto r = check_fem_placement(t);
        ASSERT_FALSE(r) << to_string(t);
        EXPECT_EQ(to_string(r.error()),
                  "bad FEM mesh input: placement must be finite and invertible, got " +
                      to_string(t));
    }
    EXPECT_EQ(to_string(check_fem_placement(zero_z).error()),
              "bad FEM mesh input: placement must be finite and invertible, got Transform { x: "
              "Vec3 { x: 1.0, y: 0.0, z: 0.0 }, y: Vec3 { x: 0.0, y: 1.0, z: 0.0 }, z: Vec3 { x: "
              "0.0, y: 0.0, z: 0.0 }, origin: Vec3 { x: 0.0, y: 0.0, z: 0.0 } }");
    Transform tiny;
    tiny.x = {1e-110, 0, 0};
    tiny.y = {0, 1e-110, 0};
    tiny.z = {0, 0, 1e-100};  // determinant 1e-320, subnormal
    ASSERT_TRUE(check_fem_placement(tiny));
    EXPECT_GT(*check_fem_placement(tiny), 0.0);

    Transform mirror;
    mirror.x = {-1, 0, 0};
    mirror.origin = {0, 0, 5};
    std::vector<Vec3> nodes{{1, 2, 3}};
    std::vector<Tri> triangles{{0, 1, 2}, {3, 4, 5}};
    std::vector<std::optional<Vec3>> points{Vec3{1, 0, 0}, std::nullopt};
    fem_place(nodes, triangles, points, mirror, *check_fem_placement(mirror));
    EXPECT_EQ(nodes[0], (Vec3{-1, 2, 8}));
    EXPECT_EQ(triangles, (std::vector<Tri>{{0, 2, 1}, {3, 5, 4}}));
    EXPECT_EQ(points[0], (Vec3{-1, 0, 5}));
    EXPECT_FALSE(points[1]);
}

TEST(FemSides, OpenAndFoldedInFirstAppearanceOrder) {
    const std::vector<Tri> triangles{{0, 1, 2}, {0, 1, 3}};
    const FemOpenFolded s = fem_open_folded_edges(triangles, {});
    const auto pairs = [](const std::vector<FemDirectedEdge>& es) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& e : es) {
            EXPECT_FALSE(e.edge);
            out.emplace_back(e.from, e.to);
        }
        return out;
    };
    using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(pairs(s.folded_edges), (P{{0, 1}}));
    EXPECT_EQ(pairs(s.open_edges), (P{{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 0}}));

    // With per-node edge lists the side names the first shared edge of its first node.
    const std::vector<std::vector<std::uint32_t>> node_edges{{2, 5}, {1, 5}, {}, {}};
    const FemOpenFolded named = fem_open_folded_edges(triangles, node_edges);
    EXPECT_EQ(named.open_edges[0], (FemDirectedEdge{0, 1, 5u}));
    EXPECT_EQ(named.open_edges[1], (FemDirectedEdge{1, 2, std::nullopt}));
    EXPECT_EQ(shared_node_edge(node_edges, 2, 99), std::nullopt);  // a's list is empty
    EXPECT_THROW(shared_node_edge(node_edges, 0, 99), InternalFault);
}

TEST(FemQuality, AnglesAndLongestSide) {
    const double h = std::sqrt(3.0) / 2.0;
    const std::vector<Vec3> nodes{{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {0, 1, 0}, {0, 0, 0}};
    // Equilateral, then right isosceles (its minimum is held first by triangle 1), then a
    // triangle with a zero-length side whose angles count as 0.
    const FemQuality eq = fem_mesh_quality(nodes, std::vector<Tri>{{0, 1, 2}});
    EXPECT_NEAR(eq.min_angle, 60.0, 1e-9);
    EXPECT_NEAR(eq.max_edge_length, 1.0, 1e-12);
    const FemQuality q = fem_mesh_quality(nodes, std::vector<Tri>{{0, 1, 2}, {0, 1, 3}, {1, 3, 0}});
    EXPECT_NEAR(q.min_angle, 45.0, 1e-9);
    EXPECT_EQ(q.min_angle_triangle, 1u);
    EXPECT_NEAR(q.max_edge_length, std::sqrt(2.0), 1e-12);
    const FemQuality flat = fem_mesh_quality(nodes, std::vector<Tri>{{0, 1, 2}, {0, 1, 4}});
    EXPECT_EQ(flat.min_angle, 0.0);
    EXPECT_EQ(flat.min_angle_triangle, 1u);
    const FemQuality none = fem_mesh_quality(nodes, {});
    EXPECT_EQ(none.min_angle, std::numeric_limits<double>::infinity());
    EXPECT_EQ(none.max_edge_length, 0.0);
    EXPECT_THROW(fem_mesh_quality(nodes, std::vector<Tri>{{0, 1, 9}}), InternalFault);
}

TEST(FemMeshNode, PlainMeshes) {
    const auto closed = fem_mesh_node(tetrahedron(), Transform::identity());
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->face_count, 1u);
    EXPECT_EQ(closed->from_mesh, 1);
    EXPECT_EQ(closed->watertight, 1);
    EXPECT_TRUE(closed->open_edges.empty() && closed->folded_edges.empty());
    EXPECT_TRUE(closed->edges.empty() && closed->vertex_nodes.empty() &&
                closed->vertex_points.empty());
    EXPECT_EQ(closed->triangle_faces, (std::vector<std::uint32_t>(4, 0)));
    EXPECT_EQ(closed->node_tags, (std::vector<NodeTag>(4, NodeTag{2, 0})));

    const auto single = fem_mesh_node(mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}),
                                      Transform::identity());
    ASSERT_TRUE(single);
    EXPECT_EQ(single->open_edges.size(), 3u);
    EXPECT_TRUE(single->folded_edges.empty());
    EXPECT_EQ(single->watertight, 0);
    EXPECT_NEAR(single->min_angle, 45.0, 1e-9);

    // Doubling the scale doubles the longest side; a mirror reverses the winding.
    Transform twice;
    twice.x = {-2, 0, 0};
    twice.y = {0, 2, 0};
    twice.z = {0, 0, 2};
    const auto placed = fem_mesh_node(tetrahedron(), twice);
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->max_edge_length, 2.0 * closed->max_edge_length, 1e-12);
    EXPECT_NEAR(placed->min_angle, closed->min_angle, 1e-9);
    EXPECT_EQ(placed->triangles[0], (Tri{0, 1, 2}));
    EXPECT_EQ(closed->triangles[0], (Tri{0, 2, 1}));
    EXPECT_EQ(placed->watertight, 1);
}

TEST(FemMeshNode, Failures) {
    Transform bad;
    bad.z = {0, 0, 0};
    // The placement is checked before the triangles, even when there are none.
    const auto empty_bad = fem_mesh_node(Mesh{}, bad);
    ASSERT_FALSE(empty_bad);
    EXPECT_TRUE(std::holds_alternative<FemMeshError::Input>(empty_bad.error().value));
    for (const Mesh& m : {Mesh{}, mesh_of({{0, 0, 0}, {1, 0, 0}}, {0, 1}),
                          mesh_of({{0, 0, 0}, {1, 0, 0}}, {0, 1, 1})}) {
        const auto r = fem_mesh_node(m, Transform::identity());
        ASSERT_FALSE(r);
        EXPECT_EQ(to_string(r.error()), "the body meshes to no triangles");
    }
}

}  // namespace
}  // namespace quillmont
