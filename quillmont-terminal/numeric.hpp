#pragma once
// Number rules C++ does not give by default: saturating float-to-integer conversion and
// rounding half away from zero. The saturating cast is the platform layer's header-only one:
// the viewer links no other module.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

#include "quillmont-platform/saturate_cast.hpp"

namespace quillmont::viewer {

// Float to integer that saturates at the target's range (NaN gives 0): the shared header-only
// rule, so both libraries convert alike. An out-of-range static_cast is undefined behaviour, so
// every conversion from a computed float goes through it.
using quillmont::saturate_cast;

// Rounds half away from zero and saturates (NaN gives 0).
template <std::integral I>
I round_saturate(double x) {
    return saturate_cast<I>(std::round(x));
}

// Narrowing to float beyond its range is undefined in C++; such values become infinities
// (and the scene then leaves the point out like any other non-finite one).
inline float narrow_to_float(double x) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
    if (x > kMax) return std::numeric_limits<float>::infinity();
    if (x < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

// The smaller / larger of two floats, ignoring a NaN operand (as fmin/fmax, which without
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
