// The push-pull refusal texts that need a hand-edited body: neighbours a moved wall cannot
// follow and edges it does not know.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

template <class T>
std::string failure_text(const KernelResult<T>& r) {
    return r ? std::string("(no error)") : kernel_error_display(r.error());
}

constexpr double kPi = std::numbers::pi;

// A cone of half-angle 0.6 standing on the disc of radius 1 at z = 0 (face 0 its side, face 1 its
// foot), hand-edited so that its top lies on a plane leant `lean` from +z towards +x through
// (0, 0, 5): the plane is steeper than the cone's side, so no ellipse cut of it exists. The top
// points stay at radius 1, which only the plane's tests read. With `lines` the top's edges are
// lines, with `at` one top point is placed at that angle.
TrimmedBrep steep_topped_cone(double lean, bool lines, std::optional<double> at = std::nullopt) {
    const int n = 24;
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(2 * kPi * i / n);
    if (at) angles.insert(std::upper_bound(angles.begin(), angles.end(), *at), *at);
    const auto top = [&](double u) {
        return Vec3{std::cos(u), std::sin(u), 5.0 - std::cos(u) * std::tan(lean)};
    };
    SolidBuilder b(1e-6);
    const std::uint64_t foot = b.add_curve(Curve{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}});
    const std::uint64_t seam = b.add_curve(Curve{Curve::Line{{1, 0, 0}, top(0.0)}});
    const std::size_t m = angles.size();
    CurveSlots rim(m);
    if (lines) {
        for (std::size_t i = 0; i < m; ++i) {
            rim[i] = b.add_curve(Curve{Curve::Line{top(angles[(i + 1) % m]), top(angles[i])}});
        }
    }
    std::vector<Vec3> side;
    CurveSlots side_curves;
    for (const double u : angles) {
        side.push_back({std::cos(u), std::sin(u), 0.0});
        side_curves.push_back(foot);
    }
    side.push_back({1, 0, 0});
    side_curves.push_back(seam);
    for (std::size_t i = m; i > 0; --i) {
        side.push_back(top(angles[i % m]));
        side_curves.push_back(rim[i - 1]);
    }
    side.push_back(top(0.0));
    side_curves.push_back(seam);
    b.add_face(Surface{Surface::Cone{Frame{}, 1.0, 0.6}}, side, side_curves, {}, std::nullopt,
               false);
    std::vector<Vec3> base(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(m));
    std::reverse(base.begin(), base.end());
    Frame down;
    down.z_axis = {0, 0, -1};
    down.y_axis = {0, -1, 0};
    b.add_face(Surface{Surface::Plane{down}}, base, CurveSlots(m, foot), {}, std::nullopt, false);
    std::vector<Vec3> cap;
    CurveSlots cap_curves;
    for (std::size_t i = 0; i < m; ++i) {
        cap.push_back(top(angles[i]));
        cap_curves.push_back(rim[i]);
    }
    Frame leant;
    leant.origin = {0, 0, 5};
    leant.z_axis = {std::sin(lean), 0.0, std::cos(lean)};
    leant.x_axis = {std::cos(lean), 0.0, -std::sin(lean)};
    b.add_face(Surface{Surface::Plane{leant}}, cap, cap_curves, {}, std::nullopt, false);
    return std::move(b).finish();
}

// A cylinder of radius 1 from z 0 to 2 (face 0 its side), built by hand so that its edges can be
// wrong: the seam may end on the top at angle `twist`, be a circle, the top's rim may reuse the
// foot's circle, and the top may cut its last sector out to the centre along a circle.
struct CylinderEdits {
    double twist = 0.0;
    bool circle_seam = false;
    bool rim_is_foot = false;
    bool circle_to_centre = false;
};

TrimmedBrep edited_cylinder(const CylinderEdits& e) {
    const int n = 24;
    const auto at = [](double u, double z) { return Vec3{std::cos(u), std::sin(u), z}; };
    Frame high;
    high.origin.z = 2.0;
    SolidBuilder b(1e-6);
    const std::uint64_t foot = b.add_curve(Curve{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}});
    const std::uint64_t rim =
        e.rim_is_foot ? foot : b.add_curve(Curve{Curve::Circle{1.0, 0.0, 2 * kPi, high}});
    Frame tilted;
    tilted.z_axis = {0, 1, 0};
    tilted.x_axis = {1, 0, 0};
    tilted.y_axis = {0, 0, -1};
    const Curve odd{Curve::Circle{1.0, 0.0, 2 * kPi, tilted}};
    const std::uint64_t seam = e.circle_seam
                                   ? b.add_curve(odd)
                                   : b.add_curve(Curve{Curve::Line{at(0, 0), at(e.twist, 2)}});
    std::vector<Vec3> side;
    CurveSlots side_curves;
    for (int i = 0; i < n; ++i) {
        side.push_back(at(2 * kPi * i / n, 0));
        side_curves.push_back(foot);
    }
    side.push_back(at(2 * kPi, 0));
    side_curves.push_back(seam);
    for (int i = 0; i < n; ++i) {
        side.push_back(at(e.twist + 2 * kPi * (n - i) / n, 2));
        side_curves.push_back(rim);
    }
    side.push_back(at(e.twist, 2));
    side_curves.push_back(seam);
    b.add_face(Surface{Surface::Cylinder{Frame{}, 1.0}}, side, side_curves, {}, std::nullopt,
               false);
    std::vector<Vec3> base;
    for (int i = n; i > 0; --i) base.push_back(at(2 * kPi * i / n, 0));
    Frame down;
    down.z_axis = {0, 0, -1};
    down.y_axis = {0, -1, 0};
    b.add_face(Surface{Surface::Plane{down}}, base, CurveSlots(n, foot), {}, std::nullopt, false);
    std::vector<Vec3> cap;
    CurveSlots cap_curves;
    for (int i = 0; i < n; ++i) {
        cap.push_back(at(e.twist + 2 * kPi * i / n, 2));
        cap_curves.push_back(rim);
    }
    if (e.circle_to_centre) {
        const std::uint64_t in = b.add_curve(odd);
        cap_curves.back() = in;
        cap.push_back({0, 0, 2});
        cap_curves.push_back(in);
    }
    b.add_face(Surface{Surface::Plane{high}}, cap, cap_curves, {}, std::nullopt, false);
    return std::move(b).finish();
}

