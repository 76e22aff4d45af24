/*
 * Covers building, sampling, checking and editing of profiles: area and crossing checks, shapes
 * and splines, reversing, closing, chaining and nesting loops, corner rounding, trimming, and
 * conic pieces. Most tests build a small profile with round coordinates, run one operation, and
 * compare segment counts, end points or areas that can be worked out by hand. Refusals go into
 * tables of inputs and exact messages, so changing an error text or the order of the checks breaks
 * a row here. Those rows read error() straight away and so depend on the call being refused.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/conic_pieces.hpp"
#include "quillmont-anvilcrest/profile/corner_round.hpp"
#include "quillmont-anvilcrest/profile/crossing.hpp"
#include "quillmont-anvilcrest/profile/loops.hpp"
#include "quillmont-anvilcrest/profile/profile.hpp"
#include "quillmont-anvilcrest/profile/profile_check.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/profile/sketch_trim.hpp"

namespace quillmont::anvilcrest {
namespace {

std::string error_text(const KernelError& e) {
    return kernel_error_display(e);
}

// The loop runs counter-clockwise and starts at (x0, y0). The loop tests use that start to tell
// which square ended up where.
Profile square(double x0, double y0, double size) {
    return profile_polygon({{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}});
}

TEST(ProfileArea, LoopsThatSampleToFewerThanThreePointsAreRefusedOuterFirst) {
    constexpr std::string_view outer = "extrude: the profile encloses no area";
    constexpr std::string_view hole = "extrude: a hole in the profile encloses no area";
    Profile good = square(0, 0, 4);
    good.holes.push_back(square(1, 1, 1));
    // This circle sits around the corner (0, 0) and reaches outside the square. It passes because
    // only the area is checked here, not where a hole lies.
    good.holes.push_back(profile_circle(0.5));
    EXPECT_TRUE(check_profile_area(good, outer, hole));
    // A single circle segment samples to 24 points: it encloses area.
    EXPECT_TRUE(check_profile_area(profile_circle(2), outer, hole));

    // Two points make a line out and back, which samples to fewer than the three points an area
    // needs.
    const Profile flat = profile_polygon({{0, 0}, {3, 0}});
    Profile flat_hole = square(0, 0, 4);
    flat_hole.holes.push_back(square(1, 1, 1));
    // The flat hole comes second, after a sound one, so the check must look past the first hole.
    flat_hole.holes.push_back(flat);
    // Both the boundary and its hole are flat; the expected text is the outer one, which fixes the
    // order of the checks.
    Profile both = flat;
    both.holes.push_back(flat);
    const struct {
        const Profile* profile;
        std::string_view text;
    } refused[] = {{&flat, outer}, {&flat_hole, hole}, {&both, outer}};
    for (const auto& c : refused) {
        const auto r = check_profile_area(*c.profile, outer, hole);
        ASSERT_FALSE(r);
        // The kind is checked as well as the text, since callers can branch on it.
        EXPECT_TRUE(std::holds_alternative<KernelError::DegenerateProfile>(r.error().kind));
        EXPECT_EQ(error_text(r.error()), c.text);
    }
}

TEST(ProfileSampling, RectangleAndCircleSamples) {
    // A straight segment gives one point whatever the count, so 24 still yields just the four
    // corners.
    const auto rect = sample_loop(profile_rect(2, 1), 24);
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_EQ(rect[0], (Point2{-1, -0.5}));
    EXPECT_EQ(rect[2], (Point2{1, 0.5}));
    // Two half circles of 24 steps each give 48 points: the start is included and the closing
    // point is not repeated.
    const auto circle = sample_loop(profile_circle(3), 24);
    ASSERT_EQ(circle.size(), 48u);
    EXPECT_EQ(circle[0], (Point2{3, 0}));
    for (const Point2& p : circle) EXPECT_NEAR(length(p), 3.0, 1e-12);
    // The samples form a 48-sided polygon made of triangles with two sides of 3 and an angle of 2
    // pi / 48. It comes to about 28.19, a little under the circle's 28.27.
    EXPECT_NEAR(shoelace_area(circle), 48 * 0.5 * 9 * std::sin(2 * kPi / 48), 1e-9);
    // n = 0 still gives each curved segment its end.
    EXPECT_EQ(sample_loop(profile_circle(1), 0).size(), 2u);
    // With no segments the start is the only sample.
    EXPECT_EQ(sample_loop(Profile{{}, {}, {5, 6}}, 24), (std::vector<Point2>{{5, 6}}));
}

TEST(ProfileSampling, FullTurnArcAndCounts) {
    // An arc ending at its start is a full turn, in its own direction.
    const Profile turn{{ArcSegment{{1, 0}, {0, 0}, 0}}, {}, {1, 0}};
    // Quarter turns give (1, 0), (0, -1), (-1, 0) and (0, 1). The return to (1, 0) is left out, as
    // for other closed loops.
    const auto pts = sample_loop(turn, 4);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_NEAR(pts[1].y, -1.0, 1e-12);  // clockwise: down first
    // A half circle of radius 1, used for the counts below. At a tolerance of 1e-3 the step is
    // about 0.0894, and pi / 0.0894 is about 35.1, so 36 steps are needed.
    const Segment half = ArcSegment{{-1, 0}, {0, 0}, 1};
    // A half circle rises only 1 above its chord, less than the tolerance of 2, so a single step
    // will do.
    EXPECT_EQ(segment_sample_count(half, {1, 0}, 2.0), 1u);
    // A line is its own chord, so even a tolerance of zero asks for one step.
    EXPECT_EQ(segment_sample_count(LineSegment{{9, 9}}, {0, 0}, 0.0), 1u);
    // A sagitta of 1e-3 on radius 1: step 2 acos(1 - 1e-3).
    EXPECT_EQ(segment_sample_count(half, {1, 0}, 1e-3),
              static_cast<std::uint64_t>(std::ceil(kPi / (2 * std::acos(1 - 1e-3)))));
    // Tolerance at or below zero counts as 1e-12, and huge counts saturate instead of wrapping.
    EXPECT_GT(segment_sample_count(half, {1, 0}, -1.0), 1000000u);
}

TEST(ProfileSampling, WithinToleranceMeetsTheCurve) {
    // The slot is 10 long with end radius 1, so its straight sides run from x = -4 to 4.
    const Profile slot = profile_slot(0, 0, 10, 1);
    const auto pts = sample_loop_within(slot, 1e-4);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The index wraps round so that the closing chord, from the last point to the first, is
        // tested too.
        const Point2 a = pts[i], b = pts[(i + 1) % pts.size()];
        const Point2 m = (a + b) * 0.5;
        // The chord's midpoint is inside the slot by at most the tolerance.
        const double cx = std::fmax(std::fabs(m.x) - 4, 0.0);
        // The distance from the slot's centre line, which is exactly 1 on the true boundary. 1 - d
        // is then how far the chord cuts inside: zero on the straight sides, largest on the round
        // ends.
        const double d = std::sqrt(cx * cx + m.y * m.y);
        EXPECT_LE(1.0 - d, 1e-4 + 1e-12);
    }
}

TEST(ProfileSampling, PolylineLoopClosing) {
    // Three points gain a closing line. When the last point already repeats the first, no extra
    // line of zero length is added, so the count is again three. Two points stay a single open
    // line, and no points give no segments.
    EXPECT_EQ(polyline_loop({{0, 0}, {1, 0}, {1, 1}}).segments.size(), 3u);
    EXPECT_EQ(polyline_loop({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).segments.size(), 3u);
    EXPECT_EQ(polyline_loop({{0, 0}, {1, 0}}).segments.size(), 1u);
    EXPECT_TRUE(polyline_loop({}).segments.empty());
}

TEST(ProfileSampling, UnevaluableFreeFormDegrades) {
    // The start and two points make three poles, and six knots fit degree 2, but there are only
    // two weights for the three poles.
    FreeFormSegment bad{{{1, 1}, {2, 0}}, {0, 0, 0, 1, 1, 1}, std::vector<double>{1, 1}, 2};
    const Profile p{{bad}, {}, {0, 0}};
    EXPECT_TRUE(find_unevaluable_segment(p.segments, p.start));
    // Sampling does not fail on such a segment: it gives two points, as a straight line would. A
    // caller that must refuse it has to ask find_unevaluable_segment first.
    EXPECT_EQ(sample_loop(p, 24).size(), 2u);
    // Placing also falls back to one curve, whose fourth pole is the segment's end point.
    const auto placed = place_segment_curve(bad, {0, 0}, Frame{});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].poles[3], (Vec3{2, 0, 0}));
}

TEST(ProfileSampling, PolylinesAndCurves) {
    Profile outer = profile_rect(10, 10);
    Profile inner = reverse_loop(profile_circle(2));
    Profile inner_inner = profile_circle(1);
    // A hole inside a hole, to show how deep each conversion goes.
    inner.holes.push_back(inner_inner);
    outer.holes.push_back(inner);
    // All three levels become curves, whereas the polylines below stop after the first level of
    // holes.
    EXPECT_EQ(profile_to_curves(outer).size(), 3u);
    const auto lines = profile_polylines(outer, 1e-3);
    ASSERT_EQ(lines.size(), 2u);  // one level of holes
    EXPECT_EQ(lines[0].closed, 1);
    // A closed polyline repeats its first point at the end, unlike the output of sample_loop.
    EXPECT_EQ(lines[0].points.back(), lines[0].points.front());
    const Profile open{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    const auto open_lines = loop_polylines(open, 4);
    EXPECT_EQ(open_lines[0].closed, 0);
    EXPECT_EQ(open_lines[0].points.size(), 3u);
}

TEST(ProfileBuilders, ShapesAndRefusals) {
    const Profile slot = profile_slot(0, 0, 10, 1);
    // The length of 10 includes the round ends, so the straight part starts 1 in from x = -5, at
    // the bottom.
    EXPECT_EQ(slot.start, (Point2{-4, -1}));
    ASSERT_EQ(slot.segments.size(), 4u);
    // The vertices lie at 0, 90, 180 and 270 degrees, so the second one is at the top.
    const auto quad = sample_loop(profile_regular_polygon(0, 0, 1, 4, 0), 1);
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_NEAR(quad[1].y, 1.0, 1e-15);
    // Fewer than three sides cannot close a polygon, so a request for one is raised to three and
    // not refused.
    EXPECT_EQ(profile_regular_polygon(0, 0, 1, 1, 0).segments.size(), 3u);
    const auto star = profile_star(0, 0, 2, 1, 5, 0);
    ASSERT_TRUE(star);
    // Outer and inner corners alternate, which gives two segments for each of the five tips.
    EXPECT_EQ(star->segments.size(), 10u);
    EXPECT_GT(shoelace_area(sample_loop(*star, 1)), 0.0);
    // Equal radii are refused too: the inner one must be strictly smaller.
    EXPECT_EQ(error_text(profile_star(0, 0, 1, 1, 5, 0).error()),
              "star: the inner radius must be under the outer");
    EXPECT_EQ(error_text(profile_star(0, 0, 2, 0, 5, 0).error()),
              "star: the inner radius must be positive and finite");
    EXPECT_EQ(error_text(profile_star(0, NAN, 2, 1, 5, 0).error()),
              "star: the centre, the outer radius and the angle must be finite");
}

TEST(ProfileBuilders, Splines) {
    const std::vector<Point2> four{{0, 0}, {1, 1}, {2, 1}, {3, 0}};
    auto open4 = profile_spline(four, 3, std::nullopt, false);
    ASSERT_TRUE(open4);
    // Four poles at degree 3 need 4 + 3 + 1 = 8 knots. The four repeated at each end use them all,
    // so there is no inner knot.
    EXPECT_EQ(std::get<FreeFormSegment>(open4->segments[0]).knots,
              (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    auto open5 = profile_spline({{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 2}}, 3, std::nullopt, false);
    // Five poles need nine knots, which leaves one inner knot, in the middle at 0.5.
    EXPECT_EQ(std::get<FreeFormSegment>(open5->segments[0]).knots,
              (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
    auto line = profile_spline({{0, 0}, {1, 1}}, 3, std::nullopt, false);
    // Two points cannot carry degree 3, so the degree is lowered to 1 and the spline is a straight
    // line.
    EXPECT_EQ(std::get<FreeFormSegment>(line->segments[0]).degree, 1u);
    auto closed = profile_spline({{0, 0}, {2, 0}, {1, 2}}, 5, std::nullopt, true);
    ASSERT_TRUE(closed);
    const auto& f = std::get<FreeFormSegment>(closed->segments[0]);
    // Degree 5 was asked for, but with three points in a closed spline it is lowered to 3.
    EXPECT_EQ(f.degree, 3u);
    EXPECT_FALSE(f.weights);
    // The last pole must come back to the start, or the spline would leave a gap where it closes.
    EXPECT_LT(distance(f.points.back(), closed->start), 1e-12);
    EXPECT_FALSE(find_unevaluable_segment(closed->segments, closed->start));
    auto weighted = profile_spline({{0, 0}, {2, 0}, {1, 2}}, 2, std::vector<double>{1, 2, 1}, true);
    EXPECT_TRUE(std::get<FreeFormSegment>(weighted->segments[0]).weights);

    struct Case {
        std::vector<Point2> points;
        std::uint64_t degree;
        std::optional<std::vector<double>> weights;
        bool closed;
        const char* message;
    };
    // Each row is refused for one reason. The weights with -0.0 are four in number, so they pass
    // the count rule and reach the sign rule, where negative zero is not positive.
    const Case cases[] = {
        {four, 0, std::nullopt, false, "spline: the degree must be at least 1"},
        {{{0, 0}}, 2, std::nullopt, false, "spline: a spline needs at least two points"},
        {{{0, 0}, {1, 0}},
         2,
         std::nullopt,
         true,
         "spline: a closed spline needs at least three points"},
        {{{0, 0}, {INFINITY, 0}}, 2, std::nullopt, false, "spline: every point must be finite"},
        {four, 2, std::vector<double>{1, 1}, false, "spline: one weight per point, or none"},
        {four, 2, std::vector<double>{1, -0.0, 1, 1}, false,
         "spline: every weight must be positive and finite"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text(profile_spline(c.points, c.degree, c.weights, c.closed).error()),
                  c.message);
}

TEST(ProfileCrossingTest, Cases) {
    // The given list replaces whatever holes p had; p is a copy, so the caller's profile is
    // untouched.
    const auto with_holes = [](Profile p, std::vector<Profile> holes) {
        p.holes = std::move(holes);
        return p;
    };
    EXPECT_FALSE(find_profile_crossing(with_holes(square(0, 0, 10), {square(2, 2, 3)})));
    const Profile bow = profile_polygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    auto c = find_profile_crossing(bow);
    ASSERT_TRUE(c);
    EXPECT_EQ(profile_crossing_display(*c), "the profile crosses itself");
    // Hole 0 spans 1 to 2 and is fine. Hole 1 spans 8 to 12 and passes the boundary at 10; holes
    // are numbered from zero.
    c = find_profile_crossing(with_holes(square(0, 0, 10), {square(1, 1, 1), square(8, 8, 4)}));
    ASSERT_TRUE(c);
    EXPECT_EQ(profile_crossing_display(*c), "hole 1 crosses the boundary");
    // The holes span 1 to 4 and 2 to 5, both inside the boundary but over each other.
    c = find_profile_crossing(with_holes(square(0, 0, 10), {square(1, 1, 3), square(2, 2, 3)}));
    ASSERT_TRUE(c);
    EXPECT_EQ(profile_crossing_display(*c), "holes 0 and 1 cross");
    // A hole whose edge lies on the boundary's edge touches it.
    c = find_profile_crossing(with_holes(square(0, 0, 10), {square(0, 2, 3)}));
    ASSERT_TRUE(c);
    EXPECT_EQ(profile_crossing_display(*c), "hole 0 crosses the boundary");
    // A repeated closing point is cleaned away, not a crossing.
    EXPECT_FALSE(find_profile_crossing(profile_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1e-20}})));
    EXPECT_FALSE(find_profile_crossing(profile_circle(1)));
    // A point at infinity produces no crossing, so an empty answer from this function does not
    // prove that the points are finite.
    EXPECT_FALSE(find_profile_crossing(profile_polygon({{0, 0}, {INFINITY, 0}, {0, 1}, {1, -1}})));
    // This wrapper turns a crossing into an error and puts the calling operation's name in front
    // of the text.
    const auto err = check_profile_crossing(bow, "loft");
    ASSERT_FALSE(err);
    EXPECT_EQ(error_text(err.error()), "loft: the profile crosses itself");
}

TEST(ProfileCrossingTest, SegmentsTouch) {
    EXPECT_TRUE(segments_touch({0, 0}, {2, 2}, {0, 2}, {2, 0}, 1e-12));
    // The segments lie on one line but leave a gap from x = 1 to 2, so being collinear is not
    // enough.
    EXPECT_FALSE(segments_touch({0, 0}, {1, 0}, {2, 0}, {3, 0}, 1e-12));
    EXPECT_TRUE(segments_touch({0, 0}, {1, 0}, {1, 0}, {3, 0}, 1e-12));  // collinear, end to end
    EXPECT_TRUE(segments_touch({0, 0}, {2, 0}, {1, 0}, {1, 5}, 1e-12));  // T junction
    // The second segment stops 1e-9 above the first, which is more than the tolerance of 1e-12.
    EXPECT_FALSE(segments_touch({0, 0}, {2, 0}, {1, 1e-9}, {1, 5}, 1e-12));
}

TEST(ProfileLoops, ReverseAndClose) {
    const Profile slot = profile_slot(0, 0, 10, 1);
    const Profile back = reverse_loop(slot);
    EXPECT_EQ(back.start, loop_end(slot));
    EXPECT_LT(shoelace_area(sample_loop(back, 24)), 0.0);
    // Reversing twice must give back exactly the same profile, with no rounding drift.
    EXPECT_EQ(reverse_loop(back), slot);
    const auto spline =
        profile_spline({{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 2}}, 3, std::nullopt, false);
    // An open curve shows the change of start: the reversed one begins at the old end, (4, 2).
    const Profile rs = reverse_loop(*spline);
    EXPECT_EQ(rs.start, (Point2{4, 2}));
    for (double t : {0.1, 0.37, 0.8}) {
        const Point2 a = segment_point(spline->segments[0], spline->start, t);
        // The point at t now sits at 1 - t; for example 0.37 matches 0.63.
        const Point2 b = segment_point(rs.segments[0], rs.start, 1.0 - t);
        EXPECT_LT(distance(a, b), 1e-12);
    }
    // The last line ends about 1.4e-10 from the start. Within the default tolerance that end is
    // moved onto (0, 0) and no fourth segment is added.
    const Profile near{
        {LineSegment{{1, 0}}, LineSegment{{1, 1}}, LineSegment{{1e-10, 1e-10}}}, {}, {0, 0}};
    EXPECT_EQ(profile_close_loop(near).segments.size(), 3u);
    EXPECT_EQ(loop_end(profile_close_loop(near)), (Point2{0, 0}));
    const Profile far{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    // The gap from (1, 1) to (0, 0) is about 1.41, too wide to snap, so a closing line is added.
    // With a tolerance of 2 in the next check the gap counts as closed and the count stays at two.
    EXPECT_EQ(profile_close_loop(far).segments.size(), 3u);
    EXPECT_EQ(close_loop(far, 2.0).segments.size(), 2u);
}

TEST(ProfileLoops, Chain) {
    const Profile a{{LineSegment{{1, 0}}}, {}, {0, 0}};
    const Profile b{{LineSegment{{1, 1}}}, {}, {1, 1e-7}};  // meets a's end
    const Profile c{{LineSegment{{1, 1}}}, {}, {0, 1}};     // reversed
    const Profile d{{LineSegment{{0, 1}}}, {}, {0, 1e-7}};  // meets the chain's start
    // The pieces come out of order. The path found is (0, 0), (1, 0), (1, 1), (0, 1) and back, so
    // c and d must both be turned round.
    auto chain = profile_chain({a, c, b, d}, 1e-6);
    ASSERT_TRUE(chain);
    // The ends differ by up to 1e-7 in the input, yet the finished chain closes exactly.
    EXPECT_EQ(loop_end(*chain), chain->start);
    EXPECT_GT(shoelace_area(sample_loop(*chain, 1)), 0.0);
    struct Case {
        std::vector<Profile> pieces;
        double tolerance;
        const char* message;
    };
    // Piece numbers in the messages are places in the given list, from zero. In the row with a
    // hole, b does meet a, so the hole alone is the reason for refusal.
    const Case cases[] = {
        {{}, 1.0, "chain: no pieces"},
        {{a}, 0.0, "chain: the tolerance must be positive and finite"},
        {{a, Profile{}}, 1e-6, "chain: piece 1 has no segments"},
        {{a, profile_with_hole(b, a)},
         1e-6,
         "chain: piece 1 has holes -- a chain is one line of segments"},
        {{square(0, 0, 1)},
         1e-6,
         "chain: piece 0 is closed on its own -- there is nothing to join it to"},
        {{a, Profile{{LineSegment{{9, 9}}}, {}, {5, 5}}},
         1e-6,
         "chain: piece 1 does not meet the others"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(error_text(profile_chain(k.pieces, k.tolerance).error()), k.message);
}

TEST(ProfileLoops, FromLoops) {
    // The outer loop is the one that contains the others, wherever it stands in the list. The
    // other loops become holes in the order given.
    const auto result = profile_from_loops({square(2, 2, 2), square(0, 0, 10), square(5, 5, 1)});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->start, (Point2{0, 0}));
    ASSERT_EQ(result->holes.size(), 2u);
    EXPECT_EQ(result->holes[0].start, (Point2{2, 2}));
    struct Case {
        std::vector<Profile> loops;
        const char* message;
    };
    const Profile open{{LineSegment{{1, 0}}, LineSegment{{1, 1}}}, {}, {0, 0}};
    // Messages keep the numbers of the input list even after the outer loop has been picked. With
    // the 10-wide square at place 1, its two crossing holes are still named 0 and 2. In the last
    // row loop 2, from 2 to 3, lies inside loop 1, from 1 to 6.
    const Case cases[] = {
        {{}, "from_loops: no loops"},
        {{square(0, 0, 1), Profile{}}, "from_loops: loop 1 has no segments"},
        {{profile_with_hole(square(0, 0, 9), square(1, 1, 1))},
         "from_loops: loop 0 has holes -- give each loop on its own"},
        {{open}, "from_loops: loop 0 is open -- it does not come back to its start"},
        {{profile_polygon({{0, 0}, {1, 0}, {2, 0}})}, "from_loops: loop 0 encloses no area"},
        {{square(0, 0, 10), square(8, 8, 4)}, "from_loops: loop 1 crosses loop 0"},
        {{square(1, 1, 3), square(0, 0, 10), square(2, 2, 3)}, "from_loops: loops 0 and 2 cross"},
        {{square(0, 0, 10), square(20, 20, 1)}, "from_loops: loop 1 lies outside loop 0"},
        {{square(0, 0, 10), square(1, 1, 5), square(2, 2, 1)},
         "from_loops: loop 2 lies inside loop 1 -- a loop inside a hole is not supported"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(error_text(profile_from_loops(k.loops).error()), k.message);
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

TEST(ProfileRound, SquaresAndRefusals) {
    const Profile sq = profile_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const auto all = profile_round(sq, 1, std::nullopt, false);
    ASSERT_TRUE(all);
    // Four shortened sides and four arcs.
    EXPECT_EQ(all->segments.size(), 8u);
    // Rounding the corner at (0, 0) cuts the first side back by the radius, so the loop now starts
    // at (1, 0).
    EXPECT_LT(distance(all->start, {1, 0}), 1e-15);
    EXPECT_EQ(loop_end(*all), all->start);
    EXPECT_EQ(std::get<ArcSegment>(all->segments[1]).ccw, 1);
    // Each corner of radius 1 loses 1 - pi / 4, so the four together lose 4 - pi and leave about
    // 99.14.
    EXPECT_NEAR(shoelace_area(sample_loop(*all, 256)), 100 - (4 - kPi), 1e-4);
    // Corner i lies at the end of segment i, so corner 0 is (10, 0). The start at (0, 0) is corner
    // 3 and stays sharp.
    const auto one = profile_round(sq, 1, std::vector<std::size_t>{0}, false);
    EXPECT_EQ(one->segments.size(), 5u);
    EXPECT_EQ(one->start, (Point2{0, 0}));
    // An empty list rounds nothing.
    EXPECT_EQ(profile_round(sq, 1, std::vector<std::size_t>{}, false)->segments.size(), 4u);
    // An open chain keeps its ends; its straight corner stays sharp without a list.
    const Profile straight{{LineSegment{{1, 0}}, LineSegment{{2, 0}}}, {}, {0, 0}};
    EXPECT_EQ(profile_round(straight, 0.1, std::nullopt, true)->segments.size(), 2u);

    Profile framed = sq;
    // A hole only 1 wide: the radius that suits the boundary needs 1 + 1 along each of its sides.
    framed.holes.push_back(profile_polygon({{4, 4}, {4, 5}, {5, 5}, {5, 4}}));
    // The right end is a half circle about (2, 1). Corners 0 and 1 touch the arc; corners 2 and 3,
    // at (0, 2) and (0, 0), lie between straight lines.
    const Profile with_arc{{LineSegment{{2, 0}}, ArcSegment{{2, 2}, {2, 1}, 1}, LineSegment{{0, 2}},
                            LineSegment{{0, 0}}},
                           {},
                           {0, 0}};
    const Profile single{{LineSegment{{1, 0}}}, {}, {0, 0}};
    struct Case {
        Profile profile;
        double radius;
        std::optional<std::vector<std::size_t>> corners;
        bool open;
        const char* message;
    };
    // The second row breaks two rules, and its message shows that the radius is checked before the
    // segments. A radius of 6 fits each corner alone, but two of them need 12 along a side of 10,
    // so the side is named. A radius of 20 exceeds the side by itself, so the corner is named.
    // Errors inside a hole carry its number in front.
    const Case cases[] = {
        {sq, 0, std::nullopt, false, "round: the radius must be positive and finite"},
        {Profile{}, -1, std::nullopt, false, "round: the radius must be positive and finite"},
        {Profile{}, 1, std::nullopt, false, "round: the profile has no segments"},
        {sq, 6, std::nullopt, false, "round: the radius 6 does not fit along segment 0"},
        {sq, 1, std::vector<std::size_t>{4}, false,
         "round: no corner 4 -- the profile has 4 (0 to 3)"},
        {single, 1, std::vector<std::size_t>{0}, true, "round: no corner 0 -- the profile has 0"},
        {with_arc, 0.5, std::vector<std::size_t>{0}, false,
         "round: corner 0 is not between two straight segments"},
        {straight, 0.1, std::vector<std::size_t>{0}, true,
         "round: corner 0 runs straight on -- there is nothing to round"},
        {framed, 1, std::nullopt, false,
         "round: hole 0: the radius 1 does not fit along segment 0"},
        {sq, 20, std::nullopt, false, "round: the radius 20 does not fit corner 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            kernel_error_display(profile_round(c.profile, c.radius, c.corners, c.open).error()),
            c.message);
    // Corners beside an arc stay sharp without a list; the others are rounded.
    const auto around_arc = profile_round(with_arc, 0.5, std::nullopt, false);
    ASSERT_TRUE(around_arc);
    // The four original segments plus an arc at each of corners 2 and 3. An explicit list naming
    // an arc corner is refused instead, as in the table.
    EXPECT_EQ(around_arc->segments.size(), 6u);
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

// Joins the points with lines and adds no closing one, so n points give n - 1 segments. At least
// one point is needed, because the first becomes the start.
Profile chain_of(std::vector<Point2> pts) {
    Profile p{{}, {}, pts.front()};
    for (std::size_t i = 1; i < pts.size(); ++i) p.segments.push_back(LineSegment{pts[i]});
    return p;
}

TEST(ProfileTrim, PiecesAndChains) {
    const Profile sq = profile_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The cutter crosses the bottom side at (5, 0) and the top side at (5, 10).
    const Profile vertical = chain_of({{5, -1}, {5, 11}});
    auto pieces = profile_pieces(sq, {vertical}, 1e-9);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_EQ((*pieces)[0].start, (Point2{5, 0}));
    EXPECT_EQ(loop_end((*pieces)[0]), (Point2{5, 10}));
    // On a closed loop two cuts make two pieces, not three. This one runs over the original start
    // at (0, 0) and ends at the first cut.
    EXPECT_EQ((*pieces)[1].start, (Point2{5, 10}));
    EXPECT_EQ(loop_end((*pieces)[1]), (Point2{5, 0}));
    auto trimmed = profile_trim_chain(sq, {vertical}, 0, 1e-9);
    // Dropping piece 0 leaves one chain, and it equals the other piece exactly.
    ASSERT_EQ(trimmed->size(), 1u);
    EXPECT_EQ((*trimmed)[0], (*pieces)[1]);
    // The diagonal through a corner at the start: no wrap, two pieces.
    pieces = profile_pieces(sq, {chain_of({{-1, -1}, {11, 11}})}, 1e-9);
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_EQ((*pieces)[0].start, (Point2{0, 0}));
    EXPECT_EQ(loop_end((*pieces)[0]), (Point2{10, 10}));
    // An open chain cut twice: three pieces; removing the middle leaves two chains.
    const Profile ell = chain_of({{0, 0}, {10, 0}, {10, 10}});
    // The cutters meet the chain at (5, 0) and (10, 5). An open chain has no wrap-around, so two
    // cuts give three pieces.
    const std::vector<Profile> cutters{chain_of({{5, -1}, {5, 1}}), chain_of({{9, 5}, {11, 5}})};
    EXPECT_EQ(profile_pieces(ell, cutters, 1e-9)->size(), 3u);
    trimmed = profile_trim_chain(ell, cutters, 1, 1e-9);
    ASSERT_EQ(trimmed->size(), 2u);
    EXPECT_EQ(loop_end((*trimmed)[0]), (Point2{5, 0}));
    EXPECT_EQ((*trimmed)[1].start, (Point2{10, 5}));
    // No cutters: one piece, the loop; trimming it leaves nothing.
    pieces = profile_pieces(sq, {}, 1e-9);
    ASSERT_EQ(pieces->size(), 1u);
    EXPECT_EQ((*pieces)[0], sq);
    // The one piece is number 0, so removing it is valid and gives an empty list, not an error.
    EXPECT_TRUE(profile_trim_chain(sq, {}, 0, 1e-9)->empty());
    // The pieces are numbered 0 and 1, so 2 is just past the end.
    EXPECT_EQ(kernel_error_display(profile_trim_chain(sq, {vertical}, 2, 1e-9).error()),
              "trim: no piece 2 to remove, the curve has 2");
    EXPECT_EQ(kernel_error_display(profile_pieces(Profile{}, {}, 1e-9).error()),
              "trim: the curve has no segments");
    // A Bezier cut in the middle gives Beziers; a rational conic gives weighted free forms.
    const Profile bez{{BezierSegment2{{1, 2}, {2, 2}, {3, 0}}}, {}, {0, 0}};
    // On this curve x = 3t, so the cutter at x = 1.5 meets it at t = 0.5.
    pieces = profile_pieces(bez, {chain_of({{1.5, -1}, {1.5, 3}})}, 1e-9);
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_TRUE(std::holds_alternative<BezierSegment2>((*pieces)[0].segments[0]));
    // The result pairs the start of the piece with its segment, since a segment does not store
    // where it begins. Here it covers t from 0.25 to 0.75.
    const auto conic = segment_piece(ConicSegment{{1, 1}, {2, 0}, 2.0}, {0, 0}, 0.25, 0.75);
    ASSERT_TRUE(conic);
    EXPECT_TRUE(std::get<FreeFormSegment>(conic->second).weights);
    // With weight 1 the conic is a plain parabola, which needs no weights.
    const auto plain = segment_piece(ConicSegment{{1, 1}, {2, 0}, 1.0}, {0, 0}, 0.25, 0.75);
    EXPECT_FALSE(std::get<FreeFormSegment>(plain->second).weights);
    EXPECT_LT(
        distance(conic->first, segment_point(ConicSegment{{1, 1}, {2, 0}, 2.0}, {0, 0}, 0.25)),
        1e-12);
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

// Compares by distance, so both coordinates share one bound of 1e-9. On failure only the computed
// point a is printed.
void expect_near(const Point2& a, const Point2& b) {
    EXPECT_LT(distance(a, b), 1e-9) << a.x << "," << a.y;
}

TEST(ConicPieces, ParabolasAndRefusals) {
    // This is y = x^2 / 4 between x = -2 and 2, which starts and ends at height 1. The tangents
    // there have slopes -1 and 1 and meet at (0, -1), the control point. The start is returned
    // beside the segment.
    const auto p = parabola({0, 0}, {0, 1}, 1, -2, 2);
    ASSERT_TRUE(p);
    expect_near(p->first, {-2, 1});
    expect_near(p->second.control, {0, -1});
    expect_near(p->second.end, {2, 1});
    EXPECT_EQ(p->second.weight, 1.0);
    // The same parabola over a wider chord: at x = 4 the height is 16 / 4 = 4 and the slope 2, so
    // the tangents meet at 4 - 2 * 4 = -4.
    const auto by_focus = parabola_by_focus({-4, 4}, {4, 4}, {0, 1});
    ASSERT_TRUE(by_focus);
    expect_near(by_focus->control, {0, -4});
    expect_near(by_focus->end, {4, 4});
    // Giving the vertex instead of the focus must lead to the same arc as the first case.
    const auto by_vertex = parabola_by_vertex({-2, 1}, {2, 1}, {0, 0});
    ASSERT_TRUE(by_vertex);
    expect_near(by_vertex->control, {0, -1});
    expect_near(by_vertex->end, {2, 1});
    const auto c = conic_to({0, 0}, {1, 1}, {2, 0}, 0.5);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->weight, 0.5);
    // The lambda is generic because these builders return different result types, all with an
    // error().
    const auto msg = [](const auto& r) { return kernel_error_display(r.error()); };
    EXPECT_EQ(msg(conic_to({0, 0}, {1, 1}, {2, 0}, 0)),
              "conic_to: the weight must be positive and finite");
    EXPECT_EQ(msg(conic_to({0, 0}, {1, 1}, {0, 0}, 1)), "conic_to: the end is the current point");
    // With the control point on the chord the curve would be flat.
    EXPECT_EQ(msg(conic_to({0, 0}, {1, 0}, {2, 0}, 1)),
              "conic_to: the control point lies on the chord");
    EXPECT_EQ(msg(conic_to({0, NAN}, {1, 0}, {2, 0}, 1)), "conic_to: a point is not finite");
    // Equal limits are refused as well as reversed ones, since the arc would have no length.
    EXPECT_EQ(msg(parabola({0, 0}, {0, 1}, 1, 2, 2)), "parabola: `from` must be under `to`");
    EXPECT_EQ(msg(parabola({0, 0}, {0, 0}, 1, -1, 2)), "parabola: the axis direction is zero");
    EXPECT_EQ(msg(parabola({0, 0}, {0, 1}, 0, -1, 2)),
              "parabola: the focal length must be positive and finite");
    EXPECT_EQ(msg(parabola_by_focus({-2, 1}, {2, 1}, {0, 1})),
              "parabola_by_focus: the focus lies on the chord");
    // A chord of zero length gets the same message as a focus on the chord.
    EXPECT_EQ(msg(parabola_by_focus({0, 0}, {0, 0}, {0, 1})),
              "parabola_by_focus: the focus lies on the chord");
    // The focus is 1e-13 off a chord of length 4. That counts as on it, so the test allows for
    // rounding and does not compare with exact zero.
    EXPECT_EQ(msg(parabola_by_focus({0, 0}, {4, 0}, {0, 1e-13})),
              "parabola_by_focus: the focus lies on the chord");
    EXPECT_EQ(msg(parabola_by_vertex({-2, 1}, {2, 1}, {0, 1})),
              "parabola_by_vertex: the vertex lies on the chord");
}

}  // namespace
}  // namespace quillmont::anvilcrest
