// The scene records: placements with instances expanded, the attribute display rule, and the
// once-cell under concurrency.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "quillmont/fault.hpp"
#include "quillmont/scene/block_list.hpp"
#include "quillmont/scene/once_cell.hpp"
#include "quillmont/scene/scene.hpp"
#include "scene_fixtures.hpp"

namespace quillmont {
namespace {

using testing::scene_node;

Scene nodes_scene(std::size_t n) {
    Scene s;
    for (std::size_t i = 0; i < n; ++i) s.nodes.push_back(scene_node(i, false));
    return s;
}

TEST(ScenePlacements, WithoutRootsEveryPlainGeometryNodeAndEveryInstance) {
    // 0 definition (geometry) with child 1 (geometry); 2 instance of 0; 3 plain geometry.
    Scene s = nodes_scene(4);
    s.nodes[0].has_geometry = 1;
    s.nodes[0].children = {1};
    s.nodes[1].has_geometry = 1;
    s.nodes[1].parent = 0;
    s.nodes[2].instance_of = 0;
    s.nodes[2].transform = Transform::translation({10, 0, 0});
    s.nodes[3].has_geometry = 1;
    const auto p = scene_placements(s);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].geometry, 0u);
    EXPECT_EQ(p[0].select, 2u);
    EXPECT_EQ(p[1].geometry, 1u);
    EXPECT_EQ(p[1].select, 2u);
    EXPECT_EQ(p[1].transform.origin, (Vec3{10, 0, 0}));
    EXPECT_EQ(p[2].geometry, 3u);
    EXPECT_EQ(p[2].select, 3u);
}

TEST(ScenePlacements, RootsOutOfRangeEmitNothing) {
    Scene s = nodes_scene(2);
    s.nodes[0].has_geometry = 1;
    s.roots = {7, 9};
    EXPECT_TRUE(scene_placements(s).empty());
}

TEST(ScenePlacements, InstanceComposesDefinitionAndChildren) {
    Scene s = nodes_scene(5);
    s.roots = {0};
    s.nodes[0].children = {1};
    s.nodes[1].instance_of = 2;
    s.nodes[1].transform = Transform::translation({0, 5, 0});
    s.nodes[2].has_geometry = 1;
    s.nodes[2].transform = Transform::translation({1, 0, 0});
    s.nodes[2].children = {3, 4};
    s.nodes[3].has_geometry = 1;
    s.nodes[3].transform = Transform::translation({0, 0, 2});
    s.nodes[4].has_geometry = 1;
    s.nodes[4].children = {5, 99};  // out of range child is skipped
    const auto p = scene_placements(s);
    ASSERT_EQ(p.size(), 3u);
    for (const auto& q : p) EXPECT_EQ(q.select, 1u);
    EXPECT_EQ(p[0].transform.origin, (Vec3{1, 5, 0}));
    EXPECT_EQ(p[1].geometry, 3u);
    EXPECT_EQ(p[1].transform.origin, (Vec3{0, 5, 2}));
    EXPECT_EQ(p[2].geometry, 4u);
}

TEST(ScenePlacements, DefinitionGrandchildWithoutNestedInstanceEmitsNothing) {
    Scene s = nodes_scene(4);
    s.nodes[0].instance_of = 1;
    s.nodes[1].children = {2};
    s.nodes[2].children = {3};
    s.nodes[3].has_geometry = 1;
    EXPECT_TRUE(scene_placements(s).empty());
}

TEST(ScenePlacements, NestedInstancesAndDuplicateChildren) {
    // Root 0 lists child 1 twice; 1 is an instance of 2, whose child 3 instances 4.
    Scene s = nodes_scene(5);
    s.roots = {0};
    s.nodes[0].children = {1, 1};
    s.nodes[1].instance_of = 2;
    s.nodes[1].transform = Transform::translation({1, 0, 0});
    s.nodes[2].children = {3};
    s.nodes[3].instance_of = 4;
    s.nodes[3].transform = Transform::translation({0, 1, 0});
    s.nodes[4].has_geometry = 1;
    const auto p = scene_placements(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].geometry, 4u);
    EXPECT_EQ(p[0].select, 1u);
    EXPECT_EQ(p[0].transform.origin, (Vec3{1, 1, 0}));
}

