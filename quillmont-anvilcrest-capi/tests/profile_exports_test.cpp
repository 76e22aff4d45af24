/*
 * Exercises the library's C interface for 2D profiles, hits and paths, fixing return values,
 * ownership and the exact text of refusals. A refused call answers with null, false or zero, and
 * its message is then read through error(), so that reading has to come straight after the call it
 * belongs to. Handles made here are released by hand, or given up to the call that ends a path,
 * and no test hands one to another. Static assertions also pin the memory layout of the hit
 * structs.
 */
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "quillmont_anvilcrest.h"

namespace {

// Copies the message into a string, so a later library call cannot change what is compared. A null
// pointer is swapped for a literal first, because building a std::string from null is undefined.
std::string error() {
    const char* e = quillmont_anvilcrest_last_error();
    return e == nullptr ? "" : e;
}

TEST(ProfileExports, BuildersAndEditsReportTheirChecks) {
    // The library call is an argument, so it has already run when the body reads error(). The free
    // matters only when a check fails: a profile made by mistake is then released instead of
    // leaked.
    const auto expect = [](QuillmontAnvilcrestProfile* made, const char* message) {
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(error(), message);
        quillmont_anvilcrest_profile_free(made);
    };
    // Counts passed with points are in points, not doubles: these four numbers are two points, one
    // short of a polygon. The second array has enough points, but the x of its third is NaN, so it
    // gets past the count check and reaches the finiteness check.
    const double two[] = {0, 0, 1, 0};
    const double nan_point[] = {0, 0, 1, 0, NAN, 1};
    expect(quillmont_anvilcrest_profile_slot(0, 0, 2, 1),
           "profile_slot: length must exceed twice the radius");
    expect(quillmont_anvilcrest_profile_star(0, 0, 2, 0, 5, 0),
           "profile_star: the inner radius must be positive and finite");
    // 4000000000 fits an unsigned 32-bit integer but not a signed one, so the message also shows
    // that the count is printed unsigned. The next call uses 2049, the first value over the limit.
    expect(quillmont_anvilcrest_profile_star(0, 0, 2, 1, 4000000000u, 0),
           "profile_star: a star has at most 2048 points, not 4000000000");
    expect(quillmont_anvilcrest_profile_star(0, 0, 2, 1, 2049, 0),
           "profile_star: a star has at most 2048 points, not 2049");
    expect(quillmont_anvilcrest_profile_regular_polygon(0, 0, 1, 1000000, 0),
           "profile_regular_polygon: a polygon has at most 4096 sides, not 1000000");
    // One more than the limit of 4096, to catch a bound that is off by one.
    expect(quillmont_anvilcrest_profile_regular_polygon(0, 0, 1, 4097, 0),
           "profile_regular_polygon: a polygon has at most 4096 sides, not 4097");
    expect(quillmont_anvilcrest_profile_polygon(two, 2), "profile_polygon: at least three points");
    expect(quillmont_anvilcrest_profile_polygon(nan_point, 3),
           "profile_polygon: a coordinate is not finite");
    // With a null pointer and a count of 0 the count is what gets reported; the null pointer is
    // named only once the count is acceptable, as in the next call with 2.
    expect(quillmont_anvilcrest_profile_spline(nullptr, 0, 3, nullptr, false),
           "spline: a spline needs at least two points");
    expect(quillmont_anvilcrest_profile_spline(nullptr, 2, 3, nullptr, false),
           "profile_spline: null points");
    expect(quillmont_anvilcrest_profile_chain(nullptr, 0, 1e-6), "chain: no pieces");
    expect(quillmont_anvilcrest_profile_from_loops(nullptr, 0), "from_loops: no loops");
    QuillmontAnvilcrestProfile* rect = quillmont_anvilcrest_profile_rect(2, 1);
    // The null comes second, behind a valid profile, so checking the first entry alone would miss
    // it.
    const QuillmontAnvilcrestProfile* with_null[] = {rect, nullptr};
    expect(quillmont_anvilcrest_profile_chain(with_null, 2, 1e-6), "profile_chain: null profile");
    expect(quillmont_anvilcrest_translate_profile(rect, INFINITY, 0),
           "translate_profile: the offset is not finite");
    // The largest double is about 1.797e308, so one move by 1.7e308 stays finite. A second would
    // put the profile near 3.4e308, which overflows: the offset passes its own check and only the
    // moved result is refused.
    QuillmontAnvilcrestProfile* far = quillmont_anvilcrest_translate_profile(rect, 1.7e308, 0);
    ASSERT_NE(far, nullptr);
    expect(quillmont_anvilcrest_translate_profile(far, 1.7e308, 0),
           "translate_profile: the moved profile is not finite");
    quillmont_anvilcrest_profile_free(far);
    expect(quillmont_anvilcrest_profile_coloured(rect, 1.5, 0, 0),
           "profile_coloured: r, g and b must be in 0..1");
    quillmont_anvilcrest_profile_free(rect);
}

TEST(ProfileExports, ColoursPolylinesAndCache) {
    QuillmontAnvilcrestProfile* rect = quillmont_anvilcrest_profile_rect(2, 1);
    double rgb[3] = {-1, -1, -1};
    // Having no colour is an answer and not an error: the call gives false and leaves the last
    // error null, which is how a caller tells it from a failure.
    EXPECT_FALSE(quillmont_anvilcrest_profile_colour(rect, rgb));
    EXPECT_EQ(quillmont_anvilcrest_last_error(), nullptr);
    QuillmontAnvilcrestProfile* red = quillmont_anvilcrest_profile_coloured(rect, 1, 0, 0.5);
    ASSERT_TRUE(quillmont_anvilcrest_profile_colour(red, rgb));
    // 0.5 is exact in binary floating point, so it can be compared for equality.
    EXPECT_EQ(rgb[2], 0.5);
    // Moving keeps the colour.
    QuillmontAnvilcrestProfile* moved = quillmont_anvilcrest_translate_profile(red, 1, 2);
    EXPECT_TRUE(quillmont_anvilcrest_profile_colour(moved, rgb));

    // The closed outline repeats its first corner, so four sides give 5 vertices. Positions are x,
    // y, z triples, which puts the x of vertex 4 at index 12, equal to index 0. The starts array
    // has one entry more than there are polylines; its last is the total vertex count.
    const auto lines = quillmont_anvilcrest_profile_polylines(rect, 0.01);
    ASSERT_EQ(lines.polyline_count, 1u);
    EXPECT_EQ(lines.vertex_count, 5u);
    EXPECT_EQ(lines.starts[1], 5u);
    EXPECT_EQ(lines.positions[0], lines.positions[12]);
    // Asking again with the same tolerance must hand back the same buffer, so the positions are
    // kept by the library and are not the caller's to free.
    const auto again = quillmont_anvilcrest_profile_polylines(rect, 0.01);
    EXPECT_EQ(again.positions, lines.positions);
    const auto bad = quillmont_anvilcrest_profile_polylines(rect, 0);
    EXPECT_EQ(bad.positions, nullptr);
    EXPECT_EQ(error(), "profile_polylines: tolerance must be positive and finite");
    // Index 3 is the x of the second vertex: half the width of 2, as the rectangle is centred on
    // the origin.
    EXPECT_EQ(lines.positions[3], 1.0f);  // still valid after the failed call

    // A hole gives three starts.
    QuillmontAnvilcrestProfile* hole = quillmont_anvilcrest_profile_circle(0.2);
    QuillmontAnvilcrestProfile* holed = quillmont_anvilcrest_profile_with_hole(rect, hole);
    // The outer loop comes first with its 5 vertices, so the hole's polyline begins at vertex 5.
    const auto two_loops = quillmont_anvilcrest_profile_polylines(holed, 0.01);
    EXPECT_EQ(two_loops.polyline_count, 2u);
    EXPECT_EQ(two_loops.starts[1], 5u);
    // Profiles derived from rect are handles of their own and need their own free, as do the two
    // that went into the holed one.
    for (auto* p : {rect, red, moved, hole, holed}) quillmont_anvilcrest_profile_free(p);
}

TEST(ProfileExports, CommonAndLists) {
    QuillmontAnvilcrestProfile* a = quillmont_anvilcrest_profile_rect(2, 2);
    // The 2 by 2 square moved by 1 overlaps the first in a single 1 by 2 region, hence one profile
    // in the list.
    QuillmontAnvilcrestProfile* b = quillmont_anvilcrest_translate_profile(a, 1, 0);
    EXPECT_EQ(quillmont_anvilcrest_profile_common(a, nullptr, 1e-6), nullptr);
    EXPECT_EQ(error(), "profile_common: null profile");
    EXPECT_EQ(quillmont_anvilcrest_profile_common(a, b, 0), nullptr);
    EXPECT_EQ(error(), "profile_common: tolerance must be positive and finite");
    QuillmontAnvilcrestProfileList* list = quillmont_anvilcrest_profile_common(a, b, 1e-6);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(quillmont_anvilcrest_profile_list_count(list), 1u);
    // Every get makes a new handle, even for the same index, and the caller has to free both.
    QuillmontAnvilcrestProfile* first = quillmont_anvilcrest_profile_list_get(list, 0);
    QuillmontAnvilcrestProfile* second = quillmont_anvilcrest_profile_list_get(list, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(quillmont_anvilcrest_profile_list_get(list, 1), nullptr);
    EXPECT_EQ(error(), "profile_list_get: index 1 out of range (1 profiles)");
    // A null list counts as 0, the same number an empty list gives; only the last error tells them
    // apart.
    EXPECT_EQ(quillmont_anvilcrest_profile_list_count(nullptr), 0u);
    EXPECT_EQ(error(), "profile_list_count: null list");
    // The fetched profiles are freed apart from the list: freeing one does not release the other.
    for (auto* p : {a, b, first, second}) quillmont_anvilcrest_profile_free(p);
    quillmont_anvilcrest_profile_list_free(list);
}

TEST(ProfileExports, PiecesAndTrims) {
    QuillmontAnvilcrestProfile* square = quillmont_anvilcrest_profile_rect(10, 10);
    // The points lie on x = 0 and reach 1 past the square's sides at y = -5 and y = 5. The
    // boundary is cut at (0, -5) and (0, 5), which leaves two pieces, numbered 0 and 1.
    const double line[] = {0, -6, 0, 0, 0, 6};  // a line there and back: two cuts
    QuillmontAnvilcrestProfile* cutter = quillmont_anvilcrest_profile_polygon(line, 3);
    // The null second entry is reached only when the count passed is 2. With a count of 1 the same
    // array is valid.
    const QuillmontAnvilcrestProfile* cutters[] = {cutter, nullptr};
    EXPECT_EQ(quillmont_anvilcrest_profile_piece_count(square, cutters, 1, 1e-9), 2u);
    EXPECT_EQ(quillmont_anvilcrest_profile_piece(square, cutters, 1, 2, 1e-9), nullptr);
    EXPECT_EQ(error(), "profile_piece: no piece 2 -- the curve has 2");
    EXPECT_EQ(quillmont_anvilcrest_profile_piece(square, cutters, 2, 0, 1e-9), nullptr);
    EXPECT_EQ(error(), "profile_piece: null profile");
    // A null array is refused when the count says there is something in it. With a count of 0 it
    // is accepted, and the uncut boundary is then one piece.
    EXPECT_EQ(quillmont_anvilcrest_profile_piece(square, nullptr, 2, 0, 1e-9), nullptr);
    EXPECT_EQ(error(), "profile_piece: null profile array");
    EXPECT_EQ(quillmont_anvilcrest_profile_piece_count(square, nullptr, 0, 1e-9), 1u);
    // Removing piece 0 of two leaves the other as a single chain, so chain 5 does not exist.
    EXPECT_EQ(quillmont_anvilcrest_profile_trim_count(square, cutters, 1, 0, 1e-9), 1u);
    EXPECT_EQ(quillmont_anvilcrest_profile_trim_chain(square, cutters, 1, 0, 5, 1e-9), nullptr);
    EXPECT_EQ(error(), "profile_trim_chain: no chain 5 -- the trim leaves 1");
    // A trim that cannot be done also gives 0, so the error has to be read to learn why.
    EXPECT_EQ(quillmont_anvilcrest_profile_trim_count(square, cutters, 1, 7, 1e-9), 0u);
    EXPECT_EQ(error(), "trim: no piece 7 to remove, the curve has 2");
    QuillmontAnvilcrestProfile* piece =
        quillmont_anvilcrest_profile_piece(square, cutters, 1, 1, 1e-9);
    ASSERT_NE(piece, nullptr);
    double rgb[3];
    // The square was never coloured, so a piece of it has no colour either and rgb is not written
    // to or read.
    EXPECT_FALSE(quillmont_anvilcrest_profile_colour(piece, rgb));
    for (auto* p : {square, cutter, piece}) quillmont_anvilcrest_profile_free(p);
}

TEST(ProfileExports, Text) {
    // Null for an optional argument picks its default, and the text gives one profile for each of
    // its five letters.
    QuillmontAnvilcrestProfileList* by_default = quillmont_anvilcrest_profile_text(
        "Hello", 10, nullptr, nullptr, 0, nullptr, nullptr, 1, nullptr);
    ASSERT_NE(by_default, nullptr);
    EXPECT_EQ(quillmont_anvilcrest_profile_list_count(by_default), 5u);
    // The same request with the alignments and direction written out. The 7 stands beside null
    // font bytes and must have no effect.
    QuillmontAnvilcrestProfileList* spelled = quillmont_anvilcrest_profile_text(
        "Hello", 10, "", nullptr, 7, "left", "baseline", 1, "ltr");
    ASSERT_NE(spelled, nullptr);
    // The last letter is compared because its position depends on the advance of the four before
    // it, so a difference in layout anywhere would show here.
    QuillmontAnvilcrestProfile* p0 = quillmont_anvilcrest_profile_list_get(by_default, 4);
    QuillmontAnvilcrestProfile* q0 = quillmont_anvilcrest_profile_list_get(spelled, 4);
    const auto lp = quillmont_anvilcrest_profile_polylines(p0, 0.01);
    const auto lq = quillmont_anvilcrest_profile_polylines(q0, 0.01);
    // This has to stop the test on failure, since the loop below indexes both buffers by the first
    // one's count.
    ASSERT_EQ(lp.vertex_count, lq.vertex_count);
    EXPECT_EQ(lp.polyline_count, 2u);  // o has a hole
    for (uint32_t i = 0; i < 3 * lp.vertex_count; ++i) EXPECT_EQ(lp.positions[i], lq.positions[i]);
    // One row per refusal; what a row does not hold is passed as a fixed value in the loop.
    struct Case {
        const char* text;
        double size;
        const uint8_t* bytes;
        const char* halign;
        const char* direction;
        const char* message;
    };
    // A non-null pointer is needed, as null would select the default font. It is passed with a
    // length of 0.
    const uint8_t none[1] = {0};
    // Names are matched by exact spelling and case, so RTL and centre are refused. The last row
    // has two mistakes, a size of 0 and a string that is not UTF-8, and shows that strings are
    // checked before the size.
    const Case cases[] = {
        {nullptr, 10, nullptr, nullptr, nullptr, "profile_text: null text"},
        {"a", 10, nullptr, nullptr, "RTL", "profile_text: direction is ltr or rtl"},
        {"a", 10, nullptr, "centre", nullptr, "profile_text: halign is left, center or right"},
        {"a", 0, nullptr, nullptr, nullptr, "profile_text: the size must be positive and finite"},
        {"a", 10, none, nullptr, nullptr, "profile_text: the font bytes are not a font"},
        {"a", 0, nullptr, "\xFF", nullptr, "profile_text: a string is not UTF-8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillmont_anvilcrest_profile_text(c.text, c.size, nullptr, c.bytes, 0, c.halign,
                                                    nullptr, 1, c.direction),
                  nullptr);
        EXPECT_EQ(error(), c.message);
    }
    // A result without profiles is still a success: the list is not null, which leaves null to
    // mean failure, and it has to be freed like any other.
    QuillmontAnvilcrestProfileList* empty = quillmont_anvilcrest_profile_text(
        "", 10, nullptr, nullptr, 0, nullptr, nullptr, 1, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(quillmont_anvilcrest_profile_list_count(empty), 0u);
    quillmont_anvilcrest_profile_list_free(empty);
    quillmont_anvilcrest_profile_free(p0);
    quillmont_anvilcrest_profile_free(q0);
    quillmont_anvilcrest_profile_list_free(by_default);
    quillmont_anvilcrest_profile_list_free(spelled);
}

}  // namespace

namespace {

// C hosts read these structs by offset, so a moved field should fail to compile here instead of
// giving wrong numbers there. The four locations fill the end of a hit without gaps: 56 + 4 * 40 =
// 216, and the last starts at 56 + 3 * 40 = 176.
static_assert(sizeof(QuillmontAnvilcrestHitLocation) == 40);
static_assert(offsetof(QuillmontAnvilcrestHitLocation, u) == 24);
static_assert(sizeof(QuillmontAnvilcrestHit) == 216);
static_assert(offsetof(QuillmontAnvilcrestHit, a_start) == 56);
static_assert(offsetof(QuillmontAnvilcrestHit, b_end) == 176);

TEST(HitExports, ProfileAgainstProfile) {
    // A strip 4 wide and 0.5 high through the unit square. Its long sides cross x = -0.5 and x =
    // 0.5 at y = -0.25 and y = 0.25, while its short ends stay outside.
    const double across[] = {-2, -0.25, 2, -0.25, 2, 0.25, -2, 0.25};
    QuillmontAnvilcrestProfile* a = quillmont_anvilcrest_profile_rect(1, 1);
    QuillmontAnvilcrestProfile* b = quillmont_anvilcrest_profile_polygon(across, 4);
    EXPECT_EQ(quillmont_anvilcrest_profile_hits(a, b, 0), nullptr);
    EXPECT_EQ(error(), "profile_hits: tolerance must be positive and finite");
    EXPECT_EQ(quillmont_anvilcrest_profile_hits(a, nullptr, 1e-9), nullptr);
    EXPECT_EQ(error(), "profile_hits: null profile");
    QuillmontAnvilcrestHits* hits = quillmont_anvilcrest_profile_hits(a, b, 1e-9);
    ASSERT_NE(hits, nullptr);
    const uint32_t n = quillmont_anvilcrest_hit_count(hits);
    EXPECT_EQ(n, 4u);  // two sides of the square, each crossed twice
    QuillmontAnvilcrestHit hit;
    ASSERT_TRUE(quillmont_anvilcrest_hit(hits, 0, &hit));
    // A crossing is a hit of no length: start and end are the same point on the same segment.
    // Profiles have no faces, so the face index is -1.
    EXPECT_EQ(hit.overlap, 0);
    EXPECT_EQ(hit.start[0], hit.end[0]);
    EXPECT_EQ(hit.a_start.segment, hit.a_end.segment);
    EXPECT_EQ(hit.a_start.face, -1);
    EXPECT_EQ(hit.b_start.u, 0.0);
    EXPECT_FALSE(quillmont_anvilcrest_hit(hits, n, &hit));
    EXPECT_EQ(error(), "hit: index 4 out of range (4 hits)");
    EXPECT_FALSE(quillmont_anvilcrest_hit(hits, 0, nullptr));
    EXPECT_EQ(error(), "hit: null output");
    EXPECT_EQ(quillmont_anvilcrest_hits_piece_count(hits), 0u);
    uint8_t inside = 0;
    QuillmontAnvilcrestHitLocation s, e;
    // Index 0 is out of range too, as there are no pieces, so this shows that the output pointers
    // are checked before the index.
    EXPECT_FALSE(quillmont_anvilcrest_hits_piece(hits, 0, nullptr, &s, &e));
    EXPECT_EQ(error(), "hits_piece: null output");
    EXPECT_FALSE(quillmont_anvilcrest_hits_piece(hits, 0, &inside, &s, &e));
    EXPECT_EQ(error(), "hits_piece: index 0 out of range (0 pieces)");
    EXPECT_EQ(quillmont_anvilcrest_hits_piece_profile(hits, 0), nullptr);
    EXPECT_EQ(error(), "hits_piece_profile: index 0 out of range (0 pieces)");
    quillmont_anvilcrest_hits_free(hits);
    // The same profile against itself: one stretch per side.
    hits = quillmont_anvilcrest_profile_hits(a, a, 1e-9);
    ASSERT_EQ(quillmont_anvilcrest_hit_count(hits), 4u);
    // Where the curves coincide, a hit is a stretch and not a point, here running over the whole
    // segment from t = 0 to 1.
    ASSERT_TRUE(quillmont_anvilcrest_hit(hits, 1, &hit));
    EXPECT_EQ(hit.overlap, 1);
    EXPECT_EQ(hit.a_start.t, 0.0);
    EXPECT_EQ(hit.a_end.t, 1.0);
    quillmont_anvilcrest_hits_free(hits);
    quillmont_anvilcrest_profile_free(a);
    quillmont_anvilcrest_profile_free(b);
}

}  // namespace

namespace {

TEST(PathExports, DrawAndEnd) {
    QuillmontAnvilcrestPath* path = quillmont_anvilcrest_path_begin(0, 0);
    for (const auto& p : {std::pair{10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}})
        ASSERT_TRUE(quillmont_anvilcrest_path_line_to(path, p.first, p.second));
    // None of the refused calls below may move the current point: the message from path_end still
    // gives (0, 10).
    EXPECT_FALSE(quillmont_anvilcrest_path_line_to(path, NAN, 0));
    EXPECT_EQ(error(), "path_line_to: a coordinate is not finite");
    // The end comes first in the arguments, then the control point and the weight; an end at (0,
    // 10) would make a segment that goes nowhere.
    EXPECT_FALSE(quillmont_anvilcrest_path_conic_to(path, 0, 10, 1, 1, 1));
    EXPECT_EQ(error(), "path_conic_to: the end is the current point");
    EXPECT_FALSE(quillmont_anvilcrest_path_conic_to(path, 5, 5, 1, 1, 0));
    EXPECT_EQ(error(), "path_conic_to: the weight must be positive and finite");
    const double pts[] = {1, 1, 2, 2, 3, 0};
    const double knots[] = {0, 0, 0, 0.5, 1, 1};
    // The start counts as a control point: 3 + 1 points at degree 2 need 4 + 2 + 1 = 7 knots.
    EXPECT_FALSE(quillmont_anvilcrest_path_nurbs_to(path, pts, 3, nullptr, knots, 6, 2));
    EXPECT_EQ(error(),
              "path_nurbs_to: 6 knots, but 3 control points after the start at degree 2 need 7");
    // Not back at the start: refused, and the path is gone all the same.
    EXPECT_EQ(quillmont_anvilcrest_path_end(path), nullptr);
    EXPECT_EQ(error(), "path_end: the path ends at (0, 10), not at its start (0, 0)");

    path = quillmont_anvilcrest_path_begin(0, 0);
    // The fourth line returns to (0, 0), which is what path_end asks for before it makes a
    // profile.
    for (const auto& p : {std::pair{10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}, {0.0, 0.0}})
        ASSERT_TRUE(quillmont_anvilcrest_path_line_to(path, p.first, p.second));
    QuillmontAnvilcrestProfile* square = quillmont_anvilcrest_path_end(path);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(quillmont_anvilcrest_profile_polylines(square, 0.1).vertex_count, 5u);
    quillmont_anvilcrest_profile_free(square);

    // A start point alone is no segment, so even an open path refuses to end here.
    EXPECT_EQ(quillmont_anvilcrest_path_end_open(quillmont_anvilcrest_path_begin(1, 1)), nullptr);
    EXPECT_EQ(error(), "path_end_open: no segments");
    EXPECT_EQ(quillmont_anvilcrest_path_parabola(0, 0, 0, 0, 1, -1, 1), nullptr);
    EXPECT_EQ(error(), "path_parabola: the axis direction is zero");
    // With the vertex at the origin, the axis along y and a focal length of 1, the curve is y = x
    // * x / 4 and runs from (-2, 1) to (2, 1). The line back to (-2, 1) then closes it.
    path = quillmont_anvilcrest_path_parabola(0, 0, 0, 1, 1, -2, 2);
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(quillmont_anvilcrest_path_line_to(path, -2, 1));
    QuillmontAnvilcrestProfile* cup = quillmont_anvilcrest_path_end(path);
    ASSERT_NE(cup, nullptr);
    quillmont_anvilcrest_profile_free(cup);
    EXPECT_FALSE(quillmont_anvilcrest_path_line_to(nullptr, 0, 0));
    EXPECT_EQ(error(), "path_line_to: null path");
    quillmont_anvilcrest_path_free(nullptr);

    QuillmontAnvilcrestSweepPath* route = quillmont_anvilcrest_sweep_path_begin(0, 0, 0);
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(quillmont_anvilcrest_sweep_path_line_to(route, 0, 0, 5));
    EXPECT_TRUE(
        quillmont_anvilcrest_sweep_path_arc(route, 1, 0, 5, 0, 1, 0, 10));  // checked by the sweep
    // The arc call looks only for values that are not finite, so the route stays usable and still
    // has to be freed.
    EXPECT_FALSE(quillmont_anvilcrest_sweep_path_arc(route, 1, 0, 5, 0, 1, 0, NAN));
    EXPECT_EQ(error(), "sweep_path_arc: a value is not finite");
    EXPECT_EQ(quillmont_anvilcrest_sweep_path_begin(INFINITY, 0, 0), nullptr);
    EXPECT_EQ(error(), "sweep_path_begin: the start is not finite");
    EXPECT_FALSE(quillmont_anvilcrest_sweep_path_line_to(nullptr, 0, 0, 0));
    EXPECT_EQ(error(), "sweep_path_line_to: null path");
    quillmont_anvilcrest_sweep_path_free(route);
}

}  // namespace
