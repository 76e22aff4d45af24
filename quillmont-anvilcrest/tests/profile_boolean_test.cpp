/*
 * Checks the intersection of two planar profiles, profile_common, and the two steps that can be
 * called on their own: cutting loops into pieces and chaining the kept pieces into new loops.
 * Small builders make the operands, region_area and total_area measure what comes back, and
 * expect_valid checks its shape, so a right area with badly formed loops still fails. Expected
 * values come from hand-derived areas, from exact error texts, and from a data file of areas that
 * is read when present. Where a result is dereferenced after a success check, that check is fatal,
 * because the value exists only on success.
 */
#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/loops.hpp"
#include "quillmont-anvilcrest/profile/profile_boolean.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/tests/random_profiles.hpp"

namespace quillmont::anvilcrest {
namespace {

using random_profiles::circle_at;

// The corners run counter-clockwise from (x0, y0), so the box has positive area and starts at its
// lower left corner.
Profile box_at(double x0, double y0, double size) {
    return profile_polygon({{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}});
}

// Both profiles come by value, so callers keep theirs unchanged. The hole keeps the direction it
// is given: the cases below pass counter-clockwise boxes as well as clockwise circles.
Profile holed(Profile p, Profile hole) {
    p.holes.push_back(std::move(hole));
    return p;
}

// The area of a region: outer loop minus holes, each loop sampled within the tolerance.
double region_area(const Profile& p, double sampling) {
    // The outer loop is copied without its holes, so this term is the boundary alone.
    double a = shoelace_area(sample_loop_within(Profile{p.segments, {}, p.start}, sampling));
    // Holes are added, not subtracted, because a clockwise loop has a negative shoelace area. A
    // hole running counter-clockwise would enlarge the sum.
    for (const Profile& h : p.holes) a += shoelace_area(sample_loop_within(h, sampling));
    return a;
}

double total_area(const std::vector<Profile>& ps, double sampling) {
    double a = 0.0;
    for (const Profile& p : ps) a += region_area(p, sampling);
    return a;
}

// Result loops are closed, do not cross, run counter-clockwise outside and clockwise inside,
// and every hole lies inside its boundary.
void expect_valid(const std::vector<Profile>& result, const std::string& label) {
    // An empty result passes without a single check, so callers must test the number of profiles
    // themselves.
    for (const Profile& p : result) {
        EXPECT_EQ(loop_end(p), p.start) << label;
        EXPECT_FALSE(find_profile_crossing(p)) << label;
        const auto outer = sample_loop(p, 24);
        EXPECT_GT(shoelace_area(outer), 0.0) << label;
        for (const Profile& h : p.holes) {
            EXPECT_EQ(loop_end(h), h.start) << label;
            EXPECT_LT(shoelace_area(sample_loop(h, 24)), 0.0) << label;
            // One point is enough: the crossing check above has already shown that the hole does
            // not cross the boundary, so it lies wholly on the side where its start lies.
            EXPECT_TRUE(point_in_polygon_even_odd(outer, h.start)) << label;
        }
    }
}

TEST(ProfileCommon, TableOfCases) {
    const double pi = kPi;
    Profile star = *profile_star(0, 0, 3, 1, 5, 0);
    struct Case {
        const char* name;
        Profile a, b;
        double area;        // expected common area (exact)
        std::size_t count;  // expected number of result profiles
    };
    // Two unit circles one radius apart: the lens 2 (pi/3 - sqrt(3)/4).
    const double lens = 2 * (pi / 3 - std::sqrt(3.0) / 4);
    // Areas are worked by hand. The frame case has a square over x 2 to 8 and y 4 to 10, which
    // loses the part of the hole over x 3 to 7 and y 4 to 7, so 36 - 12 = 24; the hole reaches its
    // lower edge and becomes a notch, not a hole. In the last case the 8 by 6 rectangle loses a 2
    // by 6 strip, leaving two 3 by 6 pieces.
    const Case cases[] = {
        {"two circles", circle_at({0, 0}, 1, true), circle_at({1, 0}, 1, true), lens, 1},
        {"identical squares", box_at(0, 0, 2), box_at(0, 0, 2), 4.0, 1},
        {"squares touching along an edge", box_at(0, 0, 2), box_at(2, 0, 2), 0.0, 0},
        {"squares sharing part of an edge", box_at(0, 0, 2), box_at(1, 0, 2), 2.0, 1},
        {"disjoint", box_at(0, 0, 1), box_at(5, 5, 1), 0.0, 0},
        {"loop inside another", box_at(0, 0, 10), box_at(2, 2, 3), 9.0, 1},
        {"loop inside another, reversed", reverse_loop(box_at(2, 2, 3)), box_at(0, 0, 10), 9.0, 1},
        {"slot and star", profile_slot(0, 0, 8, 0.5), star, std::nan(""), 1},
        {"frame and square across its hole", holed(box_at(0, 0, 10), box_at(3, 3, 4)),
         box_at(2, 4, 6), 6 * 6 - 4 * 3, 1},
        {"square with hole inside a square", box_at(-1, -1, 12),
         holed(box_at(0, 0, 10), circle_at({5, 5}, 2, false)), 100 - 4 * pi, 1},
        {"a hole cutting a square in two",
         holed(box_at(0, 0, 10), profile_polygon({{4, 1}, {6, 1}, {6, 9}, {4, 9}})),
         profile_polygon({{1, 2}, {9, 2}, {9, 8}, {1, 8}}), 36, 2},
    };
    for (const Case& c : cases) {
        const auto result = profile_common(c.a, c.b, 1e-7);
        ASSERT_TRUE(result) << c.name << ": " << kernel_error_display(result.error());
        EXPECT_EQ(result->size(), c.count) << c.name;
        // NaN marks a case without a closed-form area; its count and validity are still checked.
        if (!std::isnan(c.area)) {
            EXPECT_NEAR(total_area(*result, 1e-6), c.area, 1e-4) << c.name;
        }
        expect_valid(*result, c.name);
    }
    // A region with a hole, and an island inside that hole: the island comes after.
    const Profile ring = holed(circle_at({0, 0}, 5, true), circle_at({0, 0}, 3, false));
    // The square reaches 6 on each side and covers the whole ring of radius 5. Its own hole, with
    // corners about 1.41 from the centre, falls inside the ring's empty middle of radius 3 and
    // takes nothing away, so the ring comes back with its one hole.
    auto nested = profile_common(ring, holed(box_at(-6, -6, 12), box_at(-1, -1, 2)), 1e-7);
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->size(), 1u);
    EXPECT_EQ((*nested)[0].holes.size(), 1u);
}

TEST(ProfileCommon, Refusals) {
    const Profile sq = box_at(0, 0, 1);
    // NaN fails every ordered comparison, so it needs a case of its own beside zero, negative and
    // infinite values.
    for (double tol : {0.0, -1.0, double(INFINITY), double(NAN)})
        EXPECT_EQ(kernel_error_display(profile_common(sq, sq, tol).error()),
                  "profile_common: tolerance must be positive and finite");
    const Profile open{
        {LineSegment{{1, 0}}, LineSegment{{1, 1}}, LineSegment{{0, 0.5}}}, {}, {0, 0}};
    Profile open_short = open;
    // What remains ends at (1, 1) but starts at (0, 0).
    open_short.segments.pop_back();
    EXPECT_EQ(kernel_error_display(profile_common(open_short, sq, 1e-6).error()),
              "profile_common: profile a is open");
    // A profile with no segments is refused as open too, and the message names the operand by its
    // place in the call.
    EXPECT_EQ(kernel_error_display(profile_common(sq, Profile{}, 1e-6).error()),
              "profile_common: profile b is open");
    // The edges (0, 0) to (1, 1) and (1, 0) to (0, 1) cross at (0.5, 0.5).
    const Profile bow = profile_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    EXPECT_EQ(kernel_error_display(profile_common(bow, sq, 1e-6).error()),
              "profile_common: a: the profile crosses itself");
    const Profile big = circle_at({0, 0}, 1000, true);
    // The expected count is rebuilt from its parts: both half circles sampled at a tenth of the
    // tolerance, plus the square's four sides. A segment stores no start, so the second half is
    // given (-1000, 0), where the first one ends.
    const std::uint64_t n = segment_sample_count(big.segments[0], big.start, 1e-13) +
                            segment_sample_count(big.segments[1], {-1000, 0}, 1e-13) + 4;
    EXPECT_EQ(kernel_error_display(profile_common(big, sq, 1e-12).error()),
              "profile_common: tolerance 0.000000000001 is too fine for these profiles (" +
                  std::to_string(n) + " points to classify against)");
}

// Operands long enough to be worked side by side report as a serial run does: a's fault before
// b's, b's when a is sound; and a sound pair, long enough to be split and classified side by
// side too, meets in the lens of its circles.
TEST(ProfileCommon, LongOperandsSideBySide) {
    const auto ring = [](int n, Point2 c, bool crossed) {
        std::vector<Point2> points;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n;
            points.push_back({c.x + std::cos(a), c.y + std::sin(a)});
        }
        // Swapping two far points sends edges across the ring. With n = 3000, the edge from point
        // 9 to point 1500 crosses the one from point 10 to point 1501.
        if (crossed) std::swap(points[10], points[n / 2]);
        return profile_polygon(points);
    };
    const Profile good_a = ring(3000, {0, 0}, false), good_b = ring(3000, {0.5, 0}, false);
    const Profile bad_a = ring(3000, {0, 0}, true), bad_b = ring(3000, {0.5, 0}, true);
    // The first row has faults in both operands and must still name a, whichever check finishes
    // first.
    const struct {
        const Profile *a, *b;
        const char* message;
    } cases[] = {{&bad_a, &bad_b, "profile_common: a: the profile crosses itself"},
                 {&good_a, &bad_b, "profile_common: b: the profile crosses itself"},
                 {&bad_a, &good_b, "profile_common: a: the profile crosses itself"}};
    for (const auto& c : cases) {
        const auto result = profile_common(*c.a, *c.b, 1e-6);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(kernel_error_display(result.error()), c.message);
    }
    // So many sides keep the polygons close to true circles: each loses about 20.7 / n^2 of area,
    // some 1.3e-8 here, well under the 1e-6 allowed below. At 3,000 sides it would be about
    // 2.3e-6.
    const auto met = profile_common(ring(40000, {0, 0}, false), ring(40000, {0.5, 0}, false), 1e-6);
    ASSERT_TRUE(met);
    ASSERT_EQ(met->size(), 1u);
    expect_valid(*met, "long rings");
    // Unit circles d = 0.5 apart share 2 acos(d / 2) - (d / 2) sqrt(4 - d^2), about 2.152.
    const double lens = 2 * std::acos(0.25) - 0.25 * std::sqrt(3.75);
    EXPECT_NEAR(total_area(*met, 1e-6), lens, 1e-6);
}

