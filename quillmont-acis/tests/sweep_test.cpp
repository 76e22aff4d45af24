// Law curves, sweeps, sum and rotation surfaces, read through the blob scan of whole records.

#include "quillmont-acis/model/model.hpp"
#include "quillmont-acis/scan/header.hpp"
#include "quillmont-acis/sweep/blob_scan.hpp"
#include "quillmont-acis/sweep/sweep.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sat_sweep_test {
namespace {

using namespace quillmont;
using namespace quillmont::acis;

struct Scanned {
    std::string text;
    std::vector<SatWord> words;
    SatHeader header;
    tl::expected<SatBlobTables, std::string> tables;
};

std::unique_ptr<Scanned> scan(std::string_view records, std::uint64_t budget = 100'000'000) {
    auto s = std::make_unique<Scanned>();
    s->text = "700 0 1 0\n4 prod 8 ACIS 7.0 5 today\n1 1e-06 1e-10\n" + std::string(records);
    s->words = split_sat_words(s->text);
    auto header = parse_sat_header(s->text, s->words, false);
    EXPECT_TRUE(header) << header.error();
    if (header) s->header = std::move(*header);
    s->tables = read_sat_spline_blob(s->header.records, budget);
    EXPECT_TRUE(s->tables) << s->tables.error();
    return s;
}

// A counted text token.
std::string law(std::string_view text) {
    return fmt::format("@{} {}", text.size(), text);
}

std::string law_curve(std::string_view range, std::string_view text) {
    return fmt::format("{{ lawintcur none {} {} }}", range, law(text));
}

std::string spline_surface(std::string_view blob) {
    return fmt::format("spline-surface $-1 -1 $-1 forward {} I I I I #\n", blob);
}

const SatBlob& blob(const Scanned& s, std::size_t n) {
    return s.tables->blobs.at(n);
}

using Census = std::map<std::string, std::uint64_t, std::less<>>;

TEST(SatLawCurve, FitsTheLawOverItsRange) {
    EXPECT_EQ(law_sample_count(0, 1), 20u);
    EXPECT_EQ(law_sample_count(0, 0.01), 5u);
    EXPECT_EQ(law_sample_count(0, 1249.75), 20000u);
    EXPECT_EQ(law_sample_count(0, 1e300), 20000u);

    const auto s =
        scan("intcurve-curve $-1 -1 $-1 forward " + law_curve("F 0 F 2", "VEC(X, X^2, 1)") +
             " I I #\n" + "intcurve-curve $-1 -1 $-1 forward " +
             law_curve("F 0 F 1", "VEC(cos(8*X), sin(8*X), X)") + " #\n");
    const auto& parabola = std::get<NurbsCurve>(blob(*s, 0).kind);
    // A cubic through samples of a parabola is exact: the first 36 samples are kept.
    EXPECT_EQ(parabola.poles.size(), 36u);
    EXPECT_EQ(nurbs_curve_domain(parabola), (std::pair<double, double>{0, 2}));
    const Vec3 p = nurbs_curve_point(parabola, 1.3);
    EXPECT_NEAR(p.y, 1.69, 1e-9);
    // A helix needs more samples than the first 20 to come within 1e-6 of its size.
    const auto& helix = std::get<NurbsCurve>(blob(*s, 1).kind);
    EXPECT_GT(helix.poles.size(), 20u);
    const Vec3 h = nurbs_curve_point(helix, 0.77);
    EXPECT_NEAR(distance(h, Vec3{std::cos(8 * 0.77), std::sin(8 * 0.77), 0.77}), 0, 5e-6);
    EXPECT_TRUE(s->tables->census.empty());
}

TEST(SatLawCurve, UnreadAndFatalForms) {
    const struct {
        std::string blob;
        const char* why;
    } unread[] = {
        {law_curve("F 0 F 1", "X+1"), "a scalar law"},
        {law_curve("F 0 F 1", "VEC(X, 0, 0) X"), "a trailing word"},
        {law_curve("f 0 F 1", "VEC(X, 0, 0)"), "a lower-case F"},
        {law_curve("F 1 F 1", "VEC(X, 0, 0)"), "an empty range"},
        {law_curve("F 2 F 1", "VEC(X, 0, 0)"), "a reversed range"},
        {law_curve("F 0 I", "VEC(X, 0, 0)"), "an infinite bound"},
        {law_curve("F 0 F inf", "VEC(X, 0, 0)"), "an unbounded range"},
        {"{ lawintcur none F 0 F 1 { x } @3 VEC }", "an Open before the law"},
        {"{ lawintcur F 0 F 1 @12 VEC(X, 0, 0) }", "no `none`"},
    };
    for (const auto& u : unread) {
        const auto s = scan(spline_surface(u.blob));
        ASSERT_TRUE(s->tables) << u.why;
        EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 0).kind)) << u.why;
        EXPECT_EQ(s->tables->census, (Census{{"lawintcur", 1}})) << u.why;
    }
    // Only a bound that does not read ends the read, in any record.
    auto text = "700 0 1 0\n4 prod 8 ACIS 7.0 5 today\n1 1e-06 1e-10\npcurve $-1 " +
                law_curve("F abc F 1", "VEC(X, 0, 0)") + " #\n";
    const auto m = decode_sat_text(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "line 4: `pcurve`'s a bound is Word(\"abc\"), not a number");
    // Written with its approximation (after a number or not), the generic curve reader has it.
    const auto full = scan(spline_surface(
        "{ lawintcur 2 full nubs 1 open 2 0 1 1 1 0 0 0 1 0 0 none F 0 F 1 @3 bad }"));
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*full, 0).kind));
}

