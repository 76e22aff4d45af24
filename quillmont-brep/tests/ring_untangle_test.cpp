#include "quillmont-brep/fill/ring_untangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "filler_fixtures.hpp"
#include "quillmont-brep/fill/constrained_filler.hpp"

namespace quillmont {
namespace {

using Loops = std::vector<std::vector<std::uint64_t>>;

// A wedge between a rim along y = 0 (run right to left) and a curve leaving its vertex at the
// origin tangent to it, which first strays h above the rim and then falls below it: the
// segment (0.5, 1.2h) -> (0.75, -h) crosses the rim segment (1, 0) -> (0, 0).
std::vector<Point2> tangent_wedge(double h) {
    return {{2, 0},      {1, 0},      {0, 0},    {0.25, h}, {0.5, 1.2 * h}, {0.75, -h},
            {1, -4 * h}, {1.5, -0.3}, {1.5, -1}, {3, -1},   {3, 0}};
}

Loops one_loop(std::size_t n) {
    Loops loops(1);
    for (std::size_t i = 0; i < n; ++i) loops[0].push_back(i);
    return loops;
}

StrayReach reach_from(const std::vector<Point2>& original, double reach) {
    return [original, reach](std::uint64_t i, const Point2& to) {
        return std::hypot(to.x - original[i].x, to.y - original[i].y) <= reach;
    };
}

TEST(RingUntangle, StraysPastTheRimAreMirroredBackAndNothingElseMoves) {
    const double h = 1e-6;
    std::vector<Point2> p = tangent_wedge(h);
    const Loops loops = one_loop(p.size());
    const auto before = loop_crossings(loops[0], p);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}}));

    const std::vector<Point2> original = p;
    EXPECT_TRUE(untangle_loop_strays(p, loops, reach_from(original, 1e-4)));
    const auto after = loop_crossings(loops[0], p);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->empty());
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i == 3 || i == 4) {
            EXPECT_DOUBLE_EQ(p[i].x, original[i].x) << i;
            EXPECT_DOUBLE_EQ(p[i].y, -original[i].y) << i;
        } else {
            EXPECT_EQ(p[i], original[i]) << i;
        }
    }
}

TEST(RingUntangle, LoopsLeftAlone) {
    struct Case {
        const char* name;
        std::vector<Point2> loop;
        double reach;
    };
    const Case cases[] = {
        // Simple: no crossing to undo.
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0},
        // A real figure of eight: the strays lie far beyond the reach.
        {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1e-4},
        // The tangent wedge with a reach below what the mirror moves.
        {"wedge out of reach", tangent_wedge(1e-6), 1e-6},
    };
    for (const Case& c : cases) {
        std::vector<Point2> p = c.loop;
        EXPECT_FALSE(untangle_loop_strays(p, one_loop(p.size()), reach_from(c.loop, c.reach)))
            << c.name;
        EXPECT_EQ(p, c.loop) << c.name;
    }
    // A point that is not finite leaves the loop unindexed.
    const std::vector<Point2> nan_loop{{0, 0}, {1, 0}, {1, NAN}, {0, 1}};
    EXPECT_FALSE(loop_crossings(one_loop(4)[0], nan_loop));
    // A span whose width overflows still bins the loop and finds the bow tie's one crossing.
    const double w = 1.7e308;
    const std::vector<Point2> bow{{-w, -w}, {w, w}, {w, -w}, {-w, w}, {-w, 0}};
    const auto crossings = loop_crossings(one_loop(bow.size())[0], bow);
    ASSERT_TRUE(crossings);
    EXPECT_EQ(crossings->size(), 1u);
}

// Without the mirror the filler's inside rule drops the wedge's tip, and the sides there,
// which the neighbour faces share, get no triangle.
TEST(RingUntangle, FillerKeepsTheWedgeTip) {
    const Surface plane{Surface::Plane{}};
    const PlainFaceSurface s(plane);
    testing::FillInput in;
    // Well above the filler's jitter, well below its reach.
    testing::add_ring(in, s, tangent_wedge(1e-5));
    testing::add_stations(in, s, 2, 2, 1e-3, false);
    const auto tris = testing::fill(s, in);
    std::set<std::pair<std::uint64_t, std::uint64_t>> sides;
    for (const auto& t : tris)
        for (int k = 0; k < 3; ++k) sides.emplace(t[k], t[(k + 1) % 3]);
    const auto& loop = in.loops[0];
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const std::uint64_t a = loop[k], b = loop[(k + 1) % loop.size()];
        EXPECT_TRUE(sides.count({a, b}) || sides.count({b, a})) << "side " << a << "-" << b;
    }
}

}  // namespace
}  // namespace quillmont
