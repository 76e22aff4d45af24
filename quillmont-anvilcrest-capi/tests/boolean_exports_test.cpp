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

struct Solid {
    QuillmontAnvilcrestSolid* p;
    explicit Solid(QuillmontAnvilcrestSolid* s) : p(s) {}
    ~Solid() { quillmont_anvilcrest_solid_free(p); }
    Solid(const Solid&) = delete;
    Solid& operator=(const Solid&) = delete;
};

void count_reports(const char*, size_t, size_t, void* user) {
    ++*static_cast<int*>(user);
}

TEST(BooleanExports, NullSolidsComeBeforeTheToleranceAndBadTolerancesAreRefused) {
    const Solid box(quillmont_anvilcrest_cuboid(2, 2, 2));
    const struct {
        Export fn;
        const char* name;
    } exports[] = {{quillmont_anvilcrest_join, "join"},
                   {quillmont_anvilcrest_cut, "cut"},
                   {quillmont_anvilcrest_common, "common"},
                   {quillmont_anvilcrest_split_sheet, "split_sheet"},
                   {quillmont_anvilcrest_split, "split"}};
    for (const auto& e : exports) {
        EXPECT_EQ(e.fn(box.p, nullptr, std::nan(""), nullptr, nullptr), nullptr);
        EXPECT_EQ(std::string(quillmont_anvilcrest_last_error()),
                  std::string(e.name) + ": null solid");
        EXPECT_EQ(e.fn(nullptr, box.p, 1e-3, nullptr, nullptr), nullptr);
        EXPECT_EQ(std::string(quillmont_anvilcrest_last_error()),
                  std::string(e.name) + ": null solid");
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
    const Solid cut(quillmont_anvilcrest_cut(box.p, small.p, 1e-3, count_reports, &reports));
    ASSERT_NE(cut.p, nullptr) << quillmont_anvilcrest_last_error();
    EXPECT_GT(reports, 0);
    EXPECT_EQ(quillmont_anvilcrest_lump_count(cut.p), 1u);

    const double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Solid halves(quillmont_anvilcrest_split_by_plane(box.p, frame, 1e-3, nullptr, nullptr));
    ASSERT_NE(halves.p, nullptr) << quillmont_anvilcrest_last_error();
    EXPECT_EQ(quillmont_anvilcrest_lump_count(halves.p), 2u);
    const Solid upper(quillmont_anvilcrest_lump(halves.p, 1));
    EXPECT_NE(upper.p, nullptr);
    EXPECT_EQ(quillmont_anvilcrest_lump(halves.p, 2), nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(), "lump: no body 2 -- the solid has 2 (0 to 1)");

    const Solid far(quillmont_anvilcrest_translate(small.p, 10, 10, 10));
    EXPECT_EQ(quillmont_anvilcrest_split(box.p, far.p, 1e-3, nullptr, nullptr), nullptr);
    EXPECT_STREQ(quillmont_anvilcrest_last_error(),
                 "split: the tool does not cross the solid -- everything is on one side of it");
    // The inputs stay usable after a failed call.
    const Solid again(quillmont_anvilcrest_common(box.p, small.p, 1e-3, nullptr, nullptr));
    EXPECT_NE(again.p, nullptr) << quillmont_anvilcrest_last_error();
}

}  // namespace
