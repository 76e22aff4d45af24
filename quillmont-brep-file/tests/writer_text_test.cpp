// The BRep text writer's number format, document layout, placement and knot texts, curve and
// surface records and refusals.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmont-brep-file/body_writer.hpp"
#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep-file/loop_pcurves.hpp"

namespace quillmont::brep_file {
namespace {

// Returns the text format_real gives, or the refusal's message in angle brackets, so a refusal can
// sit in the same string comparison as a number without being mistaken for one. The "a curve"
// argument is the subject of that message.
std::string writer_real(double x) {
    auto r = format_real(x, "a curve");
    return r ? *r : "<" + brep_write_error_message(r.error()) + ">";
}

// The expected texts pin both edges of the plain range: 1e-4 is still plain while 9.9999e-5 takes
// an exponent, and 999999999999999.9 is still plain while 1e15 does not stay so. Exponents carry
// neither a plus sign nor padding zeros, and both zeros are written "0".
TEST(BrepWriterText, RealsAreShortestRoundTripWithExponentsOutsideThePlainRange) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.0, "0"}, {-0.0, "0"}, {1.0, "1"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {1e-4, "0.0001"},
        {9.9999e-5, "9.9999e-5"}, {1e14, "100000000000000"}, {1e15, "1e15"}, {2.5e15, "2.5e15"},
        {-2.5e20, "-2.5e20"}, {1e-5, "1e-5"}, {1.5e-7, "1.5e-7"}, {-1e-300, "-1e-300"},
        {0.1 + 0.2, "0.30000000000000004"}, {999999999999999.9, "999999999999999.9"},
        {0.00012345, "0.00012345"}, {-0.001, "-0.001"}, {1234500.0, "1234500"},
        {123.456, "123.456"},
    };
    for (const auto& c : cases) EXPECT_EQ(writer_real(c.x), c.text) << c.x;
    EXPECT_EQ(writer_real(std::numeric_limits<double>::quiet_NaN()), "<a curve is not a finite number>");
    EXPECT_EQ(writer_real(-std::numeric_limits<double>::infinity()), "<a curve is not a finite number>");

    // Every text reads back to the same bits.
    std::mt19937_64 rng(7);
    // Random 64-bit patterns reach subnormals and extreme exponents that a uniform choice of
    // values would practically never hit. Patterns that are NaN or infinite are skipped, since
    // those are refused rather than written.
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double x;
        // Copying the bytes is the defined way to read an integer's bits as a double; a pointer
        // cast would break the aliasing rules.
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        const std::string t = writer_real(x);
        // from_chars leaves its target untouched when parsing fails, so an unreadable text leaves
        // y at 0 and the comparison fails for every nonzero x.
        double y = 0.0;
        std::from_chars(t.data(), t.data() + t.size(), y);
        EXPECT_EQ(x == 0.0 ? 0.0 : x, y) << t;
        // The sign is compared only for nonzero values, because -0.0 is written as "0" and so
        // loses its sign on purpose.
        if (x != 0.0) {
            EXPECT_EQ(std::signbit(x), std::signbit(y)) << t;
        }
    }

    // In the plain range the text is std::to_chars' shortest fixed form, digit for digit, over
    // every decimal exponent and on both sides of powers of two.
    char expected[64];
    for (int i = 0; i < 200000; ++i) {
        // Shifting out 12 bits leaves 52 random ones, which scaled by 2^-52 and added to 1 give a
        // mantissa in [1, 2) that uses the full precision of a double.
        const double mantissa = 1.0 + std::ldexp(static_cast<double>(rng() >> 12), -52);
        // The exponent runs from -13 to 49, so magnitudes run from about 0.000122 to just under
        // 2^50, about 1.126e15. That covers the plain range nearly end to end and slightly
        // overshoots its top.
        double x = std::ldexp(mantissa, static_cast<int>(rng() % 63) - 13);
        // Every third value is the largest double below a power of two. The spacing of doubles
        // halves there, so the shortest digits are chosen from an interval that differs from the
        // one just above the power.
        if (i % 3 == 0) x = std::nextafter(std::ldexp(1.0, static_cast<int>(rng() % 63) - 13), 0.0);
        if (i % 2 == 1) x = -x;
        // Drops the values between 1e15 and 2^50, which format_real writes with an exponent and
        // which would not match the fixed form.
        if (!(std::fabs(x) >= 1e-4 && std::fabs(x) < 1e15)) continue;
        const auto r =
            std::to_chars(expected, expected + sizeof expected, x, std::chars_format::fixed);
        // to_chars writes no terminating null, so the expected string is cut at r.ptr. ASSERT ends
        // the test at the first mismatch instead of reporting up to 200000 of them.
        ASSERT_EQ(writer_real(x), std::string(expected, r.ptr)) << x;
    }

    const double three[] = {1.0, 0.0, -0.5};
    EXPECT_EQ(*join_reals(three, "a curve"), "1 0 -0.5");
    EXPECT_EQ(*join_reals(std::span<const double>{}, "a curve"), "");
    // Unlike format_real, plain_decimal_text keeps to decimal digits below 1e-4 as well: 1e-7
    // gives "0.0000001" where format_real would give an exponent.
    EXPECT_EQ(plain_decimal_text(1e-7), "0.0000001");
}

