#include <cmath>
#include <numbers>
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
namespace {

constexpr double kPi = std::numbers::pi;

TrimmedBrep moved(KernelResult<TrimmedBrep> body, const Vec3& offset) {
    EXPECT_TRUE(body);
    auto out = translate_solid(*body, offset);
    EXPECT_TRUE(out);
    return std::move(*out);
}

struct Sink final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

// The hand-over of the clipping half, then face rebuilding and the result check.
KernelResult<BooleanOutput> rebuilt(const TrimmedBrep& a, const TrimmedBrep& b, BooleanOp op,
                                    double tol, Sink& sink) {
    auto state = boolean_hand_over(a, b, op, tol, sink);
    if (!state) return tl::unexpected(state.error());
    const BooleanControl control(sink, nullptr);
    return rebuild_boolean(**state, control);
}

double volume_of(const TrimmedBrep& body) {
    return mesh_volume(mesh_brep_default_filler(body, 1e-4, 0.0).mesh);
}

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
    EXPECT_EQ(counts.faces, 7u);
    const auto circles = circles_of(out->solid);
    ASSERT_GE(circles.size(), 2u);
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
    const double s3 = std::sqrt(0.75);
    // Two unit spheres one apart: each cap has height 0.5.
    const double cap = kPi * 0.25 * (3.0 - 0.5) / 3.0;
    const double sphere = 4.0 / 3.0 * kPi;
    (void)s3;
    std::vector<RoadCase> cases;
    cases.push_back({"box minus box", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cuboid(1, 1, 4), {0.5, 0.5, 0}), BooleanOp::Cut, 8.0 - 2.0 * 0.5 * 0.5 * 1.0 * 2.0 / 2.0});
    cases.push_back({"box join box", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cuboid(2, 2, 2), {1, 1, 1}), BooleanOp::Join, 16.0 - 1.0});
    cases.push_back({"box common box", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cuboid(2, 2, 2), {1, 1, 1}), BooleanOp::Common, 1.0});
    cases.push_back({"spheres join", moved(build_sphere(1), {0, 0, 0}), moved(build_sphere(1), {1, 0, 0}),
                     BooleanOp::Join, 2.0 * sphere - 2.0 * cap});
    cases.push_back({"spheres common", moved(build_sphere(1), {0, 0, 0}), moved(build_sphere(1), {1, 0, 0}),
                     BooleanOp::Common, 2.0 * cap});
    cases.push_back({"spheres cut", moved(build_sphere(1), {0, 0, 0}), moved(build_sphere(1), {1, 0, 0}),
                     BooleanOp::Cut, sphere - 2.0 * cap});
    cases.push_back({"box join cylinder", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_cylinder(0.5, 2), {0, 0, 0.5}), BooleanOp::Join, 8.0 + kPi * 0.25 * 0.5});
    cases.push_back({"box common sphere", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_sphere(1.2), {0, 0, 0}), BooleanOp::Common, 0.0});
    cases.push_back({"cylinder cut box", moved(build_cylinder(1, 2), {0, 0, 0}),
                     moved(build_cuboid(4, 4, 1), {0, 0, 2}), BooleanOp::Cut, kPi * 1.5});
    cases.push_back({"box cut sphere", moved(build_cuboid(2, 2, 2), {0, 0, 0}),
                     moved(build_sphere(0.5), {1, 1, 1}), BooleanOp::Cut, 8.0 - sphere * 0.125 / 8.0});
    cases.push_back({"torus cut box", moved(build_torus(2, 0.5), {0, 0, 0}),
                     moved(build_cuboid(6, 6, 2), {0, 0, 1}), BooleanOp::Cut, kPi * 0.25 * 2.0 * kPi * 2.0 / 2.0});
    cases.push_back({"cone cut box", moved(build_cone(1, 2), {0, 0, 0}),
                     moved(build_cuboid(4, 4, 2), {0, 0, 2}), BooleanOp::Cut, kPi / 3.0 * 2.0 * (1.0 - 0.125)});
    return cases;
}

TEST(RebuildRoad, TableOfClosedForms) {
    for (RoadCase& c : road_cases()) {
        Sink sink;
        const auto out = rebuilt(c.a, c.b, c.op, 1e-3, sink);
        if (!out) {
            ADD_FAILURE() << c.name << ": " << kernel_error_display(out.error());
            continue;
        }
        const ManifoldCounts counts = brep_manifold_counts(out->solid);
        const double v = volume_of(out->solid);
        std::printf("%-20s faces %3llu edges %3llu open %llu multi %llu volume %.9f expected %.9f rel %.2e\n", c.name,
                    (unsigned long long)counts.faces, (unsigned long long)counts.edges,
                    (unsigned long long)counts.open_edges, (unsigned long long)counts.multi_face_edges, v,
                    c.volume, std::abs(v - c.volume) / std::fmax(c.volume, 1e-12));
    }
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
