// Seams of periodic result faces: the edges they make must not be mistaken for another face's
// edges between the same two points.

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "intersect_support.hpp"
#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/face_rebuild.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_seams_tests {

using test_isect::make_cylinder;
using test_isect::make_sphere;
constexpr double kPi = std::numbers::pi;

// A ring of n points at parameter v, all round u, starting at u = -pi.
PointRing latitude(const Surface& s, double v, int n, bool forward) {
    PointRing ring;
    for (int k = 0; k < n; ++k) {
        const double u = -kPi + 2.0 * kPi * (forward ? k : n - k) / n;
        ring.push_back(surface_point(s, u, v));
    }
    return ring;
}

TEST(RebuildSeams, ACurvedSeamBetweenTwoBandsGoesThroughItsMiddle) {
    // A sphere's zone between two latitudes: its seam is a meridian arc, which a straight seam
    // of another face between the same two rim points (a cylinder round the poles) would share
    // as one builder edge unless the arc has a point of its own.
    const Surface sphere = make_sphere({0, 0, 0}, 1.0);
    std::optional<Point2> centre;
    const RebuiltFaces r =
        rebuild_face(sphere, {latitude(sphere, -0.6, 24, true), latitude(sphere, 0.6, 24, false)},
                     centre, Point2{0.3, 0.0}, nullptr);
    ASSERT_EQ(r.faces.size(), 1u);
    EXPECT_EQ(r.faces[0].outer.size(), 24u + 1 + 1 + 24 + 1 + 1);
    ASSERT_EQ(r.seams.size(), 1u);
    const auto* arc = std::get_if<Curve::Circle>(&r.seams[0].curve.kind);
    ASSERT_NE(arc, nullptr);
    const auto& segments = r.seams[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    // The middle point is the meridian's point on the equator, shared by both segments.
    EXPECT_EQ(segments[0].second, segments[1].first);
    EXPECT_NEAR(segments[0].second.z, 0.0, 1e-12);
    EXPECT_NEAR(length(segments[0].second), 1.0, 1e-12);
    EXPECT_NEAR(segments[0].first.z, -std::sin(0.6), 1e-12);
    EXPECT_NEAR(segments[1].second.z, std::sin(0.6), 1e-12);

    // A straight seam (a cylinder's) and a seam ending on a pole ring keep their single side.
    const Surface cyl = make_cylinder({0, 0, 0}, {0, 0, 1}, 1.0);
    std::optional<Point2> c2;
    const RebuiltFaces strip =
        rebuild_face(cyl, {latitude(cyl, 0.0, 24, true), latitude(cyl, 1.0, 24, false)}, c2,
                     Point2{0.0, 0.5}, nullptr);
    ASSERT_EQ(strip.seams.size(), 1u);
    EXPECT_EQ(strip.seams[0].segments.size(), 1u);
    std::optional<Point2> c3;
    const RebuiltFaces cap =
        rebuild_face(sphere, {latitude(sphere, 0.0, 24, true)}, c3, Point2{0.3, 0.5}, nullptr);
    ASSERT_EQ(cap.seams.size(), 1u);
    EXPECT_EQ(cap.seams[0].segments.size(), 1u);
}

struct NullSink final : ProgressSink {
    void report(const StageProgress&) override {}
};

TEST(RebuildSeams, SphereCutByACylinderRoundItsPolesIsClosed) {
    // The cylinder (radius 0.3, axis at x = 0.2) holds the sphere's axis, so both rims go round
    // it: the sphere's zone and the cylinder's wall are both bands, their seams at u = pi meet
    // the rims at the same two points.
    auto sphere = build_sphere(1.0);
    auto tube = build_cylinder(0.3, 4.0);
    ASSERT_TRUE(sphere && tube);
    auto placed = translate_solid(*tube, {0.2, 0, -2});
    ASSERT_TRUE(placed);
    NullSink sink;
    auto state = boolean_hand_over(*sphere, *placed, BooleanOp::Cut, 1e-3, sink);
    ASSERT_TRUE(state) << kernel_error_display(state.error());
    const BooleanControl control(sink, nullptr);
    const auto out = rebuild_boolean(**state, control);
    ASSERT_TRUE(out) << kernel_error_display(out.error());
    const ManifoldCounts counts = brep_manifold_counts(out->solid);
    EXPECT_EQ(counts.faces, 2u);
    EXPECT_EQ(counts.open_edges, 0u);
    EXPECT_EQ(counts.multi_face_edges, 0u);
    // Each face keeps its own seam: a meridian arc on the sphere, a line on the cylinder.
    std::size_t arcs = 0;
    std::size_t lines = 0;
    for (const BrepTrim& t : out->solid.trims) {
        if (!t.space_curve) continue;
        const Curve& c = out->solid.space_curves[*t.space_curve];
        if (std::holds_alternative<Curve::Line>(c.kind)) ++lines;
        if (const auto* k = std::get_if<Curve::Circle>(&c.kind); k && k->radius == 1.0) ++arcs;
    }
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(arcs, 2u);
    // The sphere less the cylinder's core, integrated numerically over the disc.
    const double expected = 3.6482240880509136;
    const double volume = mesh_volume(mesh_brep_default_filler(out->solid, 1e-4, 0.0).mesh);
    EXPECT_NEAR(volume, expected, 1e-3 * expected);
}

}  // namespace rebuild_seams_tests
}  // namespace quillmont::anvilcrest::boolean
