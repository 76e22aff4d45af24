/*
 * Pushes curved and flat faces of small bodies and compares the result with a volume worked out by
 * hand, a face count and a count of open edges, which must be zero. A curved face is pushed by
 * changing its radius and letting the rims it shares with its neighbours follow; a flat one gains
 * or loses a prism. The bodies are built by hand where a test needs a particular rim, or altered
 * in place where it needs a neighbour that a push must refuse.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-anvilcrest/tests/offset_bodies.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

constexpr double kPushPi = std::numbers::pi;

using offset_test::boss_on_plate;
using offset_test::on_circle;


// A dome of radius r over the plane z = 0, face 0, on its base disc, face 1.
TrimmedBrep dome(double r, int n = 24) {
    SolidBuilder b(1e-6);
    // Both faces put this one circle in all n of their curve slots and run through the same ring
    // points, so their edges pair up along the rim. The ring does not repeat its first point; the
    // loop closes from the last point back to it.
    const std::uint64_t rim = b.add_curve(Curve{Curve::Circle{r, 0.0, 2 * kPushPi, Frame{}}});
    std::vector<Vec3> ring;
    for (int i = 0; i < n; ++i) ring.push_back(on_circle(r, 2 * kPushPi * i / n, 0));
    b.add_face(Surface{Surface::Sphere{Frame{}, r}}, ring, CurveSlots(n, rim), {}, std::nullopt,
               false);
    // The disc runs round the rim the opposite way to the dome, so each shared edge is used once
    // in each direction.
    std::reverse(ring.begin(), ring.end());
    // Turning y along with z is a half turn about x: the plane faces down, and its frame stays
    // right-handed.
    Frame down;
    down.z_axis = {0, 0, -1};
    down.y_axis = {0, -1, 0};
    b.add_face(Surface{Surface::Plane{down}}, ring, CurveSlots(n, rim), {}, std::nullopt, false);
    return std::move(b).finish();
}

TEST(PushPullCurved, BossGrowsAndShrinks) {
    const TrimmedBrep plate = boss_on_plate(3, 5);
    ASSERT_EQ(plate.faces.size(), 8u);
    ASSERT_EQ(brep_manifold_counts(plate).open_edges, 0u);
    // The plate alone holds 800; the boss adds pi * 3^2 * 5, about 141.4.
    EXPECT_NEAR(body_volume(plate), 800.0 + kPushPi * 9 * 5, 0.1);
    struct Case {
        double d;
        double r;
    };
    // A positive distance moves the side away from its axis: 3 + 0.5 = 3.5 and 3 - 1 = 2. The
    // height of 5 and the plate's 800 stay as they were, so only the boss's share of the volume
    // changes.
    for (const Case c : {Case{0.5, 3.5}, Case{-1.0, 2.0}}) {
        auto pushed = push_pull_curved_face(plate, 6, c.d);
        ASSERT_TRUE(pushed) << error_text(pushed);
        EXPECT_EQ(pushed->faces.size(), 8u);
        EXPECT_EQ(brep_manifold_counts(*pushed).open_edges, 0u);
        EXPECT_NEAR(body_volume(*pushed), 800.0 + kPushPi * c.r * c.r * 5, 1e-3 * 1000) << c.d;
        // The pushed side is still face 6, so the index given to the push can be used on its
        // result.
        const auto* side = brep_face_surface(*pushed, pushed->faces[6]);
        ASSERT_NE(side, nullptr);
        EXPECT_DOUBLE_EQ(std::get<Surface::Cylinder>(side->kind).radius, c.r);
        // The merge afterwards finds nothing flush.
        EXPECT_EQ(merge_flush(*pushed).faces.size(), 8u);
    }
}

TEST(PushPullCurved, DomeAndTorus) {
    auto bigger = push_pull_curved_face(dome(2), 0, 1.0);
    ASSERT_TRUE(bigger) << error_text(bigger);
    EXPECT_EQ(bigger->faces.size(), 2u);
    // The radius goes from 2 to 3, which makes the half ball 2/3 * pi * 27, about 56.5. The base
    // disc has to grow with it, or the rim would be left open.
    EXPECT_NEAR(body_volume(*bigger), 2.0 / 3.0 * kPushPi * 27, 0.05);
    EXPECT_EQ(brep_manifold_counts(*bigger).open_edges, 0u);

    const TrimmedBrep ring = *build_torus(3, 1);
    // Only the tube grows, from 1 to 1.5; the ring's radius stays 3. The volume is 2 * pi^2 * 3 *
    // 1.5^2, about 133.2.
    auto thicker = push_pull_curved_face(ring, 0, 0.5);
    ASSERT_TRUE(thicker) << error_text(thicker);
    EXPECT_NEAR(body_volume(*thicker), 2 * kPushPi * kPushPi * 3 * 2.25, 0.1);
}

TEST(PushPullCurved, RefusalTexts) {
    const TrimmedBrep plate = boss_on_plate(3, 5);
    const TrimmedBrep box = *build_cuboid(2, 2, 2);
    struct Case {
        const TrimmedBrep* body;
        std::uint64_t face;
        double d;
        const char* text;
    };
    // An index past the plate's last face, 7, gets the same text as a flat face. A radius of
    // exactly zero, 3 - 3, already counts as reaching the axis.
    const Case cases[] = {
        {&box, 0, 1.0, "push_pull: face 0 is not on a cylinder, a cone, a sphere or a torus"},
        {&plate, 8, 1.0, "push_pull: face 8 is not on a cylinder, a cone, a sphere or a torus"},
        {&plate, 6, 0.0, "push_pull: the distance must be finite and not zero, not 0"},
        {&plate, 6, NAN, "push_pull: the distance must be finite and not zero, not NaN"},
        {&plate, 6, -INFINITY, "push_pull: the distance must be finite and not zero, not -inf"},
        {&plate, 6, -3.0, "push_pull: a radius of 3 moved by -3 reaches the axis"},
        // The grown boss's foot runs past the plate's edge.
        {&plate, 6, 7.5, "push_pull: moved by 7.5, the face runs a rim into another edge"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(push_pull_curved_face(*c.body, c.face, c.d)), c.text);
    }
    const TrimmedBrep half = dome(2);
    EXPECT_EQ(error_text(push_pull_curved_face(half, 0, -2.0)),
              "push_pull: a radius of 2 moved by -2 reaches the centre");
    const TrimmedBrep ring = *build_torus(3, 1);
    // The tube would be 1 + 2 = 3, just as wide as the ring: touching the axis is refused too.
    EXPECT_EQ(error_text(push_pull_curved_face(ring, 0, 2.0)),
              "push_pull: a tube of 1 moved by 2 reaches the ring's axis");
    // A tube wider than its ring is no face of a solid.
    TrimmedBrep spindle = ring;
    // Only the stored surface is altered; the face's loops stay those of the ring of radius 3.
    // Pushed by -0.1 the tube would be 0.9, still wider than 0.5, and the text gives its size
    // before the push.
    for (auto& s : spindle.surfaces) {
        if (s && std::holds_alternative<Surface::Torus>(s->kind)) {
            std::get<Surface::Torus>(s->kind).major_radius = 0.5;
        }
    }
    EXPECT_EQ(error_text(push_pull_curved_face(spindle, 0, -0.1)),
              "push_pull: a torus whose tube of 1 is wider than its ring of 0.5");
    // A cone that runs to its apex.
    EXPECT_EQ(error_text(push_pull_curved_face(*build_cone(2, 3), 0, 0.5)),
              "push_pull: the face runs to its cone's apex");
}

// A cap of the sphere of radius 2 over the plane z = 1.5.
TrimmedBrep spherical_cap(int n = 24) {
    SolidBuilder b(1e-6);
    const double h = 1.5;
    // The sphere is centred on the origin, so the plane at 1.5 cuts it in a circle of radius
    // sqrt(4 - 2.25), about 1.323.
    const double rim_r = std::sqrt(4.0 - h * h);
    Frame at;
    at.origin.z = h;
    const std::uint64_t rim = b.add_curve(Curve{Curve::Circle{rim_r, 0.0, 2 * kPushPi, at}});
    std::vector<Vec3> ring;
    for (int i = 0; i < n; ++i) ring.push_back(on_circle(rim_r, 2 * kPushPi * i / n, h));
    b.add_face(Surface{Surface::Sphere{Frame{}, 2.0}}, ring, CurveSlots(n, rim), {}, std::nullopt,
               false);
    std::reverse(ring.begin(), ring.end());
    // Starting from the rim's frame keeps the origin at z = 1.5; a default frame would put the
    // plane through the sphere's centre.
    Frame down = at;
    down.z_axis = {0, 0, -1};
    down.y_axis = {0, -1, 0};
    b.add_face(Surface{Surface::Plane{down}}, ring, CurveSlots(n, rim), {}, std::nullopt, false);
    return std::move(b).finish();
}

TEST(PushPullCurved, NeighboursItCannotFollow) {
    // 2 - 0.6 = 1.4 is less than the plane's height of 1.5, so the sphere no longer reaches it and
    // there is no rim to rebuild.
    EXPECT_EQ(error_text(push_pull_curved_face(spherical_cap(), 0, -0.6)),
              "push_pull: a radius of 1.4 no longer meets a plane beside it");
    // At radius 2.5 the plane cuts a circle of radius sqrt(6.25 - 2.25) = 2, and both faces must
    // take up that new rim.
    auto grown = push_pull_curved_face(spherical_cap(), 0, 0.5);
    ASSERT_TRUE(grown) << error_text(grown);
    EXPECT_EQ(brep_manifold_counts(*grown).open_edges, 0u);

    // A cylinder whose cap is on a sphere, and one whose cap plane runs along its axis.
    TrimmedBrep domed = *build_cylinder(1, 2);
    // Copied before the caps are changed, so each body has just one kind of unsuitable neighbour.
    // Face 0 is the side in both.
    TrimmedBrep along = domed;
    for (auto& s : domed.surfaces) {
        if (s && std::holds_alternative<Surface::Plane>(s->kind))
            s = Surface{Surface::Sphere{Frame{}, 1.0}};
    }
    EXPECT_EQ(error_text(push_pull_curved_face(domed, 0, 0.1)),
              "push_pull: a face beside it is not a plane");
    for (auto& s : along.surfaces) {
        if (s && std::holds_alternative<Surface::Plane>(s->kind)) {
            // The axes are shifted round by one, which keeps the frame right-handed. Its normal is
            // x, square to the cylinder's axis, so the plane never cuts across the cylinder to
            // give a rim.
            Frame side;
            side.z_axis = {1, 0, 0};
            side.x_axis = {0, 1, 0};
            side.y_axis = {0, 0, 1};
            s = Surface{Surface::Plane{side}};
        }
    }
    EXPECT_EQ(error_text(push_pull_curved_face(along, 0, 0.1)),
              "push_pull: a plane beside it runs along its axis");
}

// Gives the first flat face whose normal lies within about 2.6 degrees of n, which must be of unit
// length. With no such face it returns the face count, an index out of range that callers can test
// for.
std::uint64_t face_facing(const TrimmedBrep& body, const Vec3& n) {
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        const FaceGeom g = face_geom(body, f);
        if (const auto* p = std::get_if<FaceGeom::Plane>(&g.kind); p && dot(p->normal, n) > 0.999) {
            return f;
        }
    }
    return body.faces.size();
}

TEST(PushPullFace, BoxTopPulledAndPushed) {
    const TrimmedBrep box = *build_cuboid(10, 10, 10);
    const std::uint64_t top = face_facing(box, {0, 0, 1});
    NullProgressSink none;
    // The boss's side takes the curved route, then the merge.
    auto boss = push_pull_face(boss_on_plate(3, 5), 6, 0.5, 1e-3, none);
    ASSERT_TRUE(boss) << error_text(boss);
    EXPECT_EQ(boss->faces.size(), 8u);

    EXPECT_EQ(error_text(push_pull_face(box, 6, 1.0, 1e-3, none)),
              "face_sheet: no face 6 -- the solid has 6 (0 to 5)");
    EXPECT_EQ(error_text(push_pull_face(box, top, 0.0, 1e-3, none)),
              "extrude: height must be nonzero and finite");
    // A wedge's top meets its sloping face at a slant: the prism would leave a lip.
    const TrimmedBrep wedge = *build_wedge(4, 2, 2, 1);
    const std::uint64_t wedge_top = face_facing(wedge, {0, 0, 1});
    ASSERT_LT(wedge_top, wedge.faces.size());
    const std::string slanted = error_text(push_pull_face(wedge, wedge_top, 1.0, 1e-3, none));
    // Searching backwards from position 0 makes this a test of how the text begins. The
    // neighbour's number that follows is left open, as it depends on how the wedge's faces are
    // ordered.
    EXPECT_EQ(slanted.rfind(fmt::format("push_pull: face {} meets face ", wedge_top), 0), 0u)
        << slanted;
    EXPECT_NE(slanted.find("at a slant -- its push would leave a knife-edged lip"),
              std::string::npos);
    // The top's area is 100, so the volume becomes 1100 or 900. Six faces after either push mean
    // that the prism's sides were merged with the box's own.
    for (const double d : {1.0, -1.0}) {
        auto pushed = push_pull_face(box, top, d, 1e-3, none);
        ASSERT_TRUE(pushed) << error_text(pushed);
        EXPECT_EQ(pushed->faces.size(), 6u) << d;
        EXPECT_NEAR(body_volume(*pushed), 1000.0 + 100.0 * d, 1e-6) << d;
        EXPECT_EQ(brep_manifold_counts(*pushed).open_edges, 0u);
    }
}

// The first loop is the boundary and the others must lie inside it without crossing it. The second
// hole straddles the side at x = 4, the third lies wholly beyond it, and swapping the first pair
// fails because the large square does not fit in the small one.
TEST(PushPullCurved, PlaneLoopsTangle) {
    const Vec3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
    const std::vector<Vec3> square{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    const std::vector<Vec3> inside{{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}};
    const std::vector<Vec3> across{{3, 1, 0}, {3, 2, 0}, {5, 2, 0}, {5, 1, 0}};
    const std::vector<Vec3> outside{{6, 1, 0}, {6, 2, 0}, {7, 2, 0}, {7, 1, 0}};
    EXPECT_FALSE(plane_loops_tangle({square, inside}, o, x, y, 1e-9));
    EXPECT_TRUE(plane_loops_tangle({square, across}, o, x, y, 1e-9));
    EXPECT_TRUE(plane_loops_tangle({square, outside}, o, x, y, 1e-9));
    EXPECT_TRUE(plane_loops_tangle({inside, square}, o, x, y, 1e-9));
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
