/*
 * Checks that adjoining faces on one surface are joined into a single face, and that shapes which
 * cannot be joined are left as they were. The bodies come mostly from polygons fed to a
 * SolidBuilder, then go to merge_flush_groups, which gives back an empty result when it changes
 * nothing; merge_flush gives back a body in that case too. The early tests take the decisions
 * behind a merge one at a time: what geometry a surface has, whether two geometries agree, whether
 * two outlines touch. The later ones run whole bodies and count faces, outline points and open
 * edges. Several expectations rely on faces keeping the order in which they were added.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

constexpr double kFlushPi = std::numbers::pi;

// The six sides of an axis box from lo to hi, counter-clockwise seen from outside; `skip` names
// a side to leave out (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z).
std::vector<std::vector<Vec3>> box_sides(Vec3 lo, Vec3 hi, int skip = -1) {
    const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    // The order of these rows is what gives `skip` its meaning, so reordering them would make
    // callers leave out the wrong side. Winding matters as well: two sides that share an edge run
    // along it in opposite directions.
    std::vector<std::vector<Vec3>> all{
        {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},
        {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},
        {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
    };
    // Erasing moves the later sides down by one: with skip 1, index 1 of the result is the -y
    // side.
    if (skip >= 0) all.erase(all.begin() + skip);
    return all;
}

// Two boxes 2 x 1 x 1 end to end along x, without the two sides where they meet: ten faces.
TrimmedBrep joined_boxes(bool line_edges, double scale = 1.0) {
    // The tolerance grows with the body, so a scale of 1000 gives 1e-3 instead of 1e-6.
    SolidBuilder b(1e-6 * scale);
    // This box supplies faces 0 to 4 and the next one faces 5 to 9. Tests index into the body by
    // these positions.
    for (auto side : box_sides(Vec3{0, 0, 0} * scale, Vec3{2, 1, 1} * scale, 1)) {
        EXPECT_TRUE(add_planar_face(b, side, line_edges));
    }
    // Leaving out -x here and +x above opens both boxes at x = 2, so the sides around the joint
    // meet each other edge to edge and the body stays closed.
    for (auto side : box_sides(Vec3{2, 0, 0} * scale, Vec3{4, 1, 1} * scale, 0)) {
        EXPECT_TRUE(add_planar_face(b, side, line_edges));
    }
    return std::move(b).finish();
}

// Gives 0 when the body has no outlines, so that failure shows up as a wrong count in the caller.
// `face` must be a valid index and the face must have a loop, as neither is checked here.
std::size_t outer_points(const TrimmedBrep& body, std::size_t face) {
    auto outlines = face_outlines(body);
    return outlines ? (*outlines)[face].loops[0].points.size() : 0;
}

TEST(FaceShapes, GeomOfEachKindAndDegenerateCone) {
    Frame f;
    f.origin = {1, 2, 3};
    // The reversed flag turns the plane's normal from +z to -z. The offset is normal times origin,
    // here -1 * 3 = -3, so it changes sign together with the normal.
    const FaceGeom plane = surface_face_geom(Surface{Surface::Plane{f}}, true);
    ASSERT_EQ(face_geom_code(plane), 0);
    EXPECT_EQ(std::get<FaceGeom::Plane>(plane.kind).normal.z, -1.0);
    EXPECT_EQ(std::get<FaceGeom::Plane>(plane.kind).offset, -3.0);

    // r0 2 at the origin, half-angle 45 degrees: the apex lies 2 below the origin.
    const FaceGeom cone = surface_face_geom(Surface{Surface::Cone{f, 2.0, kFlushPi / 4}}, false);
    // The radius shrinks by tan 45 = 1 per unit going down, so from radius 2 at z = 3 it reaches
    // zero at z = 3 - 2 = 1.
    ASSERT_EQ(face_geom_code(cone), 2);
    EXPECT_NEAR(std::get<FaceGeom::Cone>(cone.kind).apex.z, 1.0, 1e-12);
    EXPECT_NEAR(std::get<FaceGeom::Cone>(cone.kind).slope, 1.0, 1e-12);
    // With a negative half-angle the radius shrinks upwards and the apex lies at z = 3 + 2 = 5.
    // The axis is turned round to -z, so it still points from the apex towards the widening side.
    const FaceGeom narrowing =
        surface_face_geom(Surface{Surface::Cone{f, 2.0, -kFlushPi / 4}}, false);
    EXPECT_EQ(std::get<FaceGeom::Cone>(narrowing.kind).axis.z, -1.0);
    EXPECT_NEAR(std::get<FaceGeom::Cone>(narrowing.kind).apex.z, 5.0, 1e-12);

    // A half-angle of zero has no apex, since the radius does not change along the axis. Code 255
    // stands for a surface without a usable geometry.
    EXPECT_EQ(face_geom_code(surface_face_geom(Surface{Surface::Cone{f, 2.0, 0.0}}, false)), 255);
    EXPECT_EQ(face_geom_code(surface_face_geom(Surface{Surface::Torus{f, 3.0, 1.0}}, false)), 4);
    // A line swept along z is flat in space, yet it still gets 255: the surface's kind decides,
    // not its shape.
    Surface::Extrusion extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 1}};
    EXPECT_EQ(face_geom_code(surface_face_geom(Surface{extrusion}, false)), 255);
}

TEST(FaceShapes, SameFaceGeometryTable) {
    Frame up;
    Frame down;
    down.z_axis = {0, 0, -1};
    Frame shifted;
    shifted.origin = {5, 0, 0};
    // The 0.1 shift is across the z axis, far above the 1e-6 tolerance used below, so it gives a
    // different cylinder.
    Frame beside;
    beside.origin = {0, 0.1, 0};
    auto geom = [](Surface s, bool reversed) { return surface_face_geom(s, reversed); };
    struct Case {
        const char* what;
        FaceGeom a;
        FaceGeom b;
        bool flush;
    };
    // A plane is compared by its final normal and offset: moving the origin by 5 within the plane
    // changes neither, and a downward frame that is also reversed points up again. A cylinder is
    // the same whichever way its axis points, but a cone is not: radius 1 with half-angle 0.5 puts
    // the apex about 1.83 below the origin for `up` and the same distance above it for `down`.
    const Case cases[] = {
        {"coplanar", geom({Surface::Plane{up}}, false), geom({Surface::Plane{shifted}}, false),
         true},
        {"coplanar, opposite normals", geom({Surface::Plane{up}}, false),
         geom({Surface::Plane{shifted}}, true), false},
        {"plane flipped twice", geom({Surface::Plane{up}}, false),
         geom({Surface::Plane{down}}, true), true},
        {"cylinder axes opposite, same reversed", geom({Surface::Cylinder{up, 2.0}}, false),
         geom({Surface::Cylinder{down, 2.0}}, false), true},
        {"cylinder reversed differs", geom({Surface::Cylinder{up, 2.0}}, false),
         geom({Surface::Cylinder{up, 2.0}}, true), false},
        {"cylinder axis moved sideways", geom({Surface::Cylinder{up, 2.0}}, false),
         geom({Surface::Cylinder{beside, 2.0}}, false), false},
        {"cylinder radius", geom({Surface::Cylinder{up, 2.0}}, false),
         geom({Surface::Cylinder{up, 2.1}}, false), false},
        {"cone axes opposite", geom({Surface::Cone{up, 1.0, 0.5}}, false),
         geom({Surface::Cone{down, 1.0, 0.5}}, false), false},
        {"sphere", geom({Surface::Sphere{up, 2.0}}, false), geom({Surface::Sphere{up, 2.0}}, false),
         true},
        {"torus minor radius", geom({Surface::Torus{up, 3.0, 1.0}}, false),
         geom({Surface::Torus{up, 3.0, 1.2}}, false), false},
        {"kinds differ", geom({Surface::Sphere{up, 2.0}}, false),
         geom({Surface::Cylinder{up, 2.0}}, false), false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_face_geometry(c.a, c.b, 1e-6), c.flush) << c.what;
}

TEST(FaceShapes, FacesTouchOnlyAlongAnOpposedStretch) {
    // The edges are given as missing curves, so the answers below have to come from the points
    // alone.
    auto loop = [](std::vector<Vec3> p) {
        return std::vector<OutlineLoop>{
            OutlineLoop{p, std::vector<EdgeCurve>(p.size(), EdgeCurve{EdgeCurve::Missing{}})}};
    };
    const auto a = loop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The shared stretch is often the closing edge, from the last point back to the first. Here it
    // runs from (1, 1) to (1, 0), against the side of `a` that goes from (1, 0) to (1, 1).
    EXPECT_TRUE(faces_touch(a, loop({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}), 1e-9));
    // Part of a side, run against it.
    EXPECT_TRUE(faces_touch(a, loop({{1, 0.2, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0.5, 0}}), 1e-9));
    // Corner only, and a stretch no longer than the tolerance.
    EXPECT_FALSE(faces_touch(a, loop({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}}), 1e-9));
    // The overlap is 1e-10 long, a tenth of the tolerance.
    EXPECT_FALSE(faces_touch(a, loop({{1, 1 - 1e-10, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}}), 1e-9));
    // Running the same way along the side is not a shared stretch of two faces.
    EXPECT_FALSE(faces_touch(a, loop({{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}), 1e-9));
}

TEST(FaceShapes, OutlinesNoneWhenAFaceHasNoLoop) {
    TrimmedBrep box = *build_cuboid(1, 1, 1);
    auto outlines = face_outlines(box);
    ASSERT_TRUE(outlines);
    ASSERT_EQ(outlines->size(), 6u);
    EXPECT_EQ((*outlines)[0].loops[0].points.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<EdgeCurve::Existing>((*outlines)[0].loops[0].edges[0].kind));
    // One face without a loop is enough to withhold the outlines of the whole body. merge_flush
    // then falls back to a copy that keeps the empty face in its place.
    box.faces[2].loops.clear();
    EXPECT_FALSE(face_outlines(box));
    const TrimmedBrep copy = merge_flush(box);
    EXPECT_EQ(copy.faces.size(), 6u);
    EXPECT_TRUE(copy.faces[2].loops.empty());
}

TEST(FlushMerge, BoxHasNothingToMerge) {
    const TrimmedBrep box = *build_cuboid(2, 3, 4);
    // No two sides of a cuboid lie in the same plane with the same normal, so there is no group to
    // form.
    EXPECT_FALSE(merge_flush_groups(box));
    const TrimmedBrep copy = merge_flush(box);
    EXPECT_EQ(copy.faces.size(), box.faces.size());
    EXPECT_EQ(copy.trims.size(), box.trims.size());
    EXPECT_EQ(copy.space_curves.size(), box.space_curves.size());
}

TEST(FlushMerge, JoinedBoxesBecomeOneBox) {
    const TrimmedBrep joined = joined_boxes(true);
    ASSERT_EQ(joined.faces.size(), 10u);
    auto merged = merge_flush_groups(joined);
    ASSERT_TRUE(merged);
    // The four long sides each come as two halves and become one face apiece, and the two ends
    // stay: 4 + 2 = 6. The counts of 12 edges and 8 vertices also show that the joint's vertices
    // at x = 2 are gone.
    EXPECT_EQ(merged->faces.size(), 6u);
    EXPECT_NEAR(body_volume(*merged), 4.0, 1e-9);
    const ManifoldCounts counts = brep_manifold_counts(*merged);
    EXPECT_EQ(counts.open_edges, 0u);
    EXPECT_EQ(counts.edges, 12u);
    EXPECT_EQ(counts.vertices, 8u);
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(outer_points(*merged, f), 4u) << f;
    // The long sides are fresh lines from end to end.
    for (const Curve& c : merged->space_curves) {
        // A length of 2 would be a half-side's old line left behind, so this loop also catches
        // curves that no longer belong to the merged body.
        const auto* line = std::get_if<Curve::Line>(&c.kind);
        ASSERT_NE(line, nullptr);
        const double len = distance(line->start, line->end);
        EXPECT_TRUE(len == 1.0 || len == 4.0) << len;
    }
    // Merged faces stand where their lowest member stood: the box's first side (-x) first.
    EXPECT_EQ(face_geom_code(face_geom(*merged, 0)), 0);
    EXPECT_EQ(std::get<FaceGeom::Plane>(face_geom(*merged, 0).kind).normal.x, -1.0);
}

TEST(FlushMerge, SidesWithoutCurvesMergeButKeepTheirJointVertices) {
    auto merged = merge_flush_groups(joined_boxes(false));
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->faces.size(), 6u);
    std::size_t six = 0;
    // Without line curves the joint points are not dropped, so each merged long side has its 4
    // corners plus 2 points at x = 2. The ends keep 4 points, which leaves exactly four faces with
    // six.
    for (std::size_t f = 0; f < 6; ++f) six += outer_points(*merged, f) == 6 ? 1 : 0;
    EXPECT_EQ(six, 4u);
    EXPECT_EQ(brep_manifold_counts(*merged).open_edges, 0u);
}

TEST(FlushMerge, ThreeFacesInARowAndALoneCoplanarFace) {
    SolidBuilder b(1e-6);
    // The squares cover x from 0 to 3. The middle one touches both others, so the group has to
    // grow from neighbour to neighbour instead of pairing faces once.
    for (double x : {0.0, 1.0, 2.0}) {
        b.add_polygon_face(Surface{Surface::Plane{Frame{}}},
                           {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
    }
    // Lies in the same plane but starts at x = 5, so it shares no edge with the row and must
    // remain a face of its own.
    b.add_polygon_face(Surface{Surface::Plane{Frame{}}},
                       {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}});
    auto merged = merge_flush_groups(std::move(b).finish());
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->faces.size(), 2u);
    EXPECT_EQ(outer_points(*merged, 0), 4u);
    auto outlines = face_outlines(*merged);
    EXPECT_EQ((*outlines)[1].loops[0].points[0].x, 5.0);
}

TEST(FlushMerge, TwoRegionsThroughOneVertexStayApart) {
    SolidBuilder b(1e-6);
    const Surface plane{Surface::Plane{Frame{}}};
    b.add_polygon_face(plane, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    b.add_polygon_face(plane, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
    b.add_polygon_face(plane, {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}});
    b.add_polygon_face(plane, {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}});
    // Four squares join into one 2 x 2 face: the joints cancel, the midpoints drop.
    auto merged = merge_flush_groups(std::move(b).finish());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->faces.size(), 1u);
    EXPECT_EQ(outer_points(*merged, 0), 4u);

    // Two cells meeting at the corner (1, 1), joined the long way round, with the cell below
    // that corner missing: the merged boundary passes (1, 1) twice, so the group stays apart.
    SolidBuilder c(1e-6);
    // Each cell in this list shares an edge with the one before it, which makes all seven one
    // connected group. The first cell ends at (1, 1) and the last begins there, and they meet
    // nowhere else.
    for (auto [x, y] : {std::pair{0, 0}, {0, -1}, {1, -1}, {2, -1}, {2, 0}, {2, 1}, {1, 1}}) {
        const double x0 = x, y0 = y;
        c.add_polygon_face(plane,
                           {{x0, y0, 0}, {x0 + 1, y0, 0}, {x0 + 1, y0 + 1, 0}, {x0, y0 + 1, 0}});
    }
    EXPECT_FALSE(merge_flush_groups(std::move(c).finish()));
}

TEST(FlushMerge, LongStraightRunsDropEveryInnerVertex) {
    // One face whose lower side comes as 2000 lines in a row: every vertex inside it goes, one
    // round each, without a round costing a scan of every candidate for every point.
    SolidBuilder b(1e-6);
    std::vector<Vec3> loop;
    const int n = 2000;
    // Running up to and including n puts both corners, x = 0 and x = 10, in the list. The loop has
    // 2003 points in all, of which 1999 must go.
    for (int i = 0; i <= n; ++i) loop.push_back({10.0 * i / n, 0, 0});
    loop.push_back({10, 1, 0});
    loop.push_back({0, 1, 0});
    b.add_polygon_face(Surface{Surface::Plane{Frame{}}}, loop);
    auto merged = merge_flush_groups(std::move(b).into_parts().body);
    // There is just one face, so no faces are joined; dropping vertices alone is enough for a
    // result to be returned.
    ASSERT_TRUE(merged);
    EXPECT_EQ(outer_points(*merged, 0), 4u);
}

TEST(FlushMerge, HoleOutsideTheBoundaryLeavesThePlaneGroup) {
    // Two faces that share an edge, one of which carries a "hole" lying outside the merged
    // boundary: the group stays unmerged.
    SolidBuilder b(1e-6);
    const Surface plane{Surface::Plane{Frame{}}};
    // The hole runs clockwise, opposite to the outer loop, so its position is what makes it
    // unusual and not its direction.
    b.add_face(plane, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, std::nullopt,
               {{{5, 5, 0}, {5, 6, 0}, {6, 6, 0}, {6, 5, 0}}}, std::nullopt, false);
    b.add_face(plane, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, std::nullopt, {}, std::nullopt,
               false);
    EXPECT_FALSE(merge_flush_groups(std::move(b).finish()));
}

// A cylinder band r 1 from z 0 to 1 cut lengthwise into two halves of `per_half` sides each.
TrimmedBrep split_band(const Surface& surface, int per_half) {
    SolidBuilder b(1e-6);
    auto at = [](double a, double z) { return Vec3{std::cos(a), std::sin(a), z}; };
    for (int half = 0; half < 2; ++half) {
        std::vector<Vec3> loop;
        const double a0 = half * kFlushPi;
        // Goes along the bottom and back along the top, so each half is one closed loop of 2 *
        // (per_half + 1) points. The halves share the upright edges at angle 0 and at pi, which
        // they run in opposite directions. The second half ends at 2 pi, where rounding leaves its
        // points a hair away from those at angle 0, well within the 1e-6 tolerance.
        for (int k = 0; k <= per_half; ++k) loop.push_back(at(a0 + k * kFlushPi / per_half, 0));
        for (int k = per_half; k >= 0; --k) loop.push_back(at(a0 + k * kFlushPi / per_half, 1));
        b.add_face(surface, loop, std::nullopt, {}, std::nullopt, false);
    }
    return std::move(b).finish();
}

TEST(FlushMerge, CylinderHalvesJoinAcrossASeam) {
    const TrimmedBrep band = split_band(Surface{Surface::Cylinder{Frame{}, 1.0}}, 8);
    auto merged = merge_flush_groups(band);
    ASSERT_TRUE(merged);
    // Once both upright edges cancel, two separate rings remain, and neither encloses the band by
    // itself. The seam runs up and back between them, turning them into a single loop.
    ASSERT_EQ(merged->faces.size(), 1u);
    auto outlines = face_outlines(*merged);
    ASSERT_TRUE(outlines);
    ASSERT_EQ((*outlines)[0].loops.size(), 1u);
    // Both rings of 16 points, each closed again, joined by the seam.
    const OutlineLoop& loop = (*outlines)[0].loops[0];
    EXPECT_EQ(loop.points.size(), 34u);

    // On a sphere the same two rings are refused.
    EXPECT_FALSE(merge_flush_groups(split_band(Surface{Surface::Sphere{Frame{}, 1.0}}, 8)));
}

TEST(FlushMerge, RingHelpers) {
    const Frame f;
    std::vector<Vec3> ring;
    for (int k = 0; k < 8; ++k)
        ring.push_back({std::cos(k * kFlushPi / 4), std::sin(k * kFlushPi / 4), 0});
    const auto [once, sum] = winds_once_around_axis(f, ring);
    EXPECT_TRUE(once);
    EXPECT_NEAR(sum, 2 * kFlushPi, 1e-12);
    std::vector<Vec3> back = ring;
    // The angles now go 45, 135, 90, 180 degrees. The steps still add up to a full turn, but one
    // of them goes backwards, so the total alone does not decide the answer.
    std::swap(back[2], back[3]);
    EXPECT_FALSE(winds_once_around_axis(f, back).first);
    EXPECT_FALSE(winds_once_around_axis(f, {}).first);

    OutlineLoop loop{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                     {EdgeCurve{EdgeCurve::Existing{7}}, EdgeCurve{EdgeCurve::Missing{}},
                      EdgeCurve{EdgeCurve::Existing{9}}}};
    // Starting at index 1 gives points 1, 2, 0 and then 1 again. The edges move with their points,
    // so index 1 holds curve 9, and the repeated last point gets a fresh straight edge.
    const OutlineLoop from = closed_loop_from(loop, 1);
    ASSERT_EQ(from.points.size(), 4u);
    EXPECT_EQ(from.points[0].x, 1.0);
    EXPECT_EQ(from.points[3].x, 1.0);
    EXPECT_EQ(std::get<EdgeCurve::Existing>(from.edges[1].kind).index, 9u);
    EXPECT_TRUE(std::holds_alternative<EdgeCurve::Straight>(from.edges[3].kind));

    // Two rings running the same way cannot be joined.
    OutlineLoop a{ring, std::vector<EdgeCurve>(8, EdgeCurve{EdgeCurve::Missing{}})};
    OutlineLoop b = a;
    for (Vec3& p : b.points) p.z = 1;
    EXPECT_FALSE(join_ring_loops(f, a, b, 1e-9));
    // Only the points are reversed. That is enough here because all the edges are alike; with real
    // curves the edges would have to be reordered too.
    std::reverse(b.points.begin(), b.points.end());
    auto joined = join_ring_loops(f, a, b, 1e-9);
    ASSERT_TRUE(joined);
    // Each ring of 8 repeats its starting point, so the loop has 2 * (8 + 1) = 18 points.
    EXPECT_EQ(joined->points.size(), 18u);
}

TEST(FlushMerge, HemispheresCancelEveryEdge) {
    SolidBuilder b(1e-6);
    const Surface sphere{Surface::Sphere{Frame{}, 1.0}};
    std::vector<Vec3> equator;
    for (int k = 0; k < 12; ++k) {
        equator.push_back({std::cos(k * kFlushPi / 6), std::sin(k * kFlushPi / 6), 0});
    }
    b.add_face(sphere, equator, std::nullopt, {}, std::nullopt, false);
    // The second half runs the same equator the other way, so all 12 edges cancel and no boundary
    // is left to build a face from. The body is therefore left unmerged.
    std::reverse(equator.begin(), equator.end());
    b.add_face(sphere, equator, std::nullopt, {}, std::nullopt, false);
    EXPECT_FALSE(merge_flush_groups(std::move(b).finish()));
}

TEST(FlushMerge, RebuildWeldsLargeModelsAtTheirOwnScale) {
    // Joined boxes a thousand units across whose joint points were rounded apart by 1e-4: an
    // absolute 1e-6 weld would leave the joint's edges open.
    const TrimmedBrep body = joined_boxes(true, 1000.0);
    auto outlines = face_outlines(body);
    ASSERT_TRUE(outlines);
    // Faces from 5 onwards belong to the second box, so only its side of the joint moves. The 1e-4
    // shift is a hundred times 1e-6 but a tenth of the 1e-3 tolerance this body was built with.
    for (std::size_t f = 5; f < outlines->size(); ++f) {
        for (OutlineLoop& l : (*outlines)[f].loops) {
            for (Vec3& p : l.points) {
                // The exact comparison works because 2 * 1000 has no rounding error.
                if (p.x == 2000.0) p.x += 1e-4;
            }
        }
    }
    const TrimmedBrep rebuilt = rebuild_from_outlines(body, *outlines);
    // Rebuilding alone joins no faces, so all ten remain; only the vertices along the joint are
    // brought together again.
    EXPECT_EQ(rebuilt.faces.size(), 10u);
    EXPECT_EQ(brep_manifold_counts(rebuilt).open_edges, 0u);
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
