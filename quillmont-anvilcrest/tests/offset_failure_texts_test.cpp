// The offsetting refusal texts that need a hand-edited body: neighbours a moved wall cannot
// follow, edges it does not know, an opened face a round runs tangent into, and sheets whose
// side walls cannot be built.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/shell.hpp"
#include "quillmont-anvilcrest/offset/thicken.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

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
        EXPECT_EQ(error_text(push_pull_curved_face(edited_cylinder(c.edits), 0, 0.1)), c.text)
            << c.what;
    }
    // The unedited cylinder grows.
    EXPECT_EQ(error_text(push_pull_curved_face(edited_cylinder({}), 0, 0.1)), "(no error)");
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
        EXPECT_EQ(error_text(push_pull_curved_face(c.body, 0, c.d)), c.text) << c.what;
    }
}

// The piece of the ball of radius 2 above the planes z = 0.5 and y = 0.5 (face 0 its sphere, the
// rest flat), its edges without curves unless given. The floor may come as two coplanar halves
// split at x = 0, the sphere's loop then starting at a corner or, with `from_split`, where the
// split meets it. The line where the planes meet may get a vertex at its middle, off the sphere,
// and a curve from the corner to it; the sphere may come in two halves split by a curve at x = 0.
struct BallCornerEdits {
    bool split_floor = false;
    bool from_split = false;
    std::optional<Curve> to_middle = std::nullopt;
    std::optional<Curve> meridian = std::nullopt;
};

TrimmedBrep ball_corner(const BallCornerEdits& e = {}) {
    const int n = 12;
    const double rho = std::sqrt(4.0 - 0.25);
    const double phi = std::asin(0.5 / rho);
    std::vector<Vec3> floor_arc, wall_arc, meridian;
    for (int i = 0; i <= n; ++i) {
        const double u = phi + (kPi - 2 * phi) * i / n;
        floor_arc.push_back({rho * std::cos(u), rho * std::sin(u), 0.5});
        wall_arc.push_back({-rho * std::cos(u), 0.5, rho * std::sin(u)});
        const double t = std::asin(0.25) + (std::acos(0.25) - std::asin(0.25)) * i / n;
        meridian.push_back({0.0, 2 * std::cos(t), 2 * std::sin(t)});
    }
    SolidBuilder b(1e-6);
    const auto slots = [](std::size_t m) { return CurveSlots(m, std::nullopt); };
    const Surface ball{Surface::Sphere{Frame{}, 2.0}};
    if (e.meridian) {
        const std::uint64_t c = b.add_curve(*e.meridian);
        std::vector<Vec3> east(floor_arc.begin(), floor_arc.begin() + n / 2);
        CurveSlots east_curves = slots(east.size());
        for (int i = 0; i < n; ++i) {
            east.push_back(meridian[i]);
            east_curves.push_back(c);
        }
        east.insert(east.end(), wall_arc.begin() + n / 2, wall_arc.end() - 1);
        east_curves.resize(east.size());
        std::vector<Vec3> west(floor_arc.begin() + n / 2, floor_arc.end() - 1);
        west.insert(west.end(), wall_arc.begin(), wall_arc.begin() + n / 2);
        CurveSlots west_curves = slots(west.size());
        for (int i = n; i > 0; --i) {
            west.push_back(meridian[i]);
            west_curves.push_back(c);
        }
        b.add_face(ball, east, east_curves, {}, std::nullopt, false);
        b.add_face(ball, west, west_curves, {}, std::nullopt, false);
    } else {
        std::vector<Vec3> cap(floor_arc.begin(), floor_arc.end() - 1);
        cap.insert(cap.end(), wall_arc.begin(), wall_arc.end() - 1);
        if (e.from_split) std::rotate(cap.begin(), cap.begin() + n / 2, cap.end());
        b.add_face(ball, cap, std::nullopt, {}, std::nullopt, false);
    }
    const auto flat = [&](const Frame& f, const std::vector<Vec3>& loop, CurveSlots curves) {
        b.add_face(Surface{Surface::Plane{f}}, loop, curves, {}, std::nullopt, false);
    };
    Frame floor;
    floor.origin = {0, 0, 0.5};
    floor.z_axis = {0, 0, -1};
    floor.y_axis = {0, -1, 0};
    Frame wall;
    wall.origin = {0, 0.5, 0};
    wall.z_axis = {0, -1, 0};
    wall.y_axis = {0, 0, 1};
    std::vector<Vec3> under(floor_arc.rbegin(), floor_arc.rend());
    std::vector<Vec3> beside(wall_arc.rbegin(), wall_arc.rend());
    CurveSlots under_curves = slots(under.size());
    CurveSlots beside_curves = slots(beside.size());
    const Vec3 middle{0.0, 0.5, 0.5};
    if (e.to_middle) {
        // The floor runs C2 .. C1 and closes C1 -> C2; the wall runs C1 .. C2 and closes C2 -> C1.
        const std::uint64_t c = b.add_curve(*e.to_middle);
        under.push_back(middle);
        under_curves.back() = c;
        under_curves.push_back(std::nullopt);
        beside.push_back(middle);
        beside_curves.push_back(c);
    }
    if (e.split_floor) {
        const auto half = under.begin() + n / 2;
        std::vector<Vec3> west(under.begin(), half + 1);
        west.push_back(middle);
        std::vector<Vec3> east(half, under.end());
        east.push_back(middle);
        flat(floor, west, slots(west.size()));
        flat(floor, east, slots(east.size()));
    } else {
        flat(floor, under, under_curves);
    }
    flat(wall, beside, beside_curves);
    return std::move(b).finish();
}

