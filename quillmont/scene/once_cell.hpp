#pragma once
// A value computed at most once while any number of threads ask for it: the first caller runs
// the derivation, the others wait on the cell's state word and then read the stored value.
// Once complete, the value stays where it is until reset, so references to it stay valid.
//
// A derivation that throws leaves the cell unset and wakes the waiters; one of them then takes
// the derivation over. reset needs exclusive access (no other call on the cell at that time).

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillmont {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The stored value, running derive() first when the cell is unset.
    template <class Derive>
    const T& get_or_init(Derive&& derive) {
        for (;;) {
            std::uint32_t s = state_.load(std::memory_order_acquire);
            if (s == kComplete) return *value_;
            if (s == kUnset &&
                state_.compare_exchange_strong(s, kRunning, std::memory_order_acquire)) {
                try {
                    value_.emplace(std::forward<Derive>(derive)());
                } catch (...) {
                    state_.store(kUnset, std::memory_order_release);
                    state_.notify_all();
                    throw;
                }
                state_.store(kComplete, std::memory_order_release);
                state_.notify_all();
                return *value_;
            }
            if (s == kRunning) state_.wait(kRunning, std::memory_order_acquire);
        }
    }

    // Stores the value unless the cell is already complete or being derived (then the given
    // value is dropped); true when it was stored.
    bool try_set(T value) {
        std::uint32_t s = kUnset;
        if (!state_.compare_exchange_strong(s, kRunning, std::memory_order_acquire)) return false;
        try {
            value_.emplace(std::move(value));
        } catch (...) {
            state_.store(kUnset, std::memory_order_release);
            state_.notify_all();
            throw;
        }
        state_.store(kComplete, std::memory_order_release);
        state_.notify_all();
        return true;
    }

    // The value when the cell is complete; never derives or waits.
    const T* get() const {
        return state_.load(std::memory_order_acquire) == kComplete ? &*value_ : nullptr;
    }

    // The same, to change in place. Exclusive access only.
    T* get_mut() { return state_.load(std::memory_order_acquire) == kComplete ? &*value_ : nullptr; }

    bool is_complete() const { return state_.load(std::memory_order_acquire) == kComplete; }

    // Back to unset, dropping the value. Exclusive access only.
    void reset() {
        value_.reset();
        state_.store(kUnset, std::memory_order_release);
    }

private:
    static constexpr std::uint32_t kUnset = 0;
    static constexpr std::uint32_t kRunning = 1;
    static constexpr std::uint32_t kComplete = 2;

    std::atomic<std::uint32_t> state_{kUnset};
    std::optional<T> value_;
};

}  // namespace quillmont
