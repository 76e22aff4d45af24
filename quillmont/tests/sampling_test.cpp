#include "quillmont/sampling.hpp"

#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/tests/small_stack.hpp"
#include "quillmont/tests/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace {

using quillmont::ParamSample;
using quillmont::Vec3;

using quillmont::kPi;

using quillmont::distance_to_segment;

TEST(FlattenParamRange, StraightPieceKeepsOnlyItsEnds) {
    const auto line = [](double t) { return Vec3{1 + 2 * t, -t, 3 * t}; };
    const auto samples = quillmont::flatten_param_range(line, -1.0, 4.0);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].t, -1.0);
    EXPECT_EQ(samples[1].t, 4.0);
    EXPECT_EQ(samples[0].point, line(-1.0));
    EXPECT_EQ(samples[1].point, line(4.0));
}

TEST(FlattenParamRange, ToleranceFollowsTheSizeOfThePiece) {
    const auto arc = [](double scale) {
        return [scale](double t) { return Vec3{scale * std::cos(t), scale * std::sin(t), 0}; };
    };
    const auto small = quillmont::flatten_param_range(arc(1.0), 0.0, 1.5 * kPi);
    const auto large = quillmont::flatten_param_range(arc(1000.0), 0.0, 1.5 * kPi);
    ASSERT_GT(small.size(), 13u);
    ASSERT_EQ(small.size(), large.size());
    for (std::size_t i = 0; i < small.size(); ++i) EXPECT_NEAR(small[i].t, large[i].t, 1e-12);
}

TEST(FlattenParamRange, ArcStaysWithinTheRelativeTolerance) {
    const auto arc = [](double t) { return Vec3{2 * std::cos(t), 2 * std::sin(t), 0.1 * t}; };
    const double ta = 0.3;
    const double tb = 5.0;
    const auto samples = quillmont::flatten_param_range(arc, ta, tb);
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples.front().t, ta);
    EXPECT_EQ(samples.back().t, tb);
    // The box diagonal of the piece is below 5.2, so the sampler works at about 5e-3.
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        ASSERT_LT(samples[k].t, samples[k + 1].t);
        for (int j = 1; j < 8; ++j) {
            const double t = samples[k].t + (samples[k + 1].t - samples[k].t) * j / 8.0;
            EXPECT_LT(distance_to_segment(arc(t), samples[k].point, samples[k + 1].point), 0.011);
        }
    }
}

TEST(FlattenParamRange, EndsOnUnreachableOrNotANumberInput) {
    // A point function with NaN values, and one that never settles (a noise curve): both end
    // after the bounded passes, with at most 12 * 2^8 + 1 samples before thinning.
    const auto nan_curve = [](double) {
        return Vec3{std::numeric_limits<double>::quiet_NaN(), 0, 0};
    };
    const auto nan_samples = quillmont::flatten_param_range(nan_curve, 0.0, 1.0);
    EXPECT_GE(nan_samples.size(), 2u);
    const auto noise = [](double t) {
        const double s = std::sin(t * 1e7);
        return Vec3{t, s, 0};
    };
    const auto noisy = quillmont::flatten_param_range(noise, 0.0, 1.0);
    EXPECT_LE(noisy.size(), 12u * 256u + 1u);
    EXPECT_GT(noisy.size(), 13u);
    const auto reversed = quillmont::flatten_param_range(
        [](double t) {
            return Vec3{std::cos(t), std::sin(t), 0};
        },
        1.0, -2.0);
    EXPECT_EQ(reversed.front().t, 1.0);
    EXPECT_EQ(reversed.back().t, -2.0);
}