Curve circle_about(const Vec3& centre, double radius) {
    Frame f;
    f.origin = centre;
    f.z_axis = {1, 0, 0};
    f.x_axis = {0, 1, 0};
    f.y_axis = {0, 0, 1};
    return Curve{Curve::Circle{radius, 0.0, 2 * kPi, f}};
}

TEST(OffsetFailureTexts, SpherePushPullCorners) {
    // The sphere shrunk to 0.5 no longer reaches the line where the planes meet, 0.707 away.
    EXPECT_EQ(error_text(push_pull_curved_face(ball_corner(), 0, -1.5)),
              "push_pull: a radius of 0.5 no longer meets a corner beside it");
    // With the floor in two halves the corner still lies on one floor plane, but where the split
    // meets the ball both halves are there, and they give no line to move along.
    EXPECT_EQ(error_text(push_pull_curved_face(ball_corner({.split_floor = true}), 0, 0.2)),
              "push_pull: two planes beside it lie along each other");
    EXPECT_EQ(error_text(push_pull_curved_face(
                  ball_corner({.split_floor = true, .from_split = true}), 0, 0.2)),
              "push_pull: two planes beside it lie along each other");
    EXPECT_EQ(error_text(push_pull_curved_face(ball_corner(), 0, 0.2)), "(no error)");
}

TEST(OffsetFailureTexts, SpherePushPullEdges) {
    Frame flat;
    flat.z_axis = {1, 0, 0};
    flat.x_axis = {0, 1, 0};
    flat.y_axis = {0, 0, 1};
    struct Case {
        const char* what;
        BallCornerEdits edits;
        const char* text;
    };
    const Case cases[] = {
        {"a circle from a corner to a point off the sphere",
         {.to_middle = circle_about({0, 0, 0}, 1.0)},
         "push_pull: an edge running onto the face is not straight"},
        {"the halves split by an ellipse",
         {.meridian = Curve{Curve::Ellipse{2.0, 1.0, 0.0, 2 * kPi, flat}}},
         "push_pull: an edge of the face is neither a line nor a circle"},
        {"the halves split by a circle off the centre",
         {.meridian = circle_about({0, 0.1, 0}, 2.0)},
         "push_pull: an edge of the face is a circle it does not know"},
        {"the halves split by a great circle",
         {.meridian = circle_about({0, 0, 0}, 2.0)},
         "(no error)"},
        {"a line from a corner to a point off the sphere",
         {.to_middle = Curve{Curve::Line{{1, 0.5, 0.5}, {0, 0.5, 0.5}}}},
         "(no error)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(push_pull_curved_face(ball_corner(c.edits), 0, 0.2)), c.text)
            << c.what;
    }
}

// The ring of radius 3 with a tube of 1 below the plane z = 0.5 (face 0 its torus, face 1 the flat
// top), the top's plane leant by `lean` radians about +x.
TrimmedBrep ring_below_plane(double lean = 0.0) {
    const int n = 24;
    const double half = std::sqrt(0.75);
    std::vector<Vec3> outer, inner;
    for (int i = 0; i < n; ++i) {
        const double u = 2 * kPi * i / n;
        outer.push_back({(3 + half) * std::cos(u), (3 + half) * std::sin(u), 0.5});
        inner.push_back({(3 - half) * std::cos(u), (3 - half) * std::sin(u), 0.5});
    }
    std::vector<Vec3> outer_back(outer.rbegin(), outer.rend());
    std::vector<Vec3> inner_back(inner.rbegin(), inner.rend());
    SolidBuilder b(1e-6);
    b.add_face(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}, outer_back, std::nullopt, {inner},
               std::nullopt, false);
    Frame top;
    top.origin = {0, 0, 0.5};
    top.z_axis = {0, -std::sin(lean), std::cos(lean)};
    top.y_axis = {0, std::cos(lean), std::sin(lean)};
    b.add_face(Surface{Surface::Plane{top}}, outer, std::nullopt, {inner_back}, std::nullopt,
               false);
    return std::move(b).finish();
}

