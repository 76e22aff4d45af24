#pragma once
// Correctly rounded decimal to binary conversion of a decimal already cut into its digits.

#include <cstdint>
#include <optional>

namespace quillmont::brep_file {

// The double nearest w * 10^q (ties to even), w at most 19 decimal digits; infinity past the
// largest double and zero below the smallest subnormal. None in the rare cases where the
// 128-bit product cannot tell the rounding: the caller converts those another way.
std::optional<double> decimal_to_double(std::uint64_t w, std::int64_t q);

}  // namespace quillmont::brep_file