TEST(BrepWriterText, DocumentLayout) {
    BrepTables t;
    t.tshapes.push_back(TShapeRecord{"", {}, "Co", "1100000"});
    // Empty tables still write their header with a zero count, so every section is present. The
    // shape has no children, so its child list is just "*", and the last line refers to the root,
    // with no newline after it.
    EXPECT_EQ(write_brep_text(t, 0),
              "DBRep_DrawableShape\n\nCASCADE Topology V1, (c) Matra-Datavision\nLocations 0\n"
              "Curve2ds 0\nCurves 0\nPolygon3D 0\nPolygonOnTriangulations 0\nSurfaces 0\n"
              "Triangulations 0\n\nTShapes 1\nCo\n\n1100000\n*\n\n+1 0");
    // The first line has 19 characters and is followed by two newlines, so the version line starts
    // at offset 21.
    EXPECT_EQ(std::string(write_brep_text(t, 0)).find("CASCADE") , 21u);

    BrepTables five;
    for (int i = 0; i < 5; ++i) five.tshapes.push_back(TShapeRecord{"", {}, "Ve", "0101101"});
    // Shapes are numbered backwards in the text: index i of n becomes n - i. With five shapes, the
    // use {0, 2, 1} is written "+5 2" and {3, 0, 0} is written "-2 0". The second field is the
    // location and the third picks the sign, 1 for plus and 0 for minus.
    five.tshapes[1].children = {ShapeUse{0, 2, 1}, ShapeUse{3, 0, 0}};
    const std::string text = write_brep_text(five, 1);
    EXPECT_NE(text.find("\n+5 2 -2 0 *\n"), std::string::npos);
    // The root follows the same backward numbering: index 1 of 5 becomes 5 - 1 = 4.
    EXPECT_EQ(text.substr(text.size() - 5), "\n+4 0");
}