TEST(PolylineKeepMask, SmallListsAndTheToleranceFloor) {
    EXPECT_TRUE(quillmont::polyline_keep_mask({}, 1.0).empty());
    const std::vector<Vec3> one{{1, 2, 3}};
    EXPECT_EQ(quillmont::polyline_keep_mask(one, 1.0), std::vector<bool>{true});
    const std::vector<Vec3> two{{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(quillmont::polyline_keep_mask(two, 1.0), (std::vector<bool>{true, true}));

    struct Case {
        double offset;
        double tolerance;
        bool middle_kept;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, 0.0, false},     // collinear
        {2e-9, 0.0, true},     // above the 1e-9 floor
        {0.5e-9, 0.0, false},  // below it
        {2e-9, nan, true},     // NaN works at the floor
        {0.2, 0.1, true},     {0.2, 0.3, false},
    };
    for (const Case& c : cases) {
        const std::vector<Vec3> pts{{0, 0, 0}, {0.5, c.offset, 0}, {1, 0, 0}};
        const auto mask = quillmont::polyline_keep_mask(pts, c.tolerance);
        EXPECT_EQ(mask, (std::vector<bool>{true, c.middle_kept, true}))
            << "offset " << c.offset << " tolerance " << c.tolerance;
        EXPECT_EQ(quillmont::simplify_polyline(pts, c.tolerance).size(), c.middle_kept ? 3u : 2u);
    }
}

TEST(PolylineKeepMask, ClosedPolylineMeasuresFromItsEndPoint) {
    // First and last coincide: distances are taken from that point, so the farthest point is
    // kept and then splits the rest.
    const std::vector<Vec3> ring{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    const auto mask = quillmont::polyline_keep_mask(ring, 0.1);
    EXPECT_EQ(mask, (std::vector<bool>{true, true, true, true, true}));
    const std::vector<Vec3> spike{{0, 0, 0}, {0.01, 0, 0}, {3, 0, 0}, {0.02, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(quillmont::polyline_keep_mask(spike, 0.1),
              (std::vector<bool>{true, false, true, false, true}));
}

TEST(PolylineKeepMask, FirstOfEqualDistancesWins) {
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}};
    // Both inner points lie 1 from the chord; the first is marked, then (1, 3) keeps point 2
    // (its distance from the chord (1,1)-(3,0) is 1/sqrt(5) > 0.3).
    EXPECT_EQ(quillmont::polyline_keep_mask(pts, 0.3), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(quillmont::polyline_keep_mask(pts, 0.5),
              (std::vector<bool>{true, true, false, true}));
}

TEST(DouglasPeucker, LongZigzagRunsWithoutDeepRecursion) {
    // Every split of a zigzag lands next to the range's start: a recursive version would
    // descend once per point and overflow the small stack.
    const std::size_t n = 8000;
    std::vector<Vec3> pts(n);
    for (std::size_t i = 0; i < n; ++i) pts[i] = {static_cast<double>(i), (i % 2) ? 1.0 : 0.0, 0};
    std::vector<bool> mask;
    ASSERT_TRUE(quillmont::testing::run_on_small_stack(
        [&] { mask = quillmont::polyline_keep_mask(pts, 0.25); }, 128 * 1024));
    std::size_t kept = 0;
    for (bool b : mask) kept += b ? 1 : 0;
    EXPECT_EQ(kept, n);
}

TEST(DouglasPeucker, IndicesBeyondThePolylineAreCutBack) {
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 5, 0}, {2, 0, 0}};
    std::vector<bool> mask(3, false);
    quillmont::douglas_peucker_mark(pts, 0, 99, 0.1, mask);
    EXPECT_EQ(mask, (std::vector<bool>{false, true, false}));
    std::vector<bool> short_mask(1, false);
    quillmont::douglas_peucker_mark(pts, 0, 2, 0.1, short_mask);
    EXPECT_EQ(short_mask, std::vector<bool>{false});
}

TEST(SimplifySampledCurve, KeepsParametersOfTheKeptSamples) {
    const std::vector<ParamSample> samples{
        {0.0, {0, 0, 0}}, {0.5, {0.5, 0, 0}}, {1.0, {1, 0, 0}}, {1.7, {1, 1, 0}}, {2.0, {1, 2, 0}}};
    const auto kept = quillmont::simplify_sampled_curve(samples, 0.01);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], samples[0]);
    EXPECT_EQ(kept[1], samples[2]);
    EXPECT_EQ(kept[2], samples[4]);
}

}  // namespace

