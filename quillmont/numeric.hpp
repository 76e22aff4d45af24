#pragma once
// Number rules that C++ does not give by default and that every module follows (the saturating
// cast lives in the platform layer, which the viewer shares).

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "quillmont-platform/saturate_cast.hpp"

namespace quillmont {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The smaller / larger of two numbers, ignoring an operand that is not a number.
inline double min_num(double a, double b) { return std::fmin(a, b); }
inline double max_num(double a, double b) { return std::fmax(a, b); }

namespace numeric_detail {

// The NaN cases of the C library's fmin/fmax: a quiet NaN is ignored; a signalling NaN, or two
// NaNs, give the first NaN made quiet (the sum the library forms, written out: the compiler
// may swap the operands of a sum).
[[gnu::cold, gnu::noinline]] inline double num_with_nan(double a, double b) {
    constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 51;
    const bool a_nan = std::isnan(a);
    const std::uint64_t first = std::bit_cast<std::uint64_t>(a_nan ? a : b);
    if ((a_nan && std::isnan(b)) || (first & kQuietBit) == 0)
        return std::bit_cast<double>(first | kQuietBit);
    return a_nan ? b : a;
}

}  // namespace numeric_detail

// min_num/max_num without the library call: one compare and one minsd/maxsd. The results are
// the C library's for the operands as given, +0 against -0 giving b. The compiler counts
// fmin/fmax as commutative and may swap the operands of a min_num call, so which zero min_num
// gives for +0 and -0 (or which NaN, of two) can differ from these: they serve callers that
// only compare the result, or never meet zeros of both signs.
inline double min_num_inline(double a, double b) {
    if (std::isunordered(a, b)) [[unlikely]] return numeric_detail::num_with_nan(a, b);
    return a < b ? a : b;
}
inline double max_num_inline(double a, double b) {
    if (std::isunordered(a, b)) [[unlikely]] return numeric_detail::num_with_nan(a, b);
    return a > b ? a : b;
}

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

// Division by a weight: multiplies by 1/w when |w| > 2^-52, else by 0, so a vanishing
// weight yields 0 instead of a division by zero.
inline double weight_reciprocal(double w) {
    return std::fabs(w) > 0x1p-52 ? 1.0 / w : 0.0;
}

// Lengths at or below this count as zero when a vector is normalised.
inline constexpr double kNormalizeEpsilon = 1e-30;

// Two lists of the same bits (-0 is not 0): what is computed from one is, to the bit, what is
// computed from the other.
template <class T>
bool same_list_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace quillmont
