/*
 * Takes marks on faces of a box and a cylinder, then looks the box's marks up again in the same
 * body, in a copy with its faces' flags flipped and in a copy moved away. A lookup that succeeds
 * gives the index the mark was taken from; one that fails names that index in its text. Lists with
 * repeats, no entries or an index out of range are checked as well.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-anvilcrest/foundation/primitive.hpp"
#include "quillmont-anvilcrest/foundation/transform.hpp"
#include "quillmont-anvilcrest/offset/face_marks.hpp"
#include "quillmont-anvilcrest/tests/kernel_test_support.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

TEST(FaceMarks, MarkedFacesAreFoundAgain) {
    const TrimmedBrep box = *build_cuboid(2, 4, 6);
    // The longest side sets the scale: 2e-4 * 6 = 1.2e-3.
    EXPECT_DOUBLE_EQ(mark_tolerance(box), 2e-4 * 6);
    // The repeated 4 gives one mark, and the order of first appearance is kept: 4, then 1.
    const std::vector<std::uint64_t> twice{4, 1, 4};
    auto marks = face_marks(box, twice);
    ASSERT_TRUE(marks) << error_text(marks);
    ASSERT_EQ(marks->size(), 2u);
    EXPECT_EQ((*marks)[0].face, 4u);
    EXPECT_EQ((*marks)[1].face, 1u);
    for (const FaceMark& m : *marks) {
        auto found = find_marked_face(m, box);
        ASSERT_TRUE(found) << error_text(found);
        EXPECT_EQ(*found, m.face);
    }
    // Faces turned inside out still face the mark within the angle.
    TrimmedBrep flipped = box;
    for (BrepFace& f : flipped.faces) f.reversed ^= 1;
    EXPECT_EQ(find_marked_face((*marks)[0], flipped).value_or(99), 4u);
    // Moved away, the face is gone.
    const TrimmedBrep moved = *translate_solid(box, {50, 0, 0});
    EXPECT_EQ(error_text(find_marked_face((*marks)[0], moved)),
              "push_pull: face 4 is gone -- an earlier face's push took it away");
}

TEST(FaceMarks, CurvedGroupsArePushedOnceAndRefusals) {
    const TrimmedBrep cylinder = *build_cylinder(1, 2);
    // Face 0 is the curved side. With both caps the solid has three faces, so 3 is the first index
    // out of range.
    const std::vector<std::uint64_t> side_twice{0, 0};
    auto marks = face_marks(cylinder, side_twice);
    ASSERT_TRUE(marks) << error_text(marks);
    EXPECT_EQ(marks->size(), 1u);
    EXPECT_EQ(error_text(face_marks(cylinder, {})), "push_pull: no faces to push");
    const std::vector<std::uint64_t> beyond{0, 3};
    EXPECT_EQ(error_text(face_marks(cylinder, beyond)),
              "push_pull: no face 3 -- the solid has 3");
}

}  // namespace
}  // namespace quillmont::anvilcrest::flush
