// Realisation on worker threads: counts, progress, cancellation, surfaces-first mode, worker
// faults, and many threads hammering one scene's once-cells.

#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <new>
#include <thread>

#include "quillmont/fault.hpp"
#include "quillmont/scene/accessors.hpp"
#include "quillmont/scene/converted.hpp"
#include "quillmont/scene/realize.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_triangle;

// Both counters start at 99, a value none of these calls should leave behind, so a later reading
// of 0 shows that the call reset them. view() hands out pointers into this object, so it must
// outlive the call that uses them.
struct Progress {
    std::atomic<std::uint64_t> done{99};
    std::atomic<std::uint64_t> total{99};
    std::atomic<std::uint8_t> cancel{0};
    RealizeProgress view() { return {&done, &total, &cancel}; }
};

TEST(Realize, EmptySceneStartsNothing) {
    Scene s = testing::scene_of_table(geometry_table_new({}, "mesh"), 0);
    Progress p;
    EXPECT_EQ(realize_all(s, p.view()), 0u);
    EXPECT_EQ(p.done.load(), 0u);
    EXPECT_EQ(p.total.load(), 0u);
}

// Each thread count gets a fresh scene and counter, since meshes already made would not call their
// sources again. 64 threads is more than the 50 nodes. Nodes 7 and 9 yield no mesh, so the result
// is 50 - 2 = 48, while done still reaches 50 because it counts processed nodes.
TEST(Realize, SameCountForEveryThreadCountAndNodesWithoutMesh) {
    for (const std::uint32_t threads : {1u, 2u, 3u, 8u, 64u}) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        std::vector<MeshSource> sources = testing::counting_triangles(50, calls);
        sources[7] = {};                         // no geometry
        sources[9] = [] { return Mesh{}; };      // an empty mesh is none
        Scene s = testing::scene_of_table(geometry_table_new(std::move(sources), "mesh"), 50);
        Progress p;
        EXPECT_EQ(realize_nodes_with_threads(s, p.view(), RealizeMode::MeshAll, threads), 48u) << threads;
        EXPECT_EQ(p.done.load(), 50u);
        EXPECT_EQ(p.total.load(), 50u);
        // Node 7 has no source to call, and the replacement source of node 9 does not touch the
        // counter, which leaves 48 counted calls.
        EXPECT_EQ(calls->load(), 48);
        for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(s.source->is_meshed(i), i != 7 && i != 9);
    }
}

// A cancelled call still publishes its total of 20 and resets done from 99 to 0. No source has run
// by then, so the second call on the same scene can mesh all 20 nodes.
TEST(Realize, CancelBeforeTheCallProcessesNothing) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Scene s = testing::scene_of_table(geometry_table_new(testing::counting_triangles(20, calls), "mesh"), 20);
    Progress p;
    p.cancel = 1;
    EXPECT_EQ(realize_nodes_with_threads(s, p.view(), RealizeMode::MeshAll, 4), 0u);
    EXPECT_EQ(p.done.load(), 0u);
    EXPECT_EQ(p.total.load(), 20u);
    EXPECT_EQ(calls->load(), 0);
    // Without progress the cancel byte is not looked at.
    RealizeProgress none{nullptr, nullptr, &p.cancel};
    EXPECT_EQ(realize_nodes_with_threads(s, none, RealizeMode::MeshAll, 4), 20u);
}

