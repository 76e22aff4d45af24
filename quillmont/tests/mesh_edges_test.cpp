#include "quillmont/mesh_edges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "quillmont/fault.hpp"

namespace quillmont {
namespace {


Mesh facet_box() {
    Mesh m;
    const Vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : quads) {
        // Each face meshed on its own: four vertices of its own, two triangles.
        const auto k = static_cast<std::uint32_t>(m.positions.size());
        for (int i = 0; i < 4; ++i) m.positions.push_back(c[q[i]]);
        m.indices.insert(m.indices.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    }
    return m;
}

// Tube of radius 1 along z from 0 to h, n facets round, each facet its own vertices; with caps
// when asked (flat fans).
Mesh tube(int n, double h, bool caps) {
    Mesh m;
    auto p = [&](int j, double z) {
        const double a = 2 * kPi * j / n;
        return Vec3{std::cos(a), std::sin(a), z};
    };
    for (int j = 0; j < n; ++j) {
        mesh_push_facet(m, p(j, 0), p(j + 1, 0), p(j + 1, h));
        mesh_push_facet(m, p(j, 0), p(j + 1, h), p(j, h));
        if (caps) {
            mesh_push_facet(m, {0, 0, 0}, p(j + 1, 0), p(j, 0));
            mesh_push_facet(m, {0, 0, h}, p(j, h), p(j + 1, h));
        }
    }
    return m;
}

bool is_edge_of_unit_cube(const Vec3& a, const Vec3& b) {
    int differing = 0;
    for (double d : {a.x - b.x, a.y - b.y, a.z - b.z}) differing += d != 0.0;
    return differing == 1 && distance(a, b) == 1.0;
}

TEST(MeshEdges, CubeFacesMeshedApartGiveTwelveEdges) {
    const Mesh box = facet_box();
    const auto edges = mesh_edges(box);
    ASSERT_EQ(edges.size(), 12u);
    std::set<std::pair<std::vector<double>, std::vector<double>>> seen;
    for (const auto& e : edges) {
        ASSERT_EQ(e.size(), 2u);
        EXPECT_TRUE(is_edge_of_unit_cube(e[0], e[1]));
        seen.insert({{e[0].x, e[0].y, e[0].z}, {e[1].x, e[1].y, e[1].z}});
    }
    EXPECT_EQ(seen.size(), 12u);
    // Welded numbers follow first appearance: vertices 0, 3, 2, 1 of the bottom face get
    // numbers 0..3, so the first edge is (c0, c3) and the second (c0, c1).
    EXPECT_EQ(edges[0][0], (Vec3{0, 0, 0}));
    EXPECT_EQ(edges[0][1], (Vec3{0, 1, 0}));
    EXPECT_EQ(edges[1][1], (Vec3{1, 0, 0}));

    const auto creases = mesh_crease_edges(box, 0.766);
    ASSERT_EQ(creases.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(creases[i].first, edges[i][0]);
        EXPECT_EQ(creases[i].second, edges[i][1]);
    }
}

TEST(MeshEdges, SphereGivesOnlyThreeSectionCircles) {
    // Octahedron subdivided and pushed to the unit sphere centred at (2, 3, 4).
    Mesh m;
    const Vec3 centre{2, 3, 4};
    const Vec3 v[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const int f[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                         {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    const int n = 12;
    for (const auto& t : f) {
        auto at = [&](int i, int j) {
            const Vec3 p = v[t[0]] * (double(n - i - j) / n) + v[t[1]] * (double(i) / n) +
                           v[t[2]] * (double(j) / n);
            return centre + normalize_or(p);
        };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; i + j < n; ++j) {
                mesh_push_facet(m, at(i, j), at(i + 1, j), at(i, j + 1));
                if (i + j + 2 <= n) mesh_push_facet(m, at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
        }
    }
    const auto edges = mesh_edges(m);
    ASSERT_FALSE(edges.empty());
    // Sections only: the x plane's segments first, then y, then z, near the great circles.
    auto in_plane = [&](const std::vector<Vec3>& e, int axis) {
        auto c = [axis](const Vec3& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
        return std::fabs(c(e[0] - centre)) < 1e-12 && std::fabs(c(e[1] - centre)) < 1e-12;
    };
    int per_axis[3] = {0, 0, 0};
    int axis = 0;
    for (const auto& e : edges) {
        while (axis < 3 && !in_plane(e, axis)) ++axis;
        ASSERT_LT(axis, 3);
        ++per_axis[axis];
        EXPECT_NEAR(distance(e[0], centre), 1.0, 0.02);
    }
    for (int k : per_axis) EXPECT_GT(k, 4 * n - 1);
    EXPECT_TRUE(mesh_crease_edges(m, 0.766).empty());
}

TEST(MeshEdges, NearlyFlatClosedSurfaceHasNoEdges) {
    // A ring of 6000 facets round a torus, and an open tube of 36 facets (10 degrees) that
    // draws only sections, its rims being curved on every side.
    Mesh fine;
    const int n = 6000, rings = 8;
    auto torus = [&](int i, int j) {
        const double u = 2 * kPi * i / n, v = 2 * kPi * j / rings;
        const double r = 1000 + std::cos(v);
        return Vec3{r * std::cos(u), r * std::sin(u), std::sin(v)};
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < rings; ++j) {
            mesh_push_facet(fine, torus(i, j), torus(i + 1, j), torus(i + 1, j + 1));
            mesh_push_facet(fine, torus(i, j), torus(i + 1, j + 1), torus(i, j + 1));
        }
    }
    // Round the ring the facets meet at 0.06 degrees (flat) but round the tube at 45 (a
    // crease): the eight crease circles and nothing else, no sections, no borders.
    const auto ring_edges = mesh_edges(fine);
    EXPECT_EQ(ring_edges.size(), static_cast<std::size_t>(n * rings));
    for (const auto& e : ring_edges) {
        const double a = std::atan2(e[0].z, std::hypot(e[0].x, e[0].y) - 1000);
        const double b = std::atan2(e[1].z, std::hypot(e[1].x, e[1].y) - 1000);
        EXPECT_NEAR(a, b, 1e-6);  // runs round the ring at one tube angle
    }

    const Mesh open = tube(36, 2.0, false);
    const auto edges = mesh_edges(open);
    EXPECT_FALSE(edges.empty());
    // A rim piece lies at z = 0 or 2 along a facet's edge. (A section through a corner that
    // lies exactly on its plane gives a segment of length zero there, which is not a rim.)
    auto rim_piece = [](const std::vector<Vec3>& e) {
        return e[0].z == e[1].z && (e[0].z == 0.0 || e[0].z == 2.0) && distance(e[0], e[1]) > 0.1;
    };
    for (const auto& e : edges) EXPECT_FALSE(rim_piece(e));
    const auto creases = mesh_crease_edges(open, 0.766);
    EXPECT_EQ(creases.size(), 72u);  // both rims, every facet edge
    for (const auto& [a, b] : creases) EXPECT_EQ(a.z, b.z);

    const Mesh capped = tube(36, 2.0, true);
    int rim = 0;
    for (const auto& e : mesh_edges(capped)) rim += rim_piece(e);
    EXPECT_EQ(rim, 72);
}

TEST(MeshEdges, SingleTriangleAndDegenerateNeighbours) {
    Mesh t;
    mesh_push_facet(t, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(mesh_edges(t).size(), 3u);
    EXPECT_EQ(mesh_crease_edges(t, 0.766).size(), 3u);

    // A sliver with a zero normal beside a good triangle on edge (1, 2): mesh_edges keeps the
    // edge in its table (two uses, one invalid normal: not drawn); the crease edges ignore the
    // sliver, so the edge becomes a border.
    Mesh s = t;
    s.positions.push_back({0.5, 0.5, 0});
    s.indices.insert(s.indices.end(), {1, 3, 2});
    EXPECT_EQ(mesh_edges(s).size(), 4u);
    EXPECT_EQ(mesh_crease_edges(s, 0.766).size(), 3u);

    EXPECT_TRUE(mesh_edges(Mesh{}).empty());
    Mesh bad = t;
    bad.indices[1] = 3;
    EXPECT_THROW(mesh_edges(bad), InternalFault);
    EXPECT_THROW(mesh_crease_edges(bad, 0.766), InternalFault);
}

TEST(MeshEdges, GridWeldRules) {
    // All positions equal: the cell size is 1e-9, and everything welds to one vertex, so
    // no edge has two ends.
    Mesh same;
    same.positions = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    same.indices = {0, 1, 2};
    EXPECT_TRUE(mesh_edges(same).empty());

    // Box extent 1: cell 1e-6. Vertices 0.4e-6 apart straddling a cell boundary stay apart;
    // vertices in one cell weld to the first.
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.6e-6, 0, 0}, {1, 0, 0}, {0, 1, 0},
                   {1.4e-6, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Triangle 0 stands alone; triangles 1 and 2 share their welded corners except 3 versus
    // 6, which lie in cells 2 and 1.
    const auto c = mesh_crease_edges(m, 0.766);
    EXPECT_EQ(c.size(), 7u);  // (1,2) used three times, and six borders to the x-near corners

    // An edge shared by three flat triangles is drawn by both operations.
    Mesh fin;
    fin.positions = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0, 1}};
    fin.indices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    auto has01 = [](const auto& list) {
        for (const auto& e : list) {
            const Vec3 a = e[0], b = e[1];
            if (a == Vec3{0, 0, 0} && b == Vec3{1, 0, 0}) return true;
        }
        return false;
    };
    EXPECT_TRUE(has01(mesh_edges(fin)));
    std::vector<std::vector<Vec3>> as_lists;
    for (const auto& [a, b] : mesh_crease_edges(fin, 0.766)) as_lists.push_back({a, b});
    EXPECT_TRUE(has01(as_lists));
}

}  // namespace
}  // namespace quillmont