TEST(ScenePlacements, SelectAsRedirectsThePick) {
    Scene s = nodes_scene(2);
    s.nodes[1].has_geometry = 1;
    s.nodes[1].select_as = 0;
    const auto p = scene_placements(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].geometry, 1u);
    EXPECT_EQ(p[0].select, 0u);
}

TEST(ScenePlacements, SelfContainingDefinitionEndsInsteadOfRecursing) {
    // A hostile file: definition 1 holds an instance of itself.
    Scene s = nodes_scene(3);
    s.roots = {0};
    s.nodes[0].instance_of = 1;
    s.nodes[1].has_geometry = 1;
    s.nodes[1].children = {2};
    s.nodes[2].instance_of = 1;
    const auto p = scene_placements(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].geometry, 1u);
}

TEST(ScenePlacements, InstanceExplosionIsRefusedNotBuilt) {
    // Each level instances the next one 8 times: 8^5 occurrences.
    constexpr std::size_t levels = 5;
    Scene s;
    for (std::size_t l = 0; l <= levels; ++l) s.nodes.push_back(scene_node(s.nodes.size(), l == levels));
    // Children: level l's definition has 8 instance children of level l + 1.
    for (std::size_t l = 0; l < levels; ++l) {
        for (int k = 0; k < 8; ++k) {
            SceneNode child = scene_node(s.nodes.size(), false);
            child.instance_of = l + 1;
            s.nodes[l].children.push_back(child.index);
            s.nodes.push_back(child);
        }
    }
    SceneNode top = scene_node(s.nodes.size(), false);
    top.instance_of = 0;
    s.nodes.push_back(top);
    s.roots = {top.index};
    EXPECT_EQ(detail::scene_placements_within(s, 32768).size(), 32768u);
    EXPECT_THROW(detail::scene_placements_within(s, 32767), InternalFault);
}

// Hostile node tables: random children and instance links, cycles and indices out of range
// give placements of real geometry nodes only, and always end.
TEST(ScenePlacements, RandomNodeGraphsStayInRange) {
    std::mt19937_64 rng(17);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 1 + rng() % 40;
        Scene s = nodes_scene(n);
        const auto any_index = [&] { return rng() % (n + 3); };  // a few past the end
        for (SceneNode& node : s.nodes) {
            node.has_geometry = rng() % 2;
            for (std::uint64_t c = rng() % 4; c > 0; --c) node.children.push_back(any_index());
            if (rng() % 3 == 0) node.instance_of = any_index();
            if (rng() % 5 == 0) node.select_as = any_index();
        }
        for (std::uint64_t r = rng() % 3; r > 0; --r) s.roots.push_back(any_index());
        std::vector<ScenePlacement> p;
        try {
            p = detail::scene_placements_within(s, 100000);
        } catch (const InternalFault&) {
            continue;  // an explosion of occurrences is refused, which is fine
        }
        for (const ScenePlacement& q : p) {
            ASSERT_LT(q.geometry, n);
            EXPECT_EQ(s.nodes[q.geometry].has_geometry, 1);
        }
    }
}

