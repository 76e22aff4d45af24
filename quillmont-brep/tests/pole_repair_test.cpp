// Pole repair: normal splits at welded vertices, degenerate triangles after the split, pole
// vertices given one copy per triangle, back-to-back pairs removed from a body mesh; and
// revolved faces filled up to a pole that close once their points are welded.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_nodes.hpp"
#include "quillmont-brep-file/tests/corpus_files.hpp"
#include "quillmont-brep-file/text_check.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/fill/pole_repair.hpp"
#include "quillmont/mesh_weld.hpp"
#include "quillmont/numeric.hpp"

namespace quillmont {
namespace pole_repair_test {

Vec3 unit(const Vec3& v) { return v * (1.0 / length(v)); }

void expect_near(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

// A fan of six triangles around vertex 0 in the reference (seven vertices: the centre and a
// ring), whose reference normals are `first` on triangles 0-2 and `second` on 3-5; the mesh is
// the same fan with the centre welded from six copies into one.
struct Fan {
    Mesh mesh, reference;
};

Fan six_fan(const Vec3& first, const Vec3& second) {
    Fan f;
    for (int k = 0; k < 6; ++k) {
        const double a = k * kPi / 3;
        f.mesh.positions.push_back({std::cos(a), std::sin(a), 0});
        f.mesh.normals.push_back({0, 0, 1});
    }
    f.mesh.positions.push_back({0, 0, 0});
    f.mesh.normals.push_back({0, 0, 1});
    f.mesh.uvs.assign(7, {0.5, 0.5});
    f.reference = f.mesh;
    for (std::uint32_t k = 0; k < 6; ++k) {
        f.mesh.indices.insert(f.mesh.indices.end(), {6, k, (k + 1) % 6});
        // The reference keeps a centre per triangle, each with its triangle's normal.
        const auto c = static_cast<std::uint32_t>(f.reference.positions.size());
        f.reference.positions.push_back({0, 0, 0});
        f.reference.normals.push_back(k < 3 ? first : second);
        f.reference.uvs.push_back({0.5, 0.5});
        f.reference.indices.insert(f.reference.indices.end(), {c, k, (k + 1) % 6});
    }
    return f;
}

TEST(PoleRepair, SplitPoleNormalsGroupsCornersByReferenceNormal) {
    // 90 degrees apart, three corners each: one copy with the second group's normal.
    Fan f = six_fan({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(split_pole_normals(f.mesh, f.reference), 1u);
    ASSERT_EQ(f.mesh.positions.size(), 8u);
    EXPECT_EQ(f.mesh.uvs.size(), 8u);
    expect_near(f.mesh.normals[6], {1, 0, 0});
    expect_near(f.mesh.normals[7], {0, 1, 0});
    EXPECT_EQ(f.mesh.positions[7], (Vec3{0, 0, 0}));
    for (int t = 0; t < 6; ++t) EXPECT_EQ(f.mesh.indices[3 * t], t < 3 ? 6u : 7u) << t;

    // 15 degrees apart is one group; 25 degrees apart two.
    const auto tilted = [](double deg) {
        return Vec3{std::sin(deg * kPi / 180), 0, std::cos(deg * kPi / 180)};
    };
    Fan near = six_fan({0, 0, 1}, tilted(15));
    const Mesh before = near.mesh;
    EXPECT_EQ(split_pole_normals(near.mesh, near.reference), 0u);
    EXPECT_EQ(near.mesh, before);
    Fan apart = six_fan({0, 0, 1}, tilted(25));
    EXPECT_EQ(split_pole_normals(apart.mesh, apart.reference), 1u);

    // A weld that dropped a triangle leaves index lists of different lengths: nothing changes.
    Fan dropped = six_fan({1, 0, 0}, {0, 1, 0});
    dropped.mesh.indices.resize(15);
    const Mesh kept = dropped.mesh;
    EXPECT_EQ(split_pole_normals(dropped.mesh, dropped.reference), 0u);
    EXPECT_EQ(dropped.mesh, kept);
}

TEST(PoleRepair, DropDegeneratePoleTriangles) {
    Mesh m;
    for (int k = 0; k < 10; ++k) m.positions.push_back({double(k), 0, 0});
    m.positions[9] = m.positions[2];  // a copy of 2
    m.positions[3] = m.positions[2];  // coincides, but neither is a copy
    m.indices = {5, 5, 7, 2, 9, 4, 2, 3, 4, 0, 1, 4, 1};
    drop_degenerate_pole_triangles(m, 8);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{2, 3, 4, 0, 1, 4}));
    // Not-a-number coordinates never compare equal.
    Mesh n;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    n.positions = {{nan, 0, 0}, {1, 0, 0}, {nan, 0, 0}};
    n.indices = {0, 1, 2};
    drop_degenerate_pole_triangles(n, 0);
    EXPECT_EQ(n.indices.size(), 3u);
}

TEST(PoleRepair, AdjacencyPassGivesEachPoleTriangleItsOwnApex) {
    // A square pyramid's apex over base corners with normals +x, +y, -x, -y.
    Mesh m;
    m.positions = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    m.normals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    m.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    EXPECT_EQ(pole_vertex_adjacency_pass(m), 1u);
    ASSERT_EQ(m.positions.size(), 8u);
    const double s = 1 / std::sqrt(2.0);
    expect_near(m.normals[0], {s, s, 0});
    expect_near(m.normals[5], {-s, s, 0});
    expect_near(m.normals[6], {-s, -s, 0});
    expect_near(m.normals[7], {s, -s, 0});
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 5, 2, 3, 6, 3, 4, 7, 4, 1}));
    for (std::size_t v = 5; v < 8; ++v) EXPECT_EQ(m.positions[v], (Vec3{0, 0, 1}));

