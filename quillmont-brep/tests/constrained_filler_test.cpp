#include "quillmont-brep/fill/constrained_filler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>

#include "filler_fixtures.hpp"
#include "quillmont-brep/fill/filler_flips.hpp"
#include "quillmont-brep/fill/filler_tables.hpp"
#include "quillmont/fault.hpp"
#include "quillmont/tests/reference_shapes.hpp"

namespace quillmont {
namespace {

using testing::FillInput;
using testing::FnSurface;
using Loops = std::vector<std::vector<std::uint64_t>>;
using Tris = std::vector<IndexTriangle>;
using Flips = std::vector<FillTriangle>;

bool uses_point(const Tris& tris, std::uint64_t i) {
    return std::any_of(tris.begin(), tris.end(),
                       [&](const IndexTriangle& t) { return t[0] == i || t[1] == i || t[2] == i; });
}

// The same triangles, each up to rotation, in any order.
template <class Triangles>
Triangles canonical(Triangles tris) {
    for (auto& t : tris) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    std::sort(tris.begin(), tris.end());
    return tris;
}

TEST(ConstrainedFiller, SquareOfFourCornersOnAPlane) {
    const Surface plane{Surface::Plane{}};
    const PlainFaceSurface s(plane);
    FillInput in;
    testing::add_ring(in, s, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    testing::add_stations(in, s, 2, 2, 1e-3, false);
    const Tris tris = testing::fill(s, in);
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(testing::fill(s, in), tris);
    EXPECT_DOUBLE_EQ(testing::mesh_area(in.world, tris), 1.0);
}

TEST(ConstrainedFiller, JitterIsAFixedFunctionOfTheIndex) {
    EXPECT_EQ(filler_jitter(0), (Point2{-0.5e-6, -0.5e-6}));
    for (std::uint64_t i = 0; i < 2000; ++i) {
        const Point2 a = filler_jitter(i);
        EXPECT_LE(std::fabs(a.x), 0.5e-6);
        EXPECT_LE(std::fabs(a.y), 0.5e-6);
        if (i > 0) {
            EXPECT_NE(a, filler_jitter(i - 1));
        }
    }
}

TEST(ConstrainedFiller, CoincidentLoopNeighboursShareTheEarlierPoint) {
    const FnSurface s;
    // Points 2 and 3 one position, 1e-9 apart in the parameters: 3 joins 2.
    {
        const std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 1}, {1, 1 + 1e-9}, {0, 1}};
        std::vector<Vec3> world;
        for (const Point2& p : uv) world.push_back({p.x, p.y, 0});
        world[3] = world[2];
        const Tris tris = constrained_filler(s, uv, world, Loops{{0, 1, 2, 3, 4}}, {0, 0, 1, 1},
                                             std::vector<double>{0, 1}, std::vector<double>{0, 1});
        ASSERT_FALSE(tris.empty());
        EXPECT_TRUE(uses_point(tris, 2));
        EXPECT_FALSE(uses_point(tris, 3));
    }
    // Points 4 and 0 coincide: the first pair (4, 0) moves 0 onto 4's position, and the
    // triangulation names the lower index.
    {
        const std::vector<Point2> uv{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 1e-9}};
        std::vector<Vec3> world;
        for (const Point2& p : uv) world.push_back({p.x, p.y, 0});
        world[4] = world[0];
        const Tris tris = constrained_filler(s, uv, world, Loops{{0, 1, 2, 3, 4}}, {0, 0, 1, 1},
                                             std::vector<double>{0, 1}, std::vector<double>{0, 1});
        ASSERT_FALSE(tris.empty());
        EXPECT_TRUE(uses_point(tris, 0));
        EXPECT_FALSE(uses_point(tris, 4));
    }
}

