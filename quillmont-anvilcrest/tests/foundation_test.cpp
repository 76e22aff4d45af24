/*
 * Tests the builder that welds corners into shared edges, the merging of sides into longer edges,
 * the primitives, and the transforms, work planes and appending that act on finished bodies. Most
 * cases make a small body and check its indices, counts, pairings or measured centroids. Taking
 * the result moves the builder, so it comes last: into_parts gives a body with its vertex pairs,
 * while finish gives one whose sides are already joined where they can be. Face numbers used in
 * the tests, such as 1 for the top of a cuboid, depend on the order in which the primitives add
 * faces.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/edge_merge.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/foundation/topology.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/foundation/workplane.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest {
namespace {

Surface plane() {
    return Surface{Surface::Plane{Frame{}}};
}

std::size_t loop_points(const TrimmedBrep& body, std::size_t face) {
    // Points of the loop as the builder was given them: one per original side.
    std::size_t n = 0;
    for (const std::uint64_t t : body.loops[body.faces[face].loops[0]].trims) {
        // A list of n points covers n - 1 sides, and its last point is where the next trim starts.
        // A joined list of 13 points therefore counts as 12, so the total is the same before and
        // after merging.
        n += body.point_lists[*body.trims[t].point_list].size() - 1;
    }
    return n;
}

TEST(SolidBuilder, SquareFaceRecordsAndPairs) {
    SolidBuilder b(1e-6);
    b.add_polygon_face(plane(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    BuiltParts parts = std::move(b).into_parts();
    EXPECT_EQ(parts.body.space_curves.size(), 4u);
    EXPECT_EQ(parts.body.point_lists.size(), 4u);
    ASSERT_EQ(parts.body.trims.size(), 4u);
    // With no parameter points given, the range stays 0 to 0.
    for (const BrepTrim& t : parts.body.trims) {
        EXPECT_EQ(t.t0, 0.0);
        EXPECT_EQ(t.t1, 0.0);
    }
    EXPECT_EQ(parts.body.loops.size(), 1u);
    EXPECT_EQ(parts.body.loops[0].kind, LoopKind::Outer);
    // Pairs keep the direction of travel, so the closing side is 3 to 0 and not 0 to 3.
    const VertexPairs expected{{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    EXPECT_EQ(parts.vertex_pairs, expected);
    EXPECT_EQ(parts.body.curves_complete, 1);
}

TEST(SolidBuilder, SharedSideTakesFirstCurveAndLaterFacesFillEarlierOnes) {
    SolidBuilder b(1e-6);
    // Three triangles share the side between (0, 0, 0) and (1, 0, 0). Each adds three trims, so
    // that side is trim 0, then 3, then 6. This first face names no curve for it.
    b.add_face(plane(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt, {}, std::nullopt, false);
    const std::uint64_t line = b.add_curve(Curve{Curve::Line{{1, 0, 0}, {0, 0, 0}}});
    const std::uint64_t other = b.add_curve(Curve{Curve::Line{{1, 0, 0}, {0, 0, 0}}});
    b.add_face(plane(), {{1, 0, 0}, {0, 0, 0}, {0, -1, 0}},
               CurveSlots{line, std::nullopt, std::nullopt}, {}, std::nullopt, false);
    b.add_face(plane(), {{0, 0, 0}, {1, 0, 0}, {0, -2, 0}},
               CurveSlots{other, std::nullopt, std::nullopt}, {}, std::nullopt, false);
    BuiltParts parts = std::move(b).into_parts();
    EXPECT_EQ(parts.body.trims[0].edge, parts.body.trims[3].edge);
    // The first face receives the curve that the second one brought, and the third face's own
    // curve gives way to the one already held by the edge.
    EXPECT_EQ(parts.body.trims[0].space_curve, line);
    EXPECT_EQ(parts.body.trims[6].space_curve, line);
}

TEST(SolidBuilder, CurveIndexPastTheListIsAFault) {
    SolidBuilder b(1e-6);
    EXPECT_THROW(b.add_face(plane(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                            CurveSlots{7, std::nullopt, std::nullopt}, {}, std::nullopt, false),
                 InternalFault);
    // Two corners come with a single curve slot here, so the two lists disagree in length.
    EXPECT_THROW(b.add_face(plane(), {{0, 0, 0}, {1, 0, 0}}, CurveSlots{std::nullopt}, {},
                            std::nullopt, false),
                 InternalFault);
}

TEST(SolidBuilder, ZeroToleranceWeldsNothing) {
    SolidBuilder b(0.0);
    b.add_polygon_face(plane(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    b.add_polygon_face(plane(), {{1, 0, 0}, {0, 0, 0}, {0, -1, 0}});
    BuiltParts parts = std::move(b).into_parts();
    // Even corners with equal coordinates stay apart at tolerance 0, so one geometric side gets
    // two edge keys. A tolerance of 1e-6 gives such a side one key, as in the shared side test.
    EXPECT_NE(parts.body.trims[0].edge, parts.body.trims[3].edge);
}

TEST(EdgeMerge, PairsThatDoNotMatchLeaveTheBody) {
    SolidBuilder b(1e-6);
    b.add_polygon_face(plane(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    BuiltParts parts = std::move(b).into_parts();
    // Pairs run parallel to the trims. Dropping the last leaves two pairs for three trims, and the
    // merge must then hand the body back as it was.
    VertexPairs fewer(parts.vertex_pairs.begin(), parts.vertex_pairs.end() - 1);
    const TrimmedBrep merged = merge_edges(parts.body, fewer);
    EXPECT_EQ(merged.trims.size(), 3u);
    EXPECT_EQ(merged.point_lists, parts.body.point_lists);
}

// A disc sampled in 24 sides on one circle, closed by a second face on the same circle.
TEST(EdgeMerge, SampledCircleBecomesTwoEdges) {
    SolidBuilder b(1e-6);
    const std::uint64_t circle =
        b.add_curve(Curve{Curve::Circle{1.0, 0.0, 2 * std::numbers::pi, Frame{}}});
    std::vector<Vec3> ring;
    for (int i = 0; i < 24; ++i) {
        const double a = i * 2 * std::numbers::pi / 24;
        ring.push_back({std::cos(a), std::sin(a), 0});
    }
    // The 24 sides name one circle, which allows them to be joined across the sampled corners. The
    // second face names no curve, yet its loop must also come down to two trims, since it runs
    // along the same edges.
    b.add_face(plane(), ring, CurveSlots(24, circle), {}, std::nullopt, false);
    std::vector<Vec3> back(ring.rbegin(), ring.rend());
    b.add_face(plane(), back, std::nullopt, {}, std::nullopt, true);
    const TrimmedBrep body = std::move(b).finish();
    ASSERT_EQ(body.loops[0].trims.size(), 2u);
    ASSERT_EQ(body.loops[1].trims.size(), 2u);
    EXPECT_EQ(body.marked_edges.size(), 2u);
    // Split at its smallest vertex and the one 12 places round.
    const auto& first = body.point_lists[*body.trims[body.loops[0].trims[0]].point_list];
    // Twelve sides need 13 points, both ends included. The first point comes from the cosine of 0
    // and is exact, while the far one comes from the cosine of pi and gets a tolerance.
    EXPECT_EQ(first.size(), 13u);
    EXPECT_EQ(first.front().x, 1.0);
    EXPECT_NEAR(first.back().x, -1.0, 1e-15);
}

// Two faces sharing a side that each gives in two pieces on one line: straight parameter lines
// merge into one trim per face, parameter lines at an angle do not.
TrimmedBrep split_side_body(double bend) {
    SolidBuilder b(1e-6);
    const std::uint64_t line = b.add_curve(Curve{Curve::Line{{0, 0, 0}, {2, 0, 0}}});
    // The side from x = 0 to x = 2 is broken at x = 1. With bend 0 the parameter points (0, 0),
    // (1, 0), (2, 0) lie in a row; with 0.5 the middle one moves to (1, 0.5), so the two parameter
    // lines meet at an angle although the space line stays straight.
    ParamLoop top{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}},
                  CurveSlots{line, line, std::nullopt, std::nullopt, std::nullopt},
                  {{0, 0}, {1, bend}, {2, 0}, {2, 1}, {0, 1}}};
    // This face runs along the shared side the other way, and its own parameter points stay in a
    // row whatever the bend.
    ParamLoop bottom{{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {2, -1, 0}},
                     CurveSlots{line, line, std::nullopt, std::nullopt, std::nullopt},
                     {{2, 0}, {1, 0}, {0, 0}, {0, -1}, {2, -1}}};
    b.face_with_curves_and_params(plane(), top, {}, false);
    b.face_with_curves_and_params(plane(), bottom, {}, false);
    return std::move(b).finish();
}

TEST(EdgeMerge, StraightParameterLinesJoinBentOnesDoNot) {
    const TrimmedBrep straight = split_side_body(0.0);
    // Five sides were given and two of them joined, which leaves four.
    ASSERT_EQ(straight.loops[0].trims.size(), 4u);
    const BrepTrim& joined = straight.trims[straight.loops[0].trims[0]];
    EXPECT_EQ(joined.t0, 0.0);
    EXPECT_EQ(joined.t1, 1.0);
    const auto& l = std::get<Curve::Line>(straight.pcurves[*joined.pcurve]->kind);
    EXPECT_EQ(l.start, (Vec3{0, 0, 0}));
    EXPECT_EQ(l.end, (Vec3{2, 0, 0}));
    // The middle corner stays in the point list, although the joined parameter line keeps just its
    // two ends.
    EXPECT_EQ(straight.point_lists[*joined.point_list].size(), 3u);
    EXPECT_EQ(split_side_body(0.5).loops[0].trims.size(), 5u);
}

TEST(Primitives, FaceCountsAndLoops) {
    const TrimmedBrep cuboid = *build_cuboid(2, 4, 6);
    EXPECT_EQ(cuboid.faces.size(), 6u);
    EXPECT_EQ(brep_manifold_counts(cuboid).edges, 12u);
    // A wedge with no width at the top has no top face, so it has five faces instead of six. A
    // width of 1e-13 is treated like 0.
    EXPECT_EQ(*build_wedge(2, 2, 1, 0).map([](auto b) { return b.faces.size(); }), 5u);
    EXPECT_EQ(*build_wedge(2, 2, 1, 1e-13).map([](auto b) { return b.faces.size(); }), 5u);
    EXPECT_EQ(*build_wedge(2, 2, 1, 1).map([](auto b) { return b.faces.size(); }), 6u);
    // Negative zero compares equal to zero, so it passes the check for a non-negative top.
    EXPECT_TRUE(build_wedge(2, 2, 1, -0.0).has_value());
    const TrimmedBrep cyl = *build_cylinder(1, 2);
    EXPECT_EQ(cyl.faces.size(), 3u);
    EXPECT_EQ(cyl.space_curves.size(), 3u);
    const TrimmedBrep cone = *build_cone(1, 2);
    EXPECT_EQ(cone.faces.size(), 2u);
    EXPECT_EQ(loop_points(cone, 0), 50u);
    const TrimmedBrep sphere = *build_sphere(1);
    EXPECT_EQ(sphere.faces.size(), 1u);
    EXPECT_EQ(loop_points(sphere, 0), 80u);
    const TrimmedBrep torus = *build_torus(2, 1);
    EXPECT_EQ(torus.faces.size(), 1u);
    EXPECT_EQ(loop_points(torus, 0), 96u);
    // The sphere and the torus have a single face that closes on itself, so their seams must pair
    // within that face and not count as open.
    for (const TrimmedBrep* b : {&cuboid, &cyl, &cone, &sphere, &torus}) {
        const ManifoldCounts m = brep_manifold_counts(*b);
        EXPECT_EQ(m.open_edges, 0u);
        EXPECT_EQ(m.multi_face_edges, 0u);
        EXPECT_EQ(find_leaked_edges(*b, 0.01), 0u);
        EXPECT_EQ(find_unpaired_edges(*b, 0.01), 0u);
    }
}

TEST(Primitives, RefusedDimensions) {
    struct Case {
        KernelResult<TrimmedBrep> result;
        std::string text;
    };
    const std::string area =
        "a primitive's own boundary has too little area to build a face from -- check its "
        "dimensions";
    const std::string tiny =
        "the solid is too small to build: its sides would fall below the welding tolerance of 1e-6";
    // Three kinds of refusal are covered: a bad argument, too little area, and sides below the
    // welding tolerance. A wedge top of 1e-7 is refused although 1e-13 builds, since it is too
    // wide to count as zero and too narrow to weld. A torus with equal radii is refused along with
    // one whose tube is the larger.
    const Case cases[] = {
        {build_cuboid(0, 1, 1), "cuboid: x must be positive and finite"},
        {build_cuboid(1, NAN, 1), "cuboid: y must be positive and finite"},
        {build_cuboid(1, 1, INFINITY), "cuboid: z must be positive and finite"},
        {build_cuboid(1e-20, 1e-20, 1), area},
        {build_cuboid(1e-7, 1, 1), tiny},
        {build_wedge(2, 2, 1, -1), "wedge: top_x must be non-negative and finite"},
        {build_wedge(0, 2, 1, 1), "wedge: x must be positive and finite"},
        {build_wedge(2, 2, 1, 1e-7), tiny},
        {build_torus(1, 1),
         "torus: minor must be less than major, or the tube self-intersects the main axis"},
        {build_torus(1, 2),
         "torus: minor must be less than major, or the tube self-intersects the main axis"},
        {build_sphere(-1), "sphere: r must be positive and finite"},
        {build_sphere(1e-7), tiny},
        {build_cylinder(1e-6, 1), tiny},
        {build_cone(1, 0), "cone: h must be positive and finite"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.text;
        EXPECT_EQ(kernel_error_display(c.result.error()), c.text);
    }
    // A small cube is accepted once its sides are ten times the welding tolerance.
    EXPECT_TRUE(build_cuboid(1e-5, 1e-5, 1e-5).has_value());
}

TEST(Transforms, RotationMirrorScale) {
    // The axis runs upwards through (1, 0, 0), and its direction need not have length 1. The point
    // at (2, 0, 0) is offset by (1, 0) from it; a quarter turn makes that (0, 1), which lands on
    // (1, 1, 0).
    const Transform t = *rotation_about_axis({{1, 0, 0}, {0, 0, 5}}, std::numbers::pi / 2);
    const Vec3 p = transform_point(t, {2, 0, 0});
    EXPECT_NEAR(p.x, 1, 1e-15);
    EXPECT_NEAR(p.y, 1, 1e-15);
    // A direction this short is refused as an axis.
    EXPECT_FALSE(rotation_about_axis({{0, 0, 0}, {0, 0, 1e-31}}, 1).has_value());
    const TrimmedBrep box = *build_cuboid(1, 2, 3);
    Frame mirror;
    mirror.origin = {0, 0, 1};
    const TrimmedBrep m = *mirror_solid(box, mirror);
    EXPECT_EQ(find_unpaired_edges(m, 0.01), 0u);
    EXPECT_NEAR(face_centroid(m, 1)->z, 0.5, 1e-12);  // top face at z 1.5 goes to 0.5
    // The mirrored box spans z from 0.5 to 3.5, so the former top now lies at the bottom and its
    // outward normal must point down. Face numbers survive the mirroring.
    EXPECT_NEAR(face_normal_at_centroid(m, 1)->z, -1, 1e-12);
    const TrimmedBrep big = *scale_solid(box, 2);
    // Scaling is about the origin, so the top moves from z = 1.5 to 3.
    EXPECT_NEAR(face_centroid(big, 1)->z, 3, 1e-12);
    for (const double f : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(kernel_error_display(scale_solid(box, f).error()),
                  "the factor must be positive and finite");
    }
    Frame sheared;
    // The y axis now has a component of 0.1 along x, so the frame is no longer at right angles and
    // cannot place a solid rigidly.
    sheared.y_axis = {0.1, 1, 0};
    EXPECT_FALSE(place_solid(box, sheared).has_value());
}

TEST(Workplane, CuboidQueries) {
    const TrimmedBrep box = *build_cuboid(2, 4, 6);
    const Frame top = **face_frame_at_centroid(box, 1);
    // The cuboid is centred on the origin, so a height of 6 puts the top at z = 3.
    EXPECT_EQ(top.origin, (Vec3{0, 0, 3}));
    EXPECT_EQ(top.x_axis, (Vec3{1, 0, 0}));
    const Frame right = **face_frame_at_centroid(box, 5);
    // For the face towards +x, the two axes must give the outward normal by their cross product: y
    // × z = x.
    EXPECT_EQ(right.x_axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(right.y_axis, (Vec3{0, 0, 1}));
    const FaceRef ref = *face_reference(box, 1);
    // The size equals the diagonal of the 2 by 4 top, the square root of 20, about 4.472.
    EXPECT_NEAR(ref.size, 2 * std::sqrt(5.0), 1e-12);
    const TrimmedBrep moved = *translate_solid(box, {0.5, 0, 0});
    // The slide keeps the top in its own plane, so the face is found again although its centroid
    // has moved by 0.5.
    EXPECT_EQ(find_face_by_reference(moved, ref, std::nullopt, 1e-6), 1u);
    using K = FaceSelector::Kind;
    // Axis 2 is z. The direction given to the Normal selector need not have length 1, and index 6
    // is one past the last of the six faces.
    EXPECT_EQ(select_extreme_face(box, {K::Max, 2, {}, 0}), 1u);
    EXPECT_EQ(select_extreme_face(box, {K::Min, 2, {}, 0}), 0u);
    EXPECT_EQ(select_extreme_face(box, {K::Normal, 0, {0, 0, -2}, 0}), 0u);
    EXPECT_FALSE(select_extreme_face(box, {K::Index, 0, {}, 6}));
    Frame a;
    Frame b;
    b.origin = {0, 0, 2};
    b.z_axis = {0, 0, -1};
    // The frames face each other at z = 0 and z = 2, so the plane halfway lies at z = 1.
    const Frame mid = *midplane_of_frames(a, b);
    EXPECT_EQ(mid.origin, (Vec3{0, 0, 1}));
    Frame px;
    px.z_axis = {1, 0, 0};
    Frame py;
    py.z_axis = {0, 1, 0};
    // The planes x = 0 and y = 0 cross along the z axis. The result takes that common line as its
    // x axis, and its normal lies at 45 degrees between theirs.
    const Frame m2 = *midplane_of_frames(px, py);
    EXPECT_NEAR(m2.z_axis.x, std::sqrt(0.5), 1e-15);
    EXPECT_EQ(m2.x_axis, (Vec3{0, 0, 1}));
}

TEST(SolidAppend, SecondCuboidIsItsOwnLump) {
    TrimmedBrep a = *build_cuboid(1, 1, 1);
    const std::uint64_t loops = a.loops.size();
    std::uint64_t top_key = 0;
    // The highest edge key is recorded before appending, because the body is changed in place.
    // Appended keys must lie above it: a key used in both solids would tie their edges together.
    for (const BrepTrim& t : a.trims) top_key = std::max(top_key, *t.edge);
    append_solid(a, *build_cuboid(1, 1, 1));
    EXPECT_EQ(a.faces.size(), 12u);
    // Face 6 is the first appended one, and its loop index must have been shifted by the loops
    // already present.
    EXPECT_EQ(a.faces[6].loops[0], loops);
    for (std::size_t i = a.trims.size() / 2; i < a.trims.size(); ++i)
        EXPECT_GT(*a.trims[i].edge, top_key);
    TrimmedBrep huge = trimmed_brep_new();
    // This trim holds the largest 64-bit edge key, which leaves no room above it for new keys. The
    // append must raise a fault instead of wrapping round to small keys.
    huge.trims.push_back(
        BrepTrim{std::nullopt, std::nullopt, std::uint64_t{0} - 1, std::nullopt, 0, 0, 0});
    EXPECT_THROW(append_solid(huge, *build_cuboid(1, 1, 1)), InternalFault);
}

}  // namespace
}  // namespace quillmont::anvilcrest
