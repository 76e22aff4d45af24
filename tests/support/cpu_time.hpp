#pragma once
// The calling thread's CPU time, for tests that bound how long hostile input may take: a loaded
// machine stretches wall time, not the work a thread does.

#include <time.h>

namespace quillmont::test_time {

inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace quillmont::test_time
