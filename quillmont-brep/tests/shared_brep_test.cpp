/*
 * Checks that a body can be shared by bare pointer, because its reference counts sit directly in
 * front of it, and that separately linked copies of the code agree on this. The first tests read
 * those counts from memory, pass a reference out of a handle and back, and count from several
 * threads. The layout id is then taken apart word by word. The last tests load two shared objects
 * and let one free what the other made.
 */
#include "quillmont-brep/shared_brep.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "brep_fixtures.hpp"
#include "quillmont-brep/layout_id.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont {
namespace {

// Bypasses the handle class, so the test fails if the counts move even when the accessors still
// agree. The read is not atomic: call it only while no other thread changes the counts.
std::uint64_t raw_count(const TrimmedBrep* body, int which) {
    // The counts sit in the 16 bytes before the body: strong, then weak.
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(body) - 16 + 8 * which, 8);
    return value;
}

TEST(SharedBrep, CountsLiveSixteenBytesBeforeTheBody) {
    SharedBrep a = SharedBrep::make(testing::box_body({0, 0, 0}, {1, 1, 1}));
    const TrimmedBrep* body = a.get();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(body) % 16, 0u);
    EXPECT_EQ(raw_count(body, 0), 1u);
    // The weak count is 1 although no weak handle was made.
    EXPECT_EQ(raw_count(body, 1), 1u);
    {
        SharedBrep b = a;
        SharedBrep c = SharedBrep::acquire(body);
        EXPECT_EQ(raw_count(body, 0), 3u);
        EXPECT_EQ(a.strong_count(), 3u);
        EXPECT_EQ(b->faces.size(), 6u);
    }
    EXPECT_EQ(a.strong_count(), 1u);
    EXPECT_EQ(a.weak_count(), 1u);

    // Handing the reference out as a bare pointer and back.
    const TrimmedBrep* raw = std::move(a).into_raw();
    // The handle gives up its pointer without lowering the count; adopt takes that one reference
    // over without raising it. Adopting the same pointer twice would release it twice.
    EXPECT_FALSE(a);
    EXPECT_EQ(raw, body);
    SharedBrep back = SharedBrep::adopt(raw);
    EXPECT_EQ(back.strong_count(), 1u);
    // Goes to 2 and back to 1. In the other order the release would drop the last reference and
    // free the body under back.
    brep_acquire(raw);
    brep_release(raw);
    EXPECT_EQ(back.strong_count(), 1u);
    brep_release(nullptr);
    brep_acquire(nullptr);
    EXPECT_FALSE(SharedBrep::adopt(nullptr));
}

TEST(SharedBrep, ReleasedFromManyThreads) {
    SharedBrep shared = SharedBrep::make(testing::box_body({0, 0, 0}, {2, 2, 2}));
    const TrimmedBrep* raw = shared.get();
    std::atomic<int> faces{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    // Taking a reference from a bare pointer needs another holder at that moment;
                    // shared is one until the threads are joined.
                    SharedBrep mine = SharedBrep::acquire(raw);
                    SharedBrep copy = mine;
                    if (i % 500 == 0) faces += static_cast<int>(copy->faces.size());
                }
            });
        }
    }
    // Each of 8 threads adds 6 faces at i = 0, 500, 1000 and 1500, giving 192. Leaving the scope
    // above joined the threads, so both totals are final.
    EXPECT_EQ(faces.load(), 8 * 4 * 6);
    EXPECT_EQ(shared.strong_count(), 1u);
}

