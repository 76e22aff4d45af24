/*
 * Exercises the conversion of curve and surface records into the core geometry, and the mapping of
 * parameter-space curves onto a converted surface. A conversion returns the converted value, or an
 * empty result plus a reason in a shared NameList; names accumulates over the calls of a test, so
 * an empty list proves that nothing was refused and back() picks out the latest reason. Surface
 * results also carry a mirrored flag, scales and an offset that take the record's (u, v) to the
 * core's, and the tests apply these before evaluating. Expected values are worked out by hand,
 * taken from independent evaluations, or computed along a second path through the same library.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont/tests/test_support.hpp"

namespace quillmont::brep_file {
namespace {

using quillmont::testing::expect_near;

// The direction is passed on unnormalized, because its length sets the line's parameter speed and
// the tests rely on that.
CurveRecord line(Vec3 origin, Vec3 direction) {
    return {CurveRecord::Line{origin, direction}};
}
CurveRecord circle(Vec3 axis = {0, 0, 1}) {
    return {CurveRecord::Circle{{0, 0, 0}, axis, {1, 0, 0}, 1.0}};
}
AxisPlacement placement(Vec3 axis, Vec3 x, Vec3 y) {
    return {{0, 0, 0}, axis, x, y};
}
// Right-handed: x cross y equals the axis. kLeft below differs only in its y direction, so x cross
// y is (0, 0, -1) and opposes its stated axis, which is what the mirrored cases need.
const AxisPlacement kRight = placement({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
const AxisPlacement kLeft = placement({0, 0, 1}, {1, 0, 0}, {0, -1, 0});

// Covers how the optional range picks the ends of the converted curve, what is used when there is
// none, and which degenerate or unsupported records come back empty with a reason.
TEST(CurveConversion, RangesAndRefusals) {
    NameList names;
    // Line ends are origin + t * direction, so the range 2 to 3 on a unit x direction gives x = 2
    // and x = 3.
    auto l = convert_curve_record(line({0, 0, 0}, {1, 0, 0}), std::pair{2.0, 3.0}, names);
    EXPECT_EQ(std::get<Curve::Line>(l->kind).start, (Vec3{2, 0, 0}));
    EXPECT_EQ(std::get<Curve::Line>(l->kind).end, (Vec3{3, 0, 0}));
    // Without a range a line runs over t from 0 to 1. The direction of length 2 therefore ends at
    // x = 2; normalizing it first would end at 1.
    l = convert_curve_record(line({0, 0, 0}, {2, 0, 0}), std::nullopt, names);
    EXPECT_EQ(std::get<Curve::Line>(l->kind).end, (Vec3{2, 0, 0}));

    // A circle without a range becomes the full turn, 0 to 2 pi.
    auto c = convert_curve_record(circle(), std::nullopt, names);
    EXPECT_EQ(std::get<Curve::Circle>(c->kind).t1, 2 * kPi);
    c = convert_curve_record(circle(), std::pair{1.0, 2.0}, names);
    EXPECT_EQ(std::get<Curve::Circle>(c->kind).t0, 1.0);
    // A trimmed record converts as its basis; its own bounds are not used.
    c = convert_curve_record({CurveRecord::Trimmed{0.0, kPi, Box<CurveRecord>(circle())}},
                             std::nullopt, names);
    EXPECT_EQ(std::get<Curve::Circle>(c->kind).t1, 2 * kPi);

    const CurveRecord parabola{CurveRecord::Parabola{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2.0}};
    // The core parabola's parameter is the record's divided by twice the focal length: with focal
    // length 2, the range -4 to 4 becomes -4/4 to 4/4, that is -1 to 1. The second pass has no
    // range and must arrive at the same -1 to 1 by default.
    for (auto range : {std::optional<std::pair<double, double>>{{-4.0, 4.0}},
                       std::optional<std::pair<double, double>>{}}) {
        auto p = convert_curve_record(parabola, range, names);
        EXPECT_EQ(std::get<Curve::Parabola>(p->kind).t0, -1.0);
        EXPECT_EQ(std::get<Curve::Parabola>(p->kind).t1, 1.0);
    }
    // Successful conversions must leave the list untouched; the exact list compared further down
    // depends on starting from empty here.
    EXPECT_TRUE(names.empty());

    const CurveRecord flat{CurveRecord::Parabola{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.0}};
    EXPECT_FALSE(convert_curve_record(flat, std::nullopt, names));
    // The same refusal twice on purpose: the final list holds its reason once, so a repeated
    // reason is not added again. Four refusals in this test leave three names.
    EXPECT_FALSE(convert_curve_record(flat, std::nullopt, names));
    const CurveRecord thin{CurveRecord::Hyperbola{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2.0, 0.0}};
    EXPECT_FALSE(convert_curve_record(thin, std::nullopt, names));
    // Zero radii do not refuse an ellipse, unlike the hyperbola above, and no name is added for
    // it.
    EXPECT_TRUE(convert_curve_record(
        {CurveRecord::Ellipse{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.0, 0.0}}, std::nullopt, names));
    const CurveRecord offset{CurveRecord::Offset{1.0, {0, 0, 1}, Box<CurveRecord>(circle())}};
    EXPECT_FALSE(convert_curve_record(offset, std::nullopt, names));
    EXPECT_EQ(names, (NameList{"parabola with a non-positive focal length",
                               "hyperbola with a non-positive radius", "offset curve"}));
}

// Shows that the frame's axes come out at unit length from unnormalized input, and which
// directions are substituted when an input is the zero vector.
TEST(CurveConversion, Frames) {
    Frame f = frame_from_axis({0, 0, 0}, {0, 0, 5}, {2, 0, 0});
    EXPECT_EQ(f.x_axis, (Vec3{1, 0, 0}));
    EXPECT_EQ(f.y_axis, (Vec3{0, 1, 0}));
    // A zero x reference cannot be projected, so a perpendicular is chosen from the axis alone: z
    // gives x = (0, 1, 0), and an x axis gives (0, 0, 1). In both cases y is still z cross x,
    // which keeps the frame right-handed.
    f = frame_from_axis({0, 0, 0}, {0, 0, 1}, {0, 0, 0});
    EXPECT_EQ(f.x_axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(f.y_axis, (Vec3{-1, 0, 0}));
    f = frame_from_axis({0, 0, 0}, {1, 0, 0}, {0, 0, 0});
    EXPECT_EQ(f.x_axis, (Vec3{0, 0, 1}));
    EXPECT_EQ(f.y_axis, (Vec3{0, -1, 0}));
    // A zero axis falls back to +z instead of producing a division by zero length.
    EXPECT_EQ(frame_from_axis({0, 0, 0}, {0, 0, 0}, {1, 0, 0}).z_axis, (Vec3{0, 0, 1}));
}

TEST(CurveConversion, BSplineCountsAndPeriodicCurves) {
    NameList names;
    // Three poles of degree 2 need 3 + 2 + 1 = 6 flat knots, and only 4 are given. Building the
    // curve does not stop this, so the conversion has to check the counts itself.
    CurveRecord::Nurbs bad{
        nurbs_curve_new(2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, std::nullopt, {0, 0, 1, 1}), false};
    EXPECT_FALSE(convert_curve_record({bad}, std::nullopt, names));
    EXPECT_EQ(names, (NameList{"B-spline curve whose pole, weight and knot counts do not fit"}));

    // Periodic cubics with five poles, against an independent evaluation: knots 0 1 2.5 4 with
    // multiplicities 2 2 1 2, and 0 0.5 1 2.5 3 4 simple.
    const std::vector<Vec3> poles{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 1}, {0, 1, 0}};
    struct Case {
        std::vector<double> knots;
        std::vector<std::pair<double, Vec3>> points;
    };
    // In both knot lists the knots below the period's end number five, one for each pole: 0 0 1 1
    // 2.5 before the double 4, and 0 0.5 1 2.5 3 before the single 4. A list in this form is
    // shorter than the poles + degree + 1 an open curve needs, so the periodic flag decides how it
    // is read.
    const Case cases[] = {
        {{0, 0, 1, 1, 2.5, 4, 4},
         {{0.0, {0.6, 0, 0}},
          {0.3, {1.068, 0.2268, 0.0108}},
          {1.0, {1.6, 1.4, 0.4}},
          {1.7, {0.840577777777778, 1.63312592592593, 0.658533333333333}},
          {2.5, {0.25, 1, 0.25}},
          {3.99, {0.588079896296297, 6.65185185185157e-05, 7.40740740740693e-08}}}},
        {{0, 0.5, 1, 2.5, 3, 4},
         {{0.0, {1.25, 0.333333333333333, 0}},
          {0.3, {1.6514, 0.699933333333333, 0.0216}},
          {1.7, {0.605733333333333, 1.43108888888889, 0.4692}},
          {2.5, {0.05, 0.675, 0.05}},
          {3.99, {1.23500033333333, 0.323433222222222, 0}}}},
    };
    for (const Case& c : cases) {
        CurveRecord::Nurbs periodic{nurbs_curve_new(3, poles, std::nullopt, c.knots), true};
        auto curve = convert_curve_record({periodic}, std::nullopt, names);
        ASSERT_TRUE(curve);
        const NurbsCurve& open = std::get<Curve::Nurbs>(curve->kind).curve;
        ASSERT_TRUE(nurbs_curve_is_valid(open));
        // Unrolling keeps the record's parameter: the domain is still 0 to 4, so the reference
        // points are evaluated at their own t with no remapping.
        EXPECT_EQ(curve_domain(*curve), (std::pair{0.0, 4.0}));
        for (const auto& [t, p] : c.points) expect_near(curve_point(*curve, t), p, 1e-12);
        // Clamped: the ends are poles.
        expect_near(open.poles.front(), curve_point(*curve, 0.0), 1e-12);
    }
    // A periodic flag on knots that make no period is refused, never evaluated.
    CurveRecord::Nurbs broken{nurbs_curve_new(3, poles, std::nullopt, {0, 1, 1, 1}), true};
    EXPECT_FALSE(convert_curve_record({broken}, std::nullopt, names));
    // The list already holds the count mismatch from the start of this test, hence back() and not
    // a comparison of the whole list.
    EXPECT_EQ(names.back(), "periodic B-spline curve that cannot be unrolled");
}

TEST(BSplineConversion, DegreesAboveTheWritersLimitAreRefused) {
    // A valid degree-26 Bezier-like curve and a degree-26 surface: evaluation would cost the
    // square of the degree per point, so hostile degrees are refused before anything meshes.
    const std::size_t p = 26;
    std::vector<Vec3> poles(p + 1);
    for (std::size_t i = 0; i <= p; ++i) poles[i] = {static_cast<double>(i), 0, 0};
    // Clamped knots without interior values: 27 zeros, then resize fills up to 54 with ones, which
    // is 27 poles + 26 + 1.
    std::vector<double> knots(p + 1, 0.0);
    knots.resize(2 * p + 2, 1.0);
    NameList names;
    CurveRecord::Nurbs high{nurbs_curve_new(p, poles, std::nullopt, knots), false};
    // Validity is asserted first so that the refusal below can only be due to the degree and not
    // to mismatched counts.
    ASSERT_TRUE(nurbs_curve_is_valid(high.curve));
    EXPECT_FALSE(convert_curve_record({high}, std::nullopt, names));
    EXPECT_EQ(names, (NameList{"B-spline curve of a degree above 25"}));

    std::vector<Vec3> grid;
    // Surface poles are stored with v running fastest: pole (i, j) sits at i * count_v + j. Each
    // curve pole is thus followed directly by its copy one unit up in y, giving 27 by 2.
    for (const Vec3& q : poles) {
        grid.push_back(q);
        grid.push_back(q + Vec3{0, 1, 0});
    }
    const NurbsSurface s =
        nurbs_surface_new(p, 1, p + 1, 2, grid, std::nullopt, knots, {0, 0, 1, 1});
    ASSERT_TRUE(nurbs_surface_is_valid(s));
    EXPECT_FALSE(convert_surface_record({SurfaceRecord::Nurbs{s, false, false}}, names));
    EXPECT_EQ(names.back(), "B-spline surface of a degree above 25");

    // Degree 25 itself is the writer's own limit and still reads.
    poles.pop_back();
    // One pole fewer leaves 26, so degree 25 needs 26 + 25 + 1 = 52 knots: p zeros and p ones.
    knots = std::vector<double>(p, 0.0);
    knots.resize(2 * p, 1.0);
    EXPECT_TRUE(convert_curve_record(
        {CurveRecord::Nurbs{nurbs_curve_new(p - 1, poles, std::nullopt, knots), false}},
        std::nullopt, names));
}

TEST(SurfaceConversion, PlacementsAndCones) {
    NameList names;
    // The core frame keeps the record's x and y and takes z from their cross product, which here
    // is the reverse of the stated axis. Mirrored reports that reversal; scale and offset stay
    // neutral, so a caller must negate v itself.
    auto cyl = convert_surface_record({SurfaceRecord::Cylinder{kLeft, 2.0}}, names);
    ASSERT_TRUE(cyl);
    EXPECT_TRUE(cyl->mirrored);
    const auto& cf = std::get<Surface::Cylinder>(cyl->surface.kind).frame;
    EXPECT_EQ(cf.z_axis, (Vec3{0, 0, -1}));
    EXPECT_EQ(cf.y_axis, (Vec3{0, -1, 0}));
    EXPECT_EQ(cyl->u_scale, 1.0);
    EXPECT_EQ(cyl->u_offset, 0.0);

    struct ConeCase {
        AxisPlacement placement;
        double semi_angle;
        bool mirrored, turned;
    };
    // All three cases must end at the core half angle -0.3. A negative angle on a right-handed
    // placement is already there. A positive one is turned round, with u becoming pi - u and v
    // changing sign. On a left-handed placement the reversed axis already flips the angle, so no
    // turn is needed.
    for (const ConeCase& c :
         {ConeCase{kRight, 0.3, false, true}, ConeCase{kRight, -0.3, false, false},
          ConeCase{kLeft, 0.3, true, false}}) {
        const SurfaceRecord record{SurfaceRecord::Cone{c.placement, 1.5, c.semi_angle}};
        auto cone = convert_surface_record(record, names);
        ASSERT_TRUE(cone);
        const auto& core = std::get<Surface::Cone>(cone->surface.kind);
        EXPECT_EQ(cone->mirrored, c.mirrored);
        EXPECT_EQ(core.half_angle, -0.3);
        EXPECT_EQ(cone->u_scale, c.turned ? -1.0 : 1.0);
        // The record measures v along the slant and the core along the axis, so v scales by the
        // cosine. For angle 0.3 and v = 2 the height is 2 cos 0.3, about 1.911, and the radius 1.5
        // + 2 sin 0.3, about 2.091.
        EXPECT_DOUBLE_EQ(cone->v_scale, c.turned ? -std::cos(0.3) : std::cos(0.3));
        EXPECT_EQ(cone->u_offset, c.turned ? kPi : 0.0);
        // The contract: the record's point at (u, v) is the core's at the mapped parameters.
        const double s = cone->mirrored ? -1.0 : 1.0;
        for (double u : {0.0, 1.0, 4.0}) {
            for (double v : {-1.0, 0.5, 2.0}) {
                const double r = 1.5 + v * std::sin(c.semi_angle);
                const Vec3 expected = Vec3{std::cos(u), std::sin(u), 0} * r +
                                      Vec3{0, 0, 1} * (v * std::cos(c.semi_angle));
                // The expected point was built for y = (0, 1, 0). Multiplying by the placement's
                // own y component, 1 or -1, gives the left-handed case too.
                const Vec3 y_flip{expected.x, c.placement.y_direction.y * expected.y, expected.z};
                expect_near(surface_point(cone->surface, cone->u_scale * u + cone->u_offset,
                                          s * cone->v_scale * v),
                            y_flip, 1e-12);
            }
        }
    }

    auto plane = convert_surface_record({SurfaceRecord::Plane{kLeft}}, names);
    // A plane needs no mirrored flag: its parameters run along x and y, both kept, and only the
    // normal follows their cross product.
    EXPECT_FALSE(plane->mirrored);
    const auto& pf = std::get<Surface::Plane>(plane->surface.kind).frame;
    EXPECT_EQ(pf.y_axis, (Vec3{0, -1, 0}));
    EXPECT_EQ(pf.z_axis, (Vec3{0, 0, -1}));

    // Two fallbacks at once: the zero axis direction becomes +z, and the line profile, having no
    // range, takes parameters 0 to 1.
    auto rev = convert_surface_record(
        {SurfaceRecord::Revolution{
            Box<CurveRecord>(line({1, 0, 0}, {0, 0, 1})), {0, 0, 0}, {0, 0, 0}}},
        names);
    const auto& r = std::get<Surface::Revolution>(rev->surface.kind);
    EXPECT_EQ(r.axis_direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(r.profile_params, (std::pair{0.0, 1.0}));

    auto trimmed = convert_surface_record(
        {SurfaceRecord::Trimmed{Box<SurfaceRecord>({SurfaceRecord::Cone{kRight, 1.0, 0.3}}), 0, 1,
                                0, 1}},
        names);
    // The offset of pi is the turn made for a right-handed cone with a positive angle, so the
    // mapping of the basis surface passes through the trimmed record unchanged.
    EXPECT_EQ(trimmed->u_offset, kPi);
    EXPECT_TRUE(names.empty());

    const CurveRecord offset{CurveRecord::Offset{1.0, {0, 0, 1}, Box<CurveRecord>(circle())}};
    EXPECT_FALSE(convert_surface_record(
        {SurfaceRecord::Extrusion{Box<CurveRecord>(offset), {0, 0, 1}}}, names));
    // A swept surface fails with its profile and reports the profile curve's reason, not one of
    // its own.
    EXPECT_EQ(names, (NameList{"offset curve"}));
}

TEST(SurfaceConversion, PeriodicAndBadBSplines) {
    // A surface periodic in u whose v lines are straight: each u row is the periodic curve of
    // the curve test moved up by v.
    const std::vector<Vec3> ring{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 1}, {0, 1, 0}};
    std::vector<Vec3> poles;
    for (const Vec3& p : ring) {
        poles.push_back(p);
        poles.push_back(p + Vec3{0, 0, 5});
    }
    NurbsSurface s =
        nurbs_surface_new(3, 1, 5, 2, poles, std::nullopt, {0, 0.5, 1, 2.5, 3, 4}, {0, 0, 1, 1});
    NameList names;
    auto periodic = convert_surface_record({SurfaceRecord::Nurbs{s, true, false}}, names);
    ASSERT_TRUE(periodic) << (names.empty() ? "" : names.front());
    ASSERT_TRUE(nurbs_surface_is_valid(std::get<Surface::Nurbs>(periodic->surface.kind).surface));
    // The v direction is linear over a height of 5, so v = 0.25 adds 1.25 to the curve's z, and v
    // = 1 adds 5.
    expect_near(surface_point(periodic->surface, 1.7, 0.25),
                Vec3{0.605733333333333, 1.43108888888889, 0.4692 + 1.25}, 1e-12);
    expect_near(surface_point(periodic->surface, 3.99, 1.0),
                Vec3{1.23500033333333, 0.323433222222222, 5.0}, 1e-12);

    s.knots_v.pop_back();
    // With both flags off each direction is held to poles + degree + 1 knots: v needs 4 and now
    // has 3, u needs 9 and has 6.
    EXPECT_FALSE(convert_surface_record({SurfaceRecord::Nurbs{s, false, false}}, names));
    EXPECT_EQ(names, (NameList{"B-spline surface whose pole, weight and knot counts do not fit"}));
    s.knots_v = {0, 1, 1, 1};  // no period: the last knots repeat the second value
    // The u knots still do not fit an open direction here, yet the expected reason is the failed
    // unrolling, so the periodic directions have to be handled before the counts are checked.
    EXPECT_FALSE(convert_surface_record({SurfaceRecord::Nurbs{s, false, true}}, names));
    EXPECT_EQ(names.back(), "periodic B-spline surface that cannot be unrolled");
}

// A swept parabola runs at the record's parameter: the core parabola's is the record's over 2f.
// Reference points from Open CASCADE.
TEST(SurfaceConversion, SweptParabolaRunsAtTheRecordsParameter) {
    NameList names;
    const CurveRecord par{CurveRecord::Parabola{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.25}};
    const auto ext = convert_surface_record(
        SurfaceRecord{SurfaceRecord::Extrusion{Box<CurveRecord>(par), {0, 0, 1}}}, names);
    ASSERT_TRUE(ext);
    // With focal length 0.25 the scale is 1 / 0.5 = 2. The record's point at t = 1 is t * t / (4f)
    // = 1 along x and t = 1 along y, raised by 0.3. An extrusion has the profile in u, so the
    // factor belongs to u_scale.
    expect_near(surface_point(ext->surface, ext->u_scale * 1.0, ext->v_scale * 0.3), {1, 1, 0.3},
                1e-15);
    const CurveRecord par2{CurveRecord::Parabola{{1, 0, 0}, {0, -1, 0}, {1, 0, 0}, 0.25}};
    const auto rev = convert_surface_record(
        SurfaceRecord{SurfaceRecord::Revolution{Box<CurveRecord>(par2), {0, 0, 0}, {0, 0, 1}}},
        names);
    ASSERT_TRUE(rev);
    // In a revolution the profile runs in v and the angle in u. At profile parameter 1 the radius
    // is 1 + 1 = 2 and the height 1, so the point is (2 cos 0.7, 2 sin 0.7, 1).
    expect_near(surface_point(rev->surface, rev->u_scale * 0.7, rev->v_scale * 1.0),
                {1.529684374568977, 1.288435374475382, 1}, 1e-14);
}

// Carries a parameter-space curve from the record's (u, v) to the core's. The map's members are
// the u scale, the v scale and the u offset, in that order.
TEST(PcurveMapping, Maps) {
    NameList names;
    const ParameterMap cone{-1.0, -0.5, kPi};
    auto l = map_pcurve_record(line({1, 2, 0}, {3, 4, 0}), cone, names);
    // The origin takes scale and offset, u = pi - 1 and v = 2 * -0.5 = -1. The direction takes the
    // scales alone, since an offset does not change a direction.
    expect_near(std::get<CurveRecord::Line>(l->kind).origin, {kPi - 1, -1, 0}, 1e-12);
    expect_near(std::get<CurveRecord::Line>(l->kind).direction, {-3, -2, 0}, 1e-12);

    // Negating both parameters is a half turn, which keeps the circle's sense. Negating just one
    // is a reflection, so the axis must flip for the circle to be traversed in the matching
    // direction.
    auto c = map_pcurve_record(circle(), {-1.0, -1.0, kPi}, names);
    EXPECT_EQ(std::get<CurveRecord::Circle>(c->kind).axis, (Vec3{0, 0, 1}));
    c = map_pcurve_record(circle(), {1.0, -1.0, 0.0}, names);
    EXPECT_EQ(std::get<CurveRecord::Circle>(c->kind).axis, (Vec3{0, 0, -1}));
    EXPECT_TRUE(map_pcurve_record(circle(), {1.0 + 1e-13, 1.0, 0.0}, names));
    EXPECT_TRUE(names.empty());
    // Unequal scales would make the circle an ellipse, so it is refused. Scales within rounding of
    // 1, such as 1 + 1e-13 above, still count as unit.
    EXPECT_FALSE(map_pcurve_record(circle(), {-1.0, -0.9, kPi}, names));
    EXPECT_EQ(names, (NameList{"circle on a cone's parameters"}));
    // The sign of a scale and the size of the offset play no part in this check.
    EXPECT_TRUE(parameter_map_is_unit({1.0 + 1e-13, -1.0, 5.0}));

    CurveRecord::Nurbs n{nurbs_curve_new(1, {{0, 1, 0}, {2, 3, 0}}, std::nullopt, {0, 0, 1, 1}),
                         false};
    // A spline accepts unequal scales because an affine map can be applied to its poles alone: 3 *
    // 0.9 = 2.7, with the knots unchanged.
    auto mapped = map_pcurve_record({n}, {1.0, 0.9, 0.0}, names);
    const NurbsCurve& m = std::get<CurveRecord::Nurbs>(mapped->kind).curve;
    EXPECT_EQ(m.knots, n.curve.knots);
    EXPECT_DOUBLE_EQ(m.poles[1].y, 2.7);
}

// Unrolling a periodic surface clamps all its rows at once; each row must come out exactly as
// the same row unrolled and clamped as a curve of its own, poles, weights and knots alike.
TEST(SurfaceConversion, PeriodicRowsUnrollAsTheirCurves) {
    struct Case {
        const char* name;
        std::size_t degree;
        std::vector<double> knots;  // the periodic direction's flat knots
    };
    const std::vector<Case> cases = {
        {"cubic, uneven knots", 3, {0, 0.5, 1, 2.5, 3, 4}},
        {"quadratic with a double knot", 2, {0, 1, 1, 2, 3, 4, 4}},
        {"linear", 1, {0, 1, 2, 3, 4, 5}},
        {"first knot repeated", 2, {0, 0, 1.5, 2, 3.25, 4}},
        // The open form is clamped already: it stays as it is.
        {"linear, ends already whole", 1, {0, 0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = 5;  // poles around the period
        const std::size_t rows = 3;
        for (const bool along_u : {true, false}) {
            SCOPED_TRACE(along_u ? "along u" : "along v");
            const std::size_t cu = along_u ? n : rows;
            const std::size_t cv = along_u ? rows : n;
            std::vector<Vec3> poles;
            std::vector<double> weights;
            for (std::size_t i = 0; i < cu; ++i) {
                for (std::size_t j = 0; j < cv; ++j) {
                    // a counts round the period and r across the rows, whichever of u and v is
                    // periodic, so both orientations hold the same rows in transposed storage.
                    const double a = static_cast<double>(along_u ? i : j);
                    const double r = static_cast<double>(along_u ? j : i);
                    poles.push_back({std::cos(a) * (1 + r), std::sin(a * 1.3) + r, 0.1 * a * r});
                    // The weights stay between 0.75 and 1.25 and differ from pole to pole, so a
                    // row mixed up with its neighbour or a weight left out of the clamping shows
                    // in the comparison.
                    weights.push_back(1.0 + 0.25 * std::sin(a + 2 * r));
                }
            }
            const std::vector<double> other{0, 0, 0, 1, 1, 1};  // degree 2 over three rows
            NurbsSurface s =
                nurbs_surface_new(along_u ? c.degree : 2, along_u ? 2 : c.degree, cu, cv, poles,
                                  weights, along_u ? c.knots : other, along_u ? other : c.knots);
            const auto open = unroll_periodic_surface(s, along_u);
            ASSERT_TRUE(open);
            const std::size_t new_n = along_u ? open->count_u : open->count_v;
            for (std::size_t row = 0; row < rows; ++row) {
                std::vector<Vec3> row_poles;
                std::vector<double> row_weights;
                for (std::size_t k = 0; k < n; ++k) {
                    // Picks the k-th pole of this row out of the v-fastest storage. The same
                    // formula is used on the result further down, but with the opened surface's
                    // count_v, which can differ from cv.
                    const std::size_t at = along_u ? k * cv + row : row * cv + k;
                    row_poles.push_back(poles[at]);
                    row_weights.push_back(weights[at]);
                }
                const auto curve = unroll_periodic_curve(
                    nurbs_curve_new(c.degree, row_poles, row_weights, c.knots));
                ASSERT_TRUE(curve);
                ASSERT_EQ(curve->poles.size(), new_n);
                EXPECT_EQ(curve->knots, along_u ? open->knots_u : open->knots_v);
                for (std::size_t k = 0; k < new_n; ++k) {
                    const std::size_t at =
                        along_u ? k * open->count_v + row : row * open->count_v + k;
                    // Compared exactly, without a tolerance: changing the order of arithmetic in
                    // just one of the two unrolling paths can fail here even if the shapes agree.
                    EXPECT_EQ(curve->poles[k], open->poles[at]) << "row " << row << " pole " << k;
                    EXPECT_EQ(curve->weights[k], open->weights[at]) << "row " << row;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quillmont::brep_file
