#pragma once
// Correctly rounded decimal to binary conversion of a decimal already cut into its digits.

#include <bit>
#include <cstdint>
#include <limits>

namespace quillmont::brep_file {

namespace number_detail {

inline constexpr int kSmallestPower = -342;  // below it every w rounds to zero
inline constexpr int kLargestPower = 308;    // above it every nonzero w overflows

struct Power128 {
    std::uint64_t high, low;
};

inline constexpr Power128 kPowersOfFive[] = {
#include "quillmont-brep-file/parse_number_powers.inc"
};
static_assert(sizeof(kPowersOfFive) / sizeof(kPowersOfFive[0]) ==
              kLargestPower - kSmallestPower + 1);

__extension__ typedef unsigned __int128 FullProduct;

struct Product {
    std::uint64_t high, low;
};

inline Product full_product(std::uint64_t a, std::uint64_t b) {
    const FullProduct r = static_cast<FullProduct>(a) * b;
    return {static_cast<std::uint64_t>(r >> 64), static_cast<std::uint64_t>(r)};
}

// The 128-bit product with 5^q. `kShort` is for w past 2^53 and q within ±22, as most long
// decimals of a file are: their value is a normal double far from either end of the range,
// and the product is always decided, so the tests for those are left out.
template <bool kShort>
[[gnu::always_inline]] inline bool product_to_double(std::uint64_t w, std::int64_t q,
                                                     double& value) {
    if constexpr (!kShort) {
        if (w == 0 || q < kSmallestPower) {
            value = 0.0;
            return true;
        }
        if (q > kLargestPower) {
            value = std::numeric_limits<double>::infinity();
            return true;
        }
    }

    // w normalised times the truncated 128-bit 5^q: the top bits of the product are those of
    // the value, with 2^q's part carried by the binary exponent.
    const int lz = std::countl_zero(w);
    w <<= lz;
    const Power128& power = kPowersOfFive[q - kSmallestPower];
    Product product = full_product(w, power.high);
    constexpr std::uint64_t kPrecisionMask = ~std::uint64_t{0} >> 55;  // 52 bits, round, guard
    if ((product.high & kPrecisionMask) == kPrecisionMask) {
        const Product second = full_product(w, power.low);
        product.low += second.high;
        if (second.high > product.low) ++product.high;
        // Still undecided: the truncation of 5^q may hide a carry.
        if (!kShort && product.low == ~std::uint64_t{0} && (q < -27 || q > 55)) return false;
    }

    const int upper_bit = static_cast<int>(product.high >> 63);
    const int shift = upper_bit + 64 - 52 - 3;
    std::uint64_t mantissa = product.high >> shift;
    // floor(log2(10^q)) + 63, the binary exponent of the product, biased.
    std::int64_t power2 = (((152170 + 65536) * q) >> 16) + 63 + upper_bit - lz + 1023;

    if (!kShort && power2 <= 0) {
        // Subnormal, or zero when even the last place of one is out of reach.
        if (-power2 + 1 >= 64) {
            value = 0.0;
            return true;
        }
        mantissa >>= -power2 + 1;
        mantissa += mantissa & 1;
        mantissa >>= 1;
        power2 = mantissa < (std::uint64_t{1} << 52) ? 0 : 1;
        value = std::bit_cast<double>((static_cast<std::uint64_t>(power2) << 52) |
                                      (mantissa & ((std::uint64_t{1} << 52) - 1)));
        return true;
    }
    // An exact half way between two doubles rounds to the even one. Only these powers can
    // give an exact product, and then the bits below the kept ones are all zero.
    if (product.low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 &&
        (mantissa << shift) == product.high) {
        mantissa &= ~std::uint64_t{1};
    }
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (std::uint64_t{2} << 52)) {
        mantissa = std::uint64_t{1} << 52;
        ++power2;
    }
    mantissa &= ~(std::uint64_t{1} << 52);
    value = !kShort && power2 >= 0x7FF
                ? std::numeric_limits<double>::infinity()
                : std::bit_cast<double>((static_cast<std::uint64_t>(power2) << 52) | mantissa);
    return true;
}

}  // namespace number_detail

// decimal_to_double past the products of exact factors: the 128-bit product with 5^q. Inline:
// the long decimals of a file come here, and a call costs a tenth of the conversion.
[[gnu::always_inline]] inline bool decimal_to_double_by_product(std::uint64_t w, std::int64_t q,
                                                                double& value) {
    return number_detail::product_to_double<false>(w, q, value);
}

// Powers of ten that doubles hold exactly.
inline constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest w * 10^q (ties to even), w at most 19 decimal digits; infinity past the
// largest double and zero below the smallest subnormal. None in the rare cases where the
// 128-bit product cannot tell the rounding (false): the caller converts those another way.
[[gnu::always_inline]] inline bool decimal_to_double(std::uint64_t w, std::int64_t q,
                                                     double& value) {
    if (q >= -22 && q <= 22) {
        // Both factors exact and one IEEE operation: the result is rounded once, correctly.
        if (w <= (std::uint64_t{1} << 53)) {
            // w fits 53 bits: the signed conversion is exact and one instruction.
            const double m = static_cast<double>(static_cast<std::int64_t>(w));
            value = q < 0 ? m / kExactTens[-q] : m * kExactTens[q];
            return true;
        }
        return number_detail::product_to_double<true>(w, q, value);
    }
    return decimal_to_double_by_product(w, q, value);
}

}  // namespace quillmont::brep_file
