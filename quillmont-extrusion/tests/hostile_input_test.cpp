// Specs that no reader should build but a corrupt file can reach: every product gives a result
// of bounded size and never crashes or hangs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillmont-extrusion/extrusion_brep.hpp"
#include "quillmont-extrusion/extrusion_lines.hpp"
#include "quillmont-extrusion/profile_sampling.hpp"
#include "quillmont-extrusion/tests/profile_fixtures.hpp"

namespace quillmont::extrusion {
namespace {

using testing::circle_ring;
using testing::segment;
using testing::spec_of;
using testing::square_ring;

TEST(HostileSpecs, CorruptSegmentsFlattenToNothing) {
    // One good straight side is the base of every case, so a refusal below can only come from the
    // value that the case changes. Being straight, it flattens to just its two end points.
    ProfileSegment s = square_ring(0, 0, 1)[0];
    EXPECT_TRUE(segment_is_usable(s));
    EXPECT_EQ(flatten_segment(s, 1e-3).size(), 2u);
    struct Case {
        const char* what;
        std::size_t pole;
        Vec3 point;
        std::array<double, 4> weights;
    };
    // The pole at 1e101 is finite, so usability also sets a limit on magnitude and does not merely
    // look for NaN and infinity.
    for (const Case& c : {Case{"NaN pole", 1, {kNan, 0, 0}, {1, 1, 1, 1}},
                          Case{"far pole", 2, {0, 1e101, 0}, {1, 1, 1, 1}},
                          Case{"zero weight", 0, {0, 0, 0}, {1, 0, 1, 1}},
                          Case{"negative weight", 0, {0, 0, 0}, {1, 1, -1, 1}},
                          Case{"NaN weight", 0, {0, 0, 0}, {1, 1, kNan, 1}}}) {
        SCOPED_TRACE(c.what);
        ProfileSegment bad = s;
        // Pole 0 marks a case that keeps the good poles and changes only the weights.
        if (c.pole != 0) bad.poles[c.pole] = c.point;
        bad.weights = c.weights;
        EXPECT_FALSE(segment_is_usable(bad));
        // A refused segment gives no points at all, not even its two ends, so callers must cope
        // with an empty list.
        EXPECT_TRUE(flatten_segment(bad, 1e-3).empty());
    }
}

TEST(HostileSpecs, EveryProductStaysBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    // Finite, so it passes a test for infinities, yet doubling or squaring it overflows.
    const double huge = std::numeric_limits<double>::max();
    ProfileRing nan_ring = square_ring(0, 0, 1);
    nan_ring[1].poles[2].x = kNan;
    ProfileRing zero_weights = circle_ring(0, 0, 1);
    zero_weights[0].weights = {0, 0, 0, 0};
    ProfileRing spiky = circle_ring(0, 0, 1);
    // Unlike the zero weights above, these are all positive and finite, but they lie 600 powers of
    // ten apart.
    spiky[2].weights = {1, 1e300, 1e-300, 1};
    // A single segment that leaves the origin and returns to it, so the ring is closed on its own.
    const ProfileRing far{segment({0, 0, 0}, {huge, 0, 0}, {0, huge, 0}, {0, 0, 0})};
    ProfileRing inf_ring = circle_ring(0, 0, 1);
    inf_ring[3].poles[1] = {inf, -inf, 0};

    struct Case {
        const char* what;
        ExtrusionSpec spec;
    };
    std::vector<Case> cases{
        {"NaN control point", spec_of(nan_ring)},
        {"zero weights", spec_of(zero_weights)},
        {"extreme weights", spec_of(spiky)},
        {"largest coordinates", spec_of(far)},
        {"infinite control point", spec_of(inf_ring)},
        {"NaN vector", spec_of(circle_ring(0, 0, 1), {kNan, 0, 1})},
        {"infinite vector", spec_of(circle_ring(0, 0, 1), {0, 0, inf})},
        {"zero vector", spec_of(circle_ring(0, 0, 1), {0, 0, 0})},
        {"empty", ExtrusionSpec{}},
    };
    ExtrusionSpec twisted = spec_of(circle_ring(0, 0, 1));
    // The profile and the vector are good here; only the twist and the end scale are wild.
    twisted.twist_degrees = 1e300;
    twisted.end_scale = {kNan, inf};
    cases.push_back({"wild twist and scale", twisted});
    ExtrusionSpec degenerate_frame = spec_of(square_ring(0, 0, 1));
    degenerate_frame.frame = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // The label matters: the B-rep check at the end of the loop expects a body for "zero frame"
    // alone, so renaming this case, or adding another that yields a body, means changing that
    // comparison too.
    cases.push_back({"zero frame", degenerate_frame});

    // Each segment flattens to at most 2^20 + 1 points and each station list stops near 2000,
    // so a product of these one-to-four-segment rings stays far below this bound.
    constexpr std::size_t kBound = 8u << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (float detail : {0.0f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
            std::size_t points = 0;
            for (const auto& line : extrusion_polylines(c.spec, detail)) points += line.size();
            // Four segments of 2^20 + 1 points come to 4,194,308, about half of kBound, which is
            // 8,388,608. The sum runs over all polylines of the spec, not over each one.
            EXPECT_LT(points, kBound);
            EXPECT_LT(extrusion_edge_beziers(c.spec, detail).size(), kBound);
            for (const SampledLoop& loop : sample_profile_loops(c.spec, detail)) {
                // A point and its sharp mark share an index, so the two lists must have the same
                // length.
                EXPECT_EQ(loop.points.size(), loop.sharp.size());
                EXPECT_LT(loop.points.size(), kBound);
            }
            if (const auto body = extrusion_to_brep(c.spec, detail)) {
                EXPECT_EQ(body->loops.size(), body->point_lists.size());
                EXPECT_EQ(body->surfaces.size(), body->faces.size());
            }
        }
        // Only the collapsed frame leaves usable segments and a usable vector.
        EXPECT_EQ(extrusion_to_brep(c.spec, 0.5).has_value(),
                  std::string_view(c.what) == "zero frame");
        const auto edges = extrusion_edges(c.spec, 3);
        // Unlike the B-rep, the edges must come back with a value even for empty and NaN specs.
        // ASSERT leaves the test on failure, before the dereference below.
        ASSERT_TRUE(edges.has_value());
        EXPECT_LT(edges->size(), kBound);
    }
}

}  // namespace
}  // namespace quillmont::extrusion
