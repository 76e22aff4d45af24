#include "quillmont/point_inversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "quillmont/tests/reference_shapes.hpp"
#include "quillmont/tests/test_support.hpp"

namespace {

using namespace quillmont::testing;
using quillmont::Curve;
using quillmont::Frame;
using quillmont::Point2;
using quillmont::Surface;
using quillmont::Vec3;

using quillmont::kNan;
using quillmont::kPi;

Vec3 at(const Surface& s, const Point2& uv) {
    return quillmont::surface_point(s, uv.x, uv.y);
}

TEST(SurfaceUvOfPoint, ProjectionsMatchTheIndependentKernel) {
    const auto rows = data_rows("inversion_points.txt");
    ASSERT_GE(rows.size(), 70u);
    for (const auto& row : rows) {
        const Surface s = reference_shapes::surface(row.name);
        const Vec3 target = vec_at(row, 0);
        const Vec3 nearest = vec_at(row, 3);
        const double dist = row.values.at(6);
        SCOPED_TRACE(row.name + " " + quillmont::to_string(target));
        const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, target);
        const Vec3 p = at(s, uv);
        EXPECT_LE(quillmont::distance(p, target), dist + 1e-9);
        EXPECT_LT(quillmont::distance(p, nearest), 1e-7);
        // A hint next to the answer gives the same point.
        const Point2 hinted =
            quillmont::surface_uv_of_point(s, target, Point2{uv.x + 0.01, uv.y - 0.01});
        EXPECT_LT(quillmont::distance(at(s, hinted), nearest), 1e-7);
    }
}

TEST(SurfaceUvOfPoint, AnalyticClosedFormsAndHints) {
    const Frame w{};
    const Surface plane{Surface::Plane{w}};
    EXPECT_EQ(quillmont::surface_uv_of_point_unhinted(plane, {0.3, -2, 5}), (Point2{0.3, -2}));
    EXPECT_EQ(quillmont::surface_uv_of_point(plane, {0.3, -2, 5}, Point2{9, 9}), (Point2{0.3, -2}));

    const Surface cyl{Surface::Cylinder{w, 1}};
    const double a = -179.0 * kPi / 180.0;
    const Vec3 p{std::cos(a), std::sin(a), 0.5};
    EXPECT_NEAR(quillmont::surface_uv_of_point_unhinted(cyl, p).x, a, 1e-15);
    const Point2 near_seam = quillmont::surface_uv_of_point(cyl, p, Point2{3.1, 0});
    EXPECT_NEAR(near_seam.x, 181.0 * kPi / 180.0, 1e-14);
    EXPECT_NEAR(near_seam.y, 0.5, 1e-15);

    const Surface sphere{Surface::Sphere{w, 2}};
    const Point2 pole = quillmont::surface_uv_of_point_unhinted(sphere, {1e-3, 2e-3, 5});
    EXPECT_NEAR(pole.y, std::asin(5 / std::sqrt(25 + 5e-6)), 1e-15);
    EXPECT_NEAR(quillmont::surface_uv_of_point_unhinted(sphere, {0, 0, 3}).y, kPi / 2, 1e-15);
    EXPECT_NEAR(pole.x, std::atan2(2e-3, 1e-3), 1e-15);
    EXPECT_EQ(quillmont::surface_uv_of_point_unhinted(sphere, {0, 0, 0}), (Point2{0, 0}));

    // Tube through the axis: a point on the inner side near the axis lies nearer the far side.
    const Surface torus{Surface::Torus{w, 0.5, 1}};
    const Vec3 inner{0.1, 0, 0.2};
    const Point2 tuv = quillmont::surface_uv_of_point_unhinted(torus, inner);
    EXPECT_NEAR(std::fabs(tuv.x), kPi, 1e-15);
    EXPECT_LT(quillmont::distance(at(torus, tuv), inner),
              quillmont::distance(at(torus, {0.0, std::atan2(0.2, 0.1 - 0.5)}), inner));
    const Point2 hinted = quillmont::surface_uv_of_point(torus, inner, Point2{-3.0, 8.0});
    EXPECT_NEAR(hinted.x, -kPi, 1e-15);
    EXPECT_NEAR(hinted.y, tuv.y + 2 * kPi, 1e-14);
}

TEST(SurfaceUvOfPoint, ConeFindsTheNearestPointOffTheSurface) {
    const Frame w{};
    const Surface cone{Surface::Cone{w, 1.0, kPi / 4}};
    // The nearest point of (3, 0, 0) on the cone's generator x = 1 + v lies at v = 1.
    const Point2 uv = quillmont::surface_uv_of_point_unhinted(cone, {3, 0, 0});
    EXPECT_NEAR(uv.x, 0.0, 1e-15);
    EXPECT_NEAR(uv.y, 1.0, 1e-15);
    // On the surface the height is the parameter.
    const Point2 on = quillmont::surface_uv_of_point_unhinted(cone, at(cone, {0.7, 0.4}));
    EXPECT_NEAR(on.x, 0.7, 1e-15);
    EXPECT_NEAR(on.y, 0.4, 1e-15);
    // Beyond the apex (v < −1) the other nappe holds the nearest point.
    const Vec3 far = at(cone, {0.5, -3.0}) + Vec3{0, 0, 0.01};
    const Point2 fuv = quillmont::surface_uv_of_point_unhinted(cone, far);
    EXPECT_LT(quillmont::distance(at(cone, fuv), far), 0.01);
}

TEST(SurfaceUvOfPoint, ExtrusionUnwrapsOnlyPeriodicProfiles) {
    const Frame w{};
    const Surface full{Surface::Extrusion{Curve{Curve::Circle{1, 0, 2 * kPi, w}}, {0, 0, 2}}};
    const Vec3 p{std::cos(0.05), std::sin(0.05), 1.0};
    const Point2 plain = quillmont::surface_uv_of_point_unhinted(full, p);
    EXPECT_NEAR(plain.x, 0.05, 1e-9);
    EXPECT_NEAR(plain.y, 0.5, 1e-12);
    EXPECT_NEAR(quillmont::surface_uv_of_point(full, p, Point2{6.2, 0}).x, 0.05 + 2 * kPi, 1e-9);
    const Surface half{Surface::Extrusion{Curve{Curve::Circle{1, 0, kPi, w}}, {0, 0, 2}}};
    EXPECT_NEAR(quillmont::surface_uv_of_point(half, p, Point2{6.2, 0}).x, 0.05, 1e-9);
    // A range that runs downwards is searched within its own ends.
    const Surface down{Surface::Extrusion{Curve{Curve::Circle{1, kPi, 0, w}}, {0, 0, 1}}};
    const Vec3 q{std::cos(2.0), std::sin(2.0), 0.25};
    const Point2 duv = quillmont::surface_uv_of_point_unhinted(down, q);
    EXPECT_NEAR(duv.x, 2.0, 1e-9);
    EXPECT_NEAR(duv.y, 0.25, 1e-12);
    // No direction: the general search.
    const Surface flat{Surface::Extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 0}}};
    EXPECT_NEAR(quillmont::surface_uv_of_point_unhinted(flat, {0.25, 1, 0}).x, 0.25, 1e-9);
}

