#include "quillmont/uv_wrap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "quillmont/tests/reference_shapes.hpp"

namespace {

using quillmont::Curve;
using quillmont::Point2;
using quillmont::Surface;

using quillmont::kPi;
using quillmont::kNan;

TEST(WrapUvIntoDomain, WrapsFlaggedDirectionsOfSampledKindsOnly) {
    const Surface sphere{Surface::Nurbs{reference_shapes::nurbs_sphere()}};  // [0, 1]²
    struct Case {
        bool wrap_u, wrap_v;
        Point2 in, out;
    };
    const Case cases[] = {
        {true, false, {1.25, 3.0}, {0.25, 3.0}}, {true, false, {-0.25, 0.5}, {0.75, 0.5}},
        {true, false, {1.0, 0.5}, {1.0, 0.5}},  // the upper end stays
        {true, false, {0.0, 0.5}, {0.0, 0.5}},   {true, true, {2.5, -1.75}, {0.5, 0.25}},
        {false, true, {2.5, 1.5}, {2.5, 0.5}},   {false, false, {2.5, 1.5}, {2.5, 1.5}},
    };
    for (const Case& c : cases) {
        const Point2 got =
            quillmont::wrap_uv_into_domain(sphere, c.wrap_u, c.wrap_v, c.in.x, c.in.y);
        EXPECT_NEAR(got.x, c.out.x, 1e-15) << c.in.x << " " << c.in.y;
        EXPECT_NEAR(got.y, c.out.y, 1e-15) << c.in.x << " " << c.in.y;
    }
    const Point2 nan = quillmont::wrap_uv_into_domain(sphere, true, true, kNan, 7.0);
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_NEAR(nan.y, 0.0, 1e-15);

    // Analytic kinds evaluate any angle: untouched.
    const Surface cyl = reference_shapes::surface("cylinder");
    EXPECT_EQ(quillmont::wrap_uv_into_domain(cyl, true, true, 9.0, -4.0), (Point2{9.0, -4.0}));

    // A range stored downwards wraps into its ordered ends; an empty one leaves values alone.
    const Curve line{Curve::Line{{1, 0, 0}, {1, 0, 1}}};
    const Surface down{Surface::Revolution{line, {}, {0, 0, 1}, {0, 1}, {3, 1}, {0, 2 * kPi}, 0}};
    EXPECT_NEAR(quillmont::wrap_uv_into_domain(down, true, false, 3.5, 0).x, 1.5, 1e-15);
    const Surface pinched{
        Surface::Revolution{line, {}, {0, 0, 1}, {0, 1}, {2, 2}, {0, 2 * kPi}, 0}};
    EXPECT_EQ(quillmont::wrap_uv_into_domain(pinched, true, false, 3.5, 0).x, 3.5);
}

TEST(UnwrapUvPolyline, NeighboursWithinHalfAPeriod) {
    const double p = 2 * kPi;
    std::vector<Point2> pts{{0.1, 0.0}, {6.2, 0.5}, {0.2, 1.0}, {12.6, 1.5}};
    std::optional<Point2> end = Point2{12.6, 1.5};
    quillmont::unwrap_uv_polyline(pts, std::nullopt, true, false, p, 0.0, end);
    EXPECT_NEAR(pts[1].x, 6.2 - p, 1e-15);
    EXPECT_NEAR(pts[2].x, 0.2, 1e-15);
    EXPECT_NEAR(pts[3].x, 12.6 - 2 * p, 1e-14);
    ASSERT_TRUE(end.has_value());
    EXPECT_NEAR(end->x, pts[3].x, 1e-15);  // the end follows the last point
    EXPECT_EQ(end->y, 1.5);

    // An anchor moves the first point; half a period rounds away from zero.
    std::vector<Point2> two{{10.0, 0.0}, {10.0 + 0.5 * 4.0, 0.0}};
    std::optional<Point2> none;
    quillmont::unwrap_uv_polyline(two, Point2{1.0, 0.0}, true, true, 4.0, 0.0, none);
    EXPECT_EQ(two[0].x, 2.0);
    EXPECT_EQ(two[1].x, 0.0);
    EXPECT_FALSE(none.has_value());

    // A single point moved by the anchor leaves the end alone; an empty list changes nothing.
    std::vector<Point2> one{{7.0, 7.0}};
    std::optional<Point2> single_end = Point2{7.0, 7.0};
    quillmont::unwrap_uv_polyline(one, Point2{0.0, 0.0}, true, true, 2.0, 2.0, single_end);
    EXPECT_EQ(one[0], (Point2{-1.0, -1.0}));  // 3.5 periods round to 4
    EXPECT_EQ(*single_end, (Point2{7.0, 7.0}));
    std::vector<Point2> empty;
    quillmont::unwrap_uv_polyline(empty, Point2{0, 0}, true, true, 1.0, 1.0, single_end);
    EXPECT_EQ(*single_end, (Point2{7.0, 7.0}));

    // A direction left alone keeps its value even beside a period that is not a number.
    std::vector<Point2> mixed{{0.0, 3.0}, {5.0, 9.0}};
    std::optional<Point2> mixed_end = Point2{5.0, 9.0};
    quillmont::unwrap_uv_polyline(mixed, std::nullopt, true, false, 4.0, kNan, mixed_end);
    EXPECT_EQ(mixed[1], (Point2{1.0, 9.0}));
    EXPECT_EQ(*mixed_end, (Point2{1.0, 9.0}));
}

}  // namespace
