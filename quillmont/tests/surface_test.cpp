#include "quillmont/surface.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "quillmont/tests/reference_shapes.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using namespace quillmont::testing;
using quillmont::ClosedDirections;
using quillmont::Curve;
using quillmont::Frame;
using quillmont::Surface;
using quillmont::SurfaceDomain;
using quillmont::Vec3;

using quillmont::kPi;

void expect_domain(const SurfaceDomain& d, double u0, double u1, double v0, double v1) {
    EXPECT_EQ(d.u0, u0);
    EXPECT_EQ(d.u1, u1);
    EXPECT_EQ(d.v0, v0);
    EXPECT_EQ(d.v1, v1);
}

// The unit normal from central differences of points, independent of the normal code.
Vec3 numeric_normal(const Surface& s, double u, double v) {
    const double h = 1e-6;
    const Vec3 du = quillmont::surface_point(s, u + h, v) - quillmont::surface_point(s, u - h, v);
    const Vec3 dv = quillmont::surface_point(s, u, v + h) - quillmont::surface_point(s, u, v - h);
    return quillmont::normalize_or(quillmont::cross(du, dv));
}

TEST(SurfacePoint, PointsAndNormalsMatchTheIndependentKernel) {
    const auto rows = data_rows("surface_points.txt");
    ASSERT_EQ(rows.size(), 8u * 16u);
    for (const auto& row : rows) {
        const Surface s = reference_shapes::surface(row.name);
        const double u = row.values.at(0);
        const double v = row.values.at(1);
        SCOPED_TRACE(row.name + " at " + std::to_string(u) + ", " + std::to_string(v));
        expect_near(quillmont::surface_point(s, u, v), vec_at(row, 2), 1e-12);
        const Vec3 n = quillmont::surface_normal(s, u, v);
        EXPECT_NEAR(quillmont::length(n), 1.0, 1e-14);
        // Revolution and extrusion normals come from central differences of points.
        const bool by_differences = row.name == "revolution" || row.name == "extrusion";
        expect_near(n, vec_at(row, 11), by_differences ? 1e-7 : 1e-12);
    }
}

TEST(SurfaceAnalytic, PointsNormalsDomainsAndClosedness) {
    const Frame w{};
    const Surface plane{Surface::Plane{w}};
    EXPECT_EQ(quillmont::surface_point(plane, 0.25, 0.5), (Vec3{0.25, 0.5, 0}));
    EXPECT_EQ(quillmont::surface_normal(plane, 7, -3), (Vec3{0, 0, 1}));
    expect_domain(quillmont::surface_domain(plane), 0, 1, 0, 1);
    EXPECT_EQ(quillmont::surface_closed_directions(plane), (ClosedDirections{false, false}));

    const Frame f = reference_shapes::frame();
    const Surface cyl{Surface::Cylinder{f, 2}};
    expect_near(quillmont::surface_point(cyl, kPi / 2, 3),
                f.origin + f.y_axis * 2.0 + f.z_axis * 3.0, 1e-15);
    expect_near(quillmont::surface_normal(cyl, kPi / 2, 3), f.y_axis, 1e-15);
    expect_domain(quillmont::surface_domain(cyl), -kPi, kPi, 0, 1);
    EXPECT_EQ(quillmont::surface_closed_directions(cyl), (ClosedDirections{true, false}));

    const Surface cone{Surface::Cone{f, 1, kPi / 4}};
    expect_near(quillmont::surface_point(cone, 0, 1), f.origin + f.x_axis * 2.0 + f.z_axis, 1e-15);
    expect_near(quillmont::surface_normal(cone, 0, 0.3), (f.x_axis - f.z_axis) / std::sqrt(2.0),
                1e-15);

    const Surface torus{Surface::Torus{f, 3, 1}};
    expect_near(quillmont::surface_point(torus, 0, 0), f.origin + f.x_axis * 4.0, 1e-15);
    expect_near(quillmont::surface_point(torus, 0, kPi / 2), f.origin + f.x_axis * 3.0 + f.z_axis,
                1e-15);
    EXPECT_EQ(quillmont::surface_closed_directions(torus), (ClosedDirections{true, true}));
    EXPECT_EQ(quillmont::surface_closed_directions(Surface{Surface::Sphere{f, 1}}),
              (ClosedDirections{true, false}));
    expect_domain(quillmont::surface_domain(Surface{Surface::Sphere{f, 1}}), -kPi, kPi, -kPi / 2,
                  kPi / 2);
}