TEST(BrepWriterText, FrameAndKnotTexts) {
    // The order in the record is origin, z axis, x axis, y axis, which differs from the order of
    // the Frame's own members (origin, x, y, z).
    EXPECT_EQ(*frame_text(Frame{}, "a surface"), "0 0 0 0 0 1 1 0 0 0 1 0");
    // A run of equal knots becomes one value with its multiplicity, and count is the number of
    // distinct values: {0, 0.5, 0.5, 1} gives 3 and " 0 1 0.5 2 1 1". Each entry brings its own
    // leading space, so the text can be appended straight to a record, and an empty knot vector
    // adds nothing.
    const struct {
        std::vector<double> knots;
        std::uint64_t count;
        const char* text;
    } cases[] = {
        {{0, 0, 0, 0, 1, 1, 1, 1}, 2, " 0 4 1 4"},
        {{0, 0.5, 0.5, 1}, 3, " 0 1 0.5 2 1 1"},
        {{1e-5, 1}, 2, " 1e-5 1 1 1"},
        {{}, 0, ""},
    };
    for (const auto& c : cases) {
        const auto k = knots_text(c.knots, "a curve");
        ASSERT_TRUE(k);
        EXPECT_EQ(k->count, c.count);
        EXPECT_EQ(k->text, c.text);
    }
    const double bad[] = {0.0, std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(knots_text(bad, "a curve"));
}

// The trim number matters only in the refusals that name a trim; successful records do not contain
// it.
std::string writer_curve_text(const Curve& c, std::uint64_t trim = 0) {
    auto r = write_curve_record(c, trim);
    return r ? *r : brep_write_error_message(r.error());
}

TEST(BrepWriterText, CurveRecordsAndRefusals) {
    // The second point of a line only gives its direction, which is written with unit length: (3,
    // 4, 0) / 5 = (0.6, 0.8, 0).
    EXPECT_EQ(writer_curve_text(Curve{Curve::Line{{0, 0, 0}, {3, 4, 0}}}), "1 0 0 0 0.6 0.8 0");
    // Two coinciding points give no direction to normalise, so the record falls back to the x axis
    // instead of dividing by zero.
    EXPECT_EQ(writer_curve_text(Curve{Curve::Line{{1, 2, 3}, {1, 2, 3}}}), "1 1 2 3 1 0 0");
    // The parameter range 0 to 1 does not appear in the record: the whole circle is written, as
    // its placement and then its radius.
    EXPECT_EQ(writer_curve_text(Curve{Curve::Circle{2.0, 0.0, 1.0, Frame{}}}), "2 0 0 0 0 0 1 1 0 0 0 1 0 2");
    Frame flipped;
    flipped.z_axis = {0, 0, -1};
    // The stored z axis is (0, 0, -1), but the record carries (0, 0, 1), the cross product of x
    // and y. Point positions on a circle depend on x and y alone, so the written curve keeps its
    // course.
    EXPECT_EQ(writer_curve_text(Curve{Curve::Circle{2.0, 0.0, 1.0, flipped}}), "2 0 0 0 0 0 1 1 0 0 0 1 0 2");
    EXPECT_EQ(writer_curve_text(Curve{Curve::Ellipse{3.0, 2.0, 0.0, 1.0, Frame{}}}),
              "3 0 0 0 0 0 1 1 0 0 0 1 0 3 2");
    const auto bspline = [](std::vector<double> w) {
        return Curve{Curve::Nurbs{nurbs_curve_new(2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, std::move(w),
                                                  {0, 0, 0, 1, 1, 1})}};
    };
    // Equal weights make the spline non-rational: the first flag is 0 and no weights are written.
    // After the flags come degree 2, 3 poles and 2 distinct knots, then the poles, then the knots
    // as value and multiplicity.
    EXPECT_EQ(writer_curve_text(bspline({1, 1, 1})), "7 0 0 2 3 2 0 0 0 1 0 0 2 0 0 0 3 1 3");
    // One differing weight sets the first flag to 1, and every pole is then followed by its
    // weight, giving four numbers per pole instead of three.
    EXPECT_EQ(writer_curve_text(bspline({1, 0.5, 1})), "7 1 0 2 3 2 0 0 0 1 1 0 0 0.5 2 0 0 1 0 3 1 3");
    // A header that announces three poles with two weights would misalign the record.
    EXPECT_EQ(writer_curve_text(bspline({1, 1}), 6),
              "trim 6 lies on a Curve::Nurbs whose weights do not match its poles, which a .brep "
              "cannot be written from here");
    EXPECT_EQ(writer_curve_text(Curve{Curve::Parabola{1.0, 0.0, 1.0, Frame{}}}, 4),
              "trim 4 lies on a Curve::Parabola, which a .brep cannot be written from here");
    Curve::Trimmed trimmed;
    trimmed.basis = CurveBox(Curve{Curve::Line{}});
    // A trimmed curve is refused by its own kind, even though its basis here is a line, which
    // could be written by itself.
    EXPECT_EQ(writer_curve_text(Curve{std::move(trimmed)}, 1),
              "trim 1 lies on a Curve::Trimmed, which a .brep cannot be written from here");
    // A coordinate that is not finite yields the number formatter's message, which speaks of a
    // curve and does not name the trim.
    EXPECT_EQ(writer_curve_text(Curve{Curve::Line{{kNan, 0, 0}, {1, 0, 0}}}), "a curve is not a finite number");
}

// The face number is fixed at 3, so all refusals obtained through this helper name face 3.
std::string writer_surface_text(const Surface& s) {
    auto r = write_surface_record(s, 3);
    return r ? r->text : brep_write_error_message(r.error());
}

TEST(BrepWriterText, SurfaceRecords) {
    // A negative half angle is written as a positive one by turning the z axis over. The y axis
    // turns with it, which keeps the frame right-handed: (1, 0, 0) x (0, -1, 0) = (0, 0, -1).
    Surface::Cone cone{Frame{}, 1.0, -0.5};
    const auto written = write_surface_record(Surface{cone}, 0);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text, "3 0 0 0 0 0 -1 1 0 0 0 -1 0 1 0.5");
    EXPECT_DOUBLE_EQ(written->v_scale, std::cos(0.5));
    const auto& wc = std::get<Surface::Cone>(written->written.kind);
    EXPECT_EQ(wc.half_angle, 0.5);
    // Same points: the written cone at (u, v') with v' running along the generatrix.
    EXPECT_LT(distance(surface_point(Surface{cone}, 0.3, 2.0), surface_point(written->written, -0.3, -2.0)), 1e-12);

    // An extrusion without a direction is refused, whereas the revolution below with a zero axis
    // direction is written with the z axis.
    EXPECT_EQ(writer_surface_text(Surface{Surface::Extrusion{Curve{Curve::Line{}}, {0, 0, 0}}}),
              "face 3 is a Surface::Extrusion with no direction, which a .brep cannot be written from here");
    EXPECT_EQ(writer_surface_text(Surface{Surface::Extrusion{Curve{Curve::Parabola{1.0, 0, 1, Frame{}}}, {0, 0, 2}}}),
              "face 3 is a swept surface whose generatrix is a Curve::Parabola, which a .brep cannot "
              "be written from here");
    // The direction (0, 0, 2) is normalised, and the profile follows on its own line as a complete
    // curve record.
    EXPECT_EQ(writer_surface_text(Surface{Surface::Extrusion{Curve{Curve::Line{{0, 0, 0}, {1, 0, 0}}}, {0, 0, 2}}}),
              "6 0 0 1\n1 0 0 0 1 0 0");
    Surface::Revolution rev;
    rev.profile = Curve{Curve::Line{{1, 0, 0}, {1, 0, 1}}};
    rev.axis_direction = {0, 0, 0};
    EXPECT_EQ(writer_surface_text(Surface{rev}), "7 0 0 0 0 0 1\n1 1 0 0 0 0 1");

    // Poles are stored with v running fastest, and the record keeps that order. Its header reads:
    // code 9, four flags, degrees 1 1, pole counts 2 2 and distinct knot counts 2 2.
    NurbsSurface grid = nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}},
                                          std::nullopt, {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(writer_surface_text(Surface{Surface::Nurbs{grid}}),
              "9 0 0 0 0 1 1 2 2 2 2 0 0 0 0 1 0 1 0 0 1 1 0 0 2 1 2 0 2 1 2");
    // Leaves three weights for the 2 x 2 grid. The count check must catch this before the poles
    // are written.
    grid.weights.pop_back();
    EXPECT_EQ(writer_surface_text(Surface{Surface::Nurbs{grid}}),
              "face 3 is a Surface::Nurbs whose poles do not match its counts, which a .brep cannot be "
              "written from here");
}

