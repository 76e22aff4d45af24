#pragma once
// The operation layer's profile: a kernel profile with an optional colour, and the operations
// behind the profile exports. Each checks the numbers it is given, calls one kernel function
// and wraps its result; inputs are read, never changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-anvilcrest-abi/solid.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/profile/profile_hits.hpp"

namespace quillmont::anvilcrest {

struct AbiProfile {
    std::optional<Rgb> colour;
    Profile profile;
};

struct ProfilePolylines {
    std::vector<float> points;          // x, y, 0 per point
    std::vector<std::uint32_t> starts;  // 0, then the running point count after each polyline
};

// More sides, or star points than half as many, are refused: each side becomes a segment, and
// a profile of more segments than a sweep takes would only be refused later, after the host's
// count had decided an allocation.
inline constexpr std::uint32_t kMaxPolygonSides = static_cast<std::uint32_t>(kSweptSideLimit);
inline constexpr std::uint32_t kMaxStarPoints = kMaxPolygonSides / 2;

AbiResult<AbiProfile> abi_profile_rect(double width, double height);
AbiResult<AbiProfile> abi_profile_slot(double cx, double cy, double length, double radius);
AbiResult<AbiProfile> abi_profile_circle(double radius);
AbiResult<AbiProfile> abi_profile_polygon(const std::vector<double>& coordinates);
AbiResult<AbiProfile> abi_profile_regular_polygon(double cx, double cy, double radius,
                                                  std::uint32_t sides, double angle);
AbiResult<AbiProfile> abi_profile_star(double cx, double cy, double outer, double inner,
                                       std::uint32_t points, double angle);
AbiResult<AbiProfile> abi_profile_spline(const std::vector<double>& coordinates,
                                         std::uint32_t degree,
                                         const std::optional<std::vector<double>>& weights,
                                         bool closed);
AbiResult<AbiProfile> abi_profile_with_hole(const AbiProfile& profile, const AbiProfile& hole);
AbiResult<AbiProfile> abi_translate_profile(const AbiProfile& profile, double dx, double dy);
AbiResult<AbiProfile> abi_profile_coloured(const AbiProfile& profile, double r, double g, double b);
AbiResult<ProfilePolylines> abi_profile_polylines(const AbiProfile& profile, double tolerance);

AbiProfile abi_profile_close_loop(const AbiProfile& profile);
AbiResult<AbiProfile> abi_profile_chain(const std::vector<const AbiProfile*>& profiles,
                                        double tolerance);
AbiResult<AbiProfile> abi_profile_from_loops(const std::vector<const AbiProfile*>& profiles);
// Corners as the host numbers them (u32); none rounds every corner.
AbiResult<AbiProfile> abi_profile_round(const AbiProfile& profile, double radius,
                                        const std::optional<std::vector<std::uint32_t>>& corners,
                                        bool open);
// The pieces of the outer loop between the cutters' hits, and what is left without piece
// `remove`; no colour.
AbiResult<std::vector<AbiProfile>> abi_profile_piece(const AbiProfile& profile,
                                                     const std::vector<const AbiProfile*>& cutters,
                                                     double tolerance);
AbiResult<std::vector<AbiProfile>> abi_profile_trim_chain(
    const AbiProfile& profile, const std::vector<const AbiProfile*>& cutters, std::uint32_t remove,
    double tolerance);
AbiResult<std::vector<AbiProfile>> abi_profile_common(const AbiProfile& a, const AbiProfile& b,
                                                      double tolerance);
AbiResult<std::vector<AbiProfile>> abi_profile_text(
    const std::string& text, double size, const std::string& font,
    const std::optional<std::vector<std::uint8_t>>& font_bytes, const std::string& halign,
    const std::string& valign, double spacing, const std::string& direction);

std::vector<AbiProfile> wrap_profiles(std::vector<Profile> profiles);
// The copy moved by (dx, dy): every point, arc centre and control point, holes included.
Profile translate_profile_by(const Profile& profile, double dx, double dy);
// Every coordinate (start, ends, centres, control points, weights and knots) finite, holes too.
bool profile_is_finite(const Profile& profile);

}  // namespace quillmont::anvilcrest