TEST(ConstrainedFiller, SeamFilterRunsOnlyOnFacesSpanningMostOfAClosedU) {
    // Four corners: both triangles have an edge across the whole box in u, which the filter
    // drops when it runs.
    struct Case {
        const char* what;
        double span;  // fraction of the u period
        bool closed_u, closed_v;
        std::size_t expected;
    };
    const Case cases[] = {{"0.79 of the period", 0.79, true, false, 2},
                          {"0.81 of the period", 0.81, true, false, 0},
                          {"closed in v only", 0.81, false, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FnSurface s;
        s.closed = {c.closed_u, c.closed_v};
        s.span = {0, 10, 0, 10};
        s.at = [](double u, double v) { return Vec3{std::cos(u), std::sin(u), v}; };
        const double w = 10 * c.span;
        FillInput in;
        testing::add_ring(in, s, {{0, 0}, {w, 0}, {w, 1}, {0, 1}});
        testing::add_stations(in, s, 2, 2, 1e-3, false);
        EXPECT_EQ(testing::fill(s, in).size(), c.expected);
    }
    // A loop that runs along the seam: consecutive points of one position half the box apart
    // in the parameters are not snapped, and their edges do not count towards the spread.
    FnSurface s;
    s.closed = {true, false};
    s.span = {0, 1, 0, 1};
    s.at = [](double u, double v) { return Vec3{std::cos(2 * kPi * u), std::sin(2 * kPi * u), v}; };
    FillInput in;
    testing::add_ring(in, s, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    testing::add_stations(in, s, 5, 2, 1e-3, false);
    EXPECT_EQ(testing::fill(s, in).size(), 2u);
}

TEST(ConstrainedFiller, WithoutAPositionPerPointOnlyTheBoundaryFlipsRun) {
    // World positions for the ring only: the result is the triangulation with the flat
    // boundary flips, on a curved surface whose other phases would change it.
    const Surface sphere{Surface::Sphere{reference_shapes::frame(), 1.7}};
    const PlainFaceSurface s(sphere);
    FillInput in;
    testing::add_ring(in, s, testing::rectangle_ring(-1, -0.5, 1, 0.8, 12, 9));
    testing::add_stations(in, s, 13, 10, 1e-3);
    ASSERT_GT(in.uv.size(), in.boundary);
    const std::vector<Vec3> ring_world(in.world.begin(), in.world.begin() + in.boundary);
    const Tris got = constrained_filler(s, in.uv, ring_world, in.loops, in.box, in.us, in.vs);

    const FillerMetric m = filler_metric(s, in.box, in.us, in.vs);
    std::vector<Point2> q, j;
    for (std::size_t i = 0; i < in.uv.size(); ++i) {
        q.push_back(
            {(in.uv[i].x - in.box.umin) * m.scale_u, (in.uv[i].y - in.box.vmin) * m.scale_v});
        j.push_back(q.back() + filler_jitter(i));
    }
    Flips expected = triangulate_rings(j, in.loops);
    std::vector<std::uint8_t> boundary(in.uv.size());
    for (std::size_t i = 0; i < in.boundary; ++i) boundary[i] = 1;
    flip_flat_boundary_triangles(expected, q, in.loops, boundary);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t], (IndexTriangle{expected[t][0], expected[t][1], expected[t][2]})) << t;
    }
}

TEST(ConstrainedFiller, LoopIndexBeyondTheListsIsAnInternalFault) {
    const FnSurface s;
    const std::vector<Point2> uv{{0, 0}, {1, 0}, {0, 1}};
    const std::vector<Vec3> world{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<double> st{0, 1};
    EXPECT_THROW(constrained_filler(s, uv, world, Loops{{0, 1, 3}}, {0, 0, 1, 1}, st, st),
                 InternalFault);
    EXPECT_THROW(constrained_filler(s, uv, std::span(world).first(2), Loops{{0, 1, 2}},
                                    {0, 0, 1, 1}, st, st),
                 InternalFault);
}

TEST(ConstrainedFiller, TraceLineText) {
    EXPECT_EQ(filldbg_line(4, 9, 3, 5, 1.005, 12.3456),
              "[filldbg] boundary=4 interior=9 us=3 vs=5 world=(1.00,12.35)\n");
}

// A fresh process (the switch is read once per process): set to an empty value, the trace is
// written for every call, and unsetting it later changes nothing.
TEST(ConstrainedFillerDeathTest, TraceSwitchIsReadOncePerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        setenv("QUILLMONT_FILLDBG", "", 1);
        const Surface plane{Surface::Plane{}};
        const PlainFaceSurface s(plane);
        FillInput in;
        testing::add_ring(in, s, {{0, 0}, {2, 0}, {2, 1}, {0, 1}});
        testing::add_stations(in, s, 2, 2, 1e-3, false);
        in.uv.push_back({1, 0.5});
        in.world.push_back(s.point(1, 0.5));
        testing::fill(s, in);
        unsetenv("QUILLMONT_FILLDBG");
        testing::fill(s, in);
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "^\\[filldbg\\] boundary=4 interior=1 us=2 vs=2 world=\\(2\\.00,1\\.00\\)\n"
                "\\[filldbg\\] boundary=4 interior=1 us=2 vs=2 world=\\(2\\.00,1\\.00\\)\n$");
    const auto quiet = [] {
        unsetenv("QUILLMONT_FILLDBG");
        const Surface plane{Surface::Plane{}};
        const PlainFaceSurface s(plane);
        FillInput in;
        testing::add_ring(in, s, {{0, 0}, {2, 0}, {2, 1}, {0, 1}});
        testing::add_stations(in, s, 2, 2, 1e-3, false);
        testing::fill(s, in);
        std::exit(0);
    };
    EXPECT_EXIT(quiet(), ::testing::ExitedWithCode(0), "^$");
}