// The numbers of a record, after its leading type code.
std::vector<double> record_numbers(const std::string& text) {
    // The type code is kept as element 0, so "7 1 0 2" gives {7, 1, 0, 2} and callers can index by
    // fixed positions. A refusal message starts with a word, so it yields an empty vector, which
    // the callers' size assertions catch.
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\n')) ++p;
        double x = 0.0;
        const auto r = std::from_chars(p, end, x);
        // Ends the loop at the first token that is not a number, and also after trailing blanks,
        // where nothing is left to parse. Without it p would not advance and the loop would not
        // end.
        if (r.ec != std::errc{}) break;
        out.push_back(x);
        p = r.ptr;
    }
    return out;
}

// Undoes the pairing of values and multiplicities: {0, 3, 1, 3} with count 2 gives {0, 0, 0, 1, 1,
// 1}. The position is taken by reference and left just past the pairs read, so a second call
// continues with the next knot vector. The caller must have checked that n holds 2 * count numbers
// from there.
std::vector<double> expanded_knots(const std::vector<double>& n, std::size_t& at,
                                   std::size_t count) {
    std::vector<double> knots;
    for (std::size_t k = 0; k < count; ++k, at += 2)
        knots.insert(knots.end(), static_cast<std::size_t>(n[at + 1]), n[at]);
    return knots;
}