TEST(AttributeValueDisplay, EachKind) {
    using V = AttributeValue;
    const auto list = [](std::vector<V> v) { return V{V::List{std::move(v)}}; };
    const struct {
        V value;
        const char* text;
    } cases[] = {
        {V{V::Text{"wall"}}, "wall"},
        {V{V::Integer{-42}}, "-42"},
        {V{V::Real{1.0}}, "1"},
        {V{V::Real{0.25}}, "0.25"},
        {V{V::Real{1e-7}}, "0.0000001"},
        {V{V::Real{1e21}}, "1000000000000000000000"},
        {V{V::Real{std::nan("")}}, "NaN"},
        {V{V::Real{std::numeric_limits<double>::infinity()}}, "inf"},
        {V{V::Real{-std::numeric_limits<double>::infinity()}}, "-inf"},
        {V{V::Boolean{2}}, "true"},
        {V{V::Boolean{0}}, "false"},
        {V{V::Reference{"#12"}}, "#12"},
        {list({}), "[]"},
        {list({V{V::Integer{-3}}, V{V::Boolean{1}}, list({})}), "[-3, true, []]"},
        {list({V{V::Text{"a"}}, list({V{V::Real{0.5}}})}), "[a, [0.5]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(attribute_value_display(c.value), c.text);
}

// Sixteen threads released together ask one cell; the derivation runs once and all of them
// see the same object.
TEST(OnceCell, SixteenThreadsDeriveOnce) {
    for (int round = 0; round < 20; ++round) {
        OnceCell<std::vector<int>> cell;
        std::atomic<int> runs{0};
        std::barrier start(16);
        std::vector<const std::vector<int>*> seen(16);
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < 16; ++t) {
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    seen[t] = &cell.get_or_init([&] {
                        runs.fetch_add(1);
                        std::this_thread::yield();
                        return std::vector<int>(100, round);
                    });
                });
            }
        }
        EXPECT_EQ(runs.load(), 1);
        for (const auto* p : seen) {
            EXPECT_EQ(p, seen[0]);
            EXPECT_EQ(p->at(99), round);
        }
    }
}

TEST(OnceCell, FailedDerivationLeavesTheCellForTheNextCaller) {
    OnceCell<int> cell;
    EXPECT_THROW(cell.get_or_init([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_FALSE(cell.is_complete());
    EXPECT_EQ(cell.get_or_init([] { return 7; }), 7);
    EXPECT_FALSE(cell.try_set(8));
    EXPECT_EQ(*cell.get(), 7);
    cell.reset();
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_TRUE(cell.try_set(9));
    EXPECT_EQ(cell.get_or_init([] { return 0; }), 9);
}

// Entries are made a block at a time on first ask; threads racing for one block all get the
// same entries, untouched blocks stay unmade, and a move hands the made entries over.
TEST(BlockList, MadeOnFirstAskAndSharedAcrossThreads) {
    BlockList<OnceCell<int>> list(1000);
    EXPECT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.made(0), nullptr);
    EXPECT_EQ(list.made(999), nullptr);

    std::barrier start(16);
    std::vector<OnceCell<int>*> seen(16);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 16; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                OnceCell<int>& cell = list[130 + t % 2];
                (void)cell.get_or_init([t] { return t; });
                seen[t] = &cell;
            });
        }
    }
    for (int t = 0; t < 16; ++t) EXPECT_EQ(seen[t], seen[t % 2]);
    EXPECT_EQ(seen[1], seen[0] + 1);
    EXPECT_EQ(list.made(130), seen[0]);
    EXPECT_EQ(list.made(128), seen[0] - 2);  // same block, made with it
    EXPECT_EQ(list.made(0), nullptr);
    EXPECT_EQ(list.made(999), nullptr);

    list[999].get_or_init([] { return 5; });
    BlockList<OnceCell<int>> moved(std::move(list));
    EXPECT_EQ(moved.size(), 1000u);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(moved.made(130), seen[0]);
    ASSERT_NE(moved.made(999), nullptr);
    EXPECT_EQ(*moved.made(999)->get(), 5);
}

// The last block holds the entries below the size only: every one of them is there and
// contiguous (an entry past the block would be a heap overrun under the sanitisers).
TEST(BlockList, ShortLastBlockHoldsEachOfItsEntries) {
    for (const std::size_t n : std::vector<std::size_t>{1, 3, 64, 65, 130}) {
        BlockList<OnceCell<std::size_t>> list(n);
        const std::size_t first = n - 1 - (n - 1) % 64;
        for (std::size_t i = n; i-- > first;) (void)list[i].get_or_init([i] { return i; });
        for (std::size_t i = first; i < n; ++i) {
            ASSERT_NE(list.made(i), nullptr) << n;
            EXPECT_EQ(list.made(i), list.made(first) + (i - first)) << n;
            EXPECT_EQ(*list.made(i)->get(), i) << n;
        }
        if (first > 0) {
            EXPECT_EQ(list.made(first - 1), nullptr) << n;
        }
    }
}

}  // namespace
}  // namespace quillmont