// Inversions onto extruded NURBS profiles answer for the profile as it is now: after it was
// changed in place (same object, same lists), and when several profiles take turns.
TEST(SurfaceUvOfPoint, ExtrudedNurbsProfileAnswersForTheProfileItHolds) {
    const auto profile = [](std::vector<Vec3> poles) {
        return Curve{Curve::Nurbs{
            quillmont::nurbs_curve_new(2, std::move(poles), std::nullopt, {0, 0, 0, 1, 1, 1})}};
    };
    const auto expect_found = [](const Surface& s, double t, double h) {
        const auto& e = std::get<Surface::Extrusion>(s.kind);
        const Vec3 p = quillmont::curve_point(e.curve, t) + e.direction * h;
        const Point2 uv = quillmont::surface_uv_of_point(s, p, Point2{t, h});
        EXPECT_NEAR(uv.x, t, 1e-7);
        EXPECT_NEAR(uv.y, h, 1e-7);
    };
    Surface s{Surface::Extrusion{profile({{0, 0, 0}, {1, 3, 0}, {4, 1, 0}}), {0, 0, 2}}};
    expect_found(s, 0.3, 0.5);
    // The same lists, reversed in place: the point at 0.3 now lies where 0.7 was.
    auto& poles =
        std::get<Curve::Nurbs>(std::get<Surface::Extrusion>(s.kind).curve.kind).curve.poles;
    std::swap(poles[0], poles[2]);
    expect_found(s, 0.3, 0.5);
    expect_found(s, 0.8, 0.25);

    std::vector<Surface> several;
    for (int k = 0; k < 6; ++k) {
        const double a = 1.0 + k;
        several.push_back(Surface{Surface::Extrusion{
            profile({{0, 0, 0}, {a, 3 - 0.4 * k, 0}, {4, 1 + 0.5 * k, 0}}), {0, 0, 1}}});
    }
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 6; ++k) expect_found(several[k], 0.1 + 0.13 * k, 0.2 + 0.1 * round);
    }
}

// A profile with a spike narrower than the even coarse steps, and a far part of the profile
// that passes the point nearer than the steps beside the spike: the point beside the tip is
// found there, from a hint at the answer and without one. Where the profile passes the point
// twice at the same distance, the hint is kept.
TEST(SurfaceUvOfPoint, ExtrusionFindsTheNearestFoldOfItsProfile) {
    const auto polyline = [](std::vector<Vec3> poles, std::vector<double> knots) {
        return Curve{Curve::Nurbs{
            quillmont::nurbs_curve_new(1, std::move(poles), std::nullopt, std::move(knots))}};
    };
    const Surface spike{Surface::Extrusion{polyline({{0, 0, 0},
                                                     {5, 0, 0},
                                                     {5.05, 3, 0},
                                                     {5.1, 0, 0},
                                                     {10, 0, 0},
                                                     {10, 4.05, 0},
                                                     {0, 4.05, 0}},
                                                    {0, 0, 0.3, 0.301, 0.302, 0.4, 0.5, 1, 1}),
                                           {0, 0, 2}}};
    const auto at = [](const Surface& s, Point2 uv) {
        return quillmont::surface_point(s, uv.x, uv.y);
    };
    const Vec3 p{5.05, 3.05, 1.0};
    for (const std::optional<Point2> hint :
         {std::optional<Point2>{}, std::optional<Point2>{Point2{0.301, 0.5}}}) {
        const Point2 uv = quillmont::surface_uv_of_point(spike, p, hint);
        EXPECT_NEAR(uv.x, 0.301, 1e-6) << (hint ? "hinted" : "unhinted");
        EXPECT_NEAR(uv.y, 0.5, 1e-12);
        EXPECT_NEAR(quillmont::distance(at(spike, uv), p), 0.05, 1e-9);
    }
    // A hairpin: both legs lie 0.1 from the point, so either answer is the nearest; the hint
    // decides which.
    const Surface hairpin{Surface::Extrusion{
        polyline({{0, 0, 0}, {1, 0, 0}, {1, 0.2, 0}, {0, 0.2, 0}}, {0, 0, 0.45, 0.55, 1, 1}),
        {0, 0, 1}}};
    const Vec3 q{0.5, 0.1, 0.25};
    for (const double t : {0.225, 0.775}) {
        const Point2 uv = quillmont::surface_uv_of_point(hairpin, q, Point2{t, 0.25});
        EXPECT_NEAR(uv.x, t, 1e-9);
        EXPECT_NEAR(uv.y, 0.25, 1e-12);
    }
}

TEST(SurfaceUvOfPoint, NurbsSurfaceAnswersForThePolesItHolds) {
    // What a search learns about a surface is kept on the thread between calls: the answers
    // must be those a thread that saw no other surface gives, bit for bit, also for a surface
    // changed in place and for two surfaces taken in turn.
    const auto fresh = [](const Surface& s, const Vec3& p) {
        Point2 uv;
        std::jthread([&] { uv = quillmont::surface_uv_of_point(s, p, std::nullopt); }).join();
        return uv;
    };
    const auto expect_as_fresh = [&](const Surface& s, const Vec3& p) {
        const Point2 uv = quillmont::surface_uv_of_point(s, p, std::nullopt);
        const Point2 want = fresh(s, p);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(uv.x), std::bit_cast<std::uint64_t>(want.x));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(uv.y), std::bit_cast<std::uint64_t>(want.y));
    };
    const std::vector<Vec3> probes = {{0.4, 0.3, 0.2}, {1.7, 2.1, -0.6}, {-0.5, 3.0, 1.4}};
    Surface s = reference_shapes::surface("bicubic");
    for (const Vec3& p : probes) expect_as_fresh(s, p);
    // The same lists, changed in place: the poles mirrored and lifted.
    auto& poles = std::get<Surface::Nurbs>(s.kind).surface.poles;
    for (Vec3& q : poles) q = {q.y, q.x, q.z * 1.5 + 0.25};
    for (const Vec3& p : probes) expect_as_fresh(s, p);
    const Surface other = reference_shapes::surface("bicubic");
    for (int round = 0; round < 2; ++round) {
        for (const Vec3& p : probes) {
            expect_as_fresh(s, p);
            expect_as_fresh(other, p);
        }
    }
}