TEST(SurfacePoints, RotationalKindsPointAfterPointAreThePlainPoints) {
    // A u or a v again after points of other parameters, both zeros, far angles and NaN: the
    // kept direction and cosines must give what surface_point works out afresh.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> walk = {
        {0.3, 0.2}, {0.3, 0.7},  {0.3, -0.4}, {1.1, -0.4}, {-2.0, -0.4}, {0.3, 0.2},
        {0.0, 0.0}, {-0.0, 0.0}, {0.0, -0.0}, {40.0, 1.5}, {40.0, 9.0},  {nan, 0.2},
        {0.3, nan}, {nan, nan},  {0.3, 0.2},  {1.1, 0.7}};
    const Frame f = reference_shapes::frame();
    const Surface kinds[] = {Surface{Surface::Cylinder{f, 2}}, Surface{Surface::Cone{f, 1, 0.4}},
                             Surface{Surface::Sphere{f, 1.5}}, Surface{Surface::Torus{f, 3, 1}}};
    const auto bits = [](const Vec3& a) {
        return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
                          std::bit_cast<std::uint64_t>(a.z)};
    };
    for (const Surface& s : kinds) {
        SCOPED_TRACE(s.kind.index());
        quillmont::SurfacePoints points(s);
        for (const auto& [u, v] : walk) {
            EXPECT_EQ(bits(points(u, v)), bits(quillmont::surface_point(s, u, v)))
                << "u " << u << " v " << v;
        }
    }
}

TEST(SurfacePoints, SweptKindsPointAfterPointAreThePlainPoints) {
    // The kept profile point and turn of a revolution (either parameter order, about an axis
    // of any length) and curve point of an extrusion, and the kept profile points and chord of
    // their normals, with the other parameter changing under a kept one and back.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> walk = {
        {0.3, 0.2}, {0.3, 0.7}, {0.9, 0.7}, {-0.0, 0.7}, {0.0, 0.7}, {0.3, 0.2},
        {nan, 0.2}, {0.3, nan}, {0.3, 0.2}, {0.3, 0.2},  {1.1, 0.5}};
    const Curve arc = reference_shapes::curve("circle");
    Surface::Revolution rev{arc, {0.5, -1, 0}, {0.2, 0.3, 1}, {0, 1}, {0, 1}, {0, 2 * kPi}, 0};
    Surface::Revolution swapped = rev;
    swapped.swapped = 1;
    const Surface kinds[] = {Surface{rev}, Surface{swapped},
                             Surface{Surface::Extrusion{arc, {0.1, 0.2, 2}}}};
    const auto bits = [](const Vec3& a) {
        return std::array{std::bit_cast<std::uint64_t>(a.x), std::bit_cast<std::uint64_t>(a.y),
                          std::bit_cast<std::uint64_t>(a.z)};
    };
    for (const Surface& s : kinds) {
        SCOPED_TRACE(s.kind.index());
        quillmont::SurfacePoints points(s);
        for (const auto& [u, v] : walk) {
            EXPECT_EQ(bits(points(u, v)), bits(quillmont::surface_point(s, u, v)))
                << "u " << u << " v " << v;
            EXPECT_EQ(bits(points.normal(u, v)), bits(quillmont::surface_normal(s, u, v)))
                << "u " << u << " v " << v;
        }
        // Past the domain's ends, where the parameters are clamped before the differences.
        for (const auto& [u, v] : {std::pair{5.0, 0.2}, std::pair{5.0, -3.0}, std::pair{0.3, -3.0}})
            EXPECT_EQ(bits(points.normal(u, v)), bits(quillmont::surface_normal(s, u, v)));
    }
    // A revolution's normal inside its domain is the central differences of four plain points,
    // bit for bit, though the pair along the angle shares one profile point.
    for (const Surface& s : {kinds[0], kinds[1]}) {
        SCOPED_TRACE(int{std::get<Surface::Revolution>(s.kind).swapped});
        const SurfaceDomain d = quillmont::surface_domain(s);
        const double hu = std::fabs(d.u1 - d.u0) * 1e-4, hv = std::fabs(d.v1 - d.v0) * 1e-4;
        for (const auto& [u, v] : {std::pair{0.3, 0.2}, std::pair{0.7, 0.55}}) {
            const auto at = [&](double a, double b) { return quillmont::surface_point(s, a, b); };
            const Vec3 want = quillmont::normalize_or(
                quillmont::cross(at(u + hu, v) - at(u - hu, v), at(u, v + hv) - at(u, v - hv)));
            EXPECT_EQ(bits(quillmont::surface_normal(s, u, v)), bits(want));
        }
    }
}

