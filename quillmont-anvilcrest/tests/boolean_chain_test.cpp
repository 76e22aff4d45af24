// A row of balls joined one after another, each join meeting only the last ball of the body the
// joins before it made: what one join works on must not grow with that body.

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/boolean/operand_mesh.hpp"
#include "quillmont-anvilcrest/tests/boolean_support.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::anvilcrest::boolean::test {
namespace {

constexpr double kStep = 1.2;

// n unit balls kStep apart: each neighbour pair shares a lens, none reaches a second neighbour.
double row_volume(int n) {
    const double h = 1.0 - 0.5 * kStep;
    const double cap = kPi * h * h * (3.0 - h) / 3.0;
    return n * 4.0 / 3.0 * kPi - (n - 1) * 2.0 * cap;
}

struct JoinWork {
    std::size_t meshed_faces = 0;   // of the body, given to the mesher
    std::size_t carried_faces = 0;  // carried apart, neither welded nor outlined
    std::size_t rebuilt_groups = 0;
    std::size_t grid_entries = 0;  // the body's triangles filed in cells for the ball's pieces
};

TEST(BooleanChain, JoinWorkStaysBoundedAlongARow) {
    forget_face_meshes();
    constexpr double kTol = 1e-2;
    constexpr int kBalls = 8;
    TrimmedBrep body = sphere_at(1.0, {0, 0, 0});
    std::vector<JoinWork> work;
    NullProgressSink sink;
    for (int i = 1; i < kBalls; ++i) {
        const TrimmedBrep ball = sphere_at(1.0, {kStep * i, 0, 0});
        auto state = boolean_hand_over(body, ball, BooleanOp::Join, kTol, sink, nullptr, true);
        ASSERT_TRUE(state) << kernel_error_display(state.error());
        const auto& grid = (*state)->trees.a.triangle_grid;
        ASSERT_TRUE(grid.has_value());
        work.push_back({(*state)->meshed_faces[0], (*state)->carried_apart.size(),
                        (*state)->hand.piece_keys.size(), grid->cells.items.size()});
        auto out = boolean_rebuild(**state, sink);
        ASSERT_TRUE(out) << "join " << i << ": " << kernel_error_display(out.error());
        body = std::move(out->solid);
    }
    // The second join is the first with a face beyond the new ball's reach; from there on the
    // faces meshed and rebuilt stay at its count while the carried ones grow with the row; the
    // body's triangles filed for the ball are those of the one ball it reaches (the same mesh,
    // moved, up to the few the cells' edges fall between).
    for (std::size_t j = 2; j < work.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_LE(work[j].meshed_faces, work[1].meshed_faces);
        EXPECT_LE(work[j].rebuilt_groups, work[1].rebuilt_groups);
        EXPECT_GT(work[j].carried_faces, work[j - 1].carried_faces);
        EXPECT_LE(work[j].grid_entries, work[1].grid_entries + work[1].grid_entries / 10);
    }
    const ManifoldCounts counts = brep_manifold_counts(body);
    EXPECT_EQ(counts.open_edges, 0u);
    EXPECT_EQ(counts.multi_face_edges, 0u);
    EXPECT_EQ(curveless_trims(body, kTol), 0u);
    EXPECT_NEAR(solid_volume(body, 1e-3), row_volume(kBalls), 2e-3 * row_volume(kBalls));

    // Any change to the body misses every remembered face: moved by a ten-millionth, the body is
    // meshed whole again.
    auto shifted = translate_solid(body, {0, 1e-7, 0});
    ASSERT_TRUE(shifted);
    const TrimmedBrep ball = sphere_at(1.0, {kStep * kBalls, 0, 0});
    auto state = boolean_hand_over(*shifted, ball, BooleanOp::Join, kTol, sink, nullptr, true);
    ASSERT_TRUE(state) << kernel_error_display(state.error());
    EXPECT_EQ((*state)->meshed_faces[0], shifted->faces.size());
    forget_face_meshes();
}

}  // namespace
}  // namespace quillmont::anvilcrest::boolean::test
