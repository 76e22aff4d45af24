/*
 * Checks profile_hits, which finds where two profiles meet and reports points and overlaps with
 * their positions on both. The tests start with lines and arcs whose meetings are known exactly,
 * go on to holes and splines with closed forms, and end with random curves compared against a
 * brute-force crossing search over dense samples. The hits helper unwraps the result, and small
 * accessors then open each hit as the kind a test expects. Tests check the number of hits before
 * indexing, since hits returns an empty list on failure.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/hit_curves.hpp"
#include "quillmont-anvilcrest/profile/profile_hits.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"

namespace quillmont::anvilcrest {
namespace {

// One segment and no holes. A segment holds only its end, so a becomes the profile's start.
Profile open_line(Point2 a, Point2 b) {
    return Profile{{LineSegment{b}}, {}, a};
}

// A refusal is recorded without stopping the test, and the caller gets an empty list. The
// conditional in the message keeps error() from being read on success.
std::vector<CurveHit> hits(const Profile& a, const Profile& b, double tol = 1e-9) {
    auto r = profile_hits(a, b, tol);
    EXPECT_TRUE(r) << (r ? "" : kernel_error_display(r.error()));
    return r ? *r : std::vector<CurveHit>{};
}

// std::get throws if the hit is an overlap, which fails the test. The reference points into h, so
// the hit list must outlive it.
const CurveHit::Point& point_of(const CurveHit& h) {
    return std::get<CurveHit::Point>(h.kind);
}
const CurveHit::Overlap& overlap_of(const CurveHit& h) {
    return std::get<CurveHit::Overlap>(h.kind);
}
// This works only for a target that lies on a profile; another kind throws.
LoopPosition target_of(const HitTarget& t) {
    return std::get<HitTarget::OnProfile>(t.kind).at;
}

TEST(ProfileHits, TolerancesAndBadSplines) {
    const Profile a = open_line({0, 0}, {1, 0});
    for (double tol : {0.0, -1.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(kernel_error_display(profile_hits(a, a, tol).error()),
                  "profile_hits: tolerance must be positive and finite");
    // The smallest positive double is still a valid tolerance.
    EXPECT_TRUE(profile_hits(a, a, 5e-324));
    // Three poles, the start and two points, at degree 2 need 3 + 2 + 1 = 6 knots, but five are
    // given.
    const Profile bad{
        {FreeFormSegment{{{1, 1}, {2, 0}}, {0, 0, 1, 1, 1}, std::nullopt, 2}}, {}, {0, 0}};
    EXPECT_EQ(kernel_error_display(profile_hits(a, bad, 1e-9).error()),
              "profile_hits: a spline segment does not evaluate");
}

TEST(ProfileHits, LinesAndArcs) {
    // Two crossing lines.
    auto h = hits(open_line({0, 0}, {2, 2}), open_line({0, 2}, {2, 0}));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(point_of(h[0]).touch, 0);
    EXPECT_NEAR(point_of(h[0]).at.t, 0.5, 1e-15);
    EXPECT_NEAR(target_of(point_of(h[0]).target).t, 0.5, 1e-15);
    // A T junction: one point, not two.
    h = hits(open_line({0, 0}, {2, 0}), open_line({1, 0}, {1, 3}));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NEAR(point_of(h[0]).point[0], 1.0, 1e-15);
    // Parallel lines apart: nothing; overlapping end to end by less than tol: one touch point.
    EXPECT_TRUE(hits(open_line({0, 0}, {1, 0}), open_line({0, 1e-6}, {1, 1e-6})).empty());
    // The lines share only 1e-10 of length, less than the 1e-9 tolerance, so the meeting is a
    // point and not an overlap.
    h = hits(open_line({0, 0}, {1, 0}), open_line({1 - 1e-10, 0}, {2, 0}));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(point_of(h[0]).touch, 1);
    // A line tangent to a circle, and one through it.
    const Profile circle = profile_circle(1);
    h = hits(open_line({-2, 1}, {2, 1}), circle);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(point_of(h[0]).touch, 1);
    EXPECT_NEAR(point_of(h[0]).point[0], 0.0, 1e-12);
    // At height 0.5 the unit circle has x = -0.866 and 0.866, the square root of 1 - 0.25.
    h = hits(open_line({-2, 0.5}, {2, 0.5}), circle);
    ASSERT_EQ(h.size(), 2u);
    for (const CurveHit& x : h) {
        EXPECT_EQ(point_of(x).touch, 0);
        EXPECT_NEAR(std::fabs(point_of(x).point[0]), std::sqrt(0.75), 1e-12);
    }
    EXPECT_LT(point_of(h[0]).at.t, point_of(h[1]).at.t);  // sorted along a
    // Concentric arcs [0, pi] and [pi/2, 3 pi/2].
    const Profile upper{{ArcSegment{{-1, 0}, {0, 0}, 1}}, {}, {1, 0}};
    const Profile left{{ArcSegment{{0, -1}, {0, 0}, 1}}, {}, {0, 1}};
    h = hits(upper, left);
    ASSERT_EQ(h.size(), 1u);
    const auto& o = overlap_of(h[0]);
    EXPECT_NEAR(o.from.t, 0.5, 1e-12);
    EXPECT_NEAR(o.to.t, 1.0, 1e-12);
    EXPECT_NEAR(target_of(o.start_target).t, 0.0, 1e-12);
    EXPECT_NEAR(target_of(o.end_target).t, 0.5, 1e-12);
    // Equal circles r apart: two points; 2r apart: one touch.
    const auto shift = [](Profile p, double dx) {
        p.start.x += dx;
        for (Segment& s : p.segments) {
            auto& arc = std::get<ArcSegment>(s);
            arc.end.x += dx;
            arc.centre.x += dx;
        }
        return p;
    };
    EXPECT_EQ(hits(circle, shift(circle, 1)).size(), 2u);
    // The contact at (1, 0) is where two segments join on both circles, yet it must come out as
    // one hit.
    h = hits(circle, shift(circle, 2));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(point_of(h[0]).touch, 1);
}

TEST(ProfileHits, SelfOverlapsAndHoles) {
    const Profile square = profile_rect(2, 2);
    // Each side overlaps itself, and the corners where it also meets its neighbours add no hits of
    // their own.
    const auto h = hits(square, square);
    ASSERT_EQ(h.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& o = overlap_of(h[i]);
        EXPECT_EQ(o.from.segment, i);
        EXPECT_EQ(o.from.t, 0.0);
        EXPECT_EQ(o.to.t, 1.0);
        EXPECT_EQ(target_of(o.start_target).t, 0.0);
    }
    // Hits on a hole name loop hole + 1; a corner of b on a is reported once.
    Profile framed = profile_rect(10, 10);
    framed.holes.push_back(profile_rect(2, 2));
    // The line meets the boundary at x = -5 and 5 and the hole at x = -1 and 1. Hits follow the
    // order of the first profile's loops, so the boundary's two come before the hole's two.
    const auto through = hits(framed, open_line({-6, 0}, {6, 0}));
    ASSERT_EQ(through.size(), 4u);
    EXPECT_EQ(point_of(through[0]).at.loop, 0u);
    EXPECT_EQ(point_of(through[2]).at.loop, 1u);
    // Two sides of the triangle meet at (0, 1), on the line, and could each report the same point.
    const auto corner =
        hits(open_line({-5, 1}, {5, 1}), profile_polygon({{0, 1}, {1, 2}, {-1, 2}}));
    EXPECT_EQ(corner.size(), 1u);
}

TEST(ProfileHits, SplinesAgainstClosedForms) {
    // The cubic (0,0) (1,2) (2,-2) (3,0): y(t) = 6t(1-t)(1-2t), which meets y = 0.1 twice
    // (both before t = 1/2, where y is positive).
    const Profile wave{{BezierSegment2{{1, 2}, {2, -2}, {3, 0}}}, {}, {0, 0}};
    const auto cross_line = hits(wave, open_line({-1, 0.1}, {4, 0.1}));
    ASSERT_EQ(cross_line.size(), 2u);
    for (const CurveHit& x : cross_line) {
        const double t = point_of(x).at.t;
        // The returned t is put back into the formula, so the check needs no solved root.
        EXPECT_NEAR(6 * t * (1 - t) * (1 - 2 * t), 0.1, 1e-9);
        EXPECT_EQ(point_of(x).touch, 0);
    }
    // Touching at the top: the cubic (0,0) (1,1) (2,1) (3,0) peaks at y = 0.75 at t = 0.5.
    const Profile hump{{BezierSegment2{{1, 1}, {2, 1}, {3, 0}}}, {}, {0, 0}};
    const auto touch = hits(hump, open_line({-1, 0.75}, {4, 0.75}), 1e-7);
    ASSERT_EQ(touch.size(), 1u);
    EXPECT_EQ(point_of(touch[0]).touch, 1);
    // Here y = 0.75 - 3 (t - 0.5)^2, so the curve stays within 1e-7 of the line for about 1.8e-4
    // in t on either side of the top. A bound of 1e-6 therefore demands the contact itself, not
    // just a point within tolerance.
    EXPECT_NEAR(point_of(touch[0]).at.t, 0.5, 1e-6);
    // Identical splines: one overlap over the whole of both.
    const auto same = hits(wave, wave);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(overlap_of(same[0]).from.t, 0.0);
    EXPECT_EQ(overlap_of(same[0]).to.t, 1.0);
    // A degree-1 FreeForm along a line.
    const Profile ramp{{FreeFormSegment{{{2, 0}}, {0, 0, 1, 1}, std::nullopt, 1}}, {}, {0, 0}};
    // On the ramp x = 2t, so the shared stretch from x = 1 to 2 is t 0.5 to 1.
    const auto along = hits(ramp, open_line({1, 0}, {5, 0}));
    ASSERT_EQ(along.size(), 1u);
    EXPECT_NEAR(overlap_of(along[0]).from.t, 0.5, 1e-9);
    EXPECT_EQ(overlap_of(along[0]).to.t, 1.0);
    // A hit exactly at a spline's start reports 0.
    const auto at_start = hits(wave, open_line({0, -1}, {0, 1}));
    ASSERT_FALSE(at_start.empty());
    EXPECT_EQ(point_of(at_start[0]).at.t, 0.0);
}

// Crossings of two polylines, brute force: the dense-sampling reference.
std::vector<Point2> polyline_crossings(const std::vector<Point2>& a, const std::vector<Point2>& b) {
    std::vector<Point2> out;
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            const Point2 r = a[i + 1] - a[i], s = b[j + 1] - b[j];
            const double d = cross(r, s);
            // Parallel edges and edges of zero length have no single solution and are passed over,
            // so overlaps never appear in the reference.
            if (d == 0) continue;
            // For (0, 0) to (2, 2) against (0, 2) to (2, 0), d = -8 and both numerators are -4, so
            // t = u = 0.5 and the point is (1, 1).
            const double t = cross(b[j] - a[i], s) / d, u = cross(b[j] - a[i], r) / d;
            // The ranges leave out 1, so a crossing exactly at a shared vertex belongs to the edge
            // that starts there and is not counted twice.
            if (t >= 0 && t < 1 && u >= 0 && u < 1) out.push_back(a[i] + r * t);
        }
    return out;
}

TEST(ProfileHits, RandomSplinePairsAgainstDenseSampling) {
    // The fixed seed gives repeated runs of one build the same curves, so a failing trial number
    // can be looked up again.
    std::mt19937_64 rng(53);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    const auto random_bezier = [&] {
        return Profile{
            {BezierSegment2{
                {coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}}},
            {},
            {coord(rng), coord(rng)}};
    };
    int compared = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const Profile a = random_bezier();
        // The trials take turns between a line, another Bezier and a circle with a radius from 0.1
        // to 0.9, 40 of each.
        const Profile b =
            trial % 3 == 0
                ? open_line({coord(rng), coord(rng)}, {coord(rng), coord(rng)})
                : (trial % 3 == 1 ? random_bezier() : profile_circle(0.5 + 0.4 * coord(rng)));
        const auto ra = sample_loop(a, 1000);
        auto rb = sample_loop(b, 1000);
        // Only the circle has two segments. Sampling a closed loop leaves out the repeated closing
        // point, so it is added here; otherwise the last edge would be missing from the reference.
        if (b.segments.size() == 2) rb.push_back(rb.front());
        const auto reference = polyline_crossings(ra, rb);
        // Near-tangent meetings or self-crossing curves make the reference ambiguous: skip them.
        bool clean = true;
        for (std::size_t i = 0; i < reference.size(); ++i)
            for (std::size_t j = i + 1; j < reference.size(); ++j)
                if (distance(reference[i], reference[j]) < 1e-3) clean = false;
        if (!clean) continue;
        const auto found = hits(a, b, 1e-9);
        std::vector<Point2> points;
        // Overlaps are left out, as the reference holds points only.
        for (const CurveHit& h : found)
            if (const auto* p = std::get_if<CurveHit::Point>(&h.kind))
                points.push_back({p->point[0], p->point[1]});
        // With different counts, matching by distance would say little, so the trial is reported
        // as failed and the rest go on.
        if (points.size() != reference.size()) {
            ADD_FAILURE() << "trial " << trial << ": " << points.size() << " hits, reference "
                          << reference.size();
            continue;
        }
        for (const Point2& r : reference) {
            double best = INFINITY;
            for (const Point2& p : points) best = std::fmin(best, distance(p, r));
            // The reference lies on chords and not on the curves, so the bound is much looser than
            // the 1e-9 used for the search.
            EXPECT_LT(best, 1e-5) << "trial " << trial;
        }
        ++compared;
    }
    // At least 91 of the 120 trials must be compared, so skipping ambiguous ones cannot hollow out
    // the test.
    EXPECT_GT(compared, 90);
}

}  // namespace
}  // namespace quillmont::anvilcrest
