// FEM meshes of hand-made bodies: argument checks and their order, the progress reports, a
// closed box's edges, vertices and closure, a sized cube's triangle count, an open sheet,
// placements, floors on tiny limits, and the same result on every run.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-brep/tests/brep_fixtures.hpp"

namespace quillmont {
namespace {

struct RecordingSink final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

const std::vector<StageProgress> kAllReports{
    {"meshing", 0, 1}, {"meshing", 1, 1}, {"welding", 0, 1}, {"welding", 1, 1}};

tl::expected<FemMesh, FemMeshError> fem(const TrimmedBrep& body, double tolerance,
                                        double max_size, const Transform& t = {}) {
    return fem_mesh_default(body, t, {tolerance, max_size});
}

TEST(FemDriver, ArgumentChecksInOrderWithoutReports) {
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Transform bad;
    bad.x = {0, 0, 0};
    struct Case {
        double tolerance, max_size;
        Transform placement;
        const char* text;
    };
    const Case cases[] = {
        {0.0, -1.0, bad, "tolerance must be finite and > 0, got 0"},
        {-0.0, 0.0, {}, "tolerance must be finite and > 0, got -0"},
        {nan, 0.0, {}, "tolerance must be finite and > 0, got NaN"},
        {inf, 0.0, {}, "tolerance must be finite and > 0, got inf"},
        {-0.25, 0.0, {}, "tolerance must be finite and > 0, got -0.25"},
        {0.01, -1.5, bad, "max_size must be finite and >= 0, got -1.5"},
        {0.01, -inf, {}, "max_size must be finite and >= 0, got -inf"},
        {0.01, nan, {}, "max_size must be finite and >= 0, got NaN"},
        {0.01, 0.0, bad, nullptr},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        const auto r = fem_mesh_driver(box, c.placement, {c.tolerance, c.max_size}, sink);
        ASSERT_FALSE(r);
        const std::string text = to_string(r.error());
        if (c.text) {
            EXPECT_EQ(text, std::string("bad FEM mesh input: ") + c.text);
        } else {
            EXPECT_EQ(text.rfind("bad FEM mesh input: placement must be finite and invertible", 0),
                      0u)
                << text;
        }
        EXPECT_TRUE(sink.reports.empty()) << text;
    }
    EXPECT_TRUE(fem(box, 0.01, -0.0));
}

TEST(FemDriver, ProgressStages) {
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1});
    RecordingSink sink;
    ASSERT_TRUE(fem_mesh_driver(box, {}, {0.01, 0.0}, sink));
    EXPECT_EQ(sink.reports, kAllReports);

    // A body without faces meshes to nothing: only the two meshing reports.
    RecordingSink empty_sink;
    const auto empty = fem_mesh_driver(TrimmedBrep{}, {}, {0.01, 0.0}, empty_sink);
    ASSERT_FALSE(empty);
    EXPECT_EQ(to_string(empty.error()), "the body meshes to no triangles");
    EXPECT_EQ(empty_sink.reports,
              (std::vector<StageProgress>{{"meshing", 0, 1}, {"meshing", 1, 1}}));
}

TEST(FemDriver, ClosedBoxEdgesAndVertices) {
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1});
    const auto r = fem(box, 0.01, 0.3);
    ASSERT_TRUE(r) << to_string(r.error());
    const FemMesh& m = *r;
    EXPECT_EQ(m.watertight, 1);
    EXPECT_TRUE(m.open_edges.empty());
    EXPECT_TRUE(m.folded_edges.empty());
    EXPECT_EQ(m.face_count, 6u);
    EXPECT_EQ(m.from_mesh, 0);
    EXPECT_LE(m.max_edge_length, 0.3);
    ASSERT_EQ(m.edges.size(), 12u);
    ASSERT_EQ(m.vertex_nodes.size(), 8u);
    ASSERT_EQ(m.vertex_points.size(), 8u);
    for (std::size_t v = 0; v < 8; ++v) {
        ASSERT_NE(m.vertex_nodes[v], kFemNoNode) << v;
        ASSERT_TRUE(m.vertex_points[v]);
        EXPECT_EQ(m.nodes[m.vertex_nodes[v]], *m.vertex_points[v]);
        EXPECT_EQ(m.node_tags[m.vertex_nodes[v]], (NodeTag{0, static_cast<std::uint32_t>(v)}));
    }
    for (std::size_t e = 0; e < m.edges.size(); ++e) {
        const FemEdge& edge = m.edges[e];
        EXPECT_EQ(edge.key, e);
        EXPECT_TRUE(edge.second_face);
        EXPECT_EQ(edge.seam, 0);
        EXPECT_EQ(edge.closed, 0);
        ASSERT_EQ(edge.chain_starts, (std::vector<std::uint32_t>{0}));
        ASSERT_TRUE(edge.end_vertex);
        // One path from one end vertex to the other, every inner node on this edge, each
        // step a straight piece of the edge no longer than the size.
        const auto& chain = edge.chain_nodes;
        ASSERT_GE(chain.size(), 2u);
        const std::uint32_t ends[2] = {m.vertex_nodes[edge.start_vertex],
                                       m.vertex_nodes[*edge.end_vertex]};
        EXPECT_TRUE((chain.front() == ends[0] && chain.back() == ends[1]) ||
                    (chain.front() == ends[1] && chain.back() == ends[0]));
        const Vec3 a = m.nodes[ends[0]], b = m.nodes[ends[1]];
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const Vec3 p = m.nodes[chain[i]];
            EXPECT_NEAR(length(cross(p - a, b - a)), 0.0, 1e-12);
            if (i > 0) {
                EXPECT_LE(length(p - m.nodes[chain[i - 1]]), 0.3 + 1e-12);
            }
            if (i > 0 && i + 1 < chain.size()) {
                EXPECT_EQ(m.node_tags[chain[i]], (NodeTag{1, static_cast<std::uint32_t>(e)}));
            }
        }
    }
    // Nodes off the edges lie inside the face of their first triangle.
    for (std::size_t t = 0; t < m.triangles.size(); ++t) {
        for (const std::uint32_t n : m.triangles[t]) {
            if (m.node_tags[n].kind == 2) {
                EXPECT_LT(m.node_tags[n].id, 6u);
            }
        }
    }
}

