// Spline blobs: the B-spline field layouts and their errors, the scan that numbers blobs and
// resolves refs, the census of unread forms and the lookups of spline records.

#include "quillmont-acis/geometry/spline_blob.hpp"
#include "quillmont-acis/model/model.hpp"
#include "quillmont-acis/scan/header.hpp"
#include "quillmont-acis/sweep/blob_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sat_blob_test {
namespace {

using namespace quillmont;
using namespace quillmont::acis;

std::string sat(std::string_view records) {
    return "700 0 1 0\n4 prod 8 ACIS 7.0 5 today\n1 1e-06 1e-10\n" + std::string(records);
}

// The records of a file, kept with the text they view.
struct Parsed {
    // The words view this string, so it has to stay in place for as long as they or the header are
    // used.
    std::string text;
    std::vector<SatWord> words;
    SatHeader header;
};
// Text is stored in the heap object before it is split, and returning the pointer does not move
// it. Moving a Parsed by value could relocate a short string and leave the views dangling. A
// header that fails to parse marks the test failed and leaves the record list empty.
std::unique_ptr<Parsed> parse(std::string_view records) {
    auto p = std::make_unique<Parsed>();
    p->text = sat(records);
    p->words = split_sat_words(p->text);
    auto header = parse_sat_header(p->text, p->words, false);
    EXPECT_TRUE(header) << header.error();
    if (header) p->header = std::move(*header);
    return p;
}

// A cubic over [0, 1] with four poles: the two end knots are raised to multiplicity 4.
const char* const kCubic = "exactcur nubs 3 open 2 0 1 1 1 0 0 0 1 0 0 2 1 0 3 1 0";
// A bilinear patch, its net written v outer: (0,0,0) (1,0,0) (0,1,0) (1,1,1).
const char* const kPatch =
    "exactsur nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 0 0 0 1 0 0 0 1 0 1 1 1";

// The head fields matter to read_blob: counting from the first `$-1` as 0, the sense is 3, the
// Open 4 and the form word 5.
std::string curve_record(std::string_view blob) {
    return "intcurve-curve $-1 -1 $-1 forward { " + std::string(blob) + " } I I #\n";
}
// Written with the `reversed` sense, unlike curve_record, so the lookup test can see that the
// sense reaches the model.
std::string surface_record(std::string_view blob) {
    return "spline-surface $-1 -1 $-1 reversed { " + std::string(blob) + " } I I I I #\n";
}

template <typename T>
tl::expected<std::optional<T>, std::string> read_blob(std::string_view record) {
    // Holds the text behind the reader's tokens, so it must live until the blob has been read.
    auto p = parse(record);
    SatRecordReader r(p->header.records.at(0));
    r.set_cursor(5);  // the form word, after the head, the sense and the Open
    if constexpr (std::is_same_v<T, NurbsCurve>)
        return read_sat_curve_blob(r);
    else
        return read_sat_surface_blob(r);
}

TEST(SatSplineBlob, CurveAndSurfaceLayouts) {
    const auto curve = read_blob<NurbsCurve>(curve_record(kCubic));
    ASSERT_TRUE(curve && *curve) << (curve ? "none" : curve.error());
    EXPECT_EQ((*curve)->degree, 3u);
    // Two knots written with multiplicity 1 become eight after the ends are raised, and 8 - 3 - 1
    // = 4 poles.
    EXPECT_EQ((*curve)->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    ASSERT_EQ((*curve)->poles.size(), 4u);
    EXPECT_EQ((*curve)->poles[3], (Vec3{3, 1, 0}));
    EXPECT_EQ((*curve)->weights, (std::vector<double>(4, 1.0)));

    // With `nurbs` a pole takes four numbers, the weight last. The pole is kept as written and not
    // multiplied by its weight: `4 0 0 0.5` gives (4, 0, 0), not (2, 0, 0).
    const auto rational = read_blob<NurbsCurve>(
        curve_record("exactcur 5 full nurbs 1 rat_u open 2 0 1 1 1 0 0 0 1 4 0 0 0.5"));
    ASSERT_TRUE(rational && *rational) << (rational ? "none" : rational.error());
    EXPECT_EQ((*rational)->weights, (std::vector<double>{1, 0.5}));
    EXPECT_EQ((*rational)->poles[1], (Vec3{4, 0, 0}));

    // Pole 2 is what proves the reordering: without it, index 2 would hold the third point
    // written, (0, 1, 0). Pole 3 is the same in both orders.
    const auto patch = read_blob<NurbsSurface>(surface_record(kPatch));
    ASSERT_TRUE(patch && *patch) << (patch ? "none" : patch.error());
    EXPECT_EQ((*patch)->count_u, 2u);
    EXPECT_EQ((*patch)->count_v, 2u);
    // Pole (i, j) at i * count_v + j: (1, 0) is the second point written.
    EXPECT_EQ((*patch)->poles[2], (Vec3{1, 0, 0}));
    EXPECT_EQ((*patch)->poles[3], (Vec3{1, 1, 1}));

    // The number after the form and `full` are each optional; another kind word reads nothing.
    for (const char* head : {"exactcur 0 full nubs", "exactcur full nubs", "exactcur 3 nubs"}) {
        const std::string blob = std::string(head) + " 1 open 2 0 1 1 1 0 0 0 1 0 0";
        const auto c = read_blob<NurbsCurve>(curve_record(blob));
        EXPECT_TRUE(c && *c) << head;
    }
    // A result without an error and without a value: the form is known, but there is no spline in
    // it to read.
    const auto exact = read_blob<NurbsCurve>(curve_record("exactcur exact 3"));
    ASSERT_TRUE(exact);
    EXPECT_FALSE(*exact);
}

TEST(SatSplineBlob, FieldErrors) {
    // Messages are compared whole, field name and line included. The fourth case has one knot
    // raised to multiplicity 4, and 4 - 3 - 1 leaves no poles. In the last, the second pole has
    // two numbers, so the Close of the blob turns up where z should be.
    const struct {
        std::string blob;
        const char* message;
    } cases[] = {
        {"exactcur nubs 33 open 2 0 1 1 1",
         "line 4: `intcurve-curve`'s its degree is 33, not a plausible spline degree (1 to 32 "
         "here)"},
        {"exactcur nubs 0 open 2 0 1 1 1",
         "line 4: `intcurve-curve`'s its degree is 0, not a plausible spline degree (1 to 32 "
         "here)"},
        {"exactcur nubs 3 open 2 0 5 1 1",
         "line 4: `intcurve-curve`'s its knot 0 has multiplicity 5, more than an open spline of "
         "degree 3 can ever carry (at most 4)"},
        {"exactcur nubs 3 open 1 0 1",
         "line 4: `intcurve-curve` has 4 knots at degree 3, which leaves it no "
         "control points"},
        {"exactcur nubs 3 flat 2 0 1 1 1",
         "line 4: `intcurve-curve`'s blob says `flat` where a closure was expected, so its "
         "header is not a shape this reader knows"},
        {"exactcur nubs 1 open 2 0 1 1 1 0 0 0 1 0",
         "line 4: `intcurve-curve`'s its control point 1 z is Close, not a number"},
    };
    for (const auto& c : cases) {
        const auto curve = read_blob<NurbsCurve>(curve_record(c.blob));
        ASSERT_FALSE(curve) << c.blob;
        EXPECT_EQ(curve.error(), c.message);
    }
    // Degree 2.5 reads as degree 2.
    const auto half =
        read_blob<NurbsCurve>(curve_record("exactcur nubs 2.5 both open 2 0 1 1 1 "
                                           "0 0 0 1 0 0 2 0 0"));
    // At degree 2 the ends are raised to multiplicity 3, so 6 - 2 - 1 = 3 poles, which matches the
    // nine numbers written.
    ASSERT_TRUE(half && *half) << (half ? "none" : half.error());
    EXPECT_EQ((*half)->degree, 2u);

    // A net larger than the record is refused before anything is allocated.
    const auto huge = read_blob<NurbsSurface>(
        surface_record("exactsur nubs 1 1 open open none none 2 2 0 1 1 1e15 0 1 1 1e15 0"));
    // Multiplicity is checked against degree + 1 = 2, so the knot list is not expanded to 1e15
    // entries.
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(),
              "line 4: `spline-surface`'s its u knot 1 has multiplicity 1000000000000000, more "
              "than an open spline of degree 1 can ever carry (at most 2)");
    const auto big = read_blob<NurbsSurface>(
        surface_record("exactsur nubs 1 1 open open none none 9 2 0 1 1 1 2 1 3 1 4 1 5 1 6 1 7 1 "
                       "8 1 0 1 1 1 0 0 0"));
    // Here every multiplicity is plausible and the net is what does not fit. Nine u knots with
    // raised ends make 11, so 11 - 1 - 1 = 9 poles by 2 in v; those 18 points need 54 numbers and
    // the record has three.
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(),
              "line 4: `spline-surface`'s control net is 9 by 2 points, more fields "
              "than the record has left");
}