TEST(SurfaceUvOfPoint, NurbsNodesHintsAndPoles) {
    const Surface bicubic = reference_shapes::surface("bicubic");
    // A grid node (u = 3/16, v = 10/16): found by the grid, kept by Newton as it is.
    const Point2 node{3.0 / 16.0, 10.0 / 16.0};
    EXPECT_EQ(quillmont::surface_uv_of_point_unhinted(bicubic, at(bicubic, node)), node);
    // An open surface clamps a hint outside its domain; the answer is found from there.
    const Point2 target{0.9, 0.35};
    const Point2 clamped =
        quillmont::surface_uv_of_point(bicubic, at(bicubic, target), Point2{7, 0.35});
    EXPECT_NEAR(clamped.x, target.x, 1e-9);
    EXPECT_NEAR(clamped.y, target.y, 1e-9);

    const Surface sphere{Surface::Nurbs{reference_shapes::nurbs_sphere()}};
    // A closed surface wraps the hint by whole spans: hint 2.3 starts at 0.3, on the point.
    const Point2 on{0.3, 0.4};
    const Point2 wrapped = quillmont::surface_uv_of_point(sphere, at(sphere, on), Point2{2.3, 0.4});
    EXPECT_NEAR(wrapped.x, 0.3, 1e-12);
    EXPECT_NEAR(wrapped.y, 0.4, 1e-12);
    // The north pole: the collapsed row v = 1.
    const Point2 pole = quillmont::surface_uv_of_point_unhinted(sphere, {0, 0, 1});
    EXPECT_NEAR(pole.y, 1.0, 1e-6);
    // Next to the pole the neighbouring lines pick the right u.
    const Vec3 near_pole = quillmont::normalize_or(Vec3{-0.02, 0.03, 1});
    const Point2 np = quillmont::surface_uv_of_point_unhinted(sphere, near_pole);
    EXPECT_LT(quillmont::distance(at(sphere, np), near_pole), 1e-7);
    // Off the sphere: the radial foot.
    const Vec3 outside = quillmont::normalize_or(Vec3{1.2, -0.9, 0.5}) * 1.2;
    const Point2 ouv = quillmont::surface_uv_of_point_unhinted(sphere, outside);
    EXPECT_LT(quillmont::distance(at(sphere, ouv), quillmont::normalize_or(outside)), 1e-8);
}

TEST(SurfaceUvOfPoint, HostileRecordsGiveAPairAndEnd) {
    const Vec3 p{0.3, 0.2, 0.1};
    // An invalid NURBS record, NaN knots, an empty revolution profile, a NaN target.
    const Surface invalid{Surface::Nurbs{}};
    const Point2 a = quillmont::surface_uv_of_point_unhinted(invalid, p);
    EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y));
    quillmont::NurbsSurface nan_knots = reference_shapes::bicubic();
    nan_knots.knots_u.assign(nan_knots.knots_u.size(), kNan);
    const Point2 b =
        quillmont::surface_uv_of_point(Surface{Surface::Nurbs{nan_knots}}, p, Point2{kNan, 0.5});
    EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y));
    const Surface hollow{Surface::Revolution{
        Curve{Curve::Trimmed{1, {}}}, {}, {0, 0, 0}, {0, 1}, {0, 1}, {0, 1}, 0}};
    (void)quillmont::surface_uv_of_point(hollow, p, Point2{1e300, -1e300});
    const Point2 c = quillmont::surface_uv_of_point_unhinted(reference_shapes::surface("rational"),
                                                             {kNan, 0, 0});
    (void)c;
    const Point2 d = quillmont::surface_uv_of_point(reference_shapes::surface("cylinder"),
                                                    {kNan, 1, 1}, Point2{0, 0});
    EXPECT_TRUE(std::isnan(d.x));
}

TEST(SurfaceUvNewton, ConvergesFromANearbyStart) {
    const Surface s = reference_shapes::surface("rational");
    quillmont::ClosedCell closed;
    const Point2 truth{0.35, 0.6};
    const quillmont::NewtonContext context{s, at(s, truth), 1e-5 + 1e-9, 1e-5 + 1e-9, 0, 1, 0, 1, 1,
                                           1, closed};
    const quillmont::NewtonResult r = quillmont::surface_uv_newton(context, {0.4, 0.55});
    EXPECT_NEAR(r.u, truth.x, 1e-9);
    EXPECT_NEAR(r.v, truth.y, 1e-9);
    EXPECT_LT(r.distance_squared, 1e-18);
    // Iterates stayed inside the domain, so the closed directions were never needed.
    EXPECT_FALSE(closed.filled());
}

TEST(WrapAngleNear, CasesFromTheRules) {
    const double two_pi = 2 * kPi;
    EXPECT_EQ(quillmont::wrap_angle_near(7.0, 0.0, two_pi), 7.0 - two_pi);
    EXPECT_EQ(quillmont::wrap_angle_near(7.0, std::nullopt, two_pi), 7.0);
    EXPECT_EQ(quillmont::wrap_angle_near(1e9, 0.0, 1.0), 1e9);
    EXPECT_EQ(quillmont::wrap_angle_near(7.0, 0.0, 0.0), 7.0);
    EXPECT_EQ(quillmont::wrap_angle_near(7.0, kNan, two_pi), 7.0);
    EXPECT_NEAR(quillmont::wrap_angle_near(-40.0, 3.0, two_pi) - 3.0, -40.0 + 7 * two_pi - 3.0,
                1e-12);
    EXPECT_NEAR(quillmont::wrap_angle_near(100.5, -0.2, 1.0), -0.5, 1e-12);
    // A period below the spacing of numbers near a: the loops still end.
    const double big = 0x1p56 + 32.0;
    EXPECT_TRUE(std::isfinite(quillmont::wrap_angle_near(big, big - 16.0, 8.0)));
}

}  // namespace

