#pragma once
// Number rules C++ does not give by default: saturating float-to-integer conversion and
// rounding half away from zero.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace quillmont::viewer {

// Float to integer that saturates at the target's range; NaN gives 0. An out-of-range
// static_cast is undefined behaviour, so every conversion from a computed float goes here.
template <std::integral I>
constexpr I saturate_cast(double x) {
    if (x != x) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // max + 1 is a power of two and exact in a double; max itself may not be.
    constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (x <= lo) return std::numeric_limits<I>::min();
    if (x >= hi_excl) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
}

// Rounds half away from zero and saturates (NaN gives 0).
template <std::integral I>
I round_saturate(double x) {
    return saturate_cast<I>(std::round(x));
}

// The smaller / larger of two floats, ignoring a NaN operand (as fmin/fmax, which without

// Narrowing to float beyond its range is undefined in C++; such values become infinities
// (which the bounds and the rasteriser then skip like any non-finite point).
inline float narrow_to_float(double x) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    if (x > kMax) return std::numeric_limits<float>::infinity();
    if (x < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

// fast-math are library calls; these inline in the rasteriser's per-triangle paths).
inline float min_num(float a, float b) { return (b < a || a != a) ? b : a; }
inline float max_num(float a, float b) { return (b > a || a != a) ? b : a; }

// ceil(x) and floor(x) as saturating 64-bit integers (NaN gives 0), without the library
// calls that ceilf/floorf are on baseline x86-64.
inline std::int64_t ceil_saturate(float x) {
    constexpr float kLimit = 9.2233715e18f;  // below 2^63
    if (!(x > -kLimit)) return x != x ? 0 : std::numeric_limits<std::int64_t>::min();
    if (!(x < kLimit)) return std::numeric_limits<std::int64_t>::max();
    const auto i = static_cast<std::int64_t>(x);  // truncates towards zero
    return static_cast<float>(i) < x ? i + 1 : i;
}

inline std::int64_t floor_saturate(float x) {
    constexpr float kLimit = 9.2233715e18f;
    if (!(x > -kLimit)) return x != x ? 0 : std::numeric_limits<std::int64_t>::min();
    if (!(x < kLimit)) return std::numeric_limits<std::int64_t>::max();
    const auto i = static_cast<std::int64_t>(x);
    return static_cast<float>(i) > x ? i - 1 : i;
}

}  // namespace quillmont::viewer
