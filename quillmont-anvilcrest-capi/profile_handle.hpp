#pragma once
// The profile and profile-list handles, shared by the profile, hit and drawing exports.

#include <cstdint>
#include <optional>
#include <string>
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

// The profiles of a host array; count 0 is an empty list whatever the array.
inline AbiResult<std::vector<const AbiProfile*>> read_profile_array(
    const QuillmontAnvilcrestProfile* const* profiles, size_t count, const char* op) {
    std::vector<const AbiProfile*> out;
    if (count == 0) return out;
    if (profiles == nullptr) return abi_error(std::string(op) + ": null profile array");
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (profiles[i] == nullptr) return abi_error(std::string(op) + ": null profile");
        out.push_back(&profiles[i]->profile);
    }
    return out;
}

}  // namespace quillmont::anvilcrest::capi