namespace {

// The undamped Gauss-Newton iteration written out step by step, all 24 steps.
quillmont::NewtonResult plain_newton(const quillmont::NewtonContext& c, Point2 start) {
    double u = start.x;
    double v = start.y;
    const auto S = [&](double a, double b) { return quillmont::surface_point(c.surface, a, b); };
    const auto keep = [](double x, double lo, double hi, double period, bool closed) {
        if ((x < lo || x > hi) && std::isfinite(x) && period > 0 && closed) {
            double f = std::fmod(x - lo, period);
            if (f < 0) f += period;
            return lo + f;
        }
        return quillmont::clamp_num(x, lo, hi);
    };
    for (int i = 0; i < 24; ++i) {
        const Vec3 r = S(u, v) - c.target;
        if (quillmont::length_squared(r) < 1e-18) break;
        const Vec3 su = (S(std::fmin(u + c.h_u, c.hi_u), v) - S(std::fmax(u - c.h_u, c.lo_u), v)) /
                        (2.0 * c.h_u);
        const Vec3 sv = (S(u, std::fmin(v + c.h_v, c.hi_v)) - S(u, std::fmax(v - c.h_v, c.lo_v))) /
                        (2.0 * c.h_v);
        const double a = quillmont::dot(su, su), b = quillmont::dot(su, sv),
                     cc = quillmont::dot(sv, sv);
        const double lambda = 1e-6 * std::fmax(a + cc, 1e-12);
        const double a2 = a + lambda, c2 = cc + lambda;
        const double det = a2 * c2 - b * b;
        if (std::fabs(det) < 1e-20) break;
        const double gu = quillmont::dot(su, r), gv = quillmont::dot(sv, r);
        const double du = (c2 * gu - b * gv) / det;
        const double dv = (a2 * gv - b * gu) / det;
        u -= du;
        v -= dv;
        const auto closed = quillmont::surface_closed_directions(c.surface);
        u = keep(u, c.lo_u, c.hi_u, c.period_u, closed.u);
        v = keep(v, c.lo_v, c.hi_v, c.period_v, closed.v);
    }
    return {u, v, quillmont::distance_squared(S(u, v), c.target)};
}

// The damped iteration never ends farther than its start, and never farther than the plain
// undamped steps (which overshoot where the target lies beyond a radius of curvature).
TEST(SurfaceUvNewton, NeverWorseThanItsStartOrThePlainSteps) {
    const Surface surfaces[] = {reference_shapes::surface("rational"),
                                reference_shapes::surface("bicubic"),
                                Surface{Surface::Nurbs{reference_shapes::nurbs_sphere()}},
                                reference_shapes::surface("revolution")};
    int compared = 0;
    for (const Surface& s : surfaces) {
        quillmont::ClosedCell closed;
        const auto d = quillmont::surface_domain(s);
        const double su = d.u1 - d.u0, sv = d.v1 - d.v0;
        const quillmont::NewtonContext context{
            s, {}, su * 1e-5 + 1e-9, sv * 1e-5 + 1e-9, d.u0, d.u1, d.v0, d.v1, su, sv, closed};
        for (int k = 0; k < 40; ++k) {
            const double fu = 0.03 + 0.94 * std::fmod(k * 0.618034, 1.0);
            const double fv = 0.03 + 0.94 * std::fmod(k * 0.414214 + 0.2, 1.0);
            const Point2 truth{d.u0 + fu * su, d.v0 + fv * sv};
            const Vec3 n = quillmont::surface_normal(s, truth.x, truth.y);
            quillmont::NewtonContext at_target = context;
            at_target.target = at(s, truth) + n * (0.3 * std::sin(k * 1.7));
            const Point2 start{truth.x + 0.05 * su * std::cos(k),
                               truth.y - 0.04 * sv * std::sin(k)};
            const auto damped = quillmont::surface_uv_newton(at_target, start);
            const auto plain = plain_newton(at_target, start);
            EXPECT_LE(damped.distance_squared,
                      quillmont::distance_squared(at(s, start), at_target.target));
            EXPECT_LE(std::sqrt(damped.distance_squared), std::sqrt(plain.distance_squared) + 1e-9);
            EXPECT_EQ(damped.distance_squared,
                      quillmont::distance_squared(at(s, {damped.u, damped.v}), at_target.target));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 160);
}

}  // namespace

namespace {

quillmont::NurbsSurface quarter_cylinder() {
    const double h = std::sqrt(0.5);
    return quillmont::nurbs_surface_new(
        2, 1, 3, 2, {{2, 0, 0}, {2, 0, 1}, {2, 2, 0}, {2, 2, 1}, {0, 2, 0}, {0, 2, 1}},
        std::vector<double>{1, 1, h, h, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1});
}

// Bilinear with a crease along u = 1.2.
quillmont::NurbsSurface creased_bilinear() {
    return quillmont::nurbs_surface_new(1, 1, 3, 2,
                                        {{0, -1.25, 0.25},
                                         {1.5, 1.5, 1},
                                         {0.75, 0.25, 0.5},
                                         {2, 2.75, 1.5},
                                         {2.75, 1, 1.5},
                                         {4.25, 3.25, 1}},
                                        std::nullopt, {-0.7, -0.7, 1.2, 2.3, 2.3},
                                        {-0.7, -0.7, 2.3, 2.3});
}

// The acceptance distance of the general search for a point.
double acceptance(const Surface& s, const Vec3& p) {
    const auto d = quillmont::surface_domain(s);
    const double m = std::fmin(
        quillmont::length(p),
        quillmont::distance(
            quillmont::surface_point(s, std::fmin(d.u0, d.u1), std::fmin(d.v0, d.v1)), p));
    return (m + 1.0) * 1e-6;
}

}  // namespace

// Nearest points computed once with an independent kernel: targets off NURBS surfaces by more
// than a radius of curvature, on a crease, and on swept lines, parabolas and hyperbolas past
// their nominal ranges (the parabola's file parameter is the core's times 2f).
TEST(SurfaceUvOfPoint, NearestPointsOfTheIndependentKernel) {
    const Surface quarter{Surface::Nurbs{quarter_cylinder()}};
    const Surface crease{Surface::Nurbs{creased_bilinear()}};
    const Surface line_rev = reference_shapes::line_revolution();
    const Surface hyp_ext = reference_shapes::hyperbola_extrusion();
    const Surface par_ext = reference_shapes::parabola_extrusion();
    const Surface hyp_rev = reference_shapes::hyperbola_revolution();
    struct Row {
        const char* name;
        const Surface* s;
        Vec3 target;
        double u, v, distance;
    };
    const Row rows[] = {
        {"quarter cylinder",
         &quarter,
         {4.7767, 1.4776, 0.5},
         0.20114453280452646,
         0.5,
         3.0000164649728904},
        {"quarter cylinder far",
         &quarter,
         {6.5, 3, 0.2},
         0.28471134480139376,
         0.2,
         5.1589105316381758},
        {"crease",
         &crease,
         {1.6742424242424248, 1.7632575757575761, 1.0946969696969697},
         1.3,
         1.05,
         0},
        {"line revolution",
         &line_rev,
         {2.0531487622989308, 3.1975897422700066, 2.4000000000000004},
         1,
         3,
         0},
        {"line revolution off",
         &line_rev,
         {0.42045744621877335, -0.039388857641582564, -3.3000000000000003},
         3.0481843103211137,
         -4.0933790453596428,
         0.042161272853809988},
        {"hyperbola extrusion",
         &hyp_ext,
         {6.2149463526345334, 2.9421742880956798, 0.5},
         1.8,
         0.5,
         0},
        {"hyperbola extrusion off",
         &hyp_ext,
         {11.413894333931015, -5.2662292136760938, 3},
         -2.4143181742869304,
         3,
         0.31420951721641976},
        {"parabola extrusion off",
         &par_ext,
         {8.95, 3.1, 0.2},
         2.9945949990070235 * 2.0,
         0.2,
         0.1068641490832999},
        {"hyperbola revolution",
         &hyp_rev,
         {3.6229389868504054, 4.565476335963039, 1.3228159669186161},
         0.9,
         1.7,
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const auto hint : {std::optional<Point2>{}, std::optional<Point2>{Point2{r.u, r.v}}}) {
            const Point2 uv = quillmont::surface_uv_of_point(*r.s, r.target, hint);
            EXPECT_NEAR(quillmont::distance(at(*r.s, uv), r.target), r.distance, 1e-6);
            EXPECT_NEAR(uv.x, r.u, 1e-5);
            EXPECT_NEAR(uv.y, r.v, 1e-5);
        }
    }
}

// Points on a radius-2 NURBS sphere next to its seam and its south pole, and on random bicubic
// NURBS patches, invert to within the search's own acceptance distance.
TEST(SurfaceUvOfPoint, PointsOnNurbsSurfacesComeBackWithinTheAcceptance) {
    quillmont::NurbsSurface sphere2 = reference_shapes::nurbs_sphere();
    for (Vec3& pole : sphere2.poles) pole = pole * 2.0;
    const Surface sphere{Surface::Nurbs{sphere2}};
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double worst = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double u = k % 2 == 0 ? 0.01 * unit(rng) : 1.0 - 0.01 * unit(rng);
        // Within a thousandth of the poles, where clamped probes halved the derivative.
        const double v =
            k % 4 == 0 ? 1e-3 * unit(rng) : (k % 4 == 1 ? 1.0 - 1e-3 * unit(rng) : unit(rng));
        const Vec3 p = at(sphere, {u, v});
        const Point2 uv = quillmont::surface_uv_of_point_unhinted(sphere, p);
        worst = std::fmax(worst, quillmont::distance(at(sphere, uv), p) / acceptance(sphere, p));
    }
    EXPECT_LE(worst, 1.0);

