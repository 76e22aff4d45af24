/*
 * Checks the steps of a solid boolean one at a time on shapes small enough to work out by hand:
 * matching and registering curves, splitting outline edges, measuring pieces, finding and snapping
 * points, and judging the finished solid. Each test builds its own input, so none depends on
 * another or on the order of running. Expected values are exact where a result should be copied or
 * left alone, and carry a small tolerance where it is computed. Several tests also pin the input
 * for which a step must give nothing or an error.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/boolean/pair_curves.hpp"
#include "quillmont-anvilcrest/boolean/snapping.hpp"
#include "quillmont-anvilcrest/boolean/triple_points.hpp"
#include "quillmont-anvilcrest/boolean/triple_resolution.hpp"
#include "quillmont-anvilcrest/foundation/lumps.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/intersect/sphere_pair.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_curves_tests {

using test_isect::make_cylinder;
using test_isect::make_plane;
using test_isect::make_sphere;

Curve line(const Vec3& a, const Vec3& b) {
    return Curve{Curve::Line{a, b}};
}
// Sets only the origin and z axis; the x and y axes keep Frame's defaults whatever the normal is,
// so use it where the start angle on the circle does not matter.
Curve circle(const Vec3& c, const Vec3& normal, double r, double t0, double t1) {
    Frame f;
    f.origin = c;
    f.z_axis = normal;
    return Curve{Curve::Circle{r, t0, t1, f}};
}

TEST(CurvesCoincide, LinesOverlapWithinSlackAndCirclesIgnoreTheirRanges) {
    const Curve a = line({0, 0, 0}, {1, 0, 0});
    struct Case {
        Curve b;
        bool same;
    };
    // Against the segment from x = 0 to 1: a true overlap and a gap of 5e-10 count as the same
    // curve, while a gap of 0.01, a sideways shift of 1e-8 and a different kind of curve do not.
    const std::vector<Case> cases = {
        {line({0.5, 0, 0}, {2, 0, 0}), true},
        {line({1.0000000005, 0, 0}, {3, 0, 0}), true},
        {line({1.01, 0, 0}, {3, 0, 0}), false},
        {line({0, 1e-8, 0}, {1, 1e-8, 0}), false},
        {circle({0, 0, 0}, {0, 0, 1}, 1, 0, 1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(curves_coincide(a, c.b), c.same);
    // A line of zero length has no direction to compare, so it matches nothing, not even a line
    // that starts at its point.
    EXPECT_FALSE(curves_coincide(line({1, 1, 1}, {1, 1, 1}), line({1, 1, 1}, {2, 1, 1})));
    const Curve arc = circle({1, 2, 3}, {0, 0, 1}, 2, 0, 1);
    // The ranges [0, 1] and [2, 5] do not meet, yet both arcs lie on one circle. Reversing the
    // normal keeps that circle too; only the change of radius from 2 to 2.1 makes another.
    EXPECT_TRUE(curves_coincide(arc, circle({1, 2, 3}, {0, 0, 1}, 2, 2, 5)));
    EXPECT_TRUE(curves_coincide(arc, circle({1, 2, 3}, {0, 0, -1}, 2, 0, 1)));
    EXPECT_FALSE(curves_coincide(arc, circle({1, 2, 3}, {0, 0, 1}, 2.1, 0, 1)));
}

TEST(RegisterCurve, CoincidingCurvesShareOneBuilderIndex) {
    SolidBuilder builder(1e-7);
    CurveStore store;
    const auto i = register_curve(store, builder, line({0, 0, 0}, {1, 0, 0}));
    // Overlaps the first line from 0.5 to 1, so the index already given comes back and nothing is
    // added. Three calls therefore leave two entries, in the store and in the builder alike.
    EXPECT_EQ(register_curve(store, builder, line({0.5, 0, 0}, {2, 0, 0})), i);
    const auto j = register_curve(store, builder, circle({0, 0, 0}, {0, 0, 1}, 1, 0, 1));
    EXPECT_NE(i, j);
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(builder.body().space_curves.size(), 2u);
}

TEST(SplitLoopEdges, EveryOccurrenceInEitherDirectionGetsTheVertex) {
    std::vector<OutlinedFace> faces(2);
    // Rings are closed: in {1, 7, 2} the edge between 1 and 2 is the one from the last vertex back
    // to the first, so 9 goes at the end. The second ring runs along the edge once each way and
    // needs 9 twice; the ring of the other face has no such edge and must stay as it is.
    faces[0].rings = {{1, 7, 2}, {1, 2, 5, 2, 1}};
    faces[1].rings = {{3, 4, 5}};
    split_loop_edges(faces, 1, 2, 9);
    EXPECT_EQ(faces[0].rings[0], (OutlineRing{1, 7, 2, 9}));
    EXPECT_EQ(faces[0].rings[1], (OutlineRing{1, 9, 2, 5, 2, 9, 1}));
    EXPECT_EQ(faces[1].rings[0], (OutlineRing{3, 4, 5}));
    // The scale is the largest distance from the origin but never below 1: these points reach only
    // about 0.87, while (3, 4, 0) gives 5.
    EXPECT_EQ(points_scale(std::vector<Vec3>{{0.1, 0.2, 0.3}, {0.5, 0.5, 0.5}}), 1.0);
    EXPECT_EQ(points_scale(std::vector<Vec3>{{3, 4, 0}}), 5.0);
}

TEST(PieceCentre, LargestPieceWinsAndTheLaterOnEqualArea) {
    const auto square = [](double x0, double s) {
        BspPolygon p;
        for (const Vec3& v :
             {Vec3{x0, 0, 0}, Vec3{x0 + s, 0, 0}, Vec3{x0 + s, s, 0}, Vec3{x0, s, 0}})
            p.vertices.push_back({{}, v, std::nullopt});
        return p;
    };
    const Surface plane = make_plane({0, 0, 0}, {0, 0, 1});
    KeptPieces kept;
    const PieceKey key{0, 0, 0};
    // Areas 1, 4 and 4. The last square spans x from 10 to 12 and y from 0 to 2, hence the centre
    // (11, 1); had the earlier of the equal pair won, x would be 6.
    kept[key] = {square(0, 1), square(5, 2), square(10, 2)};
    const auto c = piece_centre(kept, key, plane);
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->x, 11.0, 1e-12);
    EXPECT_NEAR(c->y, 1.0, 1e-12);
    // The key stays in the map with an empty list, which must give no centre.
    kept[key].clear();
    EXPECT_FALSE(piece_centre(kept, key, plane).has_value());
}

TEST(SurfaceLocalPlane, SignedDistancesAndNormalsByKind) {
    const auto sphere = make_sphere({0, 0, 0}, 2);
    // The point is 3 from the centre of a sphere of radius 2, so it lies 1 outside and the normal
    // points away from the centre.
    const auto lp = surface_local_plane(sphere, {0, 3, 0});
    ASSERT_TRUE(lp);
    EXPECT_NEAR(lp->distance, 1.0, 1e-15);
    EXPECT_NEAR(lp->normal.y, 1.0, 1e-15);
    const auto cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1);
    // Inside is negative: 0.5 from the axis less the radius 1. The height 7 along the axis plays
    // no part.
    EXPECT_NEAR(surface_local_plane(cyl, {0.5, 0, 7})->distance, -0.5, 1e-15);
    // No radial direction exists on the axis, so there is no normal to return.
    EXPECT_FALSE(surface_local_plane(cyl, {0, 0, 1}).has_value());  // on the axis
    EXPECT_NEAR(surface_local_plane(make_plane({0, 0, 1}, {0, 0, 1}), {4, 4, 3})->distance, 2.0,
                1e-15);
}

TEST(SolveTriplePoint, StepsAlongAPlaneSphereCircle) {
    const auto plane = make_plane({0, 0, 0}, {0, 0, 1});
    const auto sphere = make_sphere({0, 0, 0}, 1);
    // Seeks the point on both surfaces at 0.1 from (1, 0, 0), on the side the direction points to.
    // On the unit circle that is x = 1 - 0.1² / 2 = 0.995 and y of about 0.0999, close to the
    // start (1, 0.1, 0).
    const auto x = solve_triple_point(plane, sphere, {1, 0, 0}, {0, 1, 0}, 0.1, {1, 0.1, 0}, 1e-3);
    ASSERT_TRUE(x.has_value());
    EXPECT_NEAR(length(*x), 1.0, 1e-9);
    EXPECT_NEAR(x->z, 0.0, 1e-12);
    EXPECT_NEAR(distance(*x, {1, 0, 0}), 0.1, 1e-9);
    EXPECT_GT(x->y, 0.0);
    // The side of D decides: asked the other way from a start on the wrong side it fails.
    EXPECT_FALSE(solve_triple_point(plane, sphere, {1, 0, 0}, {0, -1, 0}, 0.1, {1, 0.1, 0}, 1e-3)
                     .has_value());
}

TEST(FindTriplePoints, PerpendicularEdgesMakeNoZoneAndPlanesNever) {
    // A box edge piercing a cylinder at a right angle: the three meet well, no triple point.
    auto box = build_cuboid(2, 2, 2);
    auto cyl = build_cylinder(0.5, 4);
    ASSERT_TRUE(box && cyl);
    std::array<FaceBoxMap, 2> maps;
    const auto add = [](FaceBoxMap& map, const TrimmedBrep& b) {
        // The same wide box for each face, so that no pair can be dropped for boxes that miss each
        // other and the empty result has to come from the geometry.
        for (std::uint32_t f = 0; f < b.faces.size(); ++f)
            map.emplace(
                f, FaceBoxEntry{*b.surfaces[*b.faces[f].surface], {-9, -9, -9}, {9, 9, 9}, {}});
    };
    add(maps[0], *box);
    add(maps[1], *cyl);
    EXPECT_TRUE(find_triple_points(*box, *cyl, maps, 1e-3).empty());
}

TEST(SnapPoints, ACrossingVertexLandsOnBothPlanesAndAWanderingOneStays) {
    auto box = build_cuboid(2, 2, 2);
    ASSERT_TRUE(box);
    SurfaceOverrides overrides;
    // The one box serves as both operands, so a face index means the same plane under operand 0
    // and operand 1.
    const OperandSurfaces surfaces{overrides, *box, *box};
    // Faces of the cuboid: find x = 1 (operand 0) and y = 1 (operand 1).
    std::optional<std::uint32_t> fx;
    std::optional<std::uint32_t> fy;
    // The origin alone is not enough, as a plane facing another way may also have its origin at x
    // = 1; the normal has to lie along the axis too. The cast is used unchecked because a cuboid
    // has only planar faces.
    for (std::uint32_t f = 0; f < box->faces.size(); ++f) {
        const auto* p = std::get_if<Surface::Plane>(&box->surfaces[*box->faces[f].surface]->kind);
        if (std::abs(p->frame.origin.x - 1) < 1e-12 &&
            std::abs(std::abs(p->frame.z_axis.x) - 1) < 1e-12)
            fx = f;
        if (std::abs(p->frame.origin.y - 1) < 1e-12 &&
            std::abs(std::abs(p->frame.z_axis.y) - 1) < 1e-12)
            fy = f;
    }
    ASSERT_TRUE(fx && fy);
    WeldedPoints pool;
    pool.radius = 1e-7;
    welded_points_push(pool, {0.9995, 1.0004, 0.3});
    // This point is pushed twice on purpose: the pool keeps both as separate entries, so vertices
    // 1 and 2 differ only in the faces listed for them.
    welded_points_push(pool, {0.5, 0.5, 0.5});
    welded_points_push(pool, {0.5, 0.5, 0.5});
    VertexFaces vf;
    vf[0] = {FaceRef{0, *fx}, FaceRef{1, *fy}};
    vf[1] = {FaceRef{0, *fx}, FaceRef{1, *fy}};
    vf[2] = {FaceRef{0, *fx}};
    const IdSet pinned;
    const SnapContext ctx{pool, vf, pinned, surfaces, 1e-3};
    const auto snapped = snap_points(ctx, nullptr);
    ASSERT_EQ(snapped.size(), 3u);
    EXPECT_NEAR(snapped[0].x, 1.0, 1e-12);
    EXPECT_NEAR(snapped[0].y, 1.0, 1e-12);
    // Only x and y are tied by the two planes; z must not drift.
    EXPECT_NEAR(snapped[0].z, 0.3, 1e-12);
    EXPECT_EQ(snapped[1], (Vec3{0.5, 0.5, 0.5}));  // 0.7 away: more than 20 tol, undone
    EXPECT_EQ(snapped[2], (Vec3{0.5, 0.5, 0.5}));  // not a crossing vertex
}

TEST(SpherePairCircle, ExactCircleAndNothingForTouchingOrNestedSpheres) {
    const auto sphere = [](const Vec3& c, double r) {
        return std::get<Surface::Sphere>(make_sphere(c, r).kind);
    };
    const Surface::Sphere a = sphere({0, 0, 0}, 1);
    const auto curves = sphere_pair_circle(a, sphere({1, 0, 0}, 1));
    ASSERT_EQ(curves.size(), 1u);
    const auto& c = std::get<Curve::Circle>(curves[0].kind);
    // Equal unit spheres 1 apart meet in the plane halfway, where the radius is sqrt(1 - 0.5²).
    EXPECT_NEAR(c.radius, std::sqrt(0.75), 1e-15);
    EXPECT_NEAR(distance(c.frame.origin, {0.5, 0, 0}), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(c.frame.z_axis.x), 1.0, 1e-15);
    EXPECT_TRUE(sphere_pair_circle(a, sphere({2, 0, 0}, 1)).empty());      // touching
    EXPECT_TRUE(sphere_pair_circle(a, sphere({0.1, 0, 0}, 0.5)).empty());  // nested
    // A sphere with itself shares a whole surface and has no line between centres, so no circle
    // comes back.
    EXPECT_TRUE(sphere_pair_circle(a, a).empty());
}

TEST(CheckRebuiltSolid, OpenOrCurvelessResultsAreErrorsNotSuccesses) {
    auto box = build_cuboid(2, 2, 2);
    ASSERT_TRUE(box);
    EXPECT_TRUE(check_rebuilt_solid(*box, BooleanOp::Cut, 1e-3));
    // All faces but number 5, which leaves a hole with four edges.
    const std::vector<std::uint64_t> five{0, 1, 2, 3, 4};
    const auto open = check_rebuilt_solid(body_of_faces(*box, five), BooleanOp::Cut, 1e-3);
    ASSERT_FALSE(open);
    EXPECT_EQ(kernel_error_display(open.error()),
              "the cut solid is not a closed solid: 4 edges bound only one face");
    // Told where, the text names the middle of one of the edges the missing face left open.
    std::vector<Vec3> asked;
    // Records each point it is asked about, so the test can check that the callback runs once, for
    // the first open edge alone.
    const auto where = [&asked](const Vec3& p) {
        asked.push_back(p);
        return std::string("at the rim");
    };
    const auto placed =
        check_rebuilt_solid(body_of_faces(*box, five), BooleanOp::Cut, 1e-3, {}, where);
    ASSERT_FALSE(placed);
    EXPECT_EQ(kernel_error_display(placed.error()),
              "the cut solid is not a closed solid: 4 edges bound only one face (the first at the "
              "rim)");
    ASSERT_EQ(asked.size(), 1u);
    // The error may name any of the four open edges, so the asked point is compared with the
    // middle of each edge of face 5 and the nearest must match.
    double nearest_middle = INFINITY;
    for (const std::uint64_t l : box->faces[5].loops) {
        for (const std::uint64_t t : box->loops[l].trims) {
            const auto& points = box->point_lists[*box->trims[t].point_list];
            nearest_middle = std::fmin(nearest_middle,
                                       distance(asked[0], (points.front() + points.back()) * 0.5));
        }
    }
    EXPECT_LT(nearest_middle, 1e-12);
    // A sheet's border is allowed.
    EXPECT_TRUE(check_rebuilt_solid(body_of_faces(*box, five), BooleanOp::SplitSheet, 1e-3));
    // Works on a copy, so the box itself keeps its curves. The count in the message goes by trims:
    // 12 edges with a trim on either side make 24.
    TrimmedBrep bare = trimmed_brep_clone(*box);
    for (BrepTrim& t : bare.trims) t.space_curve.reset();
    const auto curveless = check_rebuilt_solid(bare, BooleanOp::Join, 1e-3);
    ASSERT_FALSE(curveless);
    EXPECT_EQ(kernel_error_display(curveless.error()),
              "the joined solid is not a closed solid: 24 edges have no curve");
}

}  // namespace rebuild_curves_tests
}  // namespace quillmont::anvilcrest::boolean