TEST(BrepWriterText, WeightsAtOrBelowZeroAreWrittenAsTheSameSplineWithPositiveWeights) {
    // A negative middle weight whose denominator stays above 0.375 over the domain.
    const NurbsCurve negative =
        nurbs_curve_new(2, {{10, 0, 0}, {10, 5, 0}, {10, 10, 0}}, std::vector<double>{1, -0.25, 1},
                        {0, 0, 0, 1, 1, 1});
    const std::string text = writer_curve_text(Curve{Curve::Nurbs{negative}});
    const std::vector<double> n = record_numbers(text);
    // Guards the header reads below: a refused curve gives no numbers at all.
    ASSERT_GE(n.size(), 6u);
    ASSERT_EQ(n[0], 7);
    ASSERT_EQ(n[1], 1) << text;
    const auto degree = static_cast<std::size_t>(n[3]);
    const auto poles = static_cast<std::size_t>(n[4]);
    // The total must be 6 header numbers, 4 per pole and 2 per distinct knot. Once this holds,
    // every index used below lies within n. The pole count is read rather than assumed, because
    // making the weights positive may add poles.
    ASSERT_EQ(n.size(), 6 + 4 * poles + 2 * static_cast<std::size_t>(n[5])) << text;
    std::vector<Vec3> points;
    std::vector<double> weights;
    for (std::size_t i = 0; i < poles; ++i) {
        points.push_back({n[6 + 4 * i], n[7 + 4 * i], n[8 + 4 * i]});
        weights.push_back(n[9 + 4 * i]);
        EXPECT_GT(weights.back(), 0.0) << text;
    }
    std::size_t at = 6 + 4 * poles;
    const NurbsCurve written = nurbs_curve_new(
        degree, points, weights, expanded_knots(n, at, static_cast<std::size_t>(n[5])));
    // Both curves are compared at the same t, so the rewritten spline must keep the
    // parametrisation as well as the shape. Trims refer to the curve by parameter and would shift
    // otherwise.
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        EXPECT_LT(distance(nurbs_curve_point(negative, t), nurbs_curve_point(written, t)), 1e-12)
            << t;
    }
    // Positive weights keep their record as it was.
    EXPECT_EQ(writer_curve_text(Curve{Curve::Nurbs{
                  nurbs_curve_new(2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                  std::vector<double>{1, 0.5, 1}, {0, 0, 0, 1, 1, 1})}}),
              "7 1 0 2 3 2 0 0 0 1 1 0 0 0.5 2 0 0 1 0 3 1 3");
    // A denominator that reaches zero (1, -1, 1 at t = 1/2) has no such form.
    EXPECT_EQ(
        writer_curve_text(
            Curve{Curve::Nurbs{nurbs_curve_new(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}},
                                               std::vector<double>{1, -1, 1}, {0, 0, 0, 1, 1, 1})}},
            3),
        "trim 3 lies on a Curve::Nurbs whose denominator is not positive, which a .brep cannot be "
        "written "
        "from here");

    // The surface of two such rows, refined in v.
    NurbsSurface sheet = nurbs_surface_new(
        1, 2, 2, 3, {{0, 0, 0}, {0, 5, 0}, {0, 10, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}},
        std::vector<double>{1, -0.25, 1, 1, -0.25, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1});
    const std::string st = writer_surface_text(Surface{Surface::Nurbs{sheet}});
    const std::vector<double> m = record_numbers(st);
    ASSERT_GE(m.size(), 11u) << st;
    ASSERT_EQ(m[0], 9);
    const auto cu = static_cast<std::size_t>(m[7]);
    const auto cv = static_cast<std::size_t>(m[8]);
    // The surface record has 11 header numbers, with the pole counts at 7 and 8 and the distinct
    // knot counts at 9 and 10. Each pole again takes four numbers, the weight last.
    ASSERT_EQ(m.size(), 11 + 4 * cu * cv + 2 * static_cast<std::size_t>(m[9] + m[10])) << st;
    std::vector<Vec3> grid;
    std::vector<double> gw;
    for (std::size_t i = 0; i < cu * cv; ++i) {
        grid.push_back({m[11 + 4 * i], m[12 + 4 * i], m[13 + 4 * i]});
        gw.push_back(m[14 + 4 * i]);
        EXPECT_GT(gw.back(), 0.0) << st;
    }
    std::size_t k = 11 + 4 * cu * cv;
    // The u knots come first in the record and k moves on with each call. The two calls stay
    // separate statements because the order in which function arguments are evaluated is not
    // fixed.
    std::vector<double> ku = expanded_knots(m, k, static_cast<std::size_t>(m[9]));
    std::vector<double> kv = expanded_knots(m, k, static_cast<std::size_t>(m[10]));
    const NurbsSurface out =
        nurbs_surface_new(static_cast<std::uint64_t>(m[5]), static_cast<std::uint64_t>(m[6]), cu,
                          cv, grid, gw, ku, kv);
    for (const double u : {0.0, 0.3, 1.0}) {
        for (const double v : {0.0, 0.1, 0.5, 0.85, 1.0}) {
            EXPECT_LT(distance(nurbs_surface_point(sheet, u, v), nurbs_surface_point(out, u, v)),
                      1e-12)
                << u << " " << v;
        }
    }
    // Both rows now have a denominator of 0.25 - 0.5 + 0.25 = 0 at v = 1/2, so no refinement in v
    // can make all the weights positive.
    sheet.weights = {1, -1, 1, 1, -1, 1};
    EXPECT_EQ(writer_surface_text(Surface{Surface::Nurbs{sheet}}),
              "face 3 is a Surface::Nurbs whose denominator is not positive, which a .brep cannot "
              "be written from "
              "here");
}

// A plane keeps its stored z axis and reports the handedness through mirrored, in contrast to the
// circle record, which derives z from x and y.
TEST(BrepWriterText, LeftHandedFramesAreWrittenAsStored) {
    Frame left;
    left.z_axis = {0, 0, -1};
    const auto plane = write_surface_record(Surface{Surface::Plane{left}}, 0);
    ASSERT_TRUE(plane);
    EXPECT_TRUE(plane->mirrored);
    EXPECT_EQ(plane->text, "1 0 0 0 0 0 -1 1 0 0 0 1 0");
    const auto right = write_surface_record(Surface{Surface::Plane{Frame{}}}, 0);
    EXPECT_FALSE(right->mirrored);
    Frame flat;
    // Here z equals x, so the triple product of the axes is 0 and the frame has no handedness at
    // all. The cylinder is refused with the left-handed message in this case too.
    flat.z_axis = {1, 0, 0};
    EXPECT_EQ(writer_surface_text(Surface{Surface::Cylinder{flat, 1.0}}),
              "face 3 is a Surface::Cylinder on a left-handed frame, which OCCT's placement cannot "
              "express");
}