TEST(SurfaceNormal, SkewedFramesUseTheInverseTranspose) {
    // Frames carrying a non-uniform scale or a shear (as a transform leaves them): the normal
    // must stay perpendicular to the mapped surface, on the side its local normal points to
    // (against ∂S/∂u × ∂S/∂v under a mirror).
    const Frame scaled{{1, 2, 3}, {2, 0, 0}, {0, 0.5, 0}, {0, 0, 3}};
    const Frame sheared{{0, 0, 0}, {1, 0, 0}, {0.6, 0.8, 0}, {0.3, 0.2, 1.1}};
    const Frame mirrored{{0, 0, 0}, {-1.5, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Frame& f : {scaled, sheared, mirrored}) {
        const Surface kinds[] = {Surface{Surface::Plane{f}}, Surface{Surface::Cylinder{f, 1.5}},
                                 Surface{Surface::Cone{f, 1.0, 0.3}},
                                 Surface{Surface::Sphere{f, 2.0}},
                                 Surface{Surface::Torus{f, 3.0, 1.0}}};
        for (const Surface& s : kinds) {
            for (const auto& [u, v] : {std::pair{0.4, 0.3}, std::pair{-2.0, 0.9}}) {
                SCOPED_TRACE(std::to_string(quillmont::surface_kind_code(s)));
                const Vec3 n = quillmont::surface_normal(s, u, v);
                EXPECT_NEAR(quillmont::length(n), 1.0, 1e-14);
                const double side =
                    quillmont::dot(f.x_axis, quillmont::cross(f.y_axis, f.z_axis)) < 0 ? -1.0 : 1.0;
                expect_near(n, numeric_normal(s, u, v) * side, 1e-8);
            }
        }
    }
}

TEST(SurfaceRevolution, ParametersAxisAndSwapping) {
    const Curve line{Curve::Line{{1, 0, 0}, {1, 0, 1}}};
    Surface::Revolution rev{line, {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 2 * kPi}, 0};
    const Surface s{rev};
    expect_near(quillmont::surface_point(s, 0.25, 0.5), {0, 1, 0.5}, 1e-15);
    expect_domain(quillmont::surface_domain(s), 0, 1, 0, 1);
    EXPECT_EQ(quillmont::surface_closed_directions(s), (ClosedDirections{true, false}));

    Surface::Revolution swapped = rev;
    swapped.swapped = 1;
    swapped.profile_params = {2, 3};
    const Surface sw{swapped};
    expect_near(quillmont::surface_point(sw, 2.5, 0.25), {0, 1, 0.5}, 1e-15);
    expect_domain(quillmont::surface_domain(sw), 2, 3, 0, 1);
    EXPECT_EQ(quillmont::surface_closed_directions(sw), (ClosedDirections{false, true}));

    Surface::Revolution fixed = rev;
    fixed.angle_params = {2, 2};
    fixed.angles = {kPi / 2, 7};
    expect_near(quillmont::surface_point(Surface{fixed}, 0.9, 0.5), {0, 1, 0.5}, 1e-15);

    // An axis not of unit length stands for the same rotation.
    Surface::Revolution long_axis = rev;
    long_axis.axis_direction = {0, 0, 5};
    for (const double u : {0.1, 0.6}) {
        expect_near(quillmont::surface_point(Surface{long_axis}, u, 0.7),
                    quillmont::surface_point(s, u, 0.7), 1e-15);
    }
    Surface::Revolution no_axis = rev;
    no_axis.axis_direction = {0, 0, 0};
    expect_near(quillmont::surface_point(Surface{no_axis}, 0.25, 0.5), {0, 1, 0.5}, 1e-15);
    // The normal points along ∂S/∂u × ∂S/∂v: outwards for this profile and sense.
    expect_near(quillmont::surface_normal(s, 0.5, 0.5), {-1, 0, 0}, 1e-9);
}

TEST(SurfaceExtrusionAndSum, PointsNormalsAndNurbsForms) {
    const Surface ext{Surface::Extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 2}}};
    EXPECT_EQ(quillmont::surface_point(ext, 0.5, 0.5), (Vec3{0.5, 0, 1}));
    expect_near(quillmont::surface_normal(ext, 0.5, 0.5), {0, -1, 0}, 1e-15);
    EXPECT_FALSE(quillmont::extrusion_to_nurbs(ext, 0, 1));

    const Surface sum{Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}},
                                   Curve{Curve::Line{{0, 0, 0}, {0, 1, 0}}},
                                   {0, 0, 1}}};
    EXPECT_EQ(quillmont::surface_kind_code(sum), 0);
    EXPECT_EQ(quillmont::surface_point(sum, 0.3, 0.8), (Vec3{0.3, 0.8, 1}));
    const auto bilinear = quillmont::sum_surface_to_nurbs(sum);
    ASSERT_TRUE(bilinear.has_value());
    EXPECT_EQ(quillmont::surface_kind_code(*bilinear), 14);
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, std::pair{0.3, 0.8}, std::pair{1.0, 0.5}}) {
        expect_near(quillmont::surface_point(*bilinear, u, v), quillmont::surface_point(sum, u, v),
                    1e-15);
    }
    const Surface with_circle{
        Surface::Sum{reference_shapes::curve("circle"), Curve{Curve::Line{}}, {}}};
    EXPECT_EQ(quillmont::surface_kind_code(with_circle), 1);
    EXPECT_FALSE(quillmont::sum_surface_to_nurbs(with_circle));
    EXPECT_FALSE(quillmont::sum_surface_to_nurbs(Surface{Surface::Plane{}}));

    const Surface nurbs_ext{Surface::Extrusion{reference_shapes::curve("nurbs"), {0.3, -0.4, 1.2}}};
    EXPECT_FALSE(quillmont::extrusion_to_nurbs(nurbs_ext, 1, 1));
    EXPECT_FALSE(
        quillmont::extrusion_to_nurbs(nurbs_ext, 0, std::numeric_limits<double>::infinity()));
    const auto patch = quillmont::extrusion_to_nurbs(nurbs_ext, -0.5, 2.0);
    ASSERT_TRUE(patch.has_value());
    for (const auto& [u, v] : {std::pair{0.1, -0.5}, std::pair{0.45, 0.7}, std::pair{0.9, 2.0}}) {
        expect_near(quillmont::surface_point(*patch, u, v),
                    quillmont::surface_point(nurbs_ext, u, v), 1e-14);
    }

    // A degenerate domain gives the fallback normal instead of clamping into an empty range.
    const Surface flat{
        Surface::Sum{Curve{Curve::Circle{1, 2, 2, Frame{}}}, Curve{Curve::Line{}}, {}}};
    EXPECT_EQ(quillmont::surface_normal(flat, 2, 0.5), (Vec3{0, 0, 1}));
}

