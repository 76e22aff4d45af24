#pragma once
// The least wall time of one call, for the benchmark programs that time whole files.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace quillmont::bench {

// The least time in seconds of one call, over repeats that fill at least `budget` seconds (3 at
// least, 100,000 at most).
template <typename F>
double best_seconds(F&& call, double budget = 0.2) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    double spent = 0.0;
    for (int i = 0; i < 3 || spent < budget; ++i) {
        const auto start = Clock::now();
        call();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, s);
        spent += s;
        if (i > 100000) break;
    }
    return best;
}

// The least time of one call of each of `calls`, which take turns in slices of about a tenth of
// `budget` each until each has had `budget` seconds (3 calls at least). A slow phase of the
// machine, which lasts seconds to minutes, then falls on every call alike instead of on whichever
// was being timed; within a slice the repeats still run with warm caches.
inline std::vector<double> best_seconds_interleaved(const std::vector<std::function<void()>>& calls,
                                                    double budget = 0.2) {
    using Clock = std::chrono::steady_clock;
    constexpr int slices = 10;
    std::vector<double> best(calls.size(), 1e300);
    std::vector<double> spent(calls.size(), 0.0);
    std::vector<int> count(calls.size(), 0);
    for (int slice = 0; slice < slices; ++slice) {
        for (std::size_t c = 0; c < calls.size(); ++c) {
            const double until = budget * (slice + 1) / slices;
            while ((count[c] < 3 && slice == slices - 1) || spent[c] < until || count[c] == 0) {
                const auto start = Clock::now();
                calls[c]();
                const double s = std::chrono::duration<double>(Clock::now() - start).count();
                best[c] = std::min(best[c], s);
                spent[c] += s;
                if (++count[c] > 100000) break;
            }
        }
    }
    return best;
}

}  // namespace quillmont::bench
