#pragma once
// The check the sweeps and the face builder make before building from a profile: every loop of
// it must enclose some area, that is sample to at least three points.

#include <string_view>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"

namespace quillmont::anvilcrest {

// The most sides (segments of the outer loop and the holes together) a profile is swept with.
inline constexpr std::size_t kProfileSideLimit = 100000;

// The most sides a profile is swept with (extrusions, revolutions, lofts, sweeps, coils): each
// side becomes a face running the sweep's length, and meshing such faces side by side grows
// with the square of their number past a few thousand (2.6 s at 4,096 sides, 31 s at 16,384).
inline constexpr std::size_t kSweptSideLimit = 4096;

// Refuses a profile of more than kSweptSideLimit sides, naming op.
KernelResult<void> check_swept_sides(const Profile& profile, std::string_view op);

// Refuses a profile of more than kProfileSideLimit sides (naming the operation of outer_text's
// first word). Samples the outer loop, then each hole, at 24 points per curved segment; the first
// loop with fewer than three points fails as DegenerateProfile with the caller's text for it.
KernelResult<void> check_profile_area(const Profile& profile, std::string_view outer_text,
                                      std::string_view hole_text);

}  // namespace quillmont::anvilcrest