TEST(ProfileCommon, Pieces) {
    // A split within a hair of a segment's end means the next segment's start.
    const Profile sq = box_at(0, 0, 1);
    // The splits are given out of order, segment 3 before segment 1. The first lies at the end of
    // the left side and counts as (0, 0); the second is halfway up the right side.
    const auto pieces = split_loops_into_pieces(sq, {{0, 3, 0.9999999999995}, {0, 1, 0.5}}, 1e-9);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].start, (Point2{0, 0}));
    EXPECT_EQ(pieces[1].start, (Point2{1, 0.5}));
    // The rest of the right side, the top and the left side.
    EXPECT_EQ(pieces[1].segments.size(), 3u);
    // Splitting a Bezier very near its start keeps the curve whole after a zero-length line.
    const Segment bez = BezierSegment2{{1, 1}, {2, 1}, {3, 0}};
    const auto [head, tail] = split_segment_at(bez, {0, 0}, 1e-17);
    EXPECT_EQ(std::get<LineSegment>(head).end, (Point2{0, 0}));
    EXPECT_EQ(tail, bez);
    const auto [h2, t2] = split_segment_at(bez, {0, 0}, 0.25);
    EXPECT_LT(distance(segment_end(h2, {0, 0}), segment_point(bez, {0, 0}, 0.25)), 1e-15);
    // The tail covers t from 0.25 to 1 of the whole curve, so its middle is 0.25 + 0.5 * 0.75 =
    // 0.625.
    EXPECT_LT(distance(segment_point(t2, segment_end(h2, {0, 0}), 0.5),
                       segment_point(bez, {0, 0}, 0.625)),
              1e-12);
}

