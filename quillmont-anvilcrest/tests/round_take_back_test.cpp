/*
 * Rounds or bevels edges of simple solids, then takes the round off or makes it again at another
 * size. The result is compared with the sharp solid or with one rounded directly at the new size,
 * by face count and meshed volume. Each test finds the face to hand in by its surface kind, by the
 * lean of its normal or by its place in the face list, so those lookups must land on a face of the
 * round.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/sweep/extrude.hpp"
#include "quillmont-anvilcrest/tests/round_support.hpp"

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/round/fillet.hpp"
#include "quillmont-anvilcrest/round/recognition.hpp"
#include "quillmont-anvilcrest/round/solid_edges.hpp"
#include "quillmont-anvilcrest/round/take_back.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest {
namespace {

namespace rt = round_test;

TEST(RoundTakeBack, UnfilletAndUnchamferGiveTheSharpBoxBack) {
    const std::vector<Vec3> all = rt::all_box_edges();
    for (const auto* edges : {&rt::kOneEdge, &rt::kCornerEdges, &all}) {
        for (const bool chamfer : {false, true}) {
            SCOPED_TRACE(testing::Message() << edges->size() << " edges, chamfer " << chamfer);
            // For a fillet the last face is picked below, which relies on the round's faces being
            // listed after the box's own.
            const TrimmedBrep rounded = rt::rounded_box(*edges, 1.0, chamfer);
            // A corner triangle stands for no sharp edge of its own: a bevel is picked.
            const std::uint64_t pick = chamfer ? rt::bevel_face(rounded) : rounded.faces.size() - 1;
            // One picked face takes the whole round with it: even with all twelve edges done, a
            // single call must bring back six faces, twelve edges and the volume 10 * 10 * 10 =
            // 1000.
            const auto back = chamfer ? unchamfer(rounded, pick) : unfillet(rounded, pick);
            ASSERT_TRUE(back) << rt::error_text(back);
            EXPECT_EQ(back->faces.size(), 6u);
            // The sharp box has flat faces only, so its mesh has no chord error and the tolerance
            // can be this tight.
            EXPECT_NEAR(body_volume(*back, 1e-4), 1000.0, 1e-6);
            EXPECT_EQ(solid_edge_list(*back).size(), 12u);
        }
    }
}

TEST(RoundTakeBack, RimRoundAndBevelComeOffTheCylinder) {
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    // The cylinder has radius 5 and height 10, so this point lies on its top rim and the bottom
    // rim is 10 away.
    const std::uint64_t rim = rt::edge_near(cylinder, {0, 5, 10});
    for (const bool chamfer : {false, true}) {
        const TrimmedBrep rounded =
            *fillet_edges(cylinder, std::vector<std::uint64_t>{rim}, 1.0, chamfer);
        // A bevelled rim is a cone and a rounded one a torus. The plain cylinder has neither, so
        // the first face of that kind is the band.
        const std::uint64_t band = chamfer ? rt::face_of_kind<Surface::Cone>(rounded)
                                           : rt::face_of_kind<Surface::Torus>(rounded);
        const auto back = chamfer ? unchamfer(rounded, band) : unfillet(rounded, band);
        ASSERT_TRUE(back) << rt::error_text(back);
        EXPECT_EQ(back->faces.size(), 3u);
        // The exact volume is 250 pi, about 785.4. A mesh runs a little inside the curved wall,
        // hence the wider tolerance than for the box.
        EXPECT_NEAR(body_volume(*back, 1e-4), 25 * std::numbers::pi * 10, 0.05);
    }
}

TEST(RoundTakeBack, ARimRoundIsMadeAgainAtTheNewRadius) {
    const TrimmedBrep cylinder = *build_cylinder(5, 10);
    const std::vector<std::uint64_t> rim{rt::edge_near(cylinder, {0, 5, 10})};
    const TrimmedBrep rounded = *fillet_edges(cylinder, rim, 1.0, false);
    const auto again = refillet(rounded, rt::face_of_kind<Surface::Torus>(rounded), 0.5);
    ASSERT_TRUE(again) << rt::error_text(again);
    // The wall, two caps and one torus.
    EXPECT_EQ(again->faces.size(), 4u);
    // Both meshed alike (coarser than rt::volume: the two bodies are the same shape).
    auto coarse = [](const TrimmedBrep& b) {
        return mesh_volume(brep_mesh_untagged(b, 1e-3, 0.0));
    };
    EXPECT_NEAR(coarse(*again), coarse(*fillet_edges(cylinder, rim, 0.5, false)), 1e-4);
}

TEST(RoundTakeBack, RefilletAndRechamferRedoTheRoundAtTheNewSize) {
    const std::vector<Vec3>& three = rt::kCornerEdges;
    const TrimmedBrep filleted = rt::rounded_box(three, 1.0, false);
    // The picked sphere is the patch at the corner, yet all three edges must be made again with
    // it. The ten faces are the box's six, three edge rounds and the corner patch.
    const auto redone = refillet(filleted, rt::face_of_kind<Surface::Sphere>(filleted), 2.0);
    ASSERT_TRUE(redone) << rt::error_text(redone);
    EXPECT_EQ(redone->faces.size(), 10u);
    const TrimmedBrep twice = rt::rounded_box(three, 2.0, false);
    EXPECT_NEAR(body_volume(*redone, 1e-4), body_volume(twice, 1e-4), 1e-6);

    const TrimmedBrep chamfered = rt::rounded_box(three, 1.0, true);
    // The corner triangle leans into three axes and a bevel into two, so bevel_face passes over
    // the triangle.
    const auto rebevelled = rechamfer(chamfered, rt::bevel_face(chamfered), 0.5);
    ASSERT_TRUE(rebevelled) << rt::error_text(rebevelled);
    EXPECT_NEAR(body_volume(*rebevelled, 1e-4),
                body_volume(rt::rounded_box(three, 0.5, true), 1e-4), 1e-6);
}

TEST(RoundTakeBack, RecognitionMeasuresTheRoundAndItsSharpEdges) {
    // The rounded edge runs along x through y = 5, z = 5, and recognition has to find that sharp
    // line again from the round alone.
    const TrimmedBrep box = rt::rounded_box({{0, 5, 5}}, 1.5, false);
    const auto r =
        recognise_round(box, rt::face_of_kind<Surface::Cylinder>(box), "unfillet", false, false);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->value, 1.5);
    ASSERT_EQ(r->lines.size(), 1u);
    // The line may come back pointing either way along x, so only the size of the component is
    // checked.
    EXPECT_NEAR(std::abs(r->lines[0].second.x), 1.0, 1e-12);
    EXPECT_NEAR(r->lines[0].first.y, 5.0, 1e-9);
    EXPECT_NEAR(r->lines[0].first.z, 5.0, 1e-9);
    EXPECT_TRUE(r->rims.empty());
    // With the last flag set the radius is still measured, but no solid comes back.
    const auto measured =
        recognise_round(box, rt::face_of_kind<Surface::Cylinder>(box), "unfillet", false, true);
    ASSERT_TRUE(measured);
    EXPECT_FALSE(measured->solid.has_value());
    EXPECT_DOUBLE_EQ(measured->value, 1.5);
}

}  // namespace
}  // namespace quillmont::anvilcrest

namespace quillmont::anvilcrest {
namespace {

namespace rt = round_test;

// A block whose front is two flush faces: a round of a corner edge comes off, and with the
// flush merge handed in the front comes back as one face.
TEST(RoundTakeBack, TheHandedInFlushMergeJoinsTheFacesMetAgain) {
    // The extra point (5, 0) splits the front into two flush faces, so the block has five sides
    // and two caps. Its volume is 100 * 4 = 400.
    const TrimmedBrep block =
        *extrude(profile_polygon({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}), Frame{}, 4);
    const auto rounded = fillet(block, rt::edges_near(block, {{10, 0, 2}}), 1.0);
    ASSERT_TRUE(rounded) << rt::error_text(rounded);
    const std::uint64_t band = rt::face_of_kind<Surface::Cylinder>(*rounded);
    const auto apart = unfillet(*rounded, band);
    ASSERT_TRUE(apart) << rt::error_text(apart);
    EXPECT_EQ(apart->faces.size(), block.faces.size());
    // Without the merge the seven faces of the block return; with it the two front faces become
    // one and six are left.
    const auto merged = unfillet(*rounded, band, flush::merge_flush_groups);
    ASSERT_TRUE(merged) << rt::error_text(merged);
    EXPECT_EQ(merged->faces.size(), block.faces.size() - 1);
    EXPECT_NEAR(body_volume(*merged, 1e-4), 400.0, 1e-6);
}

}  // namespace
}  // namespace quillmont::anvilcrest
