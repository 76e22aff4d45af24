#pragma once
// Thread facilities the worker pools ask of the system.

#include <cstdint>

namespace quillmont::platform {

// The number of threads this process may run at once: the processors of its affinity mask
// (so a process pinned to a few cores counts those), or the online processors when the mask
// cannot be read; 0 when the system cannot tell.
std::uint32_t available_parallelism();

// Runs work(context) on the calling thread and, at the same time, on up to `helpers` threads
// of a process-wide pool; returns once every thread that entered has left. Pool threads are
// started on first need and then parked between calls, so a call costs a wake-up rather than
// thread starts, and a helper that wakes after the caller is done never enters: small work
// stays on the caller. `work` must not throw and must end when the shared work runs out (it
// cannot count on any helper arriving). A process forked from one with a pool gets a new pool.
void run_with_helpers(std::uint32_t helpers, void (*work)(void*), void* context) noexcept;

template <class F>
void run_with_helpers(std::uint32_t helpers, F& work) noexcept {
    run_with_helpers(
        helpers, [](void* c) { (*static_cast<F*>(c))(); }, &work);
}

}  // namespace quillmont::platform
