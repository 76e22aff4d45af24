#include "quillmont-brep/characteristic_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "brep_fixtures.hpp"
#include "surface_fixtures.hpp"

namespace quillmont {
namespace {


TEST(CharacteristicSize, BoxWhenUsable) {
    TrimmedBrep b = testing::box_body({0, 0, 0}, {1, 1, 1});
    b.bounds = BrepBounds{{0, 0, 0}, {10, 2, 3}};
    EXPECT_EQ(brep_characteristic_size(b), 10.0);
    b.bounds = BrepBounds{{4, 4, 4}, {4, 4, 4}};  // zero extent: from the samples
    EXPECT_EQ(brep_characteristic_size(b), 1.0);
    b.bounds = BrepBounds{{0, 0, 0}, {INFINITY, 1, 1}};
    EXPECT_EQ(brep_characteristic_size(b), 1.0);
    EXPECT_EQ(brep_characteristic_size(trimmed_brep_new()), 0.0);
}

TEST(CharacteristicSize, SamplesSurfacesWithoutPoints) {
    // No point lists: every surface over its whole domain, planes included.
    TrimmedBrep b;
    b.surfaces.push_back(Surface{Surface::Plane{Frame{{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {0, 0, 1}}}});
    EXPECT_EQ(brep_characteristic_size(b), 3.0);
    b.surfaces.push_back(Surface{Surface::Sphere{Frame{{10, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1}});
    EXPECT_NEAR(brep_characteristic_size(b), 11.0, 1e-12);
}

TEST(CharacteristicSize, PlanesWithoutPointsSampleTheBoxOfTheirTrims) {
    // A face trimmed far from the plane's origin: the unit square of the nominal domain would
    // measure 1 near the origin; the trims span 9000 by 4000.
    TrimmedBrep b;
    b.surfaces.push_back(Surface{Surface::Plane{Frame{{-1000, 200, 100}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}});
    testing::append_pcurve_face(b, 0,
                                {{{-8000, -1000, 0}, {1000, -1000, 0}},
                                 {{1000, -1000, 0}, {1000, 3000, 0}},
                                 {{1000, 3000, 0}, {-8000, 3000, 0}},
                                 {{-8000, 3000, 0}, {-8000, -1000, 0}}});
    EXPECT_NEAR(brep_characteristic_size(b), 9000.0, 1e-9);
    // A second plane without faces still measures its nominal domain.
    b.surfaces.push_back(Surface{Surface::Plane{Frame{{0, 0, 20000}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}});
    EXPECT_NEAR(brep_characteristic_size(b), 27900.0, 1e-9);
}

TEST(CharacteristicSize, ConesAndCylindersWithoutPointsSampleTheVRangeOfTheirTrims) {
    // Radius 1 at v = 0 and 1 + tan 60° at v = 1, the end of the nominal range; the face's trims
    // use v in [0, 0.1] only, where the radius reaches 1 + 0.1 tan 60°.
    const double t = std::tan(std::numbers::pi / 3);
    TrimmedBrep b;
    b.surfaces.push_back(Surface{Surface::Cone{Frame{}, 1.0, std::numbers::pi / 3}});
    EXPECT_NEAR(brep_characteristic_size(b), 2 * (1 + t), 1e-9);  // no face: the whole domain
    const double pi = std::numbers::pi;
    testing::append_pcurve_face(b, 0,
                                {{{-pi, 0, 0}, {pi, 0, 0}},
                                 {{pi, 0, 0}, {pi, 0.1, 0}},
                                 {{pi, 0.1, 0}, {-pi, 0.1, 0}},
                                 {{-pi, 0.1, 0}, {-pi, 0, 0}}});
    EXPECT_NEAR(brep_characteristic_size(b), 2 * (1 + 0.1 * t), 1e-9);

    // Trims beyond the nominal v range: sampled where they are, not clamped back into it.
    TrimmedBrep c;
    c.surfaces.push_back(Surface{Surface::Cylinder{Frame{}, 1.0}});
    testing::append_pcurve_face(c, 0,
                                {{{-pi, 5, 0}, {pi, 5, 0}},
                                 {{pi, 5, 0}, {pi, 30, 0}},
                                 {{pi, 30, 0}, {-pi, 30, 0}},
                                 {{-pi, 30, 0}, {-pi, 5, 0}}});
    EXPECT_NEAR(brep_characteristic_size(c), 25.0, 1e-9);
}

TEST(CharacteristicSize, CurvedFacesAddSamplesOverTheirLoops) {
    // Edge samples span 1; a cylinder adds nothing beyond them, a sphere face adds 49 samples
    // over its loop's parameter box (or its whole domain when a face yields no box).
    TrimmedBrep b;
    b.point_lists.push_back({{0, 0, 0}, {1, 0, 0}});
    b.surfaces.push_back(Surface{Surface::Cylinder{Frame{}, 5.0}});
    b.faces.push_back(BrepFace{0, {}, 0});
    EXPECT_EQ(brep_characteristic_size(b), 1.0);

    const Surface sphere{Surface::Sphere{Frame{}, 10.0}};
    b.surfaces.push_back(sphere);
    // A small loop on the sphere near (u, v) = (0, 0): its box in (u, v) is [0, 0.1]².
    auto on = [&](double u, double v) { return surface_point(sphere, u, v); };
    const std::size_t first = b.point_lists.size();
    b.point_lists.push_back({on(0, 0), on(0.1, 0)});
    b.point_lists.push_back({on(0.1, 0), on(0.1, 0.1)});
    b.point_lists.push_back({on(0.1, 0.1), on(0, 0.1)});
    b.point_lists.push_back({on(0, 0.1), on(0, 0)});
    BrepLoop loop{{}, LoopKind::Outer};
    for (std::size_t i = 0; i < 4; ++i) {
        b.trims.push_back(BrepTrim{std::nullopt, first + i, std::nullopt, std::nullopt, 0, 1, 0});
        loop.trims.push_back(b.trims.size() - 1);
    }
    b.loops.push_back(loop);
    b.faces.push_back(BrepFace{1, {0}, 0});
    const double with_box = brep_characteristic_size(b);
    EXPECT_GT(with_box, 9.0);   // the sphere's samples near (10, 0, 0) reach from x = 0 ...
    EXPECT_LT(with_box, 10.5);  // ... but not round the whole sphere
    // A second face on the sphere that yields no box: the whole domain is sampled.
    b.faces.push_back(BrepFace{1, {}, 0});
    EXPECT_NEAR(brep_characteristic_size(b), 20.0, 1e-9);
}

TEST(CharacteristicSize, NurbsFacesWidenTheEdgeBoxOnlyWhereTheyReachPastIt) {
    // A biquadratic patch over the unit square, flat along its rim, its middle pole at height h
    // with weight w; its face is bounded by the rim. The edge points reach z = 5 on a second list.
    // The middle sample (u = v = 1/2) lies at h·w/(3 + w); a pole inside the edge box cannot
    // widen it, a pole outside can.
    struct Case {
        double h, w, size;
    };
    const Case cases[] = {
        {4.0, 1.0, 5.0},    // the pole inside the box
        {30.0, 1.0, 7.5},   // above it: the middle sample reaches 7.5
        {-8.0, 1.0, 7.0},   // below it: the box runs from -2 to 5
        {6.0, 10.0, 5.0},   // outside, but the middle sample stays inside
        {18.0, 10.0, 180.0 / 13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "h " << c.h << " w " << c.w);
        std::vector<Vec3> poles;
        std::vector<double> weights;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const bool middle = i == 1 && j == 1;
                poles.push_back({0.5 * i, 0.5 * j, middle ? c.h : 0.0});
                weights.push_back(middle ? c.w : 1.0);
            }
        }
        const std::vector<double> knots{0, 0, 0, 1, 1, 1};
        const Surface patch{Surface::Nurbs{
            nurbs_surface_new(2, 2, 3, 3, std::move(poles), std::move(weights), knots, knots)}};
        TrimmedBrep b;
        b.surfaces.push_back(patch);
        b.point_lists.push_back({{0, 0, 0}, {1, 0, 0}});
        b.point_lists.push_back({{1, 0, 0}, {1, 1, 0}});
        b.point_lists.push_back({{1, 1, 0}, {0, 1, 0}});
        b.point_lists.push_back({{0, 1, 0}, {0, 0, 0}});
        BrepLoop loop{{}, LoopKind::Outer};
        for (std::size_t i = 0; i < 4; ++i) {
            b.trims.push_back(BrepTrim{std::nullopt, i, std::nullopt, std::nullopt, 0, 1, 0});
            loop.trims.push_back(i);
        }
        b.loops.push_back(loop);
        b.faces.push_back(BrepFace{0, {0}, 0});
        b.point_lists.push_back({{0, 0, 0}, {0, 0, 5}});
        EXPECT_NEAR(brep_characteristic_size(b), c.size, 1e-12);
    }
}

TEST(LoopUvPolygon, OuterFlagsAndFailures) {
    TrimmedBrep b;
    b.surfaces.push_back(Surface{Surface::Plane{Frame{}}});
    b.point_lists.push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    b.trims.push_back(BrepTrim{std::nullopt, 0, std::nullopt, std::nullopt, 0, 1, 0});
    b.loops.push_back(BrepLoop{{0}, LoopKind::Unknown});
    b.loops.push_back(BrepLoop{{0}, LoopKind::Unknown});
    b.loops.push_back(BrepLoop{{0}, LoopKind::Slit});
    b.loops.push_back(BrepLoop{{0, 99}, LoopKind::Outer});
    b.faces.push_back(BrepFace{0, {0, 1}, 0});
    const auto first = loop_uv_polygon(b, 0, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->outer);
    EXPECT_EQ(first->points.size(), 3u);
    EXPECT_NEAR(first->points[2].x, 1.0, 1e-12);
    EXPECT_FALSE(loop_uv_polygon(b, 0, 1)->outer);
    EXPECT_FALSE(loop_uv_polygon(b, 0, 2));
    EXPECT_FALSE(loop_uv_polygon(b, 0, 3));  // a trim index out of range
    EXPECT_FALSE(loop_uv_polygon(b, 5, 0));
    // A loop running once round a cylinder does not close in (u, v).
    TrimmedBrep c;
    c.surfaces.push_back(Surface{Surface::Cylinder{Frame{}, 1.0}});
    std::vector<Vec3> ring;
    for (int i = 0; i < 16; ++i) ring.push_back({std::cos(2 * kPi * i / 16), std::sin(2 * kPi * i / 16), 0.5});
    c.point_lists.push_back(ring);
    c.trims.push_back(BrepTrim{std::nullopt, 0, std::nullopt, std::nullopt, 0, 1, 0});
    c.loops.push_back(BrepLoop{{0}, LoopKind::Outer});
    c.faces.push_back(BrepFace{0, {0}, 0});
    EXPECT_FALSE(loop_uv_polygon(c, 0, 0));
}

TEST(DetailLimits, TolerancesAndEdgeLimitsScaleWithSize) {
    struct Case {
        float detail;
        double size, tolerance, max_size;
    };
    // Details widened from f32: 0.3f is 0.30000001192092896.
    const double d3 = static_cast<double>(0.3f);
    const Case cases[] = {
        {0.0f, 67.0, 1.0, 0.0},
        {1.0f, 667.0, 1.0, 667.0 / 70.0},
        {2.0f, 667.0, 1.0, 667.0 / 70.0},        // above 1 acts as 1
        {-0.5f, 67.0, 1.0, 0.0},                 // below 0 acts as 0: no edge limit
        {0.5f, 217.0, 1.0, 217.0 / 20.5},
        {0.5f, 20.5, 20.5 / 217.0, 1.0},
        {1.0f, 70.0, 70.0 / 667.0, 1.0},
        {0.3f, 121.0, 121.0 / (600 * d3 * d3 + 67), 121.0 / (66 * d3 * d3 + 4)},
        {0.5f, 0.0, 0.0, 0.0},
        {0.5f, -217.0, -1.0, -217.0 / 20.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "detail " << c.detail << " size " << c.size);
        EXPECT_EQ(tolerance_for_detail(c.detail, c.size), c.tolerance);
        EXPECT_EQ(max_size_for_detail(c.detail, c.size), c.max_size);
    }
    EXPECT_LT(tolerance_for_detail(0.3f, 121.0), 1.0);  // not the rounded 0.3
    EXPECT_TRUE(std::isnan(tolerance_for_detail(std::nanf(""), 1.0)));
    EXPECT_TRUE(std::isnan(max_size_for_detail(std::nanf(""), 1.0)));
}

}  // namespace
}  // namespace quillmont