    // Two triangles are never a pole; neighbours within 90 degrees are not either.
    Mesh two;
    two.positions = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    two.normals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    two.indices = {0, 1, 2, 0, 2, 3};
    EXPECT_EQ(pole_vertex_adjacency_pass(two), 0u);
    Mesh gentle = m;
    gentle.positions.resize(5);
    gentle.normals = {{0, 0, 1}, unit({1, 0, 2}), unit({0, 1, 2}), unit({-1, 0, 2}), unit({0, -1, 2})};
    gentle.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    EXPECT_EQ(pole_vertex_adjacency_pass(gentle), 0u);
    // Lists that do not match leave the mesh alone.
    Mesh partial = gentle;
    partial.normals.pop_back();
    EXPECT_EQ(pole_vertex_adjacency_pass(partial), 0u);
}

TEST(PoleRepair, AdjacencyPassJudgesTheWidestNeighbourPair) {
    // An apex over four corners whose normals lean `tilt` degrees from +z towards +x, +y, -x
    // and -y: the corners at +y and -y lie twice the tilt apart, a pole from 90 degrees on. The
    // first corner's normal may stand straight up instead, so that the widest pair is not one
    // that the first corner is in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double tilt;
        bool first_upright;
        std::optional<Vec3> last;  // the fourth corner's normal in place of the tilted one
        std::uint64_t poles;
    };
    const Case cases[] = {
        {10, false, std::nullopt, 0},   {40, false, std::nullopt, 0},
        {44.9, false, std::nullopt, 0}, {45.1, false, std::nullopt, 1},
        {44.9, true, std::nullopt, 0},  {45.1, true, std::nullopt, 1},
        {10, false, Vec3{0, 0, 0}, 1},  {10, false, Vec3{nan, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tilt);
        const double r = c.tilt * std::numbers::pi / 180.0;
        const double s = std::sin(r), z = std::cos(r);
        Mesh m;
        m.positions = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
        m.normals = {{0, 0, 1}, {s, 0, z}, {0, s, z}, {-s, 0, z}, {0, -s, z}};
        if (c.first_upright) m.normals[1] = {0, 0, 1};
        if (c.last) m.normals[4] = *c.last;
        m.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
        EXPECT_EQ(pole_vertex_adjacency_pass(m), c.poles);
    }
}