TEST(Realize, CancelDuringTheCallStopsEveryWorkerAndProgressOnlyRises) {
    constexpr std::uint64_t n = 2000;
    Progress p;
    std::vector<MeshSource> sources;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The source holds p by reference, so p is declared before the sources and the scene that
        // keeps them. The index is copied because the loop variable changes.
        sources.push_back([&p, i] {
            if (i == 100) p.cancel.store(1);
            // Later nodes wait for the byte, so a worker descheduled while holding node 100
            // cannot let the others run ahead of the cancel.
            while (i > 100 && p.cancel.load() == 0) std::this_thread::yield();
            return scene_triangle();
        });
    }
    Scene s = testing::scene_of_table(geometry_table_new(std::move(sources), "mesh"), n);
    // Without this store the watcher could sample the initial 99 and then the reset 0, and the
    // check that progress only rises would fail.
    p.done = 0;  // the watcher starts before the call resets the counter
    std::atomic<bool> running{true};
    std::vector<std::uint64_t> seen;
    std::jthread watcher([&] {
        while (running.load()) {
            const std::uint64_t d = p.done.load();
            // Only changes are recorded, which keeps the list short while the loop spins. Values
            // may be skipped between samples, so the test can check order but not completeness.
            if (seen.empty() || seen.back() != d) seen.push_back(d);
        }
    });
    // Nodes 0 to 100 are 101 nodes that can finish without waiting. Once the byte is set, each of
    // the 4 workers may still finish one later node it already holds, hence the bound of 105.
    const std::uint64_t meshed = realize_nodes_with_threads(s, p.view(), RealizeMode::MeshAll, 4);
    // The flag must drop before the join, or the watcher would loop forever. The join must come
    // before seen is read, because the watcher writes that vector without a lock.
    running = false;
    watcher.join();
    // Each worker finishes at most the node it holds when the byte is set.
    EXPECT_LE(meshed, 101u + 4u);
    // Each source here returns a real triangle, so processed nodes and meshed nodes are the same
    // number.
    EXPECT_EQ(p.done.load(), meshed);
    EXPECT_LT(p.done.load(), n);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    // A cancelled document stays cancelled.
    EXPECT_EQ(realize_nodes_with_threads(s, p.view(), RealizeMode::MeshAll, 4), 0u);
}

