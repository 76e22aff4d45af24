/*
 * Checks the helpers that build, move and measure curves against answers known in closed form:
 * Bézier pieces joined into one NURBS curve, nearest points and distances, rotations, shifts and
 * projections, and the iso lines of surfaces. Small builders make the inputs, and each test
 * constructs its own curves and surfaces, so no state passes between tests. The iso line tests use
 * distance_to_curve as their ruler, so a fault there shows up in them as well as in its own test.
 * An input with no usable answer is expected to give an empty optional.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/intersect/curve_pieces.hpp"
#include "quillmont-anvilcrest/intersect/curve_transforms.hpp"
#include "quillmont-anvilcrest/intersect/iso_curve.hpp"
#include "quillmont-anvilcrest/section/curve_closest_point.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::anvilcrest {
namespace {

using namespace test_isect;

// The control points stay evenly spread on the segment from a to b, so with positive weights the
// shape remains that segment and only the pace along it changes. That lets the join tests vary
// weights without moving geometry.
BezierSegment piece(const Vec3& a, const Vec3& b, std::array<double, 4> w) {
    BezierSegment s = straight_cubic(a, b);
    s.weights = w;
    return s;
}

// Returns a reference into the optional, so pass one that outlives its use. The optional must hold
// a value, and a curve of another kind makes std::get throw.
const NurbsCurve& nurbs_of(const std::optional<Curve>& c) {
    return std::get<Curve::Nurbs>(c->kind).curve;
}

// Angles are in radians on the default frame, and t0 may exceed t1; the closest point test passes
// such a reversed range.
Curve unit_arc(double t0, double t1) {
    return Curve{Curve::Circle{1.0, t0, t1, Frame{}}};
}

// The tolerance applies to each coordinate separately, not to the distance between the points.
void expect_vec(const Vec3& a, const Vec3& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Neighbouring cubics share their joint pole, so n pieces give 3n + 1 poles. Knots are whole
// numbers, four times at the ends and three times at each joint.
TEST(JoinBezierPieces, KnotsAndWeightsAreExact) {
    EXPECT_FALSE(join_bezier_pieces({}));
    const auto one = join_bezier_pieces(std::vector{piece({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1})});
    EXPECT_EQ(nurbs_of(one).knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(nurbs_of(one).poles.size(), 4u);

    const std::vector three{piece({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1}),
                            piece({1, 0, 0}, {2, 0, 0}, {1, 1, 1, 1}),
                            piece({2, 0, 0}, {3, 1, 0}, {1, 1, 1, 1})};
    const auto joined = join_bezier_pieces(three);
    // Three pieces of four poles drop two repeated joints: 12 - 2 = 10. With degree 3 that needs
    // 10 + 3 + 1 = 14 knots, the length of the list below.
    EXPECT_EQ(nurbs_of(joined).poles.size(), 10u);
    EXPECT_EQ(nurbs_of(joined).knots,
              (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(nurbs_of(joined).degree, 3u);

    // The second piece continues the first one's last weight.
    const auto kept = join_bezier_pieces(std::vector{piece({0, 0, 0}, {1, 0, 0}, {1, 2, 2, 1}),
                                                     piece({1, 0, 0}, {2, 0, 0}, {1, 1, 1, 1})});
    EXPECT_EQ(nurbs_of(kept).weights, (std::vector<double>{1, 2, 2, 1, 1, 1, 1}));
    const auto scaled = join_bezier_pieces(std::vector{piece({0, 0, 0}, {1, 0, 0}, {1, 2, 2, 4}),
                                                       piece({1, 0, 0}, {2, 0, 0}, {2, 2, 2, 2})});
    // The first piece ends on weight 4 and the second starts on 2, so the second is multiplied by
    // 4 / 2 = 2. Scaling a whole piece by one factor leaves its points where they were.
    EXPECT_EQ(nurbs_of(scaled).weights, (std::vector<double>{1, 2, 2, 4, 4, 4, 4}));

    // The bad weight sits on an inner pole of the second piece, so looking at the end weights
    // alone would not catch it. NaN fails every ordered comparison, so a plain "w <= 0" test would
    // let it through.
    for (const double bad : {0.0, -1.0, kNan}) {
        EXPECT_FALSE(join_bezier_pieces(std::vector{piece({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1}),
                                                    piece({1, 0, 0}, {2, 0, 0}, {1, bad, 1, 1})}));
    }
    // Joined arc pieces keep the circle: every point at radius 1.
    const auto arc = join_bezier_pieces(curve_to_beziers(unit_arc(0.0, 2 * kPi)));
    ASSERT_TRUE(arc);
    for (const Vec3& p : sample_curve(*arc, 100)) EXPECT_NEAR(length(p), 1.0, 1e-14);
}

TEST(DistanceToCurve, ByKind) {
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    // The foot of the perpendicular falls at parameter 1.5, past the end, so the distance is taken
    // to (2, 0, 0).
    EXPECT_DOUBLE_EQ(*distance_to_curve(line, {3, 1, 0}), std::sqrt(2.0));
    // A line of no length has no direction to project on; it counts as its single point.
    EXPECT_DOUBLE_EQ(*distance_to_curve(Curve{Curve::Line{{1, 1, 1}, {1, 1, 1}}}, {1, 1, 3}), 2.0);
    // Past the arc's end the nearer end counts: just before the start measures to the start,
    // just after the end to the end.
    const Vec3 p{std::cos(-0.1), std::sin(-0.1), 0};
    EXPECT_NEAR(*distance_to_curve(unit_arc(0.0, kPi / 2), p), distance(p, {1, 0, 0}), 1e-15);
    const Vec3 q{std::cos(kPi / 2 + 0.1), std::sin(kPi / 2 + 0.1), 0};
    EXPECT_NEAR(*distance_to_curve(unit_arc(0.0, kPi / 2), q), distance(q, {0, 1, 0}), 1e-15);
    // A range far from the principal angles costs no long loop.
    EXPECT_NEAR(*distance_to_curve(unit_arc(1e9, 1e9 + 7), {2, 0, 0}), 1.0, 1e-5);
    const Curve ellipse{Curve::Ellipse{2.0, 1.0, 0.0, 2 * kPi, Frame{}}};
    EXPECT_NEAR(*distance_to_curve(ellipse, {0, 3, 0}), 2.0, 1e-9);
    EXPECT_FALSE(distance_to_curve(Curve{Curve::Sampled{}}, {0, 0, 0}));
    EXPECT_FALSE(distance_to_curve(Curve{Curve::Unsupported{"complex curve"}}, {0, 0, 0}));
}

TEST(ClosestPointOnCurve, LinesArcsAndUnsupportedKinds) {
    const Curve line{Curve::Line{{0, 0, 0}, {2, 0, 0}}};
    // Parameters off the segment are clamped: 1.5 becomes 1 here, and -0.5 becomes 0 in the next
    // check.
    expect_vec(*closest_point_on_curve(line, {3, 1, 0}), {2, 0, 0});
    expect_vec(*closest_point_on_curve(line, {-1, 5, 0}), {0, 0, 0});
    expect_vec(*closest_point_on_curve(Curve{Curve::Line{{1, 2, 3}, {1, 2, 3}}}, {0, 0, 0}),
               {1, 2, 3});
    // Past hi: the end nearer along the circle; ties and the reversed range alike.
    expect_vec(*closest_point_on_curve(unit_arc(0, kPi / 2), {-1, -0.1, 0}), {0, 1, 0});
    // The point lies about 5.7 degrees before the start and 95.7 from the end, so the start wins.
    // Swapping the range's ends, as the next check does, must not change that.
    expect_vec(*closest_point_on_curve(unit_arc(0, kPi / 2), {1, -0.1, 0}), {1, 0, 0});
    expect_vec(*closest_point_on_curve(unit_arc(kPi / 2, 0), {1, -0.1, 0}), {1, 0, 0});
    expect_vec(*closest_point_on_curve(unit_arc(0, kPi / 2), {1, 1, 0}),
               {std::sqrt(0.5), std::sqrt(0.5), 0});
    // A trimmed curve answers like the curve it wraps, clamping included.
    Curve trimmed{Curve::Trimmed{1, CurveBox(line)}};
    expect_vec(*closest_point_on_curve(trimmed, {3, 1, 0}), {2, 0, 0});
    const Curve ellipse{Curve::Ellipse{2.0, 1.0, 0.0, 2 * kPi, Frame{}}};
    expect_vec(*closest_point_on_curve(ellipse, {0, 3, 0}), {0, 1, 0}, 1e-9);
    EXPECT_FALSE(closest_point_on_curve(Curve{Curve::Parabola{1.0, -1, 1, Frame{}}}, {0, 0, 0}));
}

TEST(CurveTransforms, TheirCases) {
    const Curve line{Curve::Line{{1, 0, 0}, {1, 0, 1}}};
    const auto turned = rotated_curve(line, {0, 0, 0}, {0, 0, 1}, kPi / 2);
    expect_vec(std::get<Curve::Line>(turned->kind).start, {0, 1, 0});
    expect_vec(std::get<Curve::Line>(turned->kind).end, {0, 1, 1});

    const Curve up{Curve::Line{{0, 0, 0}, {0, 0, 1}}};
    // The start (1, 0, 0) moves by (1, 2, 3) and by a further (0, 0, 1) gained from the curve "up"
    // at 1.0, which gives (2, 2, 4).
    const auto moved = translate_curve(line, {1, 2, 3}, up, 1.0);
    expect_vec(std::get<Curve::Line>(moved->kind).start, {2, 2, 4});
    expect_vec(std::get<Curve::Line>(moved->kind).end, {2, 2, 5});

    // A unit circle projected along z onto z = x: semi-axes 1 and √2.
    const auto e =
        project_curve_along(unit_arc(0, 2 * kPi), {0, 0, 1}, 0.0, normalize_or({-1, 0, 1}));
    ASSERT_TRUE(e && std::holds_alternative<Curve::Nurbs>(e->kind));
    double far = 0.0;
    for (const Vec3& p : sample_curve(*e, 4000)) {
        EXPECT_NEAR(p.z, p.x, 1e-14);
        EXPECT_NEAR(p.x * p.x + p.y * p.y, 1.0, 1e-14);
        far = std::fmax(far, length(p));
    }
    // The farthest points are (1, 0, 1) and (-1, 0, -1). A maximum over samples can fall slightly
    // short of √2, so the bound is wider than those in the loop.
    EXPECT_NEAR(far, std::sqrt(2.0), 1e-7);

    const Curve c = circle_curve({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 2.0, 0.0, 1.0);
    // The third axis is not passed in; it has to come out as the cross product of the two given,
    // keeping the frame right-handed.
    EXPECT_EQ(std::get<Curve::Circle>(c.kind).frame.z_axis, (Vec3{0, 0, 1}));
}

TEST(IsoCurve, AnalyticKindsWrapAndPoles) {
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 2.0);
    // With fix_v false the value fixes u and the last two arguments bound v. The angles 3π/2 and
    // -π/2 differ by one full turn, so both calls must give the same straight line, running the
    // same way.
    const auto wrapped = iso_curve(cyl, false, 3 * kPi / 2, 0.0, 1.0);
    const auto direct = iso_curve(cyl, false, -kPi / 2, 1.0, 0.0);  // either order
    ASSERT_TRUE(wrapped && direct);
    expect_vec(std::get<Curve::Line>(wrapped->kind).start,
               std::get<Curve::Line>(direct->kind).start);
    expect_vec(std::get<Curve::Line>(wrapped->kind).end, std::get<Curve::Line>(direct->kind).end);
    EXPECT_FALSE(iso_curve(make_plane({0, 0, 0}, {0, 0, 1}), true, 0.5, 0, 1));

    const Surface sphere = make_sphere({0, 0, 0}, 1.5);
    EXPECT_FALSE(iso_curve(sphere, true, 2.0, -1, 1));  // not closed in v: radius cos 2 < 0
    const Surface torus = make_torus({1, 1, 0}, {0, 0, 1}, 3.0, 1.0);
    const Surface cone = make_cone({0, 0, 0}, {0, 0, 1}, 1.0, 0.3);
    struct Case {
        const Surface* s;
        bool fix_v;
        double value;
    };
    // Every curve runs through the surface's points of its iso line over the running range.
    const Case cases[] = {{&cyl, true, 0.7},    {&cone, true, 0.4},    {&cone, false, 0.3},
                          {&sphere, true, 0.3}, {&sphere, false, 2.0}, {&torus, true, -2.0},
                          {&torus, false, 4.0}};
    for (const Case& k : cases) {
        const auto c = iso_curve(*k.s, k.fix_v, k.value, -0.5, 0.9);
        ASSERT_TRUE(c);
        for (int i = 0; i <= 10; ++i) {
            const double run = -0.5 + 1.4 * i / 10;
            const Vec3 p =
                k.fix_v ? surface_point(*k.s, run, k.value) : surface_point(*k.s, k.value, run);
            // Measuring from surface points to the curve leaves the curve free to have its own
            // parameters; only its place in space is compared.
            EXPECT_LT(*distance_to_curve(*c, p), 1e-12) << k.fix_v << " " << k.value;
        }
    }
}

TEST(IsoCurve, FreeFormAndSweptKinds) {
    std::vector<Vec3> poles;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) poles.push_back({double(i), double(j), 0.2 * i * j});
    }
    // Three poles each way with degree 2 and no inner knots make a single patch over [0, 1] in
    // both directions.
    const Surface nurbs{Surface::Nurbs{nurbs_surface_new(2, 2, 3, 3, poles, std::nullopt,
                                                         {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1})}};
    const Curve profile{Curve::Line{{1, 0, 0}, {2, 0, 1}}};
    Surface::Revolution rev;
    rev.profile = profile;
    rev.angles = {0.0, kPi};
    const Surface revolution{rev};
    const Surface extrusion{Surface::Extrusion{unit_arc(0, kPi), {0, 0, 2}}};
    const Surface sum{
        Surface::Sum{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, unit_arc(0, kPi), {0, 0, 5}}};
    struct Case {
        const char* name;
        const Surface* s;
        bool fix_v;
        double value;
    };
    const Case cases[] = {{"nurbs u", &nurbs, false, 0.3},
                          {"nurbs v", &nurbs, true, 0.6},
                          {"revolution angle", &revolution, false, 0.5},
                          {"revolution profile", &revolution, true, 0.25},
                          {"extrusion u", &extrusion, false, 1.0},
                          {"extrusion v", &extrusion, true, 0.5},
                          {"sum u", &sum, false, 0.5},
                          {"sum v", &sum, true, 1.0}};
    for (const Case& k : cases) {
        const auto c = iso_curve(*k.s, k.fix_v, k.value, 0.0, 1.0);
        ASSERT_TRUE(c) << k.name;
        const SurfaceDomain d = surface_domain(*k.s);
        for (int i = 0; i <= 10; ++i) {
            const double run = i / 10.0;
            // Spreads the eleven steps over the surface's domain in the running direction, for
            // curves that come back whole.
            const double r = k.fix_v ? d.u0 + (d.u1 - d.u0) * run : d.v0 + (d.v1 - d.v0) * run;
            // Cut curves (lines, circles) cover [0, 1] only; whole curves the whole domain.
            const bool whole = std::holds_alternative<Curve::Nurbs>(c->kind);
            // Over a running domain of [0, π], for example, run = 0.5 is checked at π/2 on a whole
            // curve but at 0.5 on a cut one. Using r for a cut curve would measure points beyond
            // its end.
            const double at = whole ? r : run;
            const Vec3 p =
                k.fix_v ? surface_point(*k.s, at, k.value) : surface_point(*k.s, k.value, at);
            EXPECT_LT(*distance_to_curve(*c, p), 1e-12) << k.name << " " << i;
        }
    }
    // With the profile lying on the axis, fixing v leaves a circle of radius zero, which is
    // refused rather than returned as a point.
    Surface::Revolution on_axis = rev;
    on_axis.profile = Curve{Curve::Line{{0, 0, 0}, {0, 0, 1}}};
    EXPECT_FALSE(iso_curve(Surface{on_axis}, true, 0.5, 0, 1));
    // A zero axis direction cannot be normalised, so there is no rotation to carry the profile to
    // the fixed angle.
    Surface::Revolution no_axis = rev;
    no_axis.axis_direction = {0, 0, 0};
    EXPECT_FALSE(iso_curve(Surface{no_axis}, false, 0.5, 0, 1));
}

}  // namespace
}  // namespace quillmont::anvilcrest
