// Body edges and vertices on FEM nodes: the vertex look-up against a plain scan of every
// vertex, a body whose trims carry no edge key, and vertices that the snap alone leaves out.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/fem/fem_driver.hpp"
#include "quillmont-brep/fem/fem_topology.hpp"
#include "quillmont-brep/params/total_order.hpp"
#include "quillmont-brep/tests/brep_fixtures.hpp"

namespace quillmont {
namespace {

// Every vertex looked at: squared distances in total order, NaN last, a tie to the lower index.
std::optional<std::uint32_t> scan_nearest_within(std::span<const std::optional<Vec3>> vertices,
                                                 double tolerance, const Vec3& p) {
    std::optional<std::uint32_t> best;
    double best_d = 0.0;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        if (!vertices[v]) continue;
        const Vec3 d = p - *vertices[v];
        const double dd = dot(d, d);
        const bool nan = std::isnan(dd);
        if (!best || (!nan && (std::isnan(best_d) || f64_total_less(dd, best_d)))) {
            best = static_cast<std::uint32_t>(v);
            best_d = dd;
        }
    }
    if (best && best_d <= tolerance * tolerance) return best;
    return std::nullopt;
}

TEST(FemVertexLookup, AgreesWithAScanOfEveryVertex) {
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double tolerance : {1e-3, 0.05, 0.3, 5.0, 1e-300}) {
        std::vector<std::optional<Vec3>> vertices;
        for (int i = 0; i < 400; ++i) {
            const Vec3 p{coord(rng), coord(rng), coord(rng)};
            vertices.push_back(p);
            if (i % 37 == 0) vertices.push_back(p);  // an exact tie, to the lower index
            if (i % 53 == 0) vertices.push_back(std::nullopt);
            if (i % 61 == 0) vertices.push_back(Vec3{nan, p.y, p.z});
            if (i % 67 == 0) vertices.push_back(p + Vec3{tolerance, 0, 0});  // at the reach
        }
        const FemVertexLookup lookup(vertices, tolerance);
        for (int i = 0; i < 2000; ++i) {
            Vec3 p{coord(rng), coord(rng), coord(rng)};
            // Half the probes near a vertex, some exactly on one.
            if (i % 2 == 0) {
                const auto& v = vertices[rng() % vertices.size()];
                if (v && !std::isnan(v->x)) p = *v + (i % 4 == 0 ? Vec3{} : (p * tolerance));
            }
            ASSERT_EQ(lookup.nearest_within(p), scan_nearest_within(vertices, tolerance, p))
                << tolerance << " probe " << i;
        }
    }
}

TEST(FemTopology, KeylessBodyHasNoEdges) {
    testing::BoxOptions options;
    options.keys = false;
    const TrimmedBrep box = testing::box_body({0, 0, 0}, {1, 1, 1}, options);
    const auto r = fem_mesh_default(box, Transform::identity(), {0.01, 0.3});
    ASSERT_TRUE(r) << to_string(r.error());
    EXPECT_TRUE(r->edges.empty());
    for (const NodeTag& tag : r->node_tags) EXPECT_TRUE(tag.kind == 0 || tag.kind == 2);
}

// A unit square sheet whose outline also holds a collapsed trim (two census vertices at one
// point) and a trim far shorter than the tolerance (two census vertices that the meshing
// merges into one point): every placed vertex still stands on a node tagged as a vertex.
TEST(FemTopology, EveryVertexNearTheMeshHasAVertexNode) {
    struct Case {
        const char* what;
        std::vector<Vec3> outline;  // consecutive points; a repeated point is a collapsed trim
    };
    const Case cases[] = {
        {"collapsed trim", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
        {"short trim", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1 - 1e-4, 1, 0}, {0, 1, 0}}},
        {"both", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1e-5, 0}, {1, 1, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        TrimmedBrep sheet;
        sheet.surfaces.push_back(testing::plane_surface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
        BrepLoop loop;
        loop.kind = LoopKind::Outer;
        for (std::size_t k = 0; k < c.outline.size(); ++k) {
            BrepTrim trim;
            trim.edge = k;
            trim.point_list = sheet.point_lists.size();
            sheet.point_lists.push_back({c.outline[k], c.outline[(k + 1) % c.outline.size()]});
            loop.trims.push_back(sheet.trims.size());
            sheet.trims.push_back(trim);
        }
        sheet.loops.push_back(std::move(loop));
        sheet.faces.push_back(BrepFace{0, {0}, 0});

        const double tolerance = 0.01;
        const auto r = fem_mesh_default(sheet, Transform::identity(), {tolerance, 0.25});
        ASSERT_TRUE(r) << c.what << ": " << to_string(r.error());
        ASSERT_GE(r->vertex_nodes.size(), c.outline.size()) << c.what;
        for (std::size_t v = 0; v < r->vertex_nodes.size(); ++v) {
            ASSERT_TRUE(r->vertex_points[v]) << c.what;
            const std::uint32_t n = r->vertex_nodes[v];
            ASSERT_NE(n, kFemNoNode) << c.what << " vertex " << v;
            EXPECT_EQ(r->node_tags[n].kind, 0u) << c.what << " vertex " << v;
            EXPECT_LE(distance(r->nodes[n], *r->vertex_points[v]), tolerance) << c.what;
        }
    }
}

}  // namespace
}  // namespace quillmont
