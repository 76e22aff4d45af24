#pragma once
// 2D fillets: sharp corners between two straight segments replaced by circular arcs of one
// radius, at the listed corners of the outer loop or at every corner of every loop.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// Corner i is the end of segment i (of a closed loop, corner n - 1 is the start vertex; an open
// chain's two ends are no corners). With a list, only the outer loop is rounded; without one,
// every corner of the outer loop and the holes that can take the radius. Errors are Round.
KernelResult<Profile> profile_round(const Profile& profile, double radius,
                                    const std::optional<std::vector<std::size_t>>& corners,
                                    bool open);
KernelResult<Profile> round_corners(const Profile& loop, double radius,
                                    const std::optional<std::vector<std::size_t>>& corners,
                                    bool open, const std::string& label);

}  // namespace quillmont::anvilcrest
