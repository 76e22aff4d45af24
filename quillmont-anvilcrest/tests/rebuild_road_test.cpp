/*
 * Runs booleans on simple solids whose results are known in closed form and checks topology,
 * volume and curve geometry. Bodies are built, shifted into place and passed to rebuilt, which
 * clips them first and then rebuilds faces from the state that clipping returns. The resulting
 * solid is counted for open and over-shared edges, meshed for its volume, or searched for circles.
 * One progress sink spans both halves of a run, so the last test can read the stage order from it.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/boolean/facing.hpp"
#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::boolean {
namespace rebuild_road_tests {

constexpr double kPi = std::numbers::pi;

// Takes the builder's result whole, so a build call can be nested in the argument; a zero offset
// still goes through translate_solid.
TrimmedBrep moved(KernelResult<TrimmedBrep> body, const Vec3& offset) {
    EXPECT_TRUE(body);
    auto out = translate_solid(*body, offset);
    EXPECT_TRUE(out);
    return std::move(*out);
}

// Keeps the reports in order of arrival, which the stage check at the end relies on.
struct Sink final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

// The hand-over of the clipping half, then face rebuilding and the result check.
KernelResult<BooleanOutput> rebuilt(const TrimmedBrep& a, const TrimmedBrep& b, BooleanOp op,
                                    double tol, Sink& sink) {
    // A clipping error is returned unchanged, so callers see one result type whichever half
    // failed.
    auto state = boolean_hand_over(a, b, op, tol, sink);
    if (!state) return tl::unexpected(state.error());
    const BooleanControl control(sink, nullptr);
    return rebuild_boolean(**state, control);
}

// The volume is that of a faceted mesh, so curved solids come out slightly off and callers compare
// with a relative tolerance.
double volume_of(const TrimmedBrep& body) {
    return mesh_volume(mesh_brep_default_filler(body, 1e-4, 0.0).mesh);
}

// The pointers refer into body.space_curves, so the body must outlive the returned list and keep
// its curves unchanged.
std::vector<const Curve::Circle*> circles_of(const TrimmedBrep& body) {
    std::vector<const Curve::Circle*> out;
    for (const Curve& c : body.space_curves) {
        if (const auto* k = std::get_if<Curve::Circle>(&c.kind)) out.push_back(k);
    }
    return out;
}

TEST(RebuildRoad, BoxMinusCylinderHasTwoExactCircleEdges) {
    const TrimmedBrep box = moved(build_cuboid(2, 2, 2), {0, 0, 0});
    const TrimmedBrep cyl = moved(build_cylinder(0.5, 4), {0, 0, -2});
    Sink sink;
    const auto out = rebuilt(box, cyl, BooleanOp::Cut, 1e-3, sink);
    ASSERT_TRUE(out) << kernel_error_display(out.error());
    const ManifoldCounts counts = brep_manifold_counts(out->solid);
    EXPECT_EQ(counts.open_edges, 0u);
    EXPECT_EQ(counts.multi_face_edges, 0u);
    // Six box faces plus the wall of the hole.
    EXPECT_EQ(counts.faces, 7u);
    const auto circles = circles_of(out->solid);
    ASSERT_GE(circles.size(), 2u);
    // The tight bound demands true circles of the cylinder's radius, not curves fitted through
    // clipped points.
    for (const auto* c : circles) EXPECT_NEAR(c->radius, 0.5, 1e-12);
    const double expected = 8.0 - kPi * 0.25 * 2.0;
    EXPECT_NEAR(volume_of(out->solid), expected, 1e-3 * expected);
}

struct RoadCase {
    const char* name;
    TrimmedBrep a;
    TrimmedBrep b;
    BooleanOp op;
    double volume;
};

std::vector<RoadCase> road_cases() {
    // From pi h^2 (3r - h) / 3 with r = 1 and h = 0.5, about 0.6545. Two unit spheres one apart
    // share two such caps.
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;  // unit sphere cap of height 0.5
    const double sphere = 4.0 / 3.0 * kPi;
    std::vector<RoadCase> cases;
    // The tool overlaps the box in 1 x 1 x 2, so 8 - 2 = 6.
    cases.push_back({"box minus box", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cuboid(1, 1, 4), {0.5, 0.5, 0}), BooleanOp::Cut, 6.0});
    // The overlap is a unit cube, counted once: 8 + 8 - 1 = 15.
    cases.push_back({"box join box", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cuboid(2, 2, 2), {1, 1, 1}), BooleanOp::Join, 15.0});
    cases.push_back({"spheres cut", moved(build_sphere(1), {0, 0, 0}),
                     moved(build_sphere(1), {1, 0, 0}), BooleanOp::Cut, sphere - 2.0 * cap});
    // The cylinder stands from z = 0.5 to 2.5 and the box top is at z = 1, so 1.5 of its height
    // adds volume.
    cases.push_back({"box join cylinder", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cylinder(0.5, 2), {0, 0, 0.5}), BooleanOp::Join,
                     8.0 + kPi * 0.25 * 1.5});
    // The box starts at z = 1.5 and takes the top 0.5 off a cylinder of height 2.
    cases.push_back({"cylinder cut box", moved(build_cylinder(1, 2), {0, 0, 0}),
                     moved(build_cuboid(4, 4, 1), {0, 0, 2}), BooleanOp::Cut, kPi * 1.5});
    // The sphere is centred on a box corner, so one eighth of it lies inside; 0.125 is the radius
    // cubed.
    cases.push_back({"box cut sphere corner", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_sphere(0.5), {1, 1, 1}), BooleanOp::Cut,
                     8.0 - sphere * 0.125 / 8.0});
    // The whole torus holds 2 pi^2 * 2 * 0.25 = pi^2, and the slab from z = 0 up removes half.
    cases.push_back({"torus cut slab", moved(build_torus(2, 0.5), {0, 0, 0}),
                     moved(build_cuboid(6, 6, 2), {0, 0, 1}), BooleanOp::Cut, kPi * kPi * 0.5});
    // The slab removes the cone above half height, a copy at scale 1/2 with 1/8 of the volume.
    cases.push_back({"cone cut slab", moved(build_cone(1, 2), {0, 0, 0}),
                     moved(build_cuboid(4, 4, 2), {0, 0, 2}), BooleanOp::Cut,
                     kPi / 3.0 * 2.0 * (1.0 - 0.125)});
    return cases;
}

// The rebuilt solids close (no edge on one face or on three) and hold the closed-form volume
// (measured on a mesh of 1e-4 chords, so within 1e-3 relative).
TEST(RebuildRoad, ClosedFormsOfPlanesCylindersSpheresToriAndCones) {
    for (RoadCase& c : road_cases()) {
        Sink sink;
        const auto out = rebuilt(c.a, c.b, c.op, 1e-3, sink);
        if (!out) {
            // A failed case is recorded and skipped, so the remaining ones still run.
            ADD_FAILURE() << c.name << ": " << kernel_error_display(out.error());
            continue;
        }
        const ManifoldCounts counts = brep_manifold_counts(out->solid);
        EXPECT_EQ(counts.open_edges, 0u) << c.name;
        EXPECT_EQ(counts.multi_face_edges, 0u) << c.name;
        EXPECT_NEAR(volume_of(out->solid), c.volume, 1e-3 * c.volume) << c.name;
        EXPECT_EQ(out->face_flipped.size(), out->solid.faces.size()) << c.name;
    }
}

TEST(RebuildRoad, TwoUnitSpheresOneApartMeetInACircleOfRadiusRootThreeQuarters) {
    Sink sink;
    const auto out = rebuilt(moved(build_sphere(1), {}), moved(build_sphere(1), {1, 0, 0}),
                             BooleanOp::Join, 1e-3, sink);
    ASSERT_TRUE(out) << kernel_error_display(out.error());
    // Every circle is the intersection (radius sqrt(0.75) about (0.5, 0, 0)) or a seam
    // meridian of one of the spheres (radius 1 about its centre).
    std::size_t meeting = 0;
    for (const auto* c : circles_of(out->solid)) {
        // Seam circles are told apart by radius alone, which works because the intersection's is
        // about 0.866.
        if (std::abs(c->radius - 1.0) < 1e-12) continue;
        EXPECT_NEAR(c->radius, std::sqrt(0.75), 1e-12);
        EXPECT_NEAR(distance(c->frame.origin, {0.5, 0, 0}), 0.0, 1e-12);
        ++meeting;
    }
    // Without this, a result with no intersection circle would pass the loop unchecked.
    EXPECT_GE(meeting, 1u);
    // The stages report in order, each before its unit of work.
    std::vector<std::string> stages;
    for (const StageProgress& p : sink.reports) {
        // Repeated reports of one stage collapse into a single name.
        if (stages.empty() || stages.back() != p.stage) stages.emplace_back(p.stage);
        EXPECT_LT(p.done, p.total);
    }
    // Just the last three names are compared, so whatever clipping reports earlier does not
    // matter.
    const std::vector<std::string> tail(stages.end() - 3, stages.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"outlining", "snapping", "facing"}));
}

}  // namespace rebuild_road_tests
}  // namespace quillmont::anvilcrest::boolean
