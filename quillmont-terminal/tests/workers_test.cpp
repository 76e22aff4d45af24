/*
 * Checks the contract of the parallel item runners: normal runs touch each item once, and a
 * failure is reported by item index rather than by which thread hit it first. Atomic counters
 * record the runs, since several threads may write them at once. The second test repeats its
 * checks with one, two and eight threads, because the outcome must not depend on scheduling.
 */
#include "quillmont-terminal/workers.hpp"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-terminal/fault.hpp"

namespace quillmont::viewer {
namespace {

TEST(ViewerWorkers, EveryItemRunsOnceWhateverTheWorkers) {
    struct Case {
        std::size_t items;
        unsigned threads;
    };
    // The edge cases are no items at all, zero threads, and more threads than items (3 items on
    // 32).
    for (const Case c : {Case{0, 4}, Case{1, 0}, Case{1, 8}, Case{5, 1}, Case{37, 3}, Case{200, 8}, Case{3, 32}}) {
        std::vector<std::atomic<int>> runs(c.items);
        EXPECT_FALSE(run_items(c.items, c.threads, [&](std::size_t i) { runs[i].fetch_add(1); }));
        for (std::size_t i = 0; i < c.items; ++i) EXPECT_EQ(runs[i].load(), 1) << c.items << " items, " << c.threads << " threads, item " << i;
    }
}

TEST(ViewerWorkers, TheFirstFailedItemIsReportedAndEveryItemBeforeItRan) {
    for (const unsigned threads : {1u, 2u, 8u}) {
        std::vector<std::atomic<int>> runs(50);
        // Three items throw, out of index order in the code, yet 17 must win even if 31 or 40
        // throws sooner on another thread.
        const auto failure = run_items(50, threads, [&](std::size_t i) {
            runs[i].fetch_add(1);
            if (i == 31) throw std::runtime_error("late");
            if (i == 17) throw std::runtime_error("first");
            if (i == 40) throw 7;
        });
        ASSERT_TRUE(failure) << threads;
        EXPECT_EQ(failure->worker, 17u);
        EXPECT_EQ(failure->text, "first");
        for (std::size_t i = 0; i <= 17; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, item " << i;
        // Items past the failure may have been started already or may never start, so both 0 and 1
        // runs are accepted.
        for (std::size_t i = 18; i < 50; ++i) EXPECT_LE(runs[i].load(), 1) << threads << " threads, item " << i;

        const auto odd = run_items(4, threads, [](std::size_t i) {
            if (i == 2) throw 7;
        });
        ASSERT_TRUE(odd);
        EXPECT_EQ(odd->worker, 2u);
        EXPECT_EQ(odd->text, "unknown panic");

        try {
            run_scoped_items(9, threads, [](std::size_t i) {
                if (i == 8) throw std::runtime_error("x");
            });
            ADD_FAILURE() << "no fault";
        } catch (const ViewerFault& e) {
            EXPECT_STREQ(e.what(), "a scoped thread panicked");
        }
    }
}

}  // namespace
}  // namespace quillmont::viewer