TEST(OffsetFailureTexts, CurvedPushPullEdges) {
    struct Case {
        const char* what;
        CylinderEdits edits;
        const char* text;
    };
    const Case cases[] = {
        {"a curved edge from the rim to the top's centre",
         {.circle_to_centre = true},
         "push_pull: an edge running onto the face is not straight"},
        {"the foot's circle reused for the top's rim",
         {.rim_is_foot = true},
         "push_pull: an edge of the face runs round it at two heights"},
        {"a curved seam that turns while it climbs",
         {.twist = 0.5, .circle_seam = true},
         "push_pull: an edge of the face runs neither round it nor along it"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_text(push_pull_curved_face(edited_cylinder(c.edits), 0, 0.1)), c.text)
            << c.what;
    }
    // The unedited cylinder grows.
    EXPECT_EQ(failure_text(push_pull_curved_face(edited_cylinder({}), 0, 0.1)), "(no error)");
}

TEST(OffsetFailureTexts, CurvedPushPullNeighbours) {
    struct Case {
        const char* what;
        TrimmedBrep body;
        double d;
        const char* text;
    };
    const Case cases[] = {
        {"a top steeper than the side, its rim without curves", steep_topped_cone(kPi / 3, false),
         0.1, "push_pull: a slanted plane beside it cuts the moved cone in no ellipse"},
        // Where the top's normal is square to the moved side's slant line the rim point has
        // nowhere to go.
        {"a top steeper than the side, its rim of lines",
         steep_topped_cone(kPi / 3, true, std::acos(-1.0 / (std::tan(0.6) * std::tan(kPi / 3)))),
         0.1, "push_pull: a plane beside it runs along the wall's side"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_text(push_pull_curved_face(c.body, 0, c.d)), c.text) << c.what;
    }
}

// The piece of the ball of radius 2 above the planes z = 0.5 and y = 0.5 (face 0 its sphere, the
// rest flat). The floor z = 0.5 may come as two coplanar halves split at x = 0; the sphere's loop
// starts at a corner, or with `from_split` where the split meets it.
TrimmedBrep ball_corner(bool split_floor, bool from_split = false) {
    const int n = 12;
    const double rho = std::sqrt(4.0 - 0.25);
    const double phi = std::asin(0.5 / rho);
    std::vector<Vec3> floor_arc, wall_arc;
    for (int i = 0; i <= n; ++i) {
        const double u = phi + (kPi - 2 * phi) * i / n;
        floor_arc.push_back({rho * std::cos(u), rho * std::sin(u), 0.5});
        wall_arc.push_back({-rho * std::cos(u), 0.5, rho * std::sin(u)});
    }
    SolidBuilder b(1e-6);
    std::vector<Vec3> cap(floor_arc.begin(), floor_arc.end() - 1);
    cap.insert(cap.end(), wall_arc.begin(), wall_arc.end() - 1);
    if (from_split) std::rotate(cap.begin(), cap.begin() + n / 2, cap.end());
    b.add_face(Surface{Surface::Sphere{Frame{}, 2.0}}, cap, std::nullopt, {}, std::nullopt, false);
    Frame floor;
    floor.origin = {0, 0, 0.5};
    floor.z_axis = {0, 0, -1};
    floor.y_axis = {0, -1, 0};
    const auto flat = [&](const Frame& f, std::vector<Vec3> loop) {
        b.add_face(Surface{Surface::Plane{f}}, loop, std::nullopt, {}, std::nullopt, false);
    };
    std::vector<Vec3> under(floor_arc.rbegin(), floor_arc.rend());
    if (split_floor) {
        const auto half = under.begin() + n / 2;
        std::vector<Vec3> west(under.begin(), half + 1);
        west.push_back({0, 0.5, 0.5});
        std::vector<Vec3> east(half, under.end());
        east.push_back({0, 0.5, 0.5});
        flat(floor, west);
        flat(floor, east);
    } else {
        flat(floor, under);
    }
    Frame wall;
    wall.origin = {0, 0.5, 0};
    wall.z_axis = {0, -1, 0};
    wall.y_axis = {0, 0, 1};
    flat(wall, std::vector<Vec3>(wall_arc.rbegin(), wall_arc.rend()));
    return std::move(b).finish();
}

TEST(OffsetFailureTexts, SpherePushPullCorners) {
    // The sphere shrunk to 0.5 no longer reaches the line where the planes meet, 0.707 away.
    EXPECT_EQ(failure_text(push_pull_curved_face(ball_corner(false), 0, -1.5)),
              "push_pull: a radius of 0.5 no longer meets a corner beside it");
    // With the floor in two halves a corner lies on three planes, and the split on two that
    // give no line to move along.
    EXPECT_EQ(failure_text(push_pull_curved_face(ball_corner(true), 0, 0.2)),
              "push_pull: more planes meet at a point of it than it can follow");
    EXPECT_EQ(failure_text(push_pull_curved_face(ball_corner(true, true), 0, 0.2)),
              "push_pull: two planes beside it lie along each other");
    EXPECT_EQ(failure_text(push_pull_curved_face(ball_corner(false), 0, 0.2)), "(no error)");
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