TEST(SurfaceKindCode, SharedCodeSpace) {
    const Surface kinds[] = {Surface{Surface::Plane{}},      Surface{Surface::Cylinder{}},
                             Surface{Surface::Cone{}},       Surface{Surface::Sphere{}},
                             Surface{Surface::Torus{}},      Surface{Surface::Nurbs{}},
                             Surface{Surface::Revolution{}}, Surface{Surface::Extrusion{}}};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(quillmont::surface_kind_code(kinds[i]), 9 + i);
    }
    EXPECT_EQ(quillmont::surface_kind_code(
                  Surface{Surface::Sum{reference_shapes::curve("nurbs"), Curve{}, {}}}),
              5);
}

TEST(SurfaceClosedDirections, SampledKinds) {
    const Surface sphere{Surface::Nurbs{reference_shapes::nurbs_sphere()}};
    EXPECT_EQ(quillmont::surface_closed_directions(sphere), (ClosedDirections{true, false}));
    // Every pole row along u repeats one pole: the ends coincide, but nothing varies along u.
    std::vector<Vec3> poles;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) poles.push_back({0, double(j), double(j * j)});
    }
    const Surface constant_u{Surface::Nurbs{quillmont::nurbs_surface_new(
        2, 2, 3, 3, std::move(poles), std::nullopt, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1})}};
    EXPECT_EQ(quillmont::surface_closed_directions(constant_u), (ClosedDirections{false, false}));
    EXPECT_EQ(quillmont::surface_closed_directions(reference_shapes::surface("bicubic")),
              (ClosedDirections{false, false}));
    EXPECT_EQ(quillmont::surface_closed_directions(reference_shapes::surface("revolution")),
              (ClosedDirections{true, false}));
    // An extrusion of a full circle is closed along the circle.
    const Surface tube{Surface::Extrusion{reference_shapes::curve("circle"), {0, 0, 1}}};
    EXPECT_EQ(quillmont::surface_closed_directions(tube), (ClosedDirections{true, false}));
    // An invalid NURBS record evaluates to its first pole everywhere: nothing varies.
    EXPECT_EQ(quillmont::surface_closed_directions(Surface{Surface::Nurbs{}}),
              (ClosedDirections{false, false}));
}

