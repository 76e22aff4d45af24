#pragma once
// Scoped worker threads for one stage of a frame: all are joined before the call returns,
// and no exception escapes a thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quillmont::viewer {

struct WorkerFailure {
    std::size_t worker = 0;  // the first failed worker in worker order
    std::string text;        // its exception's text, or "unknown panic"
};

// Runs body(i) for every i in [0, count), each on a thread of its own (the last one runs
// on the calling thread). Returns the first failure, if any. A thread that cannot be started
// throws ViewerFault("failed to spawn thread: ...") once the started ones have been joined.
std::optional<WorkerFailure> run_workers(std::size_t count, const std::function<void(std::size_t)>& body);

// As run_workers, but a failure becomes ViewerFault("a scoped thread panicked").
void run_scoped_workers(std::size_t count, const std::function<void(std::size_t)>& body);

// Runs body(item) for every item in [0, items) on min(threads, items) workers (threads 0
// counts as 1), each taking the next item not yet taken: a worker that the machine holds
// back leaves its share to the others instead of holding up the stage. After a failure no
// further items are taken; WorkerFailure::worker is then the first failed item (every item
// before it has run).
std::optional<WorkerFailure> run_items(std::size_t items, unsigned threads, const std::function<void(std::size_t)>& body);

// As run_items, but a failure becomes ViewerFault("a scoped thread panicked").
void run_scoped_items(std::size_t items, unsigned threads, const std::function<void(std::size_t)>& body);

}  // namespace quillmont::viewer
