#include "quillmont-iges/geometry/curves.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace quillmont::iges {
namespace {

// A file built in memory: one entity per (type, form, parameters, matrix pointer), with
// directory pointers 1, 3, 5, ...
struct Spec {
    std::uint32_t type;
    std::uint32_t form;
    std::vector<IgesValue> params;
    std::optional<std::uint64_t> transform = std::nullopt;
};

IgesFile file_of(const std::vector<Spec>& specs) {
    IgesFile file;
    for (const Spec& s : specs) {
        IgesEntity e;
        e.type = s.type;
        e.form = s.form;
        e.sequence = 2 * file.entities.size() + 1;
        e.transform = s.transform;
        e.parameters = std::make_shared<const std::vector<IgesValue>>(s.params);
        file.pointers[e.sequence] = file.entities.size();
        file.entities.push_back(std::move(e));
    }
    return file;
}

// Filled in place: moving a freshly made value into the vector trips g++ 12's
// maybe-uninitialized warning on the variant's string member at -O2.
std::vector<IgesValue> reals(std::initializer_list<double> v) {
    std::vector<IgesValue> out(v.size());
    std::size_t i = 0;
    for (double x : v) out[i++].kind = x;
    return out;
}

std::vector<IgesValue> ints(std::initializer_list<std::int64_t> v) {
    std::vector<IgesValue> out(v.size());
    std::size_t i = 0;
    for (std::int64_t x : v) out[i++].kind = x;
    return out;
}

const IgesCurveSettings kSettings;

TEST(IgesCurves, LinesCompositesAndTransforms) {
    // 1: line A-B, 3: line B-C moved by matrix 5, 5: translation by (0, 0, 10),
    // 7: composite of 1 and -3 and a skipped 7.5, 9: matrix that points to itself.
    std::vector<IgesValue> composite = ints({3, 1, -3});
    composite.push_back(IgesValue{7.5});
    const IgesFile file = file_of({
        {110, 0, reals({0, 0, 0, 1, 0, 0})},
        {110, 0, reals({1, 0, 0, 1, 1, 0}), 5},
        {124, 0, reals({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10})},
        {102, 0, composite},
        {124, 0, reals({1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0}), 9},
    });
    const auto points = iges_curve_points(file, file.entities[3], kSettings);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1], (Vec3{1, 0, 0}));
    EXPECT_EQ(points[2], (Vec3{1, 0, 10}));
    EXPECT_EQ(points[3], (Vec3{1, 1, 10}));
    const auto segments = iges_curve_beziers(file, file.entities[3], kSettings);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0], straight_cubic({0, 0, 0}, {1, 0, 0}));
    // A matrix chain that loops is applied once.
    EXPECT_EQ(iges_entity_transform(file, 9).origin, (Vec3{1, 0, 0}));
}

TEST(IgesCurves, CompositesThatContainThemselvesStop) {
    // 1: composite of itself and line 3; 5: composite naming 7 twenty times, 7 naming 5 and
    // 9 twenty times, 9 a line: cycles are cut and shared members stop at the point budget.
    std::vector<IgesValue> wide = ints({20});
    for (int i = 0; i < 20; ++i) wide.push_back(IgesValue{std::int64_t{7}});
    std::vector<IgesValue> wide2 = ints({21, 5});
    for (int i = 0; i < 20; ++i) wide2.push_back(IgesValue{std::int64_t{5}});
    const IgesFile file = file_of({
        {102, 0, ints({2, 1, 3})},
        {110, 0, reals({0, 0, 0, 1, 0, 0})},
        {102, 0, wide},
        {102, 0, wide2},
    });
    EXPECT_EQ(iges_curve_points(file, file.entities[0], kSettings).size(), 2u);
    EXPECT_TRUE(iges_curve_points(file, file.entities[2], kSettings).empty());

    // Ten levels of composites each naming the next twenty times over one line would make
    // 2 x 20^9 points; the budget ends the walk.
    std::vector<Spec> chain;
    for (std::int64_t level = 0; level < 10; ++level) {
        std::vector<IgesValue> members = ints({20});
        for (int i = 0; i < 20; ++i) members.emplace_back().kind = 2 * (level + 1) + 1;
        chain.push_back({102, 0, members});
    }
    chain.push_back({110, 0, reals({0, 0, 0, 1, 0, 0})});
    const IgesFile deep = file_of(chain);
    const auto points = iges_curve_points(deep, deep.entities[0], kSettings);
    EXPECT_GT(points.size(), 0u);
    EXPECT_LE(points.size(), kMaxCurvePoints);
}