// Nodes 0 to 2 each offer one patch and are left unmeshed; node 3 offers a list with no patches
// and falls back to its mesh. The result therefore counts 1 mesh, while done counts all 4 nodes.
TEST(Realize, SurfacesFirstSkipsTheMeshOfSurfaceNodes) {
    GeometryTable t = geometry_table_with_surface_sources(
        geometry_table_new({[] { return scene_triangle(); }, [] { return scene_triangle(); },
                            [] { return scene_triangle(); }, [] { return scene_triangle(); }},
                           "brep"),
        {[] { return std::optional<std::vector<GpuSurfacePatch>>({testing::unit_plane_patch()}); },
         [] { return std::optional<std::vector<GpuSurfacePatch>>({testing::unit_plane_patch()}); },
         [] { return std::optional<std::vector<GpuSurfacePatch>>({testing::unit_plane_patch()}); },
         [] { return std::optional<std::vector<GpuSurfacePatch>>(std::vector<GpuSurfacePatch>{}); }});
    Scene s = testing::scene_of_table(std::move(t), 4);
    Progress p;
    EXPECT_EQ(realize_nodes_with_threads(s, p.view(), RealizeMode::SurfacesFirst, 3), 1u);
    EXPECT_EQ(p.done.load(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.source->is_meshed(i));
    EXPECT_TRUE(s.source->is_meshed(3));  // an empty surface list does not count
}

// The source of node 3 throws either std::bad_alloc or InternalFault, and the caller must see an
// InternalFault in both cases, told apart by its message. One thread and four are tried because a
// lone worker has nobody to take over the nodes it leaves.
TEST(Realize, AWorkerFaultEndsThatWorkerAndTheCallFailsAfterTheRestDrain) {
    for (const std::uint32_t threads : {1u, 4u}) {
        for (const bool out_of_memory : {false, true}) {
            constexpr std::uint64_t n = 200;
            std::vector<MeshSource> sources;
            for (std::uint64_t i = 0; i < n; ++i) {
                sources.push_back([i, out_of_memory]() -> Mesh {
                    if (i == 3) {
                        if (out_of_memory) throw std::bad_alloc();
                        throw InternalFault("broken node");
                    }
                    return scene_triangle();
                });
            }
            Scene s = testing::scene_of_table(geometry_table_new(std::move(sources), "mesh"), n);
            Progress p;
            try {
                realize_nodes_with_threads(s, p.view(), RealizeMode::MeshAll, threads);
                // FAIL returns from the test function, so the checks after the catch run only when
                // a fault was reported.
                FAIL() << "no fault reported";
            } catch (const InternalFault& e) {
                EXPECT_NE(std::string(e.what()).find(out_of_memory ? "out of memory" : "broken node"),
                          std::string::npos);
            }
            // With several workers the others drain every remaining node.
            if (threads > 1) {
                // The node that threw is not counted as done, so 200 nodes give 199.
                EXPECT_EQ(p.done.load(), n - 1);
                for (std::uint64_t i = 0; i < n; ++i) EXPECT_EQ(s.source->is_meshed(i), i != 3);
            }
            EXPECT_FALSE(s.source->is_meshed(3));
        }
    }
}

TEST(Realize, DefaultThreadCountFollowsTheNodes) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Scene s = testing::scene_of_table(geometry_table_new(testing::counting_triangles(1, calls), "mesh"), 1);
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    // The cast holds because scene_of_table stores a GeometryTable as the source. The swap has to
    // happen before the first realisation, while node 0 is still without a mesh.
    static_cast<GeometryTable&>(*s.source).mesh_sources[0] = [&] {
        worker = std::this_thread::get_id();
        return scene_triangle();
    };
    EXPECT_EQ(realize_all(s, {}), 1u);
    EXPECT_EQ(worker, caller);  // one node: no thread started

    // Three nodes on eight allowed threads: three workers, the caller one of them.
    std::mutex mutex;
    std::set<std::thread::id> workers;
    // Each source blocks here until three have arrived. A worker cannot finish one node and take a
    // second, so with fewer than three workers the test would hang instead of passing.
    std::barrier all_started(3);
    std::vector<MeshSource> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back([&] {
            {
                // The lock is released before the barrier wait. Held across it, it would keep the
                // other workers from inserting their ids and arriving, and nobody would get past
                // the barrier.
                std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
            }
            all_started.arrive_and_wait();  // each node is held by its own worker
            return scene_triangle();
        });
    }
    Scene three = testing::scene_of_table(geometry_table_new(std::move(sources), "mesh"), 3);
    EXPECT_EQ(realize_nodes_with_threads(three, {}, RealizeMode::MeshAll, 8), 3u);
    EXPECT_EQ(workers.size(), 3u);
    EXPECT_EQ(workers.count(caller), 1u);
}