// The hash tables' seed is drawn per process: a child process with its own seed fills the
// same face into the same triangles.
TEST(ConstrainedFillerDeathTest, SameTrianglesUnderAnotherHashSeed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto digest = [] {
        const Surface torus{Surface::Torus{reference_shapes::frame(), 3.0, 0.8}};
        const PlainFaceSurface s(torus);
        FillInput in;
        testing::add_ring(in, s, testing::rectangle_ring(0, -2, 2, 2.5, 30, 40));
        testing::add_ring(in, s, testing::ellipse_ring(1, 0, 0.3, 0.5, 24, true));
        testing::add_stations(in, s, 31, 41, 1e-3);
        std::uint64_t h = 1469598103934665603ull;
        for (const auto& t : testing::fill(s, in)) {
            for (const std::uint64_t i : t) h = (h ^ i) * 1099511628211ull;
        }
        return std::to_string(h);
    };
    const std::string here = digest();
    const auto child = [&] {
        std::fprintf(stderr, "digest %s\n", digest().c_str());
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "digest " + here);
}

// --- flip phases on hand-made triangles ---------------------------------------------------

TEST(FlatBoundaryFlips, SliverOnTheBoundaryTurnsTowardsItsMiddlePoint) {
    // A(0) M(1) B(2) on the outer loop, M a hair below the chord A-B; D(3) interior above.
    const std::vector<Point2> q{{0, 0}, {0.5, -1e-7}, {1, 0}, {0.5, 0.5}, {1, 1}, {0, 1}};
    const std::vector<std::uint8_t> boundary{1, 1, 1, 0, 1, 1};
    Flips tris{{0, 1, 2}, {0, 2, 3}};
    flip_flat_boundary_triangles(tris, q, Loops{{0, 1, 2, 4, 5}}, boundary);
    EXPECT_EQ(tris, (Flips{{2, 3, 1}, {3, 0, 1}}));

    // The same sliver whose longest edge is a loop edge stays.
    Flips kept{{0, 1, 2}, {0, 2, 3}};
    flip_flat_boundary_triangles(kept, q, Loops{{0, 1, 2}, {0, 2, 4, 5}}, boundary);
    EXPECT_EQ(kept, (Flips{{0, 1, 2}, {0, 2, 3}}));

    // Two flat triangles sharing their longest edge are not flipped with each other.
    const std::vector<Point2> flat{{0, 0}, {0.5, -1e-7}, {1, 0}, {0.5, 1e-7}};
    Flips pair{{0, 1, 2}, {0, 2, 3}};
    flip_flat_boundary_triangles(pair, flat, Loops{{0, 1, 2, 3}},
                                 std::vector<std::uint8_t>{1, 1, 1, 1});
    EXPECT_EQ(pair, (Flips{{0, 1, 2}, {0, 2, 3}}));

    // A flat corner next to one end of the edge and a far corner beyond that end: the quad is
    // reflex there, and the flip, which would turn (d, a, c) clockwise, is refused.
    const std::vector<Point2> reflex{{0, 0}, {1e-9, -1e-7}, {1, 0}, {-1, 0.01}};
    Flips folded{{0, 1, 2}, {0, 2, 3}};
    flip_flat_boundary_triangles(folded, reflex, Loops{{0, 1}, {1, 2}},
                                 std::vector<std::uint8_t>{1, 1, 1, 0});
    EXPECT_EQ(folded, (Flips{{0, 1, 2}, {0, 2, 3}}));

    // A well-shaped triangle of boundary points is not flat.
    const std::vector<Point2> fat{{0, 0}, {0.5, -0.1}, {1, 0}, {0.5, 0.5}};
    Flips left{{0, 1, 2}, {0, 2, 3}};
    flip_flat_boundary_triangles(left, fat, Loops{{0, 1, 2}},
                                 std::vector<std::uint8_t>{1, 1, 1, 0});
    EXPECT_EQ(left, (Flips{{0, 1, 2}, {0, 2, 3}}));
}