    std::normal_distribution<double> bump(0.0, 0.3);
    worst = 0.0;
    for (int patch = 0; patch < 20; ++patch) {
        const int nu = 4 + patch % 4;
        const int nv = 4 + patch % 3;
        std::vector<Vec3> poles;
        for (int i = 0; i < nu; ++i) {
            for (int j = 0; j < nv; ++j) poles.push_back({i + bump(rng), j + bump(rng), bump(rng)});
        }
        const auto knots = [](int n) {
            std::vector<double> k(4, 0.0);
            for (int i = 1; i < n - 3; ++i) k.push_back(static_cast<double>(i) / (n - 3));
            k.insert(k.end(), 4, 1.0);
            return k;
        };
        const Surface s{Surface::Nurbs{quillmont::nurbs_surface_new(
            3, 3, nu, nv, std::move(poles), std::nullopt, knots(nu), knots(nv))}};
        for (int k = 0; k < 20; ++k) {
            const Vec3 p = at(s, {unit(rng), unit(rng)});
            const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, p);
            worst = std::fmax(worst, quillmont::distance(at(s, uv), p) / acceptance(s, p));
        }
    }
    EXPECT_LE(worst, 1.0);
}

namespace {

// A random bicubic patch over [0, 1]², poles on a unit grid bumped by a normal deviate.
Surface random_bicubic_patch(std::mt19937_64& rng, int nu, int nv, double spread) {
    std::normal_distribution<double> bump(0.0, spread);
    std::vector<Vec3> poles;
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) poles.push_back({i + bump(rng), j + bump(rng), bump(rng)});
    }
    const auto knots = [](int n) {
        std::vector<double> k(4, 0.0);
        for (int i = 1; i < n - 3; ++i) k.push_back(static_cast<double>(i) / (n - 3));
        k.insert(k.end(), 4, 1.0);
        return k;
    };
    return Surface{Surface::Nurbs{quillmont::nurbs_surface_new(
        3, 3, nu, nv, std::move(poles), std::nullopt, knots(nu), knots(nv))}};
}

// The least distance from p to the patch over [0, 1]² by brute force: a 96 x 96 grid, then
// grids of 12 x 12 over the two cells round each of the twelve best nodes, four levels down.
double brute_distance(const Surface& s, const Vec3& p) {
    constexpr int kGrid = 96;
    std::vector<std::pair<double, Point2>> nodes;
    for (int i = 0; i <= kGrid; ++i) {
        for (int j = 0; j <= kGrid; ++j) {
            const Point2 uv{static_cast<double>(i) / kGrid, static_cast<double>(j) / kGrid};
            nodes.emplace_back(quillmont::distance(at(s, uv), p), uv);
        }
    }
    std::partial_sort(nodes.begin(), nodes.begin() + 12, nodes.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    double best = nodes.front().first;
    for (int n = 0; n < 12; ++n) {
        Point2 c = nodes[n].second;
        double half = 1.0 / kGrid;
        for (int level = 0; level < 4; ++level) {
            double level_best = std::numeric_limits<double>::infinity();
            Point2 next = c;
            for (int i = -6; i <= 6; ++i) {
                for (int j = -6; j <= 6; ++j) {
                    const Point2 uv{std::clamp(c.x + half * i / 6.0, 0.0, 1.0),
                                    std::clamp(c.y + half * j / 6.0, 0.0, 1.0)};
                    const double d = quillmont::distance(at(s, uv), p);
                    if (d < level_best) level_best = d, next = uv;
                }
            }
            best = std::fmin(best, level_best);
            c = next;
            half /= 6.0;
        }
    }
    return best;
}

}  // namespace

// A tally against brute force: points near random bicubic patches (on the surface and a little
// off it along the normal) and far from them (a few patch sizes away, where the nearest point is
// often on the boundary or in one of several basins). A miss is an answer farther than the
// brute-force distance by more than the search's acceptance distance; none may miss.
TEST(SurfaceUvOfPoint, RandomTallyAgainstBruteForce) {
    std::mt19937_64 rng(4711);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int near_miss = 0, far_miss = 0, near_count = 0, far_count = 0;
    double worst = 0;
    for (int patch = 0; patch < 24; ++patch) {
        const Surface s =
            random_bicubic_patch(rng, 4 + patch % 4, 4 + patch % 3, patch % 2 == 0 ? 0.3 : 0.6);
        for (int k = 0; k < 16; ++k) {
            const bool far = k % 2 == 1;
            Vec3 p;
            if (far) {
                p = {-6 + 18 * unit(rng), -6 + 18 * unit(rng), -8 + 16 * unit(rng)};
            } else {
                const Point2 uv{unit(rng), unit(rng)};
                const Vec3 n = quillmont::surface_normal(s, uv.x, uv.y);
                p = at(s, uv) + n * ((unit(rng) - 0.5) * 0.2);
            }
            const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, p);
            const double ours = quillmont::distance(at(s, uv), p);
            const double brute = brute_distance(s, p);
            const double excess = (ours - brute) / acceptance(s, p);
            worst = std::fmax(worst, excess);
            (far ? far_count : near_count) += 1;
            if (excess > 1.0) (far ? far_miss : near_miss) += 1;
        }
    }
    EXPECT_EQ(far_miss, 0) << "of " << far_count << " far points; worst excess " << worst
                           << " x the acceptance";
    EXPECT_EQ(near_miss, 0) << "of " << near_count << " near points";
}

