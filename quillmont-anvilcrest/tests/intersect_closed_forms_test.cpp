/*
 * Compares the curves found where two surfaces meet with shapes worked out by hand: lines,
 * circles, ellipses, other conics and fitted curves on a torus. Most tests go through one helper
 * that fixes the extent and passes a tolerance, then check the number, kind, order and measures of
 * the curves and how far they stray from both surfaces. Several pairs are also given in swapped
 * order, since either surface may come first. The last test calls the numeric pieces directly:
 * implicit values, projection onto two surfaces, the tangent and the bisector frame.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/intersect/plane_sections.hpp"
#include "quillmont-anvilcrest/intersect/surface_intersection.hpp"
#include "quillmont-anvilcrest/intersect/surface_pair.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace test_isect;

// The extent acts as a half length for unbounded results: the straight lines below are expected to
// be 2 * kExtent long.
std::vector<Curve> meet(const Surface& a, const Surface& b, double tol = kTol) {
    return intersect_surfaces(a, b, {}, kExtent, tol);
}

const Curve::Line& as_line(const Curve& c) {
    return std::get<Curve::Line>(c.kind);
}

// The farthest and nearest samples from a centre: the semi-axes of a centred conic.
std::pair<double, double> radial_extremes(const Curve& c, const Vec3& centre) {
    // The first sample replaces both starting values. Samples can lie just between the true
    // extremes, so the larger value may fall short but cannot overshoot. The pair is returned
    // larger first, to match major and minor at the callers.
    double lo = INFINITY, hi = 0.0;
    for (const Vec3& p : sample_curve(c, 8000)) {
        lo = std::fmin(lo, distance(p, centre));
        hi = std::fmax(hi, distance(p, centre));
    }
    return {hi, lo};
}

TEST(IntersectPlanes, ParallelGiveNothingCrossingGiveOneCentredLine) {
    EXPECT_TRUE(meet(make_plane({0, 0, 0}, {0, 0, 1}), make_plane({0, 0, 3}, {0, 0, -1})).empty());
    const Vec3 na = normalize_or({0, 0, 1});
    const Vec3 nb = normalize_or({1, 1, 0});
    // The planes are z = 2 and x + y = 3. The point of their common line nearest the origin is
    // (1.5, 1.5, 2), and its distance along the second normal is 3/√2, about 2.121.
    const auto c = meet(make_plane({0, 0, 2}, na), make_plane({3, 0, 0}, nb));
    ASSERT_EQ(c.size(), 1u);
    const auto& l = as_line(c[0]);
    EXPECT_NEAR(distance(l.start, l.end), 2 * kExtent, 1e-12);
    const Vec3 mid = midpoint(l.start, l.end);
    const Vec3 dir = normalize_or(cross(na, nb));
    EXPECT_NEAR(dot(mid, dir), 0.0, 1e-12);  // the point nearest the origin
    // The line runs along the first normal × the second, so the order of the arguments sets its
    // direction.
    EXPECT_GT(dot(l.end - l.start, dir), 0.0);
    EXPECT_NEAR(mid.z, 2.0, 1e-12);
    EXPECT_NEAR(dot(mid, nb), 3.0 / std::sqrt(2.0), 1e-12);
}

TEST(IntersectPlaneCylinder, AxisAlongThePlaneGivesTwoLinesOneOrNone) {
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 2.0);
    struct Case {
        double offset;
        std::size_t lines;
    };
    // The plane x = offset cuts a cylinder of radius 2. At 1 the lines lie √3 to either side, and
    // at 2 they fall together. The third offset lies 1e-9 outside the cylinder and must still
    // count as touching, while 2.1 is a clear miss.
    for (const Case k : {Case{1.0, 2}, Case{2.0, 1}, Case{2.0 * (1 + 5e-10), 1}, Case{2.1, 0}}) {
        const Surface pl = make_plane({k.offset, 0, 0}, {1, 0, 0});
        for (int swap = 0; swap < 2; ++swap) {
            const auto c = swap ? meet(cyl, pl) : meet(pl, cyl);
            ASSERT_EQ(c.size(), k.lines) << k.offset;
            for (const Curve& l : c) {
                EXPECT_LT(worst_gap(l, pl, cyl), 1e-8);
                EXPECT_NEAR(curve_length(l, 2), 2 * kExtent, 1e-9);
            }
        }
    }
    const auto two = meet(make_plane({1, 0, 0}, {1, 0, 0}), cyl);
    // Offset −half first along N × A.
    const Vec3 side = cross(Vec3{1, 0, 0}, Vec3{0, 0, 1});
    // Here N × A is (0, -1, 0), so the line at y = +√3 comes first and the one at y = -√3 second.
    EXPECT_LT(dot(as_line(two[0]).start, side), dot(as_line(two[1]).start, side));
}

TEST(IntersectPlaneCylinder, SixtyDegreePlaneGivesTheExactEllipse) {
    const Surface cyl = make_cylinder({1, -2, 0.5}, {0, 0, 1}, 2.0);
    const double a = kPi / 3;
    // The normal leans 60 degrees from the axis. The section keeps the cylinder's radius 2 as its
    // minor semi-axis and stretches the major one to 2 / cos 60° = 4.
    const Surface pl = make_plane({1, -2, 0.5}, {std::sin(a), 0, std::cos(a)});
    const auto c = meet(pl, cyl);
    ASSERT_EQ(c.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Curve::Nurbs>(c[0].kind));
    const auto [major, minor] = radial_extremes(c[0], {1, -2, 0.5});
    EXPECT_NEAR(major, 4.0, 1e-9);
    EXPECT_NEAR(minor, 2.0, 1e-9);
    // Ramanujan's perimeter is exact to 1e-5 relative for b/a = 1/2.
    const double h = std::pow((4.0 - 2.0) / 6.0, 2);
    const double perimeter = kPi * 6.0 * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    EXPECT_NEAR(curve_length(c[0], 20000), perimeter, 1e-6 * perimeter);
    EXPECT_LT(worst_gap(c[0], pl, cyl), 1e-9);

    const auto across = meet(cyl, make_plane({0, 0, 3}, {0, 0, -1}));
    ASSERT_EQ(across.size(), 1u);
    const auto& circle = std::get<Curve::Circle>(across[0].kind);
    EXPECT_EQ(circle.radius, 2.0);
    // The plane z = 3 cuts the axis at (1, -2, 3). Its normal points down, yet the circle's frame
    // must point up like the cylinder.
    EXPECT_NEAR(distance(circle.frame.origin, {1, -2, 3}), 0.0, 1e-12);
    EXPECT_EQ(circle.frame.z_axis, (Vec3{0, 0, 1}));  // the cylinder's own axes
}

TEST(IntersectPlaneCone, EveryConicAndTheApexLines) {
    const double alpha = kPi / 6;                                    // half-angle 30°
    const Surface cn = make_cone({0, 0, 0}, {0, 0, 1}, 1.0, alpha);  // apex at z = −√3
    const double apex = -1.0 / std::tan(alpha);
    struct Case {
        const char* name;
        Vec3 origin;
        double tilt;  // angle of the plane's normal from the axis
        std::size_t curves;
        int kind;  // curve kind code
    };
    // The tilt that divides the conics is 90° - 30° = 60°, where the plane runs parallel to a
    // generator. A smaller tilt such as 0.5 (about 29°) gives an ellipse and a larger one such as
    // 1.3 (about 74°) a hyperbola, whose two branches lie on opposite sides of the apex. Through
    // the apex the same three ranges shrink to a point, one line and two lines.
    const Case cases[] = {
        {"circle", {0, 0, 1}, 0.0, 1, 1},
        {"ellipse", {0, 0, 1}, 0.5, 1, 2},
        {"parabola", {0, 0, 1}, kPi / 2 - alpha, 1, 5},
        {"hyperbola", {0, 0, 1}, 1.3, 2, 5},
        {"axis plane", {0.5, 0, 0}, kPi / 2, 2, 5},
        {"apex point", {0, 0, apex}, 0.3, 0, 0},
        {"apex generator", {0, 0, apex}, kPi / 2 - alpha, 1, 0},
        {"apex generators", {0, 0, apex}, 1.4, 2, 0},
    };
    for (const Case& k : cases) {
        const Surface pl = make_plane(k.origin, {std::sin(k.tilt), 0, std::cos(k.tilt)});
        const auto c = meet(pl, cn);
        ASSERT_EQ(c.size(), k.curves) << k.name;
        // The apex point case yields no curve, so this loop does not run and its kind entry is not
        // compared.
        for (const Curve& curve : c) {
            EXPECT_EQ(curve_kind_code(curve), k.kind) << k.name;
            EXPECT_LT(worst_gap(curve, pl, cn), 1e-8) << k.name;
            // A curve shrunk to one point on both surfaces would pass the gap check, so a minimum
            // length is asked for too.
            EXPECT_GT(curve_length(curve), 1.0) << k.name;
        }
    }
    // The ellipse's semi-axes against the cone's own section: the plane z = 1 + x·tan(0.5).
    const Surface pl = make_plane({0, 0, 1}, {std::sin(0.5), 0, std::cos(0.5)});
    const auto ellipse = meet(cn, pl);
    const auto& e = std::get<Curve::Ellipse>(ellipse[0].kind);
    const Vec3 ends[2] = {curve_point(ellipse[0], 0.0), curve_point(ellipse[0], kPi)};
    // Parameters 0 and pi are opposite ends of the axis of semi-length a, so they must lie 2a
    // apart.
    EXPECT_NEAR(distance(ends[0], ends[1]), 2 * e.a, 1e-12);
}

TEST(IntersectPlaneSphere, CircleOrNothingWhenTangent) {
    const Surface s = make_sphere({1, 2, 3}, 2.0);
    const auto c = meet(make_plane({1, 2, 4}, {0, 0, 1}), s);
    ASSERT_EQ(c.size(), 1u);
    // The plane passes 1 above the centre of a sphere of radius 2, so the circle's radius is √(4 -
    // 1). At z = 5 it touches in one point, which counts as no curve.
    EXPECT_NEAR(std::get<Curve::Circle>(c[0].kind).radius, std::sqrt(3.0), 1e-15);
    EXPECT_TRUE(meet(make_plane({1, 2, 5}, {0, 0, 1}), s).empty());
    EXPECT_TRUE(meet(s, make_plane({1, 2, 6}, {0, 0, 1})).empty());
}

TEST(IntersectCylinders, EqualRadiiCrossingGiveTwoEllipsesFirstNormalToZaMinusZb) {
    const Surface a = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    const Surface b = make_cylinder({0, 0, 0}, {1, 0, 0}, 1.0);
    const auto c = meet(a, b);
    ASSERT_EQ(c.size(), 2u);
    // Subtracting x² + y² = 1 from y² + z² = 1 leaves x² = z², so the ellipses lie in the planes x
    // = z and x = -z. This normal belongs to x = z, which must come first. The semi-axes are √2
    // and 1.
    const Vec3 n1 = normalize_or(Vec3{0, 0, 1} - Vec3{1, 0, 0});
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_LT(worst_gap(c[i], a, b), 1e-9);
        const auto [major, minor] = radial_extremes(c[i], {0, 0, 0});
        EXPECT_NEAR(major, std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(minor, 1.0, 1e-9);
    }
    for (const Vec3& p : sample_curve(c[0], 50)) EXPECT_NEAR(dot(p, n1), 0.0, 1e-9);
    const auto planes = cylinder_pair_planes(frame_along({0, 0, 0}, {0, 0, 1}), 1.0,
                                             frame_along({0, 0, 0}, {1, 0, 0}), 1.0);
    ASSERT_TRUE(planes);
    // The cross product vanishes for either sense of the normal, so the sign is left open.
    EXPECT_NEAR(length(cross(planes->first.z_axis, n1)), 0.0, 1e-15);
    // Different radii or skew axes: no planes (the tracer takes the pair).
    EXPECT_FALSE(cylinder_pair_planes(frame_along({0, 0, 0}, {0, 0, 1}), 1.0,
                                      frame_along({0, 0, 0}, {1, 0, 0}), 1.1));
    EXPECT_FALSE(cylinder_pair_planes(frame_along({0, 0, 0}, {0, 0, 1}), 1.0,
                                      frame_along({0, 0.5, 0}, {1, 0, 0}), 1.0));
}

TEST(IntersectCylinders, ParallelAxesMeetInLinesAlongThem) {
    // Cross sections: circles of radii ra and rb whose centres lie d apart, the second axis
    // pointing either way. Expected: the lines' offsets from the first axis across and along
    // the line of centres.
    struct Case {
        const char* name;
        double ra, rb, d;
        Vec3 axis_b;
        std::vector<double> across;  // along axis x line of centres, in the lines' order
        double along;
    };
    // With the centres d apart, along is (d² + ra² - rb²) / 2d and across is ±√(ra² - along²). For
    // radii 1 and 0.5 at distance 1.2 this gives 2.19 / 2.4 = 0.9125 and ±0.40908. Touching
    // circles give across = 0 and a single line. On a common axis with equal radii the surfaces
    // coincide, and no line is returned.
    const std::vector<Case> cases{
        {"equal radii", 1.0, 1.0, 1.0, {0, 0, 1}, {-std::sqrt(0.75), std::sqrt(0.75)}, 0.5},
        {"opposite axis", 1.0, 1.0, 1.5, {0, 0, -1}, {-std::sqrt(1 - 0.5625), std::sqrt(1 - 0.5625)},
         0.75},
        {"unequal radii", 1.0, 0.5, 1.2, {0, 0, 1}, {-0.4090767042988393, 0.4090767042988393},
         0.9125},
        {"touching outside", 1.0, 0.5, 1.5, {0, 0, 1}, {0.0}, 1.0},
        {"touching inside", 1.0, 0.5, 0.5, {0, 0, 1}, {0.0}, 1.0},
        {"apart", 1.0, 0.5, 1.6, {0, 0, 1}, {}, 0.0},
        {"one inside the other", 1.0, 0.5, 0.4, {0, 0, 1}, {}, 0.0},
        {"one axis", 1.0, 1.0, 0.0, {0, 0, 1}, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first axis through (0.3, -0.2, 5), the second d away along +x.
        const Surface a = make_cylinder({0.3, -0.2, 5}, {0, 0, 1}, c.ra);
        // This axis point sits at another height than the first one, which must not shift the
        // lines.
        const Surface b = make_cylinder({0.3 + c.d, -0.2, -2}, c.axis_b, c.rb);
        const auto lines = meet(a, b);
        ASSERT_EQ(lines.size(), c.across.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Curve::Line& l = as_line(lines[i]);
            EXPECT_NEAR(distance(l.start, l.end), 2 * kExtent, 1e-9);
            EXPECT_NEAR(length(cross(l.end - l.start, Vec3{0, 0, 1})), 0.0, 1e-9);
            // Centred on the point nearest the origin: z = 0 there.
            EXPECT_NEAR(l.start.z + l.end.z, 0.0, 1e-9);
            // The first axis × the line of centres points along +y, so the lines come in order of
            // rising y. The order is the same when the second axis is reversed.
            EXPECT_NEAR(l.start.y + 0.2, c.across[i], 1e-9);
            EXPECT_NEAR(l.start.x - 0.3, c.along, 1e-9);
            EXPECT_NEAR(surface_distance(a, l.start), 0.0, 1e-9);
            EXPECT_NEAR(surface_distance(b, l.end), 0.0, 1e-9);
        }
    }
}

TEST(IntersectPlaneTorus, CirclesAcrossAndAlongTheAxis) {
    // At height 0.6 the tube of radius 1 is cut to a half width of √(1 - 0.36) = 0.8, so the
    // circles have radii 3 + 0.8 and 3 - 0.8, the outer one first.
    const Surface t = make_torus({0, 0, 0}, {0, 0, 1}, 3.0, 1.0);
    const auto across = meet(make_plane({0, 0, 0.6}, {0, 0, 1}), t);
    ASSERT_EQ(across.size(), 2u);
    EXPECT_NEAR(std::get<Curve::Circle>(across[0].kind).radius, 3.8, 1e-12);
    EXPECT_NEAR(std::get<Curve::Circle>(across[1].kind).radius, 2.2, 1e-12);
    // This plane holds the axis, so it cuts the tube straight across on both sides, with centres 3
    // from the torus centre.
    const auto along = meet(t, make_plane({0, 0, 0}, {0, 1, 0}));
    ASSERT_EQ(along.size(), 2u);
    for (const Curve& c : along) {
        const auto& circle = std::get<Curve::Circle>(c.kind);
        EXPECT_EQ(circle.radius, 1.0);
        EXPECT_NEAR(length(circle.frame.origin), 3.0, 1e-12);
    }
    EXPECT_TRUE(meet(make_plane({0, 0, 1.5}, {0, 0, 1}), t).empty());
}

TEST(IntersectPlaneTorus, FittedBranchesStayWithinHalfTheTolerance) {
    const Surface t = make_torus({0.5, -1, 2}, {0, 0, 1}, 3.0, 1.0);
    struct Case {
        const char* name;
        Vec3 origin;
        Vec3 normal;
        std::size_t curves;
    };
    // A plane through the centre tilted by less than r/R meets every tube circle: two loops; a
    // plane tilted more, or raised, meets only some: one closed curve per run.
    const Case cases[] = {
        {"all tube circles", {0.5, -1, 2}, {0.2, 0, 1}, 2},
        {"vertical, one loop", {3.5, -1, 2}, {1, 0, 0}, 1},
        {"vertical, two loops", {1.5, -1, 2}, {1, 0.01, 0}, 2},
        {"raised and tilted", {0.5, -1, 2.9}, {0.2, 0, 1}, 1},
    };
    for (const Case& k : cases) {
        const Surface pl = make_plane(k.origin, k.normal);
        const auto c = meet(pl, t, 1e-5);
        ASSERT_EQ(c.size(), k.curves) << k.name;
        for (const Curve& curve : c) {
            const auto& n = std::get<Curve::Nurbs>(curve.kind).curve;
            // The first and last poles of these fitted curves are their end points, so their
            // distance shows whether the loop is shut.
            EXPECT_LT(distance(n.poles.front(), n.poles.back()), 1e-9) << k.name;  // closed
            EXPECT_LT(worst_gap(curve, pl, t, 4000), 1e-5) << k.name;
        }
    }
}

TEST(IntersectSurfaces, NonFiniteNumbersAndBadArgumentsGiveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Surface s = make_sphere({0, 0, 0}, 1.0);
    const Surface c = make_cylinder({0.5, 0, 0}, {0, 0, 1}, 0.7);
    // The pair does meet with ordinary numbers, so the empty results below come from the argument
    // that was changed.
    EXPECT_FALSE(meet(s, c).empty());
    EXPECT_TRUE(meet(make_sphere({nan, 0, 0}, 1.0), c).empty());
    EXPECT_TRUE(meet(s, make_cylinder({0.5, 0, 0}, {0, 0, 1}, nan)).empty());
    EXPECT_TRUE(
        meet(make_plane({0, 0, 0}, {0, 0, 1}), make_torus({0, 0, 0}, {0, 0, 1}, 2, nan)).empty());
    EXPECT_TRUE(intersect_surfaces(s, c, {}, nan, kTol).empty());
    // A tolerance of 0 is refused as well as one that is not a number, and an infinite extent is
    // refused like NaN.
    EXPECT_TRUE(intersect_surfaces(s, c, {}, kExtent, 0.0).empty());
    EXPECT_TRUE(intersect_surfaces(s, c, {}, kExtent, nan).empty());
    EXPECT_TRUE(intersect_surfaces(s, c, {}, INFINITY, kTol).empty());
}

TEST(SurfacePairNumerics, RoundDistancesTangentsAndTheBisectorFrame) {
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 2.0);
    // The value is positive outside and negative inside: 3 - 2 = 1 here, and -1 at the centre of
    // the unit sphere below.
    EXPECT_DOUBLE_EQ(implicit_surface(cyl)->value({3, 0, 5}), 1.0);
    const Surface s = make_sphere({0, 0, 0}, 1.0);
    EXPECT_DOUBLE_EQ(implicit_surface(s)->value({0, 0, 0}), -1.0);
    // The point lies 2 above the tube's centre circle, so taking off the tube radius 1 leaves 1.
    EXPECT_NEAR(implicit_surface(make_torus({0, 0, 0}, {0, 0, 1}, 3, 1))->value({3, 0, 2}), 1.0,
                1e-15);
    // At height 1 this cone has radius 1 + tan 45° = 2, so the point at radius 3 gives 1. That is
    // the gap measured straight out from the axis; the perpendicular distance would be about
    // 0.707.
    EXPECT_NEAR(implicit_surface(make_cone({0, 0, 0}, {0, 0, 1}, 1, kPi / 4))->value({3, 0, 1}),
                1.0, 1e-15);
    EXPECT_FALSE(implicit_surface(make_plane({0, 0, 0}, {0, 0, 1})));

    const Surface p1 = make_plane({0, 0, 0}, {0, 0, 1});
    const Surface p2 = make_plane({0, 0, 0}, {1, 0, 0});
    Vec3 p{0.3, 0.7, 0.2};
    // The point is moved in place. The planes meet along the y axis, so x and z go to 0 while y
    // stays at 0.7.
    ASSERT_TRUE(project_onto_both_surfaces(p1, p2, 1e-6, p));
    EXPECT_NEAR(p.x, 0.0, 1e-15);
    EXPECT_NEAR(p.z, 0.0, 1e-15);
    EXPECT_NEAR(p.y, 0.7, 1e-15);
    Vec3 nan_point{NAN, 0, 0};
    EXPECT_FALSE(project_onto_both_surfaces(p1, p2, 1e-6, nan_point));

    // Touching surfaces have no tangent direction.
    EXPECT_FALSE(surface_pair_tangent(s, make_plane({1, 0, 0}, {1, 0, 0}), {1, 0, 0}));
    const auto t = surface_pair_tangent(p1, p2, {0, 0.5, 0});
    ASSERT_TRUE(t);
    // The absolute value accepts a tangent pointing either way along the common line.
    EXPECT_NEAR(std::fabs(t->y), 1.0, 1e-15);

    // Two equal directions single out no axis within the plane, so no frame is returned.
    // Perpendicular ones do.
    EXPECT_FALSE(bisector_ellipse_frame({0, 0, 1}, {0, 0, 0}, {0, 0, 1}));
    const auto f = bisector_ellipse_frame({0, 0, 1}, {1, 2, 3}, {1, 0, 0});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->origin, (Vec3{1, 2, 3}));
    // A triple product of 1 shows that the frame is right-handed.
    EXPECT_NEAR(dot(cross(f->x_axis, f->y_axis), f->z_axis), 1.0, 1e-15);
}

}  // namespace
}  // namespace quillmont::anvilcrest
