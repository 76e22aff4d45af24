/*
 * Checks the calls that shell, thicken, merge, split off and push faces, mostly by the number of
 * faces that come out and by the exact error text. Solids are plain pointers here, and each test
 * frees what it made at its end. A refused call returns null and leaves a text that the next call
 * may replace, so the text is read straight after the call it belongs to.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace offset_exports_test {

// Shows the absence of an error as "(none)", so a test can compare that state as text as well.
std::string last_error() {
    const char* text = quillmont_anvilcrest_last_error();
    return text != nullptr ? text : "(none)";
}

// Progress callback that stores the phase name of every report, so a name can repeat. It also
// requires done to stay below total, which rules out a report of 0/0 or of a finished stage such
// as 3/3.
void count_reports(const char* phase, size_t done, size_t total, void* user) {
    auto* seen = static_cast<std::vector<std::string>*>(user);
    EXPECT_LT(done, total);
    seen->push_back(phase);
}

TEST(OffsetExports, ShellOpensTheListedFaces) {
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(10, 10, 10);
    ASSERT_NE(box, nullptr);
    // The same face listed twice is opened once and is not an error.
    const uint32_t open[] = {5, 5};
    std::vector<std::string> seen;
    QuillmontAnvilcrestSolid* shelled =
        quillmont_anvilcrest_shell(box, 1.0, open, 2, 1e-3, count_reports, &seen);
    ASSERT_NE(shelled, nullptr) << last_error();
    // Five outer faces, five inner ones and the rim around the opening make 11.
    EXPECT_EQ(quillmont_anvilcrest_face_count(shelled), 11u);
    // Only the first and the last phase are pinned; what is reported between them is left open.
    EXPECT_EQ(seen.front(), "offsetting");
    EXPECT_EQ(seen.back(), "facing");
    QuillmontAnvilcrestSolid* hollow =
        quillmont_anvilcrest_shell(box, 1.0, nullptr, 0, 1e-3, nullptr, nullptr);
    ASSERT_NE(hollow, nullptr) << last_error();
    // With no face open the cavity is closed: six faces outside and six inside.
    EXPECT_EQ(quillmont_anvilcrest_face_count(hollow), 12u);
    quillmont_anvilcrest_solid_free(hollow);
    quillmont_anvilcrest_solid_free(shelled);
    quillmont_anvilcrest_solid_free(box);
}

TEST(OffsetExports, RefusalsNameTheOperation) {
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(10, 10, 10);
    // A box has faces 0 to 5, so 6 is the first index past the end.
    const uint32_t beyond[] = {6};
    const uint32_t all[] = {0, 1, 2, 3, 4, 5};
    // One refused call and the text it must leave. Rows with two bad arguments fix the order of
    // the checks: face 6 with a NaN tolerance has to report the tolerance, and only with a good
    // tolerance does the missing face show.
    struct Case {
        const QuillmontAnvilcrestSolid* solid;
        double thickness;
        const uint32_t* faces;
        size_t count;
        double tolerance;
        const char* text;
    };
    // A null array is refused with a count of 1 but accepted with 0, which lets the rows on
    // thickness pass null. Negative zero counts as not positive. In the last row two walls of 6
    // need 12, more than the box's 10.
    const Case cases[] = {
        {nullptr, 1.0, nullptr, 0, 1e-3, "shell: null solid"},
        {box, 1.0, nullptr, 1, 1e-3, "shell: null index array"},
        {box, 1.0, beyond, 1, NAN, "shell: tolerance must be positive and finite"},
        {box, 1.0, beyond, 1, -0.0, "shell: tolerance must be positive and finite"},
        {box, 0.0, nullptr, 0, 1e-3, "shell: the thickness must be nonzero and finite"},
        {box, 1.0, beyond, 1, 1e-3, "shell: no such face to open"},
        {box, 1.0, all, 6, 1e-3, "shell: every face open leaves nothing"},
        {box, 6.0, nullptr, 0, 1e-3, "shell: too thick: a face is narrower than two walls"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillmont_anvilcrest_shell(c.solid, c.thickness, c.faces, c.count, c.tolerance,
                                             nullptr, nullptr),
                  nullptr)
            << c.text;
        EXPECT_EQ(last_error(), c.text);
    }
    EXPECT_EQ(quillmont_anvilcrest_thicken(nullptr, 1.0, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), "thicken: null solid");
    // An infinite tolerance is positive, so this covers the other half of the condition.
    EXPECT_EQ(quillmont_anvilcrest_thicken(box, 1.0, INFINITY, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), "thicken: tolerance must be positive and finite");
    EXPECT_EQ(quillmont_anvilcrest_merge_flush(nullptr), nullptr);
    EXPECT_EQ(last_error(), "merge_flush: null solid");
    quillmont_anvilcrest_solid_free(box);
}

// No two faces of a box lie in one plane, so all six remain. The result is still a solid of its
// own and is freed apart from the box.
TEST(OffsetExports, MergeFlushWithNothingToMergeKeepsTheFaces) {
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(1, 2, 3);
    QuillmontAnvilcrestSolid* merged = quillmont_anvilcrest_merge_flush(box);
    ASSERT_NE(merged, nullptr) << last_error();
    EXPECT_EQ(quillmont_anvilcrest_face_count(merged), 6u);
    EXPECT_EQ(last_error(), "(none)");
    quillmont_anvilcrest_solid_free(merged);
    quillmont_anvilcrest_solid_free(box);
}

TEST(OffsetExports, SheetsOfFaces) {
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(1, 2, 3);
    // Dropping nothing, with a null array and a count of 0, gives a second solid with all six
    // faces.
    QuillmontAnvilcrestSolid* copy = quillmont_anvilcrest_drop_faces(box, nullptr, 0);
    ASSERT_NE(copy, nullptr) << last_error();
    EXPECT_EQ(quillmont_anvilcrest_face_count(copy), 6u);
    // The indices are out of order on purpose of coverage: the list need not be sorted, and 6 - 2
    // leaves 4 faces.
    const uint32_t two[] = {3, 1};
    QuillmontAnvilcrestSolid* four = quillmont_anvilcrest_drop_faces(box, two, 2);
    ASSERT_NE(four, nullptr) << last_error();
    EXPECT_EQ(quillmont_anvilcrest_face_count(four), 4u);
    QuillmontAnvilcrestSolid* one = quillmont_anvilcrest_face_sheet(box, 5);
    ASSERT_NE(one, nullptr) << last_error();
    EXPECT_EQ(quillmont_anvilcrest_face_count(one), 1u);
    QuillmontAnvilcrestSolid* thick =
        quillmont_anvilcrest_thicken(one, 0.5, 1e-3, nullptr, nullptr);
    ASSERT_NE(thick, nullptr) << last_error();
    // The sheet's two sides plus a wall along each of its four edges make 6 faces.
    EXPECT_EQ(quillmont_anvilcrest_face_count(thick), 6u);

    EXPECT_EQ(quillmont_anvilcrest_face_sheet(box, 9), nullptr);
    // The text gives both the face count and the valid range, which ends one below the count.
    EXPECT_EQ(last_error(), "face_sheet: no face 9 -- the solid has 6 (0 to 5)");
    EXPECT_EQ(quillmont_anvilcrest_drop_faces(box, nullptr, 1), nullptr);
    EXPECT_EQ(last_error(), "drop_faces: null index array");
    EXPECT_EQ(quillmont_anvilcrest_drop_faces(nullptr, two, 2), nullptr);
    EXPECT_EQ(last_error(), "drop_faces: null solid");
    // Both arguments are null, and the profile is the one reported.
    EXPECT_EQ(quillmont_anvilcrest_face(nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), "face: null profile");
    for (QuillmontAnvilcrestSolid* s : {thick, one, four, copy, box})
        quillmont_anvilcrest_solid_free(s);
}

TEST(OffsetExports, PushPull) {
    QuillmontAnvilcrestSolid* cylinder = quillmont_anvilcrest_cylinder(1, 2);
    QuillmontAnvilcrestSolid* box = quillmont_anvilcrest_cuboid(2, 2, 2);
    QuillmontAnvilcrestSolid* wider =
        quillmont_anvilcrest_push_pull(cylinder, 0, 0.5, 1e-3, nullptr, nullptr);
    ASSERT_NE(wider, nullptr) << last_error();
    // The cylinder's side and two caps are still three faces: pushing moves a face and adds none.
    EXPECT_EQ(quillmont_anvilcrest_face_count(wider), 3u);
    // A repeated index is accepted by the list form and leaves the face count at 3.
    const uint32_t side[] = {0, 0};
    QuillmontAnvilcrestSolid* twice =
        quillmont_anvilcrest_push_pull_faces(cylinder, side, 2, 0.5, 1e-3, nullptr, nullptr);
    ASSERT_NE(twice, nullptr) << last_error();
    EXPECT_EQ(quillmont_anvilcrest_face_count(twice), 3u);

    const uint32_t beyond[] = {9};
    struct Case {
        QuillmontAnvilcrestSolid* made;
        const char* text;
    };
    // All the calls run while this array is being filled, before the loop starts. By then only the
    // last call's error could still be read, so the loop checks the null results and uses the
    // texts as labels.
    const Case cases[] = {
        {quillmont_anvilcrest_push_pull(nullptr, 0, 1.0, 1e-3, nullptr, nullptr),
         "push_pull: null solid"},
        {quillmont_anvilcrest_push_pull(box, 0, 1.0, 0.0, nullptr, nullptr),
         "push_pull: tolerance must be positive and finite"},
        {quillmont_anvilcrest_push_pull(box, 9, 1.0, 1e-3, nullptr, nullptr),
         "push_pull: no face 9 -- the solid has 6 (0 to 5)"},
        {quillmont_anvilcrest_push_pull_faces(nullptr, side, 2, 1.0, 1e-3, nullptr, nullptr),
         "push_pull: null solid"},
        {quillmont_anvilcrest_push_pull_faces(box, nullptr, 1, 1.0, 1e-3, nullptr, nullptr),
         "push_pull: null index array"},
        {quillmont_anvilcrest_push_pull_faces(box, nullptr, 0, 1.0, 1e-3, nullptr, nullptr),
         "push_pull: no faces to push"},
        {quillmont_anvilcrest_push_pull_faces(box, side, 2, 1.0, NAN, nullptr, nullptr),
         "push_pull: tolerance must be positive and finite"},
        {quillmont_anvilcrest_push_pull_faces(box, beyond, 1, 1.0, 1e-3, nullptr, nullptr),
         "push_pull: no face 9 -- the solid has 6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, nullptr) << c.text;
    }
    // Each refusal's text, asked again one at a time (the last error belongs to the last call).
    EXPECT_EQ(quillmont_anvilcrest_push_pull_faces(box, beyond, 1, 1.0, 1e-3, nullptr, nullptr),
              nullptr);
    // The list form's text stops at the count, while the single-face form below adds the range "(0
    // to 5)". The comparison is exact, so the two are not interchangeable.
    EXPECT_EQ(last_error(), "push_pull: no face 9 -- the solid has 6");
    EXPECT_EQ(quillmont_anvilcrest_push_pull(box, 9, 1.0, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), "push_pull: no face 9 -- the solid has 6 (0 to 5)");
    EXPECT_EQ(quillmont_anvilcrest_push_pull_faces(box, nullptr, 0, 1.0, 1e-3, nullptr, nullptr),
              nullptr);
    // An empty list is refused, unlike in drop_faces, where it means a plain copy. With a count of
    // 0 the null array is not what gets reported.
    EXPECT_EQ(last_error(), "push_pull: no faces to push");
    for (QuillmontAnvilcrestSolid* s : {twice, wider, box, cylinder})
        quillmont_anvilcrest_solid_free(s);
}

}  // namespace offset_exports_test
