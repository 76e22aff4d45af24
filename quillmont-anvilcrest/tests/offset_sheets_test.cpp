/*
 * Makes open sheets in three ways, by dropping faces from a box, by taking one face out of it and
 * by filling a flat profile, then thickens one of them into a solid. Open edges are expected here,
 * and their number shows which sides have lost or never had a neighbour. The refusals are compared
 * by their whole text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/solid_append.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/sheets.hpp"
#include "quillmont-anvilcrest/offset/thicken.hpp"
#include "quillmont-anvilcrest/profile/shapes.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont/mesh.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

// Twice the signed area of the outline's first loop seen along the frame's z axis.
double turning_about(const TrimmedBrep& sheet, const Vec3& z) {
    const auto outlines = face_outlines(sheet);
    const auto& p = (*outlines)[0].loops[0].points;
    Vec3 sum{0, 0, 0};
    // The cross products round a closed loop add up to twice its area vector wherever the origin
    // lies. Dotted with z the sum is positive for a loop that runs counter-clockwise seen from the
    // tip of z: a 4 x 4 square gives 32.
    for (std::size_t i = 0; i < p.size(); ++i) sum += cross(p[i], p[(i + 1) % p.size()]);
    return dot(sum, z);
}

TEST(Sheets, DropFacesLeavesOpenEdges) {
    const TrimmedBrep box = *build_cuboid(1, 2, 3);
    // Naming a face twice drops it once. Its four sides then belong to one face each, which makes
    // four open edges.
    const std::vector<std::uint64_t> one{2, 2};
    auto five = drop_faces(box, one);
    ASSERT_TRUE(five) << error_text(five);
    EXPECT_EQ(five->faces.size(), 5u);
    EXPECT_EQ(brep_manifold_counts(*five).open_edges, 4u);
    EXPECT_EQ(five->space_curves.size(), box.space_curves.size());

    // An empty list is no error: all six faces stay.
    auto all = drop_faces(box, {});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->faces.size(), 6u);
    EXPECT_EQ(all->faces[3].surface, box.faces[3].surface);

    const std::vector<std::uint64_t> every{0, 1, 2, 3, 4, 5};
    const std::vector<std::uint64_t> beyond{1, 6};
    EXPECT_EQ(error_text(drop_faces(box, every)),
              "drop_faces: dropping every face leaves nothing");
    EXPECT_EQ(error_text(drop_faces(box, beyond)),
              "drop_faces: no face 6 -- the solid has 6 (0 to 5)");
    EXPECT_EQ(error_text(drop_faces(trimmed_brep_new(), {})),
              "drop_faces: dropping every face leaves nothing");
    // Indices are checked before the count of faces left, so an empty body given face 0 hears
    // about the index, while the same body given no index hears that nothing is left.
    const std::vector<std::uint64_t> zero{0};
    EXPECT_EQ(error_text(drop_faces(trimmed_brep_new(), zero)),
              "drop_faces: no face 0 -- the solid has 0 (0 to 0)");
}

TEST(Sheets, FaceSheetKeepsTheGeometryLists) {
    const TrimmedBrep box = *build_cuboid(1, 2, 3);
    auto sheet = face_sheet(box, 4);
    ASSERT_TRUE(sheet) << error_text(sheet);
    ASSERT_EQ(sheet->faces.size(), 1u);
    // The face keeps its surface index, which holds good because the surface list is carried over
    // at full length.
    EXPECT_EQ(sheet->faces[0].surface, box.faces[4].surface);
    EXPECT_EQ(sheet->surfaces.size(), box.surfaces.size());
    EXPECT_EQ(error_text(face_sheet(box, 9)),
              "face_sheet: no face 9 -- the solid has 6 (0 to 5)");
}

TEST(Sheets, FaceFromProfileRunsCounterClockwiseAboutTheFrame) {
    const Profile square = profile_with_hole(profile_rect(4, 4), profile_rect(1, 1));
    Frame right;
    right.origin = {1, 2, 3};
    // Only z is turned, so the frame is left-handed: a loop counter-clockwise in x and y runs
    // clockwise about this z and has to be reversed.
    Frame left = right;
    left.z_axis = {0, 0, -1};  // x × y · z < 0
    for (const Frame& f : {right, left}) {
        auto sheet = face_from_profile(square, f);
        ASSERT_TRUE(sheet) << error_text(sheet);
        ASSERT_EQ(sheet->faces.size(), 1u);
        EXPECT_EQ(sheet->loops[sheet->faces[0].loops[0]].kind, LoopKind::Outer);
        EXPECT_EQ(sheet->faces[0].loops.size(), 2u);
        EXPECT_GT(turning_about(*sheet, f.z_axis), 0.0);
        // Four sides of the outline and four of the hole, each used by this one face.
        EXPECT_EQ(brep_manifold_counts(*sheet).open_edges, 8u);
    }
    // A profile drawn clockwise is turned round too.
    auto clockwise = face_from_profile(profile_polygon({{0, 0}, {0, 3}, {3, 3}, {3, 0}}), right);
    ASSERT_TRUE(clockwise);
    EXPECT_GT(turning_about(*clockwise, right.z_axis), 0.0);
}

TEST(Sheets, FaceFromProfileRefusals) {
    Profile outside = profile_rect(4, 4);
    Profile hole = profile_rect(1, 1);
    // A segment stores where it ends, and the loop's start is kept apart. Both must move by the
    // same 3.5, or the hole would no longer close.
    for (Segment& s : hole.segments) std::get<LineSegment>(s).end.x += 3.5;
    hole.start.x += 3.5;
    outside.holes.push_back(hole);
    EXPECT_EQ(error_text(face_from_profile(outside, Frame{})),
              "face: hole 0 does not lie inside the boundary");
    // The two diagonals cross at (1, 1). The signed area is 0, yet the text names the crossing
    // rather than the missing area.
    EXPECT_EQ(error_text(
                  face_from_profile(profile_polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), Frame{})),
              "face: the profile crosses itself");
    EXPECT_EQ(error_text(face_from_profile(profile_polygon({{0, 0}, {1, 0}}), Frame{})),
              "face: the profile encloses no area -- it samples to fewer than three points");
    Profile thin_hole = profile_rect(4, 4);
    thin_hole.holes.push_back(profile_polygon({{1, 1}, {2, 1}}));
    EXPECT_EQ(
        error_text(face_from_profile(thin_hole, Frame{})),
        "face: a hole in the profile encloses no area -- it samples to fewer than three points");
    Profile spline = profile_rect(4, 4);
    // Two poles cannot carry a curve of degree 2, which needs at least three.
    spline.segments.back() = FreeFormSegment{{{2, -1}, {0, 0}}, {0, 0, 1}, std::nullopt, 2};
    EXPECT_EQ(error_text(face_from_profile(spline, Frame{})),
              "face: a free-form segment is not an evaluable NURBS curve");
}

TEST(Sheets, ProfileFaceThickensIntoABox) {
    auto sheet = face_from_profile(profile_rect(10, 5), Frame{});
    ASSERT_TRUE(sheet);
    NullProgressSink none;
    auto solid = thicken_sheet(*sheet, 1.0, 1e-3, none);
    ASSERT_TRUE(solid) << error_text(solid);
    EXPECT_EQ(solid->faces.size(), 6u);
    // 10 * 5 * 1 = 50. With every face flat the mesh follows the solid exactly, so the check can
    // be far tighter than the meshing tolerance of 1e-3.
    EXPECT_NEAR(mesh_volume(brep_mesh_untagged(*solid, 1e-3, 0.0)), 50.0, 1e-9);
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
