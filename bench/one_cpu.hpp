#pragma once
// Pins the process to the first CPU of its set for a scope: the exchange library sizes its worker
// pool by the process's CPU set, so one CPU of it means one thread.

#include <sched.h>

namespace quillmont::bench {

struct OneCpu {
    cpu_set_t saved;
    OneCpu() {
        sched_getaffinity(0, sizeof saved, &saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &saved)) {
                CPU_SET(c, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCpu() { sched_setaffinity(0, sizeof saved, &saved); }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;
};

}  // namespace quillmont::bench