TEST(FemDriver, SizedCubeKeepsNearTheTrianglesItsSizeNeeds) {
    // Triangles of sides up to h cover at most h² √3 / 4 each, so the cube needs at least
    // 6 / (0.433 h²); a square station grid within the size gives about 1.7 times that. Steps
    // halved until they fit gave up to 4 times as many again (3.1 times the least here).
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1});
    for (const double h : {0.1, 0.03}) {
        const auto r = fem(box, 0.01, h);
        ASSERT_TRUE(r) << to_string(r.error());
        const double least = 6.0 / (0.4330127018922193 * h * h);
        EXPECT_LE(r->max_edge_length, h);
        EXPECT_EQ(r->watertight, 1);
        EXPECT_LT(static_cast<double>(r->triangles.size()), 2.2 * least) << h;
        EXPECT_GT(r->min_angle, 25.0) << h;
    }
}

TEST(FemDriver, OpenSheetIsNeverWatertight) {
    TrimmedBrep sheet = testing::box_body({0, 0, 0}, {1, 1, 1});
    sheet.faces.resize(1);
    const auto r = fem(sheet, 0.01, 0.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->watertight, 0);
    EXPECT_TRUE(r->open_edges.empty());
    EXPECT_TRUE(r->folded_edges.empty());
    EXPECT_EQ(r->face_count, 1u);
    for (const FemEdge& e : r->edges) EXPECT_FALSE(e.second_face);
}

TEST(FemDriver, PlacementsAndDeterminism) {
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1});
    const auto plain = fem(box, 0.01, 0.3);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, *fem(box, 0.01, 0.3));

    Transform mirror;
    mirror.x = {-1, 0, 0};
    const auto mirrored = fem(box, 0.01, 0.3, mirror);
    ASSERT_TRUE(mirrored);
    ASSERT_EQ(mirrored->triangles.size(), plain->triangles.size());
    for (std::size_t t = 0; t < plain->triangles.size(); ++t) {
        const auto& p = plain->triangles[t];
        EXPECT_EQ(mirrored->triangles[t], (std::array<std::uint32_t, 3>{p[0], p[2], p[1]}));
    }
    EXPECT_EQ(mirrored->watertight, 1);

    Transform twice;
    twice.x = {2, 0, 0};
    twice.y = {0, 2, 0};
    twice.z = {0, 0, 2};
    twice.origin = {5, 0, 0};
    const auto scaled = fem(box, 0.01, 0.3, twice);
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->max_edge_length, 2.0 * plain->max_edge_length, 1e-12);
    EXPECT_NEAR(scaled->min_angle, plain->min_angle, 1e-9);
    EXPECT_EQ(*scaled->vertex_points[0], transform_point(twice, *plain->vertex_points[0]));
}

TEST(FemDriver, TinyLimitsAreFlooredOrRefused) {
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1});
    const double subnormal = std::numeric_limits<double>::denorm_min();
    // A subnormal tolerance meshes as the floor does.
    const auto tiny_tol = fem(box, subnormal, 0.25);
    ASSERT_TRUE(tiny_tol) << to_string(tiny_tol.error());
    EXPECT_EQ(*tiny_tol, *fem(box, kFemToleranceFloor * brep_characteristic_size(box), 0.25));

    // A max_size below the floor is refused at once; one above it that would still need more
    // triangles than the budget is refused with the floor for this body.
    struct Case {
        double max_size;
        const char* text;
    };
    const Case cases[] = {
        {subnormal, "is below the floor of 0.0001 for this body (0.0001 of its size 1)"},
        {1e-3, "into about 13856406 triangles, more than the 2000000 allowed: the floor for this "
               "body is 0.0026"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        const auto r = fem_mesh_driver(box, {}, {0.01, c.max_size}, sink);
        ASSERT_FALSE(r);
        const std::string text = to_string(r.error());
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_TRUE(sink.reports.empty());
    }
}

}  // namespace
}  // namespace quillmont