namespace {

// How far the curve strays from the chords between the returned samples, in units of the
// sampler's tolerance: the curve sampled at 64ths between each pair of samples.
double worst_over_tolerance(const quillmont::NurbsCurve& c, const std::vector<ParamSample>& samples,
                            double t_a, double t_b) {
    const auto point = [&c](double t) { return quillmont::nurbs_curve_point(c, t); };
    Vec3 lo = point(t_a);
    Vec3 hi = lo;
    for (int m = 1; m <= 8; ++m) {
        const Vec3 p = point(t_a + m * (t_b - t_a) * 0.125);
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const double tau = 0.001 * quillmont::distance(lo, hi);
    double worst = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        for (int j = 1; j < 64; ++j) {
            const double t = samples[i].t + (samples[i + 1].t - samples[i].t) * j / 64.0;
            worst = std::fmax(
                worst, distance_to_segment(point(t), samples[i].point, samples[i + 1].point) / tau);
        }
    }
    return worst;
}

// Refinement splits a chord whose middle or quarter points lie off it, thinning drops samples
// only where the curve between them stays within the sampler's tolerance, and every chord left
// is probed at its eighths (and, given a spline's knots, at the knots inside it and between
// them): random cubic NURBS curves of 4 to 19 poles over their whole domain, and curves of
// degree 2 to 5 whose uneven knots leave short spans that turn sharply, over random ranges
// either way round, hold the tolerance on every curve.
TEST(FlattenParamRange, HoldsItsToleranceBetweenTheReturnedSamples) {
    struct Family {
        const char* name;
        bool uneven;
    };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const Family family : {Family{"cubic, even knots", false}, Family{"uneven knots", true}}) {
        double worst = 0;
        int over = 0;
        constexpr int kCurves = 400;
        for (int k = 0; k < kCurves; ++k) {
            const quillmont::NurbsCurve c =
                family.uneven ? quillmont::testing::random_uneven_nurbs(rng, k)
                              : quillmont::testing::random_cubic_nurbs(rng, 4 + k % 16, k % 2 != 0);
            const auto point = [&c](double t) { return quillmont::nurbs_curve_point(c, t); };
            double t_a = 0.0;
            double t_b = 1.0;
            std::vector<ParamSample> samples;
            if (family.uneven) {
                t_a = unit(rng);
                t_b = std::fabs(t_a - 0.5) > 0.05 ? 1.0 - t_a : 1.0;
                const std::vector<double> knots = quillmont::nurbs_curve_interior_knots(c);
                samples = quillmont::flatten_param_range(point, t_a, t_b, knots);
            } else {
                samples = quillmont::flatten_param_range(point, t_a, t_b);
            }
            const double curve_worst = worst_over_tolerance(c, samples, t_a, t_b);
            if (curve_worst > 1.0) ++over;
            worst = std::fmax(worst, curve_worst);
        }
        EXPECT_EQ(over, 0) << family.name << ": of " << kCurves << " curves; worst " << worst
                           << " x the tolerance";
    }
}

