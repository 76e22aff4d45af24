/*
 * Refuses profiles that have too many sides or a loop with too few points, before faces are built
 * from them. Both public checks add up the sides with side_count and compare them with a limit;
 * check_profile_area then samples the loops and counts their points with distinct_points. The
 * first test that fails decides the error.
 */
#include "quillmont-anvilcrest/profile/profile_check.hpp"

#include <fmt/format.h>

namespace quillmont::anvilcrest {

namespace {

// Points that repeat the one before (the last also the first) add no side.
std::size_t distinct_points(const std::vector<Point2>& loop) {
    // The predecessor wraps around at index 0, so the samples A, B, C, A give 3: the first A
    // repeats the last. A lone point is its own predecessor and needs the size test to be counted;
    // an empty loop gives 0.
    std::size_t n = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Point2& before = loop[(i + loop.size() - 1) % loop.size()];
        if (loop.size() == 1 || !(loop[i].x == before.x && loop[i].y == before.y)) ++n;
    }
    return n;
}

std::size_t side_count(const Profile& profile) {
    std::size_t sides = profile.segments.size();
    for (const Profile& hole : profile.holes) sides += hole.segments.size();
    return sides;
}

}  // namespace

KernelResult<void> check_swept_sides(const Profile& profile, std::string_view op) {
    const std::size_t sides = side_count(profile);
    // The limit itself passes: 4096 sides are accepted, 4097 refused.
    if (sides > kSweptSideLimit) {
        return kernel_error(KernelError::Loops{
            fmt::format("{}: the profile has {} sides, more than the {} a profile is swept with",
                        op, sides, kSweptSideLimit)});
    }
    return {};
}

KernelResult<void> check_profile_area(const Profile& profile, std::string_view outer_text,
                                      std::string_view hole_text) {
    constexpr std::uint64_t kCurvedSamples = 24;
    // Each side becomes a face of its own: a profile of a million sides would take gigabytes
    // of faces before anything failed.
    const std::size_t sides = side_count(profile);
    if (sides > kProfileSideLimit) {
        // Without a colon, find returns npos and substr keeps the whole text.
        const std::string_view op = outer_text.substr(0, outer_text.find(':'));
        return kernel_error(KernelError::Loops{
            fmt::format("{}: the profile has {} sides, more than the {} a solid is built from", op,
                        sides, kProfileSideLimit)});
    }
    if (distinct_points(sample_loop(profile, kCurvedSamples)) < 3) {
        return kernel_error(KernelError::DegenerateProfile{outer_text});
    }
    for (const Profile& hole : profile.holes) {
        if (distinct_points(sample_loop(hole, kCurvedSamples)) < 3) {
            return kernel_error(KernelError::DegenerateProfile{hole_text});
        }
    }
    return {};
}

}  // namespace quillmont::anvilcrest
