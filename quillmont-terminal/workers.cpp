/*
 * Runs a numbered body on short-lived pthreads and turns what it throws into plain results. Each
 * call goes through run_caught, which writes only to the flag and text belonging to its own index,
 * so the threads need no lock, and the join makes those slots readable to the caller. run_items
 * sits on top of run_workers: its workers draw item numbers from one shared counter until the
 * items run out or one fails. The scoped variants drop the failure's details and raise a fault
 * instead.
 */
#include "quillmont-terminal/workers.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <vector>

#include "quillmont-terminal/fault.hpp"

namespace quillmont::viewer {
namespace {

// Spawned threads get 524288 bytes for everything the body keeps on the stack, while the last
// index runs on the caller's own stack.
constexpr std::size_t kWorkerStack = 512 * 1024;

// The flag is set before the text is copied: if the copy throws, the failure still counts, with an
// empty text that callers report as "unknown panic".
void run_caught(const std::function<void(std::size_t)>& body, std::size_t i, char& failed, std::string& text) noexcept {
    try {
        body(i);
    } catch (const std::exception& e) {
        failed = 1;
        try {
            text = e.what();
        } catch (...) {
            text.clear();
        }
    } catch (...) {
        failed = 1;
    }
}

}  // namespace

std::optional<WorkerFailure> run_workers(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return std::nullopt;
    // char rather than bool, since vector<bool> packs its elements into shared words that threads
    // could not write separately.
    std::vector<char> failed(count, 0);
    std::vector<std::string> texts(count);
    if (count == 1) {
        run_caught(body, 0, failed[0], texts[0]);
    } else {
        struct Task {
            const std::function<void(std::size_t)>* body;
            std::size_t index;
            char* failed;
            std::string* text;
        };
        // Sized once and never grown, because the threads hold pointers to its elements.
        std::vector<Task> tasks(count);
        std::vector<pthread_t> threads;
        // With the room reserved, push_back cannot throw while started threads still point into
        // this frame.
        threads.reserve(count);
        // Small stacks: the workers never recurse, and glibc keeps a few of them cached
        // between frames, where 8 MiB stacks would be unmapped (with a TLB flush on every
        // core running the process) and mapped again for each stage of each frame.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kWorkerStack);
        int spawn_error = 0;
        // The last worker runs on the calling thread, which would otherwise only wait.
        for (std::size_t i = 0; i + 1 < count; ++i) {
            tasks[i] = {&body, i, &failed[i], &texts[i]};
            pthread_t thread;
            const int rc = pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                    auto* task = static_cast<Task*>(arg);
                    run_caught(*task->body, task->index, *task->failed, *task->text);
                    return nullptr;
                },
                &tasks[i]);
            if (rc != 0) {
                spawn_error = rc;
                break;
            }
            threads.push_back(thread);
        }
        pthread_attr_destroy(&attr);
        // After a failed spawn the last index is not run, but the started threads are still joined
        // before the fault leaves this frame.
        if (spawn_error == 0) run_caught(body, count - 1, failed[count - 1], texts[count - 1]);
        for (const pthread_t thread : threads) pthread_join(thread, nullptr);
        if (spawn_error != 0) viewer_fault("failed to spawn thread: " + std::system_category().message(spawn_error));
    }
    // The lowest index wins, not the earliest failure in time: if 3 fails and then 1, the result
    // names 1.
    for (std::size_t i = 0; i < count; ++i) {
        if (failed[i] != 0) return WorkerFailure{i, texts[i].empty() ? std::string("unknown panic") : texts[i]};
    }
    return std::nullopt;
}

void run_scoped_workers(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (run_workers(count, body)) viewer_fault("a scoped thread panicked");
}

std::optional<WorkerFailure> run_items(std::size_t items, unsigned threads, const std::function<void(std::size_t)>& body) {
    if (items == 0) return std::nullopt;
    // 0 threads with 10 items gives 1 worker, and 8 threads with 3 items gives 3.
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), items);
    if (workers == 1) {
        for (std::size_t i = 0; i < items; ++i) {
            char failed = 0;
            std::string text;
            run_caught(body, i, failed, text);
            if (failed != 0) return WorkerFailure{i, text.empty() ? std::string("unknown panic") : text};
        }
        return std::nullopt;
    }
    std::vector<char> failed(items, 0);
    std::vector<std::string> texts(items);
    // Items are taken in order, so every item before a failed one has been taken and run.
    std::atomic<std::size_t> next{0};
    // Relaxed order is enough: the flag only ends the taking early, and results are read after the
    // join. Items already taken still finish.
    std::atomic<bool> stop{false};
    const std::function<void(std::size_t)> take = [&](std::size_t) {
        while (!stop.load(std::memory_order_relaxed)) {
            // The counter runs past the end by one per worker: 5 items on 3 workers leave it at 8
            // when nothing fails.
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= items) break;
            run_caught(body, i, failed[i], texts[i]);
            if (failed[i] != 0) stop.store(true, std::memory_order_relaxed);
        }
    };
    if (const auto failure = run_workers(workers, take)) return failure;  // only a failure to spawn
    for (std::size_t i = 0; i < items; ++i) {
        if (failed[i] != 0) return WorkerFailure{i, texts[i].empty() ? std::string("unknown panic") : texts[i]};
    }
    return std::nullopt;
}

void run_scoped_items(std::size_t items, unsigned threads, const std::function<void(std::size_t)>& body) {
    if (run_items(items, threads, body)) viewer_fault("a scoped thread panicked");
}

}  // namespace quillmont::viewer
