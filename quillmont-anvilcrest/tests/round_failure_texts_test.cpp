// The failure texts that need a hand-edited body or the inner step they belong to: band ends,
// ball and turn corners, rims, and recognition and rebuild on taking a round back.

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/round/corners.hpp"
#include "quillmont-anvilcrest/round/rim_round.hpp"
#include "quillmont-anvilcrest/round/take_back.hpp"
#include "quillmont-anvilcrest/round/take_back_rebuild.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"

namespace quillmont::anvilcrest {
namespace round_failure_texts_fixtures {

namespace rt = round_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* text;
    std::function<std::string()> run;
};

void expect_texts(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.run(), c.text);
    }
}

// The first face whose surface is a plane through p with the given normal (up to sign).
std::uint64_t plane_face(const TrimmedBrep& body, const Vec3& p, const Vec3& normal) {
    for (std::uint64_t f = 0; f < body.faces.size(); ++f) {
        const auto* plane =
            std::get_if<Surface::Plane>(&body.surfaces[*body.faces[f].surface]->kind);
        if (plane == nullptr) continue;
        const Vec3& n = plane->frame.z_axis;
        if (length(cross(n, normal)) < 1e-9 && std::abs(dot(p - plane->frame.origin, n)) < 1e-9)
            return f;
    }
    return body.faces.size();
}

TrimmedBrep with_surface(TrimmedBrep body, std::uint64_t face, Surface s) {
    body.surfaces.push_back(std::move(s));
    body.faces[face].surface = body.surfaces.size() - 1;
    return body;
}

// A frame whose z axis is the given unit axis.
Frame frame_along(const Vec3& origin, const Vec3& z) {
    const Vec3 x = std::abs(z.x) < 0.9 ? normalize_or(cross(Vec3{1, 0, 0}, z))
                                       : normalize_or(cross(Vec3{0, 1, 0}, z));
    return Frame{origin, x, cross(z, x), z};
}

TrimmedBrep extruded(const Profile& p, double h) {
    return *extrude(p, Frame{}, h);
}

// A wall of a cylinder of radius 5 from -45 to 45 degrees, 10 high, under a star whose inner
// corners lie on the wall's top circle and whose points reach out to radius 8: the star's loop
// meets the rim at its corners only.
TrimmedBrep star_over_wall() {
    SolidBuilder b(1e-6);
    auto at = [](double degrees, double r, double z) {
        const double a = degrees * std::numbers::pi / 180.0;
        return Vec3{r * std::cos(a), r * std::sin(a), z};
    };
    std::vector<Vec3> wall;
    for (int d = -45; d <= 45; d += 15) wall.push_back(at(d, 5, 0));
    for (int d = 45; d >= -45; d -= 15) wall.push_back(at(d, 5, 10));
    (void)b.add_polygon_face(Surface{Surface::Cylinder{Frame{}, 5}}, wall);
    std::vector<Vec3> star;
    for (int d = 0; d < 360; d += 30) {
        star.push_back(at(d, 5, 10));
        star.push_back(at(d + 15, 8, 10));
    }
    (void)b.add_polygon_face(Surface{Surface::Plane{Frame{{0, 0, 10}}}}, star);
    return std::move(b).finish();
}

RoundBand band(std::uint64_t a, std::uint64_t b, const Vec3& centre, const Vec3& direction,
               bool convex) {
    RoundBand r;
    r.face_a = a;
    r.face_b = b;
    r.centre = centre;
    r.direction = direction;
    r.convex = convex ? 1 : 0;
    return r;
}

}  // namespace round_failure_texts_fixtures

