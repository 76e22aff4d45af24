#include "quillmont/key_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmont::detail {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Keys a hostile body can hold: dense indices, the extremes, keys that differ only in their
// high half (equal low bits before hashing), ascending keys that turn back past the scanned
// size, and random ones.
std::vector<std::uint64_t> keys_of(const std::string& pattern, std::size_t n) {
    std::vector<std::uint64_t> keys;
    std::mt19937_64 rng(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (pattern == "dense") keys.push_back(i);
        if (pattern == "extremes") keys.push_back(i % 2 ? kMax - i : i);
        if (pattern == "high") keys.push_back(std::uint64_t{i} << 32);
        if (pattern == "turn") keys.push_back(i < n / 2 + 5 ? 2 * i : 2 * (i - n / 2) - 1);
        if (pattern == "random") keys.push_back(rng());
    }
    return keys;
}

// Each key added twice (the second time leaves the first value), every key found with its
// value, absent keys not found, and the entries listed in the order they were added: through
// the scan, across the index's build and through its growth.
TEST(KeyTable, AgreesWithAnOrderedMapAtEverySize) {
    for (const char* pattern : {"dense", "extremes", "high", "turn", "random"}) {
        for (const std::size_t n : {0, 1, 8, 9, 17, 1000, 20000}) {
            SCOPED_TRACE(std::string(pattern) + " " + std::to_string(n));
            const std::vector<std::uint64_t> keys = keys_of(pattern, n);
            KeyMap<std::uint64_t> map;
            KeySet set;
            std::map<std::uint64_t, std::uint64_t> reference;
            std::vector<std::uint64_t> order;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const bool fresh = reference.emplace(keys[i], i).second;
                if (fresh) order.push_back(keys[i]);
                const auto [it, added] = map.try_emplace(keys[i], i);
                ASSERT_EQ(added, fresh);
                ASSERT_EQ(it->first, keys[i]);
                ASSERT_EQ(set.insert(keys[i]).second, fresh);
                ASSERT_FALSE(map.try_emplace(keys[i], kMax).second);
                ASSERT_FALSE(set.insert(keys[i]).second);
            }
            ASSERT_EQ(map.size(), reference.size());
            ASSERT_EQ(set.size(), reference.size());
            for (const auto& [key, value] : reference) {
                ASSERT_TRUE(map.contains(key));
                ASSERT_EQ(map.at(key), value);
                ASSERT_EQ(map.find(key)->second, value);
                ASSERT_EQ(set.count(key), 1u);
            }
            for (const std::uint64_t absent : {std::uint64_t{n}, kMax - n, std::uint64_t{n} << 33}) {
                if (reference.count(absent)) continue;
                EXPECT_EQ(map.find(absent), map.end());
                EXPECT_EQ(map.count(absent), 0u);
                EXPECT_FALSE(set.contains(absent));
                EXPECT_THROW(static_cast<void>(map.at(absent)), std::out_of_range);
            }
            std::vector<std::uint64_t> listed;
            for (const auto& [key, value] : map) listed.push_back(key);
            EXPECT_EQ(listed, order);
            EXPECT_EQ(std::vector<std::uint64_t>(set.begin(), set.end()), order);
        }
    }
}

// A copy answers on its own once the original changes or is gone; a moved-from table is
// empty and takes new entries. Both below and above the size that builds an index.
TEST(KeyTable, CopiesAndMovesStandAlone) {
    for (const std::size_t n : {5, 50}) {
        SCOPED_TRACE(n);
        auto original = std::make_unique<KeyMap<std::vector<int>>>();
        original->reserve(n);
        for (std::size_t i = 0; i < n; ++i) (*original)[kMax - i].push_back(static_cast<int>(i));
        KeyMap<std::vector<int>> copy = *original;
        KeyMap<std::vector<int>> assigned;
        assigned[1].push_back(-1);
        assigned = copy;
        (*original)[kMax].push_back(99);
        original->try_emplace(7, std::vector<int>{7});
        KeyMap<std::vector<int>> moved = std::move(*original);
        original.reset();
        for (const KeyMap<std::vector<int>>* m : {&copy, &assigned}) {
            ASSERT_EQ(m->size(), n);
            EXPECT_FALSE(m->contains(1));
            EXPECT_FALSE(m->contains(7));
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(m->at(kMax - i), std::vector<int>{static_cast<int>(i)});
        }
        EXPECT_EQ(moved.size(), n + 1);
        EXPECT_EQ(moved.at(kMax), (std::vector<int>{0, 99}));

        KeyMap<std::vector<int>> reused = std::move(moved);
        EXPECT_TRUE(moved.empty());
        EXPECT_FALSE(moved.contains(kMax));
        for (int i = 0; i < 20; ++i) moved[100 - i].push_back(i);  // past the scan, descending
        EXPECT_EQ(moved.size(), 20u);
        EXPECT_EQ(moved.at(90), std::vector<int>{10});
        EXPECT_FALSE(moved.contains(kMax));
        EXPECT_EQ(reused.at(7), std::vector<int>{7});

        reused.clear();
        EXPECT_FALSE(reused.contains(7));
        for (std::size_t i = 0; i < n; ++i) reused[i].push_back(1);
        EXPECT_EQ(reused.size(), n);
        EXPECT_TRUE(reused.contains(n - 1));
    }
}

}  // namespace
}  // namespace quillmont::detail
