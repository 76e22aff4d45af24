#pragma once
// Number rules that C++ does not give by default and that every module follows.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <numbers>

namespace quillmont {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The smaller / larger of two numbers, ignoring an operand that is not a number.
inline double min_num(double a, double b) { return std::fmin(a, b); }
inline double max_num(double a, double b) { return std::fmax(a, b); }

// Clamps x into [lo, hi]; stays defined when the range is empty or has NaN ends: the ends
// are first ordered with min_num/max_num, and a NaN x gives the lower end.
inline double clamp_num(double x, double lo, double hi) {
    const double a = min_num(lo, hi);
    const double b = max_num(lo, hi);
    if (std::isnan(x)) return std::isnan(a) ? x : a;
    if (x < a) return a;
    if (x > b) return b;
    return x;
}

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

// Division by a weight: multiplies by 1/w when |w| > 2^-52, else by 0, so a vanishing
// weight yields 0 instead of a division by zero.
inline double weight_reciprocal(double w) {
    return std::fabs(w) > 0x1p-52 ? 1.0 / w : 0.0;
}

// Lengths at or below this count as zero when a vector is normalised.
inline constexpr double kNormalizeEpsilon = 1e-30;

}  // namespace quillmont
