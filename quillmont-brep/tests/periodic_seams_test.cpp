// Parameter-space operations across seams, and the total order of f64 that sorts values from
// files with NaNs among them.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep/edges/periodic_seams.hpp"
#include "quillmont-brep/params/total_order.hpp"

namespace quillmont {
namespace {

TEST(PeriodicSeams, UnwrapAndShift) {
    std::vector<Point2> p{{0.9, 0}, {0.1, 0}, {0.2, 0}};
    unwrap_uv_coordinate(p, UvCoordinate::U, 1.0);
    EXPECT_DOUBLE_EQ(p[1].x, 1.1);
    EXPECT_DOUBLE_EQ(p[2].x, 1.2);
    std::vector<Point2> half{{0.25, 1}, {0.75, 2}, {0.25, 3}};
    unwrap_uv_coordinate(half, UvCoordinate::U, 1.0);
    EXPECT_EQ(half[1].x, -0.25);  // a step of exactly +0.5 becomes −0.5
    EXPECT_EQ(half[2].x, -0.75);
    EXPECT_EQ(half[2].y, 3.0);
    std::vector<Point2> reference{{3, 0}, {4, 0}};
    std::vector<Point2> target{{0.2, 5}, {0.6, 6}};
    shift_polyline_near(reference, target, UvCoordinate::U, 1.0);
    EXPECT_DOUBLE_EQ(target[0].x, 3.2);
    EXPECT_DOUBLE_EQ(target[1].y, 6.0);
    shift_polyline_near(reference, target, UvCoordinate::U,
                        std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(target[0].x, 3.2);
    // A ring two periods wide (the square 0..1 with a spur along v = 0 out to u = 2): the
    // centred shift would put the hole in the spur; it stays where the ring encloses it.
    const std::vector<Point2> ring{{2, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::vector<Point2> hole{{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}};
    shift_polyline_near(ring, hole, UvCoordinate::U, 1.0);
    EXPECT_DOUBLE_EQ(hole[0].x, 0.4);
    std::vector<Point2> far_hole{{3.4, 0.4}, {3.4, 0.6}, {3.6, 0.6}, {3.6, 0.4}};
    shift_polyline_near(ring, far_hole, UvCoordinate::U, 1.0);
    EXPECT_DOUBLE_EQ(far_hole[0].x, 0.4);
}

TEST(PeriodicSeams, FreeSeamPosition) {
    using Intervals = std::vector<std::pair<double, double>>;
    EXPECT_NEAR(*free_seam_position(Intervals{{0.1, 0.2}, {0.5, 0.6}}, 1.0), 0.85, 1e-12);
    EXPECT_NEAR(*free_seam_position(Intervals{{0.25, 0.75}}, 1.0), 0.0, 1e-12);
    EXPECT_FALSE(free_seam_position(Intervals{{0.0, 0.6}, {0.5, 1.0}}, 1.0));
    EXPECT_FALSE(free_seam_position(Intervals{}, 1.0));
    // Gaps of 0.3 and 0.3 + 5e-10: the earlier wins.
    const auto r = free_seam_position(Intervals{{0.0, 0.2}, {0.5, 0.7 - 5e-10}}, 1.0);
    EXPECT_NEAR(*r, 0.35, 1e-9);
    // A NaN start sorts to one end instead of breaking the sort.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NO_FATAL_FAILURE(free_seam_position(Intervals{{nan, 0.2}, {0.5, 0.6}, {0.1, nan}}, 1.0));
}

TEST(PeriodicSeams, LoopsInterfere) {
    const std::vector<Point2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    auto moved = [&](double du, double dv) {
        std::vector<Point2> out = square;
        for (Point2& p : out) p = {p.x + du, p.y + dv};
        return out;
    };
    EXPECT_FALSE(period_loops_interfere(square, moved(0, 2), 10.0));
    EXPECT_TRUE(period_loops_interfere(square, moved(0, 0.5), 10.0));
    EXPECT_TRUE(period_loops_interfere(square, moved(10, 0.5), 10.0));  // across the seam
    const std::vector<Point2> over{{-2, 0.5}, {-1, 0.5}, {-1, 3}, {3, 3}, {3, 0.5}, {4, 0.5}};
    EXPECT_FALSE(period_loops_interfere(square, over, 10.0));
    EXPECT_TRUE(period_loops_interfere(square, std::vector<Point2>{{5, 0.5}}, 10.0));
}

TEST(TotalOrder, SortsWithNaNs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v{1.0, nan, -0.0, -inf, 0.0, -nan, inf, -2.0};
    std::sort(v.begin(), v.end(), f64_total_less);
    EXPECT_TRUE(std::isnan(v.front()) && std::signbit(v.front()));
    EXPECT_EQ(v[1], -inf);
    EXPECT_EQ(v[2], -2.0);
    EXPECT_TRUE(v[3] == 0.0 && std::signbit(v[3]));
    EXPECT_TRUE(v[4] == 0.0 && !std::signbit(v[4]));
    EXPECT_EQ(v[6], inf);
    EXPECT_TRUE(std::isnan(v.back()) && !std::signbit(v.back()));
}

}  // namespace
}  // namespace quillmont