TEST(BrepWriterText, ConicStartsAndFullPeriods) {
    // The arc from π/2 to π becomes one from 0 to π/2 on a frame turned by the old start: x moves
    // to (0, 1, 0) and y to (-1, 0, 0). A point at t on the new curve is the point at t + π/2 on
    // the old one.
    const Curve c{Curve::Circle{1.0, kPi / 2, kPi, Frame{}}};
    const Curve r = rebase_conic_start(c);
    const auto& rc = std::get<Curve::Circle>(r.kind);
    EXPECT_EQ(rc.t0, 0.0);
    EXPECT_DOUBLE_EQ(rc.t1, kPi / 2);
    EXPECT_LT(distance(rc.frame.x_axis, {0, 1, 0}), 1e-15);
    EXPECT_LT(distance(rc.frame.y_axis, {-1, 0, 0}), 1e-15);
    for (double t : {0.0, 0.4, 1.2}) {
        EXPECT_LT(distance(curve_point(r, t), curve_point(c, t + kPi / 2)), 1e-15);
    }
    const Curve e{Curve::Ellipse{3.0, 2.0, kPi / 2, kPi, Frame{}}};
    // An ellipse keeps its start, since turning its frame would turn its unequal axes and change
    // the shape.
    EXPECT_EQ(std::get<Curve::Ellipse>(rebase_conic_start(e).kind).t0, kPi / 2);
    Curve::Trimmed t;
    t.basis = CurveBox(c);
    // The trimmed wrapper is resolved as well: the result is the circle itself, with its start
    // moved to 0.
    EXPECT_EQ(std::get<Curve::Circle>(rebase_conic_start(Curve{std::move(t)}).kind).t0, 0.0);
    const Curve line = full_period_curve(Curve{Curve::Line{{0, 0, 0}, {3, 4, 0}}});
    // The line becomes a spline whose domain is its length, √(9 + 16) = 5, so its parameter is arc
    // length as in the written line record.
    EXPECT_EQ(std::get<Curve::Nurbs>(line.kind).curve.knots, (std::vector<double>{0, 0, 5, 5}));
}

TEST(BrepWriterText, WrittenLineParameterIsArcLength) {
    const Curve line{Curve::Line{{0, 0, 0}, {0, 0, 10}}};
    EXPECT_EQ(written_curve_point(line, 5), (Vec3{0, 0, 5}));
    EXPECT_EQ(written_curve_domain(line), (std::pair<double, double>{0, 10}));
    // The point (1, 0, 7) lies off the line, and the parameter returned is that of its foot on the
    // line, 7.
    EXPECT_EQ(*written_curve_parameter(line, {1, 0, 7}, 0), 7.0);
    const Curve dot{Curve::Line{{1, 1, 1}, {1, 1, 1}}};
    EXPECT_EQ(written_curve_point(dot, 3), (Vec3{1, 1, 1}));
    EXPECT_EQ(*written_curve_parameter(dot, {5, 5, 5}, 0), 0.0);
    // A line of zero length has no direction that the points could contradict, so it counts as
    // followed.
    EXPECT_TRUE(curve_follows_points(dot, 0, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}));
    const Curve x{Curve::Line{{0, 0, 0}, {1, 0, 0}}};
    // The points lie beyond the segment's end at x = 1, yet only their order along the line
    // counts: 5 then 4 runs against it, 4 then 5 runs with it.
    EXPECT_FALSE(curve_follows_points(x, 0, std::vector<Vec3>{{5, 0, 0}, {4, 0, 0}}));
    EXPECT_TRUE(curve_follows_points(x, 0, std::vector<Vec3>{{4, 0, 0}, {5, 0, 0}}));
    const Curve circle{Curve::Circle{1.0, 0, 2 * kPi, Frame{}}};
    EXPECT_DOUBLE_EQ(*written_curve_parameter(circle, {-1, 0, 0}, 0), kPi);
    // The angle is not moved into the circle's own range of 0 to 2π: this point gives -π/2, not
    // 3π/2. A caller that needs a particular turn has to add the period.
    EXPECT_DOUBLE_EQ(*written_curve_parameter(circle, {0, -1, 0}, 0), -kPi / 2);
    const auto sampled = written_curve_parameter(Curve{Curve::Sampled{}}, {0, 0, 0}, 3);
    ASSERT_FALSE(sampled);
    EXPECT_EQ(brep_write_error_message(sampled.error()),
              "trim 3 lies on a Curve::Sampled, which a .brep cannot be written from here");
}