TEST(PoleRepair, PoleMeshPassRemovesLoneBackToBackPairs) {
    Mesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.indices = {0, 1, 2, 0, 2, 1};
    std::vector<std::uint32_t> counts{2};
    pole_mesh_pass(m, counts);
    EXPECT_TRUE(m.indices.empty());
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{0}));

    // A third triangle on edge (1, 2) uses it three times: the pair stays.
    Mesh third = m;
    third.indices = {0, 1, 2, 0, 2, 1, 1, 3, 2};
    std::vector<std::uint32_t> split{1, 2};
    pole_mesh_pass(third, split);
    EXPECT_EQ(third.indices.size(), 9u);
    EXPECT_EQ(split, (std::vector<std::uint32_t>{1, 2}));

    // Same winding: left alone. Vertices told apart only by the sign of a zero: left alone.
    Mesh same = m;
    same.indices = {0, 1, 2, 1, 2, 0};
    std::vector<std::uint32_t> one{2};
    pole_mesh_pass(same, one);
    EXPECT_EQ(same.indices.size(), 6u);
    Mesh signed_zero = m;
    signed_zero.positions.push_back({-0.0, 0, 0});
    signed_zero.indices = {0, 1, 2, 4, 2, 1};
    pole_mesh_pass(signed_zero, one);
    EXPECT_EQ(signed_zero.indices.size(), 6u);

    // Copies at the same position count as one vertex; counts follow.
    Mesh copies = m;
    copies.positions.push_back({0, 0, 0});
    copies.positions.push_back({5, 5, 0});
    copies.indices = {3, 5, 1, 0, 1, 2, 4, 2, 1, 1, 5, 3};
    std::vector<std::uint32_t> faces{1, 2, 1};
    pole_mesh_pass(copies, faces);
    EXPECT_EQ(copies.indices, (std::vector<std::uint32_t>{3, 5, 1, 1, 5, 3}));
    EXPECT_EQ(faces, (std::vector<std::uint32_t>{1, 0, 1}));

    // A pair from two faces is two faces lying on each other, as where two solids of a body
    // touch: both keep their triangles.
    Mesh touching = m;
    touching.indices = {0, 1, 2, 0, 2, 1};
    std::vector<std::uint32_t> two{1, 1};
    pole_mesh_pass(touching, two);
    EXPECT_EQ(touching.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}));
    EXPECT_EQ(two, (std::vector<std::uint32_t>{1, 1}));

    std::vector<std::uint32_t> wrong{5};
    EXPECT_THROW(pole_mesh_pass(m, wrong), InternalFault);
}

// The pass as a plain reading of its rule: triangles grouped by their corners' bits, lone
// pairs facing apart kept apart from the rest when some edge of theirs is used an odd number
// of times in the whole mesh, or when the two belong to different faces.
std::vector<std::uint8_t> back_to_back_reference(const Mesh& m,
                                                 const std::vector<std::uint32_t>& counts) {
    std::vector<std::size_t> face;
    for (std::size_t f = 0; f < counts.size(); ++f) face.insert(face.end(), counts[f], f);
    using Bits = std::array<std::uint64_t, 3>;
    const auto bits = [&](std::uint32_t v) {
        const Vec3& p = m.positions[v];
        return Bits{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                    std::bit_cast<std::uint64_t>(p.z)};
    };
    const std::size_t nt = m.indices.size() / 3;
    std::map<std::array<Bits, 3>, std::vector<std::size_t>> groups;
    std::map<std::pair<Bits, Bits>, int> uses;
    for (std::size_t t = 0; t < nt; ++t) {
        std::array<Bits, 3> c{bits(m.indices[3 * t]), bits(m.indices[3 * t + 1]),
                              bits(m.indices[3 * t + 2])};
        for (int k = 0; k < 3; ++k) ++uses[std::minmax(c[k], c[(k + 1) % 3])];
        std::sort(c.begin(), c.end());
        groups[c].push_back(t);
    }
    std::vector<std::uint8_t> dropped(nt, 0);
    for (const auto& [key, ts] : groups) {
        if (ts.size() != 2 || key[0] == key[1] || key[1] == key[2]) continue;
        const auto corner = [&](std::size_t t, int k) { return bits(m.indices[3 * t + k]); };
        int at = 0;
        while (corner(ts[1], at) != corner(ts[0], 0)) ++at;
        if (corner(ts[1], (at + 1) % 3) != corner(ts[0], 2)) continue;
        if (face[ts[0]] != face[ts[1]]) continue;
        if (uses[std::minmax(key[0], key[1])] % 2 || uses[std::minmax(key[1], key[2])] % 2 ||
            uses[std::minmax(key[0], key[2])] % 2)
            continue;
        dropped[ts[0]] = dropped[ts[1]] = 1;
    }
    return dropped;
}

