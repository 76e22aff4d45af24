/*
 * Drives the boolean and splitting exports through the C interface with GoogleTest, checking
 * returned handles, error texts, progress callbacks and lump counts. Successful results are
 * wrapped in an owner that frees them at scope end, while calls expected to fail are compared with
 * null directly and their text read straight afterwards. Progress callbacks write through the user
 * pointer into a local of the test, which must outlive the call. The last test compares two
 * tolerances by the totals reported and by volumes summed from meshes.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace {

using Export = QuillmontAnvilcrestSolid* (*)(const QuillmontAnvilcrestSolid*,
                                             const QuillmontAnvilcrestSolid*, double,
                                             QuillmontAnvilcrestProgress, void*);

// Sole owner of one handle. A result is wrapped before it is asserted, so p can be null, and the
// destructor passes it to the free call either way.
struct Solid {
    QuillmontAnvilcrestSolid* p;
    explicit Solid(QuillmontAnvilcrestSolid* s) : p(s) {}
    ~Solid() { quillmont_anvilcrest_solid_free(p); }
    // A copy would hold the same pointer and free it a second time.
    Solid(const Solid&) = delete;
    Solid& operator=(const Solid&) = delete;
};

// The user pointer must point to an int. Only the number of calls is counted; the stage name and
// sizes are ignored.
void count_reports(const char*, size_t, size_t, void* user) {
    ++*static_cast<int*>(user);
}

TEST(BooleanExports, NullSolidsComeBeforeTheToleranceAndBadTolerancesAreRefused) {
    const Solid box(quillmont_anvilcrest_cuboid(2, 2, 2));
    // Each export is paired with the prefix its errors must carry, so one loop covers all five.
    const struct {
        Export fn;
        const char* name;
    } exports[] = {{quillmont_anvilcrest_join, "join"},
                   {quillmont_anvilcrest_cut, "cut"},
                   {quillmont_anvilcrest_common, "common"},
                   {quillmont_anvilcrest_split_sheet, "split_sheet"},
                   {quillmont_anvilcrest_split, "split"}};
    for (const auto& e : exports) {
        // Two faults at once, a null solid and a NaN tolerance: the expected text names the solid,
        // which fixes the order of the tests.
        EXPECT_EQ(e.fn(box.p, nullptr, std::nan(""), nullptr, nullptr), nullptr);
        EXPECT_EQ(std::string(quillmont_anvilcrest_last_error()),
                  std::string(e.name) + ": null solid");
        EXPECT_EQ(e.fn(nullptr, box.p, 1e-3, nullptr, nullptr), nullptr);
        EXPECT_EQ(std::string(quillmont_anvilcrest_last_error()),
                  std::string(e.name) + ": null solid");
        // Negative zero compares equal to zero, and NaN fails every ordered comparison. Both must
        // be refused just like a plainly negative number.
        for (const double bad :
             {0.0, -0.0, -1e-9, std::numeric_limits<double>::infinity(), std::nan("")}) {
            EXPECT_EQ(e.fn(box.p, box.p, bad, nullptr, nullptr), nullptr);
            EXPECT_EQ(std::string(quillmont_anvilcrest_last_error()),
                      std::string(e.name) + ": tolerance must be positive and finite");
        }
    }
    const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(quillmont_anvilcrest_split_by_plane(box.p, nullptr, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(), "split_by_plane: null frame");
    double broken[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    broken[2] = std::nan("");
    // Frame and tolerance are both NaN here. The expected text is the frame's, not the one about a
    // positive tolerance, so the frame's numbers are tested first.
    EXPECT_EQ(quillmont_anvilcrest_split_by_plane(box.p, broken, std::nan(""), nullptr, nullptr),
              nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(), "split_by_plane: not finite");
    EXPECT_EQ(quillmont_anvilcrest_trim(nullptr, box.p, true, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(), "trim: null solid");
    (void)frame;
}

TEST(BooleanExports, CutReportsProgressAndSplitsComeBackAsLumps) {
    const Solid box(quillmont_anvilcrest_cuboid(2, 2, 2));
    const Solid small(quillmont_anvilcrest_cuboid(1, 1, 4));
    int reports = 0;
    // The address of reports travels as the user pointer and comes back to count_reports on each
    // call.
    const Solid cut(quillmont_anvilcrest_cut(box.p, small.p, 1e-3, count_reports, &reports));
    ASSERT_NE(cut.p, nullptr) << quillmont_anvilcrest_last_error();
    EXPECT_GT(reports, 0);
    EXPECT_EQ(quillmont_anvilcrest_lump_count(cut.p), 1u);

    // The first three numbers are a point on the plane and the last three its normal, here the
    // plane z = 0 through the box.
    const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Solid halves(quillmont_anvilcrest_split_by_plane(box.p, frame, 1e-3, nullptr, nullptr));
    ASSERT_NE(halves.p, nullptr) << quillmont_anvilcrest_last_error();
    EXPECT_EQ(quillmont_anvilcrest_lump_count(halves.p), 2u);
    const Solid upper(quillmont_anvilcrest_lump(halves.p, 1));
    EXPECT_NE(upper.p, nullptr);
    // Lumps count from 0, so with two of them index 2 is the first one out of range.
    EXPECT_EQ(quillmont_anvilcrest_lump(halves.p, 2), nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(), "lump: no body 2 -- the solid has 2 (0 to 1)");

    // A shift of 10 on each axis carries the tool clear of a box only 2 wide. A split that divides
    // nothing must be an error, not a single lump.
    const Solid far(quillmont_anvilcrest_translate(small.p, 10, 10, 10));
    EXPECT_EQ(quillmont_anvilcrest_split(box.p, far.p, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(),
                 "split: the tool does not cross the solid -- everything is on one side of it");
    // The inputs stay usable after a failed call.
    const Solid again(quillmont_anvilcrest_common(box.p, small.p, 1e-3, nullptr, nullptr));
    EXPECT_NE(again.p, nullptr) << quillmont_anvilcrest_last_error();
}

// The user pointer must point to a size_t. Adding up the totals gives a measure of work that does
// not depend on timing.
void add_totals(const char*, size_t, size_t total, void* user) {
    *static_cast<size_t*>(user) += total;
}

// Sums the signed volumes of the tetrahedra joining each triangle to the origin. The triangle
// (1,0,0), (0,1,0), (0,0,1) gives 1/6. Parts outside the solid cancel, provided the triangles are
// wound consistently.
double mesh_volume(QuillmontAnvilcrestSolid* s) {
    // The mesh tolerance is fixed, so the volumes compared later differ only through the split
    // itself.
    const QuillmontAnvilcrestMesh64 m = quillmont_anvilcrest_mesh64(s, 1e-3);
    double v = 0;
    for (uint32_t t = 0; t + 2 < m.index_count; t += 3) {
        const double* p = m.positions + 3 * m.indices[t];
        const double* q = m.positions + 3 * m.indices[t + 1];
        const double* r = m.positions + 3 * m.indices[t + 2];
        v += (p[0] * (q[1] * r[2] - q[2] * r[1]) + p[1] * (q[2] * r[0] - q[0] * r[2]) +
              p[2] * (q[0] * r[1] - q[1] * r[0])) /
             6;
    }
    return v;
}

// A split by a plane takes its working tolerance from the solid as a boolean does: at 1e-6 it
// gives the halves of 1e-3 for the same work (the totals its stages report), where it once
// meshed the solid at the caller's tolerance only to place its block, and at 1e-6 found no
// faces on a plain cylinder.
TEST(BooleanExports, SplitsAtAFineToleranceGiveTheCoarseHalvesForTheSameWork) {
    const Solid cylinder(quillmont_anvilcrest_cylinder(5, 10));
    const Solid box(quillmont_anvilcrest_cuboid(40, 30, 5));
    std::vector<uint32_t> upright;
    for (uint32_t e = 0; e < quillmont_anvilcrest_edge_count(box.p); ++e) {
        QuillmontAnvilcrestCurve c;
        // The && keeps c from being read when the edge's curve could not be fetched.
        if (quillmont_anvilcrest_edge_curve(box.p, e, &c) && std::fabs(c.numbers[5]) > 1)
            upright.push_back(e);
    }
    const Solid plate(quillmont_anvilcrest_fillet(box.p, upright.data(), upright.size(), 4, 1e-6,
                                                  nullptr, nullptr));
    ASSERT_NE(plate.p, nullptr) << quillmont_anvilcrest_last_error();
    // Point (1,0,0) and normal (1,0,0) make the plane x = 1.
    const double at_x1[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    const double through_round[12] = {17, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    const struct {
        const char* name;
        // A reference, because Solid cannot be copied. The cylinder and the plate are declared
        // earlier and outlive the table.
        const Solid& solid;
        const double* frame;
    } cases[] = {{"cylinder(5, 10) by x = 1", cylinder, at_x1},
                 {"filleted plate by x = 17", plate, through_round}};
    for (const auto& c : cases) {
        std::vector<double> volumes[2];
        size_t work[2] = {0, 0};
        const double tolerances[2] = {1e-3, 1e-6};
        for (int k = 0; k < 2; ++k) {
            // k picks the tolerance together with the slot that collects its totals, so the two
            // runs do not mix.
            const Solid halves(quillmont_anvilcrest_split_by_plane(
                c.solid.p, c.frame, tolerances[k], add_totals, &work[k]));
            ASSERT_NE(halves.p, nullptr) << c.name << ": " << quillmont_anvilcrest_last_error();
            // Stops the test before the loops below index two halves that might not be there.
            ASSERT_EQ(quillmont_anvilcrest_lump_count(halves.p), 2u) << c.name;
            for (uint32_t i = 0; i < 2; ++i) {
                const Solid half(quillmont_anvilcrest_lump(halves.p, i));
                volumes[k].push_back(mesh_volume(half.p));
            }
        }
        // Exact equality: the finer tolerance may not add even one unit of reported work.
        EXPECT_EQ(work[1], work[0]) << c.name;
        // The bound is relative, so a half with volume 300 may differ by 3e-7. Halves are matched
        // by index, which also requires both runs to return them in the same order.
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(volumes[1][i], volumes[0][i], 1e-9 * volumes[0][i]) << c.name << " " << i;
    }
}

}  // namespace