TEST(BrepWriterText, CurveDirectionOverlooksAHairpinAtTheStart) {
    // Sampled trims may begin with a vertex snapped a hair behind the first sample; the curve
    // through them still runs the way the trim runs. Hairpins shorter and longer than the
    // curve's step, and none.
    for (const double hair : {0.0, 2e-5, 3e-5, 6e-5, 3e-4}) {
        // The trim itself runs towards negative x in steps of about 0.061, while the hairpin point
        // lies on the positive side. A direction taken from the first two points alone would
        // therefore come out reversed.
        std::vector<Vec3> pts{{0, 0, 0}};
        if (hair > 0.0) pts.push_back({hair * 0.98, hair * 0.2, 0});
        for (int i = 1; i <= 16; ++i) pts.push_back({-0.06 * i, -0.01 * i, 0});
        // The knots are the accumulated chord lengths with the first and last doubled, as a
        // clamped spline of degree 1 needs. For 17 points that makes 2 + 16 + 1 = 19 knots, and
        // each point lies at its own chord length.
        std::vector<double> knots{0.0, 0.0};
        double c = 0.0;
        for (std::size_t j = 1; j < pts.size(); ++j) {
            c += distance(pts[j], pts[j - 1]);
            knots.push_back(c);
        }
        knots.push_back(c);
        const Curve poly{Curve::Nurbs{nurbs_curve_new(1, pts, std::nullopt, knots)}};
        EXPECT_TRUE(curve_follows_points(poly, 0.0, pts)) << "hairpin " << hair;
        // Reversed, the points start at parameter c, the curve's end, and the hairpin comes last.
        // The answer must then be false.
        const std::vector<Vec3> back(pts.rbegin(), pts.rend());
        EXPECT_FALSE(curve_follows_points(poly, c, back)) << "hairpin " << hair;
    }
}

TEST(BrepWriterText, CurveDirectionOfACoarselySampledLongArc) {
    // Fifteen samples along all but a sliver of a thin ellipse, from near the end of its minor
    // axis: the samples run out to the far vertex and back past the start before they reach
    // four first steps, and the farthest of them lies beyond half a turn.
    const Curve ellipse{Curve::Ellipse{1209.77, 11.52, 0.0, 2.0 * kPi, Frame{}}};
    // The end of the minor axis is at π/2, about 1.571, so the start lies some 0.31 past it. The
    // 14 steps of about 0.449 each are long chords compared with the ellipse's minor radius of
    // 11.52.
    const double start = 1.87626;
    const double sweep = 2.0 * kPi - 0.00145;
    std::vector<Vec3> pts;
    for (int k = 0; k <= 14; ++k) pts.push_back(curve_point(ellipse, start + sweep * k / 14));
    EXPECT_TRUE(curve_follows_points(ellipse, start, pts));
    const std::vector<Vec3> back(pts.rbegin(), pts.rend());
    // The start given here is about 8.158, past the ellipse's own end at 2π, so the direction test
    // has to accept parameters beyond one turn.
    EXPECT_FALSE(curve_follows_points(ellipse, start + sweep, back));
}

