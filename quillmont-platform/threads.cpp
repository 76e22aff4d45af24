#include "quillmont-platform/threads.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmont::platform {

std::uint32_t available_parallelism() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::uint32_t>(count);
    }
    return std::thread::hardware_concurrency();
}

namespace {

// Far above any core count asked for in practice; a request past it gets fewer helpers.
constexpr std::uint32_t kMaxPoolThreads = 256;

struct Job {
    void (*work)(void*) = nullptr;
    void* context = nullptr;
    std::uint32_t wanted = 0;  // helpers that may still enter
    std::uint32_t active = 0;  // helpers inside work
    Job* next = nullptr;
    std::condition_variable left;  // the last active helper left
};

class Pool {
public:
    Pool(pid_t owner, Pool* previous) : owner_(owner), previous_(previous) {}

    pid_t owner() const { return owner_; }

    void run(std::uint32_t helpers, void (*work)(void*), void* context) noexcept {
        Job job;
        job.work = work;
        job.context = context;
        {
            std::lock_guard lock(mutex_);
            job.wanted = std::min(helpers, grow_locked(helpers));
            if (job.wanted > 0) {
                job.next = jobs_;
                jobs_ = &job;
                // One wake-up; each helper that enters wakes the next while more are wanted,
                // so work the caller finishes alone costs a single wake-up.
                wake_.notify_one();
            }
        }
        work(context);
        std::unique_lock lock(mutex_);
        unlink_locked(job);
        job.left.wait(lock, [&] { return job.active == 0; });
    }

private:
    // Starts threads until `helpers` exist (or the system refuses); the count there is.
    std::uint32_t grow_locked(std::uint32_t helpers) noexcept {
        const std::uint32_t target = std::min(helpers, kMaxPoolThreads);
        try {
            while (count_ < target) {
                std::thread([this] { serve(); }).detach();
                ++count_;
            }
        } catch (...) {
            // Fewer helpers; the caller still does all the work that none takes.
        }
        return count_;
    }

    void unlink_locked(Job& job) {
        for (Job** p = &jobs_; *p != nullptr; p = &(*p)->next) {
            if (*p == &job) {
                *p = job.next;
                return;
            }
        }
    }

    void serve() noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return jobs_ != nullptr; });
            Job& job = *jobs_;
            if (--job.wanted == 0) unlink_locked(job);
            ++job.active;
            if (jobs_ != nullptr) wake_.notify_one();
            lock.unlock();
            job.work(job.context);
            lock.lock();
            if (--job.active == 0) job.left.notify_one();
        }
    }

    const pid_t owner_;
    [[maybe_unused]] Pool* const previous_;  // a forked parent's, kept reachable (leak checkers)
    std::mutex mutex_;
    std::condition_variable wake_;
    Job* jobs_ = nullptr;  // the calls that still take helpers, newest first
    std::uint32_t count_ = 0;
};

std::atomic<Pool*> g_pool{nullptr};
std::mutex g_pool_mutex;

// The pool lives until the process ends: its threads are parked in it, and a forked child
// leaves the parent's pool alone (its threads did not come along, and its lock may be held).
Pool* pool_of_this_process() {
    const pid_t self = getpid();
    Pool* p = g_pool.load(std::memory_order_acquire);
    if (p != nullptr && p->owner() == self) return p;
    std::lock_guard lock(g_pool_mutex);
    p = g_pool.load(std::memory_order_acquire);
    if (p == nullptr || p->owner() != self) {
        p = new Pool(self, p);
        g_pool.store(p, std::memory_order_release);
    }
    return p;
}

}  // namespace

void run_with_helpers(std::uint32_t helpers, void (*work)(void*), void* context) noexcept {
    if (helpers == 0) {
        work(context);
        return;
    }
    Pool* pool = nullptr;
    try {
        pool = pool_of_this_process();
    } catch (...) {
    }
    if (pool == nullptr) {
        work(context);
        return;
    }
    pool->run(helpers, work, context);
}

}  // namespace quillmont::platform