TEST(OffsetFailureTexts, TorusPushPullPlanes) {
    struct Case {
        const char* what;
        double lean;
        double d;
        const char* text;
    };
    const Case cases[] = {
        {"a tube thinned to the plane's height", 0.0, -0.5,
         "push_pull: a tube of 0.5 no longer meets a plane across it"},
        {"a top leant off the ring's axis", 0.1, 0.2,
         "push_pull: a plane beside it is neither square to the ring's axis nor through it"},
        {"a tube thickened", 0.0, 0.2, "(no error)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(push_pull_curved_face(ring_below_plane(c.lean), 0, c.d)), c.text)
            << c.what;
    }
}

TEST(OffsetFailureTexts, ShellOpenFaceTangentToARound) {
    // The cube's top front edge rounded, then the top opened: the round meets the open top
    // tangentially, so the top's rim has no edge for the walls' offsets to meet along.
    const TrimmedBrep box = *build_cuboid(10, 10, 10);
    const auto rounded =
        fillet(box, std::vector<std::uint64_t>{round_test::edge_near(box, {0, -5, 5})}, 2.0);
    ASSERT_TRUE(rounded) << error_text(rounded);
    std::uint64_t top = rounded->faces.size();
    for (std::size_t f = 0; f < rounded->faces.size(); ++f) {
        const FaceGeom g = face_geom(*rounded, f);
        if (const auto* p = std::get_if<FaceGeom::Plane>(&g.kind); p && p->normal.z > 0.999)
            top = f;
    }
    ASSERT_LT(top, rounded->faces.size());
    NullProgressSink none;
    const std::vector<std::uint64_t> open{top};
    for (const double t : {1.0, -1.0}) {
        const std::string text = error_text(shell_solid(*rounded, t, open, 1e-3, none));
        EXPECT_EQ(text.rfind("shell: a rounding runs tangent into an open face -- shell first, "
                             "then round the rim -- at (",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("a plane (open)"), std::string::npos) << text;
    }
}

// The quarter of the ring of radius 3 with a tube of 1 where x and y are positive (face 0 its
// torus), closed by its two ends in the planes y = 0 and x = 0, both through the ring's axis. The
// end at y = 0 may come as two coplanar halves split along x = 3.
TrimmedBrep quarter_ring(bool split_end) {
    const int n = 24;
    std::vector<Vec3> first, second;
    for (int i = 0; i < n; ++i) {
        const double v = 2 * kPi * i / n;
        first.push_back({3 + std::cos(v), 0, std::sin(v)});
        second.push_back({0, 3 + std::cos(v), std::sin(v)});
    }
    SolidBuilder b(1e-6);
    // The ends run counter-clockwise about their outward normals, -y and -x; the tube the other
    // way round each.
    std::vector<Vec3> first_back(first.rbegin(), first.rend());
    std::vector<Vec3> second_back(second.rbegin(), second.rend());
    b.add_face(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}, first_back, std::nullopt, {second},
               std::nullopt, false);
    Frame y0;
    y0.z_axis = {0, -1, 0};
    y0.y_axis = {0, 0, 1};
    Frame x0;
    x0.z_axis = {-1, 0, 0};
    x0.x_axis = {0, 1, 0};
    x0.y_axis = {0, 0, -1};
    if (split_end) {
        // v = -pi/2 .. pi/2 is the outer half, pi/2 .. 3 pi/2 the inner; the split runs along
        // x = 3 between them.
        std::vector<Vec3> outer(first.begin() + 3 * n / 4, first.end());
        outer.insert(outer.end(), first.begin(), first.begin() + n / 4 + 1);
        std::vector<Vec3> inner(first.begin() + n / 4, first.begin() + 3 * n / 4 + 1);
        b.add_face(Surface{Surface::Plane{y0}}, outer, std::nullopt, {}, std::nullopt, false);
        b.add_face(Surface{Surface::Plane{y0}}, inner, std::nullopt, {}, std::nullopt, false);
    } else {
        b.add_face(Surface{Surface::Plane{y0}}, first, std::nullopt, {}, std::nullopt, false);
    }
    b.add_face(Surface{Surface::Plane{x0}}, second_back, std::nullopt, {}, std::nullopt, false);
    return std::move(b).finish();
}

// The half of the same ring where y is positive (face 0 its torus), closed by its two ends, which
// both lie in the plane y = 0 through the ring's axis, one at x = 3 and one at x = -3.
TrimmedBrep half_ring() {
    const int n = 24;
    std::vector<Vec3> first, second;
    for (int i = 0; i < n; ++i) {
        const double v = 2 * kPi * i / n;
        first.push_back({3 + std::cos(v), 0, std::sin(v)});
        second.push_back({-3 - std::cos(v), 0, std::sin(v)});
    }
    SolidBuilder b(1e-6);
    std::vector<Vec3> first_back(first.rbegin(), first.rend());
    std::vector<Vec3> second_back(second.rbegin(), second.rend());
    b.add_face(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}, first_back, std::nullopt, {second},
               std::nullopt, false);
    Frame y0;
    y0.z_axis = {0, -1, 0};
    y0.y_axis = {0, 0, 1};
    b.add_face(Surface{Surface::Plane{y0}}, first, std::nullopt, {}, std::nullopt, false);
    b.add_face(Surface{Surface::Plane{y0}}, second_back, std::nullopt, {}, std::nullopt, false);
    return std::move(b).finish();
}