TEST(SurfaceInteriorKnots, ByKind) {
    const auto [nu, nv] = quillmont::surface_interior_knots(reference_shapes::surface("bicubic"));
    EXPECT_EQ(nu, std::vector<double>{0.4});
    EXPECT_TRUE(nv.empty());

    Surface::Revolution rev{
        reference_shapes::curve("nurbs"), {}, {0, 0, 1}, {2, 4}, {0, 1}, {0, 1}, 0};
    const auto [ru, rv] = quillmont::surface_interior_knots(Surface{rev});
    EXPECT_TRUE(ru.empty());
    EXPECT_EQ(rv, std::vector<double>{3.0});  // knot 0.5 of [0, 1] mapped onto [2, 4]
    rev.swapped = 1;
    const auto [su, sv] = quillmont::surface_interior_knots(Surface{rev});
    EXPECT_EQ(su, std::vector<double>{3.0});
    EXPECT_TRUE(sv.empty());

    const auto [eu, ev] = quillmont::surface_interior_knots(reference_shapes::surface("extrusion"));
    EXPECT_EQ(eu, std::vector<double>{0.5});
    EXPECT_TRUE(ev.empty());
    const Surface sum{Surface::Sum{
        reference_shapes::curve("nurbs"), Curve{Curve::Sampled{{{}, {}, {}}, {0, 0.25, 1}}}, {}}};
    const auto [au, av] = quillmont::surface_interior_knots(sum);
    EXPECT_EQ(au, std::vector<double>{0.5});
    EXPECT_EQ(av, std::vector<double>{0.25});
    const auto [pu, pv] = quillmont::surface_interior_knots(reference_shapes::surface("torus"));
    EXPECT_TRUE(pu.empty() && pv.empty());
}

}  // namespace

namespace {

TEST(SumSurfaceToNurbs, RefusesAPoleGridBeyondTheCap) {
    // Two degree-1 curves of 5000 poles each would need 25 million poles.
    const auto long_line = [](const Vec3& dir) {
        std::vector<Vec3> poles;
        std::vector<double> knots{0.0};
        for (int i = 0; i < 5000; ++i) {
            poles.push_back(dir * static_cast<double>(i));
            knots.push_back(static_cast<double>(i));
        }
        knots.push_back(4999.0);
        return Curve{Curve::Nurbs{
            quillmont::nurbs_curve_new(1, std::move(poles), std::nullopt, std::move(knots))}};
    };
    const Surface big{Surface::Sum{long_line({1, 0, 0}), long_line({0, 1, 0}), {}}};
    EXPECT_FALSE(quillmont::sum_surface_to_nurbs(big));
}

}  // namespace

