/*
 * Pins the vertex weld down in two ways: small meshes whose merged vertices and indices are worked
 * out by hand, and random ones compared with a plain reference written out here. Vertices are
 * taken in order and either join an earlier survivor or become one, so results depend on vertex
 * order, and expected indices use the survivors' new numbers. mesh_weld edits its mesh in place,
 * so a copy is kept where the input is needed again.
 */
#include "quillmont/mesh_weld.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "quillmont/fault.hpp"

namespace quillmont {
namespace {

// Leaves normals, colours and uvs at their defaults for the caller to fill, and checks no index,
// so a test can pass one that is out of range.
Mesh soup(std::vector<Vec3> positions, std::vector<std::uint32_t> indices) {
    Mesh m;
    m.positions = std::move(positions);
    m.indices = std::move(indices);
    return m;
}

TEST(MeshWeld, SharedEdgeCopiesMergeIntoTheFirstCopies) {
    // Two triangles of a unit square, with vertices 3 and 5 repeating 1 and 2. The survivors 0, 1,
    // 2 and 4 are renumbered 0 to 3, so the triangle 3, 4, 5 becomes 1, 3, 2.
    Mesh m = soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                  {0, 1, 2, 3, 4, 5});
    // The values 9 and 8 sit on the two copies: they must neither stop the merge nor reach the
    // result.
    m.uvs = {{0, 0}, {1, 0}, {0, 1}, {9, 9}, {1, 1}, {8, 8}};
    m.normals = {{0, 0, 1}};  // not one per vertex: comes back empty
    m.uv_tag = 1;
    mesh_weld(m, 1e-6);
    EXPECT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(m.uvs, (std::vector<Point2>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_TRUE(m.normals.empty());
    EXPECT_TRUE(m.colors.empty());
    EXPECT_EQ(m.uv_tag, 1);
}

TEST(MeshWeld, CellRulesDecideBeforeDistances) {
    // Cells are offsets from the first vertex over the tolerance, rounded: 2.4 and 1.55 give 2,
    // and 3.0 gives 3. The vertex at the origin fixes this grid; measured from 2.4, 1.55 would
    // fall in cell -1 and stay apart.
    Mesh m = soup({{0, 0, 0}, {2.4, 2.4, 2.4}, {1.55, 1.55, 1.55}, {3.0, 2.4, 2.4}}, {});
    mesh_weld(m, 1.0);
    // The third joins the second in cell (2, 2, 2) although 1.47 away; the fourth finds the
    // second from cell (3, 2, 2) at 0.6.
    EXPECT_EQ(m.positions, (std::vector<Vec3>{{0, 0, 0}, {2.4, 2.4, 2.4}}));
}

TEST(MeshWeld, NearestNeighbourWinsAndTiesKeepTheFirstVisited) {
    // t = 1, survivors at x = 0 (cell 0) and x = 1.8 (cell 2). A point at 0.9 (cell 1) is 0.9
    // from both: the first visited, cell 0, wins. A point at 0.95 (cell 1 again, still empty)
    // is nearer the second survivor.
    Mesh m = soup({{0, 0, 0}, {1.8, 0, 0}, {0.9, 0, 0}, {0.95, 0, 0}, {10, 0, 0}},
                  {2, 3, 4, 3, 2, 4});
    mesh_weld(m, 1.0);
    EXPECT_EQ(m.positions, (std::vector<Vec3>{{0, 0, 0}, {1.8, 0, 0}, {10, 0, 0}}));
    // The vertex at 10 gives both triangles a third distinct corner, so neither is dropped and the
    // indices show where vertices 2 and 3 went.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 0, 2}));
}

TEST(MeshWeld, AttributesKeepCreasesApart) {
    auto two = [](Vec3 n0, Vec3 n1) {
        Mesh m = soup({{0, 0, 0}, {0, 0, 0}}, {});
        m.normals = {n0, n1};
        return m;
    };
    Mesh crease = two({0, 0, 1}, {1, 0, 0});
    mesh_weld_attributes(crease, 1e-6);
    EXPECT_EQ(crease.positions.size(), 2u);
    // Normals are compared in rounded thousandths: 999.6 becomes 1000 and matches, while 999.4
    // below becomes 999 and does not.
    Mesh close = two({0, 0, 1}, {0, 0, 0.9996});
    mesh_weld_attributes(close, 1e-6);
    EXPECT_EQ(close.positions.size(), 1u);
    Mesh apart = two({0, 0, 1}, {0, 0, 0.9994});
    mesh_weld_attributes(apart, 1e-6);
    EXPECT_EQ(apart.positions.size(), 2u);
    Mesh plain = two({0, 0, 1}, {1, 0, 0});
    mesh_weld(plain, 1e-6);
    EXPECT_EQ(plain.positions.size(), 1u);
    EXPECT_EQ(plain.normals, (std::vector<Vec3>{{0, 0, 1}}));

    // Colours are compared too, and the neighbour search only finds equal keys.
    Mesh colours = soup({{0, 0, 0}, {0.6e-6, 0, 0}, {0.7e-6, 0, 0}}, {});
    // With cells 0, 1 and 1, the third vertex passes over the green survivor 0.1e-6 away in its
    // own cell and joins the red one at 0.7e-6, still within tolerance.
    colours.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
    mesh_weld_attributes(colours, 1e-6);
    EXPECT_EQ(colours.positions.size(), 2u);
    EXPECT_EQ(colours.colors, (std::vector<Rgba>{{1, 0, 0, 1}, {0, 1, 0, 1}}));
}

TEST(MeshWeld, CollapsedTrianglesAreDroppedByBothFlavours) {
    for (bool attributes : {false, true}) {
        Mesh m = soup({{0, 0, 0}, {1e-9, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2, 0, 3, 2});
        m.normals = {{0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}};
        mesh_weld_with(m, 1e-6, attributes);
        EXPECT_EQ(m.positions.size(), attributes ? 4u : 3u);
        // Vertices 0 and 1 share a cell, so the first triangle goes even when their normals keep
        // both alive: collapse is judged by cell, not by vertex number.
        EXPECT_EQ(m.indices.size(), 3u) << attributes;
    }
}

TEST(MeshWeld, EdgeCases) {
    Mesh empty;
    // With no vertices there is nothing to weld, and the indices come back as they are instead of
    // raising the out-of-range fault.
    empty.indices = {0, 1, 2};
    EXPECT_EQ(mesh_welded(empty, 1.0), empty);
    mesh_weld(empty, 1.0);
    EXPECT_EQ(empty.indices, (std::vector<std::uint32_t>{0, 1, 2}));

    // Zero, negative and NaN tolerances act as 1e-12: the vertex at 0.5e-12 joins the first, the
    // one at 3e-12 does not.
    for (double t : {0.0, -1.0, std::nan("")}) {
        Mesh m = soup({{0, 0, 0}, {0.5e-12, 0, 0}, {3e-12, 0, 0}}, {});
        mesh_weld(m, t);
        EXPECT_EQ(m.positions.size(), 2u) << t;
    }

    Mesh first = soup({{5, 5, 5}, {5, 5, 5}}, {0, 1, 1, 2});
    first.normals = {{1, 0, 0}, {0, 1, 0}};
    first.colors = {{0.5f, 0.5f, 0.5f, 1}, kWhite};
    first.uvs = {{0.5, 0.5}, {0, 0}};
    const Mesh original = first;
    first.indices = {0, 1, 1};
    mesh_weld(first, 1.0);
    EXPECT_EQ(first.positions[0], original.positions[0]);
    EXPECT_EQ(first.normals[0], original.normals[0]);
    EXPECT_EQ(first.uvs[0], original.uvs[0]);
    EXPECT_EQ(first.colors[0], original.colors[0]);
    EXPECT_TRUE(first.indices.empty());

    // Index 3 is one past the last vertex. The fault must leave the mesh untouched, so a caller
    // that catches it still holds its input.
    Mesh bad = soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3});
    const Mesh before = bad;
    EXPECT_THROW(mesh_weld(bad, 1e-6), InternalFault);
    EXPECT_EQ(bad, before);
}

// The weld as the rules state it, cell lists and all, to check the block search against.
Mesh reference_weld(const Mesh& in, double tolerance, bool attributes) {
    using Cell = std::array<std::int64_t, 3>;
    using Key = std::array<std::int64_t, 9>;
    const double t = tolerance > 1e-12 ? tolerance : 1e-12;
    const std::size_t k = in.positions.size();
    // The first vertex is the grid origin, so the input needs at least one vertex, and that one
    // must be finite.
    const Vec3 o = in.positions[0];
    auto rnd = [](double x) { return static_cast<std::int64_t>(std::llround(x)); };
    std::vector<Cell> cell_of_survivor;
    std::vector<Key> key_of_survivor;
    // Holds the one survivor for a cell and key, while the table below lists a cell's survivors in
    // order of creation. Without attributes the key is all zeros, so a cell has at most one.
    std::map<std::pair<Cell, Key>, std::uint32_t> exact;
    std::map<Cell, std::vector<std::uint32_t>> cell_table;
    std::vector<std::uint32_t> survivor(k);
    Mesh out;
    for (std::size_t v = 0; v < k; ++v) {
        const Vec3& p = in.positions[v];
        // Halves round away from zero: with t = 0.25 an offset of 0.375 gives 1.5 and so cell 2.
        // Multiplying by 1 / t can differ in the last bit from dividing by t, which matters on a
        // cell border.
        const Cell c{rnd((p.x - o.x) * (1 / t)), rnd((p.y - o.y) * (1 / t)), rnd((p.z - o.z) * (1 / t))};
        Key w{};
        if (attributes) {
            const Vec3 n = in.normals.size() == k ? in.normals[v] : Vec3{0, 0, 0};
            const Rgba col = in.colors.size() == k ? in.colors[v] : kWhite;
            w = {rnd(n.x * 1000), rnd(n.y * 1000), rnd(n.z * 1000), 0, 0,
                 static_cast<std::int64_t>(std::lround(col.r * 1000.0f)),
                 static_cast<std::int64_t>(std::lround(col.g * 1000.0f)),
                 static_cast<std::int64_t>(std::lround(col.b * 1000.0f)),
                 static_cast<std::int64_t>(std::lround(col.a * 1000.0f))};
        }
        std::optional<std::uint32_t> s;
        // A match in cell and key wins without a distance check, so vertices up to a cell diagonal
        // apart, about 1.73 t, can join.
        if (auto it = exact.find({c, w}); it != exact.end()) s = it->second;
        if (!s) {
            double best = 0;
            // The x offset varies slowest and z fastest. The order is part of the result, because
            // the strict comparison below keeps the first of equally near candidates.
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int l = -1; l <= 1; ++l) {
                        auto it = cell_table.find({c[0] + i, c[1] + j, c[2] + l});
                        if (it == cell_table.end()) continue;
                        for (std::uint32_t cand : it->second) {
                            if (attributes && key_of_survivor[cand] != w) continue;
                            const double d = distance(p, out.positions[cand]);
                            if (t >= d && (!s || d < best)) {
                                s = cand;
                                best = d;
                            }
                        }
                    }
        }
        // Only a new survivor enters the tables; a merged vertex leaves no trace in its own cell.
        // The cell and key lists must grow in step with the positions, since the survivor's number
        // indexes all three.
        if (!s) {
            s = static_cast<std::uint32_t>(out.positions.size());
            exact[{c, w}] = *s;
            cell_table[c].push_back(*s);
            cell_of_survivor.push_back(c);
            key_of_survivor.push_back(w);
            out.positions.push_back(p);
            if (in.normals.size() == k) out.normals.push_back(in.normals[v]);
            if (in.colors.size() == k) out.colors.push_back(in.colors[v]);
        }
        survivor[v] = *s;
    }
    for (std::size_t tri = 0; tri < in.indices.size() / 3; ++tri) {
        const std::uint32_t a = survivor[in.indices[3 * tri]], b = survivor[in.indices[3 * tri + 1]],
                            c = survivor[in.indices[3 * tri + 2]];
        // Compares cells, not survivors: with attributes, two survivors can share a cell and still
        // count as collapsed.
        if (cell_of_survivor[a] != cell_of_survivor[b] && cell_of_survivor[b] != cell_of_survivor[c] &&
            cell_of_survivor[a] != cell_of_survivor[c]) {
            out.indices.insert(out.indices.end(), {a, b, c});
        }
    }
    return out;
}

TEST(MeshWeld, MatchesTheRulesOnRandomClusters) {
    // Points on a coarse lattice with small jitter, so that many lie near cell boundaries and
    // many ties and near-ties between neighbouring survivors occur; a few normals and colours.
    std::mt19937_64 rng(12345);
    // All coordinates are multiples of 1/8, exact in binary, so equal distances are true ties
    // rather than rounding accidents.
    std::uniform_int_distribution<int> lattice(0, 6);
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::uniform_int_distribution<int> pick(0, 2);
    for (bool attributes : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            Mesh m;
            for (int i = 0; i < 600; ++i) {
                Vec3 p{lattice(rng) * 0.5 + jitter(rng) * 0.125, lattice(rng) * 0.5 + jitter(rng) * 0.125,
                       lattice(rng) * 0.5};
                m.positions.push_back(p);
                m.normals.push_back(pick(rng) == 0 ? Vec3{1, 0, 0} : Vec3{0, 0, 1});
                m.colors.push_back(pick(rng) == 0 ? Rgba{1, 0, 0, 1} : kWhite);
            }
            for (std::uint32_t i = 0; i + 2 < 600; i += 3) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
            const double t = 0.25 + 0.25 * (round % 3);
            Mesh got = m;
            mesh_weld_with(got, t, attributes);
            const Mesh want = reference_weld(m, t, attributes);
            EXPECT_EQ(got.positions, want.positions) << attributes << " " << round;
            EXPECT_EQ(got.normals, want.normals);
            EXPECT_EQ(got.colors, want.colors);
            EXPECT_EQ(got.indices, want.indices) << attributes << " " << round;
            if (!attributes) {
                // The copying flavour gives the same mesh and leaves its input as it was.
                const Mesh kept = m;
                EXPECT_EQ(mesh_welded(m, t), got) << round;
                EXPECT_EQ(m, kept) << round;
            }
        }
    }
}

