#include "quillmont-anvilcrest/profile/profile_check.hpp"

namespace quillmont::anvilcrest {

KernelResult<void> check_profile_area(const Profile& profile, std::string_view outer_text,
                                      std::string_view hole_text) {
    constexpr std::uint64_t kCurvedSamples = 24;
    if (sample_loop(profile, kCurvedSamples).size() < 3) {
        return kernel_error(KernelError::DegenerateProfile{outer_text});
    }
    for (const Profile& hole : profile.holes) {
        if (sample_loop(hole, kCurvedSamples).size() < 3) {
            return kernel_error(KernelError::DegenerateProfile{hole_text});
        }
    }
    return {};
}

}  // namespace quillmont::anvilcrest