namespace {

// World axes; a frame whose x and y axes are given, z = x × y.
Frame axes(const Vec3& origin, const Vec3& x, const Vec3& y) {
    return {origin, x, y, quillmont::cross(x, y)};
}

// Closed generatrices (a circle, an ellipse arc) and the revolution's angle keep giving new
// points past their nominal range: the normal there is the normal of those points, on both sides
// of the range and several turns away, not the normal at the clamped end.
TEST(SurfaceNormal, ClosedGeneratricesPastTheirNominalRange) {
    const Surface tube = reference_shapes::revolution_about_z(
        Curve{Curve::Circle{0.5, 0, 2 * kPi, axes({3, 0, 0}, {1, 0, 0}, {0, 0, 1})}});
    const Surface arc_rev = reference_shapes::revolution_about_z(
        Curve{Curve::Ellipse{0.6, 0.3, 0.2, 1.4, axes({2, 0, 0}, {1, 0, 0}, {0, 0, 1})}});
    Surface::Revolution part = std::get<Surface::Revolution>(arc_rev.kind);
    part.angle_params = {0, 1};
    part.angles = {0, kPi / 3};
    part.swapped = 1;
    std::swap(part.profile_params, part.angle_params);
    const Surface swapped{part};
    const Surface circle_ext{
        Surface::Extrusion{Curve{Curve::Circle{1.5, 0, 2 * kPi, Frame{}}}, {0.2, 0, 1}}};
    const Surface ellipse_ext{
        Surface::Extrusion{Curve{Curve::Ellipse{2, 1, 0.5, 2, Frame{}}}, {0, 0, 1}}};
    const Surface* surfaces[] = {&tube, &arc_rev, &swapped, &circle_ext, &ellipse_ext};
    for (const Surface* s : surfaces) {
        const quillmont::SurfaceDomain d = quillmont::surface_domain(*s);
        const double su = d.u1 - d.u0, sv = d.v1 - d.v0;
        for (const double fu : {-2.7, -0.4, 0.3, 1.6, 3.2}) {
            for (const double fv : {-1.3, 0.5, 2.4}) {
                const double u = d.u0 + fu * su, v = d.v0 + fv * sv;
                SCOPED_TRACE(std::to_string(u) + ", " + std::to_string(v));
                expect_near(quillmont::surface_normal(*s, u, v), numeric_normal(*s, u, v), 1e-6);
            }
        }
    }
}

}  // namespace

// ∂S/∂u × ∂S/∂v turns with the radius term: past a cone's apex (r0 + v·tan a < 0) and where a
// torus tube passes through the axis (R + r·cos v < 0). Reference normals from an independent
// kernel (its cone runs v along the generator: height = v·cos a).
TEST(SurfaceNormal, FollowsTheSignOfTheRadiusTerm) {
    const Surface cone{Surface::Cone{Frame{}, 1.0, 0.5}};
    const Surface torus{Surface::Torus{Frame{}, 0.5, 1.0}};
    struct Row {
        const Surface* s;
        double u, v;
        Vec3 point, normal;
    };
    const Row rows[] = {
        {&cone,
         0.4,
         -3.0,
         {-0.58847274896243307, -0.24880228767352131, -3},
         {-0.80830706677434516, -0.3417467464903276, 0.47942553860420306}},
        {&cone,
         0.4,
         0.87758256189037276,
         {1.362641157140041, 0.57611544081233124, 0.87758256189037276},
         {0.80830706677434505, 0.3417467464903276, -0.47942553860420301}},
        {&torus,
         0.3,
         2.5,
         {-0.2876934843991989, -0.088994023501172831, 0.59847214410395655},
         {0.76536172896200194, 0.23675412683184263, -0.59847214410395655}},
        {&torus,
         0.3,
         0.5,
         {1.3160548881570064, 0.40710348338290053, 0.47942553860420301},
         {0.83838664359420356, 0.25934338005223079, 0.47942553860420289}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v);
        expect_near(quillmont::surface_point(*r.s, r.u, r.v), r.point, 1e-14);
        expect_near(quillmont::surface_normal(*r.s, r.u, r.v), r.normal, 1e-14);
    }
}

