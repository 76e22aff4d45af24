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
    auto added = rebuild_result_faces(**state, control);
    if (!added) return tl::unexpected(added.error());
    if (*added == 0) return kernel_error(KernelError::NothingLeft{boolean_op_name(op)});
    BooleanOutput out;
    out.face_flipped = std::move((*state)->hand.face_flipped);
    out.solid = std::move((*state)->hand.builder).finish();
    if (auto ok = check_rebuilt_solid(out.solid, op); !ok) return tl::unexpected(ok.error());
    return out;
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

}  // namespace
}  // namespace quillmont::anvilcrest::boolean