// Blobs take their numbers in the order of their Opens, across records and into nested ones, so an
// inner blob follows the one around it. A `ref` takes no number. The substr(9) drops `exactsur `
// from the patch, which leaves a `sweepsur` with a B-spline written inside it.
TEST(SatBlobScan, NumbersRefsAndForms) {
    auto p = parse(
        "plane-surface $-1 -1 $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n"  // 0: no blob
        "spline-surface $-1 -1 $-1 forward { ref +3 } I I I I #\n"          // 1: ref 3
        "pcurve $-1 -1 $-1 0 forward { exppc nubs { exactcur nubs 1 open 2 0 1 1 1 0 0 0 1 0 0 "
        "} } #\n"                                                // 2: blobs 0, 1
        "spline-surface $-1 -1 $-1 forward { ab } { nubs } #\n"  // 3: blobs 2, 3
        "spline-surface $-1 -1 $-1 forward { sweepsur full " +
        std::string(kPatch).substr(9) +
        " } I I I I #\n"                                    // 4: blob 4
        "pcurve $-1 -1 $-1 0 forward { exppc nubs 9 } #\n"  // 5: blob 5
        "pcurve $-1 -1 $-1 0 forward { rotsur exact } { lawintcur none F 0 F 1 9 @1 X } #\n");
    ASSERT_TRUE(p->header.records.size() == 7);
    const auto tables = read_sat_spline_blob(p->header.records, 1'000'000);
    ASSERT_TRUE(tables) << tables.error();
    // One from record 4, one from record 5 and two each from records 2, 3 and 6.
    ASSERT_EQ(tables->blobs.size(), 8u);
    // The scan stores the number as written, here with a plus sign, though no blob has been met by
    // then. Whether it can be used is decided at lookup.
    EXPECT_EQ(tables->record_blob.at(1), 3u);
    EXPECT_EQ(tables->ref_line.at(1), 5u);
    EXPECT_EQ(tables->record_blob.at(2), 0u);  // the first blob of a record counts
    EXPECT_TRUE(std::holds_alternative<SatBlob::Foreign>(tables->blobs[0].kind));
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(tables->blobs[1].kind));
    EXPECT_TRUE(std::holds_alternative<SatBlob::Foreign>(tables->blobs[2].kind));
    EXPECT_TRUE(std::holds_alternative<SatBlob::Foreign>(tables->blobs[3].kind));
    // The approximating patch is read even though the form word is not `exactsur`.
    EXPECT_TRUE(std::holds_alternative<NurbsSurface>(tables->blobs[4].kind));
    EXPECT_FALSE(tables->record_blob.contains(0));
    // Unread forms are counted in byte order of their words.
    const std::map<std::string, std::uint64_t, std::less<>> census{{"lawintcur", 1}, {"rotsur", 1}};
    // `exppc`, `ab` and `nubs` blobs stay out of the census, although those at 0, 2 and 3 are
    // Foreign too.
    EXPECT_EQ(tables->census, census);

    // In turn a negative number, trailing letters, 2^64 (one more than 64 bits hold), a sign
    // without digits, and a Close straight after `ref`.
    for (const char* ref : {"-3", "3x", "18446744073709551616", "+", "}"}) {
        auto bad =
            parse(std::string("spline-surface $-1 -1 $-1 forward { ref ") + ref + " } I I I I #\n");
        const auto failed = read_sat_spline_blob(bad->header.records, 1000);
        ASSERT_FALSE(failed) << ref;
        EXPECT_EQ(failed.error(), "line 4: `spline-surface` has a `ref` that names no number");
    }
}

