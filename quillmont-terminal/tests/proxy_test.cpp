#include "quillmont-terminal/proxy.hpp"

#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace quillmont::viewer {
namespace {

TEST(ViewerProxy, FineGridCollapsesToCellsAndKeepsMeshesApart) {
    ViewerScene scene;
    testing::add_grid(scene, 64, 64, testing::colour_word(1, 2, 3));
    testing::add_grid(scene, 64, 64, testing::colour_word(4, 5, 6));  // same vertices, second mesh
    const std::vector<float> pts{0, 0, 0, 1, 1, 1, 2, 0, 0};
    ASSERT_TRUE(scene_add_polylines(scene, pts, std::vector<std::uint32_t>{3}, nullptr, 0));
    const auto proxy = build_proxy_scene(scene, 2.0f / 16.0f);
    ASSERT_NE(proxy, nullptr);
    EXPECT_LT(2 * proxy->triangles.size(), scene.triangles.size());
    EXPECT_GT(proxy->triangles.size(), 0u);
    EXPECT_EQ(proxy->origin->x, scene.origin->x);
    EXPECT_TRUE(proxy->title.empty());
    EXPECT_EQ(proxy->colours, scene.colours);
    EXPECT_EQ(proxy->mesh_colour, scene.mesh_colour);
    EXPECT_EQ(proxy->polylines.size(), 1u);
    EXPECT_EQ(proxy->polyline_points.size(), 3u);
    EXPECT_EQ(proxy->bounds_min.x, scene.bounds_min.x);
    ASSERT_EQ(proxy->normals.size(), proxy->positions.size());
    // Clusters never mix meshes: every proxy vertex is used by triangles of one mesh only.
    std::vector<std::uint32_t> owner(proxy->positions.size(), 0xFFFFFFFFu);
    for (std::size_t t = 0; t < proxy->triangles.size(); ++t) {
        for (const std::uint32_t v : proxy->triangles[t]) {
            ASSERT_LT(v, proxy->positions.size());
            if (owner[v] == 0xFFFFFFFFu) owner[v] = proxy->tri_mesh[t];
            EXPECT_EQ(owner[v], proxy->tri_mesh[t]);
        }
    }
    for (const Vec3f& n : proxy->normals) EXPECT_NEAR(dot(n, n), 1.0f, 1e-5f);
}

TEST(ViewerProxy, LargeTrianglesGiveNoProxy) {
    ViewerScene scene;
    testing::add_grid(scene, 8, 8, 0);
    EXPECT_EQ(build_proxy_scene(scene, 1e-4f), nullptr);
    // The slot remembers "nothing" until the scene changes.
    EXPECT_EQ(scene_proxy(scene, 1e-4f), nullptr);
    EXPECT_TRUE(scene.proxy.built);
    EXPECT_EQ(scene_proxy(scene, 10.0f), nullptr);
}

TEST(ViewerProxy, NormalBucketsSplitCellsAndCancellingNormalsDefault) {
    // Two triangles in one cell, with opposite normals: two clusters each, so both survive
    // as long as their corners fall apart, which they do not here: all collapse.
    ViewerScene scene;
    const std::vector<float> pos{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> nrm{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    const std::vector<float> zero(18, 0.0f);
    const std::vector<std::uint32_t> idx{0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(scene_add_mesh(scene, pos, nrm, idx, nullptr, 0));
    // A huge cell: every vertex in cell (0, 0, 0); buckets +z (bz 2) and -z (bz 0) differ.
    // Each triangle collapses to one cluster, so nothing is kept: the proxy is empty.
    auto proxy = build_proxy_scene(scene, 100.0f);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->positions.size(), 2u);
    EXPECT_TRUE(proxy->triangles.empty());

    // A point-sized scene (cell 0): every vertex in cell (0, 0, 0); zero normals go to
    // bucket 13 and become (0, 0, -1) when their sum is zero.
    ViewerScene flat;
    const std::vector<float> same(9, 2.0f);
    ASSERT_TRUE(scene_add_mesh(flat, same, std::span(zero).first(9), std::span(idx).first(3), nullptr, 0));
    flat.normals.assign(3, Vec3f{});
    proxy = build_proxy_scene(flat, 0.0f);
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(proxy->positions.size(), 1u);
    EXPECT_EQ(proxy->normals[0].z, -1.0f);
}

TEST(ViewerProxy, SharedSlotIsBuiltOnceForConcurrentFrames) {
    ViewerScene scene;
    testing::add_grid(scene, 64, 64, 0);
    const ViewerScene* seen[4] = {};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = scene_proxy(scene, 2.0f / 16.0f); });
    }
    ASSERT_NE(seen[0], nullptr);
    for (const ViewerScene* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace quillmont::viewer