TEST(IgesCurves, CircularArcs) {
    const IgesFile file = file_of({
        {100, 0, reals({5, 0, 0, 100, 0, 100, 0})},    // a full circle of radius 100
        {100, 0, reals({0, 0, 0, 0.01, 0, 0, 0.01})},  // a quarter of radius 0.01
        {100, 0, reals({0, 1, 1, 1, 1, 2, 2})},        // zero radius
    });
    const auto circle = iges_curve_points(file, file.entities[0], kSettings);
    ASSERT_GT(circle.size(), 16u);
    EXPECT_LT(length(circle.front() - circle.back()), 1e-9);
    for (const Vec3& p : circle) {
        EXPECT_NEAR(length(Vec3{p.x, p.y, 0}), 100.0, 1e-9);
        EXPECT_EQ(p.z, 5.0);
    }
    // Every chord stays within 0.1 (a thousandth of the radius) of the circle.
    for (std::size_t i = 0; i + 1 < circle.size(); ++i) {
        const Vec3 mid = (circle[i] + circle[i + 1]) * 0.5;
        EXPECT_LE(100.0 - length(Vec3{mid.x, mid.y, 0}), 0.1 + 1e-9);
    }
    const auto quarter = iges_curve_points(file, file.entities[1], kSettings);
    ASSERT_GE(quarter.size(), 3u);
    EXPECT_NEAR(quarter.back().y, 0.01, 1e-15);
    EXPECT_TRUE(iges_curve_points(file, file.entities[2], kSettings).empty());
}

TEST(IgesCurves, CopiousDataAndSplines) {
    std::vector<IgesValue> pairs = ints({1, 2});
    for (const IgesValue& v : reals({5.0, 0, 0, 1, 1})) pairs.push_back(v);
    // A quadratic Bezier arc as a spline: K = 2, M = 2, 6 knots, 3 weights, 3 points.
    std::vector<IgesValue> spline = ints({2, 2, 0, 0, 1, 0});
    for (const IgesValue& v : reals({0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 1}))
        spline.push_back(v);
    std::vector<IgesValue> short_spline(spline.begin(), spline.end() - 3);  // one coordinate short
    // A count far beyond the list is refused before anything is allocated.
    std::vector<IgesValue> huge = ints({std::int64_t{1} << 60, 3});
    const IgesFile file = file_of({
        {106, 1, pairs},
        {106, 2, ints({1, 1000000000000, 1, 2, 3, 4})},
        {126, 0, spline},
        {126, 0, short_spline},
        {126, 0, huge},
    });
    const auto copious = iges_curve_points(file, file.entities[0], kSettings);
    ASSERT_EQ(copious.size(), 2u);
    EXPECT_EQ(copious[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(copious[1], (Vec3{1, 1, 0}));
    EXPECT_EQ(iges_curve_points(file, file.entities[1], kSettings).size(), 1u);
    const auto curve = iges_curve_points(file, file.entities[2], kSettings);
    ASSERT_GE(curve.size(), 3u);
    EXPECT_EQ(curve.front(), (Vec3{0, 0, 0}));
    EXPECT_NEAR(curve.back().x, 2.0, 1e-12);
    EXPECT_FALSE(iges_nurbs_curve(file.entities[3]).has_value());
    EXPECT_FALSE(iges_nurbs_curve(file.entities[4]).has_value());
}

}  // namespace
}  // namespace quillmont::iges
