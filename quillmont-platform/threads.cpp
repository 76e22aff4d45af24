#include "quillmont-platform/threads.hpp"

#include <sched.h>

#include <thread>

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

}  // namespace quillmont::platform