namespace {

// Patches as the independent-kernel benchmark draws them: 6 to 10 by 5 to 8 poles over a unit
// square with some height, degrees 2 by 3 or 3 by 2, knots even or random, half rational.
Surface seeded_patch(std::mt19937_64& rng, int k) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t nu = 6 + static_cast<std::size_t>(k % 5);
    const std::size_t nv = 5 + static_cast<std::size_t>(k % 4);
    const std::size_t p = 2 + static_cast<std::size_t>(k % 2);
    const std::size_t q = 5 - p;
    const auto knots = [&](std::size_t n, std::size_t degree) {
        std::vector<double> inner;
        for (std::size_t i = 0; i + degree + 1 < n; ++i) {
            inner.push_back(k % 3 == 0 ? static_cast<double>(i + 1) / static_cast<double>(n - degree)
                                       : 0.02 + 0.96 * unit(rng));
        }
        std::sort(inner.begin(), inner.end());
        std::vector<double> all(degree + 1, 0.0);
        all.insert(all.end(), inner.begin(), inner.end());
        all.insert(all.end(), degree + 1, 1.0);
        return all;
    };
    const std::vector<double> ku = knots(nu, p);
    const std::vector<double> kv = knots(nv, q);
    std::vector<Vec3> poles;
    std::vector<double> weights;
    for (std::size_t i = 0; i < nu; ++i) {
        for (std::size_t j = 0; j < nv; ++j) {
            poles.push_back({static_cast<double>(i) / static_cast<double>(nu - 1) + 0.1 * unit(rng),
                             static_cast<double>(j) / static_cast<double>(nv - 1) + 0.1 * unit(rng),
                             0.4 * unit(rng)});
            weights.push_back(k % 2 != 0 ? 0.5 + unit(rng) : 1.0);
        }
    }
    return Surface{Surface::Nurbs{quillmont::nurbs_surface_new(p, q, nu, nv, std::move(poles),
                                                               std::move(weights), ku, kv)}};
}

}  // namespace

// The seeding of the search must hold on any draw, not on the few a table was tuned on: 50
// seeds, each a patch with targets 0.05 and 1e-3 off it along the normal and anywhere in the box
// three times its own. Two valleys within one grid cell, or one along a side between the grid's
// nodes, took the search to the farther one; none may now miss.
TEST(SurfaceUvOfPoint, FiftySeedsOfPatchesAndTargetsAgainstBruteForce) {
    int miss = 0;
    int count = 0;
    double worst = 0.0;
    std::string first;
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        std::mt19937_64 rng(seed * 7919);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const Surface s = seeded_patch(rng, static_cast<int>(seed));
        for (int t = 0; t < 9; ++t) {
            const Point2 on{unit(rng), unit(rng)};
            Vec3 p = at(s, on);
            if (t < 6) {
                const double reach = t < 3 ? 0.1 : 2e-3;
                p = p + quillmont::surface_normal(s, on.x, on.y) * (reach * (unit(rng) - 0.5));
            } else {
                p = {-1.1 + 3.3 * unit(rng), -1.1 + 3.3 * unit(rng), -0.4 + 1.2 * unit(rng)};
            }
            const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, p);
            const double ours = quillmont::distance(at(s, uv), p);
            const double brute = brute_distance(s, p);
            const double excess = (ours - brute) / acceptance(s, p);
            worst = std::fmax(worst, excess);
            ++count;
            if (excess > 1.0 && miss++ == 0) {
                first = "seed " + std::to_string(seed) + " target " + std::to_string(t) + ": " +
                        std::to_string(ours) + " against " + std::to_string(brute);
            }
        }
    }
    EXPECT_EQ(miss, 0) << "of " << count << "; worst excess " << worst << " x the acceptance; "
                       << first;
}

