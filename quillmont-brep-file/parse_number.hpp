#pragma once
// Correctly rounded decimal to binary conversion of a decimal already cut into its digits.

#include <cstdint>

namespace quillmont::brep_file {

// decimal_to_double past the products of exact factors: the 128-bit product with 5^q.
bool decimal_to_double_by_product(std::uint64_t w, std::int64_t q, double& value);

// Powers of ten that doubles hold exactly.
inline constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest w * 10^q (ties to even), w at most 19 decimal digits; infinity past the
// largest double and zero below the smallest subnormal. None in the rare cases where the
// 128-bit product cannot tell the rounding (false): the caller converts those another way.
[[gnu::always_inline]] inline bool decimal_to_double(std::uint64_t w, std::int64_t q, double& value) {
    // Both factors exact and one IEEE operation: the result is rounded once, correctly.
    if (w <= (std::uint64_t{1} << 53) && q >= -22 && q <= 22) {
        // w fits 53 bits: the signed conversion is exact and one instruction.
        const double m = static_cast<double>(static_cast<std::int64_t>(w));
        value = q < 0 ? m / kExactTens[-q] : m * kExactTens[q];
        return true;
    }
    return decimal_to_double_by_product(w, q, value);
}

}  // namespace quillmont::brep_file