TEST(LayoutId, HasTheSevenPartsAndIsMadeOnce) {
    const std::string& id = brep_layout_id();
    EXPECT_EQ(&id, &brep_layout_id());
    std::vector<std::string> parts;
    std::istringstream words(id);
    for (std::string w; words >> w;) parts.push_back(w);
    ASSERT_EQ(parts.size(), 10u) << id;
    // True for an empty string too, so the length checks beside it are needed. Capitals fail.
    auto hex = [](const std::string& s) {
        return s.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    EXPECT_EQ(parts[0], "quillmont-brep");
    EXPECT_EQ(std::count(parts[1].begin(), parts[1].end(), '.'), 2) << id;
    EXPECT_EQ(parts[2], "src");
    EXPECT_EQ(parts[3].size(), 16u);
    EXPECT_TRUE(hex(parts[3])) << id;
    EXPECT_FALSE(parts[4].empty());  // compiler name, then its release
    EXPECT_EQ(parts[6].size(), 42u);
    EXPECT_EQ(parts[6].front(), '(');
    EXPECT_EQ(parts[6].back(), ')');
    EXPECT_TRUE(hex(parts[6].substr(1, 40))) << id;
    EXPECT_EQ(std::count(parts[7].begin(), parts[7].end(), '-'), 3) << id;  // four-part target
    EXPECT_FALSE(parts[8].empty());  // build profile
    EXPECT_EQ(parts[9].front(), '[');
    EXPECT_EQ(parts[9].back(), ']');
    // Splitting at blanks hides a doubled one, so the whole string is searched.
    EXPECT_EQ(id.find("  "), std::string::npos);
    for (const char ch : id) {
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << id;
    }
}

// Two shared objects, each linked with its own copy of the body code, in one process.
class TwoLibraries : public ::testing::Test {
protected:
    struct Side {
        void* handle = nullptr;
        const char* (*layout_id)() = nullptr;
        const void* (*make_box)(double) = nullptr;
        int (*acquire)(const void*) = nullptr;
        void (*release)(const void*) = nullptr;
        std::uint64_t (*strong_count)(const void*) = nullptr;
        std::int64_t (*read)(const void*) = nullptr;
        const void* (*clone)(const void*) = nullptr;
        const char* (*side)() = nullptr;
    };

    // Returns void because the fatal assertions need it. RTLD_LOCAL keeps the same-named symbols
    // of the two libraries apart; RTLD_NOW makes an unresolved function fail here and not in the
    // middle of a test.
    static void load(Side& s, const char* path) {
        s.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s.handle, nullptr) << dlerror();
        auto sym = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(s.handle, name));
            ASSERT_NE(f, nullptr) << name;
        };
        sym(s.layout_id, "handoff_layout_id");
        sym(s.make_box, "handoff_make_box");
        sym(s.acquire, "handoff_acquire");
        sym(s.release, "handoff_release");
        sym(s.strong_count, "handoff_strong_count");
        sym(s.read, "handoff_read");
        sym(s.clone, "handoff_clone");
        sym(s.side, "handoff_side");
    }

    void SetUp() override {
        load(a_, QUILLMONT_HANDOFF_A);
        load(b_, QUILLMONT_HANDOFF_B);
    }

    // The libraries stay loaded until the process ends, as a host's libraries do.
    Side a_;
    Side b_;
};

TEST_F(TwoLibraries, AreSeparateCopiesWithOneLayout) {
    EXPECT_STREQ(a_.side(), "a");
    EXPECT_STREQ(b_.side(), "b");
    // Different addresses show two copies of the code; with one copy the sharing tests below would
    // prove little.
    EXPECT_NE(reinterpret_cast<void*>(a_.release), reinterpret_cast<void*>(b_.release));
    EXPECT_STREQ(a_.layout_id(), b_.layout_id());
    EXPECT_EQ(brep_layout_id(), a_.layout_id());
}

TEST_F(TwoLibraries, ShareOneBodyAndReleaseItFromEitherSide) {
    // Made in a, taken by b, a lets go first: b still reads it and frees it.
    const void* body = a_.make_box(2.0);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(b_.acquire(body), 1);
    EXPECT_EQ(a_.strong_count(body), 2u);
    EXPECT_EQ(b_.strong_count(body), 2u);
    a_.release(body);
    EXPECT_EQ(b_.read(body), 6);
    EXPECT_EQ(b_.strong_count(body), 1u);
    b_.release(body);

    // The other order, with this process as a third holder in between.
    const void* second = a_.make_box(3.0);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(b_.acquire(second), 1);
    // Three holders now: the releases by b and then a take the count from 3 to 1, which leaves
    // here as the owner.
    SharedBrep here = SharedBrep::acquire(static_cast<const TrimmedBrep*>(second));
    b_.release(second);
    EXPECT_EQ(a_.read(second), 6);
    EXPECT_EQ(brep_manifold_counts(*here).vertices, 8u);
    a_.release(second);
    EXPECT_EQ(here.strong_count(), 1u);
    here = SharedBrep();  // the last release runs here

    // A copy made and shared by b outlives the original from a.
    const void* third = a_.make_box(1.0);
    const void* copy = b_.clone(third);
    ASSERT_NE(copy, nullptr);
    a_.release(third);
    EXPECT_EQ(a_.read(copy), 6);
    a_.release(copy);
}

TEST_F(TwoLibraries, CountAtomicallyAcrossThreads) {
    const void* body = b_.make_box(1.0);
    ASSERT_NE(body, nullptr);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 6; ++t) {
            // Odd threads count through a, even ones through b, three each. The capture refers to
            // the fixture's member, which outlives the threads.
            const Side& side = t % 2 ? a_ : b_;
            threads.emplace_back([&side, body] {
                for (int i = 0; i < 3000; ++i) {
                    if (side.acquire(body) == 1) side.release(body);
                }
            });
        }
    }
    EXPECT_EQ(a_.strong_count(body), 1u);
    a_.release(body);
}

}  // namespace
}  // namespace quillmont
