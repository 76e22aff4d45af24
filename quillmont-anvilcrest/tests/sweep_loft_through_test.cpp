/*
 * Lofts stacks of placed profiles and compares the results with volumes, face counts and knots
 * that can be worked out by hand. Each test sets profiles on parallel or turned frames, calls
 * loft_through, and asserts success before it dereferences the result. The boolean argument
 * chooses between a capped solid and an open sheet. The last test feeds bad stacks and compares
 * the exact refusal text.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/loft.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

Frame through_at(double z) {
    Frame f;
    f.origin = {0, 0, z};
    return f;
}

// The face must have a surface, and that surface must be a NURBS; std::get throws on another kind.
// The reference points into the body, so the body must outlive it.
const NurbsSurface& through_side(const TrimmedBrep& body, std::size_t face) {
    return std::get<Surface::Nurbs>(body.surfaces[*body.faces[face].surface]->kind).surface;
}

TEST(LoftThrough, StackedSectionsAreInterpolated) {
    const Profile sq = profile_rect(1.0, 1.0);
    // Heights 0, 1 and 3: t = (0, 1/3, 1), degree 2.
    const auto three =
        loft_through({{sq, through_at(0)}, {sq, through_at(1)}, {sq, through_at(3)}}, true);
    ASSERT_TRUE(three) << error_text(three);
    ASSERT_EQ(three->faces.size(), 6u);
    EXPECT_NEAR(body_volume(*three, 1e-4), 3.0, 1e-9);
    const NurbsSurface& s = through_side(*three, 0);
    // Three sections allow degree 3 - 1 = 2, with one row of poles for each section.
    EXPECT_EQ(s.degree_v, 2u);
    EXPECT_EQ(s.count_v, 3u);
    // Circles growing linearly: the degree-2 blend through them is the cone frustum exactly.
    const auto frustum = loft_through({{profile_circle(1.0), through_at(0)},
                                       {profile_circle(1.5), through_at(1)},
                                       {profile_circle(2.0), through_at(2)}},
                                      true);
    ASSERT_TRUE(frustum) << error_text(frustum);
    // A frustum holds πh/3 · (r1² + r1·r2 + r2²), here 2π/3 · (1 + 2 + 4). The volume is measured
    // on a mesh, so round walls need a wider tolerance than flat ones.
    EXPECT_NEAR(body_volume(*frustum, 1e-4), std::numbers::pi * 2.0 / 3.0 * 7.0, 2e-3);
    // Five sections: the degree stops at 3 and the one inner knot is the mean of t1..t3.
    std::vector<PlacedProfile> five;
    for (const double z : {0.0, 1.0, 2.0, 4.0, 8.0}) five.push_back({sq, through_at(z)});
    const auto cubic = loft_through(five, true);
    ASSERT_TRUE(cubic);
    const NurbsSurface& c = through_side(*cubic, 0);
    EXPECT_EQ(c.degree_v, 3u);
    // Five poles and degree 3 need 5 + 3 + 1 = 9 knots. Four are clamped at each end, which leaves
    // index 4 as the inner one.
    ASSERT_EQ(c.knots_v.size(), 9u);
    EXPECT_NEAR(c.knots_v[4], (1.0 / 8 + 2.0 / 8 + 4.0 / 8) / 3.0, 1e-15);
    EXPECT_NEAR(body_volume(*cubic, 1e-4), 8.0, 1e-9);
    // Frames sharing one origin: the sections are spaced evenly in t.
    std::vector<PlacedProfile> spun;
    for (int j = 0; j < 5; ++j) {
        const double a = 0.2 * j;
        // The frame turns about y by a. With no distance between origins to space them by, t runs
        // 0, 1/4, 1/2, 3/4, 1, and the inner knot is the mean of the middle three, 0.5.
        spun.push_back({sq, Frame{{0, 0, 0},
                                  {std::cos(a), 0, -std::sin(a)},
                                  {0, 1, 0},
                                  {std::sin(a), 0, std::cos(a)}}});
    }
    const auto fan = loft_through(spun, false);
    ASSERT_TRUE(fan) << error_text(fan);
    EXPECT_NEAR(through_side(*fan, 0).knots_v[4], 0.5, 1e-15);
}

TEST(LoftThrough, TwoProfilesAreTheRuledLoftAndOpenLoftsHaveNoCaps) {
    const Profile a = profile_rect(2.0, 1.0);
    const Profile b = profile_rect(1.0, 1.0);
    const auto ruled = loft(a, through_at(0), b, through_at(2));
    const auto through = loft_through({{a, through_at(0)}, {b, through_at(2)}}, true);
    ASSERT_TRUE(ruled && through);
    EXPECT_EQ(ruled->faces.size(), through->faces.size());
    // Exact equality on purpose: two sections must give the same result as loft, not merely a
    // close one.
    EXPECT_EQ(body_volume(*ruled, 1e-4), body_volume(*through, 1e-4));
    const Profile chain{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    const auto band = loft_through(
        {{chain, through_at(0)}, {chain, through_at(1)}, {chain, through_at(2)}}, false);
    ASSERT_TRUE(band) << error_text(band);
    EXPECT_EQ(band->faces.size(), 2u);
    // Closed, the same chains get their closing side and two caps.
    const auto solid = loft_through(
        {{chain, through_at(0)}, {chain, through_at(1)}, {chain, through_at(2)}}, true);
    ASSERT_TRUE(solid) << error_text(solid);
    EXPECT_EQ(solid->faces.size(), 5u);
    // The closing side makes a triangle of area 0.5, and 0.5 × 2 = 1.
    EXPECT_NEAR(body_volume(*solid, 1e-4), 1.0, 1e-9);
}

TEST(LoftThrough, RefusalsInTheirOrder) {
    const Profile sq = profile_rect(1.0, 1.0);
    Profile holed = sq;
    holed.holes.push_back(profile_circle(0.1));
    const Profile bow{{LineSegment{{1, 1}}, LineSegment{{1, 0}}, LineSegment{{0, 1}}}, {}, {0, 0}};
    const std::vector<std::pair<std::vector<PlacedProfile>, std::string>> cases{
        {{}, "loft: two profiles or more"},
        {{{sq, through_at(0)}}, "loft: two profiles or more"},
        {{{sq, through_at(0)}, {sq, through_at(1)}, {holed, through_at(2)}},
         "loft: profiles with holes are not lofted yet"},
        {{{sq, through_at(0)}, {Profile{}, through_at(1)}, {sq, through_at(2)}},
         "loft: a profile has no sides"},
        {{{sq, through_at(0)}, {bow, through_at(1)}, {sq, through_at(2)}},
         "loft: the profile crosses itself"},
        {{{sq, through_at(0)}, {profile_circle(1.0), through_at(1)}, {sq, through_at(2)}},
         "loft: the profiles must have the same number of sides"},
    };
    // The empty profile also differs from the square in its number of sides, so its case shows
    // that the check for no sides comes first.
    for (const auto& [profiles, message] : cases) {
        EXPECT_EQ(error_text(loft_through(profiles, true)), message) << profiles.size();
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest
