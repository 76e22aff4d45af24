/*
 * Intersects a flat square profile with a cube through the C interface and checks the hits, the
 * pieces the outline is cut into, and the refusals for bad arguments. Fixture owns the solid and
 * the profile, while a hits handle and any piece profile taken from it are freed by the test
 * itself. Progress calls go through record into a vector of strings, which shows both which stages
 * ran and whether any ran at all. Messages are read through error right after the call they belong
 * to.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace solid_profile_hits_exports_test {

// Copies the message into a string, with null read as empty, so it can be compared by value.
std::string error() {
    const char* e = quillmont_anvilcrest_last_error();
    return e == nullptr ? "" : e;
}

// The user pointer must be the address of a vector of strings; a call with "mesh", 0 and 1 appends
// "mesh 0/1".
void record(const char* phase, size_t done, size_t total, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(
        std::string(phase) + " " + std::to_string(done) + "/" + std::to_string(total));
}

double distance(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

struct Fixture {
    QuillmontAnvilcrestSolid* solid = quillmont_anvilcrest_cuboid(2, 2, 2);  // [-1, 1]³
    QuillmontAnvilcrestProfile* square = quillmont_anvilcrest_profile_rect(1, 1);
    // The square moved to x in [0.5, 1.5]: two of its sides cross the face x = 1.
    double frame[12] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Runs also when a failed ASSERT leaves the test early, so the tests never free these two
    // themselves.
    ~Fixture() {
        quillmont_anvilcrest_profile_free(square);
        quillmont_anvilcrest_solid_free(solid);
    }
};

// The moved square has its sides at y = -0.5 and y = 0.5 in the plane z = 0, and both cross x = 1,
// which gives the hits (1, -0.5, 0) and (1, 0.5, 0).
TEST(SolidProfileHitsExports, SquareReachingOutOfACube) {
    Fixture f;
    ASSERT_NE(f.solid, nullptr);
    ASSERT_NE(f.square, nullptr);
    std::vector<std::string> stages;
    QuillmontAnvilcrestHits* hits =
        quillmont_anvilcrest_solid_profile_hits(f.solid, f.square, f.frame, 1e-6, record, &stages);
    ASSERT_NE(hits, nullptr) << error();
    EXPECT_EQ(stages.front(), "mesh 0/1");
    EXPECT_EQ(stages.back(), "pieces 2/2");
    ASSERT_EQ(quillmont_anvilcrest_hit_count(hits), 2u);
    const double expected[2][3] = {{1, -0.5, 0}, {1, 0.5, 0}};
    for (uint32_t k = 0; k < 2; ++k) {
        QuillmontAnvilcrestHit h;
        ASSERT_TRUE(quillmont_anvilcrest_hit(hits, k, &h)) << error();
        // A crossing at a single point has overlap 0, and its start and end coincide exactly, not
        // just within a tolerance.
        EXPECT_EQ(h.overlap, 0);
        EXPECT_LT(distance(h.start, expected[k]), 1e-9);
        EXPECT_EQ(distance(h.start, h.end), 0.0);
        // Side a is the profile, located by loop with face -1. Side b is the solid, located by
        // face with loop and segment -1 and t at 0.
        EXPECT_GE(h.a_start.loop, 0);
        EXPECT_EQ(h.a_start.face, -1);
        EXPECT_EQ(h.b_start.loop, -1);
        EXPECT_EQ(h.b_start.segment, -1);
        EXPECT_EQ(h.b_start.t, 0.0);
        EXPECT_GE(h.b_start.face, 0);
        EXPECT_EQ(h.b_end.face, h.b_start.face);
    }
    QuillmontAnvilcrestHit h;
    EXPECT_FALSE(quillmont_anvilcrest_hit(hits, 2, &h));
    EXPECT_EQ(error(), "hit: index 2 out of range (2 hits)");

    ASSERT_EQ(quillmont_anvilcrest_hits_piece_count(hits), 2u);
    int inside_count = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        // Starts at a value that is neither 0 nor 1, so a flag left unwritten would spoil the sum
        // checked after the loop.
        uint8_t inside = 9;
        QuillmontAnvilcrestHitLocation from, to;
        ASSERT_TRUE(quillmont_anvilcrest_hits_piece(hits, k, &inside, &from, &to)) << error();
        EXPECT_EQ(from.face, -1);
        EXPECT_EQ(to.face, -1);
        inside_count += inside;
    }
    // The two hits cut the outline in two: the part with x below 1 lies in the cube, the part
    // reaching to 1.5 lies outside.
    EXPECT_EQ(inside_count, 1);
    // The piece is a profile of its own, freed apart from the hits it came from.
    QuillmontAnvilcrestProfile* piece = quillmont_anvilcrest_hits_piece_profile(hits, 0);
    ASSERT_NE(piece, nullptr) << error();
    quillmont_anvilcrest_profile_free(piece);
    EXPECT_EQ(quillmont_anvilcrest_hits_piece_profile(hits, 2), nullptr);
    EXPECT_EQ(error(), "hits_piece_profile: index 2 out of range (2 pieces)");
    EXPECT_EQ(quillmont_anvilcrest_hit_count(hits), 2u);  // still readable after the piece
    quillmont_anvilcrest_hits_free(hits);
}

TEST(SolidProfileHitsExports, ChecksComeInOrder) {
    Fixture f;
    double nan_frame[12];
    for (int k = 0; k < 12; ++k) nan_frame[k] = f.frame[k];
    nan_frame[4] = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const QuillmontAnvilcrestSolid* solid;
        const QuillmontAnvilcrestProfile* profile;
        const double* frame;
        double tolerance;
        const char* message;
    };
    // Each row mends one more argument and leaves the later ones bad, so the message shows which
    // check comes first. The first row has four bad arguments and must still name the solid.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0, "solid_profile_hits: null solid"},
        {f.solid, nullptr, nullptr, 0, "solid_profile_hits: null profile"},
        {f.solid, f.square, nullptr, 0, "solid_profile_hits: null frame"},
        {f.solid, f.square, nan_frame, 0, "solid_profile_hits: not finite"},
        {f.solid, f.square, f.frame, 0,
         "solid_profile_hits: tolerance must be positive and finite"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> stages;
        EXPECT_EQ(quillmont_anvilcrest_solid_profile_hits(c.solid, c.profile, c.frame, c.tolerance,
                                                          record, &stages),
                  nullptr);
        EXPECT_EQ(error(), c.message);
        // No stage may be reported for a refused call, so the checks have to come before the first
        // progress report.
        EXPECT_TRUE(stages.empty()) << c.message;
    }
}

}  // namespace solid_profile_hits_exports_test