// A patch (a draw of the independent-kernel benchmark) whose u knots crowd into a span of
// 0.015: a whole row of poles' worth of surface lies between two of the search's grid lines,
// and from targets beside the patch the nearest points lie on its sides within that span,
// where neither the grid nor the scan of the sides came (0.2969 found against 0.2247, 0.2825
// against 0.2723). Distances from the independent kernel and a fine search of the sides.
TEST(SurfaceUvOfPoint, AShortKnotSpanBetweenTheGridLinesIsSearched) {
    const std::vector<Vec3> poles{{0.042375912593282897, 0.093019527556936349, 0.37551481041941276},
                                  {0.036775863353356537, 0.31664155267700345, 0.38293261293242198},
                                  {0.082580571875659772, 0.50028082995417655, 0.32473022239057714},
                                  {0.011945359110552728, 0.84138304464404823, 0.27128608003974269},
                                  {0.082913777842947053, 1.0081055821984735, 0.056950115420296023},
                                  {0.17873134455126166, 0.021886361969939573, 0.064735107174463749},
                                  {0.12966261205448196, 0.34719615033270057, 0.16084644390566127},
                                  {0.21312105201969006, 0.59579593802678321, 0.073239681788914782},
                                  {0.20830298516266565, 0.75537761415372651, 0.13751006381906217},
                                  {0.14059914464926251, 1.0202468455806888, 0.0015054809231474029},
                                  {0.27556876910525951, 0.07032647726673058, 0.37152263013783149},
                                  {0.34998428801315185, 0.33346693589983928, 0.20700464932568893},
                                  {0.27158675471743454, 0.57945798053999154, 0.28066373756250529},
                                  {0.28082034858285565, 0.80763028994203667, 0.12657682630823758},
                                  {0.28877505379598362, 1.0782389188016472, 0.35477765851050813},
                                  {0.45777860479398674, 0.084588491586755521, 0.34446113481487506},
                                  {0.444596477473306, 0.34852434427724172, 0.088282246279559579},
                                  {0.45168880686821827, 0.56960403578265439, 0.10005706790893885},
                                  {0.37784080119403368, 0.77080488648019951, 0.25134222166975778},
                                  {0.44639043951474544, 1.0137939366937219, 0.077079040603935001},
                                  {0.59010593890670759, 0.0962422517169787, 0.16949684427026368},
                                  {0.50866865128171646, 0.31863820474442417, 0.22090389528901577},
                                  {0.55414689708215747, 0.54703109378320969, 0.15613802034011887},
                                  {0.59459213229241636, 0.82542358965281892, 0.054892497722464899},
                                  {0.51810180655649352, 1.0146386846330968, 0.13134128046051299},
                                  {0.66562733023551912, 0.003082457885674501, 0.38256246778704917},
                                  {0.63162978881446752, 0.25871667327055065, 0.39265945610212755},
                                  {0.68662873369476518, 0.58458677923002633, 0.23324487120662707},
                                  {0.65616614767410519, 0.81798992892334632, 0.2239735685416768},
                                  {0.62684550321216659, 1.0096473115571665, 0.21264250383553379},
                                  {0.75817618302900369, 0.055578440897265539, 0.21702489399416428},
                                  {0.83943945984793855, 0.29011836170171584, 0.35287685447614342},
                                  {0.75712192062307226, 0.52764078759425426, 0.044522230271291485},
                                  {0.8146892480143112, 0.78068712934210449, 0.260953329688691},
                                  {0.80043391188942137, 1.06686831539084, 0.0016287927177811108},
                                  {0.88809611414377931, 0.065361146596885106, 0.39740084799909386},
                                  {0.94667150891150298, 0.27326503943314967, 0.10357103250536943},
                                  {0.9504386601943885, 0.57782400853827909, 0.10923054565436488},
                                  {0.88869216776160709, 0.77206495080855431, 0.05877363052628324},
                                  {0.96198694885351532, 1.0884856413869204, 0.32982378958972697},
                                  {1.0725090604862724, 0.083685087680918244, 0.39126513664519791},
                                  {1.024506259259043, 0.25313740577191846, 0.25278662930338042},
                                  {1.0566957460249484, 0.5753639675806419, 0.068974409350567409},
                                  {1.0924448642403888, 0.76432638218847793, 0.23861753163667371},
                                  {1.0520598230059146, 1.0983365930315481, 0.18586414170717216}};
    const Surface s{Surface::Nurbs{quillmont::nurbs_surface_new(
        2, 3, 9, 5, poles, std::vector<double>(poles.size(), 1.0),
        {0, 0, 0, 0.17647970282718622, 0.2011276697732543, 0.45194507635631259, 0.46349630950763465,
         0.46616569638799793, 0.46631826118352565, 1, 1, 1},
        {0, 0, 0, 0, 0.88558446304237937, 1, 1, 1, 1})}};
    const struct {
        Vec3 target;
        double nearest;
    } cases[] = {{{0.59819499670324217, -0.19290864317660339, 0.2950474347935943}, 0.224657667},
                 {{0.59205405150959034, 1.2794173863525733, 0.065759119050651599}, 0.272321046}};
    for (const auto& c : cases) {
        const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, c.target);
        EXPECT_LE(quillmont::distance(at(s, uv), c.target), c.nearest + 1e-9);
    }
}

// A patch (a draw of the independent-kernel benchmark) with two shallow valleys 0.017 apart in u
// within one grid cell, their bottoms 0.0297347 and 0.0297690 from the target and the ridge
// between them 4e-5 higher: Newton from the cell's one start settled in the farther. The
// nearest distance from the independent kernel.
TEST(SurfaceUvOfPoint, TwoShallowValleysInOneCellEndInTheNearer) {
    const std::vector<Vec3> poles{{0.087763387662238013, 0.094819651422518955, 0.34637656770748659},
                                  {0.0028793864043945142, 0.23765122746167372, 0.18402946124727856},
                                  {0.00018753201161518648, 0.36068321172301671, 0.29712572099221518},
                                  {0.013919893429634421, 0.50313887363636534, 0.14876824100777913},
                                  {0.073332275185267776, 0.67954886701940476, 0.097654576295937212},
                                  {0.024569335390255017, 0.85672764610443319, 0.071022248277747835},
                                  {0.037138553433359693, 1.0317477413388791, 0.29472284502362533},
                                  {0.20991352337509744, 0.085275682948330878, 0.14767822645318016},
                                  {0.13726846945864718, 0.24205173496732194, 0.1921198458079719},
                                  {0.17044221062422929, 0.35757263681107693, 0.24109875662018912},
                                  {0.18110906051592485, 0.50487152174068151, 0.045550949945988378},
                                  {0.12510561104869367, 0.74935717343391683, 0.15774775765231469},
                                  {0.11870991705332916, 0.89980734835894771, 0.34354755454936747},
                                  {0.18348801699625705, 1.0246404669824951, 0.15403280149801002},
                                  {0.31409487476414066, 0.077278873778014165, 0.28436143482788823},
                                  {0.26381352416987275, 0.25852342079974877, 0.046366945611467592},
                                  {0.30816102625617225, 0.38711288778488312, 0.32120244916418156},
                                  {0.27101261895590945, 0.59044363037346437, 0.29971638270071432},
                                  {0.28565310351696005, 0.73632453964077849, 0.24072449600911627},
                                  {0.2930542104296624, 0.91345340696689548, 0.054893504477619662},
                                  {0.27009466571467688, 1.0205886352219242, 0.112684880165679},
                                  {0.40093210492977566, 0.08384135705758651, 0.1686650814458226},
                                  {0.35393413157582126, 0.21620514479647981, 0.38374494744846943},
                                  {0.37273058740128373, 0.42239531679555631, 0.24422019780270465},
                                  {0.36669980093115578, 0.56926722327657864, 0.062064391003297407},
                                  {0.35622921964687082, 0.75530268074334839, 0.078437428698718253},
                                  {0.40920908452453481, 0.91344785645698279, 0.25858170187035445},
                                  {0.41889734541249024, 1.0155142897238212, 0.0079876226228367698},
                                  {0.53019637698887567, 0.029202024392483733, 0.098855113192515609},
                                  {0.53907681879043268, 0.25584623253309136, 0.2385302957216211},
                                  {0.51455634329797406, 0.36418575878462361, 0.11847120898221442},
                                  {0.49455984986674201, 0.56252492254603292, 0.2704602896365419},
                                  {0.48796852375470257, 0.69791741179047717, 0.012985000710001873},
                                  {0.47161953610488661, 0.86308958507430844, 0.36354800984676011},
                                  {0.53936260316839113, 1.0878203183868462, 0.36756921029509382},
                                  {0.65406599251748676, 0.0088425434359098044, 0.24328402550433195},
                                  {0.63020253884689881, 0.24280282778984594, 0.18415175669342709},
                                  {0.58128604349499124, 0.41246541030758477, 0.13782380872351349},
                                  {0.60389418093280489, 0.5063955495818685, 0.3655272692411235},
                                  {0.59234550083559045, 0.75687672107861581, 0.23291844159811281},
                                  {0.64164682620153091, 0.86675355732873438, 0.024032518776093106},
                                  {0.6484255028810989, 1.0817945230079788, 0.030262043421777268},
                                  {0.74080368406671426, 0.022791231677512777, 0.33614602359104051},
                                  {0.74519350187406364, 0.25905043447830095, 0.078427920270023696},
                                  {0.75303960002476467, 0.37338952363923639, 0.042307215159921974},
                                  {0.75735594618601132, 0.54680791492690217, 0.19903465889358679},
                                  {0.67336682727897845, 0.69714459182213817, 0.22528555564667363},
                                  {0.73609462888336485, 0.88350399597632756, 0.34041672639562931},
                                  {0.75706751281991924, 1.0435536747086664, 0.29280477018797607},
                                  {0.8389503600485112, 0.060509720105496226, 0.16779653452555121},
                                  {0.876150464992283, 0.22996168427462194, 0.16629914028703302},
                                  {0.86932417489165892, 0.33646892575634801, 0.33127693232071515},
                                  {0.84237452876212515, 0.521178844038508, 0.13855257998741177},
                                  {0.80220896124734853, 0.66844371851752094, 0.19433895561664785},
                                  {0.83800873404509202, 0.86831560240490702, 0.36294707206815868},
                                  {0.86616000210753408, 1.0087891459484317, 0.071549149251855543},
                                  {0.93755856401064208, 0.020090738412666301, 0.18625522128472552},
                                  {0.97548270827671413, 0.21302449557875847, 0.25017795955491312},
                                  {0.95987289755073768, 0.38668033550620168, 0.039529945499448035},
                                  {0.96563674887041839, 0.53395881779064336, 0.063939351431182914},
                                  {0.94036454797431757, 0.70634339233585119, 0.37978597423712313},
                                  {0.90255480737364802, 0.86101085823877188, 0.13565258388427631},
                                  {0.948101307544019, 1.0959925172634808, 0.3172377510492207},
                                  {1.0100065953981263, 0.058058527459182468, 0.36945369025767971},
                                  {1.0782491966394656, 0.18485153249224184, 0.23387190587928211},
                                  {1.028063572452165, 0.33776415786004715, 0.39836407279622166},
                                  {1.0424785717955287, 0.57636243497428619, 0.32352813286917398},
                                  {1.0341634355523237, 0.68524243291536513, 0.38166911702604345},
                                  {1.0109738766575005, 0.87115219802076882, 0.30357231033405435},
                                  {1.0708464186378635, 1.0336284906366102, 0.090262067335511356}};
    const Surface s{Surface::Nurbs{quillmont::nurbs_surface_new(
        2, 3, 10, 7, poles, std::vector<double>(poles.size(), 1.0),
        {0, 0, 0, 0.032276304224714697, 0.10941365717914582, 0.20600343497859289, 0.27628376707622454, 0.61900120914797019, 0.67597011786992511, 0.82090621037411293, 1, 1, 1},
        {0, 0, 0, 0, 0.38050416854642605, 0.50397465757901605, 0.74304269642676624, 1, 1, 1, 1})}};
    const Vec3 target{0.73641438432418971, 0.080548233040569198, 0.22748932545660261};
    const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, target);
    EXPECT_LE(quillmont::distance(at(s, uv), target), 0.029734716 + 1e-9)
        << "at (" << uv.x << ", " << uv.y << ")";
}

