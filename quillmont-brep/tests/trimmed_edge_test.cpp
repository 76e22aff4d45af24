/*
 * Checks how trimmed_edge_resample picks the new parameter range of a curve from the points of a
 * polyline. The circle cases build their points from angles and compare the signed sweep t1 - t0,
 * since its sign shows which way the arc runs. The second test covers other curve kinds, among
 * them one that comes back unchanged.
 */
#include "quillmont-brep/trimmed_edge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillmont {
namespace {


Vec3 on_unit_circle(double a) { return {std::cos(a), std::sin(a), 0}; }

Curve unit_circle() { return Curve{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}}; }

// std::get throws when the result is no longer a circle, so a changed kind fails the test too.
std::pair<double, double> range(const Curve& c) {
    const auto& k = std::get<Curve::Circle>(c.kind);
    return {k.t0, k.t1};
}

TEST(TrimmedEdgeResample, CircleSweepsTheWayThePolylineGoes) {
    const auto [a0, a1] = range(trimmed_edge_resample(
        unit_circle(), std::vector<Vec3>{on_unit_circle(0), on_unit_circle(3 * kPi / 2)}));
    EXPECT_NEAR(a0, 0.0, 1e-15);
    // From 0 to 3π/2 is over half a turn, so two points take the shorter way: 3π/2 - 2π = -π/2.
    EXPECT_NEAR(a1 - a0, -kPi / 2, 1e-12);

    const auto [b0, b1] = range(trimmed_edge_resample(
        unit_circle(),
        std::vector<Vec3>{on_unit_circle(0), on_unit_circle(kPi), on_unit_circle(3 * kPi / 2)}));
    // The middle point at π lies between 0 and 3π/2, which keeps the long positive sweep.
    EXPECT_NEAR(b1 - b0, 3 * kPi / 2, 1e-12);

    // Closed: first and last equal, the second point at a small negative angle.
    const auto [c0, c1] = range(trimmed_edge_resample(
        unit_circle(), std::vector<Vec3>{on_unit_circle(0), on_unit_circle(-0.1),
                                         on_unit_circle(-kPi), on_unit_circle(0)}));
    // The second point's remainder is 2π - 0.1, more than π, so the full turn is negative.
    EXPECT_NEAR(c1 - c0, -2 * kPi, 1e-12);
    const auto [d0, d1] = range(trimmed_edge_resample(
        unit_circle(), std::vector<Vec3>{on_unit_circle(1), on_unit_circle(1)}));
    // Coinciding ends with no point between them give no direction; the turn is then positive.
    EXPECT_NEAR(d1 - d0, 2 * kPi, 1e-12);
    // Half a turn with two points goes the positive way.
    const auto [e0, e1] = range(trimmed_edge_resample(
        unit_circle(), std::vector<Vec3>{on_unit_circle(0), on_unit_circle(kPi)}));
    EXPECT_NEAR(e1 - e0, kPi, 1e-12);
}

TEST(TrimmedEdgeResample, OtherKinds) {
    const Curve line{Curve::Line{{0, 0, 0}, {10, 0, 0}}};
    const Curve piece = trimmed_edge_resample(line, std::vector<Vec3>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    EXPECT_EQ(std::get<Curve::Line>(piece.kind).start, (Vec3{1, 0, 0}));
    EXPECT_EQ(std::get<Curve::Line>(piece.kind).end, (Vec3{3, 0, 0}));

    const Curve ellipse{Curve::Ellipse{2.0, 1.0, 0.0, 2 * kPi, Frame{}}};
    const Curve arc = trimmed_edge_resample(ellipse, std::vector<Vec3>{{2, 0, 0}, {0, 1, 0}});
    // Divided by the radii 2 and 1, the point (0, 1) lies at angle π/2.
    EXPECT_NEAR(std::get<Curve::Ellipse>(arc.kind).t1, kPi / 2, 1e-12);

    // y = 2 f t on a parabola of focal length 1: the points at t = 1 and t = 2.
    const Curve parabola{Curve::Parabola{1.0, -5, 5, Frame{}}};
    const Curve cut = trimmed_edge_resample(parabola, std::vector<Vec3>{{1, 2, 0}, {4, 4, 0}});
    EXPECT_EQ(std::get<Curve::Parabola>(cut.kind).t0, 1.0);
    EXPECT_EQ(std::get<Curve::Parabola>(cut.kind).t1, 2.0);

    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}};
    const Curve same = trimmed_edge_resample(sampled, std::vector<Vec3>{{0.5, 0, 0}, {1, 0, 0}});
    // The polyline starts at 0.5, yet both samples stay: this kind is copied, not cut.
    EXPECT_EQ(std::get<Curve::Sampled>(same.kind).points.size(), 2u);
}

}  // namespace
}  // namespace quillmont