// Quadratic splines that the eighths of a chord step over: one whose speed almost vanishes
// within the last eighth of a chord, so that it swings out and back between two probes that lie
// side by side (1.35 times the tolerance off), one whose chord holds a knot where the bend
// changes sharply, the peak between two eighths (1.004 times), a rational one that stops and
// turns back in the last sixteenth of its first span, past the middle of its slow eighth (1.05
// times), and one whose corner between two knots 7e-6 apart stood off a chord that refinement
// had halved as often as it may (1.23 times).
TEST(FlattenParamRange, HoldsItsToleranceWhereTheCurveAlmostStopsOrBendsAtAKnot) {
    struct Case {
        const char* name;
        std::vector<double> knots;
        std::vector<Vec3> poles;
        double t_a, t_b;
        std::optional<std::vector<double>> weights = std::nullopt;
    };
    const std::vector<Case> cases{
        {"almost stops",
         {0, 0, 0, 0.14533273067223718, 0.22235878902788225, 0.30118090106035866,
          0.40541304879380863, 0.48621512236225811, 0.85314381435138953, 1, 1, 1},
         {{0.49445930943024852, 0.62436205985251103, 0.13388043332200167},
          {0.38783486566310044, 0.89415360775169217, 0.18914029065603666},
          {0.13760554233051681, 0.84457160927223085, 0.13744561780942979},
          {0.1417819864210616, 0.57169424362467691, 0.2204715203062925},
          {0.43140466226703361, 0.33119013761644023, 0.15378122140368911},
          {0.99250970359897994, 0.97878728649322433, 0.29622265048447682},
          {0.75861464304585036, 0.70890086067336855, 0.23935050592384935},
          {0.75923805613263029, 0.92999581715183499, 0.011260025247580116},
          {0.14696666199362263, 0.080620537297760156, 0.088929070455813886}},
         0.0,
         1.0},
        {"bends at a knot",
         {0,         0,         0,         1.0 / 15, 2.0 / 15, 3.0 / 15,  4.0 / 15,
          5.0 / 15,  6.0 / 15,  7.0 / 15,  8.0 / 15, 9.0 / 15, 10.0 / 15, 11.0 / 15,
          12.0 / 15, 13.0 / 15, 14.0 / 15, 1,        1,        1},
         {{0.082264852496986701, 0.55606080448439121, 0.18954625168913505},
          {0.76511291145152682, 0.29772406040010124, 0.16472259755506993},
          {0.71686827555213239, 0.3797757090571367, 0.04643314902425625},
          {0.53968180119279552, 0.93569768139633658, 0.29997785147988326},
          {0.45431739666476506, 0.49198523364095792, 0.24398666189985874},
          {0.46310879136615923, 0.56624485989977069, 0.17917860112949641},
          {0.7362498960602899, 0.34789900664924645, 0.27498498147149902},
          {0.80728632716585891, 0.75545747988314971, 0.13328975561178091},
          {0.049488254097633119, 0.058957802866240368, 0.23082422934890612},
          {0.95257427184944077, 0.6206524685797653, 0.035074115908886497},
          {0.67963246462521376, 0.76306430281555748, 0.2084727505901755},
          {0.29847391421491398, 0.65668615035580546, 0.097355973782675326},
          {0.76158439176579296, 0.68522480514012085, 0.2091234076553535},
          {0.55524351367597202, 0.4243793148876463, 0.090294517558155193},
          {0.89978258323048488, 0.51413316032711198, 0.10721514989479299},
          {0.62894752298281775, 0.64522867367318393, 0.13872375527401323},
          {0.97377330645554017, 0.88494250511555506, 0.040366310322302167}},
         0.17112581640681399,
         0.91927538449119095},
        {"turns back past the middle of a slow eighth",
         {0, 0, 0, 0.024988007668548185, 0.29061691100631515, 0.38158134712730124, 0.38906517640544153, 0.42034510873123154, 0.49265164855089205, 0.52789404023312037, 0.57364689227903054, 0.58183446483048729, 0.7550517015001581, 0.8097921576859356, 0.84900377228775814, 0.90572009001372911, 0.95970650528393053, 1, 1, 1},
         {{0.050488660806039871, 0.52841129357811234, 0.27840752439848604},
          {0.82740367942671478, 0.35601682324295064, 0.16120061757119422},
          {0.47017578469179311, 0.44914774338362473, 0.23547341460833981},
          {0.84084322892106245, 0.34796137389713316, 0.10481482180401808},
          {0.39421027016696836, 0.53843085706221983, 0.15521286239438264},
          {0.9620827767887612, 0.59452734310474153, 0.021882740368473177},
          {0.36860675383709551, 0.72850826693866921, 0.25846073675446535},
          {0.73357988885554726, 0.87067848072562481, 0.20106163438404404},
          {0.57475974584688805, 0.18147390920321357, 0.089667171229345324},
          {0.048338870193245849, 0.38902932915484412, 0.0082310901692828342},
          {0.01444044990853962, 0.17934215031657552, 0.0081767161256270041},
          {0.01298676220755308, 0.82803441958191093, 0.15316673506096615},
          {0.15082230282840442, 0.17541956563717842, 0.039752881931207837},
          {0.91559693994840019, 0.79741973891745677, 0.11922321351327644},
          {0.26466117817081908, 0.35973393976954487, 0.25384715089120258},
          {0.51232794520359015, 0.31388129162691131, 0.1730834718440899},
          {0.056864410517180192, 0.24920200380254814, 0.18679229446566961}},
         0,
         1,
         std::vector<double>{1.4324682935290902, 1.5191512283382413, 0.44197845250843526, 1.4634533313747744, 1.682668613892919, 1.7300042816031738, 1.1037550659556363, 2.1157605080386839, 2.0820702221625322, 0.81403961304149908, 1.5928578451842674, 2.1175867948625244, 0.5975640764971174, 1.851490784568314, 2.4436645285167522, 1.8881779480351544, 1.180675277934403}},
        {"corner between close knots",
         {0, 0, 0, 0.030702612373777232, 0.033541638023624233, 0.13027765231614427, 0.18233176824134503, 0.25786853337474364, 0.35336603505440717, 0.36978310817825766, 0.36979016055098002, 0.52890062532754845, 0.54538004917355987, 0.58924460679357193, 0.90362685857315672, 1, 1, 1},
         {{0.6297578971819715, 0.57018657540752904, 0.076082762328670048},
          {0.20868648412716026, 0.47891337524557082, 0.24322758808651718},
          {0.75351378480476872, 0.54779728686128337, 0.25737109112581702},
          {0.9944249654038908, 0.046742509018791706, 0.28623647975273414},
          {0.88521008283795122, 0.83685323527265776, 0.25599237843900413},
          {0.7004068744513654, 0.51915721256537606, 0.072245975726429587},
          {0.57867722103594721, 0.37139451954432579, 0.082203525253571955},
          {0.6879490790371533, 0.81069335817568933, 0.23943719696954899},
          {0.27394165420404576, 0.97603359655355326, 0.17822123208079271},
          {0.92534624535068422, 0.065835768209111939, 0.1790615108120891},
          {0.53173577946031991, 0.32341077068946367, 0.11927137749621392},
          {0.55624955062454595, 0.48038479058553407, 0.13021905490519861},
          {0.11276879318444373, 0.61262568865617983, 0.18183859772586861},
          {0.81863845972952054, 0.71210220637532884, 0.10618888477302692},
          {0.091898993387492842, 0.11959874784220674, 0.047150076708275993}},
         0.54804448184964605,
         0.12349906614857281},
    };
    for (const Case& c : cases) {
        const quillmont::NurbsCurve curve =
            quillmont::nurbs_curve_new(2, c.poles, c.weights, c.knots);
        const auto point = [&curve](double t) { return quillmont::nurbs_curve_point(curve, t); };
        const auto samples = quillmont::flatten_param_range(
            point, c.t_a, c.t_b, quillmont::nurbs_curve_interior_knots(curve));
        EXPECT_LE(worst_over_tolerance(curve, samples, c.t_a, c.t_b), 1.0) << c.name;
    }
}