TEST(SatLawCurve, FilesShareOneSampleBudget) {
    // Wide ranges start at 20000 samples, each costing the law's 6 nodes at a sample and at a
    // midpoint: a budget for two fits reads two curves, not three.
    const std::string wide =
        "intcurve-curve $-1 -1 $-1 forward " + law_curve("F 0 F 2000", "VEC(X, 2*X, 0)") + " #\n";
    const auto s = scan(wide + wide + wide, 2 * (2 * 20000 * 6) + 10);
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*s, 0).kind));
    EXPECT_EQ(std::get<NurbsCurve>(blob(*s, 1).kind).poles.size(), 20000u);
    EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 2).kind));
    EXPECT_EQ(s->tables->census, (Census{{"lawintcur", 1}}));
}

// An angled sweep of the profile from (0, 0, 0) along x, its ends at b1 and b2 on it, carried
// up the z axis (the path 5X over [lo, hi]) with its rail law keeping the frame's normal on x.
std::string sweep(std::string_view kind, std::string_view rest,
                  std::string_view path = "VEC(0, 0, 5*X)") {
    return fmt::format("{{ sweepsur {} straight 0 0 0 1 0 0 F 0 F 1 {} {} }}", kind,
                       law_curve("F 0 F 1", path), rest);
}

TEST(SatSweep, AngledStraightProfilesBecomeRuledSurfaces) {
    const auto s =
        scan(spline_surface(sweep("angled", law("VEC(1, 0, 0)") + " none F 0 F 2 F 0 F 1")));
    ASSERT_EQ(s->tables->blobs.size(), 2u);
    const auto& surface = std::get<NurbsSurface>(blob(*s, 0).kind);
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*s, 1).kind));  // the path, read too
    EXPECT_EQ(surface.degree_u, 1u);
    EXPECT_EQ(surface.count_u, 2u);
    const auto d = nurbs_surface_domain(surface);
    EXPECT_EQ(d.u0, 0);
    EXPECT_EQ(d.u1, 1);
    EXPECT_EQ(d.v0, 0);
    EXPECT_EQ(d.v1, 1);
    const Vec3 mid = nurbs_surface_point(surface, 0.5, 0.5);
    EXPECT_NEAR(distance(mid, Vec3{1, 0, 2.5}), 0, 1e-9);
    EXPECT_NEAR(distance(nurbs_surface_point(surface, 1, 1), Vec3{2, 0, 5}), 0, 1e-9);
    EXPECT_TRUE(s->tables->census.empty());

    // The rail law may differentiate the path: DCUR(EDGE1, 1) is its tangent, crossed with y.
    const auto dcur = scan(spline_surface(
        sweep("angled", law("CROSS(VEC(0, 1, 0), DCUR(EDGE1, 1))") + " none F 0 F 2 F 0 F 1")));
    const auto& turned = std::get<NurbsSurface>(blob(*dcur, 0).kind);
    EXPECT_NEAR(distance(nurbs_surface_point(turned, 1, 1), Vec3{2, 0, 5}), 0, 1e-9);

    // Of two bound groups the later counts; of two texts the first that parses is the rail.
    const auto later =
        scan(spline_surface(sweep("angled", "@3 ))) " + law("VEC(1, 0, 0)") +
                                                " none F 0 F 1 F 0 F 1 summary F 0 F 4 F 0 F 1")));
    const auto& wider = std::get<NurbsSurface>(blob(*later, 0).kind);
    EXPECT_NEAR(distance(nurbs_surface_point(wider, 1, 0), Vec3{4, 0, 0}), 0, 1e-9);
}

