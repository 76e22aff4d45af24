/*
 * Exercises run_with_helpers from one thread, from several at once and across a fork. Items is
 * work that any number of threads can share, and it shows a lost or repeated item as a count other
 * than 1. The barrier jobs finish only if enough helpers really arrive, so a missing helper shows
 * as a hang.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "quillmont-platform/threads.hpp"

#if defined(__SANITIZE_THREAD__)
#define QUILLMONT_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLMONT_TEST_TSAN 1
#endif
#endif

namespace {

using quillmont::platform::run_with_helpers;

// Items taken from one counter, each counted where it was done, with the threads inside.
struct Items {
    explicit Items(std::size_t n) : done(n) {}
    std::atomic<std::size_t> next{0};
    std::vector<std::atomic<int>> done;
    std::atomic<int> inside{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;

    void operator()() {
        inside.fetch_add(1);
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Each index goes to one thread, and a thread stops at its first index past the end. With
        // 1000 items and 4 threads inside, next finishes at 1004.
        for (std::size_t k; (k = next.fetch_add(1)) < done.size();) done[k].fetch_add(1);
        inside.fetch_sub(1);
    }

    bool each_once() const {
        for (const auto& d : done)
            if (d.load() != 1) return false;
        return true;
    }
};

TEST(WorkerPool, HelpersJoinTheCallerAndAllLeaveBeforeItReturns) {
    // Four threads must be inside at once to pass the barrier: every helper asked for comes.
    std::barrier all_in(4);
    std::set<std::thread::id> ids;
    std::mutex mutex;
    auto meet = [&] {
        {
            std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
        }
        all_in.arrive_and_wait();
    };
    run_with_helpers(3, meet);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);

    for (const std::uint32_t helpers : {0u, 1u, 7u}) {
        Items items(20000);
        run_with_helpers(helpers, items);
        EXPECT_EQ(items.inside.load(), 0);  // nobody still inside after the return
        EXPECT_TRUE(items.each_once());
        // An upper bound only: a helper that wakes after the caller has finished never enters, so
        // the set may hold the caller alone.
        EXPECT_LE(items.threads.size(), helpers + 1u);
        EXPECT_EQ(items.threads.count(std::this_thread::get_id()), 1u);
    }
}

TEST(WorkerPool, CallersOnSeveralThreadsShareThePool) {
    constexpr int callers = 8;
    std::vector<std::unique_ptr<Items>> lists;
    for (int c = 0; c < callers; ++c) lists.push_back(std::make_unique<Items>(5000));
    {
        std::vector<std::jthread> hosts;
        for (int c = 0; c < callers; ++c) {
            hosts.emplace_back([&items = *lists[c]] {
                for (int round = 0; round < 20; ++round) {
                    // Resetting is sound only because the previous call returned after its last
                    // helper left; a late one would take indices from the new round.
                    items.next = 0;
                    for (auto& d : items.done) d = 0;
                    // The pool grows to the largest single request, not to the sum, so the callers
                    // compete for threads and may get fewer than 4.
                    run_with_helpers(4, items);
                    // Leaving early keeps the failed state for the checks made after the jthreads
                    // have joined.
                    if (!items.each_once() || items.inside.load() != 0) return;
                }
            });
        }
    }
    for (const auto& items : lists) {
        EXPECT_TRUE(items->each_once());
        EXPECT_EQ(items->inside.load(), 0);
    }
}

TEST(WorkerPool, AForkedChildGetsAPoolOfItsOwn) {
#ifdef QUILLMONT_TEST_TSAN
    GTEST_SKIP() << "ThreadSanitizer cannot start threads after a multi-threaded fork";
#endif
    Items before(1000);
    run_with_helpers(2, before);  // the parent's pool exists and its threads are parked
    ASSERT_TRUE(before.each_once());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);  // a hang ends the child rather than the test run
        Items items(1000);
        std::barrier pair(2);
        auto meet = [&] { pair.arrive_and_wait(); };
        // The child inherits the parent's pool pointer but not its threads. The owner's process id
        // no longer matches, so a new pool is made.
        run_with_helpers(1, meet);  // needs a helper that really runs in the child
        run_with_helpers(3, items);
        // The exit status carries the result to the parent, and _exit skips the exit handlers
        // copied from it.
        _exit(items.each_once() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by the alarm was killed by a signal, so a hang fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