// The same unreadable blob goes into two kinds of record. In a spline-surface its message ends the
// whole read; in a pcurve the file still decodes and the blob is counted under its form word in a
// warning.
TEST(SatBlobScan, ErrorsEndTheReadOnlyInSurfaceAndCurveRecords) {
    const std::string bad_blob = "{ exactsur nubs 40 1 open open none none } ";
    const auto fatal =
        decode_sat_text(sat("spline-surface $-1 -1 $-1 forward " + bad_blob + "#\n"));
    ASSERT_FALSE(fatal);
    EXPECT_EQ(fatal.error(),
              "line 4: `spline-surface`'s its u degree is 40, not a plausible spline degree (1 to "
              "32 here)");
    const auto counted = decode_sat_text(sat("pcurve $-1 -1 $-1 0 forward " + bad_blob + "#\n"));
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(counted->warnings,
              (std::vector<std::string>{
                  "1 spline blobs are of forms this reader does not read (`exactsur` ×1); faces "
                  "on them are skipped and edges along them drawn as chords"}));
}

TEST(SatBlobLookup, SplineRecordsFindTheirBlobs) {
    // The patch is blob 0 and the cubic blob 1, so `ref 1` in the third record finds the curve of
    // the second. The sense comes from the referring record: the cubic's own says `forward`.
    const auto m = decode_sat_text(sat(surface_record(kPatch) + curve_record(kCubic) +
                                       "intcurve-curve $-1 -1 $-1 reversed { ref 1 } I I #\n" +
                                       "spline-surface $-1 -1 $-1 forward { exactsur exact } #\n"));
    ASSERT_TRUE(m) << m.error();
    const auto& s = std::get<SatSurface::Spline>(std::get<SatSurface>(m->geometry[0]).kind);
    EXPECT_TRUE(s.reversed);
    EXPECT_EQ(s.surface.count_u, 2u);
    const auto& c = std::get<SatCurve::Spline>(std::get<SatCurve>(m->geometry[2]).kind);
    EXPECT_TRUE(c.reversed);
    EXPECT_EQ(c.curve.poles.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m->geometry[3]));  // unread: no error

    // The first case has blobs 0 to 2, so `ref 3` is one past the end. The second finds a blob of
    // the wrong kind, and the last two a blob that was not read. That is an error here, while
    // `exactsur exact` above just leaves its geometry empty.
    const struct {
        std::string records;
        const char* message;
    } cases[] = {
        {curve_record(kCubic) + curve_record(kCubic) + curve_record(kCubic) +
             "intcurve-curve $-1 -1 $-1 forward { ref 3 } I I #\n",
         "line 7: `intcurve-curve` says `ref 3`, but the file has only 3 spline blobs before it"},
        {surface_record(kPatch) + "intcurve-curve $-1 -1 $-1 forward { ref 0 } I I #\n",
         "line 5: `intcurve-curve` names spline blob 0 as its curve, but that blob is a surface"},
        {"intcurve-curve $-1 -1 $-1 forward { exppc } I I #\n",
         "line 4: `intcurve-curve` names spline blob 0 as its curve, but that blob is not one "
         "this reader read"},
        {"spline-surface $-1 -1 $-1 forward { nubs } I I #\n",
         "line 4: `spline-surface` names spline blob 0 as its surface, but that blob is not one "
         "this reader read"},
    };
    for (const auto& k : cases) {
        const auto bad = decode_sat_text(sat(k.records));
        ASSERT_FALSE(bad) << k.records;
        EXPECT_EQ(bad.error(), k.message);
    }
}

}  // namespace
}  // namespace sat_blob_test
