#pragma once
// The total order of f64 (IEEE 754 totalOrder): −NaN < −∞ < … < −0 < +0 < … < +∞ < +NaN. Sorts
// and extreme searches over values from files use it, so a NaN has a place and never breaks
// the ordering that std::sort relies on.

#include <bit>
#include <cstdint>

namespace quillmont {

inline std::int64_t f64_total_order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    // Negative values: flip the magnitude bits so that larger magnitudes order lower.
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

inline bool f64_total_less(double a, double b) {
    return f64_total_order_key(a) < f64_total_order_key(b);
}

}  // namespace quillmont
