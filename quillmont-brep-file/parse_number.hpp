#pragma once
// Correctly rounded decimal to binary conversion of a decimal already cut into its digits.

#include <cstdint>

namespace quillmont::brep_file {

// The double nearest w * 10^q (ties to even), w at most 19 decimal digits; infinity past the
// largest double and zero below the smallest subnormal. None in the rare cases where the
// 128-bit product cannot tell the rounding (false): the caller converts those another way.
bool decimal_to_double(std::uint64_t w, std::int64_t q, double& value);

}  // namespace quillmont::brep_file
