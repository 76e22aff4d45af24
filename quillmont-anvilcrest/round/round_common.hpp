#pragma once
// What every rounding file shares: the constants of a turn and the Fillet failure.

#include <numbers>
#include <string_view>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"

namespace quillmont::anvilcrest::round_detail {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

inline tl::unexpected<KernelError> fail(std::string_view text) {
    return kernel_error(KernelError::Fillet{text});
}

}  // namespace quillmont::anvilcrest::round_detail
