#include "quillmont-meshlet/dag.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "quillmont-lod/tests/mesh_fixtures.hpp"
#include "quillmont-meshlet/tests/meshlet_checks.hpp"

namespace quillmont::meshlet {
namespace {

using testing::expect_meshlet_invariants;
using testing::meshlet_triangles;
using testing::usable_triangles;

using Bits = std::array<std::uint64_t, 3>;
Bits bits(const Vec3& p) {
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
            std::bit_cast<std::uint64_t>(p.z)};
}

// The shape of a hierarchy: level 0 is the flat list; every other meshlet belongs to a group
// named by (level, group) whose members share error and children; children are earlier
// meshlets of the level below, each the child of at most one group; errors never decrease
// upwards; a group's meshlets hold fewer triangles than its children and keep every position
// that the children share with meshlets of the level below outside the group (those were
// locked).
void expect_hierarchy(const Mesh& source, const std::vector<Meshlet>& list,
                      std::uint32_t max_triangles, std::uint32_t max_vertices) {
    const std::vector<Meshlet> flat = build_meshlets(source, max_triangles, max_vertices);
    ASSERT_LE(flat.size(), list.size());
    std::size_t level0 = 0;
    while (level0 < list.size() && list[level0].level == 0) ++level0;
    ASSERT_EQ(level0, flat.size());
    EXPECT_EQ(meshlet_triangles(list, 0, level0), usable_triangles(source));

    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>> groups;
    std::vector<int> parents(list.size(), 0);
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Meshlet& m = list[k];
        expect_meshlet_invariants(m, max_triangles, max_vertices);
        if (k < level0) {
            EXPECT_EQ(m.group, k);
            EXPECT_TRUE(m.children.empty());
            EXPECT_EQ(m.error, 0.0);
            continue;
        }
        EXPECT_GE(m.level, list[k - 1].level);
        groups[{m.level, m.group}].push_back(k);
    }
    for (const auto& [key, members] : groups) {
        SCOPED_TRACE(::testing::Message() << "level " << key.first << " group " << key.second);
        const Meshlet& first = list[members.front()];
        ASSERT_GE(first.children.size(), 2u);
        std::size_t child_triangles = 0;
        std::set<Bits> inside;
        for (const std::uint32_t c : first.children) {
            ASSERT_LT(c, members.front());
            EXPECT_EQ(list[c].level + 1, key.first);
            EXPECT_GE(first.error, list[c].error);
            child_triangles += list[c].mesh.indices.size() / 3;
            for (const Vec3& p : list[c].mesh.positions) inside.insert(bits(p));
        }
        for (const std::uint32_t c : first.children) ++parents[c];
        std::size_t made_triangles = 0;
        std::set<Bits> made;
        for (const std::size_t k : members) {
            EXPECT_EQ(list[k].children, first.children);
            EXPECT_EQ(list[k].error, first.error);
            made_triangles += list[k].mesh.indices.size() / 3;
            for (const Vec3& p : list[k].mesh.positions) made.insert(bits(p));
        }
        EXPECT_LT(made_triangles, child_triangles);
        // Positions of the children that other meshlets of their level use too.
        const std::set<std::uint32_t> own(first.children.begin(), first.children.end());
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (list[k].level + 1 != key.first || own.count(static_cast<std::uint32_t>(k))) continue;
            for (const Vec3& p : list[k].mesh.positions) {
                // A NaN corner leaves its triangles out of the simplification, and so its
                // position out of the levels above; it has no place on a border to keep.
                if (inside.count(bits(p)) && is_finite(p)) {
                    EXPECT_TRUE(made.count(bits(p))) << "border position lost";
                }
            }
        }
    }
    for (std::size_t k = 0; k < list.size(); ++k) EXPECT_LE(parents[k], 1) << "meshlet " << k;
}

TEST(MeshletHierarchy, NothingToSplitAndOneMeshlet) {
    EXPECT_TRUE(build_meshlet_dag(Mesh{}, 64, 64).empty());
    EXPECT_TRUE(build_meshlet_dag(mesh_testing::flat_patch(2, 2), 0, 64).empty());
    const auto one = build_meshlet_dag(mesh_testing::flat_patch(4, 4), 64, 64);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].level, 0u);
    EXPECT_EQ(one[0].mesh.indices.size(), 32u * 3);
}

TEST(MeshletHierarchy, TwoMeshletsMakeOneGroupAndEndThere) {
    // 32 triangles in two meshlets of 16; simplified to at most 16, one meshlet holds them.
    const Mesh m = mesh_testing::flat_patch(4, 4);
    const auto list = build_meshlet_dag(m, 16, 64);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].level, 1u);
    EXPECT_EQ(list[2].group, 0u);
    EXPECT_EQ(list[2].children, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(list[2].error, 0.0);  // flat: nothing moved off the plane
    expect_hierarchy(m, list, 16, 64);
}