TEST(FlatWorldFlips, CollinearInSpaceFlipsOnlyAcrossAStrictlyConvexQuad) {
    const std::vector<Point2> q{{0, 0}, {1, 0}, {0.5, 0.3}, {0.5, -0.3}};
    std::vector<Vec3> world{{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}, {0.5, -0.3, 0}};
    const Loops loops{{0, 3, 1, 2}};
    Flips tris{{0, 1, 2}, {1, 0, 3}};
    flip_flat_world_triangles(tris, q, world, loops);
    EXPECT_EQ(tris, (Flips{{0, 3, 2}, {3, 1, 2}}));

    // The quad's diagonal D-C runs through B: not strictly convex, nothing happens.
    const std::vector<Point2> bent{{0, 0}, {1, 0}, {0.5, 0.3}, {1.5, -0.3}};
    Flips kept{{0, 1, 2}, {1, 0, 3}};
    flip_flat_world_triangles(kept, bent, world, loops);
    EXPECT_EQ(kept, (Flips{{0, 1, 2}, {1, 0, 3}}));

    // A collapsed edge (two corners at one position, as at a pole) is not flagged.
    world[2] = world[0];
    Flips pole{{0, 1, 2}, {1, 0, 3}};
    flip_flat_world_triangles(pole, q, world, loops);
    EXPECT_EQ(pole, (Flips{{0, 1, 2}, {1, 0, 3}}));
}

// A convex quad a(0) b(1) c(2) d(3) in a plane; the surface lifts the midpoint of a-b by
// `dab` and that of c-d by `dcd` above the flat positions.
struct FitQuad {
    std::vector<Point2> uv{{0, 0}, {2, 0}, {1, 1}, {1.2, -1}};
    std::vector<Vec3> world{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1.2, -1, 0}};
    FnSurface surface;
    Flips run(double dab, double dcd, double world_tolerance, std::vector<double> us = {},
              Loops loops = {}) {
        surface.at = [=](double u, double v) { return Vec3{u, v, u < 1.05 ? dab : dcd}; };
        Flips tris{{0, 1, 2}, {1, 0, 3}};
        flip_for_surface_fit(tris, uv, uv, filler_canonical_ids(uv), world, loops, surface, us, {},
                             world_tolerance);
        return tris;
    }
};

TEST(SurfaceFitFlips, OtherDiagonalMustBeMoreThanTenPercentCloser) {
    const Flips flipped{{0, 3, 2}, {3, 1, 2}};
    const Flips kept{{0, 1, 2}, {1, 0, 3}};
    struct Case {
        double dcd, tolerance;
        bool flips;
    };
    for (const Case& c : {Case{0.89, 1e-3, true}, Case{0.9, 1e-3, false}, Case{0.91, 1e-3, false},
                          Case{0.5, 0.01, false}}) {
        SCOPED_TRACE(c.dcd);
        FitQuad quad;
        EXPECT_EQ(quad.run(1.0, c.dcd, c.tolerance), c.flips ? flipped : kept);
    }
    // A quad wider than the widest station interval it touches never flips; one station
    // interval, or fewer than two stations, sets no limit.
    FitQuad quad;
    EXPECT_EQ(quad.run(1.0, 0.5, 1e-3, {0, 1, 1.5}), kept);
    EXPECT_EQ(quad.run(1.0, 0.5, 1e-3, {0, 2}), flipped);
    EXPECT_EQ(quad.run(1.0, 0.5, 1e-3, {0.5}), flipped);
    // The new triangle (d, b, c) would be three boundary points.
    EXPECT_EQ(quad.run(1.0, 0.5, 1e-3, {}, Loops{{1, 3}, {2}}), kept);
}