TEST(PoleRepair, PoleMeshPassMatchesItsRuleOnAGridWithPairs) {
    // A grid of a few thousand triangles, so that many share a hash slot, with pairs over it:
    // lone pairs on copies of grid points (dropped), pairs over a grid triangle (its edges then
    // used an odd number of times: kept), pairs standing on a grid edge, same-winding doubles
    // and triples. The faces are runs of 97 triangles.
    Mesh m;
    constexpr int side = 40;
    for (int j = 0; j <= side; ++j) {
        for (int i = 0; i <= side; ++i) m.positions.push_back({i * 0.5, j * 0.25, 0.0});
    }
    const auto at = [](int i, int j) { return static_cast<std::uint32_t>(j * (side + 1) + i); };
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    const auto copy = [&](std::uint32_t v, double lift) {
        m.positions.push_back(m.positions[v] + Vec3{0, 0, lift});
        return static_cast<std::uint32_t>(m.positions.size() - 1);
    };
    for (int k = 0; k < 60; ++k) {
        const int i = (k * 7) % side, j = (k * 13) % side;
        const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1);
        switch (k % 5) {
            case 0: {  // lone pair above the grid, the second on copies of the first's corners
                const std::uint32_t p = copy(a, 1.0), q = copy(b, 1.0), r = copy(c, 1.0);
                const std::uint32_t p2 = copy(a, 1.0), r2 = copy(c, 1.0);
                m.indices.insert(m.indices.end(), {p, q, r, p2, r2, q});
                break;
            }
            case 1:  // a pair over a grid triangle: three uses of its edges
                m.indices.insert(m.indices.end(), {a, b, at(i + 1, j + 1), a, at(i + 1, j + 1), b});
                break;
            case 2: {  // a pair standing on the grid edge a-b, which the grid uses once or twice
                const std::uint32_t top = copy(a, 2.0 + k);
                m.indices.insert(m.indices.end(), {a, b, top, b, a, top});
                break;
            }
            case 3: {  // two over the same corners with the same winding
                const std::uint32_t p = copy(a, -1.0 - k), q = copy(b, -1.0 - k);
                m.indices.insert(m.indices.end(), {p, q, c, q, c, p});
                break;
            }
            default: {  // three over the same corners
                const std::uint32_t p = copy(b, 3.0 + k);
                m.indices.insert(m.indices.end(), {a, p, c, a, c, p, p, a, c});
                break;
            }
        }
    }
    const std::size_t nt = m.indices.size() / 3;
    std::vector<std::uint32_t> counts;
    for (std::size_t left = nt; left > 0; left -= std::min<std::size_t>(left, 97))
        counts.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(left, 97)));
    const std::vector<std::uint8_t> dropped = back_to_back_reference(m, counts);
    std::vector<std::uint32_t> want;
    std::vector<std::uint32_t> want_counts;
    std::size_t t = 0;
    for (const std::uint32_t c : counts) {
        std::uint32_t kept = 0;
        for (std::uint32_t k = 0; k < c; ++k, ++t) {
            if (dropped[t]) continue;
            want.insert(want.end(), m.indices.begin() + 3 * t, m.indices.begin() + 3 * t + 3);
            ++kept;
        }
        want_counts.push_back(kept);
    }
    // The grid's own triangles stay, the lone pairs go.
    ASSERT_GE(std::count(dropped.begin(), dropped.end(), 1), 24);
    ASSERT_LT(want.size(), m.indices.size());
    pole_mesh_pass(m, counts);
    EXPECT_EQ(m.indices, want);
    EXPECT_EQ(counts, want_counts);
}

// Directed edges used more than once after the exact weld: a fold in the mesh.
std::size_t folded_edges(Mesh m) {
    mesh_weld(m, 0.0);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t < m.indices.size() / 3; ++t) {
        for (int k = 0; k < 3; ++k) ++uses[{m.indices[3 * t + k], m.indices[3 * t + (k + 1) % 3]}];
    }
    std::size_t folds = 0;
    for (const auto& [e, n] : uses) folds += n > 1 ? 1 : 0;
    return folds;
}

// Revolved faces filled up to a pole on the axis, where the surface normal says little and
// slivers along the meridians stand edge-on to the surface: judged triangle by triangle, some
// turned against their neighbours and the closed bodies opened there.
TEST(PoleRepair, RevolvedFacesCloseAtTheirPoles) {
    namespace bf = brep_file;
    if (bf::testing::brep_corpus_files().empty()) GTEST_SKIP() << "no corpus";
    for (const char* file : {"occt-data/buc60703a.brep", "occt-data/OCC620a.brep",
                             "occt-data/shading_042.brep", "occt-data/bug26264_hub.brep"}) {
        const std::string bytes =
            bf::testing::read_file_bytes(bf::testing::brep_corpus_dir() / file);
        auto text = bf::check_brep_text(bytes);
        ASSERT_TRUE(text) << file;
        auto document = bf::parse_brep_document(*text);
        ASSERT_TRUE(document) << file;
        auto nodes = bf::convert_body_nodes(*document);
        ASSERT_TRUE(nodes && !nodes->bodies.empty()) << file;
        for (const bf::BodyNode& node : nodes->bodies) {
            const TrimmedBrep& body = *node.body;
            const BrepMesh m =
                mesh_trimmed_brep_with(body, {.tolerance = brep_characteristic_size(body) / 217});
            EXPECT_EQ(folded_edges(m.mesh), 0u) << file;
            Mesh welded = m.mesh;
            mesh_weld(welded, 0.0);
            EXPECT_EQ(mesh_is_closed_oriented(welded), 0u) << file;
            EXPECT_GT(mesh_volume(m.mesh), 0.0) << file;
        }
    }
}

}  // namespace pole_repair_test
}  // namespace quillmont
