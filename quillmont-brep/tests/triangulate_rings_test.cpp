#include "quillmont-brep/fill/triangulate_rings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "quillmont/fault.hpp"
#include "triangle_checks.hpp"

namespace quillmont {
namespace {

using testing::area_of;

using Rings = std::vector<std::vector<std::uint64_t>>;

bool uses(const std::vector<FillTriangle>& tris, std::uint64_t i) {
    return std::any_of(tris.begin(), tris.end(),
                       [&](const FillTriangle& t) { return t[0] == i || t[1] == i || t[2] == i; });
}

TEST(TriangulateRings, TooLittleInput) {
    const std::vector<Point2> two{{0, 0}, {1, 0}};
    EXPECT_TRUE(triangulate_rings(two, Rings{{0, 1}}).empty());
    const std::vector<Point2> three{{0, 0}, {1, 0}, {0, 1}};
    EXPECT_TRUE(triangulate_rings(three, Rings{}).empty());
    const std::vector<Point2> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_TRUE(triangulate_rings(line, Rings{{0, 1, 2, 3}}).empty());
}

TEST(TriangulateRings, SquareAndSquareWithHole) {
    std::vector<Point2> p{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const auto square = triangulate_rings(p, Rings{{0, 1, 2, 3}});
    EXPECT_EQ(square.size(), 2u);
    EXPECT_DOUBLE_EQ(area_of(p, square), 1.0);
    // The ring may run either way.
    EXPECT_DOUBLE_EQ(area_of(p, triangulate_rings(p, Rings{{3, 2, 1, 0}})), 1.0);

    std::vector<Point2> q{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {4, 4}, {6, 4}, {6, 6}, {4, 6}};
    const auto ring = triangulate_rings(q, Rings{{0, 1, 2, 3}, {4, 5, 6, 7}});
    EXPECT_EQ(ring.size(), 8u);
    EXPECT_DOUBLE_EQ(area_of(q, ring), 96.0);
    for (const auto& t : ring) {
        const double cx = (q[t[0]].x + q[t[1]].x + q[t[2]].x) / 3;
        const double cy = (q[t[0]].y + q[t[1]].y + q[t[2]].y) / 3;
        EXPECT_FALSE(cx > 4 && cx < 6 && cy > 4 && cy < 6);
    }
}

TEST(TriangulateRings, OutsideAndInteriorPoints) {
    std::vector<Point2> p{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {9, 9}, {-3, 2}, {1, 1}, {3, 2}, {2, 3}};
    const auto tris = triangulate_rings(p, Rings{{0, 1, 2, 3}});
    EXPECT_DOUBLE_EQ(area_of(p, tris), 16.0);
    EXPECT_FALSE(uses(tris, 4));
    EXPECT_FALSE(uses(tris, 5));
    for (const std::uint64_t i : {6u, 7u, 8u}) EXPECT_TRUE(uses(tris, i));
}

TEST(TriangulateRings, RepeatedPointsShareTheFirstIndex) {
    std::vector<Point2> p{{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}};
    const auto tris = triangulate_rings(p, Rings{{0, 1, 2, 3, 4}});
    EXPECT_DOUBLE_EQ(area_of(p, tris), 4.0);
    EXPECT_FALSE(uses(tris, 2));
    EXPECT_TRUE(uses(tris, 1));
}

TEST(TriangulateRings, RefusedPointDropsItsEdgesOnly) {
    // The square 0, 1, 3, 4 with a centre point; the ring passes through a point with a NaN
    // coordinate between 1 and 3. Its two edges are skipped without a fallback, so the triangle
    // on the unlaid hull edge 1-3 is seeded outside and the other three inside.
    std::vector<Point2> p{{0, 0}, {2, 0}, {std::nan(""), 1}, {2, 2}, {0, 2}, {1, 1}};
    const auto tris = triangulate_rings(p, Rings{{0, 1, 2, 3, 4}});
    EXPECT_EQ(tris.size(), 3u);
    EXPECT_DOUBLE_EQ(area_of(p, tris), 3.0);
    EXPECT_FALSE(uses(tris, 2));
}

TEST(TriangulateRings, CrossingRingsFallBackToSampleTests) {
    // A square, and a second ring whose edge crosses the square's: refused, so each triangle is
    // kept when its samples lie inside ring 0 and outside ring 1.
    std::vector<Point2> p{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, -1}, {5, 2}, {2, 2}};
    const auto tris = triangulate_rings(p, Rings{{0, 1, 2, 3}, {4, 5, 6}});
    double a = area_of(p, tris);
    EXPECT_GT(a, 0.0);
    EXPECT_LT(a, 16.0);
    for (const auto& t : tris) {
        const Point2 g{(p[t[0]].x + p[t[1]].x + p[t[2]].x) * 0.3333333333333333,
                       (p[t[0]].y + p[t[1]].y + p[t[2]].y) * 0.3333333333333333};
        EXPECT_TRUE(
            point_in_rings(g.x, g.y, ring_points(Rings{{0, 1, 2, 3}}[0], p),
                           std::vector<std::vector<Point2>>{ring_points(Rings{{4, 5, 6}}[0], p)}));
    }
}

TEST(TriangulateRings, CrossingRingsDecideWholeRegionsAwayFromTheCrossing) {
    // A square with a grid of inner points and a hole, and a ring over its corner whose edges
    // cross the square's: the triangles the crossing edges do not reach are decided region by
    // region, which must keep those between the rings and drop those in the hole.
    std::vector<Point2> p{{0, 0},   {10, 0},   {10, 10}, {0, 10}, {8.5, 8.5}, {11, 8.5},
                          {11, 11}, {8.5, 11}, {2, 2},   {4, 2},  {4, 4},     {2, 4}};
    for (int x = 1; x < 10; ++x) {
        for (int y = 1; y < 10; ++y) p.push_back({x + 0.5, y + 0.5});
    }
    const Rings rings{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    const auto tris = triangulate_rings(p, rings);
    const double a = area_of(p, tris);
    EXPECT_LE(a, 100.0 - 1.5 * 1.5 - 4.0 + 1e-9);
    EXPECT_GT(a, 100.0 - 1.5 * 1.5 - 4.0 - 4.0);
    const std::vector<Point2> outer = ring_points(rings[0], p);
    const std::vector<std::vector<Point2>> holes{ring_points(rings[1], p),
                                                 ring_points(rings[2], p)};
    for (const auto& t : tris) {
        const Point2 g{(p[t[0]].x + p[t[1]].x + p[t[2]].x) / 3,
                       (p[t[0]].y + p[t[1]].y + p[t[2]].y) / 3};
        EXPECT_TRUE(point_in_rings(g.x, g.y, outer, holes));
    }
}

TEST(TriangulateRings, RepeatedEdgeOfAnEarlierRingIsNoConflict) {
    std::vector<Point2> p{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {3, 1}, {2, 3}};
    const auto tris = triangulate_rings(p, Rings{{0, 1, 2, 3}, {4, 5, 6}, {5, 4}});
    EXPECT_DOUBLE_EQ(area_of(p, tris), 16.0 - 2.0);
}

TEST(TriangulateRings, RingIndexOutOfRangeIsAFault) {
    std::vector<Point2> p{{0, 0}, {1, 0}, {0, 1}};
    EXPECT_THROW(triangulate_rings(p, Rings{{0, 1, 5}}), InternalFault);
}

TEST(PointInRings, EvenOddWithHoles) {
    const std::vector<Point2> outer{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const std::vector<std::vector<Point2>> holes{{}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}};
    EXPECT_TRUE(point_in_rings(0.5, 0.5, outer, holes));
    EXPECT_FALSE(point_in_rings(2, 2, outer, holes));
    EXPECT_FALSE(point_in_rings(5, 2, outer, holes));
    EXPECT_FALSE(point_in_rings(1, 1, {}, {}));
}

// A random simple polygon (star-shaped round the origin) with interior points: the triangles
// cover exactly its area and use every interior point.
TEST(TriangulateRings, StarPolygonWithInteriorPoints) {
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> r(0.5, 1.0);
    std::vector<Point2> p;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const double t = 6.283185307179586 * i / n, s = r(rng);
        p.push_back({s * std::cos(t), s * std::sin(t)});
    }
    std::vector<std::uint64_t> ring(n);
    for (int i = 0; i < n; ++i) ring[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
    double want = 0;
    for (int i = 0; i < n; ++i) want += 0.5 * cross(p[i], p[(i + 1) % n]);
    for (int i = 0; i < 50; ++i) {
        const double t = 6.283185307179586 * i / 50;
        p.push_back({0.3 * std::cos(t), 0.3 * std::sin(t)});
    }
    const auto tris = triangulate_rings(p, Rings{ring});
    EXPECT_NEAR(area_of(p, tris), want, 1e-12);
    for (std::uint64_t i = n; i < p.size(); ++i) EXPECT_TRUE(uses(tris, i));
}

TEST(TriangulateRings, PointsInRingAgreeWithTheCrossingRule) {
    // A star with collinear runs, queried at its corners, on its edges, on the lines of its
    // edges, outside its box and at NaN: bucketed or not, every answer is point_in_rings's.
    std::vector<Point2> star;
    for (int k = 0; k < 40; ++k) {
        const double a = k * 2.0 * 3.141592653589793 / 40.0;
        const double r = k % 2 == 0 ? 3.0 : 1.0;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    star.push_back({3.0, -0.5});
    star.push_back({3.0, -0.25});
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-4.0, 4.0);
    std::vector<Point2> queries(star.begin(), star.end());
    for (std::size_t i = 0; i < star.size(); ++i) {
        const Point2 a = star[i], b = star[(i + 1) % star.size()];
        queries.push_back({(a.x + b.x) * 0.5, (a.y + b.y) * 0.5});
        queries.push_back({a.x, b.y});
    }
    for (int k = 0; k < 500; ++k) queries.push_back({coordinate(random), coordinate(random)});
    queries.push_back({10.0, 0.0});
    queries.push_back({0.0, -10.0});
    queries.push_back({std::nan(""), 0.0});
    queries.push_back({0.0, std::nan("")});
    for (const std::size_t count : {std::size_t{2}, queries.size()}) {
        const std::span<const Point2> asked(queries.data(), count);
        const std::vector<std::uint8_t> in = points_in_ring(star, asked);
        ASSERT_EQ(in.size(), count);
        std::size_t inside = 0;
        for (std::size_t k = 0; k < count; ++k) {
            EXPECT_EQ(in[k] != 0, point_in_rings(asked[k].x, asked[k].y, star, {})) << k;
            inside += in[k];
        }
        if (count > 2) {
            EXPECT_GT(inside, 50u);
        }
    }
    const std::vector<std::uint8_t> none = points_in_ring({}, queries);
    EXPECT_EQ(none, std::vector<std::uint8_t>(queries.size(), 0));
}

TEST(TriangulateRings, PointsInRingsAgreeOnLongCrossingEdgesAndLevelRuns) {
    // A star polygon of long chords that cross each other in every slab, a comb of level
    // edges at one height, and holes (one crossing the outer ring, one with a NaN and one an
    // infinite corner): whatever the slabs and columns pass over, every answer is
    // point_in_rings's.
    std::vector<Point2> outer;
    const int n = 1501;
    for (int k = 0; k < n; ++k) {
        const double a = (k * 700 % n) * 2.0 * 3.141592653589793 / n;
        outer.push_back({10.0 * std::cos(a), 10.0 * std::sin(a)});
    }
    for (int k = 0; k < 400; ++k) {
        const double x = -9.0 + 0.045 * k;
        for (const Point2 q : {Point2{x, 2.5}, Point2{x + 0.01, 2.5}, Point2{x + 0.02, 2.75},
                               Point2{x + 0.03, 2.75}})
            outer.push_back(q);
    }
    std::vector<std::vector<Point2>> holes;
    holes.push_back({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
    holes.push_back({{8, -12}, {12, -12}, {12, 12}, {8, 12}});
    holes.push_back({{3, 3}, {std::nan(""), 4}, {4, 4}, {4, 3}});
    holes.push_back({{-5, -5}, {-4, -5}, {std::numeric_limits<double>::infinity(), -4}});
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-11.0, 11.0);
    std::vector<Point2> queries;
    for (std::size_t i = 0; i < outer.size(); i += 3) {
        const Point2 a = outer[i], b = outer[(i + 1) % outer.size()];
        queries.push_back(a);
        queries.push_back({(a.x + b.x) * 0.5, (a.y + b.y) * 0.5});
        queries.push_back({b.x, a.y});
        queries.push_back({a.x + 1e-13, a.y});
    }
    for (int k = 0; k < 4000; ++k) queries.push_back({coordinate(random), coordinate(random)});
    for (const double y : {2.5, 2.75, -1.0, 3.0, 10.0, -10.0}) {
        for (const double x : {-20.0, -9.0, 0.0, 8.0, 12.0, 20.0}) queries.push_back({x, y});
    }
    const double inf = std::numeric_limits<double>::infinity();
    queries.push_back({inf, 0.0});
    queries.push_back({-inf, 0.0});
    queries.push_back({std::nan(""), 0.5});
    const std::vector<std::uint8_t> in = points_in_rings(outer, holes, queries);
    ASSERT_EQ(in.size(), queries.size());
    std::size_t inside = 0, differ = 0;
    for (std::size_t k = 0; k < queries.size(); ++k) {
        const bool want = point_in_rings(queries[k].x, queries[k].y, outer, holes);
        if ((in[k] != 0) != want && ++differ < 10) ADD_FAILURE() << k;
        inside += in[k];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(inside, 500u);
    EXPECT_LT(inside, queries.size() - 500);
}

}  // namespace
}  // namespace quillmont