TEST(MeshletHierarchy, SeventeenMeshletsLeaveOneWithoutParent) {
    // A row of 17 separate quads, one meshlet each: groups of 16 and 1.
    Mesh m;
    for (std::uint32_t q = 0; q < 17; ++q) {
        const Mesh patch = mesh_testing::flat_patch(2, 1);
        Mesh placed = patch;
        for (Vec3& p : placed.positions) p.x += 10.0 * q;
        mesh_append(m, placed);
    }
    const auto list = build_meshlet_dag(m, 4, 64);
    ASSERT_GE(list.size(), 18u);
    std::vector<int> parents(17, 0);
    for (std::size_t k = 17; k < list.size(); ++k) {
        if (list[k].level != 1) continue;
        EXPECT_EQ(list[k].children.size(), 16u);
        for (const std::uint32_t c : list[k].children) ++parents[c];
    }
    EXPECT_EQ(std::count(parents.begin(), parents.end(), 0), 1);
    for (const Meshlet& x : list) {
        // No higher level lists a level-0 meshlet; the lone one is a root.
        if (x.level >= 2) {
            for (const std::uint32_t c : x.children) EXPECT_GE(c, 17u);
        }
    }
    expect_hierarchy(m, list, 4, 64);
}

TEST(MeshletHierarchy, LevelsAboveKeepNormalsOnlyWhereTheSourceHasThem) {
    Mesh with = mesh_testing::sphere(24, 32);
    Mesh without = with;
    without.normals.clear();
    const auto a = build_meshlet_dag(with, 64, 64);
    const auto b = build_meshlet_dag(without, 64, 64);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.back().level, 1u);
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].mesh.normals.size(), a[k].mesh.positions.size());
        EXPECT_TRUE(b[k].mesh.normals.empty()) << "meshlet " << k << " level " << b[k].level;
        EXPECT_EQ(a[k].mesh.positions, b[k].mesh.positions);
        EXPECT_EQ(a[k].mesh.indices, b[k].mesh.indices);
    }
    expect_hierarchy(with, a, 64, 64);
    expect_hierarchy(without, b, 64, 64);
}

TEST(MeshletHierarchy, WeldedPositionsTakeTheFirstNormalMet) {
    // Flat-shaded: every triangle has vertices of its own with a normal that names it, so
    // positions repeat with different normals. One level up, each position carries the normal
    // of its first sighting in the group's meshlets, walked in group order.
    const Mesh smooth = mesh_testing::flat_patch(8, 8);
    Mesh m;
    for (std::size_t i = 0; i < smooth.indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            m.indices.push_back(static_cast<std::uint32_t>(m.positions.size()));
            m.positions.push_back(smooth.positions[smooth.indices[i + k]]);
            m.normals.push_back({0.0, 0.0, static_cast<double>(i / 3 + 1)});
        }
    }
    const auto list = build_meshlet_dag(m, 32, 96);
    bool checked = false;
    for (const Meshlet& x : list) {
        if (x.level != 1) continue;
        std::map<Bits, Vec3> first_normal;
        for (const std::uint32_t c : x.children) {
            const Mesh& cm = list[c].mesh;
            for (std::size_t v = 0; v < cm.positions.size(); ++v) {
                first_normal.emplace(bits(cm.positions[v]), cm.normals[v]);
            }
        }
        for (std::size_t v = 0; v < x.mesh.positions.size(); ++v) {
            EXPECT_EQ(x.mesh.normals[v], first_normal.at(bits(x.mesh.positions[v])));
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
}

TEST(MeshletHierarchy, DegenerateInputStaysInBounds) {
    // A NaN vertex, zero-area triangles, repeated corners and indices past the end: level 0
    // keeps what the meshlets accept, the simplifier leaves out what has no area or no finite
    // plane, and the hierarchy still ends with its invariants.
    Mesh m = mesh_testing::flat_patch(30, 30, 0.2);
    m.positions[100].z = std::numeric_limits<double>::quiet_NaN();
    m.positions[200] = m.positions[201];
    m.indices.insert(m.indices.end(), {5, 5, 6, 0, 1, 99999, 0xFFFFFFFFu, 1, 2, 7});
    const auto list = build_meshlet_dag(m, 32, 32);
    expect_hierarchy(m, list, 32, 32);
    EXPECT_GT(list.back().level, 1u);
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].level == 0) continue;
        for (const Vec3& p : list[k].mesh.positions) EXPECT_TRUE(is_finite(p));
    }
}

TEST(MeshletHierarchy, CurvedAndCorpusMeshesKeepTheInvariantsAndRepeat) {
    struct Case {
        std::string name;
        Mesh mesh;
    };
    std::vector<Case> cases{{"sphere", mesh_testing::sphere(40, 60)},
                            {"jittered patch", mesh_testing::flat_patch(40, 30, 0.3)}};
    for (const auto& path : mesh_testing::corpus_stl_paths(QUILLMONT_CORPUS_DIR)) {
        if (auto m = mesh_testing::read_stl(path)) cases.push_back({path.string(), std::move(*m)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = build_meshlet_dag(c.mesh, 64, 64);
        expect_hierarchy(c.mesh, list, 64, 64);
        const auto again = build_meshlet_dag(c.mesh, 64, 64);
        ASSERT_EQ(again.size(), list.size());
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(again[k].mesh, list[k].mesh);
            EXPECT_EQ(std::tie(again[k].children, again[k].error, again[k].group, again[k].level),
                      std::tie(list[k].children, list[k].error, list[k].group, list[k].level));
        }
    }
}

}  // namespace
}  // namespace quillmont::meshlet
