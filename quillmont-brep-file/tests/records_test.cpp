/*
 * Feeds short curve and surface records, written as text, to the record readers and checks the
 * parsed fields, the exact messages and the conversion to geometry. Two helpers read one record
 * and check that a good read uses up its tokens; others write whole tables out as strings. Many
 * tests read the same text bare and padded with blanks and compare the strings, because the place
 * in the text decides whether a record is read straight from its bytes or through the cursor. Both
 * readings must agree on values and messages. Cursors only view their text, so it has to outlive
 * them.
 */
#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/record_conversion.hpp"
#include "quillmont-brep-file/records.hpp"

namespace quillmont::brep_file {
namespace {

// Reads one record with a cursor of its own. Leftover tokens are checked on success alone, since a
// failed read may stop part way; a record whose counts are misread fails here even if the fields a
// test looks at are right.
ReadResult<CurveRecord> curve(const std::string& text, bool is_3d = true) {
    TokenCursor c = tokenize_brep_text(text);
    auto r = read_curve_record(c, is_3d);
    if (r) {
        // EXPECT and not ASSERT: a fatal GoogleTest assertion returns without a value, which a
        // function with a result cannot do.
        EXPECT_TRUE(c.at_end()) << "tokens left after " << text;
    }
    return r;
}

ReadResult<SurfaceRecord> surface(const std::string& text) {
    TokenCursor c = tokenize_brep_text(text);
    auto r = read_surface_record(c);
    if (r) {
        EXPECT_TRUE(c.at_end()) << "tokens left after " << text;
    }
    return r;
}

TEST(CurveRecords, LinesAndConics) {
    auto line2d = curve("1 0 0 1 0", false);
    ASSERT_TRUE(line2d);
    // In the plane the tokens after the kind are origin (0, 0) and direction (1, 0); the missing z
    // is filled with 0.
    EXPECT_EQ(std::get<CurveRecord::Line>(line2d->kind).direction, (Vec3{1, 0, 0}));
    auto line3d = curve("1 0 0 0 0 0 2");
    // A direction keeps its written length: (0, 0, 2) is not scaled to a unit vector.
    EXPECT_EQ(std::get<CurveRecord::Line>(line3d->kind).direction, (Vec3{0, 0, 2}));

    // Two-dimensional placements get the axis (0, 0, ±1) of their handedness.
    auto left = curve("2 0 0 1 0 0 -1 5", false);
    ASSERT_TRUE(left);
    // The axis z is the cross product of the x and y directions: (1, 0) and (0, -1) give 1·(-1) -
    // 0·0 = -1. The last token, 5, is the radius.
    EXPECT_EQ(std::get<CurveRecord::Circle>(left->kind).axis, (Vec3{0, 0, -1}));
    EXPECT_EQ(std::get<CurveRecord::Circle>(left->kind).radius, 5.0);
    EXPECT_EQ(std::get<CurveRecord::Circle>(curve("2 0 0 1 0 0 1 5", false)->kind).axis,
              (Vec3{0, 0, 1}));

    // A circle reads 13 reals after its kind, an ellipse 14.
    EXPECT_TRUE(curve("2 0 0 0 0 0 1 1 0 0 0 1 0 2.5"));
    auto ellipse = curve("3 0 0 0 0 0 1 1 0 0 0 1 0 3 2");
    ASSERT_TRUE(ellipse);
    // After the twelve placement reals come the major radius 3 and then the minor radius 2.
    EXPECT_EQ(std::get<CurveRecord::Ellipse>(ellipse->kind).minor_radius, 2.0);
    EXPECT_TRUE(
        std::holds_alternative<CurveRecord::Parabola>(curve("4 0 0 0 0 0 1 1 0 0 0 1 0 2")->kind));
    EXPECT_TRUE(
        std::holds_alternative<CurveRecord::Hyperbola>(curve("5 0 0 1 0 0 1 3 2", false)->kind));
}

TEST(CurveRecords, BezierAndBSpline) {
    // Flag 0 means no weights. Then comes degree 2, which also fixes the number of poles at 2 + 1
    // = 3; the text gives no pole count.
    auto bezier = curve("6 0 2 0 0 0 1 1 1 2 0 0");
    ASSERT_TRUE(bezier);
    const NurbsCurve& b = std::get<CurveRecord::Nurbs>(bezier->kind).curve;
    EXPECT_EQ(b.degree, 2u);
    EXPECT_EQ(b.poles.size(), 3u);
    // The text has neither weights nor knots. The reader supplies a weight of 1 per pole and
    // degree + 1 = 3 copies of 0 and of 1, so a Bezier curve ends up as an ordinary B-spline.
    EXPECT_EQ(b.weights, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(b.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // With the rational flag set, a weight follows its pole: (0, 0, 0) then 2, (1, 1, 1) then 3.
    auto rational = curve("6 1 1 0 0 0 2 1 1 1 3", true);
    ASSERT_TRUE(rational);
    EXPECT_EQ(std::get<CurveRecord::Nurbs>(rational->kind).curve.weights,
              (std::vector<double>{2, 3}));

    // Knot pairs expand by their multiplicities; a multiplicity of 0 adds nothing.
    auto spline = curve("7 0 0 2 3 3 0 0 1 1 2 0 0 3 0.5 0 1 3", false);
    // After kind 7 come the rational flag, the periodic flag, degree 2, 3 poles and 3 knot pairs,
    // then the poles and the pairs 0×3, 0.5×0 and 1×3.
    ASSERT_TRUE(spline);
    const auto& s = std::get<CurveRecord::Nurbs>(spline->kind);
    EXPECT_EQ(s.curve.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_FALSE(s.periodic);
    auto periodic = curve("7 0 1 2 3 3 0 0 1 1 2 0 0 3 0.5 0 1 3", false);
    ASSERT_TRUE(periodic);
    // The reader only notes the periodic flag and keeps the poles as written; unrolling is left to
    // the conversion.
    EXPECT_EQ(std::get<CurveRecord::Nurbs>(periodic->kind).curve.poles, s.curve.poles);
    EXPECT_TRUE(std::get<CurveRecord::Nurbs>(periodic->kind).periodic);

    EXPECT_EQ(curve("7 0 0 1 2 2 0 0 1 1\n0 2 1 -1", false).error(),
              "line 2: -1 is not a count, reading a multiplicity");
    // A multiplicity asking for more knots than the poles can use leaves the knot list empty
    // (the conversion refuses the record); it never allocates what it asks for.
    auto greedy = curve("7 0 0 1 2 1 0 0 1 1 0 9223372036854775807", false);
    // Degree 1 over two poles has room for 2 + 1 + 1 = 4 knots, far fewer than the multiplicity
    // asks for. The read itself still succeeds.
    ASSERT_TRUE(greedy);
    EXPECT_TRUE(std::get<CurveRecord::Nurbs>(greedy->kind).curve.knots.empty());
    // Refused part way, the rest of the pairs are still read over.
    auto midway = curve("7 0 0 1 2 3 0 0 1 1 0 2 0.5 3 1 2", false);
    // 0×2 fits into the 4 knots but 0.5×3 would make 5, so the two knots already taken are dropped
    // as well. The leftover check in curve() proves that the pair 1×2 was consumed.
    ASSERT_TRUE(midway);
    EXPECT_TRUE(std::get<CurveRecord::Nurbs>(midway->kind).curve.knots.empty());
    // Declared counts are not trusted: a huge pole count ends at the end of the tokens.
    EXPECT_EQ(curve("7 0 0 1 9223372036854775807 2 0 0").error(),
              "line 0: the file ends where a pole was expected");
    // For a Bezier curve the degree stands in for the count: the pole (1, 2, 3) is read, and the
    // next one meets the end. Reserving degree + 1 poles up front would ask for 2^63 of them.
    EXPECT_EQ(curve("6 0 9223372036854775807 1 2 3").error(),
              "line 0: the file ends where a pole was expected");
}

TEST(CurveRecords, KnotListsReadTheSameInLongerTexts) {
    // Away from the text's ends a knot list is read straight from its bytes; a token of a form
    // only the cursor reads sends the whole list back to it. Either way the same knots, or the
    // same message.
    const char* const records[] = {
        "7 0 0 2 3 3 0 0 1 1 2 0 0 3 0.5 0 1 3",
        "7 0 0 1 2 2 0 0 1 1 0.50000000000000000000 +2 1 2",
        "7 0 0 1 2 2 0 0 1 1 0 2 inf 2",
        "7 0 0 1 2 1 0 0 1 1 0 9223372036854775807",
        "7 0 0 1 2 3 0 0 1 1 0 2 0.5 3 1 2",
        "7 0 0 1 2 3 0 0 1 1 0 2 0.5 3 1 99999999999999999999",
        "7 0 0 1 2 2 0 0 1 1\n0 2 1 -1",
        "7 0 0 1 2 2 0 0 1 1\n0 2 k 2",
        "7 0 0 1 2 2 0 0 1 1 0 2 1",
    };
    // Turns a result into one string, the joined knots or the message, so two readings compare in
    // a single test. A record read well but with its knots dropped gives an empty string.
    const auto knots_or_error = [](const std::string& text) {
        const auto record = curve(text, false);
        if (!record) return record.error();
        const auto& knots = std::get<CurveRecord::Nurbs>(record->kind).curve.knots;
        return fmt::format("{}", fmt::join(knots, " "));
    };
    // The padding is blanks without a line break, so the line numbers in the messages do not move.
    const std::string before(20, ' ');
    const std::string after(80, ' ');
    for (const char* text : records) {
        EXPECT_EQ(knots_or_error(before + text + after), knots_or_error(text)) << text;
    }
    // The loop would pass if both readings were wrong alike, so three results are also written
    // out. Here 0.5 with multiplicity `+2` and 1 with multiplicity 2 give four knots.
    EXPECT_EQ(knots_or_error(before + records[1] + after), "0.5 0.5 1 1");
    EXPECT_EQ(knots_or_error(before + records[2] + after), "0 0 inf inf");
    EXPECT_EQ(knots_or_error(before + records[4] + after), "");
}

TEST(CurveRecords, TablesReadTheSameInLongerTexts) {
    // Lines and conics away from the text's ends are read straight from its bytes; other kinds
    // and forms only the cursor reads go to it from the record's first token.
    const auto table_text = [](const std::string& text, std::uint64_t count, bool is_3d) {
        // Writes one line per record, or gives the message alone. Both returns have to be
        // std::string, since the lambda's return type is deduced from them.
        TokenCursor c = tokenize_brep_text(text);
        auto table = read_curve_table(c, count, is_3d);
        if (!table) return table.error();
        std::string out;
        // fmt writes a double with the fewest digits that read back to the same value, so equal
        // strings mean equal numbers, and -0 stays apart from 0, which == would not show.
        const auto v = [](const Vec3& p) { return fmt::format("({} {} {})", p.x, p.y, p.z); };
        for (const CurveRecord& r : *table) {
            // The variant index goes first; a record with no branch below, such as a B-spline or a
            // trimmed curve, shows as that index alone.
            out += fmt::format("{}:", r.kind.index());
            if (const auto* l = std::get_if<CurveRecord::Line>(&r.kind)) {
                out += v(l->origin) + v(l->direction);
            } else if (const auto* e = std::get_if<CurveRecord::Ellipse>(&r.kind)) {
                out += v(e->origin) + v(e->axis) + v(e->x_direction) +
                       fmt::format("{} {}", e->major_radius, e->minor_radius);
            } else if (const auto* h = std::get_if<CurveRecord::Hyperbola>(&r.kind)) {
                out += v(h->origin) + v(h->axis) + v(h->x_direction) +
                       fmt::format("{} {}", h->major_radius, h->minor_radius);
            } else if (const auto* o = std::get_if<CurveRecord::Circle>(&r.kind)) {
                out += v(o->origin) + v(o->axis) + v(o->x_direction) + fmt::format("{}", o->radius);
            } else if (const auto* p = std::get_if<CurveRecord::Parabola>(&r.kind)) {
                out += v(p->origin) + v(p->axis) + v(p->x_direction) + fmt::format("{}", p->focal);
            }
            out += '\n';
        }
        return out;
    };
    // Five plain records come first, then ones that leave the direct reads: a B-spline, an `inf`,
    // a radius with many digits, a trimmed line and a kind written `+1`. The direct reads have to
    // stop at the right token and hand such a record over whole.
    const std::string plane =
        "1 0 0.5 1 0\n2 1 2 0 -1 1 0 3.5\n3 0 0 1 0 0 1 2 1\n4 0 0 0 1 -1 0 0.25\n"
        "5 1 1 1 0 0 1 2 1\n7 0 0 1 2 2 0 0 1 1 0 2 1 2\n1 +1 inf 0 1\n"
        "2 0 0 1 0 0 1 1.00000000000000000001\n8 0 1 1 0 0 1 0\n+1 0 0 -0 1\n";
    // Ends in an offset curve: distance 0.5, direction (0, 0, 1), then its basis line. The
    // circle's `-0` and its seventeen-digit origin z show whether values come out exactly.
    const std::string space =
        "1 0 0 0 0 0 1\n2 0 0 -6.5644130051295999e-16 0 0 1 1 0 -0 -0 1 0 11.680125\n"
        "3 0 0 0 0 0 1 1 0 0 0 1 0 3 2\n4 0 0 0 0 0 1 1 0 0 0 1 0 0.5\n"
        "5 0 0 0 0 0 1 1 0 0 0 1 0 3 2\n9 0.5 0 0 1 1 0 0 0 1 0 0\n";
    const std::string after(80, ' ');
    for (const auto& [text, count, is_3d] :
         {std::tuple{plane, 10, false}, std::tuple{space, 6, true}}) {
        // Without padding the last records stand near the end of the text, and with it they do
        // not, so the same records go through different reads.
        const std::string near_end = table_text(text, count, is_3d);
        EXPECT_EQ(table_text(text + after, count, is_3d), near_end) << text;
        // A message holds no line break and would count 0, so this also shows that the comparison
        // above was between two tables and not two messages.
        EXPECT_EQ(std::count(near_end.begin(), near_end.end(), '\n'), count) << near_end;
        // A shorter table ends on the record after it: the cursor is left there.
        const std::string padded = text + after;
        // The tokens are views, so the padded text needs a name: a temporary would be gone before
        // the cursor is used.
        TokenCursor c = tokenize_brep_text(padded);
        ASSERT_TRUE(read_curve_table(c, count - 1, is_3d));
        // With one record fewer, the next token opens the last record: `+1` in the plane, 9 in
        // space.
        EXPECT_EQ(c.next.text.substr(0, 1), is_3d ? "9" : "+");
    }
    for (const std::string text :
         {"1 0 0 1 0\n2 0 0 1 0 0 1 r\n", "1 0 0 1 0\n0 0 0 1 0\n", "1 0 0 1 0\n2 0 0 1 0 0 1\n"}) {
        // The second record of each text fails: on a radius `r`, on kind 0, or because the text
        // ends before the radius. Blanks behind it must not change the message.
        EXPECT_EQ(table_text(text + after, 2, false), table_text(text, 2, false)) << text;
    }
}

// Every list and flag of a B-spline record, or the table's message.
std::string nurbs_text(const NurbsCurve& c) {
    // Degree 1 over two poles gives, for example, `d1 p (0 0 0) (1 1 0) w 1 1 k 0 0 1 1`. Dropped
    // knots leave nothing after the k.
    std::string out = fmt::format("d{} p", c.degree);
    for (const Vec3& p : c.poles) out += fmt::format(" ({} {} {})", p.x, p.y, p.z);
    return out + fmt::format(" w {} k {}", fmt::join(c.weights, " "), fmt::join(c.knots, " "));
}

std::string curve_table_text(const std::string& text, std::uint64_t count, bool is_3d) {
    // The string ends with the token the cursor stands on, so two readings that agree on the
    // records but stop in different places still differ. At the end of the text that token is
    // empty.
    TokenCursor c = tokenize_brep_text(text);
    auto table = read_curve_table(c, count, is_3d);
    if (!table) return table.error();
    std::string out;
    for (const CurveRecord& r : *table) {
        out += fmt::format("{}:", r.kind.index());
        if (const auto* n = std::get_if<CurveRecord::Nurbs>(&r.kind)) {
            out += fmt::format("{} {}", n->periodic, nurbs_text(n->curve));
        }
        out += '\n';
    }
    return out + fmt::format("next `{}`", c.next.text);
}

std::string surface_table_text(const std::string& text, std::uint64_t count) {
    // The counterpart for surfaces. Degrees, counts, flags and knots are written u before v, so a
    // swapped pair shows wherever the two differ.
    TokenCursor c = tokenize_brep_text(text);
    auto table = read_surface_table(c, count);
    if (!table) return table.error();
    std::string out;
    for (const SurfaceRecord& r : *table) {
        out += fmt::format("{}:", r.kind.index());
        if (const auto* n = std::get_if<SurfaceRecord::Nurbs>(&r.kind)) {
            const NurbsSurface& s = n->surface;
            out += fmt::format("{} {} d{} {} n{} {} p", n->periodic_u, n->periodic_v, s.degree_u,
                               s.degree_v, s.count_u, s.count_v);
            for (const Vec3& p : s.poles) out += fmt::format(" ({} {} {})", p.x, p.y, p.z);
            out += fmt::format(" w {} ku {} kv {}", fmt::join(s.weights, " "),
                               fmt::join(s.knots_u, " "), fmt::join(s.knots_v, " "));
        }
        out += '\n';
    }
    return out + fmt::format("next `{}`", c.next.text);
}

TEST(CurveRecords, BSplineTablesReadTheSameInLongerTexts) {
    // B-spline records away from the text's ends are read straight from its bytes, in place;
    // a token of a form only the cursor reads sends the record back to it from its first token.
    // Each record stands between two lines, so a record left to the cursor is seen to end where
    // the direct reads take over again.
    const std::string line = "1 0 0 1 0\n";
    // In the last text the pairs stop after `0 2 1`, so the 1 that opens the following line is
    // taken as the multiplicity and the third record starts with kind 0. Both readings must fail
    // there with the same message.
    const char* const records[] = {
        "7 0 0 2 3 3 0 0 1 1 2 0 0 3 0.5 0 1 3",              // plain
        "7 1 0 1 2 2 0 0 2.5 1 1 3 0 2 1 2",                  // rational
        "7 0 1 2 3 4 0 0 1 1 2 0 0 1 1 1 2 1 3 1",            // periodic
        "7 0 0 1 2 2 0 0 1 1 0 2 1 99999999999",              // refused knots
        "7 0 0 30 2 2 0 0 1 1 0 2 1 2",                       // degree past the poles
        "7 0 0 1 2 2 0 0 1.00000000000000000001 1 0 2 1 2",   // a long pole
        "7 0 0 1 2 2 0 0 1 1 0.50000000000000000000 +2 1 2",  // a long knot
        "7 0 0 1 2 2 0 inf 1 1 0 2 1 2",                      // a pole the cursor reads
        "7 0 0 1 2 2 0 0 1 1 0 2 1 2C0",                      // a knot the cursor refuses
        "7 +0 0 1 2 2 0 0 1 1 0 2 1 2",                       // a signed flag
        "7 0 0 1 -2 2 0 0 1 1 0 2 1 2",                       // a negative count
        "7 0 0 1 2000000000 2 0 0 1 1 0 2 1 2",               // more poles than the text
        "7 0 0 1 99999999999999999999 2 0 0 1 1 0 2 1 2",     // a count past 18 digits
        "7 0 0 1 2 2 0 0 1 1 0 2 1",                          // the knots run short
    };
    const std::string after(80, ' ');
    for (const char* record : records) {
        const std::string text = line + record + "\n" + line;
        const std::string near_end = curve_table_text(text, 3, false);
        EXPECT_EQ(curve_table_text(text + after, 3, false), near_end) << record;
        // Blanks in front also move the first record away from the start of the text, without
        // changing a line number.
        EXPECT_EQ(curve_table_text(std::string(20, ' ') + text + after, 3, false), near_end)
            << record;
    }
    // In space, and whole tables of them.
    const std::string spatial =
        "7 0 0 1 2 2 0 0 0 1 -1 0.5 0 2 1 2\n7 1 1 2 3 2 0 0 0 3 "
        "1 0 0 2 2 -6.5644130051295999e-16 1 0 1 0 3 12.518759999999999 3\n";
    EXPECT_EQ(curve_table_text(spatial + after, 2, true), curve_table_text(spatial, 2, true));
    EXPECT_EQ(curve_table_text(spatial + spatial + after, 4, true),
              curve_table_text(spatial + spatial, 4, true));
    // One result written out, since the comparisons only show that two readings agree. Index 0 is
    // the line and 5 the B-spline, whose knots are 0×2 and 1×2.
    EXPECT_EQ(curve_table_text(line + "7 0 0 1 2 2 0 0 1 1 0 2 1 2\n" + after, 2, false),
              "0:\n5:false d1 p (0 0 0) (1 1 0) w 1 1 k 0 0 1 1\nnext ``");
}

TEST(SurfaceRecords, BSplineTablesReadTheSameInLongerTexts) {
    const std::string plane = "1 0 0 1 0 0 1 1 0 -0 -0 1 0\n";
    // A 2 by 2 net with v running fastest: (0, 0, 0), (0, 1, 0), (1, 0, 0), (1, 1, 0).
    const std::string poles = " 0 0 0 0 1 0 1 0 0 1 1 0 ";
    // After kind 9 come two rational flags, two periodic flags, two degrees, two pole counts and
    // two numbers of knot pairs, u before v. One rational flag is enough for weights to follow the
    // poles. 4294967296 squared is 2^64, one above the largest 64-bit count, while 2000000
    // squared, 4·10^12, can be counted but asks for more poles than the text holds.
    const std::string records[] = {
        "9 0 0 0 0 1 1 2 2 2 2" + poles + "0 2 1 2 0 2 1 2",                        // plain
        "9 0 1 0 0 1 1 2 2 2 2  0 0 0 2 0 1 0 1 1 0 0 1 1 1 0 3  0 2 1 2 0 2 1 2",  // rational
        "9 0 0 1 0 1 1 2 2 2 2" + poles + "0 1 1 1 0 2 1 2",                        // periodic
        "9 0 0 0 0 1 1 2 2 2 2" + poles + "0 2 1 2 0 2 1 99999999999",              // refused knots
        "9 0 0 0 0 1 1 2 0 2 2 0 2 1 2",                                            // no poles
        "9 0 0 0 0 1 1 2 2 2 2" + poles + "0 2 1 2 0 2 1 x",                        // not a number
        "9 0 0 0 0 1 1 4294967296 4294967296 2 2" + poles,  // too many to count
        "9 0 0 0 0 1 1 2000000 2000000 2 2" + poles,        // more than the text
    };
    const std::string after(80, ' ');
    for (const std::string& record : records) {
        const std::string text = plane + record + "\n" + plane;
        const std::string near_end = surface_table_text(text, 3);
        EXPECT_EQ(surface_table_text(text + after, 3), near_end) << record;
        EXPECT_EQ(surface_table_text(std::string(20, ' ') + text + after, 3), near_end) << record;
    }
    EXPECT_EQ(surface_table_text(records[0] + "\n" + after, 1),
              "7:false false d1 1 n2 2 p (0 0 0) (0 1 0) (1 0 0) (1 1 0) w 1 1 1 1 ku 0 0 1 1 "
              "kv 0 0 1 1\nnext ``");
}

// Converts one record twice, from an lvalue and from an rvalue. Taking the lists over instead of
// copying them must change neither the curve nor the notes left in the name list.
TEST(CurveRecords, ARecordMovedIntoItsCurveConvertsAsACopiedOne) {
    for (const char* text : {"7 0 0 2 3 3 0 0 1 1 2 0 0 3 0.5 0 1 3",    // B-spline
                             "7 1 0 1 2 2 0 0 2 1 1 3 0 2 1 2",          // rational
                             "7 0 1 2 3 4 0 0 1 1 2 0 0 1 1 1 2 1 3 1",  // periodic
                             "6 0 2 0 0 1 1 2 0",                        // Bezier
                             "8 0.25 0.75 7 0 0 1 2 2 0 0 1 1 0 2 1 2",  // trimmed
                             "1 0 0 1 0"}) {
        auto record = curve(text, false);
        ASSERT_TRUE(record) << text;
        NameList kept_names;
        NameList moved_names;
        const auto kept = convert_curve_record(*record, std::pair{0.25, 0.5}, kept_names);
        // The moving call has to come second, because it may leave the record without its lists.
        // It gets a name list of its own so that the entries of the two calls can be compared.
        const auto moved =
            convert_curve_record(std::move(*record), std::pair{0.25, 0.5}, moved_names);
        ASSERT_TRUE(kept) << text;
        ASSERT_TRUE(moved) << text;
        EXPECT_EQ(kept_names, moved_names) << text;
        EXPECT_EQ(kept->kind.index(), moved->kind.index()) << text;
        if (const auto* k = std::get_if<Curve::Nurbs>(&kept->kind)) {
            const auto& m = std::get<Curve::Nurbs>(moved->kind);
            EXPECT_EQ(k->curve.poles, m.curve.poles) << text;
            EXPECT_EQ(k->curve.weights, m.curve.weights) << text;
            EXPECT_EQ(k->curve.knots, m.curve.knots) << text;
            EXPECT_EQ(k->curve.degree, m.curve.degree) << text;
        } else {
            // A result that is neither a B-spline nor a line makes std::get throw here, which
            // fails the test.
            EXPECT_EQ(std::get<Curve::Line>(kept->kind).start,
                      std::get<Curve::Line>(moved->kind).start);
            EXPECT_EQ(std::get<Curve::Line>(kept->kind).end,
                      std::get<Curve::Line>(moved->kind).end);
        }
    }
}

TEST(CurveRecords, DegreesThatRefuseTheRecordKeepNoKnots) {
    // A degree above 25 or above the pole count refuses the record whatever its knots are, so
    // a multiplicity may not reach an allocation: degree 10^12 over two poles asks for 10^11
    // copies of one knot.
    std::string degree26 = "7 0 0 26 27 2";
    // 27 poles with knots 0×27 and 1×27 make 54 = 27 + 26 + 1 knots, just what degree 26 needs, so
    // the degree is the one ground for refusal.
    for (int i = 0; i < 27; ++i) degree26 += fmt::format(" {} 0 0", i);
    degree26 += " 0 27 1 27";
    struct Case {
        std::string text;
        const char* refusal;
    };
    // In the first case 10^11 doubles of 8 bytes would take 800 GB. The last two have degree 3
    // over two poles, below 25 but above the pole count; there the periodic flag decides which
    // refusal is given.
    const Case cases[] = {
        {"7 0 0 1000000000000 2 1 0 0 0 1 0 0 0 100000000000",
         "B-spline curve of a degree above 25"},
        {degree26, "B-spline curve of a degree above 25"},  // well-formed but for the degree
        {"7 0 0 3 2 2 0 0 0 1 0 0 0 4 1 4",
         "B-spline curve whose pole, weight and knot counts do not fit"},
        {"7 0 1 3 2 2 0 0 0 1 0 0 0 4 1 4", "periodic B-spline curve that cannot be unrolled"},
    };
    for (const Case& c : cases) {
        auto record = curve(c.text);
        ASSERT_TRUE(record) << c.text;
        // The read succeeds with no knots: the reader gives up the list and leaves the refusal to
        // the conversion.
        EXPECT_TRUE(std::get<CurveRecord::Nurbs>(record->kind).curve.knots.empty()) << c.text;
        NameList names;
        EXPECT_FALSE(convert_curve_record(*record, std::nullopt, names)) << c.text;
        EXPECT_EQ(names, (NameList{c.refusal})) << c.text;
        NameList moved_names;
        // The temporary copy goes in as an rvalue and leaves `record` intact; the refusal has to
        // be the same.
        EXPECT_FALSE(convert_curve_record(CurveRecord(*record), std::nullopt, moved_names));
        EXPECT_EQ(moved_names, names) << c.text;
    }
    // A degree equal to the pole count (a periodic B-spline may have one) keeps its knots.
    auto periodic = curve("7 0 1 2 2 3 0 0 0 1 0 0 0 1 1 1 2 1");
    ASSERT_TRUE(periodic);
    // The pairs 0×1, 1×1 and 2×1 give three knots; degree 2 over two poles is at the limit and not
    // above it.
    EXPECT_EQ(std::get<CurveRecord::Nurbs>(periodic->kind).curve.knots,
              (std::vector<double>{0, 1, 2}));

    // The same for surfaces, in either direction: u degree 10^12, five u poles by none in v.
    auto hostile = surface("9 0 0 0 0 1000000000000 1 5 0 1 1 0 100000000000 0 2");
    // 5 by 0 poles are none, so the reader goes from the counts straight to the knot pairs, where
    // 0×10^11 waits.
    ASSERT_TRUE(hostile);
    const NurbsSurface& s = std::get<SurfaceRecord::Nurbs>(hostile->kind).surface;
    EXPECT_TRUE(s.knots_u.empty());
    EXPECT_TRUE(s.knots_v.empty());
    NameList names;
    EXPECT_FALSE(convert_surface_record(*hostile, names));
    EXPECT_EQ(names, (NameList{"B-spline surface of a degree above 25"}));
}

TEST(CurveRecords, NestingAndFailures) {
    auto offset2d = curve("9 0.5 1 0 0 1 0", false);
    ASSERT_TRUE(offset2d);
    const auto& o = std::get<CurveRecord::Offset>(offset2d->kind);
    EXPECT_EQ(o.distance, 0.5);
    // In the plane the text gives no direction, the basis line following the distance 0.5 at once;
    // the reader sets (0, 0, 1).
    EXPECT_EQ(o.direction, (Vec3{0, 0, 1}));
    EXPECT_TRUE(curve("9 0.5 0 0 1 1 0 0 0 1 0 0"));
    auto nested = curve("8 0 1 9 0.5 1 0 0 1 0", false);
    ASSERT_TRUE(nested);
    // Kind 8 gives the range 0 to 1 and then a whole record as its basis, here an offset curve
    // with a line as its own basis.
    const auto& t = std::get<CurveRecord::Trimmed>(nested->kind);
    EXPECT_TRUE(std::holds_alternative<CurveRecord::Line>(
        std::get<CurveRecord::Offset>(t.basis->kind).basis->kind));

    const std::pair<const char*, const char*> failures[] = {
        {"0", "line 1: 0 is not a kind of curve"},
        {"\n10", "line 2: 10 is not a kind of curve"},
        {"-1", "line 1: -1 is not a kind of curve"},
        {"2.0", "line 1: `2.0` is not a whole number, reading a curve kind"},
        {"2 0 0 0 0 0 1 1 0 0 0 1 0 r", "line 1: `r` is not a number, reading a radius"},
        {"3 0 0 0 0 0 1 1 0 0 0 1", "line 0: the file ends where an ellipse was expected"},
        {"7 0 0 -2", "line 1: -2 is not a count, reading a degree"},
        {"7 0 0 1 2 2\n0 0 0 1 x", "line 2: `x` is not a number, reading a pole"},
        {"7 1 0 1 2 2\n0 0 0 w", "line 2: `w` is not a number, reading a weight"},
        {"7 0 0 1 2 2\n0 0 0 1 1 1\nk 2 1 2", "line 3: `k` is not a number, reading a knot"},
        {"7 0 0 1 2 2 0 0", "line 0: the file ends where a pole was expected"},
    };
    for (const auto& [text, message] : failures) EXPECT_EQ(curve(text).error(), message) << text;
    // The same inside a longer text, where a placement's reals are read as one run.
    const std::string before(20, ' ');
    const std::string after(80, ' ');
    // A run still has to report the token and line at fault, as with `y`, which comes after a line
    // break. 1e99999 is too large for a double but is still a number, so that circle is read.
    const std::pair<std::string, const char*> in_runs[] = {
        {before + "2 0 0 0 0 0 1 1 0 0.5x 0 1 0 1" + after,
         "line 1: `0.5x` is not a number, reading a circle"},
        {before + "2 0 0 1e99999 0 0 1 1 0 0 0 1 0 1" + after, "(no error)"},
        {before + "1 0 0 0\n-0 0 y 1" + after, "line 2: `y` is not a number, reading a line"},
    };
    for (const auto& [text, message] : in_runs) {
        const auto record = curve(text);
        EXPECT_EQ(record ? std::string("(no error)") : record.error(), message) << text;
    }

    // Deep nesting fails with a message instead of exhausting the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "8 0 1 ";
    // The innermost line is well formed, so depth is the one ground for failure.
    deep += "1 0 0 0 1 0 0";
    auto r = curve(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "line 1: curve records nest deeper than 64 levels");
}

TEST(SurfaceRecords, TablesReadTheSameInLongerTexts) {
    // Elementary surfaces away from the text's ends are read straight from its bytes; other
    // kinds and forms only the cursor reads go to it from the record's first token.
    const auto table_text = [](const std::string& text, std::uint64_t count) {
        TokenCursor c = tokenize_brep_text(text);
        auto table = read_surface_table(c, count);
        if (!table) return table.error();
        std::string out;
        for (const SurfaceRecord& r : *table) {
            // The visitor asks which members a kind has, so a surface with a placement or a radius
            // prints it without a branch of its own, and one with neither prints its index.
            std::visit(
                [&](const auto& k) {
                    using K = std::decay_t<decltype(k)>;
                    out += fmt::format("{}:", r.kind.index());
                    if constexpr (requires { k.placement; }) {
                        for (const Vec3& v : {k.placement.origin, k.placement.axis,
                                              k.placement.x_direction, k.placement.y_direction}) {
                            out += fmt::format("({} {} {})", v.x, v.y, v.z);
                        }
                    }
                    if constexpr (requires { k.radius; }) out += fmt::format(" {}", k.radius);
                    // The cone adds its angle to the radius written above; the torus has no single
                    // radius and writes both of its own.
                    if constexpr (std::is_same_v<K, SurfaceRecord::Cone>) {
                        out += fmt::format(" {}", k.semi_angle);
                    }
                    if constexpr (std::is_same_v<K, SurfaceRecord::Torus>) {
                        out += fmt::format(" {} {}", k.major_radius, k.minor_radius);
                    }
                },
                r.kind);
            out += '\n';
        }
        return out;
    };
    const std::string a = " 0 0 1 0 0 1 1 0 -0 -0 1 0 ";
    // Nine records: the five elementary kinds, an extrusion over a line, a radius with many
    // digits, a kind written `+4` with radius `inf`, and a plain torus to show that reading goes
    // on after them.
    const std::string text = "1" + a + "\n2" + a + "5\n3" + a + "2 0.5\n4" + a + "4\n5" + a +
                             "9 2.6801249999999999\n6 0 0 1 1 0 0 0 1 0 0\n2" + a +
                             "1.00000000000000000001\n+4" + a + "inf\n5" + a + "3 1\n";
    const std::string after(80, ' ');
    const std::string near_end = table_text(text, 9);
    EXPECT_EQ(table_text(text + after, 9), near_end);
    EXPECT_EQ(std::count(near_end.begin(), near_end.end(), '\n'), 9) << near_end;
    for (const std::string& bad : {"2" + a + "r\n1" + a, "0" + a + "\n1" + a, "2" + a}) {
        // The texts fail on a radius `r`, on kind 0 and on a radius that is not there.
        EXPECT_EQ(table_text(bad + after, 2), table_text(bad, 2)) << bad;
    }
}

TEST(SurfaceRecords, Kinds) {
    const std::string a = " 0 0 0 0 0 1 1 0 0 0 1 0 ";
    EXPECT_TRUE(std::holds_alternative<SurfaceRecord::Plane>(surface("1" + a)->kind));
    auto cone = surface("3" + a + "2 0.5");
    ASSERT_TRUE(cone);
    EXPECT_EQ(std::get<SurfaceRecord::Cone>(cone->kind).radius, 2.0);
    EXPECT_EQ(std::get<SurfaceRecord::Cone>(cone->kind).semi_angle, 0.5);
    auto torus = surface("5" + a + "3 1");
    EXPECT_EQ(std::get<SurfaceRecord::Torus>(torus->kind).minor_radius, 1.0);
    EXPECT_EQ(std::get<SurfaceRecord::Cylinder>(surface("2" + a + "4")->kind).placement.y_direction,
              (Vec3{0, 1, 0}));
    EXPECT_TRUE(std::holds_alternative<SurfaceRecord::Sphere>(surface("4" + a + "4")->kind));
    auto extrusion = surface("6 0 0 1 1 0 0 0 1 0 0");
    ASSERT_TRUE(extrusion);
    // The direction (0, 0, 1) comes first, then a whole curve record, here a line.
    EXPECT_EQ(std::get<SurfaceRecord::Extrusion>(extrusion->kind).direction, (Vec3{0, 0, 1}));
    auto revolution = surface("7 0 0 0 0 0 1 1 1 0 0 1 0 0");
    ASSERT_TRUE(revolution);
    EXPECT_EQ(std::get<SurfaceRecord::Revolution>(revolution->kind).direction, (Vec3{0, 0, 1}));

    auto bezier = surface("8 0 1 1 1 0 0 0 1 1 0 0 1 1 1 1 1 1 1 1 1");
    ASSERT_TRUE(bezier);
    // Being rational in one direction is enough for weights in the text: 4 poles of 4 reals.
    // Degree 1 gives 1 + 1 = 2 poles each way and the knots 0, 0, 1, 1.
    const NurbsSurface& b = std::get<SurfaceRecord::Nurbs>(bezier->kind).surface;
    EXPECT_EQ(b.count_u, 2u);
    EXPECT_EQ(b.weights.size(), 4u);
    EXPECT_EQ(b.knots_v, (std::vector<double>{0, 0, 1, 1}));
    auto plain = surface("8 0 0 1 1 0 0 0 1 0 0 0 1 0 1 1 0");
    EXPECT_EQ(std::get<SurfaceRecord::Nurbs>(plain->kind).surface.weights,
              (std::vector<double>(4, 1.0)));

    // Poles are stored u-major, v fastest.
    auto spline = surface("9 0 0 1 0 1 1 2 2 2 2  0 0 0 0 1 0 1 0 0 1 1 0  0 2 1 2  0 2 1 2");
    ASSERT_TRUE(spline);
    const auto& s = std::get<SurfaceRecord::Nurbs>(spline->kind);
    EXPECT_TRUE(s.periodic_u);
    EXPECT_FALSE(s.periodic_v);
    // With two v poles, the pole at u 0, v 1 has index 0·2 + 1 = 1.
    EXPECT_EQ(s.surface.poles[1], (Vec3{0, 1, 0}));
    EXPECT_EQ(s.surface.knots_u, (std::vector<double>{0, 0, 1, 1}));

    auto trimmed = surface("10 0 1 0 2 11 0.5 1" + a);
    ASSERT_TRUE(trimmed);
    const auto& t = std::get<SurfaceRecord::Trimmed>(trimmed->kind);
    // The range is written u first, u last, v first, v last: 0, 1, 0, 2. Its basis is an offset
    // surface over a plane.
    EXPECT_EQ(t.v_last, 2.0);
    EXPECT_EQ(std::get<SurfaceRecord::Offset>(t.basis->kind).distance, 0.5);

    EXPECT_EQ(surface("12").error(), "line 1: 12 is not a kind of surface");
    EXPECT_EQ(surface("5").error(), "line 0: the file ends where a torus was expected");
    // 2^32 by 2^32 is 2^64, which wraps to 0 in 64 bits; an unchecked product would look like a
    // net without poles.
    EXPECT_EQ(surface("9 0 0 0 0 1 1 4294967296 4294967296 2 2").error(),
              "line 1: 4294967296 by 4294967296 poles are more than can be counted");
    // Here the product really is 0, however large one count is, so no pole is read. The first pair
    // is `0 2`, and the second finds the end.
    EXPECT_EQ(surface("9 0 0 0 0 1 1 9223372036854775807 0 2 2 0 2").error(),
              "line 0: the file ends where a knot was expected");
}

}  // namespace
}  // namespace quillmont::brep_file