TEST(MeshWeld, ManyCoincidentVerticesStayLinear) {
    // A fan of 100,000 triangles round one centre vertex copied into every triangle, with
    // copies a few ulps apart: the weld must not compare the cluster pairwise.
    Mesh m;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        // The end of one triangle uses the same expression as the start of the next, so shared rim
        // points are bit-equal, and the last end meets the first start within rounding. Rim
        // neighbours are about 6.3e-5 apart, far beyond the tolerance, which leaves n rim points
        // and one centre.
        const double a = 2 * 3.141592653589793 * i / n;
        const double b = 2 * 3.141592653589793 * (i + 1) / n;
        const double jitter = (i % 7) * 1e-16;
        mesh_push_vertex(m, {jitter, 0, 0}, {0, 0, 1}, 0, 0);
        mesh_push_vertex(m, {std::cos(a), std::sin(a), 0}, {0, 0, 1}, 0, 0);
        mesh_push_vertex(m, {std::cos(b), std::sin(b), 0}, {0, 0, 1}, 0, 0);
        mesh_push_triangle(m, 3 * i, 3 * i + 1, 3 * i + 2);
    }
    mesh_weld(m, 1e-9);
    EXPECT_EQ(m.positions.size(), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(m.indices.size(), static_cast<std::size_t>(3 * n));
    mesh_weld_attributes(m, 1e-9);
    EXPECT_EQ(m.positions.size(), static_cast<std::size_t>(n + 1));
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

// Cells are measured from the first finite vertex, and a vertex that is not finite welds with
// nothing: a NaN first vertex that no triangle uses leaves the quad as it was.
TEST(MeshWeld, NonFiniteVerticesNeitherAnchorTheGridNorWeld) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Mesh m = soup({{nan, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, 2, 3, 1, 3, 4});
    // A NaN origin would make each cell offset NaN. The count of 5 also shows that the unused
    // first vertex is kept.
    mesh_weld(m, 1e-6);
    EXPECT_EQ(m.positions.size(), 5u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{1, 2, 3, 1, 3, 4}));

    // Non-finite corners stay apart from each other and from every finite vertex.
    Mesh n = soup({{0, 0, 0}, {inf, 0, 0}, {inf, 0, 0}, {nan, nan, nan}, {1, 0, 0}, {0, 0, 0}},
                  {0, 1, 2, 3, 4, 5});
    // Only the last vertex merges, into vertex 0, which leaves 5 of 6. The first triangle survives
    // although two of its corners have identical infinite coordinates.
    mesh_weld(n, 1e-6);
    EXPECT_EQ(n.positions.size(), 5u);
    EXPECT_EQ(n.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0}));
}

}  // namespace
}  // namespace quillmont