namespace {

// Points about the poles of the unit NURBS sphere, from near its centre to twice its radius
// beyond it: the nearest distance is exactly | |p| − 1 |. Off the surface by more than its
// radius Gauss-Newton closes in only linearly; the answer must still come within a billionth.
TEST(SurfaceUvOfPoint, PointsAboutANurbsSpheresPolesReachTheExactDistance) {
    const Surface s{Surface::Nurbs{reference_shapes::nurbs_sphere()}};
    std::mt19937_64 rng(1228);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int miss = 0;
    double worst = 0.0;
    constexpr int kPoints = 240;
    for (int k = 0; k < kPoints; ++k) {
        const double r = 0.3 * unit(rng);
        const double a = 2.0 * kPi * unit(rng);
        const double h = 1.0 + (unit(rng) - 0.5) * 4.0;
        Vec3 p{r * std::cos(a), r * std::sin(a), k % 2 == 0 ? 1.0 : -1.0};
        p = p * (h / quillmont::length(p));
        const Point2 uv = quillmont::surface_uv_of_point_unhinted(s, p);
        const double excess =
            quillmont::distance(at(s, uv), p) - std::fabs(quillmont::length(p) - 1.0);
        worst = std::fmax(worst, excess);
        if (excess > 1e-9) ++miss;
    }
    EXPECT_EQ(miss, 0) << "of " << kPoints << "; worst excess " << worst;
}

}  // namespace

// Samples of a curve that lies on a patch only within its tolerance, each inverted from the one
// before: within the accepted distance the answer is Newton's from the hint, as near as the full
// search's; farther off, or with no distance accepted, it is the full search's own, bit for bit.
TEST(SurfaceUvOfPoint, NearHintTakesASettledNeighbourWithinTheAcceptedDistance) {
    for (int seed = 0; seed < 16; ++seed) {
        std::mt19937_64 rng(static_cast<std::uint64_t>(1000 + seed));
        const Surface s = seeded_patch(rng, seed);
        std::uniform_real_distribution<double> share(0.5, 1.0);
        for (const double off : {3e-5, 0.05}) {
            Point2 hint{0.2, 0.3};
            for (int k = 0; k <= 40; ++k) {
                const Point2 on{0.2 + 0.6 * k / 40.0, 0.3 + 0.4 * k / 40.0};
                const double h = 1e-6;
                const Vec3 n = quillmont::cross(at(s, {on.x + h, on.y}) - at(s, {on.x - h, on.y}),
                                                at(s, {on.x, on.y + h}) - at(s, {on.x, on.y - h}));
                const double across = (k % 2 == 0 ? off : -off) * share(rng);
                const Vec3 p = at(s, on) + n * (across / quillmont::length(n));
                const Point2 near = quillmont::surface_uv_of_point_near_hint(s, p, hint, 1e-4);
                const Point2 full = quillmont::surface_uv_of_point(s, p, hint);
                const Point2 none = quillmont::surface_uv_of_point_near_hint(s, p, hint, 0.0);
                EXPECT_EQ(none.x, full.x) << seed;
                EXPECT_EQ(none.y, full.y) << seed;
                if (off > 1e-4) {
                    EXPECT_EQ(near.x, full.x) << seed << " " << k;
                    EXPECT_EQ(near.y, full.y) << seed << " " << k;
                } else {
                    EXPECT_LE(quillmont::distance(at(s, near), p),
                              quillmont::distance(at(s, full), p) + 1e-12)
                        << seed << " " << k;
                }
                hint = near;
            }
        }
    }
}