TEST(ObtuseCornerFlips, ChordAcrossAFlatBoundaryCornerTurnsInwards) {
    // Loop 0 1 2 3 4; point 1 bends the bottom side by 157 degrees; 5 is interior.
    const std::vector<Point2> uv{{0, 0}, {1, -0.2}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
    std::vector<Vec3> world;
    for (const Point2& p : uv) world.push_back({p.x, p.y, 0});
    FnSurface s;
    s.at = [](double u, double v) { return Vec3{u, v, 0.05}; };
    const std::vector<std::uint32_t> ids = filler_canonical_ids(uv);
    Flips tris{{0, 1, 2}, {0, 2, 5}};
    flip_obtuse_boundary_corners(tris, uv, uv, ids, world, Loops{{0, 1, 2, 3, 4}}, s, 1e-4);
    EXPECT_EQ(canonical(tris), canonical(Flips{{2, 5, 1}, {5, 0, 1}}));

    // The far corner on the boundary: left alone.
    Flips kept{{0, 1, 2}, {0, 2, 5}};
    flip_obtuse_boundary_corners(kept, uv, uv, ids, world, Loops{{0, 1, 2, 3, 4}, {5}}, s, 1e-4);
    EXPECT_EQ(kept, (Flips{{0, 1, 2}, {0, 2, 5}}));

    // Points 0 and 4 are loop neighbours across the end of the list: with the loop starting
    // at 1 the counts wrap and the flip is the same.
    Flips wrapped{{0, 1, 2}, {0, 2, 5}};
    flip_obtuse_boundary_corners(wrapped, uv, uv, ids, world, Loops{{1, 2, 3, 4, 0}}, s, 1e-4);
    EXPECT_EQ(canonical(wrapped), canonical(Flips{{2, 5, 1}, {5, 0, 1}}));

    // An id that names no point is refused before any table is indexed by it.
    const std::vector<std::uint32_t> stray{0, 1, 2, 3, 4, 6};
    Flips refused{{0, 1, 2}, {0, 2, 5}};
    EXPECT_THROW(flip_obtuse_boundary_corners(refused, uv, uv, stray, world, Loops{{0, 1, 2, 3, 4}},
                                              s, 1e-4),
                 InternalFault);
    EXPECT_THROW(flip_for_surface_fit(refused, uv, uv, stray, world, Loops{{0, 1, 2, 3, 4}}, s, {},
                                      {}, 1e-4),
                 InternalFault);
}

TEST(FlipMeasures, SliverObtuseAndDeviation) {
    const std::vector<Vec3> w{{0, 0, 0},     {1, 0, 0}, {0.5, 0.0004, 0},
                              {0.5, 0.5, 0}, {0, 0, 0}, {-1, 0.3, 0}};
    EXPECT_TRUE(triangle_is_sliver(w, 0, 1, 2));
    EXPECT_FALSE(triangle_is_sliver(w, 0, 1, 3));
    EXPECT_TRUE(triangle_is_sliver(w, 0, 4, 0));
    EXPECT_TRUE(corner_is_obtuse(w, 2, 0, 1));
    EXPECT_FALSE(corner_is_obtuse(w, 3, 0, 1));
    EXPECT_FALSE(corner_is_obtuse(w, 0, 4, 1));  // zero-length side
    EXPECT_THROW(triangle_is_sliver(w, 0, 1, 6), InternalFault);

    FnSurface s;
    s.at = [](double u, double v) { return Vec3{u, v, u * u}; };
    const std::vector<Point2> uv{{0, 0}, {1, 0}, {0, 1}};
    const std::vector<Vec3> flat{{0, 0, 0}, {1, 0, 1}, {0, 1, 0}};
    // Edge 0-1 sags by 0.5 - 0.25; the centroid by 1/3 - 1/9.
    EXPECT_NEAR(triangle_surface_deviation({uv, flat, s}, {0, 1, 2}), 0.25, 1e-15);
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

TEST(FlipTables, CanonicalIdsNumberBitIdenticalPositionsInPointOrder) {
    // A repeat shares the first one's id; -0 is another position than +0.
    const std::vector<Point2> j{{1, 2}, {0, 0}, {1, 2}, {-0.0, 0}, {0, 0}, {3, 3}};
    EXPECT_EQ(filler_canonical_ids(j), (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 3}));
}

TEST(FlipTables, EdgeMapListsTrianglesInOrderAlsoRoundAFan) {
    // A closed fan of 20 triangles round point 0, each spoke twice, and a triangle repeated:
    // every edge lists its triangles in list order, whichever end it is filed under.
    Flips tris;
    for (std::uint32_t k = 0; k < 20; ++k) tris.push_back({0, 1 + k, 1 + (k + 1) % 20});
    tris.push_back({0, 1, 2});
    fill_detail::EdgeMap map;
    map.assign(tris, 21);
    for (std::uint64_t k = 0; k < 20; ++k) {
        std::vector<std::size_t> got;
        map.visit(1 + k, 0, [&](std::size_t t) {
            got.push_back(t);
            return false;
        });
        const std::vector<std::size_t> expected =
            k == 0 ? std::vector<std::size_t>{0, 19, 20}
                   : (k == 1 ? std::vector<std::size_t>{0, 1, 20}
                             : std::vector<std::size_t>{k - 1, k});
        EXPECT_EQ(got, expected) << k;
    }
    std::size_t first = 99;
    map.visit(2, 1, [&](std::size_t t) {
        first = t;
        return true;
    });
    EXPECT_EQ(first, 0u);
    bool any = false;
    map.visit(1, 3, [&](std::size_t) { return any = true; });
    EXPECT_FALSE(any);

    // Both ends of an edge with long lists: the sorted lists keep list order too.
    Flips stacked(10, FillTriangle{0, 1, 2});
    stacked.push_back({1, 0, 3});
    stacked.push_back({4, 2, 1});
    map.assign(stacked, 5);
    std::vector<std::size_t> order;
    map.visit(0, 1, [&](std::size_t t) {
        order.push_back(t);
        return false;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    order.clear();
    map.visit(2, 1, [&](std::size_t t) {
        order.push_back(t);
        return false;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));

    const fill_detail::PointPairSet set = fill_detail::loop_edge_set(
        Loops{{0, 1, 2}, {5, 40}}, 10, [](std::uint64_t i) { return i; });
    EXPECT_TRUE(set.contains(1, 0));
    EXPECT_TRUE(set.contains(0, 2));
    EXPECT_FALSE(set.contains(1, 3));
    EXPECT_FALSE(set.contains(5, 40));  // beyond the ids the set serves
}

}  // namespace
}  // namespace quillmont

namespace quillmont {
namespace {

// Corrupt input: coordinates that are not finite, repeated and coincident points, loops that
// cross themselves. The filler must return triangles of valid indices, or none, and never fail.
TEST(ConstrainedFiller, CorruptRingsFillWithoutFaults) {
    const Surface torus{Surface::Torus{reference_shapes::frame(), 3.0, 0.8}};
    const PlainFaceSurface s(torus);
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> unit(0, 1);
    const double specials[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 0.0,
                               1e-300};
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 4 + rng() % 40;
        std::vector<Point2> uv(n);
        std::vector<Vec3> world(n);
        for (std::size_t i = 0; i < n; ++i) {
            uv[i] = {unit(rng) * 2, unit(rng) * 2};
            if (rng() % 9 == 0) uv[i].x = specials[rng() % 5];
            if (rng() % 11 == 0 && i > 0) uv[i] = uv[rng() % i];
            world[i] = s.point(uv[i].x, uv[i].y);
            if (rng() % 13 == 0) world[i].y = specials[rng() % 5];
        }
        Loops loops(1 + rng() % 3);
        for (auto& loop : loops) {
            const std::size_t len = 1 + rng() % n;
            for (std::size_t k = 0; k < len; ++k) loop.push_back(rng() % n);
        }
        const std::vector<double> us{0, 0.5, 1, 2};
        const std::vector<double> vs =
            round % 2 ? std::vector<double>{2, std::nan(""), 0} : std::vector<double>{0, 2};
        std::vector<IndexTriangle> tris;
        ASSERT_NO_THROW(tris = constrained_filler(s, uv, world, loops, {0, 0, 2, 2}, us, vs))
            << round;
        for (const auto& t : tris) {
            EXPECT_TRUE(t[0] < n && t[1] < n && t[2] < n) << round;
        }
    }
}

}  // namespace
}  // namespace quillmont
