#pragma once
// The least wall time of one call, for the benchmark programs that time whole files.

#include <algorithm>
#include <chrono>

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

}  // namespace quillmont::bench