// Sixteen threads ask every operation of every node of one converted scene at once, twice, and
// realise it at the same time; each derivation runs once and every caller gets the same value.
TEST(Realize, SixteenThreadsHammerOneScene) {
    constexpr std::uint64_t n = 64;
    auto mesh_calls = std::make_shared<std::atomic<int>>(0);
    auto build_calls = std::make_shared<std::atomic<int>>(0);
    auto surface_calls = std::make_shared<std::atomic<int>>(0);
    std::vector<NodeBuilder> builders(n);
    std::vector<MeshSource> meshes = testing::counting_triangles(n, mesh_calls);
    std::vector<SurfaceSource> surfaces(n);
    // Even nodes get their mesh and edges from one builder, so asking for both must still count a
    // single build. That makes 32 builds for 64 nodes.
    for (std::uint64_t i = 0; i < n; i += 2) {
        builders[i] = [build_calls, i] {
            build_calls->fetch_add(1);
            NodeBuild b;
            b.mesh = scene_triangle(static_cast<double>(i));
            b.edge_polylines = {{{0, 0, 0}, {1, 0, 0}}};
            return b;
        };
    }
    // The step of 4 picks nodes 1, 5, 9 up to 61, which is 16 surface sources, all on odd nodes
    // that have no builder.
    for (std::uint64_t i = 1; i < n; i += 4) {
        surfaces[i] = [surface_calls] {
            surface_calls->fetch_add(1);
            return std::optional<std::vector<GpuSurfacePatch>>({testing::unit_plane_patch()});
        };
    }
    GeometryTable t = geometry_table_from_builders(std::move(builders), "brep");
    t.mesh_sources = std::move(meshes);
    // The even entries are cleared so that those meshes come from the builders. This leaves 32
    // counting sources on the odd nodes, matching the expected mesh_calls.
    for (std::uint64_t i = 0; i < n; i += 2) t.mesh_sources[i] = {};
    t = geometry_table_with_surface_sources(std::move(t), std::move(surfaces));
    Scene plain = testing::scene_of_table(std::move(t), n);
    plain.metres_per_unit = 0.001;
    auto converted = apply_convention(std::move(plain), *convention_preset(1));
    ASSERT_TRUE(converted);
    Scene& s = *converted;

    // Addresses are kept rather than contents, because equal pointers prove that the callers share
    // one stored object instead of equal copies.
    struct Seen {
        const Mesh* mesh;
        const std::vector<BezierSegment>* edges;
        const std::vector<BezierSegment>* isocurves;
        const SceneBox* bounds;
        const std::vector<GpuSurfacePatch>* surfaces;
    };
    // The rows are sized up front and each thread writes only to its own row k, so no lock is
    // needed.
    std::vector<std::vector<Seen>> seen(16, std::vector<Seen>(n));
    // Sixteen asking threads plus this one, which arrives just before it starts realising, so that
    // both kinds of work overlap.
    std::barrier start(17);
    std::atomic<std::uint64_t> realized{0};
    {
        // The enclosing block ends the life of these threads. Their destructors join, so the
        // counters and seen are read only after all writes are finished.
        std::vector<std::jthread> threads;
        for (int k = 0; k < 16; ++k) {
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                for (int pass = 0; pass < 2; ++pass) {
                    for (std::uint64_t j = 0; j < n; ++j) {
                        // Thread 3, for example, starts at node 15 and wraps round after node 63.
                        // Each thread still visits all 64 nodes in a pass.
                        const std::uint64_t i = (j + static_cast<std::uint64_t>(k) * 5) % n;  // spread the order
                        const Seen v{s.source->mesh(i), s.source->edge_beziers(i), s.source->isocurve_beziers(i),
                             s.source->bounds(i), s.source->surfaces(i)};
                        node_edge_polylines(s, i);
                        s.source->triangle_estimate(i);
                        if (pass == 1) seen[k][i] = v;
                    }
                }
            });
        }
        start.arrive_and_wait();
        realized = realize_nodes_with_threads(s, {}, RealizeMode::MeshAll, 4);
    }
    // The count must be 64 even when an asking thread derived a mesh first, so it covers nodes
    // that were already meshed.
    EXPECT_EQ(realized.load(), n);
    EXPECT_EQ(build_calls->load(), static_cast<int>(n / 2));
    EXPECT_EQ(mesh_calls->load(), static_cast<int>(n / 2));
    EXPECT_EQ(surface_calls->load(), static_cast<int>(n / 4));
    for (std::uint64_t i = 0; i < n; ++i) {
        for (int k = 1; k < 16; ++k) {
            EXPECT_EQ(seen[k][i].mesh, seen[0][i].mesh);
            EXPECT_EQ(seen[k][i].edges, seen[0][i].edges);
            EXPECT_EQ(seen[k][i].isocurves, seen[0][i].isocurves);
            EXPECT_EQ(seen[k][i].bounds, seen[0][i].bounds);
            EXPECT_EQ(seen[k][i].surfaces, seen[0][i].surfaces);
        }
        // Null must end the test here, because the next line reads through the pointer.
        ASSERT_NE(seen[0][i].mesh, nullptr);
        // Vertex 1 starts at x = i + 1 from either kind of source, and the conversion is expected
        // to scale it by 0.1. Node 4 goes from 5 to 0.5.
        EXPECT_NEAR(seen[0][i].mesh->positions[1].x, 0.1 * static_cast<double>(i + 1), 1e-12);
    }
}

}  // namespace
}  // namespace quillmont
