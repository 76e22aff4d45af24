#pragma once
// Float to integer conversion that saturates, header-only in the lowest layer so that every
// library converts alike (an out-of-range static_cast is undefined behaviour).

#include <concepts>
#include <limits>

namespace quillmont {

// Float to integer conversion that saturates at the target's range; NaN gives 0.
template <std::integral I>
constexpr I saturate_cast(double x) {
    if (x != x) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // The largest double strictly below max+1 is representable; compare against max+1.
    constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (x <= lo) return std::numeric_limits<I>::min();
    if (x >= hi_excl) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
}

}  // namespace quillmont