TEST(ProfileCommon, ChainsTurnLeftAndDropFlatLoops) {
    const auto piece = [](Point2 a, Point2 b) { return LoopPiece{{LineSegment{b}}, 0, a, {}, {}}; };
    // Bottom, top, right and left sides are passed in that order, so they can only be joined by
    // matching end points.
    auto loops = chain_result_pieces({piece({0, 0}, {1, 0}), piece({1, 1}, {0, 1}),
                                      piece({1, 0}, {1, 1}), piece({0, 1}, {0, 0})},
                                     1e-9, "profile_common");
    ASSERT_TRUE(loops);
    ASSERT_EQ(loops->size(), 1u);
    EXPECT_EQ((*loops)[0].segments.size(), 4u);
    // Out and back along one line closes but encloses nothing; it is dropped without an error,
    // which leaves an empty list.
    loops =
        chain_result_pieces({piece({0, 0}, {1, 0}), piece({1, 0}, {0, 0})}, 1e-9, "profile_common");
    EXPECT_TRUE(loops->empty());
    EXPECT_EQ(kernel_error_display(
                  chain_result_pieces({piece({0, 0}, {1, 0})}, 1e-9, "profile_common").error()),
              "profile_common: a piece of the result could not be closed");
}

// Areas of the same 1,000 pairs from the independent polygon clipper, written by
// bench/profile_common_fixture.cpp (scripts/profile-common-fixture).
TEST(ProfileCommon, RandomPairsAgainstPolygonClipper) {
    const std::string path = std::string(QUILLMONT_TEST_DATA_DIR) + "/profile_common_clipper.txt";
    std::ifstream in(path);
    if (!in) GTEST_SKIP() << path << " is absent";
    std::string line;
    int compared = 0, crossing_operands = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int index = 0;
        double area = 0, perimeter = 0;
        fields >> index >> area >> perimeter;
        // The index from the file selects the pair, so each area is compared with the operands it
        // belongs to.
        const auto pair = random_profiles::random_pair(index);
        const auto result = profile_common(pair.a, pair.b, random_profiles::kTolerance);
        // Only a crossing operand is excused; another kind of error fails at the assertion below.
        if (!result && std::holds_alternative<KernelError::Crossing>(result.error().kind)) {
            ++crossing_operands;  // a spline that loops over its own hole
            continue;
        }
        ASSERT_TRUE(result) << "pair " << index << ": " << kernel_error_display(result.error());
        const double ours = total_area(*result, random_profiles::kSampling);
        // Chords stray from a curve by at most the sampling distance, so the area can be off by
        // about that distance times the perimeter. The 1e-9 leaves room for rounding.
        EXPECT_LE(std::fabs(ours - area), random_profiles::kSampling * perimeter + 1e-9)
            << "pair " << index << ": ours " << ours << ", clipper " << area;
        expect_valid(*result, "pair " + std::to_string(index));
        ++compared;
    }
    // Together these stop a short file, or too many refused pairs, from passing unnoticed.
    EXPECT_GE(compared, random_profiles::kPairs - 20);
    EXPECT_LE(crossing_operands, 20);
}

}  // namespace
}  // namespace quillmont::anvilcrest
