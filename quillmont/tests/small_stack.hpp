#pragma once
// Runs a function on a thread with a small stack, so that a test fails (by a crash) when the
// code under test recurses once per input element instead of iterating.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace quillmont::testing {

inline bool run_on_small_stack(const std::function<void()>& body, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool started =
        pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace quillmont::testing
