#pragma once
// The profile and profile-list handles, shared by the profile and hit exports.

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest-abi/profile.hpp"
#include "quillmont_anvilcrest.h"

namespace qa = quillmont::anvilcrest;

struct QuillmontAnvilcrestProfile {
    qa::AbiProfile profile;
    // The polylines of profile_polylines at the tolerance they were made at.
    struct Cache {
        std::vector<float> positions;
        std::vector<std::uint32_t> starts;
        double tolerance = 0.0;
    };
    bool cache_in_use = false;
    std::optional<Cache> cache;
};

struct QuillmontAnvilcrestProfileList {
    std::vector<qa::AbiProfile> profiles;
};

namespace quillmont::anvilcrest::capi {

inline QuillmontAnvilcrestProfile* new_profile_handle(AbiProfile profile) {
    return new QuillmontAnvilcrestProfile{std::move(profile), false, std::nullopt};
}

}  // namespace quillmont::anvilcrest::capi
