/*
 * Checks how curves, surfaces, rings and whole bodies are carried through an affine transform.
 * Geometry is expected to keep its kind and its parameters, so the tests compare points of the
 * mapped shape with mapped points of the original. Mirrors need extra care: a surface may report
 * that its orientation flipped, rings are reversed, and the body transform turns a reported flip
 * into a toggled face flag. Failures come back as error texts, passed up unchanged from the
 * innermost curve.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "brep_fixtures.hpp"
#include "quillmont-brep/brep_transform.hpp"
#include "quillmont-brep/geometry_transform.hpp"
#include "quillmont/tests/test_support.hpp"
#include "surface_fixtures.hpp"

namespace quillmont {
namespace {

using testing::expect_near;

// Negates x only. Its determinant is -1, so it swaps left- and right-handedness, which is what the
// flip tests need.
const Transform kMirrorX{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

TEST(TransformCurve, KeepsFormAndParameters) {
    const Transform scale2{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}};
    const auto circle = transform_curve(Curve{Curve::Circle{1.0, 0.5, 2.0, Frame{}}}, scale2);
    ASSERT_TRUE(circle);
    const auto& c = std::get<Curve::Circle>(circle->kind);
    // The scale goes into the frame, not the radius or the angles: radius 1 times an axis of
    // length 2 puts points at distance 2.
    EXPECT_EQ(c.radius, 1.0);
    EXPECT_EQ(c.t0, 0.5);
    EXPECT_EQ(c.t1, 2.0);
    EXPECT_EQ(length(c.frame.x_axis), 2.0);
    EXPECT_NEAR(length(curve_point(*circle, 1.234)), 2.0, 1e-15);

    // Every kind maps point for point, also under shear and non-uniform scale.
    const Transform shear{{1, 0.5, 0}, {0.2, 3, 0}, {0, 0.1, -2}, {1, -2, 3}};
    const std::vector<Curve> curves{
        Curve{Curve::Line{{0, 0, 0}, {1, 2, 3}}},
        Curve{Curve::Ellipse{2, 1, 0, 1, Frame{}}},
        Curve{Curve::Parabola{0.5, -1, 1, Frame{}}},
        Curve{Curve::Hyperbola{1, 2, -1, 1, Frame{}}},
        Curve{Curve::Nurbs{testing::nurbs_circle()}},
        Curve{Curve::Sampled{{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}, {0, 1, 2}}},
        Curve{Curve::Trimmed{0, CurveBox(Curve{Curve::Circle{1, 0, 1, Frame{}}})}}};
    for (const Curve& curve : curves) {
        const auto mapped = transform_curve(curve, shear);
        ASSERT_TRUE(mapped);
        // Kind and domain are compared too, as a curve resampled into another form could still
        // match at three parameters.
        EXPECT_EQ(curve_kind_code(*mapped), curve_kind_code(curve));
        EXPECT_EQ(curve_domain(*mapped), curve_domain(curve));
        for (double t : {0.0, 0.3, 0.77}) {
            expect_near(curve_point(*mapped, t), transform_as_point(shear, curve_point(curve, t)), 1e-12);
        }
    }
}

TEST(TransformCurve, UnsupportedCurvesFailWithTheirText) {
    const Curve complex{Curve::Unsupported{"complex curve"}};
    EXPECT_EQ(transform_curve(complex, Transform{}).error(), "complex curve");
    Curve nested = complex;
    // The chain is deep enough that one stack frame per level could exhaust the stack. Moving the
    // inner curve avoids copying the whole chain at every step.
    for (int i = 0; i < 100000; ++i) nested = Curve{Curve::Trimmed{1, CurveBox(std::move(nested))}};
    EXPECT_EQ(transform_curve(std::move(nested), Transform{}).error(), "complex curve");
    EXPECT_EQ(transform_surface(Surface{Surface::Extrusion{complex, {0, 0, 1}}}, Transform{}, false)
                  .error(),
              "complex curve");
    std::optional<Curve> slot = Curve{Curve::Line{}};
    // The slot already holds a curve, and it can be used again after a failed call.
    EXPECT_FALSE(transform_curve_to(slot, complex, Transform{}).has_value());
    EXPECT_TRUE(transform_curve_to(slot, Curve{Curve::Line{}}, Transform{}).has_value());
}

TEST(TransformSurface, FlipsUnderMirrorsWhereTheParametrisationIsKept) {
    EXPECT_FALSE(transform_surface(Surface{Surface::Cylinder{Frame{}, 1}}, kMirrorX, true)->flipped);
    // The NURBS surface keeps its u and v, so under a mirror the cross product of its derivatives
    // points to the other side; the flag reports that.
    EXPECT_TRUE(transform_surface(testing::nurbs_cylinder(), kMirrorX, true)->flipped);
    Surface::Revolution rev;
    rev.profile = Curve{Curve::Line{{1, 0, 0}, {1, 0, 1}}};
    rev.angles = {0.5, 2.0};
    rev.angle_params = {0, 1};
    const auto mapped = transform_surface(Surface{rev}, kMirrorX, true);
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(mapped->flipped);
    const auto& r = std::get<Surface::Revolution>(mapped->surface.kind);
    // A mirror reverses the sense of rotation, so 0.5 to 2.0 becomes -0.5 to -2.0 while the
    // parameters still run from 0 to 1.
    EXPECT_EQ(r.angles, (std::pair{-0.5, -2.0}));
    EXPECT_EQ(r.angle_params, (std::pair{0.0, 1.0}));
    // The mirrored revolution gives the mirrored points at the same parameters.
    for (double u : {0.1, 0.6}) {
        expect_near(surface_point(mapped->surface, u, 0.5),
                    transform_as_point(kMirrorX, surface_point(Surface{rev}, u, 0.5)), 1e-12);
    }

    // A sum surface under a translation moves only its offset.
    const Surface sum{Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}},
                                   Curve{Curve::Line{{0, 0, 0}, {0, 1, 0}}}, {0, 0, 1}}};
    const auto moved = transform_surface(sum, Transform::translation({5, 6, 7}), false);
    ASSERT_TRUE(moved);
    const auto& s = std::get<Surface::Sum>(moved->surface.kind);
    // A point is the sum of both curves and the offset, so a translation may enter only once: (0,
    // 0, 1) + (5, 6, 7) = (5, 6, 8).
    EXPECT_EQ(std::get<Curve::Line>(s.u_curve.kind).end, (Vec3{1, 0, 0}));
    EXPECT_EQ(std::get<Curve::Line>(s.v_curve.kind).end, (Vec3{0, 1, 0}));
    EXPECT_EQ(s.offset, (Vec3{5, 6, 8}));
}

TEST(TransformRing, ReversedUnderMirror) {
    EXPECT_TRUE(transform_ring({}, kMirrorX, true).empty());
    const std::vector<Vec3> ring{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // The points map to x = -1, -2, -3 and are then listed backwards, since a mirror alone would
    // turn the ring's winding round.
    EXPECT_EQ(transform_ring(ring, kMirrorX, true),
              (std::vector<Vec3>{{-3, 0, 0}, {-2, 0, 0}, {-1, 0, 0}}));
    EXPECT_EQ(transform_points(ring, Transform::translation({0, 1, 0}))[2], (Vec3{3, 1, 0}));

    PlanarPolygon poly{std::nullopt, ring, {ring}};
    const Transform scale{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0}};
    EXPECT_FALSE(transform_planar_polygon(poly, scale).normal);
    poly.normal = Vec3{0, 0, 1};
    const PlanarPolygon out = transform_planar_polygon(poly, scale);
    // The normal is scaled by 4 along z and not brought back to unit length; a polygon without a
    // normal stays without one.
    EXPECT_EQ(*out.normal, (Vec3{0, 0, 4}));
    EXPECT_EQ(out.holes[0][0], (Vec3{2, 0, 0}));
}

TEST(TransformBrep, CopiesMapsAndTogglesFlippedFaces) {
    TrimmedBrep body = testing::box_body({0, 0, 0}, {1, 1, 1});
    body.bounds = BrepBounds{{0, 0, 0}, {1, 1, 1}};
    body.trim_ends[3] = {{0, 0, 0}, {1, 0, 0}};
    body.pcurves.push_back(Curve{Curve::Line{{0.1, 0.2, 0}, {0.3, 0.4, 0}}});
    body.space_curves.push_back(Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}});
    // Two faces on one NURBS surface, which flips under a mirror.
    body.surfaces.push_back(testing::nurbs_cylinder());
    // These become faces 6 and 7 after the box's six. They start with opposite flags, so the
    // mirror must toggle each one (0 to 1, 1 to 0); setting both to 1 would fail.
    body.faces.push_back(BrepFace{body.surfaces.size() - 1, {}, 0});
    body.faces.push_back(BrepFace{body.surfaces.size() - 1, {}, 1});
    body.faces.push_back(BrepFace{123456, {}, 0});  // out of range: left alone

    const auto same = transform_brep(body, Transform{});
    ASSERT_TRUE(same);
    // Stored bounds are dropped even under the identity.
    EXPECT_FALSE(same->bounds);
    EXPECT_EQ(same->point_lists, body.point_lists);

    const auto mirrored = transform_brep(body, kMirrorX);
    ASSERT_TRUE(mirrored);
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(mirrored->faces[f].reversed, 0);  // planes
    EXPECT_EQ(mirrored->faces[6].reversed, 1);
    EXPECT_EQ(mirrored->faces[7].reversed, 0);
    EXPECT_EQ(mirrored->faces[8].reversed, 0);
    EXPECT_EQ(mirrored->trim_ends.at(3).second, (Vec3{-1, 0, 0}));
    EXPECT_EQ(std::get<Curve::Line>(mirrored->space_curves[0].kind).end, (Vec3{-1, 0, 0}));
    // Parameter curves live in the surface's u and v, which the mirror keeps, so they must not be
    // mapped like the space curves.
    EXPECT_EQ(std::get<Curve::Line>(mirrored->pcurves.back()->kind).start, (Vec3{0.1, 0.2, 0}));
    EXPECT_EQ(mirrored->point_lists[0][1].x, -body.point_lists[0][1].x);
    EXPECT_EQ(body.faces[6].reversed, 0);  // the input is untouched

    TrimmedBrep bad = body;
    // One curve that cannot be mapped fails the whole body, even under the identity.
    bad.space_curves.push_back(Curve{Curve::Unsupported{"complex curve"}});
    EXPECT_EQ(transform_brep(bad, Transform{}).error(), "complex curve");
}

TEST(TransformBrep, RefusesDegenerateTransforms) {
    const TrimmedBrep body = testing::box_body({0, 0, 0}, {1, 1, 1});
    const double nan = std::nan("");
    // In turn: a zero axis, two parallel axes, a NaN entry, and an infinite translation beside a
    // sound linear part, which a determinant test alone would miss.
    for (const Transform& t : {Transform{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
                               Transform{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {0, 0, 0}},
                               Transform{{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
                               Transform{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {INFINITY, 0, 0}}}) {
        const auto r = transform_brep(body, t);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("not finite and invertible"), std::string::npos) << r.error();
    }
    // The determinant is only 1e-9, yet the scale is invertible, so a coarse absolute limit on the
    // determinant would wrongly refuse it.
    EXPECT_TRUE(transform_brep(body, Transform{{1e-3, 0, 0}, {0, 1e-3, 0}, {0, 0, 1e-3}, {}}));
}

}  // namespace
}  // namespace quillmont