// Lines, parabolas and hyperbolas swept by revolution or extrusion hold their formula past the
// nominal range that faces may use; normals there come from the point itself, not from the
// clamped end of the range. A parabola profile runs at the file's parameter times 1/(2f).
// Reference points and normals from an independent kernel.
TEST(SurfaceNormal, SweptUnboundedProfilesPastTheirNominalRange) {
    const Surface line_rev = reference_shapes::line_revolution();
    const Surface hyp_ext = reference_shapes::hyperbola_extrusion();
    const Surface par_ext = reference_shapes::parabola_extrusion();
    // The parabola in the xz plane at x = 1 (its y axis along z), focal length 0.25.
    const Surface par_rev = reference_shapes::revolution_about_z(
        Curve{Curve::Parabola{0.25, -1, 1, axes({1, 0, 0}, {1, 0, 0}, {0, 0, 1})}});
    const Surface hyp_rev = reference_shapes::hyperbola_revolution();
    struct Row {
        const char* name;
        const Surface* s;
        double u, v;
        Vec3 point, normal;
    };
    const Row rows[] = {
        {"line revolution",
         &line_rev,
         1,
         3,
         {2.0531487622989308, 3.1975897422700066, 2.4000000000000004},
         {0.43224184469451177, 0.67317678784631718, -0.59999999999999998}},
        {"line revolution below",
         &line_rev,
         2.5,
         -4,
         {0.32045744621877337, -0.23938885764158258, -3.2000000000000002},
         {0.64091489243754696, -0.47877771528316532, 0.59999999999999998}},
        {"hyperbola extrusion",
         &hyp_ext,
         1.8,
         0.5,
         {6.2149463526345334, 2.9421742880956798, 0.5},
         {0.46697543048714646, -0.88427029087340958, 0}},
        {"hyperbola extrusion below",
         &hyp_ext,
         -2.4,
         3,
         {11.113894333931015, -5.4662292136760939, 3},
         {0.45312162687185137, 0.89144870366219431, 0}},
        {"parabola extrusion",
         &par_ext,
         1 * 2.0,
         0.3,
         {1, 1, 0.3},
         {0.44721359549995793, -0.89442719099991586, 0}},
        {"parabola revolution",
         &par_rev,
         0.7,
         1 * 2.0,
         {1.529684374568977, 1.288435374475382, 1},
         {0.34204782456554828, 0.28810290819423517, -0.89442719099991586}},
        {"parabola revolution below",
         &par_rev,
         0.7,
         -0.6 * 2.0,
         {1.0401853747069043, 0.87613605464325972, -0.6},
         {0.48964003650478799, 0.41241811335750089, 0.76822127959737585}},
        {"hyperbola revolution",
         &hyp_rev,
         0.9,
         1.7,
         {3.6229389868504054, 4.565476335963039, 1.3228159669186161},
         {0.29303103472635061, 0.36926546640768954, -0.88191599827076261}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        expect_near(quillmont::surface_point(*r.s, r.u, r.v), r.point, 1e-13);
        // Differences of step 1e-4 of the nominal span: second-order accurate.
        expect_near(quillmont::surface_normal(*r.s, r.u, r.v), r.normal, 1e-7);
    }
    EXPECT_EQ(quillmont::surface_unbounded_directions(line_rev), (ClosedDirections{false, true}));
    EXPECT_EQ(quillmont::surface_unbounded_directions(hyp_ext), (ClosedDirections{true, false}));
    const Surface circle_ext{
        Surface::Extrusion{Curve{Curve::Circle{1, 0, kPi, Frame{}}}, {0, 0, 1}}};
    EXPECT_EQ(quillmont::surface_unbounded_directions(circle_ext), (ClosedDirections{}));
}
