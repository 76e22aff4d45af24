#pragma once
// How one boolean talks to its caller while it runs: the stage reports, and the caller's cancel
// flag, looked at between steps and inside the long loops. A set flag unwinds the call through
// BooleanStop, which only the driver catches; the inputs are never touched, so nothing needs
// undoing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest::boolean {

struct BooleanStop {};

class BooleanControl {
public:
    BooleanControl(ProgressSink& progress, const std::atomic<std::uint8_t>* cancel)
        : progress_(progress), cancel_(cancel) {}

    // The cancel flag is looked at before the report goes out.
    void report(std::string_view stage, std::size_t done, std::size_t total) const {
        poll();
        progress_.report(StageProgress{stage, done, total});
    }
    void poll() const {
        if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed) != 0)
            throw BooleanStop{};
    }
    // For loops whose steps are cheap: the flag is read every 64th call.
    void tick(std::size_t& counter) const {
        if ((++counter & 63u) == 0) poll();
    }

private:
    ProgressSink& progress_;
    const std::atomic<std::uint8_t>* cancel_;
};

}  // namespace quillmont::anvilcrest::boolean
