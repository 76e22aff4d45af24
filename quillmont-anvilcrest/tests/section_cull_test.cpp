/*
 * Checks the geometry helpers behind solid sections on small hand-computed cases: when two round
 * surfaces coincide, when a patch is a plane, and which plane cuts have a direct formula. The
 * later tests build real bodies, pass pairs of them to intersect_solids through section(), and
 * inspect the overlap regions that come back. The boundary edge test damages a body's trims after
 * building it, so the order of its steps matters. The builders near the top supply the frames,
 * surfaces and unwrapped bodies.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/shared_surfaces.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/section/face_pair_cull.hpp"
#include "quillmont-anvilcrest/section/section_curves.hpp"
#include "quillmont-anvilcrest/section/solid_section.hpp"

namespace quillmont::anvilcrest {
namespace section_cull_test {

// Builds a right-handed frame about z. The helper axis changes from x to y once z leans to within
// |x| >= 0.9, because the cross product of near-parallel vectors is too short to normalize well.
// For z = (1, 0, 0) this gives x = (0, 0, -1) and y = (0, 1, 0).
Frame frame_at(Vec3 origin, Vec3 z) {
    const Vec3 zz = normalize_or(z);
    const Vec3 x =
        normalize_or(std::fabs(zz.x) < 0.9 ? cross({1, 0, 0}, zz) : cross({0, 1, 0}, zz));
    return Frame{origin, x, cross(zz, x), zz};
}

Surface cylinder(Vec3 o, Vec3 z, double r) {
    return {Surface::Cylinder{frame_at(o, z), r}};
}

TEST(SameRoundSurface, CoincidenceWithinTheTolerance) {
    const double tol = 1e-3;
    struct Row {
        Surface a, b;
        bool same;
    };
    // Position along the axis and its sign do not matter for a cylinder, so the first pair is
    // equal. The fourth is tilted by about 0.001 rad and must differ although tol is 1e-3: an
    // offset that small passes, a tilt does not. The equal cones are one cone described from two
    // heights, the radius growing by tan(0.3) over one unit. Equal planes give false, as they are
    // not round.
    const Row rows[] = {
        {cylinder({0, 0, 0}, {0, 0, 1}, 2), cylinder({0, 0, 5}, {0, 0, -1}, 2), true},
        {cylinder({0, 0, 0}, {0, 0, 1}, 2), cylinder({0, 0, 0}, {0, 0, 1}, 2.01), false},
        {cylinder({0, 0, 0}, {0, 0, 1}, 2), cylinder({0.0005, 0, 0}, {0, 0, 1}, 2), true},
        {cylinder({0, 0, 0}, {0, 0, 1}, 2), cylinder({0, 0, 0}, {0, 0.001, 1}, 2), false},
        {{Surface::Sphere{frame_at({1, 1, 1}, {0, 0, 1}), 3}},
         {Surface::Sphere{frame_at({1, 1, 1.0002}, {1, 0, 0}), 3}},
         true},
        {{Surface::Cone{frame_at({0, 0, 0}, {0, 0, 1}), 1, 0.3}},
         {Surface::Cone{frame_at({0, 0, 1}, {0, 0, 1}), 1 + std::tan(0.3), 0.3}},
         true},
        {{Surface::Cone{frame_at({0, 0, 0}, {0, 0, 1}), 1, 0.3}},
         {Surface::Cone{frame_at({0, 0, 0}, {0, 0, 1}), 1, 0.31}},
         false},
        {{Surface::Plane{Frame{}}}, {Surface::Plane{Frame{}}}, false},
        {cylinder({0, 0, 0}, {0, 0, 1}, 1), {Surface::Sphere{Frame{}, 1}}, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(boolean::same_round_surface(rows[i].a, rows[i].b, tol), rows[i].same) << i;
    }
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<Vec3> q = {{0, 0, 0}, {1, 0.5, 0}};
    // The second points are 0.5 apart, so a bound of 0.1 is exceeded, while a gap equal to the
    // bound is not a difference. The extra point in p does not count as one either.
    EXPECT_TRUE(poles_differ(p, q, 0, 0.1));
    EXPECT_FALSE(poles_differ(p, q, 0, 0.5));
}

// The counts stay at 2 by 2 whatever is passed in, so a list of another length makes a patch whose
// counts and poles disagree.
Surface patch(std::vector<Vec3> poles) {
    NurbsSurface s;
    s.degree_u = s.degree_v = 1;
    s.count_u = s.count_v = 2;
    s.poles = std::move(poles);
    // Sized from s.poles, since the parameter has been moved from by now.
    s.weights.assign(s.poles.size(), 1.0);
    s.knots_u = s.knots_v = {0, 0, 1, 1};
    return {Surface::Nurbs{s}};
}

TEST(FlatPatches, OnlyFlatBilinearPatchesArePlanes) {
    // The fourth corner is 1e-10 off the plane, which still counts as flat. The frame starts at
    // the first pole and its x axis points to the second.
    const auto flat =
        plane_of_flat_patch(patch({{1, 1, 1}, {3, 1, 1}, {1, 2, 1}, {3, 2, 1 + 1e-10}}));
    ASSERT_TRUE(flat);
    const Frame& f = std::get<Surface::Plane>(flat->kind).frame;
    EXPECT_EQ(f.origin.x, 1.0);
    EXPECT_NEAR(f.x_axis.x, 1.0, 1e-15);
    EXPECT_NEAR(std::fabs(f.z_axis.z), 1.0, 1e-15);
    EXPECT_FALSE(plane_of_flat_patch(patch({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.1}})));
    // All four poles lie in z = 0, but the first three are on one line, so the edges leaving the
    // first pole span no plane.
    EXPECT_FALSE(plane_of_flat_patch(patch({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}})));
    Surface six = patch({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}});
    EXPECT_FALSE(plane_of_flat_patch(six));
    EXPECT_FALSE(plane_of_flat_patch(cylinder({0, 0, 0}, {0, 0, 1}, 1)));
}

TEST(DirectSections, PlaneWithCylinderAndCone) {
    const Surface::Cylinder cyl{Frame{}, 2.0};
    const auto plane = [](double tilt) {
        return frame_at({0, 0, 1}, {0, std::sin(tilt), std::cos(tilt)});
    };
    // The normal leans 60 degrees from the axis, so the long half-axis is r / cos(60°) = 2 / 0.5 =
    // 4 and the short one stays r = 2. The centre is where the axis meets the plane.
    const auto e = plane_cylinder_ellipse(plane(std::numbers::pi / 3), cyl);
    ASSERT_TRUE(e);
    const auto& ell = std::get<Curve::Ellipse>(e->kind);
    EXPECT_NEAR(ell.a, 4.0, 1e-12);
    EXPECT_NEAR(ell.b, 2.0, 1e-12);
    EXPECT_NEAR(distance(ell.frame.origin, {0, 0, 1}), 0.0, 1e-12);
    // No ellipse is returned at either extreme: a level plane cuts a circle, and one parallel to
    // the axis cuts straight lines or nothing.
    EXPECT_FALSE(plane_cylinder_ellipse(plane(0.0), cyl));
    EXPECT_FALSE(plane_cylinder_ellipse(plane(std::numbers::pi / 2), cyl));

    // A cone of half-angle 0.4 with its apex at the origin.
    const Surface::Cone cone{Frame{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, std::tan(0.4), 0.4};
    const auto through = [](double tilt) {
        return frame_at({0, 0, 0}, {0, std::sin(tilt), std::cos(tilt)});
    };
    EXPECT_EQ(plane_cone_lines(through(std::numbers::pi / 2), cone, 10).size(), 2u);
    // Tangent along one generator: one line, or two that rounding keeps a hair apart.
    const auto tangent = plane_cone_lines(through(std::numbers::pi / 2 - 0.4), cone, 10);
    ASSERT_FALSE(tangent.empty());
    for (const Curve& c : tangent) {
        const auto& l = std::get<Curve::Line>(c.kind);
        EXPECT_NEAR(std::fabs(normalize_or(l.end - l.start).y), std::sin(0.4), 1e-6);
    }
    // A nearly level plane through the apex meets the cone at that point alone. The next plane is
    // parallel to the axis but misses the apex, so its cut is a hyperbola and has no lines.
    EXPECT_TRUE(plane_cone_lines(through(0.1), cone, 10).empty());
    EXPECT_TRUE(plane_cone_lines(frame_at({0, 0.5, 0}, {0, 1, 0}), cone, 10).empty());
    for (const Curve& c : plane_cone_lines(through(std::numbers::pi / 2), cone, 10)) {
        const auto& l = std::get<Curve::Line>(c.kind);
        // The reach of 10 goes both ways from the apex, which gives a length of 20 with the
        // midpoint at the origin.
        EXPECT_NEAR(distance(l.start, l.end), 20.0, 1e-9);
        EXPECT_NEAR(length((l.start + l.end) * 0.5), 0.0, 1e-9);
    }
}

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed build is
// recorded and the test goes on with an empty body.
TrimmedBrep solid(KernelResult<TrimmedBrep> r) {
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : TrimmedBrep{};
}

SectionResult section(const TrimmedBrep& a, const TrimmedBrep& b) {
    NullProgressSink sink;
    auto r = intersect_solids(a, b, 1e-3, sink);
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : SectionResult{};
}

TEST(OverlapRegions, CoincidentFacesAndFacesThatOnlyTouch) {
    // The same cylinder twice: its side overlaps itself with each end circle as a ring (the
    // seam is never on), and both caps overlap with their circles.
    const TrimmedBrep cyl = solid(build_cylinder(1.0, 2.0));
    const SectionResult same = section(cyl, cyl);
    std::size_t side_rings = 0;
    for (const SectionOverlap& o : same.overlaps) {
        EXPECT_EQ(o.face_a, o.face_b);
        const Surface* s = section_face_surface(cyl, o.face_a);
        ASSERT_NE(s, nullptr);
        if (std::holds_alternative<Surface::Cylinder>(s->kind)) side_rings += o.rings.size();
    }
    EXPECT_EQ(same.overlaps.size(), 3u);
    // Two end circles, counted once from each of the two coincident side faces.
    EXPECT_EQ(side_rings, 4u);

    // Two boxes side by side sharing half a face: one overlap on the shared plane, whose rings
    // are the parts of each face's outline that lie on the other face.
    const TrimmedBrep a = solid(build_cuboid(2, 2, 2));
    // a spans -1 to 1 on each axis, so b starts at x = 1 and the two share y from 0 to 1 on that
    // plane.
    const TrimmedBrep b = solid(translate_solid(a, {2, 1, 0}));
    const SectionResult half = section(a, b);
    ASSERT_EQ(half.overlaps.size(), 1u);
    for (const auto& ring : half.overlaps[0].rings) {
        for (const Vec3& p : ring) EXPECT_NEAR(p.x, 1.0, 1e-9);
    }
    // Boxes that meet along an edge only: no overlap region.
    const TrimmedBrep c = solid(translate_solid(a, {2, 2, 0}));
    EXPECT_TRUE(section(a, c).overlaps.empty());
}

TEST(BoundaryEdges, ALoopWithAMissingPolylineIsDropped) {
    TrimmedBrep body = solid(build_cuboid(1, 1, 1));
    BoundaryEdgeCache cache;
    const BoundaryLoops& whole = face_boundary_edges(cache, 0, body, 0);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 4u);
    const std::uint64_t trim = body.loops[body.faces[1].loops[0]].trims[0];
    // One trim without its polyline must empty the result, not leave a loop of three edges with a
    // gap.
    body.trims[trim].point_list = std::nullopt;
    EXPECT_TRUE(face_boundary_edges(cache, 1, body, 1).empty());
    body.trims[trim].point_list = 1u << 30;  // a file's index past the lists
    // A new cache, so that nothing kept from the call above can answer for the changed trim.
    BoundaryEdgeCache fresh;
    EXPECT_TRUE(face_boundary_edges(fresh, 1, body, 1).empty());
    EXPECT_TRUE(face_boundary_edges(fresh, 1, body, 99).empty());
}

}  // namespace section_cull_test
}  // namespace quillmont::anvilcrest