TEST(OffsetFailureTexts, TorusPushPullCorners) {
    // Where the split meets the tube its point lies on two planes through the axis and on none
    // square to it.
    EXPECT_EQ(error_text(push_pull_curved_face(quarter_ring(true), 0, 0.2)),
              "push_pull: more planes meet at a point of it than it can follow");
    EXPECT_EQ(error_text(push_pull_curved_face(quarter_ring(false), 0, 0.2)), "(no error)");
    // Each end of a half ring lies on the other end's plane too; that is still one plane there.
    const auto half = push_pull_curved_face(half_ring(), 0, 0.2);
    ASSERT_TRUE(half) << error_text(half);
    EXPECT_EQ(half->faces.size(), 3u);
    EXPECT_NEAR(body_volume(*half, 1e-4), kPi * 1.2 * 1.2 * 3 * kPi, 0.05);
}

// A flat sheet in the plane z = 0 of the given loop, its edges without curves unless given.
TrimmedBrep flat_sheet(const std::vector<Vec3>& loop, std::optional<CurveSlots> curves, double weld,
                       const std::vector<Curve>& extra = {}) {
    SolidBuilder b(weld);
    for (const Curve& c : extra) b.add_curve(c);
    b.add_face(Surface{Surface::Plane{Frame{}}}, loop, curves, {}, std::nullopt, false);
    return std::move(b).finish();
}

TEST(OffsetFailureTexts, ThickenSideWalls) {
    NullProgressSink none;
    // Half a disc of radius 1 whose arc names a curve with a pole that is not a number: the arc's
    // side wall is that curve swept up, and no point can be found on it.
    std::vector<Vec3> half;
    for (int i = 0; i <= 12; ++i)
        half.push_back({std::cos(kPi * i / 12), std::sin(kPi * i / 12), 0});
    NurbsCurve broken =
        nurbs_curve_new(1, {{1, 0, 0}, {NAN, 0, 0}, {-1, 0, 0}}, std::nullopt, {0, 0, 0.5, 1, 1});
    CurveSlots arc(12, std::uint64_t{0});
    arc.push_back(std::nullopt);
    struct Case {
        const char* what;
        TrimmedBrep sheet;
        double tolerance;
        const char* text;
    };
    const Case cases[] = {
        // Two points of a side 1e-12 apart on sides 1000 long: the wall's rim is fitted at
        // parameters too close to tell apart.
        {"a wall's rim with two points all but on each other",
         flat_sheet({{1000, 1000, 0}, {0, 1000, 0}, {0, 0, 0}, {1e-12, 0, 0}, {1000, 0, 0}},
                    std::nullopt, 1e-14),
         1e-9, "thicken: a wall's rim cannot be fitted"},
        // The middle edge of a wall's run stands square to the face's plane: its ends share their
        // place in the plane's parameters, and the run has no side to face.
        {"an edge square to its face",
         flat_sheet({{0, 0, 0}, {1, 0, 0}, {1, 0, 0.5}, {0, 1, 0}}, std::nullopt, 1e-9), 1e-3,
         "thicken: a face's loop cannot be laid out in its surface's parameters"},
        {"an arc on a curve that is not a number",
         flat_sheet(half, arc, 1e-9, {Curve{Curve::Nurbs{broken}}}), 1e-3,
         "thicken: a wall's surface cannot be inverted"},
        // The same sheets made sound.
        {"the two points a unit apart",
         flat_sheet({{1000, 1000, 0}, {0, 1000, 0}, {0, 0, 0}, {1, 0, 0}, {1000, 0, 0}},
                    std::nullopt, 1e-14),
         1e-9, "(no error)"},
        {"the edge laid into the plane",
         flat_sheet({{0, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {0, 1, 0}}, std::nullopt, 1e-9), 1e-3,
         "(no error)"},
        {"the arc on its circle",
         flat_sheet(half, arc, 1e-9, {Curve{Curve::Circle{1.0, 0.0, kPi, Frame{}}}}), 1e-3,
         "(no error)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(thicken_sheet(c.sheet, 0.1, c.tolerance, none)), c.text) << c.what;
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