TEST(SatSweep, SweepsSpendTheBudgetLawCurvesLeave) {
    // A wide law curve takes its 240000; the sweep's path (6 nodes, 20 samples and midpoints)
    // fits in what is left, the sweep itself (40 nodes a sample) does not.
    const std::string wide =
        "intcurve-curve $-1 -1 $-1 forward " + law_curve("F 0 F 2000", "VEC(X, 2*X, 0)") + " #\n";
    const std::string swept =
        spline_surface(sweep("angled", law("VEC(1, 0, 0)") + " none F 0 F 2 F 0 F 1"));
    const auto s = scan(wide + swept, 2 * 20000 * 6 + 2 * 20 * 6 + 100);
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*s, 0).kind));
    EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 1).kind));
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*s, 2).kind));
    EXPECT_EQ(s->tables->census, (Census{{"sweepsur", 1}}));
    EXPECT_TRUE(std::holds_alternative<NurbsSurface>(blob(*scan(swept), 0).kind));
}

TEST(SatSweep, SweepsThisReaderDoesNotBuildStayUnread) {
    const std::string rail = law("VEC(1, 0, 0)");
    const struct {
        std::string blob;
        const char* why;
    } cases[] = {
        {sweep("normal", rail + " none F 0 F 2 F 0 F 1"), "another kind"},
        {sweep("angled", rail + " none F 0 F 2"), "no four bounds"},
        {sweep("angled", rail + " none F 0 F 2 I F 1"), "an infinite bound"},
        {sweep("angled", rail + " none F 0 F 2 F 1 F 1"), "an empty range"},
        {sweep("angled", rail + " none F 0 F 2 F 2 F 1"), "a reversed range"},
        {sweep("angled", law("2") + " none F 0 F 2 F 0 F 1"), "a scalar rail law"},
        {sweep("angled", "none F 0 F 2 F 0 F 1"), "no rail law"},
        {"{ sweepsur angled circle " + law_curve("F 0 F 1", "VEC(0, 0, X)") + " " + rail +
             " none F 0 F 2 F 0 F 1 }",
         "a profile that is not straight"},
    };
    for (const auto& c : cases) {
        const auto s = scan(spline_surface(c.blob));
        ASSERT_TRUE(s->tables) << c.why;
        EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 0).kind)) << c.why;
        EXPECT_EQ(s->tables->census, (Census{{"sweepsur", 1}})) << c.why;
    }
    // A path whose fit fails leaves both unread; a failed first pass still numbers the blobs
    // inside the sweep.
    const auto path = scan(spline_surface(sweep("angled", rail + " none F 0 F 2 F 0 F 1", "X")));
    EXPECT_EQ(path->tables->census, (Census{{"lawintcur", 1}, {"sweepsur", 1}}));
    const auto first =
        scan(spline_surface("{ sweepsur $1 " + law_curve("F 0 F 1", "VEC(0,0,X)") + " }"));
    EXPECT_EQ(first->tables->blobs.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*first, 1).kind));
}