// Knots out of order cannot be searched: the sampler works as without them.
TEST(FlattenParamRange, KnotsOutOfOrderAreLeftOut) {
    std::mt19937_64 rng(3);
    const quillmont::NurbsCurve c = quillmont::testing::random_uneven_nurbs(rng, 5);
    const auto point = [&c](double t) { return quillmont::nurbs_curve_point(c, t); };
    const std::vector<double> shuffled{0.7, 0.2, 0.5};
    const std::vector<double> with_nan{0.2, std::nan(""), 0.5};
    EXPECT_EQ(quillmont::flatten_param_range(point, 0.0, 1.0, shuffled),
              quillmont::flatten_param_range(point, 0.0, 1.0));
    EXPECT_EQ(quillmont::flatten_param_range(point, 0.0, 1.0, with_nan),
              quillmont::flatten_param_range(point, 0.0, 1.0));
}

}  // namespace

namespace {

// A run over the unit circle stands for circles of any centre and radius on the same axes
// whose rounding its margins cover: wherever same_choices says so, sampling the circle itself
// takes the unit circle's parameters. Random axes, ranges (full turns, whose thinning meets
// ties of symmetric samples, and arcs), radii and centres.
TEST(SameChoices, CirclesTakeTheUnitCirclesParametersWhereTheMarginsHold) {
    constexpr double u = std::numeric_limits<double>::epsilon() / 2;
    const auto reach = [](const Vec3& v) {
        return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    };
    const auto unit_length = [](const Vec3& v) { return v * (1.0 / quillmont::length(v)); };
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    int held = 0;
    int tried = 0;
    for (int k = 0; k < 150; ++k) {
        Vec3 x{1, 0, 0};
        Vec3 y{0, 1, 0};
        if (k % 3 != 0) {
            x = unit_length(Vec3{any(rng), any(rng), any(rng)});
            const Vec3 w{any(rng), any(rng), any(rng)};
            y = unit_length(w - x * quillmont::dot(x, w));
        }
        double t0 = 0.0;
        double t1 = 2 * kPi;
        if (k % 4 == 1) {
            t0 = 3 * any(rng);
            t1 = t0 + 0.1 + 6 * std::fabs(any(rng));
        }
        quillmont::SamplerMargins margins;
        const auto unit = [&](double t) { return x * std::cos(t) + y * std::sin(t); };
        const auto unit_samples = quillmont::flatten_param_range(unit, t0, t1, margins);
        EXPECT_EQ(unit_samples, quillmont::flatten_param_range(unit, t0, t1));
        for (int j = 0; j < 12; ++j) {
            const double r = std::pow(10.0, 4 * any(rng));
            const double far = std::pow(10.0, 6 * any(rng));
            const Vec3 o{far * any(rng), far * any(rng), j % 2 == 0 ? 0.0 : far * any(rng)};
            const auto circle = [&](double t) {
                return o + x * (r * std::cos(t)) + y * (r * std::sin(t));
            };
            const double error = 2.5 * u * reach(o) + 8 * u * r * (reach(x) + reach(y));
            ++tried;
            if (!quillmont::same_choices(margins, r, error)) continue;
            ++held;
            const auto samples = quillmont::flatten_param_range(circle, t0, t1);
            ASSERT_EQ(samples.size(), unit_samples.size()) << k << " " << j;
            for (std::size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ(samples[i].t, unit_samples[i].t) << k << " " << j << " " << i;
        }
    }
    // Most placements are covered; the rest are too far out for their size.
    EXPECT_GT(held, tried / 3);
}

TEST(SameChoices, RefusesWhatTheMarginsDoNotCover) {
    quillmont::SamplerMargins margins;
    const auto unit = [](double t) { return Vec3{std::cos(t), std::sin(t), 0}; };
    (void)quillmont::flatten_param_range(unit, 0.0, 2 * kPi, margins);
    EXPECT_TRUE(quillmont::same_choices(margins, 2.0, 1e-15));
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double scale;
        double error;
    };
    const Case refused[] = {
        {2.0, 1e-3},  // rounding as large as the curve's features
        {1e-7, 0.0},  // so small that the size floors act
        {1e4, 0.0},   // a full turn's ends part by more than the chord floor
        {-1.0, 0.0}, {0.0, 0.0}, {inf, 0.0}, {nan, 0.0}, {1.0, nan}, {1.0, inf},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(quillmont::same_choices(margins, c.scale, c.error))
            << c.scale << " " << c.error;
    // A curve the sampler met with NaN spoils its margins.
    quillmont::SamplerMargins spoiled;
    (void)quillmont::flatten_param_range(
        [](double t) {
            return Vec3{t < 0.5 ? t : std::numeric_limits<double>::quiet_NaN(), t * t, 0};
        },
        0.0, 1.0, spoiled);
    EXPECT_FALSE(quillmont::same_choices(spoiled, 1.0, 0.0));
}

}  // namespace
