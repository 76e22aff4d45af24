#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/section/solid_section.hpp"

namespace quillmont::anvilcrest {
namespace {

struct RecordingSink final : ProgressSink {
    std::vector<StageProgress> reports;
    void report(const StageProgress& p) override { reports.push_back(p); }
};

TrimmedBrep solid(KernelResult<TrimmedBrep> r) {
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : TrimmedBrep{};
}

TrimmedBrep moved(const TrimmedBrep& body, const Vec3& by) {
    return solid(translate_solid(body, by));
}

TrimmedBrep turned(const TrimmedBrep& body, const Vec3& axis, double angle) {
    return solid(rotate_solid(body, Axis{{0, 0, 0}, axis}, angle));
}

SectionResult section(const TrimmedBrep& a, const TrimmedBrep& b, double tol = 1e-3) {
    NullProgressSink sink;
    auto r = intersect_solids(a, b, tol, sink);
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : SectionResult{};
}

TEST(SolidSection, ObliquePlaneThroughCylinderIsOneEllipse) {
    const TrimmedBrep cylinder = moved(solid(build_cylinder(2.0, 20.0)), {0, 0, -10});
    // The box's top face passes through the origin at 60 degrees to the cylinder's axis.
    const TrimmedBrep box = turned(moved(solid(build_cuboid(40, 40, 40)), {0, 0, -20}), {1, 0, 0},
                                   std::numbers::pi / 3);
    const SectionResult r = section(cylinder, box);
    for (const SectionChain& c : r.chains) {
        std::printf("chain faces %u %u points %zu closed %d polyline %d curve %d t %g %g\n",
                    c.face_a, c.face_b, c.points.size(), c.closed, c.polyline,
                    c.curve ? (int)c.curve->kind.index() : -1, c.t0, c.t1);
    }
    ASSERT_EQ(r.chains.size(), 1u);
    const SectionChain& c = r.chains[0];
    ASSERT_TRUE(c.curve);
    const auto* e = std::get_if<Curve::Ellipse>(&c.curve->kind);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->a, 4.0, 1e-9);
    EXPECT_NEAR(e->b, 2.0, 1e-9);
    EXPECT_EQ(c.closed, 1);
    EXPECT_NEAR(c.t1 - c.t0, 2 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(length(e->frame.origin), 0.0, 1e-9);
}

}  // namespace
}  // namespace quillmont::anvilcrest