TEST(SatSweep, FrameAndProfilePoints) {
    SweepRecipe recipe;
    const auto path = parse_law_text("VEC(X, 0, 0)");
    recipe.path = &*path;
    recipe.rail = *parse_law_text("7");
    EXPECT_EQ(sweep_rail_frame(recipe, 0).error(), "rail law `7` is a scalar");
    recipe.rail = *parse_law_text("VEC(1, 1, 0)");
    const auto frame = sweep_rail_frame(recipe, 0.5);
    ASSERT_TRUE(frame);
    // The rail loses its part along the tangent: (0, 1, 0), binormal (0, 0, 1).
    EXPECT_NEAR(distance(frame->rail, Vec3{0, 1, 0}), 0, 1e-12);
    EXPECT_NEAR(distance(frame->binormal, Vec3{0, 0, 1}), 0, 1e-12);
    const Placement at{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(*sweep_profile_point(recipe, {0, 0, 0}, 0.25, at), (Vec3{0.25, 0, 0}));

    NurbsCurve a = nurbs_curve_new(1, {{0, 0, 0}, {1, 0, 0}}, std::nullopt, {0, 0, 1, 1});
    NurbsCurve b = a;
    b.knots = {0, 0, 2, 2};
    EXPECT_EQ(ruled_surface_from_rails(a, b).error(),
              "a ruled surface needs its two rails on one knot vector");
}

TEST(SatSumSurface, ProfilesCarriedAlongALine) {
    const std::string line = "exactcur nubs 1 open 3 0 1 1 1 3 1 0 0 0 1 0 0 1 1 0";
    const auto s = scan(spline_surface("{ sumsur { " + line +
                                       " } I F 1 straight 1 0 0 0 0 2 I I 1 0 0 none F 0 F 1 F 0 "
                                       "F 3 }") +
                        spline_surface("{ sumsur reversed { " + line +
                                       " } straight 0 0 0 0 0 0 I I 0 0 0 none F 0 F 1 F 2 F 2 }"));
    ASSERT_EQ(s->tables->blobs.size(), 4u);
    const auto& sum = std::get<NurbsSurface>(blob(*s, 0).kind);
    EXPECT_TRUE(std::holds_alternative<NurbsCurve>(blob(*s, 1).kind));  // its profile, read again
    EXPECT_EQ(sum.degree_v, 1u);
    EXPECT_EQ(sum.knots_v, (std::vector<double>{0, 0, 3, 3}));
    EXPECT_EQ(sum.weights, (std::vector<double>(6, 1.0)));
    EXPECT_NEAR(distance(nurbs_surface_point(sum, 3, 3), Vec3{1, 1, 3}), 0, 1e-12);

    // Reversed: poles backwards, knots mirrored and still increasing; a zero direction is z.
    const auto& back = std::get<NurbsSurface>(blob(*s, 2).kind);
    EXPECT_EQ(back.knots_u, (std::vector<double>{0, 0, 2, 3, 3}));
    EXPECT_EQ(back.poles.front(), (Vec3{1, 1, 2}));
    EXPECT_NEAR(distance(nurbs_surface_point(back, 0, 2), Vec3{1, 1, 2}), 0, 1e-12);

    const auto weighted = scan(spline_surface(
        "{ sumsur { exactcur nurbs 1 open 2 0 1 1 1 0 0 0 1 1 0 0 0.5 } straight 0 0 0 1 0 0 I I "
        "0 0 0 none F 0 F 1 F 0 F 1 }"));
    EXPECT_EQ(std::get<NurbsSurface>(blob(*weighted, 0).kind).weights,
              (std::vector<double>{1, 1, 0.5, 0.5}));
}

TEST(SatSumSurface, ApproximationsAndUnreadForms) {
    const std::string patch =
        "nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 0 0 0 1 0 0 0 1 0 1 1 1";
    const auto s = scan(spline_surface("{ rotsur { exactcur x } 0 full " + patch + " }") +
                        spline_surface("{ rotsur { exactsur full " + patch + " } }") +
                        spline_surface("{ sumsur { exactcur nubs 1 open 2 0 1 1 1 0 0 0 1 0 0 } "
                                       "straight 0 0 0 0 0 1 I I 0 0 0 none I F 1 F 0 F 1 }"));
    EXPECT_TRUE(std::holds_alternative<NurbsSurface>(blob(*s, 0).kind));
    EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 1).kind));  // exactcur x
    EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 2).kind));  // nested pair only
    EXPECT_TRUE(std::holds_alternative<NurbsSurface>(blob(*s, 3).kind));     // the nested blob
    EXPECT_TRUE(std::holds_alternative<SatBlob::Unread>(blob(*s, 4).kind));  // an I domain bound
    EXPECT_EQ(s->tables->census, (Census{{"exactcur", 1}, {"rotsur", 1}, {"sumsur", 1}}));

    // A field that does not read is an error, fatal in a surface record.
    auto text = std::string("700 0 1 0\n4 prod 8 ACIS 7.0 5 today\n1 1e-06 1e-10\n") +
                spline_surface(
                    "{ sumsur { exactcur nubs 1 open 2 0 1 1 1 0 0 0 1 0 0 } straight "
                    "0 0 x }");
    const auto m = decode_sat_text(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(),
              "line 4: `spline-surface`'s the line's point z is Word(\"x\"), not a number");
}

}  // namespace
}  // namespace sat_sweep_test