namespace {

// A band running alone into the face at its end: that face must cut across it.
TEST(RoundFailureTexts, BandEnds) {
    using namespace round_failure_texts_fixtures;
    const TrimmedBrep box = rt::box10();
    // The edge along x through (0, 5, 5) ends on the faces x = -5 and x = 5.
    const std::uint64_t end = plane_face(box, {5, 0, 0}, {1, 0, 0});
    const std::vector<std::uint64_t> edge = rt::edges_near(box, rt::kOneEdge);
    // A lens of two arcs: each arc's band ends against the other arc's wall.
    Profile lens;
    lens.start = {3, 0};
    lens.segments = {ArcSegment{{-3, 0}, {0, -2}, 1}, ArcSegment{{3, 0}, {0, 2}, 1}};
    const TrimmedBrep lens_body = extruded(lens, 2);
    expect_texts({
        {"fillet: a rounded edge ends against a face it runs along",
         [&] {
             const TrimmedBrep b =
                 with_surface(box, end, Surface{Surface::Plane{frame_along({5, 0, 0}, {0, 1, 0})}});
             return error_text(fillet(b, edge, 1));
         }},
        {"fillet: a rounded circular edge ends against a curved face",
         [&] {
             return error_text(fillet(lens_body, rt::edges_near(lens_body, {{0, 1.6, 2}}), 0.2));
         }},
        // A wall whose frame is not a number has no parameters for the band's end.
        {"fillet: a rounded edge ends against a face it does not reach",
         [&] {
             const TrimmedBrep b = with_surface(
                 box, end, Surface{Surface::Cylinder{frame_along({kNaN, 0, 0}, {0, 0, 1}), 7}});
             return error_text(fillet(b, edge, 1));
         }},
        // A cylinder about the edge's own direction: its normal is square to the band.
        {"fillet: a rounded edge ends against a curved face it runs along",
         [&] {
             const TrimmedBrep b = with_surface(
                 box, end, Surface{Surface::Cylinder{frame_along({0, 0, 0}, {1, 0, 0}), 7}});
             return error_text(fillet(b, edge, 1));
         }},
    });
}

// Ball and turn corners prepared from hand-made bands on the box's faces.
TEST(RoundFailureTexts, Corners) {
    using namespace round_failure_texts_fixtures;
    const TrimmedBrep box = rt::box10();
    const std::uint64_t top = plane_face(box, {0, 0, 5}, {0, 0, 1});
    const std::uint64_t right = plane_face(box, {5, 0, 0}, {1, 0, 0});
    const std::uint64_t left = plane_face(box, {-5, 0, 0}, {1, 0, 0});
    const std::uint64_t back = plane_face(box, {0, 5, 0}, {0, 1, 0});
    const BandVertex corner{{5, 5, 5}, {0, 1, 2}};
    // Two convex bands on the top meeting a concave one between the right and back faces.
    auto turn_bands = [&](const Vec3& concave_direction, const Vec3& q_centre) {
        return std::vector<RoundBand>{band(top, right, {1, 0, 0}, {0, 1, 0}, true),
                                      band(top, back, q_centre, {1, 0, 0}, true),
                                      band(right, back, {0, 0, 0}, concave_direction, false)};
    };
    expect_texts({
        // Two of the three faces are parallel: their planes have no common point.
        {"fillet: three rounded edges meet at a corner whose faces do not make a corner",
         [&] {
             const std::vector<RoundBand> bands{band(left, back, {}, {0, 0, 1}, true),
                                                band(right, back, {}, {0, 0, 1}, true),
                                                band(left, right, {}, {0, 0, 1}, true)};
             return error_text(prepare_ball(box, bands, corner, 1));
         }},
        {"fillet: a rounded corner's cap is not flat",
         [&] {
             const TrimmedBrep b = with_surface(
                 box, top, Surface{Surface::Sphere{frame_along({0, 0, 0}, {0, 0, 1}), 5}});
             return error_text(prepare_turn(b, turn_bands({0, 0, 1}, {0, 1, 0}), corner));
         }},
        {"fillet: a concave rounded edge meets its convex neighbours aslant to their face",
         [&] {
             return error_text(prepare_turn(box, turn_bands({1, 0, 0}, {0, 1, 0}), corner));
         }},
        // The convex bands' axes lie 1 and 3 from the concave band's axis.
        {"fillet: a rounded corner's convex bands do not turn round one torus",
         [&] {
             return error_text(prepare_turn(box, turn_bands({0, 0, 1}, {0, 3, 0}), corner));
         }},
    });
    // The same turn with both convex axes 1 from the concave one is prepared.
    const auto turn = prepare_turn(box, turn_bands({0, 0, 1}, {0, 1, 0}), corner);
    ASSERT_TRUE(turn) << error_text(turn);
    EXPECT_EQ(turn->cap, top);
    EXPECT_NEAR(turn->turn_radius, 1.0, 1e-12);
}

// A full circular edge between a plane cap and a cylinder or cone wall.
TEST(RoundFailureTexts, Rims) {
    using namespace round_failure_texts_fixtures;
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const std::vector<SolidEdge> edges = solid_edge_list(cylinder);
    const SolidEdge rim = edges[rt::edge_near(cylinder, {0, 5, 10})];
    const std::uint64_t wall = rt::face_of_kind<Surface::Cylinder>(cylinder);
    const Frame axis =
        std::get<Surface::Cylinder>(cylinder.surfaces[*cylinder.faces[wall].surface]->kind).frame;
    const TrimmedBrep star = star_over_wall();
    expect_texts({
        {"fillet: the rim has no segments",
         [&] {
             SolidEdge e = rim;
             e.spans.clear();
             return error_text(round_rim(cylinder, e, 1, false));
         }},
        // A circle whose frame has no x or y axis has no tangent.
        {"fillet: the rim has no length",
         [&] {
             SolidEdge e = rim;
             auto& frame = std::get<Curve::Circle>(e.carrier.kind).frame;
             frame.x_axis = {0, 0, 0};
             frame.y_axis = {0, 0, 0};
             return error_text(round_rim(cylinder, e, 1, false));
         }},
        // Two wall faces over the same loops, cones of different slopes.
        {"fillet: the rim's walls are not one cone",
         [&] {
             TrimmedBrep b = with_surface(cylinder, wall, Surface{Surface::Cone{axis, 5, 0.1}});
             b.faces.push_back(b.faces[wall]);
             b = with_surface(b, b.faces.size() - 1, Surface{Surface::Cone{axis, 5, 0.2}});
             return error_text(round_rim(b, rim, 1, false));
         }},
        {"fillet: the cap has no loop on the rim",
         [&] {
             const double h = 5 * std::sin(std::numbers::pi / 24);
             const double c = 5 * std::cos(std::numbers::pi / 24);
             SolidEdge e;
             e.faces = {0, 1};
             e.spans = {EdgeSpan{0, {c, -h, 10}, {c, h, 10}}};
             e.carrier = Curve{Curve::Circle{5, 0, 2 * std::numbers::pi, Frame{{0, 0, 10}}}};
             return error_text(round_rim(star, e, 1, false));
         }},
    });
}

// Recognising a round again, and rebuilding the faces beside it without it.
TEST(RoundFailureTexts, TakeBack) {
    using namespace round_failure_texts_fixtures;
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const TrimmedBrep rim_round =
        *fillet(cylinder, std::vector<std::uint64_t>{rt::edge_near(cylinder, {0, 5, 10})}, 1);
    const std::uint64_t torus = rt::face_of_kind<Surface::Torus>(rim_round);
    const std::uint64_t rim_wall = rt::face_of_kind<Surface::Cylinder>(rim_round);
    // One rounded edge along x; its band ends on the faces x = -5 and x = 5.
    const TrimmedBrep band_round = rt::rounded_box(rt::kOneEdge, 1, false);
    const std::uint64_t band = rt::face_of_kind<Surface::Cylinder>(band_round);
    const std::uint64_t band_end = plane_face(band_round, {5, 0, 0}, {1, 0, 0});
    expect_texts({
        {"unfillet: a rim band of the round has no cylinder or cone beside it",
         [&] {
             const TrimmedBrep b = with_surface(
                 rim_round, rim_wall, Surface{Surface::Plane{frame_along({5, 0, 0}, {1, 0, 0})}});
             return error_text(unfillet(b, torus));
         }},
        {"unfillet: a rim band's wall does not share its axis",
         [&] {
             const TrimmedBrep b =
                 with_surface(rim_round, rim_wall,
                              Surface{Surface::Cylinder{
                                  frame_along({0, 0, 0}, normalize_or(Vec3{0, 0.01, 1})), 5}});
             return error_text(unfillet(b, torus));
         }},
        {"unfillet: a face beside the round is neither a plane, a rim band's wall, nor a "
         "cylinder, cone or sphere a band ends against",
         [&] {
             const TrimmedBrep b =
                 with_surface(band_round, band_end,
                              Surface{Surface::Extrusion{
                                  Curve{Curve::Line{{5, -5, -5}, {5, 5, -5}}}, {0, 0, 10}}});
             return error_text(unfillet(b, band));
         }},
        {"unfillet: a band runs along a plane it ends against",
         [&] {
             const TrimmedBrep b = with_surface(
                 band_round, band_end, Surface{Surface::Plane{frame_along({5, 0, 0}, {0, 1, 0})}});
             return error_text(unfillet(b, band));
         }},
        // A second copy of the rim's wall: the first is taken as the wall, the copy meets no band.
        {"unfillet: a curved face beside the round is neither a rim band's wall nor one a band "
         "ends against",
         [&] {
             TrimmedBrep b = rim_round;
             b.faces.push_back(b.faces[rim_wall]);
             return error_text(unfillet(b, torus));
         }},
        // A face with no loops, away from the round, has nothing to carry over.
        {"unfillet: a face beside the round closes up to nothing",
         [&] {
             TrimmedBrep b = band_round;
             b.faces.push_back(b.faces[band_end]);
             b.faces.back().loops.clear();
             return error_text(unfillet(b, band));
         }},
        // A ball far off the band's line, standing in for the face at its end.
        {"unfillet: a band's line does not meet the curved face it ends against",
         [&] {
             const TrimmedBrep b =
                 with_surface(band_round, band_end,
                              Surface{Surface::Sphere{frame_along({5, 30, 30}, {0, 0, 1}), 3}});
             return error_text(unfillet(b, band));
         }},
    });
}

// The rebuild of the faces beside the round from hand-made records: the plane z = 0 (face 0)
// with a triangle loop whose corner at the origin lies on the round's faces 1 and 2.
TEST(RoundFailureTexts, TakeBackRebuild) {
    using namespace round_failure_texts_fixtures;
    const TrimmedBrep solid = rt::box10();
    const std::vector<Vec3> triangle{{0, 0, 0}, {5, 0, 0}, {0, 5, 0}};
    const std::vector<FacePolygons> faces{
        {{LoopPolygon{triangle, CurveSlots(3), std::nullopt}},
         Surface{Surface::Plane{Frame{}}},
         0,
         triangle},
        {{}, Surface{Surface::Cylinder{Frame{}, 1}}, 0, triangle},
        {{}, Surface{Surface::Cylinder{Frame{}, 1}}, 0, triangle}};
    const std::vector<std::uint64_t> round{1, 2};
    const std::vector<std::uint64_t> beside{0};
    const std::vector<SidePlane> planes{{0, {0, 0, 0}, {0, 0, 1}}};
    const std::vector<RimBand> rims;
    const std::vector<CurvedFace> curved;
    auto rebuild = [&](const std::vector<RoundFeature>& features) {
        return error_text(take_back_round(TakeBackInput{
            solid, "unfillet", faces, {}, round, beside, planes, features, rims, curved}));
    };
    expect_texts({
        // Both bands' lines lie in face 0 and run side by side.
        {"unfillet: two bands meeting at a corner do not cross",
         [&] {
             return rebuild({{1, FeatureKind::SharpLine, {0, 0, 0}, {1, 0, 0}, 0, 3},
                             {2, FeatureKind::SharpLine, {0, 1, 0}, {1, 0, 0}, 0, 3}});
         }},
        // Every corner of the loop moves onto one sharp corner.
        {"unfillet: a face beside the round closes up to nothing",
         [&] {
             return rebuild({{1, FeatureKind::SharpCorner, {1, 1, 0}, {}, 0, 0},
                             {2, FeatureKind::SharpCorner, {1, 1, 0}, {}, 0, 0}});
         }},
    });
}

}  // namespace
}  // namespace quillmont::anvilcrest