TEST(BrepWriterText, PlanarImagesOfConicsLieUnderTheConic) {
    // A conic's record on a plane is its image there, or none: an ellipse standing at an angle
    // to the plane (a boolean's arc a hair long, handed to the neighbouring face) once kept its
    // own axes, which put its image up to the whole ellipse away from the edge.
    const Surface::Plane plane{Frame{{0.3, -0.2, 0.1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Turns the conic's frame about the y axis. Angle 0 lies in the plane, and π/2 stands the
    // conic upright, where its image shrinks to a segment.
    const auto tilted = [](double angle) {
        const double c = std::cos(angle), s = std::sin(angle);
        return Frame{{0.5, 0.25, 0.1}, {c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    };
    const struct {
        const char* name;
        Curve conic;
        bool exact;
    } cases[] = {
        {"circle in the plane", Curve{Curve::Circle{0.7, 0.0, 2.0 * kPi, tilted(0.0)}}, true},
        {"ellipse in the plane", Curve{Curve::Ellipse{2.2, 0.55, 0.0, 2.0 * kPi, tilted(0.0)}},
         true},
        {"ellipse tilted by 1e-12", Curve{Curve::Ellipse{2.2, 0.55, 0.0, 2.0 * kPi, tilted(1e-12)}},
         true},
        {"ellipse tilted by 0.3", Curve{Curve::Ellipse{2.2, 0.55, 0.0, 2.0 * kPi, tilted(0.3)}},
         false},
        {"circle on edge", Curve{Curve::Circle{0.7, 0.0, 2.0 * kPi, tilted(kPi / 2)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = planar_pcurve_record(plane, c.conic);
        ASSERT_TRUE(record);
        // There are two layers: the outer result reports a failure, the inner optional is empty
        // when the conic has no exact record on the plane. A tilt of 1e-12 moves the ellipse by
        // about 2e-12 and still counts as lying in the plane.
        ASSERT_EQ(record->has_value(), c.exact);
        if (!c.exact) continue;
        // "2 cx cy xx xy yx yy r" or "3 cx cy xx xy yx yy a b"
        std::vector<double> v;
        const std::string& text = **record;
        // Starts one character in to skip the type code, which is a single digit. strtod passes
        // over the blanks itself.
        for (const char* p = text.c_str() + 1; *p != 0;) {
            char* end = nullptr;
            v.push_back(std::strtod(p, &end));
            if (end == p) break;
            p = end;
        }
        ASSERT_GE(v.size(), 7u);
        // A circle's record has seven numbers after the code, so its one radius serves for both
        // axes; an ellipse brings an eighth.
        const double a = v[6], b = v.size() > 7 ? v[7] : v[6];
        for (int k = 0; k < 8; ++k) {
            const double t = 2.0 * kPi * k / 8;
            // The expected image is the conic's point projected onto the plane's axes. Taking it
            // at the same t as the record's point checks the direction and starting angle along
            // with the shape.
            const Vec3 q = curve_point(c.conic, t) - plane.frame.origin;
            const Point2 want{dot(q, plane.frame.x_axis), dot(q, plane.frame.y_axis)};
            const Point2 got{v[0] + a * std::cos(t) * v[2] + b * std::sin(t) * v[4],
                             v[1] + a * std::cos(t) * v[3] + b * std::sin(t) * v[5]};
            EXPECT_NEAR(distance(got, want), 0.0, 1e-9) << "at " << t;
        }
    }
}

TEST(BrepWriterText, UvNearFollowsTheHint) {
    SurfaceEntry cyl;
    cyl.written = Surface{Surface::Cylinder{Frame{}, 1.0}};
    cyl.source = cyl.written;
    const Vec3 p = surface_point(cyl.written, -3.1, 0.5);
    const auto uv = surface_uv_near(cyl, p, Point2{3.0, 0.5});
    ASSERT_TRUE(uv);
    // The point was made at u = -3.1, but the hint is 3.0, so the answer is the equivalent angle
    // nearest to it, about 3.183. This keeps a parameter curve from jumping by a full turn at the
    // seam.
    EXPECT_NEAR(uv->x, -3.1 + 2 * kPi, 1e-9);

    SurfaceEntry cone;
    // The half angle is π/3, whose cosine is the 0.5 given as v_scale. The point made at v = 1
    // must therefore come back as 1 / 0.5 = 2, the scaled v that the hint also uses.
    cone.written = Surface{Surface::Cone{Frame{}, 1.0, 1.0471975511965976}};
    cone.v_scaled = 1;
    cone.v_scale = 0.5;
    cone.source = cone.written;
    const Vec3 q = surface_point(cone.written, 0.2, 1.0);
    const auto cv = surface_uv_near(cone, q, Point2{0.2, 2.0});
    ASSERT_TRUE(cv);
    EXPECT_NEAR(cv->y, 2.0, 1e-9);
}

TEST(BrepWriterText, RefinementShortensStepsThatOvershoot) {
    // The parabolic wall y = x², x in [-10, 10]: from x = 1, the full step towards a point high
    // above the vertex lands past the domain's end, farther away than the start; half and
    // quarter steps still descend to the nearest wall point, at x = √49.5.
    std::vector<Vec3> poles;
    for (const Vec3& q : {Vec3{-10, 100, 0}, Vec3{0, -100, 0}, Vec3{10, 100, 0}}) {
        poles.push_back(q);
        poles.push_back(q + Vec3{0, 0, 1});
    }
    // The control points give x = 20u - 10 and y = 100(1 - 2u)², which is x². The v direction only
    // raises the point from z = 0 to z = 1.
    const Surface wall{Surface::Nurbs{nurbs_surface_new(2, 1, 3, 2, std::move(poles), std::nullopt,
                                                        {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1})}};
    // The start u = 0.55 is x = 1. The squared distance to (0, 50) is x² + (x² - 50)², whose slope
    // vanishes at x² = 49.5; on the positive side that is x of about 7.036, or u of about 0.852.
    const Point2 uv = surface_uv_refine(wall, {0.55, 0.5}, {0, 50, 0.5});
    EXPECT_NEAR(uv.x, (std::sqrt(49.5) + 10.0) / 20.0, 1e-6);
    EXPECT_NEAR(uv.y, 0.5, 1e-9);
}

}  // namespace
}  // namespace quillmont::brep_file
